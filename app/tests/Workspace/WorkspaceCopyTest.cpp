/*
 * Checks what a copy or an export hands out and what the audit log keeps of it. Each test brings a
 * model into a state, by typing and detecting or by placing bitmaps directly through
 * WorkspaceModelTestAccess, then triggers the egress and compares the clipboard and the log with
 * what they held before. Successful egress adds one entry with fingerprints of input and output;
 * refused egress adds none. The clipboard is shared by the whole process, so tests of a refusal
 * first put known text on it to tell emptied from untouched.
 */
#include "Support/WorkspaceTestSupport.h"
#include "VeilbrookAppKit/Sha256.h"
#include "VeilbrookKit/ImageRedactor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

using namespace veilbrook;
using namespace veilbrook::test;
using namespace std::chrono_literals;

namespace {

class WorkspaceCopyTest : public WorkspaceTest {
protected:
    // Returns a copy, so a reference into the result dies with the full expression. That is why
    // tests copy entries().back() into a local AuditEntry before checking several fields.
    std::vector<AuditEntry> entries() const { return m_audit->log()->entries(); }
};

// One uniform colour makes a single pixel enough to tell the source from the redacted bitmap.
QImage solid(QColor colour)
{
    QImage image(8, 6, QImage::Format_RGBA8888_Premultiplied);
    image.fill(colour);
    return image;
}

} // namespace

TEST_F(WorkspaceCopyTest, ACopyOfTextPutsTheRedactedTextOnTheClipboardAndRecordsOneEntry)
{
    auto model = makeModel();
    typeAndDetect(*model, QStringLiteral("Alice, Bob and 555-0100"));
    // Switches off the second finding, Bob, who then stays readable in the output. Two names are
    // found but one is redacted, so the count expected below is name 1, not name 2.
    model->toggle(model->entities()[1].id);
    ASSERT_EQ(model->redactedText(), QStringLiteral("[NAME_1], Bob and [PHONE_1]"));
    const auto before = entries().size();

    model->copyOutput();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("[NAME_1], Bob and [PHONE_1]"));
    EXPECT_FALSE(model->copyFailure());
    ASSERT_EQ(entries().size(), before + 1);
    const AuditEntry entry = entries().back();
    EXPECT_EQ(entry.action(), QStringLiteral("copy"));
    EXPECT_EQ(entry.inputType(), QStringLiteral("text"));
    EXPECT_EQ(entry.tier(), QStringLiteral("deterministic"));
    EXPECT_EQ(entry.outputMode(), QStringLiteral("redact"));
    // Only enabled findings are counted.
    EXPECT_EQ(entry.entityCounts(), (AuditCounts { { "name", 1 }, { "phone", 1 } }));
    // The input fingerprint covers the whole text as typed, including the name left readable; the
    // output fingerprint covers exactly the string that was copied.
    EXPECT_EQ(entry.inputFingerprint(), sha256Hex(QStringLiteral("Alice, Bob and 555-0100")));
    EXPECT_EQ(entry.outputFingerprint(), sha256Hex(QStringLiteral("[NAME_1], Bob and [PHONE_1]")));
    EXPECT_FALSE(entry.sourceName());
    EXPECT_FALSE(entry.sourceKind());
}

TEST_F(WorkspaceCopyTest, NothingIsAuditedOrCopiedWithoutOutputOfTheCurrentInput)
{
    auto model = makeModel();
    const auto before = entries().size();
    // Stale text that must be gone afterwards: with no output to give, the copy empties the
    // clipboard, so a paste cannot bring up the original in place of a redaction.
    QGuiApplication::clipboard()->setText(QStringLiteral("the original, unredacted"));
    model->copyOutput();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
    EXPECT_EQ(entries().size(), before);

    // While the edited text awaits its detection, the previous redaction is not handed out.
    typeAndDetect(*model, QStringLiteral("Alice"));
    // The scheduler is not advanced here, so detection of the new text stays pending and the model
    // still holds the result for "Alice" alone.
    model->setInputText(QStringLiteral("Alice and Bob"));
    model->copyOutput();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
    model->recordAudit(AuditAction::export_, QStringLiteral("/tmp/redacted.txt"));
    EXPECT_EQ(entries().size(), before);

    // Moving the scheduler on lets the pending detection start, and waitForIdle lets it finish;
    // from then on the same recordAudit call is accepted.
    m_scheduler->advance(200ms);
    waitForIdle(*model);
    model->recordAudit(AuditAction::export_, QStringLiteral("/tmp/out/redacted.txt"));
    ASSERT_EQ(entries().size(), before + 1);
    EXPECT_EQ(entries().back().action(), QStringLiteral("export"));
    // The entry keeps the file name without its folder, so /tmp/out/ does not reach the log.
    EXPECT_EQ(entries().back().sourceName(), QStringLiteral("redacted.txt"));
}

TEST_F(WorkspaceCopyTest, WithAVideoLoadedNoTextOrImageIsCopied)
{
    auto model = makeModel();
    typeAndDetect(*model, QStringLiteral("Alice"));
    // The text typed before had a finished redaction, so this shows that the loaded video takes
    // precedence over it.
    WorkspaceModelTestAccess::loadVideo(*model, QStringLiteral("/tmp/clip.mov"));
    const auto before = entries().size();
    QGuiApplication::clipboard()->setText(QStringLiteral("unchanged"));
    model->copyOutput();
    // The clip's copy first waits for its scan, which never ran.
    ASSERT_TRUE(waitFor([&] { return model->copyFailure().has_value(); }));
    // Unlike the copy without any output, a failed clip copy leaves the clipboard as it was.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("unchanged"));
    EXPECT_EQ(entries().size(), before);
}

TEST_F(WorkspaceCopyTest, AnImageCopyPutsThePngOnTheClipboardAndFingerprintsBothBitmaps)
{
    auto model = makeModel();
    const QImage source = solid(Qt::white), redacted = solid(Qt::black);
    // Places both bitmaps without a scan, so the expected fingerprints depend on nothing but these
    // two colours.
    WorkspaceModelTestAccess::showImage(*model, source, redacted);
    WorkspaceSession session;
    session.id = QUuid::createUuid();
    session.date = m_now;
    session.source = RedactionSource { RedactionSource::Kind::window, QStringLiteral("Mail") };
    // Read after showImage, so the session carries the epoch of the picture now shown.
    session.epoch = model->imageEpoch();
    WorkspaceModelTestAccess::setSession(*model, session);

    model->copyOutput();
    const QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_FALSE(copied.isNull());
    EXPECT_EQ(copied.size(), redacted.size());
    EXPECT_EQ(copied.pixelColor(0, 0), QColor(Qt::black));
    const AuditEntry entry = entries().back();
    EXPECT_EQ(entry.action(), QStringLiteral("copy"));
    EXPECT_EQ(entry.inputType(), QStringLiteral("image"));
    // The fingerprints are taken over the encoded PNG bytes, not the raw pixels, so both sides
    // must come from the same encoder.
    EXPECT_EQ(entry.inputFingerprint(), sha256Hex(*ImageRedactor::encodePNG(source)));
    EXPECT_EQ(entry.outputFingerprint(), sha256Hex(*ImageRedactor::encodePNG(redacted)));
    EXPECT_EQ(entry.sourceKind(), QStringLiteral("window"));
    EXPECT_EQ(entry.sourceApp(), QStringLiteral("Mail"));
    EXPECT_EQ(model->redactedPNGData(), ImageRedactor::encodePNG(redacted));
}

TEST_F(WorkspaceCopyTest, AWrittenDocumentIsFingerprintedByTheBytesWritten)
{
    auto model = makeModel();
    WorkspaceModelTestAccess::showImage(*model, solid(Qt::white), solid(Qt::black));
    const QByteArray pdf("%PDF-1.4 test");
    // The model shows a picture, yet the entry says "document" and hashes the bytes passed in, so
    // the log matches the file and not the bitmap on screen.
    model->recordDocumentEgress(AuditAction::export_, QStringLiteral("/tmp/letter.pdf"), pdf);
    const AuditEntry entry = entries().back();
    EXPECT_EQ(entry.inputType(), QStringLiteral("document"));
    EXPECT_EQ(entry.outputFingerprint(), sha256Hex(pdf));
    EXPECT_EQ(entry.sourceName(), QStringLiteral("letter.pdf"));
}

TEST_F(WorkspaceCopyTest, AnImageThatCannotBeEncodedLeavesAnEmptyClipboardAndNoEntry)
{
    auto model = makeModel();
    // A null image in place of the redaction makes the PNG encoding fail while the source is still
    // valid.
    WorkspaceModelTestAccess::showImage(*model, solid(Qt::white), QImage());
    const auto before = entries().size();
    QGuiApplication::clipboard()->setText(QStringLiteral("the original, unredacted"));
    model->copyOutput();
    EXPECT_EQ(model->copyFailure(), QStringLiteral("Couldn't encode the redacted image, so nothing was copied."));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull());
    EXPECT_EQ(entries().size(), before);

    // The next copy that succeeds clears the failure.
    WorkspaceModelTestAccess::showImage(*model, solid(Qt::white), solid(Qt::black));
    model->copyOutput();
    EXPECT_FALSE(model->copyFailure());
    EXPECT_EQ(entries().size(), before + 1);
}
