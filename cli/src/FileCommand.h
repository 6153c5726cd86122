#pragma once

#include "Command.h"

namespace veilbrook::cli {

// veilbrook [--mode redact|pseudonymise] [--report] FILE
//
// Reads a document (Word, OpenDocument, RTF, HTML, or any UTF-8 text) and
// prints its redacted plain text to standard output.
class FileCommand : public Command {
public:
    bool accepts(const QStringList& args) const override;
    int run(const QStringList& args) override;
};

} // namespace veilbrook::cli
