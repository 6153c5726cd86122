/*
 * Checks two recognizers on text in languages other than English. The date recognizer gets only
 * the tokens and no language, so one instance has to read Spanish, French, German, Italian and
 * Portuguese dates, even mixed in one text. The phone recognizer does depend on language: it gets
 * spans that say which part of the text is in which language. Both compare the full list of
 * matched strings.
 */
#include "Text/LocalDateRecognizer.h"

#include "Support/RecognizerTestSupport.h"
#include "Text/PhoneNumberRecognizer.h"
#include "Text/TextTokens.h"

#include <gtest/gtest.h>

namespace veilbrook {
namespace {

using testing::kShiftingPrefix;
using testing::RecognizerCase;

class LocalDateRecognizerCases : public ::testing::TestWithParam<RecognizerCase> { };

TEST_P(LocalDateRecognizerCases, FindsExactlyTheDates)
{
    const RecognizerCase& c = GetParam();
    const QString text = kShiftingPrefix + QString::fromUtf8(c.text);
    const detect::TextTokens tokens(text);
    const auto found = detect::LocalDateRecognizer().find(tokens);
    EXPECT_EQ(testing::matchedTexts(text, found, DataDetectorMatch::Kind::date), c.expected) << c.text;
}

// A day with a month is enough, and so is a month with a year. A lone year needs a word such as
// "desde", "seit" or "dal" before it, and that word stays outside the match: "desde 2009" gives
// "2009". A weekday before the date is part of it.
INSTANTIATE_TEST_SUITE_P(Positives, LocalDateRecognizerCases,
    ::testing::Values(RecognizerCase { "Ingresó el 3 de junio de 2011.", { "3 de junio de 2011" } },
        RecognizerCase { "revisión el lunes 22 de septiembre de 2014", { "lunes 22 de septiembre de 2014" } },
        RecognizerCase { "hospitalisé le 1er octobre 2023 puis", { "1er octobre 2023" } },
        RecognizerCase { "am Montag, 4. März 2024 aufgenommen", { "Montag, 4. März 2024" } },
        RecognizerCase { "vom 3. Juni 2023 bis zum 14. Juni 2023", { "3. Juni 2023", "14. Juni 2023" } },
        RecognizerCase { "ricoverato il 3 giugno 2023", { "3 giugno 2023" } },
        RecognizerCase { "internado em 3 de junho de 2023", { "3 de junho de 2023" } },
        RecognizerCase { "fiebre el 15 de agosto", { "15 de agosto" } },
        RecognizerCase { "colecistectomía en marzo de 2014", { "marzo de 2014" } },
        RecognizerCase { "Entlassung im Dezember 2022.", { "Dezember 2022" } },
        RecognizerCase { "fecha 03-ene-2019 y 5 dic. 2020", { "03-ene-2019", "5 dic. 2020" } },
        RecognizerCase { "hipertensión desde 2009, diabetes depuis 2010, Asthma seit 2005, dal 2012, ano 2018",
            { "2009", "2010", "2005", "2012", "2018" } }));

// In "12.3 de junio" the 3 ends a decimal number, so "3 de junio" must not be cut out of it.
// "desde 1500 mg" shows that the leading word alone doesn't make a number a year.
INSTANTIATE_TEST_SUITE_P(NearMisses, LocalDateRecognizerCases,
    ::testing::Values(
        // A month alone, an abbreviation without its day and year, a quantity after "en".
        RecognizerCase { "En mayo mejoró.", {} }, RecognizerCase { "Il mar era calmo, set di strumenti.", {} },
        RecognizerCase { "en 2000 pacientes, desde 1500 mg", {} }, RecognizerCase { "Marco Bianchi", {} },
        RecognizerCase { "dosis 12.3 de junio", {} }));

struct RegionCase {
    Language language;
    const char* text;
    std::vector<std::string> expected;
};

class PhonesInLanguages : public ::testing::TestWithParam<RegionCase> { };

// Numbers written without an international prefix are read in the formats of
// the countries that speak the paragraph's language.
TEST_P(PhonesInLanguages, NationalFormatsOfTheLanguage)
{
    const RegionCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    // One span covers the whole text, so each number falls under the case's language. Its end is
    // counted in QString units, not in the bytes of the UTF-8 source.
    const std::vector<LanguageSpan> spans { { 0, text.size(), c.language } };
    // The region "US" is the same in both calls, so the spans alone make the difference between
    // finding the numbers and finding none.
    const auto found = detect::PhoneNumberRecognizer("US", spans).find(text);
    EXPECT_EQ(testing::matchedTexts(text, found, DataDetectorMatch::Kind::phoneNumber), c.expected) << c.text;
    // Read as English, the same text finds none of them.
    EXPECT_TRUE(testing::matchedTexts(
        text, detect::PhoneNumberRecognizer("US").find(text), DataDetectorMatch::Kind::phoneNumber)
                    .empty())
        << c.text;
}

// "912 53 25 20" and "912 345 678" both have nine digits and open with 912, but each is tested
// under its own language and grouping.
INSTANTIATE_TEST_SUITE_P(Regions, PhonesInLanguages,
    ::testing::Values(RegionCase { Language::spanish, "llamar al 912 53 25 20 o al 981.33.40.00",
                          { "912 53 25 20", "981.33.40.00" } },
        RegionCase { Language::italian, "il figlio risponde al 333 1234567", { "333 1234567" } },
        RegionCase { Language::portuguese, "o filho atende no 912 345 678", { "912 345 678" } }));

} // namespace
} // namespace veilbrook
