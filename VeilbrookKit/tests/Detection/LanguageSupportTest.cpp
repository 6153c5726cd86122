#include "Detection/LanguageSupport.h"

#include "Detection/LineChunks.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace veilbrook;

namespace {

const QString kSpanish = QStringLiteral("El paciente tiene dolor de cabeza y no quiere comer desde el martes.");
// As long as the Spanish text, in English.
const QString kEnglish = QStringLiteral("The patient has a bad headache and does not want to eat since Monday");

} // namespace

// The languages of a text are shared among the detectors reading it: each
// reader gets the answer for its own characters, whether the text is the same
// string, an equal copy, another text of the same length, or raw characters.
TEST(LanguageSupport, EachTextGetsTheLanguagesOfItsOwnCharacters)
{
    ASSERT_EQ(kSpanish.size(), kEnglish.size());
    const std::vector<LanguageSpan> spanish { { 0, kSpanish.size(), Language::spanish, true } };
    const std::vector<LanguageSpan> english { { 0, kEnglish.size(), Language::english, true } };
    EXPECT_EQ(LanguageSupport::spans(kSpanish), spanish);
    EXPECT_EQ(LanguageSupport::spans(kSpanish), spanish);
    EXPECT_EQ(LanguageSupport::spans(QString(kSpanish.constData(), kSpanish.size())), spanish);
    EXPECT_EQ(LanguageSupport::spans(kEnglish), english);
    EXPECT_EQ(LanguageSupport::foreignSpans(kSpanish), spanish);
    EXPECT_TRUE(LanguageSupport::foreignSpans(kEnglish).empty());

    // Raw characters changed in place between two readings.
    std::vector<QChar> buffer(kSpanish.begin(), kSpanish.end());
    const QString raw = QString::fromRawData(buffer.data(), qsizetype(buffer.size()));
    EXPECT_EQ(LanguageSupport::spans(raw), spanish);
    std::copy(kEnglish.begin(), kEnglish.end(), buffer.begin());
    EXPECT_EQ(LanguageSupport::spans(raw), english);

    // Readers on several threads at once.
    std::vector<std::jthread> readers;
    std::vector<int> right(8, 0);
    for (std::size_t k = 0; k < right.size(); ++k)
        readers.emplace_back([&, k] {
            for (int round = 0; round < 50; ++round) {
                const QString text = (k + round) % 2 ? kSpanish : QString(kEnglish.constData(), kEnglish.size());
                right[k] += LanguageSupport::spans(text) == ((k + round) % 2 ? spanish : english);
            }
        });
    readers.clear();
    for (const int r : right)
        EXPECT_EQ(r, 50);
}

// The chunks of a long text are parts of one block, several of the same
// length: each part gets the languages of its own units, however often and
// in whatever order the parts are asked for, and once the text has been read
// its languages are let go, and its block with them.
TEST(LanguageSupport, PartsOfOneTextGetTheLanguagesOfTheirOwnUnits)
{
    const QString text = kSpanish + u'\n' + kEnglish + u'\n' + kSpanish;
    const qsizetype n = kSpanish.size();
    const std::vector<LanguageSpan> spanish { { 0, n, Language::spanish, true } };
    const std::vector<LanguageSpan> english { { 0, n, Language::english, true } };
    struct Case {
        TextRange range;
        const std::vector<LanguageSpan>* spans;
    };
    const std::vector<Case> cases {
        { { 0, n }, &spanish },
        { { n + 1, 2 * n + 1 }, &english },
        { { 2 * n + 2, 3 * n + 2 }, &spanish },
        { { n + 1, 2 * n + 1 }, &english },
        { { 0, n }, &spanish },
    };
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) {
            const QString part = sharedPart(text, c.range);
            EXPECT_EQ(LanguageSupport::spans(part), *c.spans) << c.range.start;
        }
    EXPECT_FALSE(text.isDetached());
    LanguageSupport::forgetSpansOf(text);
    EXPECT_TRUE(text.isDetached());
}
