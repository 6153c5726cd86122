/*
 * Puts a table of argument lists through the shared option parser, one shape per row, and compares
 * what comes back. A refused row is judged by the missing result and the error text, an accepted
 * one by the parsed options and the flag as well.
 */
#include "Command.h"

#include <gtest/gtest.h>

#include <optional>

using veilbrook::OutputMode;
using veilbrook::cli::Command;

// The option checks every form shares, for the text form's shape and a
// document form's (with its flag), in the order the arguments come.
TEST(Command, ParseOptionsChecksTheSharedOptionsInOrder)
{
    const Command::Shape text = Command::standardInputShape();
    const Command::Shape doc { QStringLiteral("--doc") };
    const Command::Shape file {};
    const struct {
        const char* name;
        Command::Shape shape;
        QStringList args;
        bool accepted;
        OutputMode mode;
        bool report;
        bool allowUnchecked;
        QStringList paths;
        bool sawFlag;
        // Empty where the parser refuses without a message. The order decides it: in the text form
        // `x --mode bogus` is refused at the path, so the mode is not named, while a file form
        // takes `--mode bogus in.txt` as far as the mode and names it.
        QString error;
    } cases[] = {
        { "nothing", text, {}, true, OutputMode::redact, false, false, {}, false, {} },
        { "text report and mode", text, { "--report", "--mode", "pseudonymise" }, true, OutputMode::pseudonymise, true,
            false, {}, false, {} },
        { "text with a path", text, { "note.txt" }, false, {}, false, false, {}, false, {} },
        { "text allows no unchecked", text, { "--allow-unchecked" }, false, {}, false, false, {}, false, {} },
        { "mode without its word", text, { "--report", "--mode" }, false, {}, false, false, {}, false, {} },
        { "unknown mode", text, { "--mode", "bogus" }, false, {}, false, false, {}, false,
            QStringLiteral("unknown mode 'bogus' (use redact or pseudonymise)") },
        { "unknown mode after a path", text, { "x", "--mode", "bogus" }, false, {}, false, false, {}, false, {} },
        { "unknown option first", text, { "--frob", "--mode", "bogus" }, false, {}, false, false, {}, false, {} },
        { "a document form", doc, { "--allow-unchecked", "--doc", "in.docx", "--report", "out.docx" }, true,
            OutputMode::redact, true, true, { "in.docx", "out.docx" }, true, {} },
        { "a document form without its flag", doc, { "in.docx", "out.docx" }, true, OutputMode::redact, false, false,
            { "in.docx", "out.docx" }, false, {} },
        { "another form's flag", file, { "--doc", "in.docx" }, false, {}, false, false, {}, false, {} },
        { "a document form's unknown mode", file, { "--mode", "bogus", "in.txt" }, false, {}, false, false, {}, false,
            QStringLiteral("unknown mode 'bogus' (use redact or pseudonymise)") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts out true, so an accepted row that expects false passes only if the parser itself
        // clears it.
        bool sawFlag = true;
        QString error;
        const std::optional<Command::Options> options = Command::parseOptions(c.args, c.shape, &sawFlag, &error);
        ASSERT_EQ(options.has_value(), c.accepted);
        EXPECT_EQ(error, c.error);
        // The mode, switches and paths in a refused row are mere fillers, as there are no options
        // to compare them with.
        if (!options)
            continue;
        EXPECT_EQ(options->mode, c.mode);
        EXPECT_EQ(options->report, c.report);
        EXPECT_EQ(options->allowUnchecked, c.allowUnchecked);
        EXPECT_EQ(options->paths, c.paths);
        EXPECT_EQ(sawFlag, c.sawFlag);
    }
}
