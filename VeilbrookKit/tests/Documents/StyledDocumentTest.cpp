/*
 * Takes documents through reading, redaction and writing, and looks for identifiers in what comes
 * out. Files come from pandoc, from parts edited and zipped again, or from bytes built in memory;
 * StyledDocument gives their text, AttributedRedactor puts tokens over findings located by offset
 * in that same text, and write produces the new file. Results are checked through outside
 * converters, through the unpacked bytes of the container and by reading the copy again. Further
 * tests cover input that must be refused, and what counts as text in web pages, web archives and
 * Word files.
 */
#include "VeilbrookKit/StyledDocument.h"

#include "Documents/ZipContainer.h"
#include "Support/DocumentFixtureSupport.h"
#include "VeilbrookKit/AttributedRedactor.h"
#include "VeilbrookKit/DocumentDecoder.h"
#include "VeilbrookKit/RedactionPipeline.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>

using namespace veilbrook;
using namespace veilbrook::testing;

namespace {

// Puts the names where formats store them differently: title and author fields, a bold run, a
// link's text and its target, and a footnote. The dashes follow the opening parenthesis directly
// so that the metadata block starts on the very first line.
const char* const letter = R"(---
title: Letter about Jonah Quimby
author: Dr. Alma Verhoeven
---

Patient **Jonah Quimby** was seen today. Write to [jonah.quimby@example.com](mailto:jonah.quimby@example.com).

Second paragraph.[^1]

[^1]: Reported by Jonah Quimby.
)";

// Single words rather than full names, so that a name left half replaced or split over runs is
// still found. The comparison is case-sensitive, which is why the address has an entry of its own.
const QStringList identifiers { "Jonah", "Quimby", "Alma", "Verhoeven", "jonah.quimby" };

// Every occurrence of the identifiers above replaced by a token, the way a
// redaction would (each token in the run of the identifier's first letter).
StyledText redactedByHand(const StyledText& text)
{
    const QString plain = text.string();
    std::vector<DetectedEntity> findings;
    // Only these whole forms are replaced. A sample for this helper must not use a first name or
    // surname alone, or it would survive and fail the identifier checks.
    static const QRegularExpression pattern(QStringLiteral("jonah\\.quimby@example\\.com|Jonah Quimby|Alma Verhoeven"));
    for (auto it = pattern.globalMatch(plain); it.hasNext();) {
        const auto m = it.next();
        // Offsets refer to the plain text taken above. Nothing is replaced until all findings are
        // collected, so they stay valid however long the token is.
        DetectedEntity e = DetectedEntity::make(EntityType::fromIdentifier("name"), m.captured(), 1,
            DetectionSource::regex, Locus::text({ m.capturedStart(), m.capturedEnd() }));
        e.tokenLabel = QStringLiteral("[TOKEN]");
        findings.push_back(e);
    }
    return AttributedRedactor::apply(findings, text);
}

// Every file of a zip container unpacked.
QByteArray unpackAll(const QString& zip, const QString& into)
{
    bool ok = false;
    // With -o unzip overwrites without asking, so it can't stop at a prompt.
    runTool("unzip", { "-o", "-q", zip, "-d", into }, &ok);
    EXPECT_TRUE(ok);
    QByteArray all;
    QDir dir(into);
    // A std::function, because the lambda calls itself and needs a name that it can capture.
    std::function<void(const QDir&)> walk = [&](const QDir& d) {
        // Hidden is needed for parts whose name starts with a dot, such as _rels/.rels, which
        // would otherwise go unsearched. Leaving out the dot entries keeps the walk from running
        // in circles.
        for (const QFileInfo& info : d.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (info.isDir()) {
                walk(QDir(info.filePath()));
            } else {
                QFile f(info.filePath());
                f.open(QIODevice::ReadOnly);
                all += f.readAll();
            }
        }
    };
    walk(dir);
    return all;
}

// The parameter is the file extension of the format under test. GoogleTest builds a new fixture
// for each test, so each format works in its own temporary directory, which is removed along with
// the fixture.
class StyledDocumentTest : public ::testing::TestWithParam<const char*> {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

} // namespace

// One letter makes the full trip in each format: pandoc writes it, StyledDocument reads it, the
// tokens go in, and the written file is examined from outside and then read again.
TEST_P(StyledDocumentTest, WritesTheSameFormatWithNoIdentifierLeftAndTheFormattingKept)
{
    const QString ext = QString::fromLatin1(GetParam());
    ASSERT_TRUE(pandoc(QString::fromUtf8(letter), path("in." + ext)));
    const auto document = StyledDocument::read(path("in." + ext));
    const QString plain = document->text().string();
    // The names have to be in the text that was read; otherwise their absence from the output
    // would prove nothing about the redaction.
    for (const char* id : { "Jonah Quimby", "Alma Verhoeven", "Second paragraph" })
        EXPECT_TRUE(plain.contains(QString::fromUtf8(id))) << ext.toStdString() << ": " << id;

    QFile out(path("out." + ext));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(document->write(redactedByHand(document->text())));
    // Closing flushes the file, so the tools started below see all of it.
    out.close();

    // What the system's own converters see, and every byte of the container.
    QByteArray seen;
    bool ok = false;
    if (ext == "docx") {
        // The converter shows what a reader would get, the unpacked parts show what it passes
        // over. Both go into one buffer, so a single search covers visible text and hidden
        // leftovers alike.
        seen = runTool("docx2txt", { path("out.docx"), "-" }, &ok);
        seen += unpackAll(path("out.docx"), path("unpacked"));
        EXPECT_FALSE(QFile::exists(path("unpacked/docProps/thumbnail.jpeg")));
    } else if (ext == "odt") {
        seen = runTool("odt2txt", { path("out.odt") }, &ok);
        seen += unpackAll(path("out.odt"), path("unpacked"));
    } else if (ext == "rtf") {
        seen = runTool("unrtf", { "--text", path("out.rtf") }, &ok);
        QFile f(path("out.rtf"));
        f.open(QIODevice::ReadOnly);
        // The raw bytes are added because a converter leaves out groups it doesn't display, where
        // a name could remain.
        seen += f.readAll();
    } else {
        // No tool runs for HTML, so the flag is set by hand to pass the shared check below.
        ok = true;
        QFile f(path("out.html"));
        f.open(QIODevice::ReadOnly);
        seen = f.readAll();
    }
    ASSERT_TRUE(ok) << ext.toStdString();
    for (const QString& id : identifiers)
        EXPECT_FALSE(seen.contains(id.toUtf8())) << ext.toStdString() << " still holds " << id.toStdString();
    EXPECT_TRUE(seen.contains("[TOKEN]"));
    // Guards against an empty or gutted file, which would pass the search for identifiers just as
    // well.
    EXPECT_TRUE(seen.contains("Second paragraph"));

    // The token in the bold run stays bold.
    const auto again = StyledDocument::read(path("out." + ext));
    EXPECT_TRUE(again->text().string().contains("Patient [TOKEN] was seen")) << again->text().string().toStdString();
    // The docx entry joins the end of the run's properties to its text, so it matches only if the
    // bold mark belongs to the token's own run. There is no entry for odt, and the lookup below
    // skips the check for it.
    const std::map<QString, QByteArray> boldToken {
        { "docx", "<w:b/></w:rPr><w:t xml:space=\"preserve\">[TOKEN]</w:t>" },
        { "html", "<strong>[TOKEN]</strong>" },
        { "rtf", "{\\b [TOKEN]}" },
    };
    if (const auto it = boldToken.find(ext); it != boldToken.end()) {
        EXPECT_TRUE(seen.contains(it->second)) << ext.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, StyledDocumentTest, ::testing::Values("docx", "odt", "rtf", "html"));

TEST(StyledDocument, ALargeWordDocumentComesOutAsItsTextWouldBeRedacted)
{
    // Thousands of paragraphs whose identifiers are split over plain, bold
    // and italic runs: the written document reads exactly as the redaction
    // of its whole text at once, token for token.
    QString markdown;
    // Markup covers the surname, the first name, nothing or the whole name, so a finding may begin
    // in one run and end in another.
    const char* const names[] = { "Harriet **Pennock**", "*Tobias* Wrenfield", "Lucia Ferraz", "**Emeka Adeyemi**" };
    for (int i = 0; i < 3000; ++i)
        markdown += QStringLiteral("Visit %1: %2 (MRN %3, phone (508) 555-%4) wrote to *desk%1@clinic.example* "
                                   "about the plan. Seen at %5 Birch Lane, Quincy MA 02169.\n\n")
                        .arg(i)
                        .arg(QString::fromUtf8(names[i % 4]))
                        .arg(4820000 + i)
                        .arg(1000 + i % 9000)
                        .arg(10 + i % 900);
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("large.docx"));
    ASSERT_TRUE(pandoc(markdown, in, false));

    const auto document = StyledDocument::read(in);
    const QString plain = document->text().string();
    static const RedactionPipeline pipeline = RedactionPipeline::makeDefault({});
    // The pipeline gets the same plain text that the document reports. Its entities can therefore
    // be applied to the styled text below, and its own redacted text serves as the expected
    // result.
    const RedactionResult result = pipeline.run(plain, OutputMode::redact);
    // More than 9000 findings, over three per paragraph on average, show that detection really
    // worked on the whole text.
    ASSERT_GT(result.entities.size(), 3000u * 3);

    const QString out = dir.filePath(QStringLiteral("large-redacted.docx"));
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(document->write(AttributedRedactor::apply(result.entities, document->text())));
    file.close();
    // The paragraphs of the body (styles, fonts and settings are values
    // of their own that follow it), in order.
    const auto visits = [](const QString& text) {
        QStringList out;
        for (const QString& paragraph : text.split(u'\n'))
            if (paragraph.startsWith(QLatin1String("Visit ")))
                out.append(paragraph);
        return out;
    };
    const QStringList expected = visits(result.redactedText);
    // Also shows that no paragraph lost its opening word to the redaction, since the filter would
    // have dropped it.
    ASSERT_EQ(expected.size(), 3000);
    EXPECT_FALSE(expected.join(u' ').contains(QLatin1String("Wrenfield")));
    // Two views of the result: the text the document reports after write has run, and the text
    // read from the saved file. A difference in only one of them tells whether to look at the
    // report or at the file.
    for (const QStringList& written :
        { visits(document->writtenText()), visits(StyledDocument::read(out)->text().string()) }) {
        // Equal sizes are required first, so the index below stays within both lists. The
        // assertion inside the loop stops at the first difference instead of reporting thousands.
        ASSERT_EQ(written.size(), expected.size());
        for (qsizetype i = 0; i < written.size(); ++i)
            ASSERT_EQ(written[i].toStdString(), expected[i].toStdString()) << "paragraph " << i;
    }
}

namespace {

// Zip fields are stored low byte first: 0x0021 becomes 21 00.
void le16(QByteArray& out, quint16 v)
{
    out.append(char(v & 0xff)).append(char(v >> 8));
}
// The low half goes first, so the signature 0x04034b50 comes out as 50 4b 03 04, which starts with
// the letters PK.
void le32(QByteArray& out, quint32 v)
{
    le16(out, quint16(v & 0xffff));
    le16(out, quint16(v >> 16));
}

// A zip holding one deflated part that claims to unpack to `declared` bytes,
// the way a zip bomb's parts do.
QByteArray zipClaiming(const QByteArray& name, quint32 declared)
{
    // qCompress puts a four-byte length and a two-byte zlib header in front and a four-byte
    // checksum behind. Dropping six and four bytes leaves the bare deflate stream that a zip entry
    // holds.
    const QByteArray deflated = qCompress(QByteArray(1024, '\0')).mid(6).chopped(4); // raw deflate
    QByteArray local, central, out;
    // Writes the local header or the central directory entry. Their common fields come in the same
    // order, and the central form adds one field near the front and five before the name. The
    // order of the calls is the file layout, so none can be moved.
    auto header = [&](QByteArray& h, bool isCentral) {
        le32(h, isCentral ? 0x02014b50 : 0x04034b50);
        if (isCentral)
            le16(h, 20);
        le16(h, 20); // version needed
        le16(h, 0); // flags
        le16(h, 8); // deflate
        le16(h, 0);
        // In the packed date the low five bits are the day and the next four the month, so 0x21 is
        // day 1 of month 1.
        le16(h, 0x21); // time and date
        le32(h, 0); // CRC (never reached)
        le32(h, quint32(deflated.size()));
        // The only size that can be untrue: the compressed size above is the real one, while this
        // is whatever the caller claims. Both headers carry the same claim.
        le32(h, declared);
        le16(h, quint16(name.size()));
        le16(h, 0);
        if (isCentral) {
            le16(h, 0);
            le16(h, 0);
            le16(h, 0);
            le32(h, 0);
            // Zero, because the local header is the first thing in the file.
            le32(h, 0); // offset of the local header
        }
        h += name;
    };
    header(local, false);
    local += deflated;
    header(central, true);
    // The central directory follows the single entry directly, so its offset in the end record
    // below equals the size of the local part.
    out = local + central;
    le32(out, 0x06054b50);
    le16(out, 0);
    le16(out, 0);
    // The number of entries is given twice, once for this disk and once for the whole archive.
    le16(out, 1);
    le16(out, 1);
    le32(out, quint32(central.size()));
    le32(out, quint32(local.size()));
    le16(out, 0);
    return out;
}

} // namespace

// The entry really holds 1024 zero bytes but claims 600 MiB. Getting the size message for it means
// that the claim alone leads to refusal, with no need to unpack that much.
TEST(StyledDocument, RefusesZipBombsAndBrokenContainers)
{
    try {
        StyledDocument::fromData(zipClaiming("word/document.xml", 600u * 1024 * 1024), StyledDocument::Format::docx);
        FAIL() << "a zip bomb was read";
    } catch (const StyledDocumentError& e) {
        EXPECT_STREQ(e.what(), "the document unpacks to more data than can be read safely");
    }
    // The same part claiming its true size is read (and is no Word text).
    try {
        StyledDocument::fromData(zipClaiming("word/document.xml", 1024), StyledDocument::Format::docx);
        FAIL() << "a part of zeros was read as XML";
    } catch (const StyledDocumentError& e) {
        // Any other message will do. What counts is that a part with a true, small size gets past
        // the size check and fails later, on its content.
        EXPECT_STRNE(e.what(), "the document unpacks to more data than can be read safely");
    }
    // Input that isn't a container or RTF at all must also end in the document's own error type,
    // which is what callers catch.
    EXPECT_THROW(StyledDocument::fromData("PK nonsense", StyledDocument::Format::odt), StyledDocumentError);
    EXPECT_THROW(StyledDocument::fromData("plain words", StyledDocument::Format::rtf), StyledDocumentError);
}

// A few megabytes of zip that unpack within the container's cap to more
// markup than can be parsed and detected in one run are refused before
// any parsing, with that reason.
TEST(StyledDocument, RefusesMoreMarkupThanCanBeReadInOneRun)
{
    ZipContainer zip;
    const QByteArray paragraph = "<w:p><w:r><w:t>x</w:t></w:r></w:p>";
    QByteArray body = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
    // Rounding down and adding one always takes the body past the limit. The paragraph has 34
    // bytes, so a limit of 100 would give 2 + 1 copies, or 102 bytes.
    body += paragraph.repeated(StyledDocument::maxMarkupBytes / paragraph.size() + 1);
    body += "</w:body></w:document>";
    zip.parts.push_back({ QStringLiteral("word/document.xml"), body, false });
    // The unpacked markup is let go here and below, before the reader unpacks a copy of its own,
    // to keep memory use down.
    body.clear();
    const QByteArray docx = zip.write();
    zip.parts.clear();
    // Shows that the file itself is small, so the refusal has to come from what it unpacks to.
    ASSERT_LT(docx.size(), 8 * 1024 * 1024);
    try {
        StyledDocument::fromData(docx, StyledDocument::Format::docx);
        FAIL() << "the markup was read";
    } catch (const StyledDocumentError& e) {
        EXPECT_STREQ(e.what(), "the document's markup is too large to be read safely");
    }
}

TEST(StyledDocument, XmlEntitiesAreNeverExpandedFromOutside)
{
    QTemporaryDir dir;
    QFile secret(dir.filePath("secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("TOPSECRET");
    secret.close();
    // The entity points to a file that exists and can be read, so a parser that followed it would
    // bring the marker word into the text. Reading must also succeed, as an exception would fail
    // the test.
    const QByteArray html = "<!DOCTYPE html [<!ENTITY x SYSTEM \"file://" + QFile::encodeName(secret.fileName())
        + "\">]><html><body><p>a &x; b</p></body></html>";
    const auto doc = StyledDocument::fromData(html, StyledDocument::Format::html);
    EXPECT_FALSE(doc->text().string().contains("TOPSECRET"));
}

// Starts from a plain pandoc file, unpacks it, adds the parts that carry names outside ordinary
// text, and zips it again. The result is then read, redacted and searched like any other document.
TEST(StyledDocument, WordTrackedChangesCommentsFieldsAndThumbnailsLeaveNoIdentifier)
{
    QTemporaryDir dir;
    const QString unpacked = dir.filePath("parts");
    ASSERT_TRUE(pandoc(QStringLiteral("Plain words.\n"), dir.filePath("in.docx"), false));
    bool ok = false;
    runTool("unzip", { "-q", dir.filePath("in.docx"), "-d", unpacked }, &ok);
    ASSERT_TRUE(ok);

    // A deletion and an insertion tracked with their author, a comment, and a
    // simple field linking to a mail address.
    QFile body(unpacked + "/word/document.xml");
    ASSERT_TRUE(body.open(QIODevice::ReadOnly));
    QByteArray xml = body.readAll();
    body.close();
    const QByteArray extra
        = "<w:p><w:del w:id=\"1\" w:author=\"Alma Verhoeven\"><w:r><w:delText>Jonah Quimby</w:delText></w:r></w:del>"
          "<w:ins w:id=\"2\" w:author=\"Alma Verhoeven\"><w:r><w:t>the patient</w:t></w:r></w:ins>"
          "<w:fldSimple w:instr=\" HYPERLINK &quot;mailto:jonah.quimby@example.com&quot; \"><w:r><w:t>write</w:t></w:r>"
          "</w:fldSimple></w:p>";
    // The section properties have to stay the last element of the body, so the new paragraph goes
    // in front of them.
    const qsizetype at = xml.indexOf("<w:sectPr");
    // indexOf gives -1 when nothing is found, and that must not reach insert.
    ASSERT_GT(at, 0);
    xml.insert(at, extra);
    ASSERT_TRUE(body.open(QIODevice::WriteOnly | QIODevice::Truncate));
    body.write(xml);
    body.close();
    QFile comments(unpacked + "/word/comments.xml");
    ASSERT_TRUE(comments.open(QIODevice::WriteOnly));
    comments.write("<?xml version=\"1.0\"?><w:comments xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/"
                   "2006/main\"><w:comment w:id=\"0\" w:author=\"Alma Verhoeven\" w:initials=\"AV\"><w:p><w:r><w:t>"
                   "Ask Jonah Quimby</w:t></w:r></w:p></w:comment></w:comments>");
    comments.close();
    QDir().mkpath(unpacked + "/docProps");
    QFile thumbnail(unpacked + "/docProps/thumbnail.jpeg");
    ASSERT_TRUE(thumbnail.open(QIODevice::WriteOnly));
    thumbnail.write("Jonah Quimby in pixels");
    thumbnail.close();
    QProcess zip;
    // Zipping the current directory from inside the unpacked folder gives entry names such as
    // word/document.xml, without a leading folder, as a Word file needs.
    zip.setWorkingDirectory(unpacked);
    zip.start("zip", { "-q", "-r", dir.filePath("tracked.docx"), "." });
    // Returns false on a timeout as well as when zip could not be started.
    ASSERT_TRUE(zip.waitForFinished(30000));
    ASSERT_EQ(zip.exitCode(), 0);

    const auto document = StyledDocument::read(dir.filePath("tracked.docx"));
    const QString plain = document->text().string();
    // The insertion directly follows the deletion, so deleted text that was read along would run
    // into it and form exactly this string.
    EXPECT_FALSE(plain.contains("Quimbythe patient")) << "deleted text is not part of the document";
    EXPECT_TRUE(plain.contains("the patient"));
    EXPECT_TRUE(plain.contains("Ask Jonah Quimby"));
    // The address is only in the field's instruction; the visible text is just the word write. It
    // must be part of the text, or no detector could find it.
    EXPECT_TRUE(plain.contains("mailto:jonah.quimby@example.com"));

    QFile out(dir.filePath("out.docx"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(document->write(redactedByHand(document->text())));
    out.close();
    const QByteArray all = unpackAll(dir.filePath("out.docx"), dir.filePath("out"));
    for (const QString& id : identifiers)
        EXPECT_FALSE(all.contains(id.toUtf8())) << "still holds " << id.toStdString();
    // The initials match none of the patterns in redactedByHand, so the writer itself has to leave
    // them out.
    EXPECT_FALSE(all.contains("AV"));
    // The name in the thumbnail is outside the text and can't be replaced by a token, so the whole
    // part must be gone.
    EXPECT_FALSE(QFile::exists(dir.filePath("out/docProps/thumbnail.jpeg")));
    EXPECT_TRUE(all.contains("the patient"));
}

// Cells, captions and other blocks are words apart; inline markup is not.
TEST(StyledDocument, WebPageCellsAndBlocksSeparateWords)
{
    // Every neighbouring pair tests one boundary: caption and cell, cell and cell, and two SVG
    // texts, where Zo and e must not become Zoe. The bold part inside Dressed is the opposite case
    // and must not split the word.
    const QByteArray html = "<html><body><table><caption>Visits</caption><tr><td>Marcus Delgado</td>"
                            "<td>234-56-7802</td></tr></table><p>Dr<b>ess</b>ed</p><svg><text>Zo</text><text>e"
                            "</text></svg><script>var who = \"Marcus Delgado\";</script></body></html>";
    const auto document = StyledDocument::fromData(html, StyledDocument::Format::html);
    const QString plain = document->text().string();
    EXPECT_TRUE(plain.contains("Marcus Delgado\t")) << plain.toStdString();
    EXPECT_FALSE(plain.contains("Delgado234")) << plain.toStdString();
    EXPECT_FALSE(plain.contains("VisitsMarcus")) << plain.toStdString();
    EXPECT_TRUE(plain.contains("Dressed")) << plain.toStdString();
    EXPECT_FALSE(plain.contains("Zoe")) << plain.toStdString();
    // The script is dropped from the copy, never written back unread.
    EXPECT_FALSE(plain.contains("var who"));
    // The text is written back unredacted, so the name in the table cell may well be there. Only
    // the script has a quotation mark right after it, which tells the two apart.
    EXPECT_FALSE(document->write(document->text()).contains("Marcus Delgado\""));
}

// A web archive is read as its main page; anything else under that name is
// refused with its reason.
TEST(StyledDocument, ReadsTheMainPageOfAWebArchive)
{
    // Builds the smallest property list with a main resource: the page in base64, its type and its
    // encoding.
    auto archive = [](const QByteArray& mime, const QByteArray& page) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>WebMainResource</key><dict>"
               "<key>WebResourceData</key><data>"
            + page.toBase64() + "</data><key>WebResourceMIMEType</key><string>" + mime
            + "</string><key>WebResourceTextEncodingName</key><string>UTF-8</string>"
              "</dict></dict></plist>\n";
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("page.webarchive");
    // Each call overwrites the same path, so the file extension stays the same and only the
    // content decides the outcome.
    auto readAt = [&](const QByteArray& data) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
        file.close();
        return StyledDocument::read(path);
    };
    const auto document = readAt(archive("text/html", "<html><body><p>Seen: Tessa Varnell.</p></body></html>"));
    // The format reported is that of the page inside, not of the archive around it.
    EXPECT_EQ(document->format(), StyledDocument::Format::html);
    EXPECT_TRUE(document->text().string().contains("Seen: Tessa Varnell.")) << document->text().string().toStdString();

    // The three inputs fail at different stages: no property list at all, a sound one whose main
    // resource is an image, and one with the binary header followed by rubbish.
    for (const auto& [data, reason] : { std::pair { QByteArray("not a property list"), "not a web archive" },
             std::pair { archive("image/png", "\x89PNG"), "not a web page" },
             std::pair { QByteArray("bplist00garbage"), "could not be read" } }) {
        try {
            readAt(data);
            ADD_FAILURE() << reason;
        } catch (const StyledDocumentError& e) {
            // Looks for a part of the message only, so the words around the reason may change.
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
        }
    }
}

// A note as a converter writes it: a style table full of names that look like
// words (FirstParagraph, BodyText, KeywordTok, "Body Text") that the text
// refers to by id.
TEST(StyledDocument, AConvertersWordFileShowsOnlyItsWordsAndItsStyleIdsStayWhole)
{
    QTemporaryDir dir;
    const QString note = QStringLiteral("# Clinic visit\n\n"
                                        "Pt Marisol Okafor-Brandt, DOB 04/17/1961, MRN 00482213.\n\n"
                                        "Seen for follow-up of hypertension. Wife Renata present.\n\n"
                                        "- BP 142/88\n- HR 76\n\n"
                                        "```python\nif bp > 140: flag('review')\n```\n\n"
                                        "| Drug | Dose |\n|---|---|\n| Lisinopril | 10 mg |\n\n"
                                        "Contact [the clinic](https://example.org/clinic).\n");
    ASSERT_TRUE(pandoc(note, dir.filePath("visit.docx"), false));
    const auto document = StyledDocument::read(dir.filePath("visit.docx"));

    // What a reader sees: the words, in order, and nothing of the markup.
    const QString words = document->words();
    // The samples come from a heading, paragraphs, a list, a code block, a table and a link, so
    // that each kind of block is seen to arrive.
    for (const char* line : { "Clinic visit", "Pt Marisol Okafor-Brandt, DOB 04/17/1961, MRN 00482213.",
             "Wife Renata present.", "BP 142/88", "flag('review')", "Lisinopril", "the clinic" })
        EXPECT_TRUE(words.contains(QString::fromUtf8(line))) << line << " in:\n" << words.toStdString();
    EXPECT_LT(words.indexOf("Clinic visit"), words.indexOf("Lisinopril"));
    // None of these strings is in the note's visible text. Finding one would mean that style ids,
    // style names or the link's target got in.
    for (const char* markup :
        { "FirstParagraph", "BodyText", "KeywordTok", "Body Text", "First Paragraph", "Compact", "Table", "https://" })
        EXPECT_FALSE(words.contains(QString::fromUtf8(markup))) << markup << " in:\n" << words.toStdString();
    // The decoder has to agree exactly with the words of the styled document, so the two ways of
    // reading a file can't drift apart.
    const auto decoded = DocumentDecoder::decode(dir.filePath("visit.docx"));
    ASSERT_TRUE(decoded && decoded->isText());
    EXPECT_EQ(decoded->textValue(), words);

    // Whatever a redaction takes out of the text read for writing, the style
    // table and every reference to it come out as they went in.
    const auto styleRefs = [](const QByteArray& xml) {
        QStringList refs;
        static const QRegularExpression ref(
            QStringLiteral("<w:(styleId|pStyle|rStyle|tblStyle|basedOn|next|link)[^>]*?w:val=\"([^\"]*)\"|"
                           "w:styleId=\"([^\"]*)\""));
        for (auto it = ref.globalMatch(QString::fromUtf8(xml)); it.hasNext();) {
            const auto m = it.next();
            refs << (m.captured(2).isEmpty() ? m.captured(3) : m.captured(2));
        }
        return refs;
    };
    bool ok = false;
    const QByteArray stylesBefore = runTool("unzip", { "-p", dir.filePath("visit.docx"), "word/styles.xml" }, &ok);
    ASSERT_TRUE(ok);
    const QByteArray bodyBefore = runTool("unzip", { "-p", dir.filePath("visit.docx"), "word/document.xml" });
    const QStringList definedBefore = styleRefs(stylesBefore);
    // Both ids must be there before redaction; otherwise the comparisons below could succeed on
    // empty lists.
    ASSERT_TRUE(definedBefore.contains("KeywordTok"));
    ASSERT_TRUE(styleRefs(bodyBefore).contains("FirstParagraph"));

    // Every capitalised word of the text read for writing taken as a name,
    // as an eager name detector would.
    const StyledText& text = document->text();
    std::vector<DetectedEntity> findings;
    // Needs a capital at a word boundary with small letters after it, so MRN is left alone and
    // Okafor-Brandt gives two findings. In an id like FirstParagraph it would match First alone,
    // and redacting that would leave [NAME_1]Paragraph, an id the style table doesn't define.
    static const QRegularExpression capitalised(QStringLiteral("\\b[A-Z][a-z]+"));
    for (auto it = capitalised.globalMatch(text.string()); it.hasNext();) {
        const auto m = it.next();
        findings.push_back(DetectedEntity::make(EntityType::fromIdentifier("name"), m.captured(), 1,
            DetectionSource::regex, Locus::text({ m.capturedStart(), m.capturedEnd() })));
        findings.back().tokenLabel = QStringLiteral("[NAME_1]");
    }
    QFile out(dir.filePath("out.docx"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(document->write(AttributedRedactor::apply(findings, text)));
    out.close();
    const QByteArray stylesAfter = runTool("unzip", { "-p", dir.filePath("out.docx"), "word/styles.xml" });
    const QByteArray bodyAfter = runTool("unzip", { "-p", dir.filePath("out.docx"), "word/document.xml" });
    EXPECT_EQ(styleRefs(stylesAfter), definedBefore);
    EXPECT_EQ(styleRefs(bodyAfter), styleRefs(bodyBefore));
    // Every style the body refers to must still be defined, or the paragraph would lose its
    // formatting.
    for (const QString& used : styleRefs(bodyAfter))
        EXPECT_TRUE(definedBefore.contains(used)) << used.toStdString();
    // Confirms that the redaction did change the body, so the unchanged ids above are not just the
    // result of nothing having been replaced.
    EXPECT_FALSE(bodyAfter.contains("Marisol"));
    EXPECT_FALSE(bodyAfter.contains("Renata"));
}
