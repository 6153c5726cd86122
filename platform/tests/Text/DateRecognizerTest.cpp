/*
 * Runs the date recognizer alone on tokenized text, before overlaps between matches are settled. A
 * shared table test puts a prefix in front of each text and compares the complete list of matched
 * strings, so a missed date, an extra one, a wrong order or a wrong boundary all fail. The
 * positive table shows the accepted spellings, and the near misses show how little has to change
 * for the same shape to be refused. A last test looks at the raw offsets.
 */
#include "Text/DateRecognizer.h"

#include "Support/RecognizerTestSupport.h"

#include <gtest/gtest.h>

namespace veilbrook {
namespace {

using testing::kShiftingPrefix;
using testing::RecognizerCase;

// Cuts the matches out of the same string that the tokens were built from, since offsets into any
// other string would give different text.
std::vector<std::string> dates(const QString& text)
{
    const detect::TextTokens tokens(text);
    return testing::matchedTexts(text, detect::DateRecognizer().find(tokens), DataDetectorMatch::Kind::date);
}

class DateRecognizerCases : public ::testing::TestWithParam<RecognizerCase> { };

TEST_P(DateRecognizerCases, FindsExactlyTheDatesAfterAShiftingPrefix)
{
    const RecognizerCase& c = GetParam();
    const QString text = kShiftingPrefix + QString::fromUtf8(c.text);
    EXPECT_EQ(dates(text), c.expected) << c.text;
}

// Either order of day and month is read when the numbers allow only one: 4/14 has its month first,
// 14/04 its day. A sentence's full stop stays outside the match, while the one in "Dec. 5" stays
// inside. A lone year is found after words such as "in", "Since" or "During", without those words.
INSTANTIATE_TEST_SUITE_P(Positives, DateRecognizerCases,
    ::testing::Values(RecognizerCase { "born on 4/14/1962.", { "4/14/1962" } },
        RecognizerCase { "seen 14/04/62 and 3-5-2020", { "14/04/62", "3-5-2020" } },
        RecognizerCase { "due 01.02.2023 at noon", { "01.02.2023" } },
        RecognizerCase { "Date: 1978-04-13 12:20:39\nName", { "1978-04-13 12:20:39" } },
        RecognizerCase { "at 2020-06-20T14:11:22Z sharp", { "2020-06-20T14:11:22Z" } },
        RecognizerCase { "on 2021-03-04T09:15:00+02:00.", { "2021-03-04T09:15:00+02:00" } },
        RecognizerCase { "admitted March 3rd, 2019 at 10:30 am", { "March 3rd, 2019 at 10:30 am" } },
        RecognizerCase { "on Monday, 12 January 2015 we", { "Monday, 12 January 2015" } },
        RecognizerCase { "Tue, Dec. 5 in clinic", { "Tue, Dec. 5" } },
        RecognizerCase { "the 21st of September 1999", { "21st of September 1999" } },
        RecognizerCase { "from Sept 2001 to Jan 2003", { "Sept 2001", "Jan 2003" } },
        // A day and a month, and the longer date the month opens: both are reported.
        RecognizerCase { "Box 12 March 4, 1961", { "12 March", "March 4, 1961" } },
        RecognizerCase { "founded in 1978. Since 1985", { "1978", "1985" } },
        RecognizerCase { "During 1980, the Act of 2001 and a 2017 Polish film", { "1980", "2001", "2017" } },
        RecognizerCase { "last visit 3/2019 was fine", { "3/2019" } },
        RecognizerCase { "12-Jan-2020 review", { "12-Jan-2020" } },
        RecognizerCase { "SEEN DECEMBER 5, 2019 AND aPR. 2020", { "DECEMBER 5, 2019", "aPR. 2020" } },
        RecognizerCase { "paid May-2021, Jun-21 and Jan/2019", { "May-2021", "Jun-21", "Jan/2019" } },
        RecognizerCase { "seen 21.5.21 and 21.5.2021", { "21.5.21", "21.5.2021" } },
        RecognizerCase { "am 18. September 1995 geboren", { "18. September 1995" } },
        RecognizerCase { "due Mar-21-2024.", { "Mar-21-2024" } }));

// Many of these sit one step from an accepted form. "21.5.21" is a date but "2.5.21" is not,
// "Jun-21" is but "Mar-2" is not, and "3/2019" is but "3/4" is not. Numbers outside the calendar,
// such as month 13 or day 32, refuse the whole match instead of leaving a shorter one.
INSTANTIATE_TEST_SUITE_P(NearMisses, DateRecognizerCases,
    ::testing::Values(RecognizerCase { "version 1.2.3 released", {} },
        RecognizerCase { "ratio 3/4 of 12/20 cases", {} }, RecognizerCase { "IP 10.12.1.20 and 1.2.10", {} },
        RecognizerCase { "call 60-56-85-91 now", {} }, RecognizerCase { "a total of 2000 people", {} },
        RecognizerCase { "she scored 1984 points in 2020%", {} },
        RecognizerCase { "13/13/2020 and 2020-13-01 and 32.01.2020", {} },
        RecognizerCase { "You may go in March.", {} },
        // A weekday names no day of the calendar on its own; with a date it is part of it (above).
        RecognizerCase { "We'll meet Tuesday at noon", {} },
        RecognizerCase { "mr. elliott flew on friday morning", {} },
        RecognizerCase { "PT REFUSED SHOWER SAT, WILL RETRY SUNDAY", {} },
        RecognizerCase { "item 1978-1 and 19780", {} }, RecognizerCase { "Mon 3rdparty", {} },
        RecognizerCase { "Mayday 5 and Junes 2019, Sunday's", {} },
        RecognizerCase { "versions 2.5.21 and 1.10.12", {} }, RecognizerCase { "I counted to 18. May I go?", {} },
        RecognizerCase { "part Mar-2 and May-21-3", {} }));

TEST(DateRecognizer, ReportsUtf16Ranges)
{
    const QString text = kShiftingPrefix + QStringLiteral("on 4/14/1962");
    const detect::TextTokens tokens(text);
    const auto found = detect::DateRecognizer().find(tokens);
    ASSERT_EQ(found.size(), 1u);
    // The expected start is looked up in the combined text, so it stays right if the prefix
    // changes. Both sides count UTF-16 units, as QString does.
    EXPECT_EQ(found[0].start, text.indexOf(u"4/14"));
    EXPECT_EQ(found[0].length, 9);
    EXPECT_FALSE(found[0].url.has_value());
}

} // namespace
} // namespace veilbrook
