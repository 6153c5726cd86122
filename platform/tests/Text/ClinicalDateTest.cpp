// Dates as clinical notes write them: a month and a day without the year,
// years alone in a history, and the ratios, scores and doses of the same shape.
#include "Support/RecognizerTestSupport.h"
#include "Text/DateRecognizer.h"

#include <gtest/gtest.h>

namespace veilbrook {
namespace {

using testing::RecognizerCase;

std::vector<std::string> dates(const char* utf8)
{
    const QString text = testing::kShiftingPrefix + QString::fromUtf8(utf8);
    const detect::TextTokens tokens(text);
    return testing::matchedTexts(text, detect::DateRecognizer().find(tokens), DataDetectorMatch::Kind::date);
}

class ClinicalDates : public ::testing::TestWithParam<RecognizerCase> { };

TEST_P(ClinicalDates, FindsExactlyTheDates)
{
    EXPECT_EQ(dates(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(MonthAndDay, ClinicalDates,
    ::testing::Values(RecognizerCase { "TRANS TO SMH 6/15 FOR CATH", { "6/15" } },
        RecognizerCase { "LBM 3/2, since 10/9 at home", { "3/2", "10/9" } },
        RecognizerCase { "ECHO 4/91: EF 45%", { "4/91" } },
        RecognizerCase { "admitted 11/2 (fall), seen on 5/5 and on 1/2", { "11/2", "5/5", "1/2" } },
        RecognizerCase { "ADMITTED 10/10 FROM OSH", { "10/10" } },
        RecognizerCase { "ADMITTED TO CCU 10/10, STARTED COUMADIN 5/5", { "10/10", "5/5" } },
        RecognizerCase { "HOSPITALIZED 10/10 FOR CP; SEEN IN CLINIC 2/4", { "10/10", "2/4" } }));

INSTANTIATE_TEST_SUITE_P(YearsInAHistory, ClinicalDates,
    ::testing::Values(RecognizerCase { "PMH: MI 1989, S/P CABG 1978, 1994", { "1989", "1978", "1994" } },
        RecognizerCase { "MI '89, REDO CABG \xE2\x80\x99"
                         "97.",
            { "'89",
                "\xE2\x80\x99"
                "97" } },
        RecognizerCase { "breast ca s/p lumpectomy 2018, dx 2016", { "2018", "2016" } }));

// Two digits after a procedure or a diagnosis, or with an apostrophe, are the year of a history.
INSTANTIATE_TEST_SUITE_P(TwoDigitYearsInAHistory, ClinicalDates,
    ::testing::Values(RecognizerCase { "PMH: CABG 81, Redo CABG 84, MI 92.", { "81", "84", "92" } },
        RecognizerCase { "STOPPED SMOKING 62' (40 PK YR)", { "62'" } },
        RecognizerCase { "prostate CA'88, s/p appy '75", { "'88", "'75" } },
        RecognizerCase { "s/p TKR 03; hx DVT 99 on coumadin", { "03", "99" } },
        RecognizerCase { "lap chole 07, hysterectomy 94", { "07", "94" } }));

INSTANTIATE_TEST_SUITE_P(SameShapeNoDate, ClinicalDates,
    ::testing::Values(RecognizerCase { "BP 120/80, HR 72", {} },
        RecognizerCase { "Strength 5/5 in all extremities", {} }, RecognizerCase { "2/6 SEM at LSB", {} },
        RecognizerCase { "1/2 NS at 75 cc/hr", {} }, RecognizerCase { "pain 7/10, 4/10 at rest", {} },
        RecognizerCase { "PSV 10/5 trial", {} }, RecognizerCase { "blood cx 2/2 bottles, abx day 3/5", {} },
        RecognizerCase { "ABG 7.38/44/92", {} }, RecognizerCase { "pupils 3/2 brisk, DTRs 2+/4", {} },
        RecognizerCase { "he is 5'10\" tall", {} }, RecognizerCase { "CABG 2000 units heparin", {} },
        RecognizerCase { "UO 1950 over the shift", {} }, RecognizerCase { "HR 81, BP 84/50, Na 138, K 3.8", {} },
        RecognizerCase { "age 84, CABG x 2, CABG x2", {} },
        RecognizerCase { "quit smoking 20 years ago, 40 pack yrs", {} }, RecognizerCase { "stent 18 mm", {} },
        RecognizerCase { "aspirin 81 mg, MI 12%", {} }, RecognizerCase { "s/p 3 stents, seen at 10:10", {} },
        RecognizerCase { "5'10\" and 6'2'' tall", {} },
        RecognizerCase { "seen by PT, 5/5 throughout; admitted with pain 10/10", {} },
        RecognizerCase { "CT TO L PLEURAVAC, AIR LEAK 3/7 WITH COUGH", {} }));

// Four digits that read as a year or as a time of day: "at" always makes
// them a time, and the words of a range do so in a note that writes its
// other times in four digits; a year in a history stays a year.
INSTANTIATE_TEST_SUITE_P(TimesOfDayAndYears, ClinicalDates,
    ::testing::Values(RecognizerCase { "REINTUBATED AT 2045 FOR HYPOXIA", {} },
        RecognizerCase { "pca started at 1915, 0.2mg demand", {} },
        RecognizerCase { "SITTER FROM 2000 TO 0600. NO FALLS", {} },
        RecognizerCase { "FAMILY STAYED UNTIL 1930; RESTING SINCE 0115", {} },
        RecognizerCase { "npo after midnight, bedrest till 2015 then 0400 labs", {} },
        // Without a time in four digits elsewhere, the same words cue a year.
        RecognizerCase { "lived in Ohio from 1950 until 2010", { "1950", "2010" } },
        // In a note with times, a history keeps its years.
        RecognizerCase { "HX DM SINCE 2001, CABG 2019. INSULIN DUE AT 0800", { "2001", "2019" } },
        RecognizerCase { "moved here in 2000, seen at 0730", { "2000" } },
        RecognizerCase { "MI 1998 AT 2030", { "1998" } }));

} // namespace
} // namespace veilbrook
