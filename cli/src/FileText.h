#pragma once

#include "Command.h"
#include "VeilbrookKit/Pseudonymiser.h"
#include "VeilbrookKit/RedactionPipeline.h"

#include <QString>

#include <functional>

namespace veilbrook::cli {

// The one-file form once the file is read: redacts `text`, writes the report
// (when asked) and then the text `written` makes of the result (the redacted
// text when it is empty) to standard output, and logs the run. The exit
// status; every failure is said on standard error with nothing on standard
// output.
int writeRedactedFile(const QString& text, const Command::Options& options, const Pseudonymiser* pseudonymiser,
    const std::function<QString(const RedactionResult&)>& written = {});

} // namespace veilbrook::cli
