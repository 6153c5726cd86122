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

inline const char* outOfMemory()
{
    return "there was not enough memory to check the whole text; nothing was redacted";
}

// The usage text, printed to standard error for wrong or missing input.
const char* usageText();
void printUsage(std::FILE* to);

} // namespace veilbrook::cli
