#pragma once

#include "Command.h"

namespace veilbrook::cli {

// veilbrook [--mode redact|pseudonymise] [--report] [--allow-unchecked] --doc IN OUT
//
// Writes OUT as a redacted copy of IN in IN's own format: Word, OpenDocument,
// RTF and HTML keep their formatting; PDFs and images are painted over (a PDF
// or a PNG); text stays text. OUT is replaced only by a complete new file.
class DocCommand : public Command {
public:
    bool accepts(const QStringList& args) const override;
    int run(const QStringList& args) override;
};

} // namespace veilbrook::cli
