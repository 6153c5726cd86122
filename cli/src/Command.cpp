/*
 * Walks a form's arguments once, left to right, and returns either the filled options or nothing.
 * It keeps no state, so a command's accepts and run can both parse the same arguments and agree.
 */
#include "Command.h"

namespace veilbrook::cli {

std::optional<Command::Options> Command::parseOptions(
    const QStringList& args, const Shape& shape, bool* sawFlag, QString* error)
{
    Options options;
    if (sawFlag)
        *sawFlag = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (!shape.flag.isEmpty() && arg == shape.flag) {
            if (sawFlag)
                *sawFlag = true;
        } else if (arg == QLatin1String("--report")) {
            options.report = true;
        } else if (arg == QLatin1String("--allow-unchecked") && shape.takesFiles) {
            options.allowUnchecked = true;
        } else if (arg == QLatin1String("--mode") && i + 1 < args.size()) {
            // A --mode that comes last fails the bounds test and falls to the "--" branch below,
            // which refuses it.
            const auto mode = fromRawValue<OutputMode>(args[++i]);
            if (!mode) {
                // The index has already moved on, so args[i] is the unknown word.
                if (error)
                    *error = QStringLiteral("unknown mode '%1' (use redact or pseudonymise)").arg(args[i]);
                return std::nullopt;
            }
            options.mode = *mode;
        } else if (arg.startsWith(QLatin1String("--")) || !shape.takesFiles) {
            return std::nullopt;
        } else {
            options.paths.append(arg);
        }
    }
    return options;
}

} // namespace veilbrook::cli
