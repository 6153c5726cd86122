#pragma once

#include "Command.h"

#include <memory>
#include <vector>

namespace veilbrook::cli {

// The forms a program of the tool runs, in the order they are tried: the
// first command that accepts the arguments runs.
class CommandList {
public:
    CommandList& add(std::unique_ptr<Command> command);

    // -h or --help anywhere prints the usage to standard output. Otherwise the
    // first command that accepts `args` runs, and running out of memory ends
    // it with a sentence and exitFailure; when no command accepts them, the
    // usage goes to standard error with exitUsage.
    int run(const QStringList& args) const;

private:
    std::vector<std::unique_ptr<Command>> m_commands;
};

} // namespace veilbrook::cli
