#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace veilbrook::nametagging {

// A word a reading looks for by its letters ("is", "him"), as a literal written where it is looked for.
template <std::size_t N> struct Letters {
    constexpr Letters(const char16_t (&lower)[N]) { std::copy_n(lower, N, units); }
    constexpr std::u16string_view view() const { return { units, N - 1 }; }
    char16_t units[N];
};

// What a word's shape keeps of such a word: its cues, or for a word of none the low half of the lexicon's hash.
// A word of plain ASCII that is this word keeps the same, so nearly any other is told apart without a look at
// its characters.
struct KnownWord {
    explicit KnownWord(std::u16string_view lower);
    std::uint32_t cueOrKey = 0;
    bool hasCue = false;
};

enum class Gap : std::uint8_t { start, space, dot, lineBreak, sentenceEnd, comma, colon, other };

// What a word's own characters say of it, whatever stands around it.
struct WordShape {
    // The word's cues, or for a word of none the low half of the lexicon's hash of the lower-cased word: only
    // words without a cue are ever compared by it.
    std::uint32_t cueOrKey = 0;
    std::uint8_t lex = 0;
    std::uint8_t letters : 3 = 0; // counted up to 7: only counts up to 4 tell words apart
    bool hasCue : 1 = false;
    bool capitalised : 1 = false;
    bool allCaps : 1 = false;
    bool lowercase : 1 = false;
    bool hasDigit : 1 = false;
    bool possessive : 1 = false;
    bool clinical : 1 = false; // an unknown word shaped like a drug or a medical term
    bool ascii : 1 = false; // every unit of the word (without a possessive ending) is ASCII
    bool listedPlace : 1 = false; // the word alone is a listed place
    // Set from the bits above, so that the common words are passed over without a look at their neighbours.
    bool neverCandidate : 1 = false; // `Tagging::candidate` turns the word down wherever it stands
    bool pairStartShape : 1 = false; // the word's own half of `Tagging::lowercasePairStart`
    bool repeatable : 1 = false; // a word `Tagging::repeatNames` finds again wherever it stands
    bool plainShape : 1 = false; // a word `Tagging::candidate` judges by its case and its sentence alone

    std::uint32_t cue() const { return hasCue ? cueOrKey : 0; }
    // The lexicon's hash, for a word without a cue.
    std::uint32_t key() const { return cueOrKey; }
};

// One word of the text: its shape and what its place in the text says. Kept small, as a long line holds
// millions: offsets take 32 bits (a longer text is refused), and the gap and what follows the word share the
// byte the shape leaves free.
struct Word : WordShape {
    Gap gap : 3 = Gap::start;
    bool dotAfter : 1 = false;
    bool colonAfter : 1 = false;
    bool commaAfter : 1 = false;
    bool sentenceStart : 1 = false;
    bool uncasedSentence : 1 = false; // the sentence (or line) holding the word carries no case information
    std::uint32_t start = 0;
    std::uint32_t end = 0; // without a possessive ending
};
static_assert(sizeof(Word) <= 16);

// The first eight bytes of a word, which hold the bits of its shape and its own, read at once.
inline std::uint64_t headBits(const Word& w)
{
    std::uint64_t v = 0;
    std::memcpy(&v, &w, sizeof v);
    return v;
}

// The bits among those eight bytes that `set` sets in a word of zero bytes; zero if they lie beyond them.
template <typename Set> std::uint64_t bitsOf(Set set)
{
    Word w;
    std::memset(static_cast<void*>(&w), 0, sizeof w);
    const std::uint64_t none = headBits(w);
    set(w);
    return headBits(w) ^ none;
}

// Words from `i` before `n` passed over four at a time while none of the four holds any of the bits `mask`
// (each a bit of `bitsOf`): the first word that may hold one, or a word of the last few, or `n`. A word
// passed over holds none of them; one not passed over may not hold any either.
inline int passWithout(const Word* words, int i, int n, std::uint64_t mask)
{
    if (mask == 0)
        return i;
    for (; i + 4 <= n; i += 4)
        if ((headBits(words[i]) | headBits(words[i + 1]) | headBits(words[i + 2]) | headBits(words[i + 3])) & mask)
            break;
    return i;
}

// Endings of drug names (international non-proprietary name stems) and of
// medical terms: an unknown capitalised word with one is not taken for a name.
inline bool looksClinical(std::u16string_view word)
{
    static constexpr std::u16string_view endings[] = { u"pril", u"sartan", u"statin", u"olol", u"dipine", u"prazole",
        u"tidine", u"cillin", u"mycin", u"cycline", u"floxacin", u"azole", u"mab", u"tinib", u"parin", u"vir", u"afil",
        u"triptan", u"setron", u"lukast", u"gliptin", u"gliflozin", u"glitazone", u"formin", u"terol", u"sone",
        u"olone", u"semide", u"thiazide", u"zepam", u"azolam", u"barbital", u"caine", u"profen", u"platin", u"dronate",
        u"fibrate", u"kinase", u"oxetine", u"aline", u"amine", u"pramine", u"triptyline", u"peridol", u"apine",
        u"idone", u"etine", u"cetamol", u"codone", u"morphone", u"fentanil", u"tropin", u"ulin", u"xaban", u"gatran",
        u"lol", u"ology", u"ologist", u"iatry", u"iatric", u"ectomy", u"otomy", u"ostomy", u"plasty", u"scopy",
        u"graphy", u"gram", u"itis", u"osis", u"emia", u"aemia", u"algia", u"pathy", u"plegia", u"trophy", u"uria",
        u"penia", u"megaly", u"cytosis", u"lysis", u"genic", u"ectasis", u"rrhea", u"rrhoea", u"globin", u"rubin",
        u"onin", u"inine", u"ase", u"ogen", u"sterone", u"ptide" };
    // The endings by their last letter.
    static const auto byLast = [] {
        std::array<std::vector<std::u16string_view>, 128> table;
        for (const auto ending : endings)
            table[ending.back()].push_back(ending);
        return table;
    }();
    if (word.empty() || word.back() >= byLast.size())
        return false;
    for (const auto ending : byLast[word.back()])
        if (word.size() > ending.size() + 2 && word.ends_with(ending))
            return true;
    return false;
}

// Abbreviations such as "Wks", "Hx" or "Rtc" have no vowel; names almost always do.
inline bool hasVowel(std::u16string_view word)
{
    for (const char16_t c : word) {
        if (c >= 0x80)
            return true; // accented letters and other scripts: no judgement
        switch (c) {
        case u'a':
        case u'e':
        case u'i':
        case u'o':
        case u'u':
        case u'y':
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace veilbrook::nametagging
