// Mutation fuzzing of the readers of untrusted documents: RTF, HTML, Word
// (XML and binary), OpenDocument, DICOM and EDF. Each seed is changed a few thousand times in
// ways that hurt parsers (truncation, flipped bytes, syntax characters in the
// wrong place, repeated and removed stretches) and read, then written back.
// Built with AddressSanitizer and UndefinedBehaviorSanitizer, so any bad
// access fails the run; a watchdog fails any one input that takes too long.
//
// VEILBROOK_FUZZ_ITERATIONS sets the number of inputs per format.

#include "Documents/OfficeDocuments.h"
#include "Documents/ZipContainer.h"
#include "Support/DocumentFixtureSupport.h"
#include "Support/MedicalFixtureSupport.h"
#include "VeilbrookKit/FileDeidentifier.h"
#include "VeilbrookKit/StyledDocument.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

using namespace veilbrook;
using namespace veilbrook::testing;

namespace {

using Clock = std::chrono::steady_clock;

// Kept in whole seconds, so count() can be printed directly as seconds in the watchdog's message.
constexpr auto longestInput = std::chrono::seconds(10);

// Inputs per format: `usual` (sized so that all formats together stay
// within a couple of minutes under the sanitizers), or
// VEILBROOK_FUZZ_ITERATIONS for a longer run.
int iterations(int usual)
{
    // ok is false when the variable is unset or is not a number. Together with the n > 0 test this
    // means that "abc", "0" and "-5" all fall back to the usual count, while "60000" is taken as
    // it is.
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("VEILBROOK_FUZZ_ITERATIONS", &ok);
    return ok && n > 0 ? n : usual;
}

// Aborts the process when one input runs longer than `longestInput`: a hang
// is a failure, not a slow test.
class Watchdog {
public:
    Watchdog()
        : m_thread([this] { watch(); })
    {
    }
    ~Watchdog()
    {
        {
            // The flag is set under the mutex that watch holds while it tests it. The lock must be
            // gone again before join, because watch needs the mutex to wake up and see the flag;
            // joining inside this scope would deadlock.
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    // Begins timing one input. Name, index and start time change under one lock, so watch can't
    // pair a new index with an old time. The name is kept as a pointer and not copied, so it must
    // outlive the watchdog; the callers pass string literals.
    void start(const char* format, int index)
    {
        std::lock_guard lock(m_mutex);
        m_format = format;
        m_index = index;
        m_started = Clock::now();
        m_running = true;
    }
    // Until the next start nothing is timed, so building and packing the next input doesn't count
    // against the limit. Callers must reach this after a refused input too, which is why they
    // catch the refusal before it.
    void stop()
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
    }

private:
    void watch()
    {
        // The lock is held except while wait_for sleeps, and that is when start and stop get their
        // turn.
        std::unique_lock lock(m_mutex);
        while (!m_done) {
            // Only the destructor notifies. Otherwise the wait ends after about 200 ms, so a hang
            // is noticed at roughly 10.2 seconds at the latest. A spurious wake-up does no harm,
            // since both conditions are tested again.
            m_wake.wait_for(lock, std::chrono::milliseconds(200));
            if (m_running && Clock::now() - m_started > longestInput) {
                std::fprintf(stderr, "%s input %d ran longer than %lld s\n", m_format, m_index,
                    static_cast<long long>(longestInput.count()));
                // A thread stuck in a parser can't be stopped from outside, so the whole process
                // ends. The seeds are fixed, so the printed format and index are enough to reach
                // the same input again on a rerun with the same build.
                std::abort();
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    bool m_running = false;
    const char* m_format = "";
    int m_index = 0;
    Clock::time_point m_started;
    // Declared last on purpose: members are initialised in declaration order, and the thread
    // starts using the mutex, the flags and the start time as soon as it exists.
    std::thread m_thread;
};

// One random change of the kinds that break parsers.
class Mutator {
public:
    // Equal seeds give equal sequences of changes, so a failing run can be repeated.
    explicit Mutator(std::uint32_t seed)
        : m_random(seed)
    {
    }

    // Applies one to four random changes to its own copy of the data, so the caller's seed stays
    // whole. Later changes act on the result of earlier ones. The loop ends early once the data is
    // empty, because there is no byte left to index. The syntax set must hold at least one byte,
    // since pick returns 0 even for an empty one.
    QByteArray mutate(QByteArray data, const QByteArray& syntax)
    {
        const int changes = 1 + pick(4);
        for (int c = 0; c < changes && !data.isEmpty(); ++c) {
            const qsizetype at = pick(data.size());
            switch (pick(7)) {
            case 0: // truncated
                // The cut may fall at 0, which leaves an empty input and ends the loop.
                data.truncate(at);
                break;
            case 1: // a flipped bit
                // With bit 1 picked, 0x41 becomes 0x43; picking the same bit again would restore
                // it.
                data[at] = char(data[at] ^ (1 << pick(8)));
                break;
            case 2: // a syntax character of the format
                data[at] = syntax[pick(syntax.size())];
                break;
            case 3: // a syntax character inserted
                data.insert(at, syntax[pick(syntax.size())]);
                break;
            case 4: { // a stretch removed
                // Takes out 1 to 64 bytes; a stretch that reaches past the end is cut off there by
                // QByteArray.
                data.remove(at, 1 + pick(64));
                break;
            }
            case 5: { // a stretch repeated
                // Up to 64 bytes are inserted up to 8 times, so one change adds at most 512 bytes
                // and one call at most 2048. Inputs therefore stay small, and a slow one points at
                // the parser and not at its size.
                const QByteArray stretch = data.mid(at, 1 + pick(64));
                data.insert(at, stretch.repeated(1 + pick(8)));
                break;
            }
            default: { // an extreme number
                // Written as decimal text, around the limits of 16-bit and 32-bit integers and
                // beyond them, for parsers that turn digits into lengths or counts.
                static const char* const numbers[] = { "0", "-1", "4294967295", "2147483648", "99999999999", "65535" };
                data.insert(at, numbers[pick(6)]);
                break;
            }
            }
        }
        return data;
    }

    // Returns a value from 0 to bound - 1. A bound of 0 or less gives 0, because the distribution
    // requires its lower limit not to exceed its upper one.
    qsizetype pick(qsizetype bound)
    {
        return bound <= 0 ? 0 : std::uniform_int_distribution<qsizetype>(0, bound - 1)(m_random);
    }

private:
    std::mt19937 m_random;
};

// Takes the text out, edits the copy and hands it back for writing. The document must not be null.
// With more than two characters a third is at least one, so the replaced range is never empty: a
// length of 10 replaces 3 characters from position 3. What write returns is dropped, since only a
// crash, a sanitizer report or an unexpected exception matters here.
void readAndWrite(const std::unique_ptr<StyledDocument>& document)
{
    StyledText text = document->text();
    // A replacement in the middle, as redaction makes one.
    if (text.length() > 2)
        text.replace(
            text.length() / 3, text.length() / 3, QStringLiteral("[NAME_1]"), text.attributesAt(text.length() / 3));
    (void)document->write(text);
}

// Reading and writing share one try block, so either may refuse. An exception of another type is
// not caught here and fails the test.
void readAndWrite(const QByteArray& data, StyledDocument::Format format)
{
    try {
        readAndWrite(StyledDocument::fromData(data, format));
    } catch (const StyledDocumentError&) {
        // Refused with a reason: a result.
    }
}

void fuzzText(
    const char* name, const QByteArray& seed, const QByteArray& syntax, StyledDocument::Format format, int usual)
{
    Watchdog watchdog;
    // The format is added to the seed, so each text format gets its own sequence of changes.
    Mutator mutator(0x5eed0000u + std::uint32_t(format));
    const int n = iterations(usual);
    for (int i = 0; i < n; ++i) {
        // Each round starts from the unchanged seed, so damage doesn't pile up over thousands of
        // rounds. The change is made before the clock starts.
        const QByteArray input = mutator.mutate(seed, syntax);
        watchdog.start(name, i);
        readAndWrite(input, format);
        watchdog.stop();
    }
}

// A zip container whose parts are mutated before it is packed (so the
// damage reaches the XML readers), and now and then its packed bytes.
void fuzzZip(const char* name, const QByteArray& seed, StyledDocument::Format format)
{
    // The seed is unpacked once, outside the try block, so a seed that can't be read fails the
    // test at once and doesn't pass as a refusal.
    const ZipContainer original = ZipContainer::read(seed, 1 << 24, 100);
    Watchdog watchdog;
    Mutator mutator(0x21900000u + std::uint32_t(format));
    const int n = iterations(400);
    for (int i = 0; i < n; ++i) {
        // A fresh copy per round keeps the damage to one part from carrying over into the next.
        ZipContainer container = original;
        auto& part = container.parts[std::size_t(mutator.pick(qsizetype(container.parts.size())))];
        part.data = mutator.mutate(part.data, "<>&\"'=/:;#x");
        QByteArray input = container.write();
        // About one round in eight also damages the packed bytes; the rest keep the archive intact
        // around the broken part.
        if (mutator.pick(8) == 0)
            input = mutator.mutate(input, "PK\x03\x04\x01\x02\x05\x06");
        watchdog.start(name, i);
        readAndWrite(input, format);
        watchdog.stop();
    }
}

// A small Word file that repeats the patient's name outside the body text as well: in a bookmark
// and the link to it, a tooltip, a content control, a picture description, a document variable,
// the people list, a custom property and a media file name. A form field carries a second name as
// its default. Mutations thus also hit the readers of these rarer places.
QByteArray wordSeed()
{
    ZipContainer zip;
    const auto add = [&](const char* name, const QByteArray& data) {
        zip.parts.push_back({ QString::fromLatin1(name), data, false });
    };
    add("[Content_Types].xml",
        "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"png\" ContentType=\"image/png\"/>"
        "<Override PartName=\"/docProps/custom.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.custom-properties+xml\"/></Types>");
    add("_rels/.rels",
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"t\" Target=\"word/document.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"t\" Target=\"docProps/custom.xml\"/></Relationships>");
    // The picture target is percent-encoded, while the part added below has a plain space in its
    // name, so the two match only after decoding.
    add("word/_rels/document.xml.rels",
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId5\" Type=\"i\" Target=\"media/Marcus%20Delgado.png\"/>"
        "<Relationship Id=\"rId6\" Type=\"h\" Target=\"mailto:marcus@example.com\" "
        "TargetMode=\"External\"/></Relationships>");
    add("word/document.xml",
        "<?xml version=\"1.0\"?><w:document xmlns:w=\"w\" xmlns:wp=\"wp\"><w:body>"
        "<w:p><w:bookmarkStart w:id=\"0\" w:name=\"marcus-delgado\"/><w:r><w:t>Marcus "
        "Delgado</w:t></w:r><w:bookmarkEnd w:id=\"0\"/></w:p>"
        "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>Name</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t "
        "xml:space=\"preserve\">234-56-7802 </w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
        "<w:p><w:hyperlink w:anchor=\"marcus-delgado\" w:tooltip=\"Marcus "
        "Delgado\"><w:r><w:t>back</w:t></w:r></w:hyperlink>"
        "<w:sdt><w:sdtPr><w:alias w:val=\"Patient\"/><w:tag "
        "w:val=\"Marcus\"/></w:sdtPr><w:sdtContent><w:r><w:t>x</w:t></w:r></w:sdtContent></w:sdt>"
        "<w:r><w:fldChar w:fldCharType=\"begin\"><w:ffData><w:name w:val=\"Patient\"/><w:textInput><w:default "
        "w:val=\"Theodore\"/></w:textInput></w:ffData></w:fldChar></w:r>"
        "<w:r><w:instrText> FORMTEXT </w:instrText></w:r><w:r><w:drawing><wp:inline><wp:docPr id=\"1\" "
        "name=\"Picture\" descr=\"Marcus\" title=\"Delgado\"/></wp:inline></w:drawing></w:r></w:p>"
        "</w:body></w:document>");
    add("word/settings.xml",
        "<?xml version=\"1.0\"?><w:settings xmlns:w=\"w\"><w:docVars><w:docVar w:name=\"p\" "
        "w:val=\"Marcus\"/></w:docVars></w:settings>");
    add("word/people.xml",
        "<?xml version=\"1.0\"?><w15:people xmlns:w15=\"w15\"><w15:person w15:author=\"Marcus "
        "Delgado\"/></w15:people>");
    // Just the eight-byte PNG signature, with no image behind it.
    add("word/media/Marcus Delgado.png", "\x89PNG\r\n\x1a\n");
    add("docProps/custom.xml",
        "<?xml version=\"1.0\"?><Properties><property name=\"Marcus\"><vt:lpwstr "
        "xmlns:vt=\"vt\">x</vt:lpwstr></property></Properties>");
    return zip.write();
}

QByteArray odtSeed()
{
    ZipContainer zip;
    const auto add = [&](const char* name, const QByteArray& data) {
        zip.parts.push_back({ QString::fromLatin1(name), data, false });
    };
    // OpenDocument expects the mimetype entry to come first in the package, so this stays the
    // first add.
    add("mimetype", "application/vnd.oasis.opendocument.text");
    // The text:c count asks for over four billion spaces from a few bytes. A reader that expanded
    // it without a limit would run out of memory or time.
    add("content.xml",
        "<?xml version=\"1.0\"?><office:document-content xmlns:office=\"o\" xmlns:text=\"t\" xmlns:table=\"ta\" "
        "xmlns:draw=\"d\" xmlns:xlink=\"x\" xmlns:svg=\"s\"><office:body><office:text>"
        "<text:h><text:bookmark text:name=\"marcus-delgado\"/>Marcus Delgado</text:h>"
        "<table:table table:name=\"Marcus\"><table:table-row><table:table-cell office:value-type=\"string\" "
        "office:string-value=\"234-56-7802\"><text:p>234-56-7802</text:p></table:table-cell></table:table-row></"
        "table:table>"
        "<text:p><text:a xlink:href=\"#marcus-delgado\">back</text:a><text:s text:c=\"4294967295\"/>"
        "<draw:frame draw:name=\"Theodore\"><draw:image "
        "xlink:href=\"Pictures/Marcus.png\"/><svg:title>Marcus</svg:title></draw:frame></text:p>"
        "</office:text></office:body></office:document-content>");
    add("meta.xml",
        "<?xml version=\"1.0\"?><office:document-meta xmlns:office=\"o\" xmlns:meta=\"m\"><office:meta>"
        "<meta:user-defined meta:name=\"Marcus\">Delgado</meta:user-defined></office:meta></office:document-meta>");
    // Lists the picture under the same path as its part, which the body also refers to.
    add("META-INF/manifest.xml",
        "<?xml version=\"1.0\"?><manifest:manifest xmlns:manifest=\"mf\"><manifest:file-entry "
        "manifest:full-path=\"Pictures/Marcus.png\"/></manifest:manifest>");
    add("Pictures/Marcus.png", "\x89PNG\r\n\x1a\n");
    return zip.write();
}

// Packs in the constructs that need special handling: a Unicode character with its fallback, a
// field, a shape with its own text, paired plain and Unicode destinations, raw bytes after \bin4,
// and a hex escape cut short after one digit.
const QByteArray rtfSeed = R"({\rtf1\ansi\deff0{\fonttbl{\f0 Helvetica;}}{\info{\author Marcus}}
\uc1\pard Patient {\b Marcus Delgado} SSN 234-56-7802 \u8212? {\field{\*\fldinst HYPERLINK "mailto:m@example.com"}{\fldrslt mail}}\par
{\*\bkmkstart x}{\shp{\*\shpinst{\sp{\sn wzName}{\sv Marcus}}{\shptxt Theodore\par}}}
{\upr{Marcus}{\*\ud{Marcus}}}{\pict\pngblip\bin4 abcd}\'e9\'4
\trowd\cellx100 a\cell b\cell\row
})";

// Mixes in content that must not be parsed as markup, such as the tag inside the script string,
// with a comment, a processing instruction, a CDATA section, an unknown entity and an image whose
// data URL holds HTML.
const QByteArray htmlSeed = R"(<!DOCTYPE html><html><head><title>Marcus</title><meta name="author" content="Marcus">
<style>p { color: red }</style><script>var x = "<p>";</script></head><body>
<h1 id="marcus-delgado">Marcus Delgado</h1><table><tr><td>Marcus</td><td>234-56-7802</td></tr></table>
<a href="#marcus-delgado" title="Marcus">x</a><img src="data:text/html,Marcus" alt="Marcus"><svg><text>Marcus</text></svg>
<!-- Marcus --><?pi Marcus?><![CDATA[Marcus]]>&amp;&#x4d;&nosuch;</body></html>)";

} // namespace

TEST(DocumentParsersFuzz, Rtf)
{
    // Digits are in the set so that counts change too: \bin4 can become \bin9, which claims more
    // bytes than the picture has.
    fuzzText("rtf", rtfSeed, "\\{}'*0123456789u -", StyledDocument::Format::rtf, 4000);
}

TEST(DocumentParsersFuzz, Html)
{
    fuzzText("html", htmlSeed, "<>/=\"'&;#!-[]x", StyledDocument::Format::html, 1500);
}

TEST(DocumentParsersFuzz, Word)
{
    fuzzZip("docx", wordSeed(), StyledDocument::Format::docx);
}

TEST(DocumentParsersFuzz, WordBinary)
{
    WordBinaryFixture fixture;
    // \x13, \x14 and \x15 mark the start, middle and end of a field, and the mutations below
    // insert the same bytes. The literal is split after \x0B because the F that follows is a hex
    // digit and would be read as part of the escape.
    fixture.stories[0] = QStringLiteral("Patient Marcus Delgado\tseen \x13 HYPERLINK \"x\" \x14today\x15.\r"
                                        "Ren\u00e9e\x0B"
                                        "Fontaine\r");
    fixture.stories[1] = QStringLiteral("\x02 Note about Tobias.\r");
    fixture.fragmentLength = 7;
    const QByteArray seed = wordBinaryDocument(fixture);
    Watchdog watchdog;
    Mutator mutator(0x0d0c0000u);
    const int n = iterations(3000);
    for (int i = 0; i < n; ++i) {
        // The length is given because the set begins with a zero byte; without it the conversion
        // would stop there and leave the set empty.
        const QByteArray input = mutator.mutate(seed, QByteArray("\x00\x01\x02\xFE\xFF\x13\x14\x15\x40", 9));
        watchdog.start("doc", i);
        try {
            // Calls the binary reader directly, so the changed bytes reach it without any
            // detection of the format.
            readAndWrite(readWordBinary(input));
        } catch (const StyledDocumentError&) {
            // Refused with a reason: a result.
        }
        watchdog.stop();
    }
}

TEST(DocumentParsersFuzz, OpenDocument)
{
    fuzzZip("odt", odtSeed(), StyledDocument::Format::odt);
}

TEST(DocumentParsersFuzz, Dicom)
{
    const QByteArray nested = explicitElement(patientNameTag, "PN", "Delgado^Marcus");
    // The explicit seed carries the name at the top level, in a sequence of undefined length
    // closed by delimiters, in one of stated length, and in an implicitly encoded item inside an
    // unknown element. The stated length adds 8 for the item's own tag and length, so a 22-byte
    // element gives 30. Pixel data in fragments follows, with an empty first item.
    const QByteArray seed = dicomPreamble("1.2.840.10008.1.2.1")
        + explicitElement(patientNameTag, "PN", "Delgado^Marcus") + explicitHeader(0x00081120, "SQ", 0xFFFFFFFF)
        + itemHeader() + nested + itemDelimiter() + sequenceDelimiter()
        + explicitHeader(0x00400275, "SQ", quint32(nested.size() + 8)) + itemHeader(quint32(nested.size())) + nested
        + explicitHeader(0x00091010, "UN", 0xFFFFFFFF) + itemHeader()
        + implicitElement(patientNameTag, "Delgado^Marcus") + itemDelimiter() + sequenceDelimiter()
        + explicitHeader(0x7FE00010, "OB", 0xFFFFFFFF) + itemHeader(0) + itemHeader(4) + "abcd" + sequenceDelimiter();
    // The size of the explicit element can be reused here because a PN header takes 8 bytes in
    // both encodings: tag, type and 2-byte length, or tag and 4-byte length.
    const QByteArray implicitSeed = dicomPreamble("1.2.840.10008.1.2")
        + implicitElement(patientNameTag, "Delgado^Marcus") + implicitHeader(0x00081120, quint32(nested.size() + 8))
        + itemHeader(quint32(nested.size())) + implicitElement(patientNameTag, "Delgado^Marcus");
    Watchdog watchdog;
    Mutator mutator(0xd1c00000u);
    const int n = iterations(4000);
    for (int i = 0; i < n; ++i) {
        // Odd rounds use the explicit seed and even ones the implicit, half of the run each. The
        // set holds a zero byte, hence the stated length of 7.
        const QByteArray input
            = mutator.mutate(i % 2 ? seed : implicitSeed, QByteArray("\xFE\xFF\x00\xE0\xDD\x0D\xFF", 7));
        watchdog.start("dicom", i);
        // Texts are judged by a road that knows the one name.
        FileDeidentifier::Options options;
        // Returns as many texts as it got, in the same order, with only the surname replaced. That
        // is enough to break up the full name the check below looks for.
        options.redactTexts = [](const QStringList& texts) {
            QStringList out = texts;
            for (QString& text : out)
                text.replace(QStringLiteral("Delgado"), QStringLiteral("[NAME]"));
            return out;
        };
        try {
            const QByteArray out = FileDeidentifier::deidentify(input, FileDeidentifier::Format::dicom, options).data;
            // Searches the raw output, so a copy missed at any depth is found. Names already
            // damaged by a change don't match and aren't judged. The input is printed as hex, so
            // that one failure can be replayed alone.
            if (out.contains("Delgado^Marcus"))
                ADD_FAILURE() << "round " << i << " kept the name:\n" << input.toHex().toStdString();
        } catch (const DeidentificationError&) {
        }
        watchdog.stop();
    }
}

TEST(DocumentParsersFuzz, Edf)
{
    // EDF+ separates code, sex, birth date and name by spaces, so the name itself is joined by an
    // underscore.
    const QByteArray seed = edfFile("MCH-0234567 M 02-MAY-1951 Marcus_Delgado", "Startdate 02-MAR-2026 X X X", "EDF+C");
    Watchdog watchdog;
    Mutator mutator(0xedf00000u);
    const int n = iterations(2000);
    for (int i = 0; i < n; ++i) {
        const QByteArray input = mutator.mutate(seed, "0 X+");
        watchdog.start("edf", i);
        const auto result = FileDeidentifier::deidentify(input, FileDeidentifier::Format::edf);
        // A round may also end without a result, and then there is nothing to check.
        if (result) {
            // EDF header fields have fixed widths, so the name has to be overwritten in place; a
            // change in size would shift everything behind it.
            EXPECT_EQ(result->data.size(), input.size());
            EXPECT_FALSE(result->data.contains("Delgado"));
        }
        watchdog.stop();
    }
}
