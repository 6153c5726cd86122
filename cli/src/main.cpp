// The command-line tool. Standard input to standard output, and one plain
// text file to standard output, are run here; every other form (images,
// documents, other files, medical files, wrong arguments) is handed to the
// program beside this one with the same arguments, so that the text forms
// load only the libraries they need and start quickly.
#include "CommandList.h"
#include "FilesProgramCommand.h"
#include "PlainFileCommand.h"
#include "TextCommand.h"
#include "ToolProcess.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace veilbrook::cli;

int main(int argc, char** argv)
{
    installToolHandlers();
    const QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();

    CommandList commands;
    commands.add(std::make_unique<PlainFileCommand>()); // one plain text file to standard output
    commands.add(std::make_unique<FilesProgramCommand>(argc, argv));
    commands.add(std::make_unique<TextCommand>()); // standard input to standard output
    const int code = commands.run(args);
    // Everything is written: the process ends here rather than taking apart
    // the word lists, lexicons and phone metadata the text form has built,
    // which would only be freed on the way out.
    std::fflush(nullptr);
    std::_Exit(code);
}
