// Every form of the command-line tool: images, documents, medical files and
// the text form too. `veilbrook` runs the text form itself and hands every
// other form to this program beside it, so that reading standard input does
// not load the image and document libraries.
#include "CommandList.h"
#include "DeidCommand.h"
#include "DocCommand.h"
#include "FileCommand.h"
#include "ImageCommand.h"
#include "TextCommand.h"
#include "ToolProcess.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <memory>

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

    CommandList commands;
    commands.add(std::make_unique<DeidCommand>());
    commands.add(std::make_unique<ImageCommand>());
    commands.add(std::make_unique<DocCommand>());
    commands.add(std::make_unique<FileCommand>()); // one document to standard output
    commands.add(std::make_unique<TextCommand>()); // standard input to standard output
    return commands.run(args);
}
