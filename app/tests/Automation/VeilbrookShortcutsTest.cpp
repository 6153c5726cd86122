// The redaction actions as other programs reach them: gdbus against a
// private session bus, and the commands the help sheet offers, run verbatim.

#include "Automation/VeilbrookShortcuts.h"

#include "Help/ShortcutsHelpSheet.h"
#include "Support/PrivateSessionBusSupport.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"
#include "VeilbrookTestSupport/XdgFoldersSupport.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace veilbrook;

namespace {

// Publishes the service on a private bus from the test process and reaches it from outside,
// through gdbus or a second connection. A skip or a fatal failure in SetUp keeps the test body
// from running, while TearDown still runs.
class VeilbrookShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_xdg.emplace(m_home);
        if (!m_bus.failure().isEmpty())
            GTEST_SKIP() << m_bus.failure().toStdString();
        if (QStandardPaths::findExecutable(QStringLiteral("gdbus")).isEmpty())
            GTEST_SKIP() << "gdbus is not installed";
        // Comes last, once the bus and the tool are known to be there; without a published service
        // the body would only report follow-up errors.
        ASSERT_TRUE(m_service.publish(m_bus.connection()));
    }
    void TearDown() override { m_xdg.reset(); }

    // gdbus call of one method with its arguments as gdbus takes them.
    test::PrivateSessionBus::Result call(const QString& method, const QStringList& arguments)
    {
        // gdbus gives up after 120 seconds, and the process gets 150, so a stuck call ends with
        // gdbus's own error message instead of a killed process. The method is named in full, as
        // interface, dot and method.
        QStringList command { QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--timeout"),
            QStringLiteral("120"), QStringLiteral("--dest"), VeilbrookShortcuts::serviceName(),
            QStringLiteral("--object-path"), VeilbrookShortcuts::objectPath(), QStringLiteral("--method"),
            VeilbrookShortcuts::interfaceName() + QLatin1Char('.') + method };
        const auto result = m_bus.run(QStringLiteral("gdbus"), command + arguments, 150000);
        // A function that returns a value cannot use the ASSERT macros, so a run that did not
        // finish is recorded here and an empty result goes back to the caller.
        EXPECT_TRUE(result) << "gdbus did not finish";
        return result.value_or(test::PrivateSessionBus::Result {});
    }

    // The order of these members matters. The settings file lies in m_home and the service is
    // built from m_defaults, so each must come after what it uses. Destruction runs the other way,
    // so the service goes before the settings, the bus and the directory.
    QTemporaryDir m_home;
    std::optional<test::ScopedXdgFolders> m_xdg;
    test::PrivateSessionBus m_bus;
    UserDefaults m_defaults { m_home.filePath(QStringLiteral("settings.json")) };
    VeilbrookShortcuts m_service { m_defaults };
};

} // namespace

TEST_F(VeilbrookShortcutsTest, TheBusListsBothActionsWithTheirArguments)
{
    // Asks the bus itself what is published, so argument names and types are checked as another
    // program sees them.
    const auto result = m_bus.run(QStringLiteral("gdbus"),
        { QStringLiteral("introspect"), QStringLiteral("--session"), QStringLiteral("--dest"),
            VeilbrookShortcuts::serviceName(), QStringLiteral("--object-path"), VeilbrookShortcuts::objectPath() });
    ASSERT_TRUE(result);
    ASSERT_EQ(result->exitCode, 0) << result->err.constData();
    const QString listing = QString::fromUtf8(result->out);
    EXPECT_TRUE(listing.contains(QStringLiteral("interface com.quorvat.veilbrook.Shortcuts")))
        << result->out.constData();
    // The two spaces are gdbus's padding of "in" to the width of "out". The comma and line break
    // show that more arguments follow, and the closing bracket in the next check shows that
    // "redacted" is the last one.
    EXPECT_TRUE(listing.contains(QStringLiteral("RedactText(in  s text,\n")));
    EXPECT_TRUE(listing.contains(QStringLiteral("out s redacted);")));
    EXPECT_TRUE(listing.contains(QStringLiteral("RedactImage(in  ay image,\n")));
    EXPECT_TRUE(listing.contains(QStringLiteral("out s contentType);")));
    EXPECT_TRUE(listing.contains(QStringLiteral("Redact Image (PHI/PII)")));
}

TEST_F(VeilbrookShortcutsTest, TextComesBackRedactedWhateverCategoriesAreSwitchedOff)
{
    // Both kinds found in the text below are switched off, and both still come back as tokens: the
    // text action does not follow this setting.
    m_defaults.setValue(stored::settingDisabledCategories, QStringLiteral("names,emails"));
    const auto result = call(QStringLiteral("RedactText"), { QStringLiteral("Jane Doe jane@example.com") });
    ASSERT_EQ(result.exitCode, 0) << result.err.constData();
    // gdbus prints the reply as a tuple; the comma before the bracket marks a tuple of one value.
    EXPECT_EQ(result.out.trimmed(), "('[NAME_1] [EMAIL_1]',)");
    // The run must be off the books by the time its answer has arrived, or finished calls would go
    // on taking up places.
    EXPECT_EQ(m_service.pendingRuns(), 0);
}

TEST_F(VeilbrookShortcutsTest, CallsBeyondTheRunningAndWaitingOnesAreAnsweredBusy)
{
    // A second connection of its own, as another program would have; every
    // call leaves it before the service answers the first. The calls that run
    // first carry a long note and the rest a short one, so the service has
    // taken in every call long before a running one can end.
    QDBusConnection client = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("shortcuts-test-client"));
    ASSERT_TRUE(client.isConnected());
    const QString line = QStringLiteral("Pt Jane Doe seen 03/14/2026, call 415-555-0132 re: MRN 4410273.\n");
    // The line is 64 characters long, so the loop stops after 29,688 copies at 1,900,032
    // characters: long enough to keep a run busy, short enough not to be refused for its length.
    QString longNote;
    while (longNote.size() < 1900000) // under the action's cap of 2,000,000 characters
        longNote += line;
    // Three more than can run and wait together, so exactly three calls must be turned away.
    constexpr int sent = VeilbrookShortcuts::concurrentRuns + VeilbrookShortcuts::maximumWaiting + 3;
    std::vector<QDBusPendingCall> calls;
    for (int i = 0; i < sent; ++i) {
        QDBusMessage message = QDBusMessage::createMethodCall(VeilbrookShortcuts::serviceName(),
            VeilbrookShortcuts::objectPath(), VeilbrookShortcuts::interfaceName(), QStringLiteral("RedactText"));
        // The first calls fill the running places with slow work. The short ones behind them then
        // meet a full house and have to wait or be refused.
        message << (i < VeilbrookShortcuts::concurrentRuns ? longNote : line);
        // Returns without waiting for a reply, so the loop sends the whole batch in one go.
        calls.push_back(client.asyncCall(message, 120000));
    }
    // The service lives in this same process and needs the event loop to take in calls and send
    // replies. The macro runs that loop while it waits, which a blocking wait would not do.
    for (QDBusPendingCall& call : calls)
        QTRY_VERIFY_WITH_TIMEOUT(call.isFinished(), 120000);

    int busy = 0;
    int redacted = 0;
    for (const QDBusPendingCall& call : calls) {
        const QDBusMessage reply = call.reply();
        // Busy is the one error allowed here; a different error name fails the check, so a crash
        // or timeout cannot pass as a refusal.
        if (reply.type() == QDBusMessage::ErrorMessage) {
            EXPECT_EQ(reply.errorName().toStdString(), VeilbrookShortcuts::errorBusy().toStdString())
                << reply.errorMessage().toStdString();
            ++busy;
        } else {
            ASSERT_EQ(reply.arguments().size(), 1);
            const QString out = reply.arguments().front().toString();
            EXPECT_FALSE(out.contains(QStringLiteral("Jane Doe")));
            EXPECT_FALSE(out.contains(QStringLiteral("4410273")));
            ++redacted;
        }
    }
    // Waiting calls are redacted in the end, not dropped; together with the three refusals this
    // accounts for the whole batch.
    EXPECT_EQ(redacted, VeilbrookShortcuts::concurrentRuns + VeilbrookShortcuts::maximumWaiting);
    EXPECT_EQ(busy, 3);
    EXPECT_EQ(m_service.pendingRuns(), 0);
    // Named connections stay in Qt's own list until they are closed by name.
    QDBusConnection::disconnectFromBus(QStringLiteral("shortcuts-test-client"));

    // Once the queue has drained, calls are taken again.
    const auto again = call(QStringLiteral("RedactText"), { QStringLiteral("Jane Doe") });
    EXPECT_EQ(again.out.trimmed(), "('[NAME_1]',)");
}

TEST_F(VeilbrookShortcutsTest, FailuresComeBackAsNamedErrorsWithTheSentence)
{
    // The b'...' form is gdbus's notation for a byte array, so the words arrive as image data that
    // no decoder accepts.
    const auto text
        = call(QStringLiteral("RedactImage"), { QStringLiteral("b'just some words'"), QStringLiteral("notes.txt") });
    EXPECT_NE(text.exitCode, 0);
    EXPECT_TRUE(text.err.contains("com.quorvat.veilbrook.Shortcuts.UndecodableImage")) << text.err.constData();
    EXPECT_TRUE(text.err.contains("Couldn't read that image.")) << text.err.constData();
    // The error may say what went wrong but must not repeat the input, which could hold the very
    // identifiers the caller wants removed.
    EXPECT_FALSE(text.err.contains("just some words")) << text.err.constData();

    // An empty array is a valid argument, so the call reaches the action and is refused there with
    // the same sentence.
    const auto empty = call(QStringLiteral("RedactImage"), { QStringLiteral("[]"), QStringLiteral("") });
    EXPECT_TRUE(empty.err.contains("Couldn't read that image.")) << empty.err.constData();
}

TEST_F(VeilbrookShortcutsTest, TheHelpSheetsCommandsWorkAsPasted)
{
    // The text command, as the user copies it.
    const auto text = m_bus.run(QStringLiteral("bash"), { QStringLiteral("-c"), ShortcutsHelpSheet::textExample() });
    // Running the command through bash tests its quoting along with the call itself.
    ASSERT_TRUE(text);
    ASSERT_EQ(text->exitCode, 0) << text->err.constData();
    EXPECT_EQ(text->out.trimmed(), "('[NAME_1], [EMAIL_1]',)");

    // The image command over a small picture named as in the command.
    QTemporaryDir folder;
    QImage picture(120, 60, QImage::Format_RGB32);
    picture.fill(QColor(200, 220, 240));
    ASSERT_TRUE(picture.save(folder.filePath(QStringLiteral("scan.png"))));
    // The command names its picture without a folder, so it has to run inside the folder holding
    // scan.png.
    const auto image = m_bus.run(
        QStringLiteral("bash"), { QStringLiteral("-c"), ShortcutsHelpSheet::imageExample() }, 150000, folder.path());
    ASSERT_TRUE(image);
    ASSERT_EQ(image->exitCode, 0) << image->err.constData();
    // gdbus prints the bytes as hexadecimal numbers; these four open a PNG file. Messages show
    // just 200 characters, because the output lists the whole picture byte by byte.
    EXPECT_TRUE(image->out.startsWith("([byte 0x89, 0x50, 0x4e, 0x47")) << image->out.left(200).constData();
    EXPECT_TRUE(image->out.trimmed().endsWith("], 'scan-redacted.png', 'image/png')"))
        << image->out.right(200).constData();
}
