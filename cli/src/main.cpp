#include "Command.h"
#include "DeidCommand.h"
#include "DocCommand.h"
#include "FileCommand.h"
#include "ImageCommand.h"
#include "TextCommand.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

using namespace veilbrook::cli;

namespace {

// Standard error carries the tool's own messages and the JSON report: the
// toolkit's diagnostics (fonts, platform plugins, run-time folders) stay out
// of it unless VEILBROOK_DEBUG is set.
void toolMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg || !qEnvironmentVariableIsEmpty("VEILBROOK_DEBUG"))
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// Whatever ends the process before a form has finished, nothing has reached
// standard output yet (each form writes it only once its work is done): say
// why in one sentence and fail.
[[noreturn]] void failedUnexpectedly()
{
    const char* sentence = "veilbrook: the run stopped on an internal failure; nothing was redacted\n";
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::bad_alloc&) {
            sentence = "veilbrook: there was not enough memory to check the whole text; nothing was redacted\n";
        } catch (...) {
        }
    }
    const ssize_t written = ::write(STDERR_FILENO, sentence, std::strlen(sentence));
    (void)written;
    std::_Exit(exitFailure);
}

} // namespace

int main(int argc, char** argv)
{
    std::set_terminate(failedUnexpectedly);
    qInstallMessageHandler(toolMessages);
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
