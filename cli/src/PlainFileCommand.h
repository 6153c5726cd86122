#pragma once

#include "Command.h"

namespace veilbrook::cli {

// veilbrook [--mode redact|pseudonymise] [--report] FILE, for a file whose
// extension names plain text (DocumentDecoder::plainTextExtensions): read and
// redacted as the one-file form of the other program does, without loading
// the document and image readers that form needs for other files.
class PlainFileCommand : public Command {
public:
    bool accepts(const QStringList& args) const override;
    int run(const QStringList& args) override;
};

} // namespace veilbrook::cli
