/*
 * Runs the address recogniser over short texts and compares the substrings it reports with the
 * expected ones. Each case text is put behind a prefix, cut into tokens and searched, and the
 * reported ranges are turned back into strings. Two further tests look at the raw ranges: one for
 * a very long input, one for the unit in which offsets are counted.
 */
#include "Text/AddressRecogniser.h"

#include "Support/RecogniserTestSupport.h"

#include <gtest/gtest.h>

namespace veilbrook {
namespace {

using testing::kShiftingPrefix;
using testing::RecogniserCase;

// The matches carry only a start and a length, so the text passed to matchedTexts must be the very
// string the tokens were made from.
std::vector<std::string> addresses(const QString& text)
{
    const detect::TextTokens tokens(text);
    return testing::matchedTexts(text, detect::AddressRecogniser().find(tokens), DataDetectorMatch::Kind::address);
}

class AddressRecogniserCases : public ::testing::TestWithParam<RecogniserCase> { };

// Whole lists are compared, so an extra match, a missing one or a wrong order fails as much as a
// wrong boundary. An empty list demands that nothing is found.
TEST_P(AddressRecogniserCases, FindsExactlyTheAddresses)
{
    const RecogniserCase& c = GetParam();
    const QString text = kShiftingPrefix + QString::fromUtf8(c.text);
    EXPECT_EQ(addresses(text), c.expected) << c.text;
}

// The boundaries matter as much as the hit: the closing full stop after 20500 stays out, the one
// in "St." stays in, and an address may run over a line break while the name line above and the
// phone line below are left out.
INSTANTIATE_TEST_SUITE_P(UnitedStates, AddressRecogniserCases,
    ::testing::Values(RecogniserCase { "I live at 217 Lovers Lane with my wife", { "217 Lovers Lane" } },
        RecogniserCase { "Ship to 1600 Pennsylvania Ave NW, Washington, DC 20500.",
            { "1600 Pennsylvania Ave NW, Washington, DC 20500" } },
        RecogniserCase { "John Smith\n123 Main St. Apt 4B\nSpringfield, IL 62704\nPhone: 555-0100",
            { "123 Main St. Apt 4B\nSpringfield, IL 62704" } },
        RecogniserCase {
            "Send it to P.O. Box 104, Austin, TX 78701-1234 please", { "P.O. Box 104, Austin, TX 78701-1234" } },
        RecogniserCase {
            "The address is PSC 9009, Box 9725\nAPO AA 33274. Thanks", { "PSC 9009, Box 9725\nAPO AA 33274" } },
        RecogniserCase { "to USNS Bergman\nFPO AP 93757\nMobile", { "USNS Bergman\nFPO AP 93757" } },
        RecogniserCase { "stop at the corner of 11 Botley Road and Herceg Gateway.",
            { "the corner of 11 Botley Road and Herceg Gateway" } },
        RecogniserCase { "lost, send it to 99449 18 McPherson Road Suite 019 CHARLEROI Victoria? Thanks",
            { "99449 18 McPherson Road Suite 019 CHARLEROI Victoria" } }));

// A match is one unbroken range, so in the quoted mail the "> " marks between the lines are part
// of it, while the one before 91215 is not. A blank line ends an address, as before "Regards", and
// "12 Main St" must not take in the "Louis" that follows.
INSTANTIATE_TEST_SUITE_P(OtherCountries, AddressRecogniserCases,
    ::testing::Values(RecogniserCase { "Write to Flat 2, 10 Downing Street, London SW1A 2AA.",
                          { "Flat 2, 10 Downing Street, London SW1A 2AA" } },
        RecogniserCase { "PO Box 1234, Toronto ON M5V 3L9", { "PO Box 1234, Toronto ON M5V 3L9" } },
        RecogniserCase { "Office: 22 Baker Street, London NW1 6XE, United Kingdom",
            { "22 Baker Street, London NW1 6XE, United Kingdom" } },
        RecogniserCase { "90 Whitchurch Road\nToronto, ON M5V 2T6\nCanada\n\nRegards",
            { "90 Whitchurch Road\nToronto, ON M5V 2T6\nCanada" } },
        RecogniserCase { "Katrina Mota\n55470 72 Acheron Road Apt. 237 BUNDALAGUAH VIC\n655 437 108 office",
            { "55470 72 Acheron Road Apt. 237 BUNDALAGUAH VIC" } },
        RecogniserCase { "974 Via Roma 131\n Apt. 425\n Montafia\n Italy 39767",
            { "974 Via Roma 131\n Apt. 425\n Montafia\n Italy 39767" } },
        RecogniserCase { "Please send to Augsburger Strasse 36, Schuld.", { "Augsburger Strasse 36, Schuld" } },
        RecogniserCase { "Jose gave his address: 87331 Dunajska 56, Studenec", { "87331 Dunajska 56, Studenec" } },
        RecogniserCase { "> Alma Jensen\n> 91215 Harjukuja 54\n> Suite 318\n> SEINÄJOKI\n> Finland 38524\n",
            { "91215 Harjukuja 54\n> Suite 318\n> SEINÄJOKI\n> Finland 38524" } },
        RecogniserCase { "Sandra lives on Hansinegata 120 street.", { "Hansinegata 120" } },
        RecogniserCase {
            "Placeilivecom\n338 17 St Omers Road, Beauwelz, Belgium\n", { "338 17 St Omers Road, Beauwelz, Belgium" } },
        RecogniserCase { "at 12 Main St Louis Smith said", { "12 Main St" } },
        RecogniserCase {
            "770 26 rue des lieutemants Thomazo\nApt. 735", { "770 26 rue des lieutemants Thomazo\nApt. 735" } },
        RecogniserCase { "please update it to 2613 avenida praia 1 suite 463, mohács, hungary 24743",
            { "2613 avenida praia 1 suite 463, mohács, hungary 24743" } }));

// Each text has a number close to a word that could belong to an address. The last one shows that
// a flat or suite alone is not enough, though it may be part of a longer address.
INSTANTIATE_TEST_SUITE_P(NearMisses, AddressRecogniserCases,
    ::testing::Values(RecogniserCase { "I have 3 Main points to make", {} },
        RecogniserCase { "by invoking Article 50 of the Treaty on European Union", {} },
        RecogniserCase { "in 2019 Apple sold 100 phones", {} },
        RecogniserCase { "Windows 10 is installed on 4 Dell laptops", {} },
        RecogniserCase { "take 2 tablets by mouth via the road", {} },
        RecogniserCase { "Apt. 4 alone, Suite 5 alone", {} }));

// The text is about 400,000 characters of possible street words, so a search that recurses once
// per word could overflow the stack.
TEST(AddressRecogniser, LongRunsOfStreetWordsDoNotExhaustTheStack)
{
    QString text = QStringLiteral("12 ");
    for (int i = 0; i < 50000; ++i)
        text += QStringLiteral("Main St ");
    const detect::TextTokens tokens(text);
    const auto found = detect::AddressRecogniser().find(tokens);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].start, 0);
    // "12 " takes 3 characters and each "Main St " 8, so the limit allows little more than four
    // repeats: the match has to stop early and not swallow the run.
    EXPECT_LT(found[0].length, 40);
}

TEST(AddressRecogniser, ReportsUtf16Ranges)
{
    const QString text = kShiftingPrefix + QStringLiteral("at 217 Lovers Lane.");
    const detect::TextTokens tokens(text);
    const auto found = detect::AddressRecogniser().find(tokens);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].start, text.indexOf(u"217"));
    // "217 Lovers Lane" is 3 + 1 + 6 + 1 + 4 = 15 units; the full stop is not counted.
    EXPECT_EQ(found[0].length, 15);
}

} // namespace
} // namespace veilbrook
