#pragma once

#include "VeilbrookKit/OutputMode.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <optional>

namespace veilbrook::cli {

// One form of the command-line tool. `accepts` looks at the arguments only;
// `run` returns the process exit status.
class Command {
public:
    // The options the forms share, as the arguments give them.
    struct Options {
        OutputMode mode = OutputMode::redact;
        bool report = false;
        bool allowUnchecked = false;
        QStringList paths;
    };
    // What a form's arguments may hold besides --mode WORD and --report.
    struct Shape {
        // The form's own flag (such as "--doc"), taken out when present;
        // empty for a form without one.
        QString flag;
        // Whether the form takes paths and --allow-unchecked.
        bool takesFiles = true;
    };
    // The text form's shape: --mode and --report only.
    static Shape standardInputShape() { return { QString(), false }; }

    virtual ~Command() = default;
    virtual bool accepts(const QStringList& args) const = 0;
    virtual int run(const QStringList& args) = 0;

    // The arguments checked in order against `shape`: --mode with redact or
    // pseudonymise, --report, the form's flag (noted in `sawFlag`) and, when
    // the shape takes them, --allow-unchecked and paths. Nothing at the first
    // argument that is none of these or a --mode without its word; a word
    // that is not a mode also gives `error` its sentence.
    static std::optional<Options> parseOptions(
        const QStringList& args, const Shape& shape, bool* sawFlag = nullptr, QString* error = nullptr);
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
