#pragma once

#include "VeilbrookKit/DetectedEntity.h"

#include <QString>

#include <vector>

namespace veilbrook {

// A street address still being typed at the end of a line of read text: a
// house number followed by up to three words that begin a street name, the
// first capitalised, with nothing after them on the line ("lives at 8806 Old
// M"). The address detectors want the whole address; a picture of a line
// being typed shows only its start, and that start already places a person.
// The number has to be told by a word before it ("at", "lives", "address" …)
// or, at least three digits long, begin its line. Each finding is an address over the
// number and what follows it to the line's end, as a range of `text`.
std::vector<DetectedEntity> unfinishedAddresses(const QString& text);

} // namespace veilbrook
