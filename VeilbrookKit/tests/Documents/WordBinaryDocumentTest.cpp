/*
 * Builds binary Word files in memory from a fixture, writes them to a temporary folder and checks
 * what StyledDocument and DocumentRedaction make of them. One shared letter carries text in
 * several stories, and its names and numbers serve later as traces to look for. The tests cover
 * the text read, the .docx written after redaction, and the error raised for files that must be
 * refused. The command-line tools antiword, docx2txt and unzip have to run, as the first two tests
 * assert their success.
 */
#include "Support/DocumentFixtureSupport.h"
#include "VeilbrookKit/DocumentRedaction.h"
#include "VeilbrookKit/ImageRedactionPipeline.h"
#include "VeilbrookKit/RedactionPipeline.h"
#include "VeilbrookKit/StyledDocument.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veilbrook;
using namespace veilbrook::testing;

namespace {

// A letter in every story a Word file keeps, with a link whose target
// (a field instruction) names someone the shown text does not.
WordBinaryFixture letter()
{
    WordBinaryFixture f;
    // The control characters steer the reader: \x0B comes out as a line break, \x1E as a
    // non-breaking hyphen, and \x13, \x14 and \x15 open, split and close a field of which only the
    // part after \x14 is shown. The literal has to be broken after \x1E, because the "a" of
    // "agreed" is a hex digit and would otherwise be taken into the escape.
    f.stories[0] = QStringLiteral("Patient Marcus Delgado, SSN 219-09-9999, was seen today.\r"
                                  "Dose\t5 mg\x0B"
                                  "twice daily; Ren\u00e9e Fontaine\x1E"
                                  "agreed.\r"
                                  "Write to \x13 HYPERLINK \"mailto:priya.natarajan@example.com\" \x14"
                                  "the clinic\x15 or call.\x01\x02\r");
    f.stories[1] = QStringLiteral("\x02 Footnote: brother Tobias Delgado.\r");
    f.stories[2] = QStringLiteral("Header of the Quimby family\r\r");
    f.stories[4] = QStringLiteral("\x05 Comment: check marcus.delgado@example.com\r");
    f.stories[6] = QStringLiteral("Text box: MRN 4820017\r");
    return f;
}

// The file is closed when f goes out of scope, so the bytes are on disk for the reader or tool
// that opens the path next. ASSERT_TRUE needs a function that returns void.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(WordBinaryDocument, ReadsEveryStoryShowsFieldResultsAndDropsInstructionsAndMarks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("letter.doc"));
    writeBytes(path, wordBinaryDocument(letter()));

    // The system's own reader of the format takes a body of such a fixture
    // as a Word file, as this reader does.
    WordBinaryFixture body;
    body.stories[0] = QStringLiteral("Patient Marcus Delgado was seen today.\rDose\t5 mg twice daily.\r");
    const QString plain = dir.filePath(QStringLiteral("body.doc"));
    writeBytes(plain, wordBinaryDocument(body));
    bool ok = false;
    const QByteArray seen = runTool(QStringLiteral("antiword"), { plain }, &ok);
    ASSERT_TRUE(ok);
    // simplified() folds the tab and line breaks of the tool's layout into single spaces, so
    // wrapping does not matter.
    EXPECT_TRUE(seen.simplified().contains("Patient Marcus Delgado was seen today. Dose 5 mg twice daily."))
        << seen.constData();
    EXPECT_EQ(StyledDocument::read(plain)->text().string().toStdString(),
        "Patient Marcus Delgado was seen today.\nDose\t5 mg twice daily.\n");

    const auto document = StyledDocument::read(path);
    EXPECT_EQ(document->format(), StyledDocument::Format::docx);
    EXPECT_TRUE(document->keepsOnlyText());
    const QString text = document->text().string();
    for (const char* shown : { "Patient Marcus Delgado, SSN 219-09-9999, was seen today.", "Dose\t5 mg\ntwice daily",
             "Ren\u00e9e Fontaine\u2011agreed.", "Write to the clinic or call.", "Footnote: brother Tobias Delgado.",
             "Header of the Quimby family", "Comment: check marcus.delgado@example.com", "Text box: MRN 4820017" })
        EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown << "\n" << text.toStdString();
    // This name occurs only in the link's field instruction.
    EXPECT_FALSE(text.contains(QLatin1String("priya"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("HYPERLINK")));
    for (const QChar c : text)
        EXPECT_TRUE(c.unicode() >= 0x20 || c == u'\n' || c == u'\t') << int(c.unicode());
}

TEST(WordBinaryDocument, IsWrittenAsAWordXmlDocumentOfItsRedactedTextAndNothingElse)
{
    QTemporaryDir dir;
    WordBinaryFixture f = letter();
    // Streams the text reader never looks at: properties naming the author,
    // and the pictures' data.
    f.extraStreams = { { QStringLiteral("\x05SummaryInformation"), QByteArray("Author: Alma Verhoeven").repeated(10) },
        { QStringLiteral("Data"), QByteArray("Alma Verhoeven photo").repeated(300) } };
    const QString in = dir.filePath(QStringLiteral("letter.doc"));
    writeBytes(in, wordBinaryDocument(f));

    const RedactionPipeline text = RedactionPipeline::makeDefault({});
    const ImageRedactionPipeline images { DetectionEngine(std::vector<EntityDetectorPtr> {}) };
    const RedactedDocument out = DocumentRedaction::redact(in, text, images, {});
    EXPECT_EQ(out.ext, QStringLiteral("docx"));
    EXPECT_TRUE(out.summary.contains(QLatin1String("Saved as .docx with its text only"))) << out.summary.toStdString();

    const QString written = dir.filePath(QStringLiteral("letter-redacted.docx"));
    writeBytes(written, out.data);
    bool ok = false;
    QByteArray seen = runTool(QStringLiteral("docx2txt"), { written, QStringLiteral("-") }, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(seen.contains("Patient [NAME_1]")) << seen.constData();
    // The parts of a .docx are usually compressed, so searching the raw bytes could miss a name;
    // they are unpacked first.
    runTool(QStringLiteral("unzip"),
        { QStringLiteral("-o"), QStringLiteral("-q"), written, QStringLiteral("-d"),
            dir.filePath(QStringLiteral("unpacked")) },
        &ok);
    ASSERT_TRUE(ok);
    for (const QString& name : QDir(dir.filePath(QStringLiteral("unpacked/word"))).entryList(QDir::Files)) {
        QFile part(dir.filePath(QStringLiteral("unpacked/word/") + name));
        ASSERT_TRUE(part.open(QIODevice::ReadOnly));
        // Added to the text from docx2txt, so the search below covers the shown text and the files
        // directly in word/ alike.
        seen += part.readAll();
    }
    // The search is case-sensitive, hence both "Delgado" and "marcus.delgado". "Verhoeven" stands
    // only in the extra streams and "priya" only in the field instruction.
    for (const char* id :
        { "Marcus", "Delgado", "219-09-9999", "Fontaine", "Quimby", "priya", "Verhoeven", "4820017", "marcus.delgado" })
        EXPECT_FALSE(seen.contains(id)) << id << "\n" << seen.constData();
}

TEST(WordBinaryDocument, RefusesWhatItCannotReadWholeWithTheReason)
{
    // Each call starts from a fresh letter, so a case differs from a readable file by its one
    // change.
    const auto with = [](auto change) {
        WordBinaryFixture f = letter();
        change(f);
        return wordBinaryDocument(f);
    };
    const QByteArray good = wordBinaryDocument(letter());
    // Entries are four bytes, so entry 2 lies at 512 + 8 = 520. Once it holds 2, following the
    // chain would go round for ever unless the reader notices.
    QByteArray loopingChain = good;
    // The allocation table's entry of the first stream sector points at itself.
    loopingChain.replace(512 + 4 * 2, 4, QByteArray("\x02\x00\x00\x00", 4));
    // The Word stream's first sector follows the header, the allocation
    // table and the directory; in it, the header of the format.
    constexpr qsizetype word = 3 * 512;
    // Little-endian, these bytes make 0x00010000: the header now claims 65536 characters, far more
    // than the letter's fragments hold.
    QByteArray moreTextThanFragments = good;
    moreTextThanFragments.replace(word + 0x4C, 4, QByteArray("\x00\x00\x01\x00", 4));
    // Read the same way this is 0x10000000, an offset far past the end of the stream.
    QByteArray fragmentsElsewhere = good;
    fragmentsElsewhere.replace(word + 0x1A2, 4, QByteArray("\x00\x00\x00\x10", 4));

    const struct {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        { "password", with([](WordBinaryFixture& f) { f.flags |= 0x0100; }), "locked with a password" },
        { "obfuscated", with([](WordBinaryFixture& f) { f.flags |= 0x8000; }), "locked with a password" },
        { "fast-saved", with([](WordBinaryFixture& f) { f.flags |= 0x0004; }), "fast-saved" },
        { "Word 95", with([](WordBinaryFixture& f) { f.nFib = 0x68; }), "Word 95 or older" },
        { "open field", with([](WordBinaryFixture& f) { f.stories[0] = QStringLiteral("A \x13 field left open\r"); }),
            "fields could not be read" },
        { "stray field end", with([](WordBinaryFixture& f) { f.stories[0] = QStringLiteral("A \x15 end\r"); }),
            "fields could not be read" },
        { "cut short", good.left(good.size() / 2), "damaged" },
        { "looping chain", loopingChain, "damaged" },
        { "more text than fragments", moreTextThanFragments, "could not be followed" },
        { "fragment table past the stream", fragmentsElsewhere, "damaged" },
        { "not a compound file", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, 'x'), "damaged" },
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        // The same path serves every case; opening it with WriteOnly truncates what the case
        // before left.
        const QString path = dir.filePath(QStringLiteral("case.doc"));
        writeBytes(path, c.bytes);
        try {
            StyledDocument::read(path);
            ADD_FAILURE() << c.name << " was read";
        } catch (const StyledDocumentError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String(c.reason))) << c.name << ": " << e.what();
        }
    }
}
