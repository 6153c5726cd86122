// The command-line tool. Standard input to standard output is run here; every
// other form (images, documents, one file, medical files, wrong arguments) is
// handed to the program beside this one with the same arguments, so that the
// text form loads only the libraries it needs and starts quickly.
#include "Command.h"
#include "TextCommand.h"
#include "ToolProcess.h"

#include <QCoreApplication>
#include <QFile>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using namespace veilbrook::cli;

int main(int argc, char** argv)
{
    installToolHandlers();
    QStringList args;
    {
        const QCoreApplication app(argc, argv);
        args = QCoreApplication::arguments();
        args.removeFirst();

        if (args.contains(QStringLiteral("-h")) || args.contains(QStringLiteral("--help"))) {
            printUsage(stdout);
            return exitOk;
        }
        if (TextCommand::ownsArguments(args)) {
            int code = exitFailure;
            try {
                code = TextCommand().run(args);
            } catch (const std::bad_alloc&) {
                std::fprintf(stderr, "veilbrook: %s\n", outOfMemory());
            }
            // Everything is written: the process ends here rather than taking
            // apart the word lists, lexicons and phone metadata it has built,
            // which would only be freed on the way out.
            std::fflush(nullptr);
            std::_Exit(code);
        }
        args = { QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(filesProgramName) };
    }

    const QByteArray program = QFile::encodeName(args.front());
    std::vector<char*> arguments(argv, argv + argc);
    arguments.front() = const_cast<char*>(program.constData());
    arguments.push_back(nullptr);
    std::fflush(nullptr);
    ::execv(program.constData(), arguments.data());
    std::fprintf(stderr, "veilbrook: cannot start %s (%s), which runs this form of the tool; nothing was redacted\n",
        program.constData(), std::strerror(errno));
    return exitFailure;
}
