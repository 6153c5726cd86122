/*
 * Checks that copying the text read from a picture puts a redacted version on the clipboard and
 * adds one audit entry, and that a failed copy leaves both as they were. The reader's answers are
 * scripted per picture, looked up by its first pixel. A test loads the picture, waits for the scan
 * to end, then copies and waits for the finished signal. The clipboard outlives a single test, so
 * tests that expect it untouched first put a known word there.
 */
#include "Support/WorkspaceTestSupport.h"
#include "VeilbrookAppKit/AuditEntry.h"
#include "VeilbrookAppKit/AuditLog.h"
#include "VeilbrookAppKit/Sha256.h"
#include "VeilbrookKit/StoredNames.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

namespace veilbrook::test {
namespace {

class WorkspaceImageTextTest : public WorkspaceTest {
protected:
    std::vector<AuditEntry> entries() const { return m_audit->log()->entries(); }

    QImage screenshot()
    {
        QImage picture = solidPicture(QColor(30, 30, 40), 400, 120);
        m_reader->script(picture.pixel(0, 0),
            { textLine(QStringLiteral("Reply to alice@example.org"), QRectF(10, 10, 300, 20)),
                textLine(QStringLiteral("Call 555-0100 E11.9"), QRectF(10, 50, 300, 20)) });
        return picture;
    }

    // The scan goes on after setImage returns, hence the wait. A failed ASSERT here leaves this
    // helper but not the calling test, which runs on.
    void loadScreenshot(WorkspaceModel& model, const QImage& picture)
    {
        model.setImage(picture);
        ASSERT_TRUE(waitFor([&] { return !model.isProcessing(); }));
    }

    static void copyText(WorkspaceModel& model)
    {
        // The spy must exist before the copy starts, or a finish signalled during the call would
        // be missed. Failed copies are waited for in the same way.
        QSignalSpy finished(&model, &WorkspaceModel::imageTextCopyFinished);
        model.copyImageText();
        ASSERT_TRUE(waitFor([&] { return finished.count() > 0; }));
    }
};

TEST_F(WorkspaceImageTextTest, CopiesTheRedactedLinesAndRecordsOneCopyEntry)
{
    auto model = makeModel();
    loadScreenshot(*model, screenshot());
    const auto regions = model->imageRegions();
    // Counted after the load, so entries added by loading the picture don't upset the expected
    // difference of one.
    const auto before = entries().size();
    copyText(*model);

    EXPECT_FALSE(model->copyFailure());
    // Clinical codes are a category the user must switch on.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "Reply to [EMAIL_1]\nCall [PHONE_1] E11.9");
    ASSERT_EQ(entries().size(), before + 1);
    const AuditEntry entry = entries().back();
    EXPECT_EQ(entry.action(), QStringLiteral("copy"));
    EXPECT_EQ(entry.inputType(), QStringLiteral("image"));
    // The fingerprint covers the lines as read, joined by a line feed, not the redacted text on
    // the clipboard.
    EXPECT_EQ(entry.inputFingerprint(), sha256Hex(QStringLiteral("Reply to alice@example.org\nCall 555-0100 E11.9")));
    // The workspace's own content is untouched.
    EXPECT_EQ(model->imageRegions().size(), regions.size());
    EXPECT_TRUE(model->inputText().isEmpty());
    EXPECT_TRUE(model->hasOutput());
}

TEST_F(WorkspaceImageTextTest, ASwitchedOffCategoryStaysInClear)
{
    // Set before the model is built, so the test doesn't depend on a later change being noticed.
    m_defaults->setValue(stored::settingDisabledCategories, QStringLiteral("emails"));
    auto model = makeModel();
    loadScreenshot(*model, screenshot());
    copyText(*model);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("Reply to alice@example.org\n")));
}

TEST_F(WorkspaceImageTextTest, PseudonymsMatchThoseOfTypedText)
{
    auto model = makeModel();
    model->setMode(OutputMode::pseudonymise);
    // The address is the whole input, so the redacted text is exactly its pseudonym and can be
    // expected inside the picture's first line.
    typeAndDetect(*model, QStringLiteral("alice@example.org"));
    const QString typed = model->redactedText();
    loadScreenshot(*model, screenshot());
    copyText(*model);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("Reply to ") + typed + u'\n'));
}

TEST_F(WorkspaceImageTextTest, FailuresLeaveTheClipboardAndTheTrailAsTheyWere)
{
    auto model = makeModel();
    // No lines are scripted for this picture, so reading it succeeds with nothing found, which is
    // a different failure from a reader error.
    const QImage blank = solidPicture(Qt::white);
    loadScreenshot(*model, blank);
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    const auto before = entries().size();
    copyText(*model);
    EXPECT_EQ(model->copyFailure(), QStringLiteral("No text was found in this image."));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));

    // The reader fails only after the picture's own scan worked.
    m_reader->failOn(blank.pixel(0, 0));
    copyText(*model);
    EXPECT_EQ(model->copyFailure(), QStringLiteral("Couldn't read the text in this image."));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    // The count dates from before the first failed copy, so this covers both failures.
    EXPECT_EQ(entries().size(), before);
    EXPECT_FALSE(model->detectionError());
}

TEST_F(WorkspaceImageTextTest, WithoutAPictureNothingHappens)
{
    auto model = makeModel();
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    copyText(*model);
    EXPECT_FALSE(model->copyFailure());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    EXPECT_TRUE(entries().empty());
}

} // namespace
} // namespace veilbrook::test
