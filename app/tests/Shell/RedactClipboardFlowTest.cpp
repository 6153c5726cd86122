/*
 * Runs the flow that swaps the clipboard's text for its redacted form, against a fake clipboard
 * and the real result panel, with no key press involved. A typical test puts content on the
 * clipboard, starts the flow, waits for its finished signal and then compares the outcome, the
 * clipboard, the panel's words and the audit log. The fixture wires these parts together once, and
 * tests change behaviour by replacing the detection stack, refusing writes or hooking clipboard
 * reads. Other tests act while detection is still held open, or use the panel's own buttons after
 * a copy.
 */
#include "Shell/RedactClipboardFlow.h"

#include "Foundation/AppRouter.h"
#include "Shell/RedactHUD.h"
#include "Support/EveryDesktopSupport.h"
#include "Support/FakeClipboardSupport.h"
#include "Support/WorkspaceTestSupport.h"
#include "VeilbrookAppKit/Sha256.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

using Outcome = RedactClipboardFlow::Outcome;

// Owns the parts the flow works on and adds them to the workspace fixture, which supplies the
// detectors and the audit log.
class RedactClipboardFlowTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        // Goes first, because stack() and m_audit used below come from the base fixture.
        WorkspaceTest::SetUp();
        m_hud = std::make_unique<RedactHUD>(m_clipboard);
        m_detection.emplace(stack());
        RedactClipboardFlow::Environment env;
        // Looks the engine up at each call, so a test can emplace another detection stack after
        // the flow was built and the next run uses it. Capturing the engine itself would pin the
        // flow to the first stack.
        env.engine = [this] { return m_detection->engine; };
        env.tier = [this] { return m_detection->tier; };
        // The flow gets plain pointers from here on and owns none of these objects; they have to
        // outlive it.
        env.audit = m_audit.get();
        env.router = &m_router;
        env.clipboard = &m_clipboard;
        env.hud = m_hud.get();
        env.bringForward = [this] { ++m_broughtForward; };
        m_flow = std::make_unique<RedactClipboardFlow>(std::move(env));
    }

    // Runs the flow and waits for its end.
    Outcome press()
    {
        // The spy is attached before run(), so an end signalled from within run() is caught too.
        QSignalSpy done(m_flow.get(), &RedactClipboardFlow::finished);
        m_flow->run();
        EXPECT_TRUE(waitFor([&] { return !done.isEmpty(); }));
        // A run that never ends is reported as failed, but the EXPECT above has already marked the
        // test, so tests that expect failed cannot pass on a timeout.
        return done.isEmpty() ? Outcome::failed : done.first().at(0).value<Outcome>();
    }

    QString headline() const
    {
        const auto* label = m_hud->panel()->findChild<QLabel*>(QStringLiteral("hudHeadline"));
        return label ? label->text() : QString();
    }
    QString caption() const
    {
        const auto* label = m_hud->panel()->findChild<QLabel*>(QStringLiteral("hudCaption"));
        return label ? label->text() : QString();
    }
    std::size_t auditCount() const { return m_audit->log()->count(); }

    // The order matters: m_flow comes after the clipboard, router, panel and detection it uses, so
    // it is destroyed before them.
    FakeClipboard m_clipboard;
    AppRouter m_router;
    std::unique_ptr<RedactHUD> m_hud;
    std::optional<DetectionStack> m_detection;
    std::unique_ptr<RedactClipboardFlow> m_flow;
    int m_broughtForward = 0;
};

} // namespace

TEST_F(RedactClipboardFlowTest, TheClipboardIsReplacedByTheRedactedTextAndTheCopyIsAuditedOnce)
{
    // Holds a name, a phone number and a code. The first two are replaced and E11.9 stays, which
    // gives the 2 in the headline and one name plus one phone in the audit counts.
    const QString original = QStringLiteral("Alice called 555-0100 about E11.9");
    m_clipboard.copyFromElsewhere(original);
    EXPECT_EQ(press(), Outcome::copied);
    EXPECT_EQ(m_clipboard.content, QStringLiteral("[NAME_1] called [PHONE_1] about E11.9"));
    EXPECT_EQ(headline(), QStringLiteral("2 redacted \u00B7 copied"));
    EXPECT_TRUE(m_hud->isShowing());
    // The panel is shaped to its rounded card: no corner pixels that a
    // desktop without a compositor would show black.
    const QWidget* panel = m_hud->panel();
    const QRegion shape = panel->mask();
    EXPECT_TRUE(shape.contains(panel->rect().center()));
    for (const QPoint corner :
        { panel->rect().topLeft(), panel->rect().topRight(), panel->rect().bottomLeft(), panel->rect().bottomRight() })
        EXPECT_FALSE(shape.contains(corner)) << corner.x() << "," << corner.y();
    // The middle of the top edge still belongs to the shape, so only the corners are cut off and
    // not a whole border.
    EXPECT_TRUE(shape.contains(QPoint(panel->width() / 2, 0)));
    ASSERT_EQ(auditCount(), 1u);
    const AuditEntry entry = m_audit->log()->entries().back();
    EXPECT_EQ(entry.action(), QStringLiteral("copy"));
    EXPECT_EQ(entry.inputType(), QStringLiteral("text"));
    EXPECT_EQ(entry.outputMode(), QStringLiteral("redact"));
    // The entry ties the copy to its texts by SHA-256: the input is what was on the clipboard
    // before, the output what is there now.
    EXPECT_EQ(entry.inputFingerprint(), sha256Hex(original));
    EXPECT_EQ(entry.outputFingerprint(), sha256Hex(*m_clipboard.content));
    EXPECT_EQ(entry.entityCounts(), (AuditCounts { { "name", 1 }, { "phone", 1 } }));
    EXPECT_FALSE(m_flow->isRedacting());
}

TEST_F(RedactClipboardFlowTest, TextWithoutIdentifiersIsStillRewrittenAndAuditedWithEmptyCounts)
{
    m_clipboard.copyFromElsewhere(QStringLiteral("   "));
    EXPECT_EQ(press(), Outcome::copied);
    // Redacting blanks gives the same blanks, so the content could not show that a write took
    // place; the write counter does.
    EXPECT_EQ(m_clipboard.writes, 1);
    EXPECT_EQ(headline(), QStringLiteral("0 redacted \u00B7 copied"));
    ASSERT_EQ(auditCount(), 1u);
    EXPECT_TRUE(m_audit->log()->entries().back().entityCounts().empty());
}

TEST_F(RedactClipboardFlowTest, EmptyOrSecretClipboardsAreLeftAloneAfterOneRetry)
{
    const struct {
        std::optional<QString> content;
        bool concealed;
    } cases[] = { { std::nullopt, false }, { QString(), false }, { QStringLiteral("Alice's password"), true } };
    for (const auto& c : cases) {
        m_clipboard.copyFromElsewhere(c.content, c.concealed);
        // The read counter runs on through all three cases, so each compares the difference: 2
        // means the first try and a single retry.
        const int readsBefore = m_clipboard.reads;
        EXPECT_EQ(press(), Outcome::nothing);
        EXPECT_EQ(m_clipboard.reads - readsBefore, 2);
        EXPECT_EQ(m_clipboard.writes, 0);
        // The content is an optional, so this also tells a clipboard with no text from one holding
        // an empty string.
        EXPECT_EQ(m_clipboard.content, c.content);
        EXPECT_EQ(headline(), QStringLiteral("Nothing to scrub"));
        EXPECT_EQ(caption(), QStringLiteral("Copy text first, then press the hotkey"));
    }
    EXPECT_EQ(auditCount(), 0u);
}

TEST_F(RedactClipboardFlowTest, TextThatArrivesJustAfterThePressIsPickedUp)
{
    m_clipboard.copyFromElsewhere(std::nullopt);
    m_clipboard.onRead = [this] {
        // The counter already includes the read in progress, so the text appears during the second
        // read, which is the retry after an empty first one.
        if (m_clipboard.reads == 2)
            m_clipboard.copyFromElsewhere(QStringLiteral("Bob"));
    };
    EXPECT_EQ(press(), Outcome::copied);
    EXPECT_EQ(m_clipboard.content, QStringLiteral("[NAME_1]"));
}

TEST_F(RedactClipboardFlowTest, AFailedDetectionOrARefusedWriteLeavesTheOriginalAndWritesNoAudit)
{
    // A pass in which no detector completed fails.
    m_detection.emplace(stack({ m_gate }));
    m_clipboard.copyFromElsewhere(QStringLiteral("Alice fail"));
    EXPECT_EQ(press(), Outcome::failed);
    EXPECT_EQ(m_clipboard.content, QStringLiteral("Alice fail"));
    EXPECT_EQ(headline(), QStringLiteral("Couldn\u2019t scrub"));
    EXPECT_EQ(caption(), QStringLiteral("Clipboard unchanged \u2014 still contains the original"));

    // Back to working detection, so that this time the run gets as far as the write and fails
    // there.
    m_detection.emplace(stack());
    m_clipboard.copyFromElsewhere(QStringLiteral("Alice"));
    m_clipboard.refuseWrites = true;
    EXPECT_EQ(press(), Outcome::failed);
    EXPECT_EQ(m_clipboard.content, QStringLiteral("Alice"));
    EXPECT_EQ(headline(), QStringLiteral("Couldn\u2019t scrub"));
    // Covers both halves: neither the failed detection nor the refused write may leave an entry.
    EXPECT_EQ(auditCount(), 0u);
}

TEST_F(RedactClipboardFlowTest, TextTooLongToRedactIsRefusedWithoutDetection)
{
    // One character over the limit is the shortest text refused. It is turned down whole, not cut
    // to length, and ends as failed rather than as nothing.
    m_clipboard.copyFromElsewhere(QString(RedactClipboardFlow::maximumLength + 1, QLatin1Char('a')));
    EXPECT_EQ(press(), Outcome::failed);
    EXPECT_EQ(m_clipboard.writes, 0);
    EXPECT_EQ(auditCount(), 0u);
}

TEST_F(RedactClipboardFlowTest, ACopyMadeDuringASlowDetectionWinsAndASecondPressDoesNothing)
{
    m_detection.emplace(stack({ m_words, m_gate }));
    m_clipboard.copyFromElsewhere(QStringLiteral("Alice slow"));
    // press() would block until the end, but this test has to act in the middle of the run, so it
    // starts the flow and watches the signal itself.
    QSignalSpy done(m_flow.get(), &RedactClipboardFlow::finished);
    m_flow->run();
    // Once the gate has a pass, the flow has read the old text and is waiting for detection. A
    // copy made earlier could be taken as the text to redact.
    ASSERT_TRUE(waitFor([&] { return !m_gate->passes().empty(); }));
    EXPECT_TRUE(m_flow->isRedacting());
    // Ignored, because a run is under way: the checks below find one finished signal and one
    // detection pass.
    m_flow->run();
    m_clipboard.copyFromElsewhere(QStringLiteral("Bob's new note"));
    m_gate->release();
    ASSERT_TRUE(waitFor([&] { return !done.isEmpty(); }));
    EXPECT_EQ(done.size(), 1);
    // The result belongs to text that is no longer on the clipboard, so it is dropped and the
    // newer copy stays.
    EXPECT_EQ(done.first().at(0).value<Outcome>(), Outcome::changedMeanwhile);
    EXPECT_EQ(m_gate->passes().size(), 1u);
    EXPECT_EQ(m_clipboard.content, QStringLiteral("Bob's new note"));
    EXPECT_EQ(m_clipboard.writes, 0);
    EXPECT_EQ(headline(), QStringLiteral("Clipboard changed"));
    EXPECT_EQ(auditCount(), 0u);
}

TEST_F(RedactClipboardFlowTest, ASecretCopiedDuringDetectionIsNeitherReadNorOverwritten)
{
    m_clipboard.copyFromElsewhere(QStringLiteral("Alice"));
    // The second read is the check after detection.
    m_clipboard.onRead = [this] {
        // The first read finds text, so there is no retry and the second read comes after
        // detection. The swap happens just then, with the new content marked as concealed.
        if (m_clipboard.reads == 2)
            m_clipboard.copyFromElsewhere(QStringLiteral("hunter2"), true);
    };
    EXPECT_EQ(press(), Outcome::changedMeanwhile);
    EXPECT_EQ(m_clipboard.writes, 0);
    EXPECT_EQ(m_clipboard.content, QStringLiteral("hunter2"));
    EXPECT_EQ(auditCount(), 0u);
}

TEST_F(RedactClipboardFlowTest, ThePanelsCopyAuditsEditsAndOpenPostsTheOriginalText)
{
    const QString original = QStringLiteral("Alice wrote");
    m_clipboard.copyFromElsewhere(original);
    ASSERT_EQ(press(), Outcome::copied);
    auto* editor = m_hud->panel()->findChild<QPlainTextEdit*>(QStringLiteral("quickAccessText"));
    auto* copy = m_hud->panel()->findChild<QPushButton*>(QStringLiteral("quickAccessCopy"));
    ASSERT_TRUE(editor && copy);
    ASSERT_EQ(editor->toPlainText(), QStringLiteral("[NAME_1] wrote"));
    // Kept for comparison with the entry that the panel's button writes.
    const AuditEntry first = m_audit->log()->entries().back();

    // Unedited: the same entry again but for time, sequence and hashes.
    copy->click();
    ASSERT_EQ(auditCount(), 2u);
    const AuditEntry again = m_audit->log()->entries().back();
    EXPECT_EQ(again.entityCounts(), first.entityCounts());
    // Still the fingerprint of the original clipboard text, not of the redacted text the button
    // copied.
    EXPECT_EQ(again.inputFingerprint(), first.inputFingerprint());
    EXPECT_EQ(again.outputFingerprint(), first.outputFingerprint());
    EXPECT_EQ(copy->text(), QStringLiteral("Copied"));

    // Edited: empty counts, the redacted text as input.
    editor->setPlainText(QStringLiteral("[NAME_1] wrote today"));
    copy->click();
    ASSERT_EQ(auditCount(), 3u);
    const AuditEntry edited = m_audit->log()->entries().back();
    EXPECT_TRUE(edited.entityCounts().empty());
    // After an edit the counts no longer describe the text, so the entry records a step from the
    // redacted text to the edited one. The original's fingerprint is not used here.
    EXPECT_EQ(edited.inputFingerprint(), sha256Hex(QStringLiteral("[NAME_1] wrote")));
    EXPECT_EQ(edited.outputFingerprint(), sha256Hex(QStringLiteral("[NAME_1] wrote today")));
    EXPECT_EQ(m_clipboard.content, QStringLiteral("[NAME_1] wrote today"));
    // The button's Copied label is temporary and must return to Copy within three seconds.
    EXPECT_TRUE(waitFor([&] { return copy->text() == QStringLiteral("Copy"); }, 3000));

    // A refused write says so and audits nothing.
    m_clipboard.refuseWrites = true;
    copy->click();
    EXPECT_EQ(copy->text(), QStringLiteral("Couldn\u2019t copy"));
    EXPECT_EQ(auditCount(), 3u);

    auto* open = m_hud->panel()->findChild<QPushButton*>(QStringLiteral("quickAccessOpen"));
    ASSERT_TRUE(open);
    open->click();
    ASSERT_TRUE(m_router.scrubbedTextRequest());
    // The request carries the text from before redaction, even though the panel now shows an
    // edited version. Opening also brings the application forward once and hides the panel.
    EXPECT_EQ(m_router.scrubbedTextRequest()->original, original);
    EXPECT_EQ(m_broughtForward, 1);
    EXPECT_FALSE(m_hud->isShowing());
}

TEST_F(RedactClipboardFlowTest, OnXTheResultPanelIsOnEveryDesktop)
{
    if (!test::canReadWindowProperties())
        GTEST_SKIP() << "needs an X display and xprop";
    // Shows the panel directly with a count of 2 and runs no flow, as only the window's desktop
    // setting is looked at.
    m_hud->showCopied(2);
    ASSERT_NE(m_hud->panel(), nullptr);
    ASSERT_TRUE(m_hud->panel()->isVisible());
    EXPECT_TRUE(test::onEveryDesktop(*m_hud->panel()));
}
