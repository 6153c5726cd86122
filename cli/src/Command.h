#pragma once

#include <QStringList>
#include <QtGlobal>

#include <cstdio>

namespace veilbrook::cli {

// One form of the command-line tool. `accepts` looks at the arguments only;
// `run` returns the process exit status.
class Command {
public:
    virtual ~Command() = default;
    virtual bool accepts(const QStringList& args) const = 0;
    virtual int run(const QStringList& args) = 0;
};

// Exit statuses shared by every form.
inline constexpr int exitOk = 0;
inline constexpr int exitFailure = 1;
inline constexpr int exitUsage = 2;

// The most text one run reads from standard input (64 MiB). Larger inputs
// are refused with a message, never cut short or half redacted.
inline constexpr qsizetype maxTextInputBytes = qsizetype(64) << 20;
inline const char* inputTooLarge()
{
    return "the input is larger than 64 MiB, the most one run redacts; split it (for example with split -C 60m) "
           "and redact each part; nothing was redacted";
}
inline const char* outOfMemory()
{
    return "there was not enough memory to check the whole text; nothing was redacted";
}

// The usage text, printed to standard error for wrong or missing input.
const char* usageText();
void printUsage(std::FILE* to);

} // namespace veilbrook::cli
