/*
 * Pins down which substrings the address recognizer reports, and where each one begins and ends.
 * The parameterized suites share one test body, which puts a prefix before the case text,
 * tokenizes it, runs the search and compares the strings. Beyond ordinary addresses they probe the
 * limits of the search: a street with its type first or last may have five name words before the
 * number, and with a sixth the match starts one word later. Two plain tests check the raw ranges,
 * for a huge input and for UTF-16 offsets.
 */
#include "Text/AddressRecognizer.h"

#include "Support/RecognizerTestSupport.h"

#include <gtest/gtest.h>

namespace veilbrook {
namespace {

using testing::kShiftingPrefix;
using testing::RecognizerCase;

// Turns text into the list of address strings found in it: the tokens give the recognizer its
// words, find returns ranges, and matchedTexts drops other kinds and cuts each range out of the
// text. The same string has to serve both steps, since the offsets mean nothing in another one.
std::vector<std::string> addresses(const QString& text)
{
    const detect::TextTokens tokens(text);
    return testing::matchedTexts(text, detect::AddressRecognizer().find(tokens), DataDetectorMatch::Kind::address);
}

// The fixture holds no state; it only ties the case type to the test body, so a new suite needs
// nothing but another INSTANTIATE_TEST_SUITE_P. GoogleTest numbers the cases by position, so a
// case inserted in the middle shifts the numbers of those after it.
class AddressRecognizerCases : public ::testing::TestWithParam<RecognizerCase> { };

TEST_P(AddressRecognizerCases, FindsExactlyTheAddresses)
{
    const RecognizerCase& c = GetParam();
    // The prefix ends in a line break, so each case text starts on a line of its own. The literals
    // are decoded as UTF-8 because some hold letters beyond ASCII, such as "SEINÄJOKI" and
    // "mohács"; matchedTexts encodes back to UTF-8, so the comparison is byte for byte.
    const QString text = kShiftingPrefix + QString::fromUtf8(c.text);
    // The case text is added to the failure message because the test name shows only the suite and
    // the number of the case.
    EXPECT_EQ(addresses(text), c.expected) << c.text;
}

// Besides street addresses these cover post boxes, military mail and street corners, which follow
// rules of their own: a box needs no street, and "USNS Bergman" counts together with its FPO line.
// Words around the address stay out, such as "please" after the ZIP code 78701-1234 or the
// "Mobile" line after 93757.
INSTANTIATE_TEST_SUITE_P(UnitedStates, AddressRecognizerCases,
    ::testing::Values(RecognizerCase { "I live at 217 Lovers Lane with my wife", { "217 Lovers Lane" } },
        RecognizerCase { "Ship to 1600 Pennsylvania Ave NW, Washington, DC 20500.",
            { "1600 Pennsylvania Ave NW, Washington, DC 20500" } },
        RecognizerCase { "John Smith\n123 Main St. Apt 4B\nSpringfield, IL 62704\nPhone: 555-0100",
            { "123 Main St. Apt 4B\nSpringfield, IL 62704" } },
        RecognizerCase {
            "Send it to P.O. Box 104, Austin, TX 78701-1234 please", { "P.O. Box 104, Austin, TX 78701-1234" } },
        RecognizerCase {
            "The address is PSC 9009, Box 9725\nAPO AA 33274. Thanks", { "PSC 9009, Box 9725\nAPO AA 33274" } },
        // A post box by every name.
        RecognizerCase { "Write to Post Office Box 7 now", { "Post Office Box 7" } },
        RecognizerCase { "Write to Postbox 12 now", { "Postbox 12" } },
        RecognizerCase { "Write to POBOX 3 now", { "POBOX 3" } },
        RecognizerCase { "to USNS Bergman\nFPO AP 93757\nMobile", { "USNS Bergman\nFPO AP 93757" } },
        RecognizerCase { "stop at the corner of 11 Botley Road and Herceg Gateway.",
            { "the corner of 11 Botley Road and Herceg Gateway" } },
        // No number anywhere: a corner needs none.
        RecognizerCase { "meet at the corner of Botley Road and Herceg Gateway.",
            { "the corner of Botley Road and Herceg Gateway" } },
        // A number on the next line is no house number of the street.
        RecognizerCase { "He lives on Lovers Lane\n217 was his score", {} },
        RecognizerCase { "lost, send it to 99449 18 McPherson Road Suite 019 CHARLEROI Victoria? Thanks",
            { "99449 18 McPherson Road Suite 019 CHARLEROI Victoria" } }));

// The order of the parts varies by country: the number may come before the street, after it as in
// "Augsburger Strasse 36", or on both sides as in "974 Via Roma 131". The postal code may follow
// the town or the country. Lower-case text has to work too, as the Hungarian case shows, and in
// the Australian one the phone number on the next line must not be taken for a postal code.
INSTANTIATE_TEST_SUITE_P(OtherCountries, AddressRecognizerCases,
    ::testing::Values(RecognizerCase { "Write to Flat 2, 10 Downing Street, London SW1A 2AA.",
                          { "Flat 2, 10 Downing Street, London SW1A 2AA" } },
        RecognizerCase { "PO Box 1234, Toronto ON M5V 3L9", { "PO Box 1234, Toronto ON M5V 3L9" } },
        RecognizerCase { "Office: 22 Baker Street, London NW1 6XE, United Kingdom",
            { "22 Baker Street, London NW1 6XE, United Kingdom" } },
        RecognizerCase { "90 Whitchurch Road\nToronto, ON M5V 2T6\nCanada\n\nRegards",
            { "90 Whitchurch Road\nToronto, ON M5V 2T6\nCanada" } },
        RecognizerCase { "Katrina Mota\n55470 72 Acheron Road Apt. 237 BUNDALAGUAH VIC\n655 437 108 office",
            { "55470 72 Acheron Road Apt. 237 BUNDALAGUAH VIC" } },
        RecognizerCase { "974 Via Roma 131\n Apt. 425\n Montafia\n Italy 39767",
            { "974 Via Roma 131\n Apt. 425\n Montafia\n Italy 39767" } },
        RecognizerCase { "Please send to Augsburger Strasse 36, Schuld.", { "Augsburger Strasse 36, Schuld" } },
        RecognizerCase { "Jose gave his address: 87331 Dunajska 56, Studenec", { "87331 Dunajska 56, Studenec" } },
        RecognizerCase { "> Alma Jensen\n> 91215 Harjukuja 54\n> Suite 318\n> SEINÄJOKI\n> Finland 38524\n",
            { "91215 Harjukuja 54\n> Suite 318\n> SEINÄJOKI\n> Finland 38524" } },
        RecognizerCase { "Sandra lives on Hansinegata 120 street.", { "Hansinegata 120" } },
        RecognizerCase {
            "Placeilivecom\n338 17 St Omers Road, Beauwelz, Belgium\n", { "338 17 St Omers Road, Beauwelz, Belgium" } },
        RecognizerCase { "at 12 Main St Louis Smith said", { "12 Main St" } },
        RecognizerCase {
            "770 26 rue des lieutemants Thomazo\nApt. 735", { "770 26 rue des lieutemants Thomazo\nApt. 735" } },
        RecognizerCase { "please update it to 2613 avenida praia 1 suite 463, mohács, hungary 24743",
            { "2613 avenida praia 1 suite 463, mohács, hungary 24743" } }));

// These guard against matches that are too eager. A number before a capitalised word is not enough
// ("2019 Apple", "4 Dell"), nor is a street word further along the sentence ("2 tablets by mouth
// via the road"). When a rule is loosened to find more streets, these are the cases likely to
// break first.
INSTANTIATE_TEST_SUITE_P(NearMisses, AddressRecognizerCases,
    ::testing::Values(RecognizerCase { "I have 3 Main points to make", {} },
        RecognizerCase { "by invoking Article 50 of the Treaty on European Union", {} },
        RecognizerCase { "in 2019 Apple sold 100 phones", {} },
        RecognizerCase { "Windows 10 is installed on 4 Dell laptops", {} },
        RecognizerCase { "take 2 tablets by mouth via the road", {} },
        RecognizerCase { "Apt. 4 alone, Suite 5 alone", {} }));

// Streets whose house number comes as late as a street allows: each name word
// with a hyphen, a second word and a full stop, after a long run of words
// that start nothing.
INSTANTIATE_TEST_SUITE_P(FarHouseNumbers, AddressRecognizerCases,
    ::testing::Values(RecognizerCase { "Note: Rue. Ana-Bo. Ana-Bo. Ana-Bo. Ana-Bo. Ana-Bo. 12 is it",
                          { "Rue. Ana-Bo. Ana-Bo. Ana-Bo. Ana-Bo. Ana-Bo. 12" } },
        RecognizerCase { "Note: Ana-Bo. Ana-Bo. Ana-Bo. Ana-Bo. Ana-Bo. Rd. 12 is it",
            { "Ana-Bo. Ana-Bo. Ana-Bo. Ana-Bo. Ana-Bo. Rd. 12" } },
        RecognizerCase { "Going Home Again Over There Every Single Day Since The Early Days Of Many Summers With "
                         "Our Old Friends, Ana-Bo. Ana-Bo. Ana-Bo. Ana-Bo. Ana-Bo. Rd. 12 is it",
            { "Ana-Bo. Ana-Bo. Ana-Bo. Ana-Bo. Ana-Bo. Rd. 12" } },
        // One name word too many: the street starts at the second.
        RecognizerCase { "Going Home Again Over There Every Single Day Since The Early Days Of Many Summers With "
                         "Our Old Friends, Ana-Bo. Ana-Bo. Ana-Bo. Ana-Bo. Ana-Bo. Ana-Bo. Rd. 12 is it",
            { "Ana-Bo. Ana-Bo. Ana-Bo. Ana-Bo. Ana-Bo. Rd. 12" } }));

// A street that starts with a word: with a street type first or last, a
// compound street, a flat, or after words that announce an address.
INSTANTIATE_TEST_SUITE_P(StartingWithAWord, AddressRecognizerCases,
    ::testing::Values(RecognizerCase { "Ship to Via Roma 12.", { "Via Roma 12." } },
        RecognizerCase { "Came from Feldstrasse 12.", { "Feldstrasse 12." } },
        RecognizerCase { "Ship to Apt 5, 12 Main St", { "Apt 5, 12 Main St" } },
        RecognizerCase { "Write to Ana Bo Rd 12 now", { "Ana Bo Rd 12" } },
        RecognizerCase { "Write to Ana Bo Rd. 12 now", { "Ana Bo Rd. 12" } },
        // The third name word before the number, as far as an announced one goes.
        RecognizerCase { "He lives at Ana. Bo. Cy. 12.", { "Ana. Bo. Cy. 12." } },
        RecognizerCase { "He lives at Ana. Bo. Cy. Di. 12.", { "Bo. Cy. Di. 12." } },
        RecognizerCase { "Saw Ana Bo Cy 12 times", {} }));

// With 50,000 repeats the input holds 100,000 words, each of which could continue the street. The
// search must neither recurse through them all nor return them as one address.
TEST(AddressRecognizer, LongRunsOfStreetWordsDoNotExhaustTheStack)
{
    QString text = QStringLiteral("12 ");
    for (int i = 0; i < 50000; ++i)
        text += QStringLiteral("Main St ");
    const detect::TextTokens tokens(text);
    const auto found = detect::AddressRecognizer().find(tokens);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].start, 0);
    // Only the first match is checked: it has to start at the 12 and end within 39 characters,
    // which leaves room for about four repeats. How the rest of the run is divided is left open.
    EXPECT_LT(found[0].length, 40);
}

TEST(AddressRecognizer, ReportsUtf16Ranges)
{
    const QString text = kShiftingPrefix + QStringLiteral("at 217 Lovers Lane.");
    const detect::TextTokens tokens(text);
    const auto found = detect::AddressRecognizer().find(tokens);
    ASSERT_EQ(found.size(), 1u);
    // The prefix is 12 UTF-16 units long, since its first emoji takes two, and "at " adds 3, so
    // the match starts at 15. Counting code points would give 14 and UTF-8 bytes 24, so an offset
    // in the wrong unit fails here.
    EXPECT_EQ(found[0].start, text.indexOf(u"217"));
    EXPECT_EQ(found[0].length, 15);
}

} // namespace
} // namespace veilbrook
