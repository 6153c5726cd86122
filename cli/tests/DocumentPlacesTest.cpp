// Every place of a document where a writer keeps words, with an identifier in
// each: `--doc` must leave none of them anywhere in the output, neither in
// the text a reader shows nor in any byte or entry name of the file.

#include "Support/PackedDocumentSupport.h"
#include "VeilbrookTestSupport/FileFixtureSupport.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using veilbrook::testing::runTool;
using veilbrook::testing::ToolRun;

// What must not be left, compared without regard to case (slugs write
// names in lower case).
const QList<QByteArray> identifiers { "marcus", "delgado", "theodore", "blackwood", "234-56-7802", "578-12-3409",
    "2345678", "5781234" };

// Adds one shared check to the packed-document fixture. Each test writes or builds a document with
// identifiers in it, runs `redact` on it, then passes both the raw output and, where a reader tool
// exists for the format, that tool's text to this check.
class DocumentPlacesTest : public veilbrook::testing::PackedDocumentFixture {
protected:
    // A plain byte search, so the caller must hand over unpacked content or text already extracted
    // by a tool; words inside a compressed stream would go unnoticed. A failed EXPECT does not
    // stop the loop, so one run reports each identifier left. The message shows up to 120 bytes
    // around the first match: for a match at 100 it starts at 40, for one at 10 the start is held
    // at 0.
    static void expectNoIdentifier(const QByteArray& bytes, const char* where)
    {
        // This is the one side that gets folded, so entries in `identifiers` must be written in
        // lower case; one with a capital letter could not match.
        const QByteArray lowered = bytes.toLower();
        for (const QByteArray& id : identifiers)
            EXPECT_FALSE(lowered.contains(id))
                << where << " still holds " << id.toStdString()
                << " at: " << lowered.mid(std::max<qsizetype>(0, lowered.indexOf(id) - 60), 120).toStdString();
    }
};

// Pandoc source for the Word and OpenDocument tests. The metadata block becomes document
// properties, the heading also yields the slug `marcus-delgado`, and the link and the picture
// carry tooltips and alternative text. The dashes directly follow the opening delimiter so that
// the metadata block starts on the first line.
const char* const note = R"(---
title: Visit of Marcus Delgado
author: Theodore Blackwood
patient-marcus-delgado: true
---

# Marcus Delgado

| Patient | SSN |
|---|---|
| Marcus Delgado | 234-56-7802 |

Write to [the clinic](mailto:marcus.delgado@example.com "Marcus Delgado").

![Photo of Theodore Blackwood](photo.png "Marcus Delgado")
)";

// Encodes a blank picture in memory. It shows no words, so an identifier found near it comes from
// its name, its description or bytes a test has appended.
QByteArray tinyPng()
{
    QImage image(4, 4, QImage::Format_RGB32);
    // A QImage of a given size starts with undefined pixels, so it has to be filled before it is
    // saved.
    image.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

// Lets pandoc build a real Word file, plants identifiers in places pandoc does not fill, packs it
// again and redacts it. The output is checked twice, as raw entries and as docx2txt reads it.
TEST_F(DocumentPlacesTest, WordLeavesNoIdentifierInAnyPartOrEntryName)
{
    // Has to exist before the conversion, because the note refers to the picture by this name and
    // the media folder is expected to hold it afterwards.
    write("photo.png", tinyPng());
    const QString src = unpackedPandoc(QString::fromUtf8(note), "docx");
    // The section properties stand at the end of a Word body, which makes their tag a fixed point
    // for adding further block content.
    const QString body = src + "/word/document.xml";
    // A content control, a form field with its default text, a tooltip.
    edit(body, "<w:sectPr",
        "<w:sdt><w:sdtPr><w:alias w:val=\"Theodore Blackwood\"/><w:tag w:val=\"Marcus Delgado\"/></w:sdtPr>"
        "<w:sdtContent><w:p><w:r><w:t>seen</w:t></w:r></w:p></w:sdtContent></w:sdt>"
        "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"><w:ffData><w:name w:val=\"MarcusDelgado\"/>"
        "<w:helpText w:type=\"text\" w:val=\"Ask Theodore Blackwood\"/>"
        "<w:textInput><w:default w:val=\"Marcus Delgado\"/></w:textInput></w:ffData></w:fldChar></w:r>"
        "<w:r><w:instrText xml:space=\"preserve\"> FORMTEXT </w:instrText></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
        "<w:hyperlink w:anchor=\"marcus-delgado\" w:tooltip=\"Theodore "
        "Blackwood\"><w:r><w:t>top</w:t></w:r></w:hyperlink></w:p>");
    // Document variables sit in the settings part and not in the text of the page, so the check on
    // the raw entries is the one that covers them.
    edit(src + "/word/settings.xml", "</w:settings>",
        "<w:docVars><w:docVar w:name=\"patient\" w:val=\"Marcus Delgado 234-56-7802\"/></w:docVars>");
    // The author list of comments and changes: a name and a mail address in attributes, in a part
    // for which this test adds no relationship.
    write("src-docx/word/people.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w15:people xmlns:w15=\"http://schemas.microsoft.com/office/word/"
        "2012/wordml\"><w15:person w15:author=\"Theodore Blackwood\"><w15:presenceInfo w15:providerId=\"AD\" "
        "w15:userId=\"marcus.delgado@example.com\"/></w15:person></w15:people>");
    // The picture under a name that says who it shows.
    QDir media(src + "/word/media");
    const QStringList pictures = media.entryList(QDir::Files);
    // Stops the test here if the count is wrong, since `pictures.first()` below needs a non-empty
    // list.
    ASSERT_EQ(pictures.size(), 1);
    ASSERT_TRUE(media.rename(pictures.first(), "Marcus Delgado.png"));
    QFile rels(src + "/word/_rels/document.xml.rels");
    ASSERT_TRUE(rels.open(QIODevice::ReadOnly));
    // The relationship must follow the rename or the picture would be orphaned. Its target is a
    // URI, so the space is written `%20`, while the entry itself keeps a plain space.
    QByteArray relsXml = rels.readAll().replace("media/" + pictures.first().toUtf8(), "media/Marcus%20Delgado.png");
    rels.close();
    // Reopened with truncation, so that nothing of the old text remains behind the new one,
    // whatever their lengths.
    ASSERT_TRUE(rels.open(QIODevice::WriteOnly | QIODevice::Truncate));
    rels.write(relsXml);
    // Closing flushes the new relationships to disk before the folder is packed.
    rels.close();
    pack(src, "places.docx");
    // The fixture really holds the places checked.
    const QByteArray before = zipContents("places.docx");
    // Without this guard the test could pass because a place was missing from the input. The
    // bookmark, the picture's `descr` and the custom property depend on what pandoc writes, the
    // others on the edits above. The file name with a plain space shows that entry names are part
    // of the searched bytes, as the relationship spells it with `%20`.
    for (const char* place : { "w:name=\"marcus-delgado\"", "descr=\"Photo of Theodore Blackwood\"", "w:docVar ",
             "Marcus Delgado.png", "w15:author", "name=\"patient-marcus-delgado\"", "w:tooltip=" })
        ASSERT_TRUE(before.contains(place)) << place;

    redact("places.docx", "out.docx");
    // Covers names, attributes and parts that a text reader would skip.
    expectNoIdentifier(zipContents("out.docx"), "docx");
    // The dash sends the text to standard output. A reader joins neighbouring runs, so it can show
    // a name that markup splits in the raw XML.
    const ToolRun text = runTool("docx2txt", { path("out.docx"), "-" });
    EXPECT_EQ(text.exitCode, 0);
    expectNoIdentifier(text.out, "docx2txt");
    // The picture itself is expected to survive under a neutral name; dropping it would also have
    // removed the identifier, but is not what is wanted here.
    EXPECT_TRUE(zipContents("out.docx").contains("word/media/image1.png"));
}

// The OpenDocument counterpart: the same note, with identifiers added to field declarations,
// table, section and frame names, cell values, metadata and a picture's name.
TEST_F(DocumentPlacesTest, OpenDocumentLeavesNoIdentifierInAnyPartOrEntryName)
{
    write("photo.png", tinyPng());
    const QString src = unpackedPandoc(QString::fromUtf8(note), "odt");
    const QString content = src + "/content.xml";
    // The cell displays `see file` while its `office:string-value` holds the number, so redacting
    // the visible paragraph alone would leave the number in the file.
    edit(content, "</office:text>",
        "<text:user-field-decls><text:user-field-decl office:value-type=\"string\" "
        "office:string-value=\"Theodore Blackwood\" text:name=\"Marcus Delgado\"/></text:user-field-decls>"
        "<table:table table:name=\"Theodore Blackwood\"><table:table-column/><table:table-row>"
        "<table:table-cell office:value-type=\"string\" office:string-value=\"578-12-3409\"><text:p>see file</text:p>"
        "</table:table-cell></table:table-row></table:table>"
        "<text:section text:name=\"Marcus Delgado\"><text:p>x</text:p></text:section>"
        "<text:p><draw:frame draw:name=\"Marcus Delgado\"><draw:text-box><text:p>box</text:p></draw:text-box>"
        "<svg:title>Theodore Blackwood</svg:title><svg:desc>Marcus Delgado</svg:desc></draw:frame></text:p>");
    // Here the identifier is the name of the property and its value is harmless, so the names of
    // metadata fields have to be read as well as their values.
    edit(src + "/meta.xml", "</office:meta>",
        "<meta:user-defined meta:name=\"Marcus Delgado\" meta:value-type=\"string\">file</meta:user-defined>");
    QDir pictures(src + "/Pictures");
    const QStringList names = pictures.entryList(QDir::Files);
    ASSERT_EQ(names.size(), 1);
    ASSERT_TRUE(pictures.rename(names.first(), "Marcus Delgado.png"));
    // The body and the manifest both refer to the picture by path, so both are rewritten to match
    // the renamed file.
    for (const QString& file : { content, src + "/META-INF/manifest.xml" }) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Unlike in the Word test, the path is written with a plain space, so the same spelling
        // appears in the body, in the manifest and as the entry name.
        QByteArray xml = f.readAll().replace("Pictures/" + names.first().toUtf8(), "Pictures/Marcus Delgado.png");
        f.close();
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(xml);
    }
    QFile::remove(path("places.odt"));
    // OpenDocument expects `mimetype` as the first entry of the package, hence its separate
    // mention.
    pack(src, "places.odt", { "mimetype" });
    const QByteArray before = zipContents("places.odt");
    // Confirms the input before redaction: the heading's bookmark comes from pandoc, while the
    // metadata field, the cell value and the renamed picture come from the steps above.
    for (const char* place : { "text:name=\"marcus-delgado\"", "svg:title", "Pictures/Marcus Delgado.png",
             "meta:user-defined", "office:string-value=\"578-12-3409\"" })
        ASSERT_TRUE(before.contains(place)) << place;

    redact("places.odt", "out.odt");
    expectNoIdentifier(zipContents("out.odt"), "odt");
    // Reads the result as text and, through the exit code, shows that the redacted package can
    // still be opened.
    const ToolRun text = runTool("odt2txt", { path("out.odt") });
    EXPECT_EQ(text.exitCode, 0);
    expectNoIdentifier(text.out, "odt2txt");
}

// Puts identifiers into the parts of a page that a browser does not show as plain text, next to
// some that it does.
TEST_F(DocumentPlacesTest, WebPageLeavesNoIdentifierInAnyAttributeScriptOrCell)
{
    // The same names appear in several spellings: `Marcus+Delgado` in a query, `Marcus%20Delgado`
    // in a data URI, and within escaped markup in `srcdoc`. The check searches for each word on
    // its own, so it needs no decoding to find them.
    write("places.html", R"(<!DOCTYPE html>
<html><head><title>Visit</title>
<meta property="og:title" content="Marcus Delgado">
<meta itemprop="name" content="Theodore Blackwood">
<style>.who::after { content: "Marcus Delgado"; }</style>
<script>var patient = "Marcus Delgado 234-56-7802";</script>
</head><body>
<h1 id="marcus-delgado">Visit</h1>
<a href="#marcus-delgado">back</a>
<table><caption>Theodore Blackwood</caption><tr><th>Marcus Delgado</th><td>234-56-7802</td></tr></table>
<div data-patient="Theodore Blackwood" aria-label="Marcus Delgado">x</div>
<form action="https://clinic.example/find?name=Marcus+Delgado"><input value="Theodore Blackwood" placeholder="Marcus Delgado"></form>
<img src="data:text/plain,Marcus%20Delgado" alt="photo">
<iframe srcdoc="&lt;p&gt;Theodore Blackwood 578-12-3409&lt;/p&gt;"></iframe>
<svg><text x="0" y="10">Theodore Blackwood 578-12-3409</text></svg>
<!-- Marcus Delgado -->
<?php echo "Marcus Delgado"; ?>
</body></html>
)");
    redact("places.html", "out.html");
    const QByteArray out = read("out.html");
    expectNoIdentifier(out, "html");
    // The heading and the link to it still meet.
    const qsizetype id = out.indexOf("id=\"");
    // Guards the arithmetic below, which needs a real offset and not the -1 of a failed search.
    ASSERT_GE(id, 0);
    // Takes the value between the quotes; 4 is the length of `id="`. With `id` at 100 and the
    // closing quote at 110, the value starts at 104 and is 110 - 104 = 6 bytes long.
    const QByteArray anchor = out.mid(id + 4, out.indexOf('"', id + 4) - id - 4);
    EXPECT_TRUE(out.contains("href=\"#" + anchor + "\"")) << out.toStdString();
}

// RTF is plain text, so the output file is searched directly and then once more as unrtf renders
// it.
TEST_F(DocumentPlacesTest, RtfLeavesNoIdentifierInShapesBookmarksFieldsOrUnicodeCopies)
{
    write("places.rtf", R"({\rtf1\ansi\deff0{\fonttbl{\f0 Helvetica;}}
{\info{\author Marcus Delgado}{\title Visit of Marcus Delgado}}
{\*\generator Marcus Delgado Writer;}
\pard Visit note.\par
{\*\bkmkstart MarcusDelgado}{\*\bkmkend MarcusDelgado}
{\shp{\*\shpinst\shpleft0\shptop0\shpright2000\shpbottom500{\sp{\sn shapeType}{\sv 202}}{\sp{\sn wzDescription}{\sv Photo of Marcus Delgado}}{\sp{\sn wzName}{\sv Marcus Delgado box}}{\shptxt \pard Text box: Theodore Blackwood 578-12-3409\par}}}
{\upr{Copy for Marcus Delgado}{\*\ud{Copy for Marcus Delgado}}}
{\field{\*\fldinst FORMTEXT {\*\formfield{\fftype0\ffname Patient{\*\ffdeftext Theodore Blackwood}}}}{\fldrslt form}}\par
{\*\ftnsep Marcus Delgado}
{\pict\pngblip{\*\picprop{\sp{\sn wzDescription}{\sv Marcus Delgado x-ray}}}89504e47}
\pard SSN 234-56-7802.\par
})");
    redact("places.rtf", "out.rtf");
    expectNoIdentifier(read("out.rtf"), "rtf");
    // The reader writes the pictures it meets into its working folder.
    const ToolRun text = runTool("unrtf", { "--text", path("out.rtf") }, dir.path());
    EXPECT_EQ(text.exitCode, 0);
    expectNoIdentifier(text.out, "unrtf");
    // The text box is read as text, not dropped.
    EXPECT_TRUE(read("out.rtf").contains("Text box: [NAME_")) << read("out.rtf").toStdString();
}

// Checks a drawn PDF by rendering it and reading the picture, because text that is faint or small
// may escape redaction and still be legible to a person.
TEST_F(DocumentPlacesTest, PdfLeavesNoSmallOrFaintIdentifierReadable)
{
    {
        // The enclosing block ends the painter first and then the writer, which completes the file
        // before `redact` opens it.
        QPdfWriter writer(path("faint.pdf"));
        // At 72 units per inch one unit is one point. With a Letter page and no margins, x = 72 is
        // one inch from the left edge, and pixel sizes for fonts are point sizes.
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF()));
        QPainter painter(&writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        painter.setFont(font);
        // The control sentence. It holds no identifier, and its words `follow up` are looked for
        // later to prove that the page was really read.
        painter.drawText(QPointF(72, 90), QStringLiteral("Visit note for the clinic, follow up in two weeks."));
        // Light grey on white: the faint case, at normal size.
        painter.setPen(QColor(205, 205, 205));
        painter.drawText(QPointF(72, 130), QStringLiteral("Patient Theodore Blackwood, SSN 578-12-3409"));
        painter.setPen(Qt::black);
        font.setPixelSize(7);
        // The painter keeps its own copy of the font, so the smaller size takes effect when the
        // font is set again.
        painter.setFont(font);
        painter.drawText(QPointF(72, 160), QStringLiteral("Billing: Marcus Delgado, SSN 234-56-7802"));
    }
    redact("faint.pdf", "out.pdf");
    // Read back at twice the source's resolution (the output's pages are
    // twice the size in points), with the grey darkened, so that what a
    // recipient could still make out is found.
    ASSERT_EQ(runTool("pdftoppm", { "-r", "100", "-gray", "-png", path("out.pdf"), path("page") }).exitCode, 0);
    // pdftoppm adds the page number to the given prefix; a one-page file gives `-1`. A Letter page
    // doubled to 1224 points is 17 inches wide, so 100 dots per inch give 1700 pixels, or 200 for
    // each inch of the source.
    const QString page = path("page-1.png");
    ASSERT_TRUE(QFile::exists(page));
    QImage image(page);
    ASSERT_FALSE(image.isNull());
    // One byte per pixel, so that the scan line below can be indexed by x.
    image = image.convertToFormat(QImage::Format_Grayscale8);
    // Pushes each pixel to black or white at 235. The grey text at 205 becomes 0 and white paper
    // at 255 stays, so faint words are as clear to the OCR as dark ones.
    for (int y = 0; y < image.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x)
            line[x] = line[x] < 235 ? 0 : 255;
    }
    ASSERT_TRUE(image.save(path("dark.png")));
    // One thread: tesseract's worker threads spin on a busy machine.
    QProcessEnvironment oneThread = QProcessEnvironment::systemEnvironment();
    // Set on top of the system environment, so that tesseract still sees the other settings the
    // test process has.
    oneThread.insert("OMP_THREAD_LIMIT", "1");
    const ToolRun ocr = runTool("tesseract", { path("dark.png"), "-" }, {}, {}, oneThread);
    ASSERT_EQ(ocr.exitCode, 0);
    // A blank page or a failed reading would hold no identifier either; finding the control words
    // rules that out.
    EXPECT_TRUE(ocr.out.contains("follow up")) << ocr.out.toStdString();
    expectNoIdentifier(ocr.out, "the rendered PDF");
    // Covers text that is in the file but not visible in the rendering, such as a hidden layer.
    const ToolRun text = runTool("pdftotext", { path("out.pdf"), "-" });
    expectNoIdentifier(text.out, "the PDF's text");
}

namespace {

// A scanned letter page at 200 dots per inch, as a scanner writes it: one
// picture per page, no text layer, paper a little off white with some grain.
QImage scannedPage(const std::function<void(QPainter&, double)>& draw, double dpi = 200)
{
    // Letter size in pixels: 1700 by 2200 at 200 dots per inch, 1275 by 1650 at 150.
    QImage page(qRound(8.5 * dpi), qRound(11 * dpi), QImage::Format_RGB32);
    page.fill(QColor(246, 246, 244));
    QPainter painter(&page);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The second argument is the number of pixels per point, for example 150 / 72 = 2.08, so
    // callers can place text in points at any resolution.
    draw(painter, dpi / 72);
    // The painter is still in scope when the page is returned, so it is ended here, before the
    // pixels are changed directly.
    painter.end();
    // Grain: a fixed pattern of slightly darker specks.
    quint32 seed = 12345;
    // The generator relies on unsigned overflow wrapping around, and its fixed seed gives the same
    // specks on each run, which keeps the OCR input repeatable. A position may come up twice and
    // is then darkened twice.
    for (int i = 0; i < 40000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The remainder keeps the coordinate within the page; the cast keeps the division
        // unsigned.
        const int x = static_cast<int>(seed % static_cast<quint32>(page.width()));
        seed = seed * 1664525u + 1013904223u;
        const int y = static_cast<int>(seed % static_cast<quint32>(page.height()));
        const QColor c = page.pixelColor(x, y);
        // A factor of 104 divides the brightness by 1.04, so paper at 246 drops to about 236.
        page.setPixelColor(x, y, c.darker(104));
    }
    return page;
}

// Writes one picture per page and no text at all, so that the resulting PDF has nothing to extract
// and must be read by its pixels.
void writeScan(const QString& file, const QList<QImage>& pages)
{
    QPdfWriter writer(file);
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF()));
    QPainter painter(&writer);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        // The writer already starts on its first page; a call for index 0 would leave a blank page
        // in front.
        if (i > 0)
            writer.newPage();
        // 612 by 792 points is 8.5 by 11 inches. The picture is stretched to the full page
        // whatever its pixel size, so 1275 pixels across come out as 150 per inch.
        painter.drawImage(QRectF(0, 0, 612, 792), pages[i]);
    }
}

// `image` with every pixel darker than `level` black and the rest white.
QImage binarised(QImage image, int level)
{
    // `image` is passed by value, so the caller's picture stays as it was.
    image = image.convertToFormat(QImage::Format_Grayscale8);
    // The limit itself counts as light: at level 240, a value of 239 becomes 0 and 240 becomes
    // 255.
    for (int y = 0; y < image.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x)
            line[x] = line[x] < level ? 0 : 255;
    }
    return image;
}

} // namespace

// Builds a page that exists only as pixels, redacts it, and reads the rendered result twice, once
// as it is and once with its contrast forced.
TEST_F(DocumentPlacesTest, ScannedPdfLeavesNoSmallOrFaintIdentifierReadable)
{
    // A page scanned coarsely, with faded print, a pencilled note and small
    // print at its foot.
    QList<QImage> pages;
    // Each resolution in this list adds a page. A second one would also need `page-2.png` in the
    // loop further down and an expected count of 4 control sentences instead of 2.
    for (const double dpi : { 150.0 })
        pages.append(scannedPage(
            [](QPainter& painter, double px) {
                QFont font(QStringLiteral("DejaVu Sans"));
                auto line = [&](double points, QColor colour, double y, const QString& text) {
                    // Sizes and positions are given in points and scaled to the scan: 5 points at
                    // 150 dots per inch are 10.4, so 10 pixels high.
                    font.setPixelSize(qRound(points * px));
                    painter.setFont(font);
                    painter.setPen(colour);
                    painter.drawText(QPointF(72 * px, y * px), text);
                };
                line(11, QColor(30, 30, 30), 90, QStringLiteral("Visit note for the clinic, follow up in two weeks."));
                // The paper is at about 246, so this ink at 228 is 18 levels darker and the
                // pencilled line below, at 233, just 13.
                line(11, QColor(228, 228, 228), 130, QStringLiteral("Patient Theodore Blackwood, SSN 578-12-3409"));
                line(9, QColor(233, 233, 233), 160, QStringLiteral("MRN 5781234 called back"));
                line(6, QColor(40, 40, 40), 700, QStringLiteral("Billing: Marcus Delgado, SSN 234-56-7802"));
                line(5, QColor(60, 60, 60), 720, QStringLiteral("Account 2345678 for Theodore Blackwood"));
                // Both difficulties at once: the smallest size used here and a pale grey.
                line(5, QColor(200, 200, 200), 740, QStringLiteral("Copy to Marcus Delgado 578-12-3409"));
            },
            dpi));
    writeScan(path("scan.pdf"), pages);
    // pdffonts prints two heading lines and then one line per font, so exactly two line ends mean
    // the file has no fonts and therefore no text.
    ASSERT_EQ(runTool("pdffonts", { path("scan.pdf") }).out.count('\n'), 2) << "the fixture has no text layer";
    redact("scan.pdf", "out.pdf");

    // The output read as a recipient would: as it is, and binarised so
    // that the faintest grey turns black.
    QProcessEnvironment oneThread = QProcessEnvironment::systemEnvironment();
    oneThread.insert("OMP_THREAD_LIMIT", "1");
    ASSERT_EQ(runTool("pdftoppm", { "-r", "100", "-gray", "-png", path("out.pdf"), path("page") }).exitCode, 0);
    // Collects the text of both readings. In this test the name hides the `read` helper that other
    // tests call.
    QByteArray read;
    for (const QString page : { "page-1.png" }) {
        const QImage out(path(page));
        ASSERT_FALSE(out.isNull()) << page.toStdString();
        // The level of 240 lies between the faintest ink, 233, and the paper, 246, so writing that
        // kept its original shade would turn black.
        for (const auto& [name, image] :
            { std::pair { "as-is.png", out }, std::pair { "dark.png", binarised(out, 240) } }) {
            ASSERT_TRUE(image.save(path(name)));
            const ToolRun ocr = runTool("tesseract", { path(name), "-" }, {}, {}, oneThread);
            ASSERT_EQ(ocr.exitCode, 0);
            read += ocr.out;
        }
    }
    // One page read in two versions gives the control sentence twice. Fewer would mean that one
    // reading failed or that harmless text was covered.
    EXPECT_EQ(read.count("follow up"), 2) << read.toStdString();
    expectNoIdentifier(read, "the rendered scan");
    // Nothing of the last four digits either.
    EXPECT_FALSE(read.contains("3409")) << read.toStdString();
    // The identifier list holds the numbers whole, so a cover that ended too early and left just
    // these digits would pass the check before.
    EXPECT_FALSE(read.contains("7802")) << read.toStdString();
}

// Separates parts whose words can be read and redacted, a chart and a diagram, from binary ones
// that have to be removed together with their relationships, content types and markup.
TEST_F(DocumentPlacesTest, WordReadsChartsAndDiagramsAndDropsEmbeddedObjects)
{
    write("photo.png", tinyPng());
    const QString src = unpackedPandoc(QStringLiteral("Visit note.\n\nSee the chart.\n"), "docx");
    // Stored as plain bytes in the binary parts, so the search on the output finds it if one of
    // them is carried over.
    const QByteArray secret = "Marcus Delgado 234-56-7802";
    // An embedded workbook, an OLE package with its preview picture, a macro
    // project and a control: none of them can be read here.
    write("src-docx/word/embeddings/Microsoft_Excel_Worksheet.xlsx", "PK\x03\x04 sheet: " + secret);
    write("src-docx/word/embeddings/oleObject1.bin", "\xd0\xcf\x11\xe0 package: " + secret);
    // The words follow a complete picture, so decoding the image reveals nothing of them although
    // they are in the entry.
    write("src-docx/word/media/olepreview.png", tinyPng() + "tEXt " + secret);
    write("src-docx/word/vbaProject.bin", "macro: " + secret);
    write("src-docx/word/activeX/activeX1.bin", "typed: Theodore Blackwood");
    write("src-docx/word/activeX/activeX1.xml",
        "<?xml version=\"1.0\"?><ax:ocx xmlns:ax=\"http://schemas.microsoft.com/office/2006/activeX\" "
        "ax:classid=\"{8BD21D10-EC42-11CE-9E0D-00AA006002F3}\" ax:persistence=\"persistStorage\"/>");
    // The control is reached in two steps, from the body to `activeX1.xml` and from there to the
    // binary, so removal has to follow the part's own relationships too.
    write("src-docx/word/activeX/_rels/activeX1.xml.rels",
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.microsoft.com/office/2006/relationships/activeXControlBinary\" "
        "Target=\"activeX1.bin\"/></Relationships>");
    // A chart whose title, series name and categories hold identifiers, and
    // the workbook its data came from.
    write("src-docx/word/charts/chart1.xml",
        "<?xml version=\"1.0\"?><c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><c:chart><c:title><c:tx>"
        "<c:rich><a:p><a:r><a:t>Visits of Marcus Delgado</a:t></a:r></a:p></c:rich></c:tx></c:title><c:plotArea>"
        "<c:barChart><c:ser><c:tx><c:strRef><c:f>Sheet1!$B$1</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\">"
        "<c:v>Theodore Blackwood</c:v></c:pt></c:strCache></c:strRef></c:tx><c:cat><c:strRef><c:f>Sheet1!$A$2</c:f>"
        "<c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>SSN 578-12-3409</c:v></c:pt></c:strCache></c:strRef>"
        "</c:cat><c:val><c:numRef><c:f>Sheet1!$B$2</c:f><c:numCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>4</c:v>"
        "</c:pt></c:numCache></c:numRef></c:val></c:ser></c:barChart></c:plotArea></c:chart>"
        "<c:externalData r:id=\"rId1\"><c:autoUpdate val=\"0\"/></c:externalData></c:chartSpace>");
    // Ties the chart to its workbook through `rId1`. The chart stays and the workbook goes, so
    // this link and the `c:externalData` element that uses it must go as well.
    write("src-docx/word/charts/_rels/chart1.xml.rels",
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/package\" "
        "Target=\"../embeddings/Microsoft_Excel_Worksheet.xlsx\"/></Relationships>");
    // The text of a diagram's shapes.
    write("src-docx/word/diagrams/data1.xml",
        "<?xml version=\"1.0\"?><dgm:dataModel xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><dgm:ptLst><dgm:pt modelId=\"1\"><dgm:t>"
        "<a:bodyPr/><a:p><a:r><a:t>Referred by Theodore Blackwood</a:t></a:r></a:p></dgm:t></dgm:pt></dgm:ptLst>"
        "</dgm:dataModel>");
    const QString body = src + "/word/document.xml";
    // Adds four paragraphs: an embedded object with its preview, a chart, a shape whose text is in
    // an attribute, and a control. Prefixes `v`, `o` and `c` are declared on the spot; the others
    // rely on the root element of the document.
    edit(body, "<w:sectPr",
        "<w:p><w:r><w:object xmlns:v=\"urn:schemas-microsoft-com:vml\" "
        "xmlns:o=\"urn:schemas-microsoft-com:office:office\"><v:shape id=\"ole1\" style=\"width:90pt;height:40pt\">"
        "<v:imagedata r:id=\"rIdPreview\" o:title=\"\"/></v:shape><o:OLEObject Type=\"Embed\" ProgID=\"Package\" "
        "ShapeID=\"ole1\" DrawAspect=\"Content\" ObjectID=\"_1\" r:id=\"rIdOle\"/></w:object></w:r></w:p>"
        "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"5486400\" cy=\"3200400\"/>"
        "<wp:docPr id=\"9\" name=\"Chart 1\" descr=\"Chart of Marcus Delgado\"/><a:graphic><a:graphicData "
        "uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart "
        "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"rIdChart\"/></a:graphicData>"
        "</a:graphic></wp:inline></w:drawing></w:r></w:p>"
        "<w:p><w:r><w:pict xmlns:v=\"urn:schemas-microsoft-com:vml\"><v:shape alt=\"Marcus Delgado\">"
        "<v:textpath string=\"Theodore Blackwood\"/></v:shape></w:pict></w:r></w:p>"
        "<w:p><w:r><w:object><w:control r:id=\"rIdControl\" w:name=\"TextBox1\"/></w:object></w:r></w:p>");
    // These ids must match the `r:id` values placed in the body. The macro project is the
    // exception, as no element refers to `rIdVba`; it hangs on the relationship alone.
    edit(src + "/word/_rels/document.xml.rels", "</Relationships>",
        "<Relationship Id=\"rIdOle\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "oleObject\" Target=\"embeddings/oleObject1.bin\"/>"
        "<Relationship Id=\"rIdPreview\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "image\" Target=\"media/olepreview.png\"/>"
        "<Relationship Id=\"rIdChart\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "chart\" Target=\"charts/chart1.xml\"/>"
        "<Relationship Id=\"rIdControl\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "control\" Target=\"activeX/activeX1.xml\"/>"
        "<Relationship Id=\"rIdVba\" Type=\"http://schemas.microsoft.com/office/2006/relationships/vbaProject\" "
        "Target=\"vbaProject.bin\"/>");
    // The entry for the embedded object must disappear with it, since its content type contains
    // `oleObject`, one of the strings checked for below.
    edit(src + "/[Content_Types].xml", "</Types>",
        "<Override PartName=\"/word/charts/chart1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.drawingml.chart+xml\"/>"
        "<Override PartName=\"/word/embeddings/oleObject1.bin\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.oleObject\"/>");
    pack(src, "objects.docx");

    redact("objects.docx", "out.docx");
    const QByteArray out = zipContents("out.docx");
    expectNoIdentifier(out, "docx");
    // What can be read is kept, redacted; what cannot is gone with every
    // reference to it.
    EXPECT_TRUE(out.contains("word/charts/chart1.xml")) << out.toStdString();
    // Matches the start of the placeholder, leaving open what follows the underscore. The words in
    // front show that the title was redacted in place and not emptied.
    EXPECT_TRUE(out.contains("Visits of [NAME_")) << out.toStdString();
    // This test gives the diagram part no relationship, so it has to be kept and redacted without
    // one.
    EXPECT_TRUE(out.contains("Referred by [NAME_")) << out.toStdString();
    // Searches names and contents together, so a leftover relationship, id or content type fails
    // the test just as a leftover part does.
    for (const char* gone : { "word/embeddings/", "vbaProject", "activeX", "olepreview", "rIdOle", "rIdPreview",
             "rIdControl", "c:externalData", "oleObject" })
        EXPECT_FALSE(out.contains(gone)) << gone;
    const ToolRun text = runTool("docx2txt", { path("out.docx"), "-" });
    EXPECT_EQ(text.exitCode, 0);
    // The ordinary text must survive the removal of its neighbours.
    EXPECT_TRUE(text.out.contains("Visit note.")) << text.out.toStdString();
}

// The OpenDocument version: an embedded object that is itself a document is redacted and kept,
// while a binary object, replacement pictures and macros are dropped.
TEST_F(DocumentPlacesTest, OpenDocumentReadsEmbeddedDocumentsAndDropsWhatItCannotRead)
{
    const QString src = unpackedPandoc(QStringLiteral("Visit note.\n\nSee the chart.\n"), "odt");
    // A chart object with its own body, the picture that stands for it, an
    // OLE object's data and a macro module.
    QDir().mkpath(src + "/Object 1");
    // `Object 1` is a folder with its own content and metadata. The name in the table stands both
    // in the cell's attribute and in its paragraph, so both copies count.
    write("src-odt/Object 1/content.xml",
        "<?xml version=\"1.0\"?><office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:chart=\"urn:oasis:names:tc:opendocument:xmlns:chart:1.0\"><office:body><office:chart><chart:chart>"
        "<chart:title><text:p>Visits of Marcus Delgado</text:p></chart:title><table:table table:name=\"local-table\">"
        "<table:table-rows><table:table-row><table:table-cell office:value-type=\"string\" "
        "office:string-value=\"Theodore Blackwood\"><text:p>Theodore Blackwood</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"float\" office:value=\"4\"><text:p>4</text:p></table:table-cell>"
        "</table:table-row></table:table-rows></table:table></chart:chart></office:chart></office:body>"
        "</office:document-content>");
    // The reverse of the metadata case in the first OpenDocument test: here the value identifies
    // the person and the field name does not.
    write("src-odt/Object 1/meta.xml",
        "<?xml version=\"1.0\"?><office:document-meta "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\"><office:meta>"
        "<meta:user-defined meta:name=\"patient\">Marcus Delgado</meta:user-defined></office:meta>"
        "</office:document-meta>");
    // A ready-made picture of the chart would still carry the old words after the chart itself had
    // been redacted.
    write("src-odt/ObjectReplacements/Object 1", "SVM picture: Marcus Delgado 234-56-7802");
    // A single binary file, in contrast to the folder `Object 1`, although both are named alike.
    write("src-odt/Object 2", "\xd0\xcf\x11\xe0 OLE: Theodore Blackwood 578-12-3409");
    write("src-odt/Basic/Standard/Module1.xml", "<script>' Marcus Delgado</script>");
    // The first frame has to lose its replacement picture but keep its `draw:object` link; in the
    // second, the object itself has to go.
    edit(src + "/content.xml", "</office:text>",
        "<text:p><draw:frame draw:name=\"Object1\"><draw:object xlink:href=\"./Object 1\"/>"
        "<draw:image xlink:href=\"./ObjectReplacements/Object 1\"/><svg:title>Chart of Marcus Delgado</svg:title>"
        "</draw:frame><draw:frame draw:name=\"Object2\"><draw:object-ole xlink:href=\"./Object 2\"/>"
        "<draw:image xlink:href=\"./ObjectReplacements/Object 2\"/></draw:frame></text:p>");
    // The trailing slash in `Object 1/` marks an embedded document, as opposed to the plain file
    // `Object 2`.
    edit(src + "/META-INF/manifest.xml", "</manifest:manifest>",
        "<manifest:file-entry manifest:full-path=\"Object 1/\" "
        "manifest:media-type=\"application/vnd.oasis.opendocument.chart\"/>"
        "<manifest:file-entry manifest:full-path=\"Object 1/content.xml\" manifest:media-type=\"text/xml\"/>"
        "<manifest:file-entry manifest:full-path=\"ObjectReplacements/Object 1\" "
        "manifest:media-type=\"application/x-openoffice-gdimetafile;windows_formatname=&quot;GDIMetaFile&quot;\"/>"
        "<manifest:file-entry manifest:full-path=\"Object 2\" "
        "manifest:media-type=\"application/vnd.sun.star.oleobject\"/>"
        "<manifest:file-entry manifest:full-path=\"Basic/Standard/Module1.xml\" manifest:media-type=\"text/xml\"/>");
    QFile::remove(path("objects.odt"));
    pack(src, "objects.odt", { "mimetype" });

    redact("objects.odt", "out.odt");
    const QByteArray out = zipContents("out.odt");
    expectNoIdentifier(out, "odt");
    EXPECT_TRUE(out.contains("Object 1/content.xml")) << out.toStdString();
    EXPECT_TRUE(out.contains("Visits of [NAME_")) << out.toStdString();
    // `Object 2` as a bare string covers the entry, the link in the body and the line in the
    // manifest.
    for (const char* gone : { "ObjectReplacements", "Object 2", "Basic/", "draw:object-ole" })
        EXPECT_FALSE(out.contains(gone)) << gone;
    // The link must come back unchanged, because the kept folder would otherwise no longer be
    // shown in the document.
    EXPECT_TRUE(out.contains("xlink:href=\"./Object 1\"")) << "the chart stays in the body";
    const ToolRun text = runTool("odt2txt", { path("out.odt") });
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_TRUE(text.out.contains("Visit note.")) << text.out.toStdString();
}

// Keywords, property and class names are the page's machinery, not its
// words: they come back as they were, while a value in the same attributes
// that holds more than machine words is still read.
TEST_F(DocumentPlacesTest, WebPageKeepsItsVocabularyAndStillReadsWhatLooksLikeMore)
{
    // `class` and `rel` occur both with plain keywords and with an identifier inside, so neither
    // leaving an attribute alone nor replacing it by its name would pass. Likewise `og:title` must
    // stay while the `content` beside it is redacted.
    write("vocabulary.html", R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Visit</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta property="og:title" content="Visit of Marcus Delgado">
<meta property="og:type" content="article">
<meta name="twitter:card" content="summary">
<link rel="stylesheet" href="style.css">
</head><body class="page-body main-layout">
<div class="card" itemscope itemtype="https://schema.org/Person"><span itemprop="name">Theodore Blackwood</span></div>
<nav role="navigation"><a href="#summary" class="nav-link active" target="_blank">Summary</a></nav>
<p class="patient-234-56-7802" rel="author marcus.delgado@example.com">seen</p>
</body></html>
)");
    redact("vocabulary.html", "out.html");
    const QByteArray out = read("out.html");
    expectNoIdentifier(out, "html");
    // Compared as whole attributes with their quotes, so a changed word, order or quote style
    // fails. `itemprop="name"` has to stay although the text it labels is a person's name.
    for (const char* kept : { "property=\"og:title\"", "property=\"og:type\"", "name=\"twitter:card\"",
             "itemtype=\"https://schema.org/Person\"", "itemprop=\"name\"", "class=\"nav-link active\"",
             "class=\"page-body main-layout\"", "rel=\"stylesheet\"", "role=\"navigation\"", "target=\"_blank\"",
             "content=\"width=device-width, initial-scale=1\"", "lang=\"en\"" })
        EXPECT_TRUE(out.contains(kept)) << kept << " in " << out.toStdString();
}
