#include "ToolProcess.h"

#include "Command.h"

#include <QString>
#include <QtGlobal>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace veilbrook::cli {

namespace {

void toolMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg || !qEnvironmentVariableIsEmpty("VEILBROOK_DEBUG"))
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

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

void installToolHandlers()
{
    std::set_terminate(failedUnexpectedly);
    qInstallMessageHandler(toolMessages);
}

} // namespace veilbrook::cli
