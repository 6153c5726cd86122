#include "Text/CalendarWords.h"

#include <gtest/gtest.h>

namespace veilbrook::detect {
namespace {

// Each word gets its code in both lists at once; the shape test that rules
// most words out must not rule out a listed one in any case or at the edges
// of the length the lists allow.
TEST(CalendarWords, CodesEachWordInBothLists)
{
    struct Case {
        const char16_t* word;
        int english;
        int local;
    };
    const Case cases[] = {
        { u"March", 3, 0 },
        { u"MAR", 15, 0 },
        { u"Sept", 21, 21 },
        { u"September", 9, 0 },
        { u"may", 5, 0 },
        { u"Thurs", CalendarWords::englishWeekdayAbbreviation, 0 },
        { u"Wednesday", CalendarWords::englishWeekday, 0 },
        { u"Juni", 0, 6 },
        { u"MÄRZ", 0, 3 },
        { u"septiembre", 0, 9 },
        { u"Donnerstag", 0, CalendarWords::localWeekday },
        { u"desde", 0, CalendarWords::localYearCue },
        { u"dall'anno", 0, CalendarWords::localYearCue },
        { u"Mars", 0, 3 },
        { u"AT\u00C9", 0, CalendarWords::localYearCue }, // a last letter beyond ASCII, lower-cased
        { u"\u00C9n", 0, 0 },
        { u"LUNED\u00CC", 0, CalendarWords::localWeekday },
        { u"marc", 0, 0 },
        { u"en", 0, 0 }, // listed, but shorter than any word looked up
        { u"Septembers", 0, 0 },
        { u"12", 0, 0 },
    };
    for (const Case& c : cases) {
        const QString text = QStringLiteral("x ") + QString::fromUtf16(c.word) + QStringLiteral(" y");
        // Over tokens whose words were looked up as the text was cut, and
        // over tokens whose words were not.
        for (const WordCodes* codes : { &CalendarWords::codes(), static_cast<const WordCodes*>(nullptr) }) {
            const TextTokens tokens(text, codes);
            ASSERT_EQ(tokens.count(), 5) << text.toStdString();
            const CalendarWords words(tokens);
            EXPECT_EQ(words.english(2), c.english) << text.toStdString();
            EXPECT_EQ(words.local(2), c.local) << text.toStdString();
            for (const qsizetype i : { qsizetype(-1), qsizetype(0), qsizetype(1), qsizetype(5) }) {
                EXPECT_EQ(words.english(i), 0);
                EXPECT_EQ(words.local(i), 0);
            }
        }
    }
    EXPECT_EQ(CalendarWords::localCodeOfLower(u"segunda-feira"), CalendarWords::localWeekday);
    EXPECT_EQ(CalendarWords::localCodeOfLower(u"Segunda-feira"), 0);
}

} // namespace
} // namespace veilbrook::detect
