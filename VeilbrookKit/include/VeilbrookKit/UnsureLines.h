#pragma once

#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/OCRObservation.h"

#include <QString>

#include <vector>

namespace veilbrook {

// Lines of a picture the recogniser could not read surely. Their text is no
// text to search (it may be misread, or marks on texture), yet the place may
// hide an identifier the detectors never see: a blurred phone number, a faint
// address, a name after its label. What of such a line is shaped like an
// identifier is covered; what a sure reading of the same place has read is
// left to that reading.
namespace UnsureLines {

// The entity type of an unsure line's cover.
inline const QString typeLabel = QStringLiteral("UNCLEAR_LINE");

// The covers of what may be identifiers in `unsure`, in pixels of the
// picture: each word shaped like a number (three digits or more, or two on a
// line of four or more; no more letters than digits; no at sign) or like an
// address (one at sign between a letter or digit and a domain with a letter),
// and a capitalised word that is no ordinary word after a label (an ordinary
// word, or one ending in a colon) with the capitalised words that follow it.
// Neighbouring words share one cover. A line without word boxes is covered
// whole. Words that lie within a line of `sure` are not covered.
std::vector<DetectedEntity> covers(const std::vector<OCRObservation>& unsure, const std::vector<OCRObservation>& sure);

} // namespace UnsureLines

} // namespace veilbrook
