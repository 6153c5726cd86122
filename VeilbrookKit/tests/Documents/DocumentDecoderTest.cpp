/*
 * Runs DocumentDecoder and PDFAssembler on small files made in a temporary directory, plus one
 * animation from the test data. Decoding gives text, a list of page images or nothing, and the
 * tests pin down which inputs lead to which. Routing is checked on top of that: it sorts several
 * files into named images and named texts. The assembler is checked by having pdfinfo read back
 * the page count and sizes.
 */
#include "VeilbrookKit/DocumentDecoder.h"

#include "Support/DocumentFixtureSupport.h"
#include "VeilbrookKit/PDFAssembler.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veilbrook;
using namespace veilbrook::testing;

namespace {

class DocumentDecoderTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    void write(const QString& name, const QByteArray& data) const
    {
        QFile f(path(name));
        // The ASSERT macros leave by a plain return, so this helper has to return void.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // Each test gets a fresh fixture and so an empty directory, which is deleted with its files
    // when the fixture goes.
    QTemporaryDir dir;
};

} // namespace

TEST_F(DocumentDecoderTest, SupportsByExtensionOnly)
{
    // None of these files is created, so the answer has to come from the name alone, whatever its
    // case.
    for (const char* yes : { "a.PDF", "b.docx", "c.webarchive", "d.hl7", "e.png", "f.JPG", "g.tiff" })
        EXPECT_TRUE(DocumentDecoder::supports(path(yes))) << yes;
    for (const char* no : { "notes", "a.zip", "b.exe", "c.mp4" })
        EXPECT_FALSE(DocumentDecoder::supports(path(no))) << no;
    EXPECT_EQ(DocumentDecoder::richTextExtensions().size(), 8);
    EXPECT_EQ(DocumentDecoder::plainTextExtensions().size(), 12);
}

TEST_F(DocumentDecoderTest, TextFallsThroughToUtf8AndEmptyOrInvalidTextIsAbsent)
{
    write("notes", "Ann Lee\n");
    write("bad.csv", "a,\xff\xfe\n");
    write("empty.txt", "");
    write("broken.png", QByteArray("\x89PNG\r\n\x1a\n\xff\xfe\x00broken", 16));
    write("broken.docx", "not a zip");
    // A name without an extension is not listed as supported, yet its content is still read as
    // text when it is valid UTF-8.
    const auto notes = DocumentDecoder::decode(path("notes"));
    ASSERT_TRUE(notes && notes->isText());
    EXPECT_EQ(notes->textValue(), QStringLiteral("Ann Lee\n"));
    for (const char* name : { "bad.csv", "empty.txt", "broken.png", "broken.docx", "missing.txt" })
        EXPECT_FALSE(DocumentDecoder::decode(path(name))) << name;
}

TEST_F(DocumentDecoderTest, PdfPagesAreRenderedAtTwiceTheirSizeAndRoutedWithPageNumbers)
{
    ASSERT_TRUE(writeTextPdf(path("a.pdf"), { { 612, 792 }, { 200, 100 }, { 300, 300 } }, QStringLiteral("Hello")));
    write("b.txt", "text");
    write("c.zip", "PK\x03\x04\xff\xfe");
    const auto decoded = DocumentDecoder::decode(path("a.pdf"));
    ASSERT_TRUE(decoded && decoded->isImages());
    ASSERT_EQ(decoded->imagesValue().size(), 3u);
    // 612 x 792 points at two pixels per point give 1224 x 1584.
    EXPECT_EQ(decoded->imagesValue()[0].cgImage().size(), QSize(1224, 1584));
    EXPECT_EQ(decoded->imagesValue()[1].cgImage().size(), QSize(400, 200));

    const auto routed = DocumentDecoder::route({ path("a.pdf"), path("b.txt"), path("c.zip") });
    ASSERT_EQ(routed.images.size(), 3u);
    // Image names are the file name without its extension plus a page number counted from 1. A
    // text keeps the bare name, and the zip adds to neither list.
    EXPECT_EQ(routed.images[0].name, QStringLiteral("a 1"));
    EXPECT_EQ(routed.images[2].name, QStringLiteral("a 3"));
    ASSERT_EQ(routed.texts.size(), 1u);
    EXPECT_EQ(routed.texts[0].name, QStringLiteral("b"));
}

TEST_F(DocumentDecoderTest, PdfWithATinyOrHugePageIsAbsent)
{
    // Written by hand: no writer makes a page half a point wide.
    write("tiny.pdf",
        "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
        "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
        "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 0.5 100]>>endobj\n"
        "trailer<</Root 1 0 R>>\n%%EOF\n");
    // 15 000 points square is 900 million pixels at twice the size.
    ASSERT_TRUE(writeTextPdf(path("huge.pdf"), { { 14400, 14400 } }, QStringLiteral("x")));
    write("garbage.pdf", "%PDF-1.4 nothing here");
    // The three fail for different causes: a page under one point wide, a raster of 28800 x 28800
    // pixels, and a header with no objects behind it.
    for (const char* name : { "tiny.pdf", "huge.pdf", "garbage.pdf" })
        EXPECT_FALSE(DocumentDecoder::decode(path(name))) << name;
}

TEST_F(DocumentDecoderTest, AssembledPagesAreAsManyPointsAsTheImagesHavePixels)
{
    // No images means no PDF at all, not a PDF without pages.
    EXPECT_FALSE(PDFAssembler::pdfData({}));
    QImage a(100, 50, QImage::Format_RGBA8888_Premultiplied);
    QImage b(20, 30, QImage::Format_RGBA8888_Premultiplied);
    a.fill(Qt::red);
    b.fill(Qt::blue);
    const auto pdf = PDFAssembler::pdfData({ a, b });
    ASSERT_TRUE(pdf);
    write("out.pdf", *pdf);
    bool ok = false;
    // Given a page range, pdfinfo prints a numbered size line per page, which the patterns below
    // rely on.
    const QString info = QString::fromUtf8(runTool("pdfinfo", { "-f", "1", "-l", "2", path("out.pdf") }, &ok));
    ASSERT_TRUE(ok);
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+2")));
    EXPECT_TRUE(info.contains(QRegularExpression("Page\\s+1 size:\\s+100 x 50 pts"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Page\\s+2 size:\\s+20 x 30 pts"))) << info.toStdString();
}

TEST_F(DocumentDecoderTest, EveryFrameOfAnAnimationIsAPage)
{
    const auto decoded = DocumentDecoder::decode(QStringLiteral(VEILBROOK_TEST_DATA "/three-calls.gif"));
    ASSERT_TRUE(decoded && decoded->isImages());
    ASSERT_EQ(decoded->imagesValue().size(), 3u);
    // Comparing the first and last frames catches a reader that returns the first one three times.
    EXPECT_NE(decoded->imagesValue()[0].cgImage(), decoded->imagesValue()[2].cgImage());
}
