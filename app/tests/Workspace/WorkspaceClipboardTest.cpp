// The copy as another program sees it: the model copies on a real X display
// (in a child process, since the test executable itself runs offscreen) and
// `xclip` reads the clipboard back.

#include "Support/WorkspaceTestSupport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

class WorkspaceClipboardTest : public WorkspaceTest { };

// Must match the suite and name of the disabled test below letter for letter, because the child's
// filter is built from it.
const QString kChildTest = QStringLiteral("WorkspaceClipboardTest.DISABLED_CopiesOnTheDisplayAndReadsItBackWithXclip");

// Runs a program while the event loop keeps serving clipboard requests.
std::optional<QByteArray> runServingEvents(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return std::nullopt;
    // The X selection belongs to this process, which has to answer xclip's request itself.
    // Blocking in waitForFinished instead would leave xclip waiting for data that this thread is
    // not free to send.
    if (!pumpUntil([&] { return process.state() == QProcess::NotRunning; }, 10000))
        return std::nullopt;
    // A crash or an error exit gives nullopt, so a failed read cannot be mistaken for an empty
    // clipboard.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

} // namespace

TEST_F(WorkspaceClipboardTest, ACopyOnTheDisplayPutsExactlyTheRedactedTextOnTheClipboard)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "needs an X display and xclip";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Overrides the platform for the child alone; DISPLAY and the rest are inherited unchanged.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + kChildTest });
    ASSERT_TRUE(child.waitForFinished(30000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // With a filter that matches nothing gtest still exits with 0, so the exit code is not enough.
    // The summary line proves that the one test ran and was not filtered out.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

TEST_F(WorkspaceClipboardTest, DISABLED_CopiesOnTheDisplayAndReadsItBackWithXclip)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    auto model = makeModel();
    typeAndDetect(*model, QStringLiteral("Alice called 555-0100 about Bob"));
    const QString expected = QStringLiteral("[NAME_1] called [PHONE_1] about [NAME_2]");
    ASSERT_EQ(model->redactedText(), expected);
    // Counted after detection, so the difference below is due to the copy alone.
    const auto before = m_audit->log()->count();

    model->copyOutput();
    const auto read = runServingEvents(QStringLiteral("xclip"), { "-selection", "clipboard", "-o" });
    ASSERT_TRUE(read);
    EXPECT_EQ(QString::fromUtf8(*read), expected);
    const auto targets
        = runServingEvents(QStringLiteral("xclip"), { "-selection", "clipboard", "-o", "-t", "TARGETS" });
    ASSERT_TRUE(targets);
    // TARGETS lists the formats the clipboard's owner offers; a copy of text must not offer a
    // picture beside it.
    EXPECT_FALSE(targets->contains("image/png"));

    ASSERT_EQ(m_audit->log()->count(), before + 1);
    EXPECT_EQ(m_audit->log()->entries().back().action(), QStringLiteral("copy"));
}
