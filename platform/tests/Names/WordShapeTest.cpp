#include "Names/WordShape.h"

#include "Names/CueTable.h"
#include "VeilbrookPlatform/NameLexicon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veilbrook::nametagging {
namespace {

// An unknown word ending as a drug or a medical term does, with at least three letters before the ending, looks
// clinical; a word that only is such an ending, or has it elsewhere, does not.
TEST(WordShape, TellsWordsShapedLikeDrugsAndMedicalTerms)
{
    const struct {
        std::u16string_view lower;
        bool clinical;
    } cases[] = {
        { u"lisinopril", true },
        { u"atorvastatin", true },
        { u"appendectomy", true },
        { u"cardiology", true },
        { u"xyzase", true },
        { u"pril", false },
        { u"xxpril", false },
        { u"xxxpril", true },
        { u"prilosec", false },
        { u"mary", false },
        { u"", false },
        { u"caf\u00e9", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(looksClinical(c.lower), c.clinical) << std::string(c.lower.begin(), c.lower.end());
}

// Abbreviations such as "wks" or "hx" have no vowel ("y" counts as one); a letter beyond ASCII passes for one.
TEST(WordShape, TellsWordsWithoutAVowel)
{
    const struct {
        std::u16string_view lower;
        bool vowel;
    } cases[] = {
        { u"wks", false },
        { u"hx", false },
        { u"rtc", false },
        { u"", false },
        { u"lynn", true },
        { u"mary", true },
        { u"br\u00f8d", true },
        { u"ch\u0159", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(hasVowel(c.lower), c.vowel) << std::string(c.lower.begin(), c.lower.end());
}

// Words are passed over four at a time only while none of the four holds a bit asked for: the word returned is
// never past the first word that holds one, and every word before it holds none. With nothing asked, none is
// passed over.
TEST(WordShape, PassesOverWordsOnlyWhileNoneHoldsTheBitsAskedFor)
{
    const std::uint64_t repeatable = bitsOf([](Word& w) { w.repeatable = true; });
    const std::uint64_t pairStart = bitsOf([](Word& w) { w.pairStartShape = true; });
    ASSERT_NE(repeatable, 0u);
    ASSERT_NE(pairStart, 0u);
    ASSERT_EQ(repeatable & pairStart, 0u);
    for (int n = 0; n <= 11; ++n)
        for (int marked = 0; marked <= n; ++marked)
            for (int from = 0; from <= n; ++from) {
                std::vector<Word> words(static_cast<std::size_t>(n));
                for (Word& w : words) {
                    w.pairStartShape = true; // a bit not asked for
                    w.start = 0xFFFFFFFFu;
                }
                if (marked < n)
                    words[std::size_t(marked)].repeatable = true;
                const int got = passWithout(words.data(), from, n, repeatable);
                const int firstMarked = marked < n && marked >= from ? marked : n;
                EXPECT_GE(got, from) << n << " " << marked << " " << from;
                EXPECT_LE(got, firstMarked) << n << " " << marked << " " << from;
                // Only whole groups of four are passed over; the last few words are left to the caller.
                EXPECT_EQ((got - from) % 4, 0) << n << " " << marked << " " << from;
                EXPECT_LT(firstMarked - got, 4) << n << " " << marked << " " << from;
                EXPECT_EQ(passWithout(words.data(), from, n, 0), from);
            }
}

// A word that a reading looks for by its letters keeps what a word's shape keeps of it: its cues, or for a word of
// none the low half of the lexicon's hash.
TEST(WordShape, KnowsAWordByItsCuesOrItsHash)
{
    const KnownWord cued(u"is");
    EXPECT_TRUE(cued.hasCue);
    EXPECT_EQ(cued.cueOrKey, cueTable().find(u"is", NameLexicon::hash(u"is")));
    const KnownWord plain(u"call");
    EXPECT_FALSE(plain.hasCue);
    EXPECT_EQ(plain.cueOrKey, static_cast<std::uint32_t>(NameLexicon::hash(u"call")));
}

} // namespace
} // namespace veilbrook::nametagging
