// Every form of the command-line tool: images, documents, medical files and
// the text form too. `veilbrook` runs the text form itself and hands every
// other form to this program beside it, so that reading standard input does
// not load the image and document libraries.
#include "Command.h"
#include "DeidCommand.h"
#include "DocCommand.h"
#include "FileCommand.h"
#include "ImageCommand.h"
#include "TextCommand.h"
#include "ToolProcess.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <memory>
#include <new>
#include <vector>

using namespace veilbrook::cli;

int main(int argc, char** argv)
{
    installToolHandlers();
    std::unique_ptr<QCoreApplication> app;
    if (ImageCommand::wantsFonts(argc, argv)) {
        qputenv("QT_QPA_PLATFORM", "offscreen"); // the tool never shows a window
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();

    if (args.contains(QStringLiteral("-h")) || args.contains(QStringLiteral("--help"))) {
        printUsage(stdout);
        return exitOk;
    }

    // Each form of the tool is one Command; the first that accepts the arguments runs.
    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(std::make_unique<DeidCommand>());
    commands.push_back(std::make_unique<ImageCommand>());
    commands.push_back(std::make_unique<DocCommand>());
    commands.push_back(std::make_unique<FileCommand>()); // one document to standard output
    commands.push_back(std::make_unique<TextCommand>()); // standard input to standard output

    for (auto& command : commands) {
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
