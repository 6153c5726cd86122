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
    for (qsizetype size = 5; size < rtf.size(); ++size)
        (void)readAndWrite(rtf.left(size));
}
