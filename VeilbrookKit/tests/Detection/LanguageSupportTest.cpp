#include "Detection/LanguageSupport.h"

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
