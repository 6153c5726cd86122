// A redacted document is built from what its reader read: a value in a part,
// element, attribute, destination or chunk the reader has never heard of is
// not in the output, and every place a writer keeps words (printed list
// labels, style and font names, equations, form data, pictures' metadata)
// comes out redacted or not at all.

#include "Support/PackedDocumentSupport.h"
#include "VeilbrookTestSupport/FileFixtureSupport.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using veilbrook::testing::runTool;
using veilbrook::testing::ToolRun;

// One invented person, as a writer would type them into any field.
const QByteArray person = "Marcus Delgado, SSN 234-56-7802, phone (415) 555-0137, marcus.delgado@example.com, "
                          "MRN 4821397, born 03/04/1961, 1427 Larkspur Lane, Springfield, IL 62704";

// What must not be left, compared without regard to case.
const QList<QByteArray> identifiers { "marcus", "delgado", "234-56-7802", "555-0137", "4821397", "larkspur" };

// Character references and RTF's \uN escapes spelled out, so that an
// identifier hidden in them is found too.
QByteArray decoded(QByteArray bytes)
{
    // Group 1 holds the x of a hexadecimal reference, group 2 its digits and group 3 the signed
    // number of an RTF escape, so an empty group 3 tells the two forms apart. The space and
    // question mark that may follow an RTF number belong to the match and vanish with it; left in,
    // they would split an identifier.
    static const QRegularExpression reference(QStringLiteral("&#(x?)([0-9A-Fa-f]+);|\\\\u(-?[0-9]+) ?\\??"));
    // Bytes that are not valid UTF-8, as in a picture, become replacement characters, while ASCII
    // identifiers around them stay searchable.
    QString text = QString::fromUtf8(bytes);
    QString out;
    qsizetype at = 0;
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out += text.mid(at, m.capturedStart() - at);
        bool ok = false;
        // &#77; is read in base 10 and &#x4D; in base 16; both give M.
        const int code = m.captured(3).isEmpty() ? m.captured(2).toInt(&ok, m.captured(1).isEmpty() ? 10 : 16)
                                                 : m.captured(3).toInt(&ok);
        // RTF writes code units above 32767 as negative numbers, so -4051 becomes 61485. A match
        // that does not parse, such as &#4D; in base 10, is kept as written.
        out += ok ? QString(QChar(static_cast<char16_t>(code < 0 ? code + 65536 : code))) : m.captured();
        at = m.capturedEnd();
    }
    out += text.mid(at);
    return out.toUtf8();
}

// A PNG with the person in a text chunk, as cameras and editors write them.
QByteArray pngWithText()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const QByteArray data = "Comment\0" + person;
    QByteArray chunk;
    const auto length = static_cast<quint32>(data.size());
    // PNG lengths are big-endian: 300 is written as 00 00 01 2C. The length counts the data alone,
    // not the chunk type or the four bytes after the data.
    for (int shift : { 24, 16, 8, 0 })
        chunk += static_cast<char>((length >> shift) & 0xFF);
    chunk += "tEXt" + data + QByteArray(4, '\0');
    // A chunk opens with its four-byte length, then its type, so the closing chunk begins four
    // bytes before the letters IEND. Inserted there, the text chunk is still part of the picture;
    // after IEND it would be trailing bytes.
    png.insert(png.indexOf("IEND") - 4, chunk);
    return png;
}

// Gives these tests one shared search for the person, used on whole outputs, on the text other
// readers extract from them and on decoded pictures.
class DocumentWrittenFromWhatWasReadTest : public veilbrook::testing::PackedDocumentFixture {
protected:
    // Decoding comes before lowering, because a reference such as &#77; yields its capital only
    // once decoded; the identifiers have to stay lowercase to match. A failure prints up to 160
    // bytes, starting 80 before the hit or at the start of the text when the hit is nearer than
    // that.
    static void expectNoIdentifier(const QByteArray& bytes, const char* where)
    {
        const QByteArray lowered = decoded(bytes).toLower();
        for (const QByteArray& id : identifiers)
            EXPECT_FALSE(lowered.contains(id))
                << where << " still holds " << id.toStdString()
                << " at: " << lowered.mid(std::max<qsizetype>(0, lowered.indexOf(id) - 80), 160).toStdString();
    }
};

// The ampersand has to be replaced first: done last, it would turn a fresh &quot; into &amp;quot;.
// The sign > may stand as it is in text and attribute values.
QByteArray xmlEscaped(const QByteArray& text)
{
    return QByteArray(text).replace("&", "&amp;").replace("\"", "&quot;").replace("<", "&lt;");
}

// A one-page PDF drawing `content` in Helvetica on a page of `mediaBox`.
QByteArray onePagePdf(const QByteArray& content, const QByteArray& mediaBox = "0 0 612 792")
{
    // An object's number is its place in this list plus one, and the references inside the strings
    // (2 0 R, 4 0 R, 5 0 R) rely on that order. /Length counts the content alone, without the line
    // breaks beside stream and endstream.
    const QList<QByteArray> objects { "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [" + mediaBox
            + "] /Contents 4 0 R "
              "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>" };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, since the table needs the place where its number
        // starts. The header line is nine bytes long, so the first offset is 9.
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // Six entries: the free object 0 and the five above. Readers find an entry by its position, so
    // it must be exactly 20 bytes long, the space before the line feed included. Offset 9 becomes
    // 0000000009.
    pdf += "xref\n0 6\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // /Size is the highest object number plus one, and startxref gives the byte position of the
    // word xref. A sixth object would change the 6 both here and at the head of the table.
    pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace

TEST_F(DocumentWrittenFromWhatWasReadTest, WordKeepsOnlyWhatItReadInEveryPartAndPlace)
{
    // The Markdown below refers to photo.png, so the picture has to exist before the conversion.
    // The list, table and link are there because later edits and checks need a numbering part,
    // table properties and an external relationship.
    write("photo.png", pngWithText());
    const QString src = unpackedPandoc(
        QStringLiteral(
            "Visit note.\n\n1. first\n2. second\n\n![x-ray](photo.png)\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n"
            "[write](mailto:marcus.delgado@example.com)\n"),
        "docx");
    // The person holds none of the characters escaped here, so p equals person for now; the call
    // keeps the planted XML well-formed if that text gains one.
    const QByteArray p = xmlEscaped(person);
    // Section properties close a document's body, so the new paragraphs belong ahead of them.
    // Plain words such as town and custom stand inside the planted wrappers, to show later that
    // dropping a wrapper does not drop its visible text.
    edit(src + "/word/document.xml", "<w:sectPr",
        // An element and an attribute no reader knows, an equation, deleted
        // text outside a deletion, a content control's list and stored
        // date, a smart tag, custom markup and a range permission.
        "<w:p><w:foo w:val=\"" + p + "\"/><w:r w:bar=\"" + p
            + "\"><w:t>seen</w:t></w:r></w:p>"
              "<w:p><m:oMath xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\"><m:r><m:t>"
            + p + "</m:t></m:r></m:oMath><w:r><w:delText>" + p
            + "</w:delText></w:r></w:p>"
              "<w:sdt><w:sdtPr><w:comboBox><w:listItem w:displayText=\""
            + p + "\" w:value=\"" + p
            + "\"/></w:comboBox></w:sdtPr><w:sdtContent><w:p><w:r><w:t>chosen</w:t></w:r></w:p></w:sdtContent></w:sdt>"
              "<w:sdt><w:sdtPr><w:date w:fullDate=\"1961-03-04T00:00:00Z\"><w:dateFormat w:val=\""
            + p
            + "\"/></w:date></w:sdtPr><w:sdtContent><w:p><w:r><w:t>date</w:t></w:r></w:p></w:sdtContent></w:sdt>"
              "<w:p><w:smartTag w:uri=\"urn:x\" w:element=\"place\"><w:smartTagPr><w:attr w:name=\"City\" w:val=\""
            + p
            + "\"/></w:smartTagPr><w:r><w:t>town</w:t></w:r></w:smartTag>"
              "<w:customXml w:element=\"patient\"><w:customXmlPr><w:attr w:name=\"id\" w:val=\""
            + p
            + "\"/></w:customXmlPr><w:r><w:t>custom</w:t></w:r></w:customXml>"
              "<w:permStart w:id=\"1\" w:ed=\"marcus.delgado@example.com\"/><w:permEnd w:id=\"1\"/></w:p>");
    // w:tblLook is a table property, so it marks a place among the properties of the Markdown
    // table, where a caption and description belong.
    edit(src + "/word/document.xml", "<w:tblLook",
        "<w:tblCaption w:val=\"" + p + "\"/><w:tblDescription w:val=\"" + p + "\"/>");
    // Style names and aliases, font names, printed list-number text.
    edit(src + "/word/styles.xml", "</w:styles>",
        "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"Extra\"><w:name w:val=\"" + p
            + "\"/><w:aliases w:val=\"" + p + "\"/><w:rPr><w:rFonts w:ascii=\"" + p + "\"/></w:rPr></w:style>");
    // w:ilvl counts from 0, so 8 is the ninth level, and %9 in its label stands for that level's
    // number. The person is thus printed text that no paragraph contains.
    edit(src + "/word/numbering.xml", "</w:abstractNum>",
        "<w:lvl w:ilvl=\"8\"><w:start w:val=\"1\"/><w:lvlText w:val=\"" + p + " %9.\"/></w:lvl>");
    // Parts a reader never needs: mail merge, the template, stored link
    // copies, custom data, a glossary, an embedded font and an unknown part.
    edit(src + "/word/settings.xml", "</w:settings>",
        "<w:attachedTemplate r:id=\"rId99\"/><w:mailMerge><w:mainDocumentType w:val=\"formLetters\"/>"
        "<w:connectString w:val=\""
            + p + "\"/><w:query w:val=\"SELECT * FROM " + p + "\"/></w:mailMerge>");
    edit(src + "/docProps/app.xml", "</Properties>",
        "<Template>" + p
            + ".dotm</Template><HLinks><vt:vector size=\"1\" baseType=\"variant\"><vt:variant><vt:lpwstr>"
              "mailto:marcus.delgado@example.com</vt:lpwstr></vt:variant></vt:vector></HLinks>");
    // src-docx has to be the folder that src names, or these new parts would stay outside
    // leaks.docx.
    write("src-docx/customXml/item1.xml", "<?xml version=\"1.0\"?><patient name=\"" + p + "\" mrn=\"4821397\"/>");
    write("src-docx/word/glossary/document.xml",
        "<?xml version=\"1.0\"?><w:glossaryDocument "
        "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:docParts><w:docPart>"
        "<w:docPartPr><w:name w:val=\""
            + p + "\"/></w:docPartPr></w:docPart></w:docParts></w:glossaryDocument>");
    // The person's name is in the entry's name as well as in its bytes, so copying the name alone
    // is already a leak.
    write("src-docx/word/fonts/Marcus Delgado.odttf", "font " + person);
    write("src-docx/word/unknown/part.xml", "<?xml version=\"1.0\"?><x>" + p + "</x>");
    pack(src, "leaks.docx");

    redact("leaks.docx", "out.docx");
    const QByteArray out = zipContents("out.docx");
    expectNoIdentifier(out, "docx");
    // The birth date stored as 1961-03-04 is not among the searched identifiers, so its attribute
    // is looked for by name. A tEXt chunk has to be gone as a whole, whatever words it holds.
    for (const char* gone : { "docProps/", "customXml/", "word/settings.xml", "word/glossary", "word/fonts/",
             "word/unknown", "tEXt", "w:fullDate" })
        EXPECT_FALSE(out.contains(gone)) << gone;
    // An identifier split by tags would escape the search in the raw XML but shows once another
    // reader joins the text.
    const ToolRun text = runTool("docx2txt", { path("out.docx"), "-" });
    EXPECT_EQ(text.exitCode, 0);
    expectNoIdentifier(text.out, "docx2txt");
    for (const char* kept : { "Visit note.", "first", "town", "custom" })
        EXPECT_TRUE(text.out.contains(kept)) << kept << " in " << text.out.toStdString();
    EXPECT_TRUE(out.contains("word/media/image1.png")) << "the picture stays, without its metadata";
    // The numbering part stays although one of its labels was planted, because the list needs it
    // to be drawn.
    EXPECT_TRUE(out.contains("word/numbering.xml"));
    // The parts it renders with are still related to it, and its link is
    // still a link.
    const QByteArray rels = runTool("unzip", { "-p", path("out.docx"), "word/_rels/document.xml.rels" }).out;
    // These strings fix the order of the attributes and the absolute targets too, so a writer that
    // puts Target before the type fails here even if its package means the same.
    for (const char* related : { "relationships/styles\" Target=\"/word/styles.xml\"",
             "relationships/numbering\" Target=\"/word/numbering.xml\"", "relationships/image\"",
             "@redacted.invalid\" TargetMode=\"External\"" })
        EXPECT_TRUE(rels.contains(related)) << related << " in " << rels.toStdString();
}

TEST_F(DocumentWrittenFromWhatWasReadTest, OpenDocumentKeepsOnlyWhatItReadInEveryEntryAndPlace)
{
    write("photo.png", pngWithText());
    const QString src = unpackedPandoc(QStringLiteral("Visit note.\n\n1. first\n2. second\n\n![x-ray](photo.png)\n\n"
                                                      "[write](mailto:marcus.delgado@example.com)\n"),
        "odt");
    const QByteArray p = xmlEscaped(person);
    // The closing tag marks the end of the body's text, so the planted blocks become its last
    // children. The foo elements declare their own namespace, which keeps the XML well-formed
    // although no reader knows it.
    edit(src + "/content.xml", "</office:text>",
        "<text:p loext:marker=\"" + p
            + "\" xmlns:loext=\"urn:org:documentfoundation:names:experimental:office:"
              "xmlns:loext:1.0\">seen<foo:bar xmlns:foo=\"urn:x\" foo:who=\""
            + p
            + "\"/></text:p>"
              // A database field names its table after a record number alone.
              "<text:p>Field <text:database-display text:table-name=\"4821397\" text:table-type=\"table\" "
              "text:column-name=\"Delgado4821397\" text:database-name=\"Delgado.4821397\">x"
              "</text:database-display></text:p>"
              "<foo:block xmlns:foo=\"urn:x\">"
            + p + "</foo:block>");
    // Printed list labels and font names in the styles.
    edit(src + "/styles.xml", "</office:styles>",
        "<text:list-style style:name=\"Extra\"><text:list-level-style-number text:level=\"1\" style:num-prefix=\"" + p
            + "\" style:num-suffix=\"" + p
            + "\" style:num-format=\"1\"/></text:list-style>"
              "<style:style style:name=\"Extra2\" style:display-name=\""
            + p + "\" style:family=\"paragraph\"/>");
    // Font declarations are a sibling that precedes office:styles, so the mark is the opening tag
    // here, while the styles above become children ahead of the closing tag.
    edit(src + "/styles.xml", "<office:styles>",
        "<office:font-face-decls><style:font-face style:name=\"" + p + "\" svg:font-family=\"" + p
            + "\"/></office:font-face-decls>");
    write("src-odt/settings.xml",
        "<?xml version=\"1.0\"?><office:document-settings "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\">"
            + p + "</office:document-settings>");
    write("src-odt/manifest.rdf",
        "<?xml version=\"1.0\"?><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-"
        "syntax-ns#\"><rdf:Description rdf:about=\""
            + p + "\"/></rdf:RDF>");
    write("src-odt/Configurations2/accelerator/current.xml", "<?xml version=\"1.0\"?><x>" + p + "</x>");
    edit(src + "/meta.xml", "</office:meta>", "<meta:generator>" + p + "</meta:generator>");
    // Plain bytes rather than XML: there is no markup to rebuild from, so the entry has to be left
    // out whole.
    write("src-odt/unknown.bin", person);
    QFile::remove(path("leaks.odt"));
    // OpenDocument wants the mimetype entry first in the package and uncompressed, which is why it
    // is named apart from the rest.
    pack(src, "leaks.odt", { "mimetype" });

    redact("leaks.odt", "out.odt");
    const QByteArray out = zipContents("out.odt");
    expectNoIdentifier(out, "odt");
    // The search runs over the entries' contents as well, so a dropped entry that the package's
    // manifest still lists fails too.
    for (const char* gone : { "settings.xml", "manifest.rdf", "Configurations2", "meta.xml", "unknown.bin", "tEXt" })
        EXPECT_FALSE(out.contains(gone)) << gone;
    const ToolRun text = runTool("odt2txt", { path("out.odt") });
    EXPECT_EQ(text.exitCode, 0);
    expectNoIdentifier(text.out, "odt2txt");
    EXPECT_TRUE(text.out.contains("Visit note.")) << text.out.toStdString();
    EXPECT_TRUE(out.contains("Pictures/image1.png"));
    EXPECT_TRUE(
        QString::fromUtf8(out).contains(QRegularExpression("xlink:href=\"mailto:EMAIL_[0-9]+@redacted\\.invalid\"")))
        << "the link is still a link";
}

TEST_F(DocumentWrittenFromWhatWasReadTest, RtfKeepsOnlyWhatItReadInTablesPicturesAndAfterItsEnd)
{
    const QByteArray png = pngWithText().toHex();
    // In the list label, \'02 is a length: it covers the level number (\'00) and the dot, and the
    // person's text runs on beyond it. The number after \bin counts raw bytes, starting after the
    // single space that ends the control word. The last copy of the person follows the brace that
    // closes the document.
    write("leaks.rtf",
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman " + person
            + ";}{\\f1\\fswiss Arial;}}"
              "{\\colortbl;\\red255\\green0\\blue0;}"
              "{\\stylesheet{\\s1 "
            + person
            + ";}}"
              "{\\*\\listtable{\\list{\\listlevel{\\leveltext\\'02\\'00."
            + person
            + ";}{\\levelnumbers\\'01;}}"
              "{\\listname "
            + person
            + ";}\\listid1}}"
              "{\\*\\xmlnstbl{\\xmlns1 http://example.com/"
            + person
            + "}}"
              "{\\*\\themedata "
            + person.toHex()
            + "}"
              "{\\*\\unknowndest "
            + person
            + "}"
              "\\pard Visit note.\\par "
              "{\\pntext\\pard\\plain 1.\\tab}{\\*\\pn\\pnlvlbody\\pndec{\\pntxta "
            + person
            + "}}Listed\\par "
              // A list label that is a record number alone, just before the
              // paragraph's first word.
              "{\\*\\pn\\pnlvlblt{\\pntxtb 4821397}}Second\\par "
              "{\\pict\\wmetafile8\\picw10\\pich10 "
            + person.toHex()
            + "}"
              "{\\pict\\pngblip\\picw4\\pich4 "
            + png
            + "}"
              "{\\*\\bin"
            + QByteArray::number(person.size()) + " " + person
            + "}"
              "\\bin"
            + QByteArray::number(person.size()) + " " + person
            + "\\par "
              "\\pard Done.\\par}\r\n"
            + person + "\r\n");
    redact("leaks.rtf", "out.rtf");
    const QByteArray out = read("out.rtf");
    expectNoIdentifier(out, "rtf");
    // Hexadecimal picture data read back as bytes.
    const QByteArray hex = QByteArray::fromHex(out.mid(out.indexOf("pngblip")));
    // In the file these bytes are hexadecimal digits, where m reads as 6d, so the search of the
    // file's own text cannot see a name in the picture.
    expectNoIdentifier(hex, "the rtf's picture");
    EXPECT_TRUE(out.contains("pngblip")) << "the picture stays, without its metadata";
    // The source goes on after its closing brace, so ending with a brace shows that the trailing
    // text was not carried over.
    EXPECT_TRUE(out.trimmed().endsWith("}"));
    // unrtf writes the pictures it meets into its working directory, so it is given the fixture's
    // folder.
    const ToolRun text = runTool("unrtf", { "--text", path("out.rtf") }, dir.path());
    EXPECT_EQ(text.exitCode, 0);
    expectNoIdentifier(text.out, "unrtf");
    EXPECT_TRUE(text.out.contains("Visit note.")) << text.out.toStdString();
    // This word stands after the pictures and both counted \bin runs, so its presence shows that
    // reading resumed behind them.
    EXPECT_TRUE(text.out.contains("Done.")) << text.out.toStdString();
}

TEST_F(DocumentWrittenFromWhatWasReadTest, WebPageKeepsOnlyWhatItReadAndItsLinksStillWork)
{
    const QByteArray png = pngWithText().toBase64();
    // The chart link hides the name behind %20 and separates its parameters with &amp;, so the
    // address has to be understood as both HTML and a URL. The record number in the form stands
    // alone, with no word beside it that says what it is.
    write("leaks.html",
        "<!DOCTYPE html PUBLIC \"-//" + person + "//EN\" \"http://example.com/" + person
            + ".dtd\">"
              "<html lang=\"Marcus Delgado\"><body class=\"Marcus Delgado\">"
              "<p class=\"patient Marcus Delgado\">Visit note.</p>"
              "<a href=\"mailto:marcus.delgado@example.com\" target=\"Marcus Delgado\" rel=\"Marcus Delgado\">write</a>"
              "<a href=\"https://clinic.example/chart?patient=Marcus%20Delgado&amp;ssn=234-56-7802\">chart</a>"
              "<img src=\"data:image/png;base64,"
            + png
            + "\" alt=\"x-ray\">"
              "<img src=\"data:image/svg+xml;base64,"
            + ("<svg><text>" + person + "</text></svg>").toBase64()
            + "\">"
              "<form><input name=\"record\" value=\"4821397\"></form>"
              "<x-patient who=\""
            + person + "\"><blink>" + person
            + "</blink></x-patient>"
              "</body></html>");
    redact("leaks.html", "out.html");
    const QByteArray out = read("out.html");
    expectNoIdentifier(out, "html");
    const qsizetype image = out.indexOf("data:image/png;base64,");
    // This has to stop the test: with -1, the slice below would start at 21 and decode unrelated
    // text.
    ASSERT_GE(image, 0) << "the picture stays, without its metadata";
    // The prefix is 22 characters long and the payload runs up to the closing quote. With the
    // prefix at 100 and the quote at 400, it starts at 122 and has 278 characters.
    const QByteArray picture = QByteArray::fromBase64(out.mid(image + 22, out.indexOf('"', image) - image - 22));
    EXPECT_TRUE(picture.startsWith("\x89PNG"));
    expectNoIdentifier(picture, "the page's picture");
    EXPECT_FALSE(picture.contains("tEXt"));
    // Every link is still a link: a mail address with its scheme and an
    // address, a web address with no bracket or space.
    static const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
    int links = 0;
    for (auto it = href.globalMatch(QString::fromUtf8(out)); it.hasNext(); ++links) {
        const QString target = it.next().captured(1);
        // Placeholders in running text stand in square brackets, as in [CUSTOM_1], which would
        // break an address.
        EXPECT_FALSE(target.contains(u'[') || target.contains(u']') || target.contains(u' ')) << target.toStdString();
        EXPECT_TRUE(target.startsWith("mailto:") ? target.contains(u'@') : target.startsWith("https://"))
            << target.toStdString();
    }
    // Without this count, a page that had lost its links would pass, since the loop would never
    // run.
    EXPECT_EQ(links, 2);
}

TEST_F(DocumentWrittenFromWhatWasReadTest, DocumentsThatCannotBeReadWholeAreRefusedWithTheirReason)
{
    // The 400 elements are never closed, so the person's text lies at the deepest level, where a
    // reader that stopped early would miss it.
    QByteArray deep = "<html><body>";
    for (int i = 0; i < 400; ++i)
        deep += "<div>";
    deep += person;
    write("deep.html", deep);
    // PK\x03\x04 is the signature that opens a zip file, so the content contradicts the name here.
    // The next file is that signature with nothing behind it, and page.docx is the reverse
    // mismatch.
    write("word.html", "PK\x03\x04 a Word file under another name");
    write("short.docx", "PK\x03\x04");
    write("page.docx", "<html><body>" + person + "</body></html>");
    // \bin20 promises 20 bytes, but only the three of abc follow.
    write("cut.rtf", "{\\rtf1 Hello{\\pict\\bin20 abc");
    write("huge.pdf", onePagePdf("BT /F1 14 Tf 1 0 0 1 72 700 Tm (Hello) Tj ET", "0 0 14000 14000"));
    write("locked.pdf", "%PDF-1.4\n" + person);
    struct Case {
        const char* file;
        const char* reason;
    };
    for (const Case& c : { Case { "deep.html", "nests too deeply" }, Case { "word.html", "does not hold a web page" },
             Case { "short.docx", "damaged or is not a zip file" }, Case { "page.docx", "is not a zip container" },
             Case { "cut.rtf", "ends inside binary data" }, Case { "huge.pdf", "page 1 is too large" },
             Case { "locked.pdf", "the PDF is damaged" } }) {
        const ToolRun r = tool(c.file, QString(c.file) + ".out");
        EXPECT_NE(r.exitCode, 0) << c.file;
        EXPECT_TRUE(r.err.contains(c.reason)) << c.file << ": " << r.err.toStdString();
        // A refusal must not leave a partial file behind that could be taken for a finished one.
        EXPECT_FALSE(QFile::exists(path(QString(c.file) + ".out"))) << c.file;
    }
}

TEST_F(DocumentWrittenFromWhatWasReadTest, MarkupInATextFileIsReadAsABrowserShowsIt)
{
    QByteArray references;
    // M becomes &#77; and the space &#32;, so the name is nowhere in the file as plain letters.
    for (const char c : QByteArray("Marcus Delgado"))
        references += "&#" + QByteArray::number(int(c)) + ";";
    write("page.txt", "<p>Patient " + references + " was seen, SSN 234-56-7802.</p>\n");
    redact("page.txt", "out.txt");
    // The search decodes references itself, so passing them through untouched fails as well.
    expectNoIdentifier(read("out.txt"), "txt");
}

TEST_F(DocumentWrittenFromWhatWasReadTest, PdfTextDrawnUpsideDownIsCoveredWhereItStands)
{
    // A page whose second line is drawn with a vertically flipped text
    // matrix: its glyphs hang below the baseline.
    const QByteArray content
        = "BT /F1 14 Tf 1 0 0 1 72 700 Tm (Visit note for the clinic, follow up in two weeks.) Tj ET\n"
          "BT /F1 14 Tf 1 0 0 -1 72 600 Tm (Patient Marcus Delgado, SSN 234-56-7802) Tj ET\n";
    write("flipped.pdf", onePagePdf(content));
    redact("flipped.pdf", "out.pdf");
    // The output's pages are twice the source's size in points: at 72 dots
    // per inch a pixel is half a source point. The name's glyphs stand
    // between the baseline (192 points from the top) and about ten points
    // below it, from x = 122 to 225 points; all of that is covered.
    ASSERT_EQ(runTool("pdftoppm", { "-r", "72", "-gray", "-png", path("out.pdf"), path("page") }).exitCode, 0);
    const QImage page = QImage(path("page-1.png")).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_FALSE(page.isNull());
    // Two pixels to a point: the rectangle runs from 193 to 201 points below the top edge and from
    // 122 to 225 across, so it lies within the hanging glyphs rather than on their rim.
    const QRect name(244, 386, 206, 16);
    int dark = 0;
    // QRect's bottom and right are the last row and column inside it, hence the <=; the loops
    // visit 206 x 16 = 3296 pixels.
    for (int y = name.top(); y <= name.bottom(); ++y)
        for (int x = name.left(); x <= name.right(); ++x)
            dark += qGray(page.pixel(x, y)) < 128 ? 1 : 0;
    // 95 percent of 3296 rounds down to 3131, so at least 3132 pixels must be dark. Bare glyphs
    // leave white between their strokes and fall well short of that.
    EXPECT_GT(dark, name.width() * name.height() * 95 / 100) << "the flipped name is only partly covered";
    // The upright line above is left readable.
    const QImage upright = page.copy(QRect(140, 160, 600, 60));
    // The upright baseline is 92 points from the top, pixel row 184, inside the copied rows 160 to
    // 219. Letters darken little of the 36000 pixels, but a solid bar 28 rows high across the copy
    // would darken 16800, above the limit of 9000.
    int ink = 0;
    for (int y = 0; y < upright.height(); ++y)
        for (int x = 0; x < upright.width(); ++x)
            ink += qGray(upright.pixel(x, y)) < 128 ? 1 : 0;
    EXPECT_LT(ink, upright.width() * upright.height() / 4) << "the upright line is not covered";
}
