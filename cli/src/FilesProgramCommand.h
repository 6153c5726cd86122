#pragma once

#include "Command.h"

namespace veilbrook::cli {

// Every form but the text forms, run by `veilbrook-files` beside the running
// program: the process becomes that program with the same arguments, so the
// text forms load none of the image and document libraries. Accepts any
// arguments that are not exactly the text form's (which are --mode with a
// known word and --report); wrong arguments are reported there too.
class FilesProgramCommand : public Command {
public:
    // The process's own arguments, handed on as they are.
    FilesProgramCommand(int argc, char** argv);

    bool accepts(const QStringList& args) const override;
    // Returns only when the program could not be started.
    int run(const QStringList& args) override;

private:
    int m_argc;
    char** m_argv;
};

} // namespace veilbrook::cli
