#include "ToolProcess.h"

#include "Command.h"
#include "VeilbrookPlatform/Unwinding.h"

#include <QString>
#include <QtGlobal>

#include <unistd.h>

#include <csignal>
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

// A fault ends the run with the same sentence, and so does an abort: a
// library that runs out of memory may stop on a failed assertion, whose own
// message then cannot even be formatted. The handler is met on a stack of
// its own, since the fault may be this thread's stack failing to grow when
// memory is short, which leaves no room on it for a handler.
alignas(64) char faultStack[64 * 1024];

extern "C" void faulted(int)
{
    const char* sentence = "veilbrook: the run stopped on an internal failure; nothing was redacted\n";
    const ssize_t written = ::write(STDERR_FILENO, sentence, std::strlen(sentence));
    (void)written;
    ::_exit(exitFailure);
}

void installFaultHandler()
{
    stack_t stack {};
    stack.ss_sp = faultStack;
    stack.ss_size = sizeof faultStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action { };
    action.sa_handler = faulted;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int fault : { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT })
        ::sigaction(fault, &action, nullptr);
}

} // namespace

void installToolHandlers()
{
    std::set_terminate(failedUnexpectedly);
    installFaultHandler();
    prepareUnwinding();
    qInstallMessageHandler(toolMessages);
}

} // namespace veilbrook::cli
