/*
 * Checks the guide's install command by running it, and its example blocks and copy button by
 * clicking them. The command goes through bash with a replacement sudo placed first in PATH, so
 * the link lands in a temporary folder, and a listing of that folder afterwards shows whether any
 * part of the path was executed. The widget tests build the guide or a single block over a fake
 * clipboard, which lets them read back what was copied and refuse a write. A small script written
 * at the tool's path serves both as the link's target and as the tool whose presence the install
 * section follows.
 */
#include "CommandLine/CLIGuide.h"

#include "Support/FakeClipboardSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

// Runs `script` with bash in `folder` (also its HOME), with `path` in front
// of PATH. Gives the exit code.
int runBash(const QStringList& arguments, const QString& folder, const QString& path)
{
    QProcess bash;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), folder);
    // Only the front of PATH changes, so the replacement sudo is found first while ln and touch
    // still come from the system.
    env.insert(QStringLiteral("PATH"), path + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    bash.setProcessEnvironment(env);
    bash.setWorkingDirectory(folder);
    bash.start(QStringLiteral("bash"), arguments);
    // Also false when bash could not be started. Either way the result is -1, which cannot be
    // mistaken for the 0 that the callers expect.
    if (!bash.waitForFinished(20000))
        return -1;
    return bash.exitStatus() == QProcess::NormalExit ? bash.exitCode() : -1;
}

// Returns void because ASSERT_TRUE needs that. A failed open is recorded and ends only this
// helper; the calling test carries on.
void writeExecutable(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closing writes out the content, and Linux refuses to execute a file that is still open for
    // writing.
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

// The command the user pastes with sudo: whatever the folder's name holds,
// the shell reads the tool's path as one word and runs nothing from it.
TEST(CLIGuide, InstallCommandLinksAHostilePathWithoutRunningAnythingInIt)
{
    if (QStandardPaths::findExecutable(QStringLiteral("bash")).isEmpty())
        GTEST_SKIP() << "bash is not installed";
    // Each name tries another way out of the quoting: substitution, closing a quote, backslashes,
    // expansion, a line break. The touch commands use plain file names, so one that ran would
    // leave a "ran-..." file in the working folder. No name holds a slash, so each stays a single
    // folder.
    const QStringList hostileNames {
        QStringLiteral("VeilBrook Folder"),
        QStringLiteral("a $(touch ran-dollar) b"),
        QStringLiteral("a `touch ran-backtick` b"),
        QStringLiteral("a \"; touch ran-double; \" b"),
        QStringLiteral("a '; touch ran-single; ' b"),
        QStringLiteral("a \\' \\\" \\$(touch ran-backslash) b"),
        QStringLiteral("$HOME ${IFS} !! ~ * ? [x] | & ; < >"),
        QStringLiteral("line\nbreak $(touch ran-newline)"),
    };
    for (const QString& name : hostileNames) {
        SCOPED_TRACE(name.toStdString());
        QTemporaryDir sandbox;
        const QString programs = sandbox.filePath(QStringLiteral("programs"));
        const QString folder = programs + QLatin1Char('/') + name;
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString tool = folder + QStringLiteral("/veilbrook");
        writeExecutable(tool, "#!/bin/sh\necho ran-tool\n");

        // sudo runs the command as given, with the system folder of the
        // link replaced by the sandbox's.
        const QString shims = sandbox.filePath(QStringLiteral("shims"));
        const QString target = sandbox.filePath(QStringLiteral("bin"));
        ASSERT_TRUE(QDir().mkpath(shims));
        ASSERT_TRUE(QDir().mkpath(target));
        // The command reaches this script as four arguments: ln, -sf, the tool's path and the
        // link. It exits with 97 unless the last is exactly the system link, then keeps the first
        // three, puts the sandbox link in place of the fourth and executes the result. The quoted
        // expansions keep each argument whole, so a path that bash had split would still arrive
        // split at ln.
        writeExecutable(shims + QStringLiteral("/sudo"),
            "#!/bin/bash\n[ \"${@: -1}\" = /usr/local/bin/veilbrook ] || exit 97\n"
            "set -- \"${@:1:$#-1}\" \"$LINK_FOLDER/veilbrook\"\nexec \"$@\"\n");
        // runBash copies this process's environment, so the variable has to be set before both
        // runs. It is removed again after them.
        qputenv("LINK_FOLDER", target.toUtf8());

        const QString command = CLIGuideBody::installCommand(tool);
        EXPECT_TRUE(command.startsWith(QStringLiteral("sudo ln -sf '")));
        EXPECT_TRUE(command.endsWith(QStringLiteral("' /usr/local/bin/veilbrook")));
        // With -n bash only parses the command, which shows that the quotes are balanced before
        // the next line runs it for real.
        EXPECT_EQ(runBash({ QStringLiteral("-n"), QStringLiteral("-c"), command }, sandbox.path(), shims), 0);
        EXPECT_EQ(runBash({ QStringLiteral("-c"), command }, sandbox.path(), shims), 0);
        qunsetenv("LINK_FOLDER");

        // The link must point at the tool's path character for character, so nothing in it was
        // expanded, dropped or split.
        EXPECT_EQ(QFileInfo(target + QStringLiteral("/veilbrook")).symLinkTarget(), tool);
        const QStringList left = QDir(sandbox.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        // Just the three folders made above may remain. The listing is sorted by name, which fixes
        // the order expected here.
        EXPECT_EQ(left, (QStringList { QStringLiteral("bin"), QStringLiteral("programs"), QStringLiteral("shims") }));
        EXPECT_EQ(QDir(programs).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { name });
    }
}

TEST(CLIGuide, ShellQuotingKeepsEveryCharacterInsideSingleQuotes)
{
    EXPECT_EQ(CLIGuideBody::shellQuoted(QStringLiteral("/opt/Veil Brook/veilbrook")),
        QStringLiteral("'/opt/Veil Brook/veilbrook'"));
    // A single quote cannot be escaped inside single quotes, so the text is closed, an escaped
    // quote added and the text reopened: it's becomes 'it'\''s'. An empty string still gives '',
    // which the shell counts as one argument.
    EXPECT_EQ(CLIGuideBody::shellQuoted(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
    EXPECT_EQ(CLIGuideBody::shellQuoted(QString()), QStringLiteral("''"));
}

TEST(CLIGuide, ExampleBlocksAreAlignedAndCopiedExactly)
{
    test::FakeClipboard clipboard;
    CLIGuideBody guide(QStringLiteral("/nonexistent/veilbrook"), clipboard);
    // indexOf counts from 0, so 41 characters stand before each comment. A line without a # gives
    // -1 and fails as well.
    for (const QString& line : CLIGuideBody::redactTextLines())
        EXPECT_EQ(line.indexOf(QLatin1Char('#')), 41) << line.toStdString();
    for (const QString& line : CLIGuideBody::redactFileLines())
        EXPECT_EQ(line.indexOf(QLatin1Char('#')), 42) << line.toStdString();
    EXPECT_TRUE(CLIGuideBody::redactFileLines()[3].startsWith(QStringLiteral("veilbrook --doc  in.docx")));

    const QList<CodeBlock*> blocks = guide.codeBlocks();
    // No tool exists at the path given above, so there is no install block and just the two
    // example blocks are expected.
    ASSERT_EQ(blocks.size(), 2);
    QStringList texts;
    for (CodeBlock* block : blocks)
        texts << block->text();
    EXPECT_TRUE(texts.contains(CLIGuideBody::redactTextLines().join(QLatin1Char('\n'))));
    EXPECT_TRUE(texts.contains(CLIGuideBody::redactFileLines().join(QLatin1Char('\n'))));
    for (CodeBlock* block : blocks) {
        EXPECT_FALSE(block->text().endsWith(QLatin1Char('\n')));
        // Overwritten before each click, so a button that copies nothing cannot pass on what an
        // earlier block left there.
        clipboard.content = QStringLiteral("something else");
        block->copyButton()->click();
        EXPECT_EQ(clipboard.content, block->text());
    }
}

// The guide is built while neither the folder nor the tool exists, then shown after both have been
// made. The note and the install block take turns: one is null whenever the other is there, and
// the install block raises the number of code blocks from 2 to 3.
TEST(CLIGuide, InstallSectionFollowsWhetherTheToolIsThere)
{
    QTemporaryDir dir;
    test::FakeClipboard clipboard;
    const QString tool = dir.filePath(QStringLiteral("Veil Brook/veilbrook"));
    CLIGuideBody guide(tool, clipboard);
    EXPECT_EQ(guide.installBlock(), nullptr);
    ASSERT_NE(guide.missingToolNote(), nullptr);
    EXPECT_EQ(guide.missingToolNote()->text(),
        QStringLiteral("Command-line tool not found in this build \u2014 reinstall VeilBrook to get it."));
    EXPECT_EQ(guide.codeBlocks().size(), 2);

    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Veil Brook"))));
    writeExecutable(tool, "#!/bin/sh\n");
    guide.show(); // checked again each time the guide shows
    ASSERT_NE(guide.installBlock(), nullptr);
    EXPECT_EQ(guide.missingToolNote(), nullptr);
    EXPECT_EQ(guide.installBlock()->text(), QStringLiteral("sudo ln -sf '") + tool + "' /usr/local/bin/veilbrook");
    EXPECT_EQ(guide.codeBlocks().size(), 3);
}

// The check mark shows from a copy until 1.2 s after it; a second click
// 1.0 s later does not extend it. A refused write shows no check mark.
TEST(CLIGuide, CopyShowsTheCheckMarkFromTheFirstClickOnly)
{
    test::FakeClipboard clipboard;
    CodeBlock block(QStringLiteral("veilbrook --report"), clipboard);
    QToolButton* button = block.copyButton();
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Copy command"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Copy"));
    button->click();
    EXPECT_TRUE(block.copied());
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Copied"));
    QTest::qWait(1000);
    button->click();
    EXPECT_TRUE(block.copied());
    // Now about 1.35 s after the first click. Had the second click restarted the time, the mark
    // would have stayed until 2.2 s; the wait below runs past that moment too.
    QTest::qWait(350);
    EXPECT_FALSE(block.copied());
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Copy command"));
    QTest::qWait(1000); // the second click's clock ends without effect
    EXPECT_FALSE(block.copied());

    clipboard.refuseWrites = true;
    button->click();
    EXPECT_FALSE(block.copied());
}
