#pragma once

#include "VeilbrookKit/UserRule.h"

#include <QString>

#include <optional>
#include <vector>

namespace veilbrook {

// Reads a rules file the user hands in. Blocking: callers run it off the GUI
// thread. Only regular files are read, never more than `maxBytes` + 1 bytes,
// so a pipe, a device or a file that keeps growing cannot hold the reader.
namespace RulesFileReader {

// Files of this many bytes or more are refused.
inline constexpr qint64 tooLargeBytes = 1'000'001;

struct Result {
    std::vector<UserRule> rules;
    qint64 total = 0;
    // The line the user reads when the file is refused; empty on success.
    QString error;
};

// Whether the name ends in ".json" or ".veilbrookrules", in any letter case.
bool hasRulesExtension(const QString& fileName);

// Checks the extension, the kind and size of the file, reads and decodes it.
Result read(const QString& path);

} // namespace RulesFileReader

} // namespace veilbrook
