#pragma once

#include "Command.h"

namespace veilbrook::cli {

// Standard input to standard output: `veilbrook [--mode redact|pseudonymise] [--report]`.
// The text is redacted with the library's detector list; with --report one JSON
// object {"counts": {identifier: n}, "findings": [report rows]} goes to
// standard error. Fails closed: invalid UTF-8 or any failure gives a message on
// standard error, a non-zero status and nothing on standard output.
class TextCommand : public Command {
public:
    // Also a mode word that is not one of the two, which run reports.
    bool accepts(const QStringList& args) const override;
    int run(const QStringList& args) override;
};

} // namespace veilbrook::cli
