/*
 * Tries the added commands in order and hands the arguments to the first that accepts them.
 */
#include "CommandList.h"

#include <cstdio>
#include <new>

namespace veilbrook::cli {

CommandList& CommandList::add(std::unique_ptr<Command> command)
{
    m_commands.push_back(std::move(command));
    return *this;
}

int CommandList::run(const QStringList& args) const
{
    if (args.contains(QStringLiteral("-h")) || args.contains(QStringLiteral("--help"))) {
        printUsage(stdout);
        return exitOk;
    }
    // A command with a broad accepts hides those added after it, since the loop returns with the
    // first match's status.
    for (const auto& command : m_commands) {
        if (!command->accepts(args))
            continue;
        try {
            return command->run(args);
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "veilbrook: %s\n", outOfMemory());
            return exitFailure;
        }
    }
    printUsage(stderr);
    return exitUsage;
}

} // namespace veilbrook::cli
