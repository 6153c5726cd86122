/*
 * Runs the folder batch's item processor on real files and checks what comes back: an output with
 * its data, counts and fingerprint, or a FolderItemError of a given kind. The fixture writes the
 * input files and turns the callback of process() into a blocking call. Processors come from a
 * model's folderBatch(), and the moment of that call matters: the output mode is fixed there,
 * while the category settings are read as each file is processed. Most tests script what is read
 * from a picture; the last one uses the system's recogniser and compares the result with the
 * model's own redacted image.
 */
#include "FolderBatch/FolderItemProcessor.h"

#include "Support/WorkspaceTestSupport.h"
#include "VeilbrookAppKit/Sha256.h"
#include "VeilbrookKit/DocumentDecoder.h"
#include "VeilbrookKit/LibraryPipelines.h"
#include "VeilbrookKit/PDFAssembler.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/GifWriter.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

namespace veilbrook::test {
namespace {

class FolderItemProcessorTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, as the folder is placed under its m_root.
        WorkspaceTest::SetUp();
        m_folder = m_root.filePath(QStringLiteral("notes"));
        ASSERT_TRUE(QDir().mkpath(m_folder));
    }

    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir(m_folder).filePath(name);
        // The QFile closes when the helper returns, which flushes the bytes before a processor
        // opens the path.
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        return path;
    }

    // The encoding follows the format argument and not the suffix, so a name ending in .jpeg can
    // hold PNG data.
    QString picture(const QString& name, const QImage& image, const char* format)
    {
        const QString path = QDir(m_folder).filePath(name);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }

    // Each page is a near-white picture of 120 by 80 pixels. If assembly fails the file is left
    // empty, and the calling test then fails on its expectations.
    QString pdf(const QString& name, int pages)
    {
        std::vector<QImage> images(static_cast<std::size_t>(pages), solidPicture(QColor(250, 250, 250), 120, 80));
        return file(name, PDFAssembler::pdfData(images).value_or(QByteArray()));
    }

    // Pumps events until the callback has delivered a result. On a timeout it records a failure
    // and returns a default result, so callers still have to assert on the output or the error.
    static FolderItemResult run(FolderItemProcessor& processor, const QString& path)
    {
        std::optional<FolderItemResult> result;
        processor.process(path, [&](FolderItemResult r) { result = std::move(r); });
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }, 20000));
        return result.value_or(FolderItemResult {});
    }

    // The processor's error kind, or nothing when it produced an output.
    static std::optional<FolderItemError::Kind> errorKind(const FolderItemResult& result)
    {
        if (!result.error)
            return std::nullopt;
        // An exception_ptr can't be inspected directly, so it is rethrown to reach the kind. Any
        // other exception type counts as a test failure.
        try {
            std::rethrow_exception(result.error);
        } catch (const FolderItemError& error) {
            return error.kind();
        } catch (...) {
            ADD_FAILURE() << "not a FolderItemError";
        }
        return std::nullopt;
    }

    QString m_folder;
};

TEST_F(FolderItemProcessorTest, RefusesWhatItCannotRedactWithTheReasonOfEachCase)
{
    auto model = makeModel();
    const auto processor = model->folderBatch().makeItemProcessor();
    using K = FolderItemError::Kind;
    struct Case {
        QString path;
        K kind;
    };
    // All the files are written before the first one is processed. The upper-case DOCX shows that
    // the suffix is matched without regard to case. Zero bytes give empty for text, picture and
    // PDF alike, ahead of any decoding error, while the CSV is unreadable because the byte 0xFF
    // can't occur in UTF-8.
    const Case cases[] = {
        // Refused by name, before anything is read (the bytes are no Word file).
        { file(QStringLiteral("Report.DOCX"), "plain words"), K::richText },
        { pdf(QStringLiteral("two.pdf"), 2), K::multiPage },
        { file(QStringLiteral("broken.pdf"), "%PDF-1.4 not really"), K::unreadable },
        { file(QStringLiteral("empty.txt"), ""), K::empty },
        { file(QStringLiteral("empty.png"), ""), K::empty },
        { file(QStringLiteral("empty.pdf"), ""), K::empty },
        { file(QStringLiteral("bad.csv"), QByteArray("a,b\n\xff\xfe,c\n")), K::unreadable },
        { QDir(m_folder).filePath(QStringLiteral("missing.txt")), K::unreadable },
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorKind(run(*processor, c.path)), c.kind) << c.path.toStdString();
}

TEST_F(FolderItemProcessorTest, TextComesBackRedactedInItsOwnFormatAndSpelling)
{
    auto model = makeModel();
    const auto processor = model->folderBatch().makeItemProcessor();
    // One name, one address and one clinical code: the first two make the count of 2 below, and
    // the code joins them once its category is on.
    const QByteArray bytes = "Seen by Alice, mail alice@example.org, code E11.9\n";
    const auto result = run(*processor, file(QStringLiteral("NOTES.TXT"), bytes));
    ASSERT_TRUE(result.output);
    const FolderItemOutput& out = *result.output;
    // The suffix keeps the spelling of the source name, upper case included.
    EXPECT_EQ(out.fileExtension, QStringLiteral("TXT"));
    EXPECT_FALSE(out.isImage);
    EXPECT_FALSE(out.previewPNG);
    // Clinical codes are a category the user opts into.
    EXPECT_EQ(out.text, QStringLiteral("Seen by [NAME_1], mail [EMAIL_1], code E11.9\n"));
    EXPECT_EQ(out.data, out.text.toUtf8());
    EXPECT_EQ(out.redactedCount, 2);
    EXPECT_EQ(out.counts.at(QStringLiteral("email")), 1);
    // The fingerprint is of the bytes on disk.
    EXPECT_EQ(out.sourceFingerprint, sha256Hex(bytes));
    EXPECT_EQ(out.mode, OutputMode::redact);

    // Once opted into, a flagged code is redacted as it is in typed text.
    m_defaults->setValue(stored::settingDisabledCategories, QStringLiteral("clinicalCodes"));
    // The same processor picks up the changed setting. Listing a category under this key moves it
    // away from its default: clinicalCodes, off until now, is switched on, whereas emails in a
    // later test is switched off.
    const auto coded = run(*processor, file(QStringLiteral("coded.md"), bytes));
    ASSERT_TRUE(coded.output);
    EXPECT_FALSE(coded.output->text.contains(QStringLiteral("E11.9"))) << coded.output->text.toStdString();
    EXPECT_EQ(coded.output->redactedCount, 3);

    // A lone newline is content, unlike a file of zero bytes, so it comes back unchanged with no
    // counts. A name without a suffix gets txt.
    const auto blank = run(*processor, file(QStringLiteral("README"), "\n"));
    ASSERT_TRUE(blank.output);
    EXPECT_EQ(blank.output->text, QStringLiteral("\n"));
    EXPECT_EQ(blank.output->fileExtension, QStringLiteral("txt"));
    EXPECT_EQ(blank.output->redactedCount, 0);
    EXPECT_TRUE(blank.output->counts.empty());
}

TEST_F(FolderItemProcessorTest, EachFileNumbersItsTokensAfresh)
{
    auto model = makeModel();
    const auto processor = model->folderBatch().makeItemProcessor();
    // One processor handles both files, so numbering carried over from the first would show in the
    // second.
    for (const QString& name : { QStringLiteral("a.txt"), QStringLiteral("b.txt") }) {
        const auto result = run(*processor, file(name, "Bob wrote to alice@example.org"));
        ASSERT_TRUE(result.output);
        EXPECT_EQ(result.output->text, QStringLiteral("[NAME_1] wrote to [EMAIL_1]"));
    }
}

TEST_F(FolderItemProcessorTest, TheCategorySettingsApplyToEveryFileAsItIsProcessed)
{
    auto model = makeModel();
    const auto processor = model->folderBatch().makeItemProcessor();
    // Set after the processor was made, so the test fails if the settings are captured at
    // creation.
    m_defaults->setValue(stored::settingDisabledCategories, QStringLiteral("emails"));
    const auto text = run(*processor, file(QStringLiteral("a.txt"), "Bob wrote to alice@example.org"));
    ASSERT_TRUE(text.output);
    EXPECT_EQ(text.output->text, QStringLiteral("[NAME_1] wrote to alice@example.org"));
    // A category with no hits has no entry at all, not an entry of zero.
    EXPECT_EQ(text.output->counts.count(QStringLiteral("email")), 0u);

    const QImage image = solidPicture(QColor(10, 200, 10), 300, 100);
    // The lines are scripted together with the picture's top left pixel. PNG is lossless, so that
    // colour is the same when the file is read back.
    m_reader->script(image.pixel(0, 0), { textLine(QStringLiteral("alice@example.org Bob"), QRectF(0, 0, 300, 40)) });
    const auto painted = run(*processor, picture(QStringLiteral("shot.png"), image, "PNG"));
    ASSERT_TRUE(painted.output);
    // Only the name is covered; the switched-off address in the same line is not counted.
    EXPECT_EQ(painted.output->redactedCount, 1);
    EXPECT_EQ(painted.output->counts, (std::map<QString, std::int64_t> { { QStringLiteral("name"), 1 } }));
}

TEST_F(FolderItemProcessorTest, ImagesComeBackAsPngWithThePreviewAndOnePagePdfsAsPdf)
{
    auto model = makeModel();
    const auto processor = model->folderBatch().makeItemProcessor();
    const QImage image = solidPicture(QColor(200, 10, 10), 1200, 300);
    // The line spans x 100 to 700 and y 100 to 160, so the pixel probed later at (650, 130) lies
    // near its right end, within the number and not within "Call".
    m_reader->script(image.pixel(0, 0), { textLine(QStringLiteral("Call 555-0100"), QRectF(100, 100, 600, 60)) });
    // PNG bytes under a .jpeg name. The output suffix is png, so pictures don't keep their source
    // suffix as text files do.
    const auto jpeg = run(*processor, picture(QStringLiteral("scan.jpeg"), image, "PNG"));
    ASSERT_TRUE(jpeg.output);
    EXPECT_EQ(jpeg.output->fileExtension, QStringLiteral("png"));
    EXPECT_TRUE(jpeg.output->isImage);
    EXPECT_TRUE(jpeg.output->text.isEmpty());
    EXPECT_EQ(jpeg.output->redactedCount, 1);
    QImage written;
    ASSERT_TRUE(written.loadFromData(jpeg.output->data, "PNG"));
    EXPECT_EQ(written.size(), image.size());
    // The phone number's words are painted black.
    EXPECT_EQ(QColor(written.pixel(650, 130)), QColor(Qt::black));
    QImage preview;
    ASSERT_TRUE(jpeg.output->previewPNG && preview.loadFromData(*jpeg.output->previewPNG, "PNG"));
    // The longer edge is brought to 512: 1200 by 300 becomes 512 by 128 when the proportions are
    // kept.
    EXPECT_EQ(std::max(preview.width(), preview.height()), 512);

    const QString source = pdf(QStringLiteral("SCAN.PDF"), 1);
    const auto page = run(*processor, source);
    ASSERT_TRUE(page.output);
    EXPECT_EQ(page.output->fileExtension, QStringLiteral("pdf"));
    // A redacted PDF counts as an image too, so isImage alone doesn't tell which format the data
    // has.
    EXPECT_TRUE(page.output->isImage);
    const auto document = DocumentDecoder::PdfPages::openData(page.output->data);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->count(), 1);
    // Twice the source page, which is as many points as its image had pixels.
    EXPECT_EQ(document->pointSize(0).toSize(), QSize(240, 160));
}

TEST_F(FolderItemProcessorTest, APictureOfSeveralFramesIsRefusedWholeRatherThanCut)
{
    auto model = makeModel();
    const auto processor = model->folderBatch().makeItemProcessor();
    const QString path = QDir(m_folder).filePath(QStringLiteral("loop.gif"));
    {
        GifWriter writer(path, 40, 30, 10);
        const QImage frames[] = { solidPicture(Qt::red, 40, 30).convertToFormat(QImage::Format_ARGB32),
            solidPicture(Qt::blue, 40, 30).convertToFormat(QImage::Format_ARGB32) };
        // Two passes over the same frames: all of them are offered for the palette before the
        // first is added as a picture.
        for (const QImage& frame : frames)
            writer.addPaletteFrame(frame);
        for (const QImage& frame : frames)
            writer.addFrame(frame);
        writer.finish();
    }
    // The kind is the one used for a PDF of two pages. Redacting just the first frame would
    // silently drop the rest.
    EXPECT_EQ(errorKind(run(*processor, path)), FolderItemError::Kind::multiPage);
}

TEST_F(FolderItemProcessorTest, AFailedScanSaysWhyAndACheckThatCouldNotRunFailsThePicture)
{
    auto model = makeModel({ m_gate });
    const auto processor = model->folderBatch().makeItemProcessor();
    // A detector that fails has to surface as an error, because an output here would be a copy
    // that was not fully checked.
    const auto failed = run(*processor, file(QStringLiteral("a.txt"), "this will fail"));
    ASSERT_EQ(errorKind(failed), FolderItemError::Kind::detectionFailed);

    auto full = makeModel();
    // Only the face check is made to fail. The picture must still be refused as a whole, with a
    // message that names the check.
    m_faces->setFailing(true);
    // The local variable hides the fixture's picture() within its own initialiser, hence the
    // explicit this.
    const auto picture = run(*full->folderBatch().makeItemProcessor(),
        this->picture(QStringLiteral("p.png"), solidPicture(QColor(1, 2, 3)), "PNG"));
    try {
        std::rethrow_exception(picture.error);
    } catch (const FolderItemError& error) {
        EXPECT_EQ(error.kind(), FolderItemError::Kind::detectionFailed);
        EXPECT_TRUE(error.message().contains(QStringLiteral("faces"))) << error.message().toStdString();
    } catch (...) {
        ADD_FAILURE() << "no FolderItemError";
    }
}

TEST_F(FolderItemProcessorTest, TheModeAndPseudonymsAreThoseOfTheMomentItWasMade)
{
    auto model = makeModel();
    model->setMode(OutputMode::pseudonymise);
    const auto processor = model->folderBatch().makeItemProcessor();
    // Switched back before the file is processed, so pseudonymise in the result can only come from
    // the moment the processor was made.
    model->setMode(OutputMode::redact);
    const auto result = run(*processor, file(QStringLiteral("a.txt"), "Bob"));
    ASSERT_TRUE(result.output);
    EXPECT_EQ(result.output->mode, OutputMode::pseudonymise);
    // Pseudonyms carry no brackets, unlike the [NAME_1] tokens of redact mode.
    EXPECT_TRUE(result.output->text.startsWith(QStringLiteral("NAME_"))) << result.output->text.toStdString();
}

} // namespace
} // namespace veilbrook::test

namespace veilbrook::test {
namespace {

// With the system's own recogniser: a picture in a folder is covered word by
// word, labels left readable, exactly as the window covers it.
TEST_F(FolderItemProcessorTest, APictureIsCoveredWordByWordAsInTheWindow)
{
    // The environment is put together by hand and is given no scripted reader, which leaves
    // reading the picture to the system's recogniser.
    WorkspaceEnvironment env;
    env.scheduler = m_scheduler;
    env.now = [this] { return m_now; };
    env.keyStore = m_pseudonymKeys;
    env.defaults = m_defaults.get();
    WorkspaceModel model(*m_history, *m_audit, stack(libraryDetectors()), env);
    QImage image(1000, 260, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is handed on.
        QPainter painter(&image);
        painter.setPen(Qt::black);
        QFont font(QStringLiteral("DejaVu Sans"));
        // A size in pixels keeps the text the same height whatever the screen's resolution.
        font.setPixelSize(32);
        painter.setFont(font);
        painter.drawText(30, 80, QStringLiteral("Patient: Jane Whitaker"));
        // The three points probed at the end lie around "Phone", which starts at x 30 on the
        // baseline y 160. Moving this text means moving them, and as the pen is black they also
        // have to miss the strokes of the letters.
        painter.drawText(30, 160, QStringLiteral("Phone: 617-555-0142"));
        painter.drawText(30, 230, QStringLiteral("Email: jane.whitaker@example.org"));
    }
    model.setImage(image);
    ASSERT_TRUE(waitFor([&] { return !model.isProcessing() && model.redactedImage(); }, 60000));
    // With no regions nothing would be covered on either side, and the comparison below would
    // prove nothing.
    if (model.imageRegions().empty())
        GTEST_SKIP() << "the system's recogniser read nothing here";
    const auto processor = model.folderBatch().makeItemProcessor();
    const auto result = run(*processor, picture(QStringLiteral("shot.png"), image, "PNG"));
    ASSERT_TRUE(result.output);
    QImage written;
    ASSERT_TRUE(written.loadFromData(result.output->data, "PNG"));
    EXPECT_EQ(result.output->redactedCount, static_cast<int>(model.imageRegions().size()));
    // Both sides are brought to one pixel format, since QImage compares images of different
    // formats as unequal and the PNG may load in another one.
    EXPECT_TRUE(
        written.convertToFormat(QImage::Format_RGB32) == model.redactedImage()->convertToFormat(QImage::Format_RGB32));
    // The labels before the values stay readable: nothing black over "Phone".
    for (const QPoint p : { QPoint(40, 145), QPoint(60, 150), QPoint(100, 145) })
        EXPECT_NE(QColor(written.pixel(p)), QColor(Qt::black)) << p.x() << "," << p.y();
}

} // namespace
} // namespace veilbrook::test
