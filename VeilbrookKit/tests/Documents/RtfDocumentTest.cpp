/*
 * Feeds hand-written RTF to StyledDocument and compares the text it reads, or its reason for
 * refusing. Samples go through readAndWrite, which reads on a second thread, writes the unchanged
 * text back and returns an Outcome. They cover input cut off at awkward places, the prefixes of
 * one varied document, and bytes that need the right code page to become letters. In the code page
 * cases the written copy is read once more, so an error in writing shows up too.
 */
#include "VeilbrookKit/StyledDocument.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>

using namespace veilbrook;

namespace {

struct Outcome {
    std::optional<QString> text; // nothing: refused
    std::string error;
};

// Reads and writes back `rtf`; a reader that does not finish within ten
// seconds fails the whole run rather than hang it.
Outcome readAndWrite(const QByteArray& rtf)
{
    // Only StyledDocumentError turns into an Outcome. Any other exception is kept by the future
    // and thrown again by get(), which fails the test.
    auto done = std::async(std::launch::async, [rtf]() -> Outcome {
        try {
            const auto document = StyledDocument::fromData(rtf, StyledDocument::Format::rtf);
            (void)document->write(document->text());
            return { document->text().string(), {} };
        } catch (const StyledDocumentError& e) {
            return { std::nullopt, e.what() };
        }
    });
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "reading " << rtf.toStdString() << " does not finish";
        // A future from std::async waits for its thread when it is destroyed, so leaving this
        // function normally would hang as well. _Exit ends the process without running
        // destructors.
        std::_Exit(1);
    }
    return done.get();
}

} // namespace

TEST(RtfDocument, TruncatedControlWordsEndWithAnErrorOrAResult)
{
    const QString cut = QStringLiteral("the document ends in the middle of a control word");
    struct Case {
        const char* name;
        QByteArray rtf;
        // Nothing here means the reader has to refuse, with the error below as its message.
        std::optional<QString> text;
        QString error = {};
    };
    const std::vector<Case> cases {
        { "trailing backslash", "{\\rtf1 Hello\\", std::nullopt, cut },
        { "hex escape without digits", "{\\rtf1 Hello\\'", std::nullopt, cut },
        { "hex escape with one digit", "{\\rtf1 Hello\\'4", std::nullopt, cut },
        { "ignorable destination cut after its star", "{\\rtf1 Hello{\\*\\", std::nullopt, cut },
        { "binary data cut short", "{\\rtf1 Hello{\\pict\\bin20 abc", std::nullopt,
            QStringLiteral("the document ends inside binary data") },
        { "unicode word without a number", "{\\rtf1 Hello\\u", QStringLiteral("Hello") },
        { "unicode word with a sign only", "{\\rtf1 Hello\\u-", QStringLiteral("Hello") },
        { "unicode escape without its fallback", "{\\rtf1 Hello\\u233", QStringLiteral("Hello\u00e9") },
        { "ignorable destination cut before its name", "{\\rtf1 Hello{\\*", QStringLiteral("Hello") },
        { "control word cut in its number", "{\\rtf1 Hello\\fs2", QStringLiteral("Hello") },
        { "groups never closed", "{\\rtf1 Hello {\\b world", QStringLiteral("Hello world") },
        { "bare header", "{\\rtf", QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = readAndWrite(c.rtf);
        // This compares optionals, so the empty text expected of the bare header is still
        // different from a refusal.
        EXPECT_EQ(outcome.text, c.text);
        if (!c.text) {
            EXPECT_EQ(QString::fromStdString(outcome.error), c.error);
        }
    }
}

// Every prefix of a document with each kind of escape ends one way or the
// other, never in a loop.
TEST(RtfDocument, EveryPrefixOfADocumentIsReadOrRefused)
{
    const QByteArray rtf = "{\\rtf1\\ansi\\uc1{\\fonttbl{\\f0 Helvetica;}}\\pard Caf\\'e9 {\\b Zo\\u235?} "
                           "{\\*\\bkmkstart x}{\\field{\\*\\fldinst HYPERLINK \"mailto:a@example.com\"}{\\fldrslt a}}"
                           "{\\pict\\bin4 \\{}x}\\line done\\par}";
    ASSERT_EQ(
        readAndWrite(rtf).text, QStringLiteral("Caf\u00e9 Zo\u00eb \nHYPERLINK \"mailto:a@example.com\"\na\ndone\n"));
    // The shortest prefix is the five bytes of the opening brace and \rtf. The whole document was
    // compared above, so the loop stops one byte short of it.
    for (qsizetype size = 5; size < rtf.size(); ++size)
        (void)readAndWrite(rtf.left(size));
}

// Bytes above 127 are letters of the code page the document or its font
// declares; read as another page, a name would come out as other letters.
TEST(RtfDocument, TextIsDecodedInTheCodePageOfItsDocumentOrFont)
{
    struct Case {
        const char* name;
        QByteArray rtf;
        QString text;
    };
    // A font's character set takes precedence over the document's page. In the Greek case \'e9
    // outside the inner group is é in page 1252, while \'d3 under font f1 is Σ. In the Japanese
    // case \'8e\'52 is one character although 52 alone would be the letter R, so neighbouring
    // escapes have to be joined before they are decoded.
    const std::vector<Case> cases {
        { "Windows Western by default, curly quotes included",
            "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 \\'93Zo\\'eb\\'94 M\\'fcller\\par}",
            QStringLiteral("\u201cZo\u00eb\u201d M\u00fcller\n") },
        { "Cyrillic document",
            "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0 Arial;}}\\f0 \\'c8\\'e2\\'e0\\'ed "
            "\\'cf\\'e5\\'f2\\'f0\\'ee\\'e2\\par}",
            QStringLiteral("\u0418\u0432\u0430\u043d \u041f\u0435\u0442\u0440\u043e\u0432\n") },
        { "Cyrillic bytes written as they are",
            QByteArray("{\\rtf1\\ansi\\ansicpg1251 ") + QByteArray("\xc8\xe2\xe0\xed") + QByteArray("\\par}"),
            QStringLiteral("\u0418\u0432\u0430\u043d\n") },
        { "Greek font in a Western document",
            "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset161 Arial Greek;}}"
            "Caf\\'e9 {\\f1 \\'d3\\'ef\\'f6\\'df\\'e1}\\par}",
            QStringLiteral("Caf\u00e9 \u03a3\u03bf\u03c6\u03af\u03b1\n") },
        { "double-byte Japanese in two escapes per character",
            "{\\rtf1\\ansi\\ansicpg932{\\fonttbl{\\f0\\fcharset128 MS Mincho;}}\\f0 \\'8e\\'52\\'93\\'63 "
            "\\'91\\'be\\'98\\'59\\par}",
            QStringLiteral("\u5c71\u7530 \u592a\u90ce\n") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome read = readAndWrite(c.rtf);
        // Must stop the test on a refusal, because the next line dereferences the optional.
        ASSERT_TRUE(read.text) << read.error;
        EXPECT_EQ(*read.text, c.text);
        // The written copy reads back to the same letters.
        const auto document = StyledDocument::fromData(c.rtf, StyledDocument::Format::rtf);
        const QByteArray written = document->write(document->text());
        EXPECT_EQ(StyledDocument::fromData(written, StyledDocument::Format::rtf)->text().string(), c.text);
    }
}

TEST(RtfDocument, ACodePageThatCannotBeDecodedIsRefused)
{
    // The escape \'e9 is what needs the page. The last check declares the same page without such a
    // byte and is read, so the declaration alone is no ground for refusal.
    const Outcome read = readAndWrite("{\\rtf1\\ansi\\ansicpg65012 Jos\\'e9\\par}");
    EXPECT_FALSE(read.text);
    EXPECT_EQ(read.error, "the document's text is in code page 65012, which cannot be read here");
    // Text without bytes above 127 reads the same in any page.
    EXPECT_EQ(readAndWrite("{\\rtf1\\ansi\\ansicpg65012 Jose\\par}").text, QStringLiteral("Jose\n"));
}
