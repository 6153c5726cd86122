#pragma once

#include <QString>

namespace veilbrook {

// Path of a resource file of the detection library ("ruleset.json", …).
// Looked up in $VEILBROOK_RESOURCES, then "resources" beside the executable,
// then ../share/veilbrook/resources, then the source tree. Returns the first
// candidate that exists, or the first candidate when none does.
QString resourcePath(const QString& fileName);

} // namespace veilbrook
