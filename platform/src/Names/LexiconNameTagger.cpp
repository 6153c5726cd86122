#include "VeilbrookPlatform/LexiconNameTagger.h"

#include "VeilbrookPlatform/CodePoints.h"
#include "VeilbrookPlatform/Error.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veilbrook {

namespace {

// What a word says about its neighbours.
enum Cue : std::uint32_t {
    title = 1u << 0, // Dr, Mrs, Prof… before a name
    particle = 1u << 1, // van, de, bin… inside a name
    nameSuffix = 1u << 2, // Jr, MD, PhD… after a name
    orgWord = 1u << 3, // Hospital, Inc, University… inside an organisation's name
    placeWord = 1u << 4, // County, Lake… ending a place name
    strongBefore = 1u << 5, // named, called, Dear… right before a name
    weakBefore = 1u << 6, // with, by, wife… right before a name
    labelWord = 1u << 7, // "Name:", "Patient:"… a label whose value is a name
    placePreposition = 1u << 8, // in, at, from… before a place
    verbAfter = 1u << 9, // said, lives… right after a name
    conjunction = 1u << 10, // and, or, & inside a list of names
    abbreviation = 1u << 11, // a full stop after it does not end the sentence
    determiner = 1u << 12, // the, a, my… before a common noun
    calendar = 1u << 13, // months and days, never names
    closing = 1u << 14, // Regards, Sincerely… before a signature
    orgJoin = 1u << 15, // of, for, & inside an organisation's name
    demonym = 1u << 16, // English, Czech, Catholic… never a name on its own
    direction = 1u << 17, // Northern, South… before a place
    streetWord = 1u << 18, // Street, Road, Rue… a street's name, not a person's
    speechVerb = 1u << 19, // said, began… after a name even at the start of a sentence
    functionWord = 1u << 20, // the, and, you… never part of a name; capitalised, a sign of title case
    relation = 1u << 21, // son, wife, chaplain… right before a name written in any letter case
    giveVerb = 1u << 22, // gave, handed, sent… before the one given to, then what was given ("gave Ana her keys")
};

// The cue words, keyed by the lexicon's hash of the lower-cased word so that one hash serves both
// look-ups: open addressing over slots of entry index and hash, at most half full.
class CueTable {
public:
    std::uint32_t find(std::u16string_view word, std::size_t hash) const
    {
        if (word.size() > m_longest)
            return 0;
        const auto low = static_cast<std::uint32_t>(hash);
        for (std::size_t slot = hash & kMask;; slot = (slot + 1) & kMask) {
            const Slot& s = m_slots[slot];
            if (s.entry == 0)
                return 0;
            const Entry& e = m_entries[s.entry - 1];
            if (s.hash == low && e.word == word)
                return e.cue;
        }
    }

    void add(std::uint32_t cue, std::initializer_list<const char16_t*> words)
    {
        for (const char16_t* w : words) {
            const std::u16string_view word(w);
            const std::size_t hash = NameLexicon::hash(word);
            std::size_t slot = hash & kMask;
            while (m_slots[slot].entry != 0 && m_entries[m_slots[slot].entry - 1].word != word)
                slot = (slot + 1) & kMask;
            if (m_slots[slot].entry == 0) {
                m_entries.push_back({ std::u16string(word), 0 });
                m_slots[slot] = { static_cast<std::uint32_t>(m_entries.size()), static_cast<std::uint32_t>(hash) };
                m_longest = std::max(m_longest, word.size());
                Q_ASSERT(m_entries.size() * 2 <= kSize);
            }
            m_entries[m_slots[slot].entry - 1].cue |= cue;
        }
    }

private:
    static constexpr std::size_t kSize = 2048;
    static constexpr std::size_t kMask = kSize - 1;
    struct Entry {
        std::u16string word;
        std::uint32_t cue;
    };
    struct Slot {
        std::uint32_t entry = 0; // entry index + 1; 0 is empty
        std::uint32_t hash = 0;
    };
    std::vector<Entry> m_entries;
    std::vector<Slot> m_slots = std::vector<Slot>(kSize);
    std::size_t m_longest = 0;
};

const CueTable& cueTable()
{
    static const CueTable table = [] {
        CueTable t;
        t.add(title | abbreviation,
            { u"dr", u"mr", u"mrs", u"ms", u"miss", u"mx", u"prof", u"sr", u"sra", u"srta", u"rev", u"sir", u"dame",
                u"madam", u"mme", u"mlle", u"herr", u"frau", u"doctor", u"professor", u"mister", u"dra", u"fr", u"lady",
                u"lord", u"capt", u"sgt", u"col", u"gen", u"lt", u"hon", u"messrs" });
        t.add(particle,
            { u"van", u"von", u"de", u"der", u"den", u"del", u"della", u"dei", u"di", u"da", u"das", u"dos", u"do",
                u"du", u"la", u"le", u"ten", u"ter", u"bin", u"ibn", u"binti", u"al", u"el", u"zu", u"af", u"av", u"y",
                u"e", u"st" });
        t.add(nameSuffix,
            { u"jr", u"sr", u"ii", u"iii", u"iv", u"md", u"phd", u"dds", u"dmd", u"dvm", u"rn", u"np", u"esq", u"mbbs",
                u"frcp", u"facs", u"lpn", u"cnp", u"pa-c", u"rrt", u"crna", u"pharmd", u"lcsw", u"msw", u"cnm" });
        // Words that name a person's relation or role: the next word is a name whatever its letter case
        // ("son tom called", "WIFE MARGIT", "CHAPLAIN MORROW").
        t.add(relation,
            { u"son", u"daughter", u"wife", u"husband", u"mother", u"father", u"brother", u"sister", u"partner",
                u"friend", u"boyfriend", u"girlfriend", u"fiance", u"fianc\u00e9", u"fianc\u00e9e", u"nephew", u"niece",
                u"aunt", u"uncle", u"grandmother", u"grandfather", u"grandson", u"granddaughter", u"grandchild",
                u"cousin", u"mom", u"mum", u"dad", u"spouse", u"stepson", u"stepdaughter", u"stepmother", u"stepfather",
                u"son-in-law", u"daughter-in-law", u"mother-in-law", u"father-in-law", u"brother-in-law",
                u"sister-in-law", u"neighbor", u"neighbour", u"roommate", u"proxy", u"hcp", u"guardian", u"caregiver",
                u"chaplain", u"rabbi", u"pastor", u"priest", u"imam", u"reverend", u"deacon", u"cardiologist",
                u"surgeon", u"physician", u"oncologist", u"nephrologist", u"neurologist", u"pcp", u"intern",
                u"resident", u"attending", u"fellow", u"nurse", u"midwife", u"therapist", u"pharmacist", u"dietitian",
                u"interpreter", u"translator", u"counselor", u"counsellor" });
        t.add(abbreviation, { u"jr", u"st", u"mt", u"ft", u"no", u"vs", u"inc", u"ltd", u"co", u"corp", u"dept" });
        t.add(orgWord,
            { u"inc", u"ltd", u"llc", u"llp", u"plc", u"corp", u"corporation", u"company", u"co", u"group", u"bank",
                u"hospital", u"hospitals", u"clinic", u"clinics", u"medical", u"center", u"centre", u"university",
                u"college", u"school", u"academy", u"institute", u"foundation", u"association", u"partners", u"labs",
                u"laboratory", u"laboratories", u"pharmacy", u"pharmaceuticals", u"pharma", u"health", u"healthcare",
                u"systems", u"technologies", u"technology", u"solutions", u"services", u"society", u"trust", u"agency",
                u"department", u"ministry", u"council", u"church", u"hotel", u"gmbh", u"ag", u"bv", u"nv", u"oy",
                u"kft", u"srl", u"sarl", u"holdings", u"industries", u"enterprises", u"associates", u"consulting",
                u"ventures", u"media", u"networks", u"software", u"analytics", u"insurance", u"motors", u"airlines",
                u"publishing", u"studios", u"restaurant", u"hospice", u"surgery", u"practice", u"infirmary",
                u"sanatorium", u"manor", u"rehab", u"dialysis", u"hosp", u"dept", u"office", u"museum", u"library",
                u"club", u"team", u"union", u"committee", u"commission", u"authority", u"board" });
        t.add(placeWord,
            { u"county", u"city", u"lake", u"river", u"island", u"islands", u"valley", u"province", u"mountains",
                u"bay", u"heights", u"hills", u"springs", u"falls", u"harbor", u"harbour", u"village", u"town",
                u"township", u"district", u"region", u"state" });
        t.add(strongBefore, { u"named", u"called", u"dear", u"hi", u"hello", u"hey", u"i'm", u"i\u2019m", u"im" });
        t.add(weakBefore,
            { u"with", u"by", u"to", u"told", u"asked", u"tell", u"ask", u"saw", u"met", u"visited", u"thank",
                u"thanks", u"son", u"daughter", u"wife", u"husband", u"mother", u"father", u"brother", u"sister",
                u"partner", u"friend", u"boyfriend", u"girlfriend", u"fiance", u"fianc\u00e9", u"fianc\u00e9e",
                u"nephew", u"niece", u"aunt", u"uncle", u"grandmother", u"grandfather", u"grandson", u"granddaughter",
                u"cousin", u"colleague", u"mom", u"mum", u"dad", u"spouse", u"patient", u"pt", u"son-in-law",
                u"daughter-in-law", u"mother-in-law", u"father-in-law", u"brother-in-law", u"sister-in-law", u"stepson",
                u"stepdaughter", u"stepmother", u"stepfather", u"grandchild", u"client", u"nurse", u"physician",
                u"surgeon", u"therapist", u"pcp", u"contact", u"guardian", u"caregiver", u"for", u"cc", u"attn",
                u"love", u"from", u"starring", u"featuring", u"under" });
        t.add(labelWord,
            { u"name", u"patient", u"pt", u"client", u"contact", u"author", u"signed", u"attn", u"attention",
                u"physician", u"provider", u"nurse", u"doctor", u"surgeon", u"resident", u"attending", u"therapist",
                u"guardian", u"parent", u"mother", u"father", u"spouse", u"wife", u"husband", u"son", u"daughter",
                u"brother", u"sister", u"by", u"to", u"from", u"cc", u"witness", u"informant", u"caregiver", u"pcp",
                u"referrer", u"clinician", u"dictated", u"recipient", u"sender", u"beneficiary", u"holder", u"customer",
                u"employee", u"manager", u"owner", u"user", u"member", u"applicant", u"insured", u"subscriber", u"kin",
                u"emergency", u"forename", u"surname", u"firstname", u"lastname" });
        t.add(placePreposition,
            { u"in", u"at", u"near", u"into", u"toward", u"towards", u"outside", u"inside", u"around", u"across",
                u"visiting", u"via", u"of", u"from" });
        t.add(verbAfter,
            { u"said", u"says", u"told", u"asked", u"is", u"was", u"has", u"had", u"lives", u"lived", u"born", u"died",
                u"wrote", u"replied", u"reports", u"reported", u"states", u"stated", u"denies", u"denied", u"presented",
                u"presents", u"complains", u"thinks", u"went", u"came", u"arrived", u"left", u"began", u"called",
                u"shouted", u"agreed", u"explained", u"answered", u"smiled", u"laughed", u"cried", u"works", u"worked",
                u"will", u"would", u"can", u"could", u"did", u"does", u"who", u"were", u"are" });
        t.add(speechVerb,
            { u"said", u"says", u"told", u"asked", u"lives", u"lived", u"wrote", u"replied", u"reported", u"stated",
                u"denies", u"denied", u"presented", u"presents", u"complains", u"began", u"shouted", u"explained",
                u"answered", u"smiled", u"laughed", u"works", u"worked", u"arrived" });
        t.add(functionWord,
            { u"the", u"a", u"an", u"and", u"or", u"but", u"of", u"to", u"in", u"on", u"at", u"for", u"with", u"is",
                u"are", u"was", u"were", u"be", u"been", u"by", u"from", u"as", u"that", u"this", u"it", u"you", u"he",
                u"she", u"we", u"they", u"i", u"me", u"him", u"her", u"us", u"them", u"my", u"your", u"his", u"our",
                u"their", u"its", u"not", u"no", u"so", u"if", u"do", u"does", u"did", u"have", u"has", u"had", u"will",
                u"would", u"can", u"could", u"should", u"shall", u"may", u"might", u"must", u"what", u"when", u"where",
                u"who", u"why", u"how", u"which", u"there", u"here", u"about", u"into", u"over", u"under", u"after",
                u"before", u"than", u"then", u"also", u"just", u"all", u"any", u"some", u"more", u"most", u"very",
                u"too", u"up", u"down", u"out", u"off", u"c'mon", u"c\u2019mon", u"y'all", u"ma'am", u"o'clock",
                // Clinical shorthand written with a capital at the start of a note's sentences.
                u"pt", u"pts", u"hx", u"dx", u"rx", u"tx", u"sx", u"fx", u"yo", u"prn", u"bid", u"tid", u"qid", u"po",
                u"npo", u"nkda", u"nka", u"wnl", u"sob", u"abd", u"ext", u"meds", u"labs", u"vitals", u"re", u"fyi",
                u"aka", u"etc" });
        t.add(giveVerb,
            { u"give", u"gives", u"gave", u"given", u"giving", u"hand", u"hands", u"handed", u"send", u"sends", u"sent",
                u"show", u"shows", u"showed", u"shown", u"offer", u"offers", u"offered", u"lend", u"lends", u"lent",
                u"owe", u"owes", u"owed", u"bring", u"brings", u"brought", u"pass", u"passed", u"promise", u"promised",
                u"tell", u"tells", u"told", u"teach", u"taught", u"buy", u"bought", u"email", u"emailed", u"text",
                u"texted", u"mail", u"mailed" });
        t.add(conjunction, { u"and", u"or", u"&", u"und", u"et" });
        t.add(determiner,
            { u"the", u"a", u"an", u"this", u"that", u"these", u"those", u"my", u"your", u"his", u"her", u"our",
                u"their", u"its", u"every", u"each", u"some", u"any", u"no" });
        t.add(calendar,
            { u"january", u"february", u"march", u"april", u"may", u"june", u"july", u"august", u"september",
                u"october", u"november", u"december", u"jan", u"feb", u"mar", u"apr", u"jun", u"jul", u"aug", u"sep",
                u"sept", u"oct", u"nov", u"dec", u"monday", u"tuesday", u"wednesday", u"thursday", u"friday",
                u"saturday", u"sunday", u"mon", u"tue", u"tues", u"wed", u"thu", u"thur", u"thurs", u"fri", u"sat",
                u"sun" });
        t.add(closing,
            { u"regards", u"sincerely", u"thanks", u"cheers", u"best", u"yours", u"signed", u"respectfully",
                u"cordially", u"love", u"truly" });
        t.add(orgJoin, { u"of", u"for", u"&", u"and" });
        t.add(demonym,
            { u"english", u"british", u"american", u"canadian", u"australian", u"irish", u"scottish", u"scots",
                u"welsh", u"french", u"german", u"dutch", u"spanish", u"italian", u"portuguese", u"polish", u"czech",
                u"slovak", u"hungarian", u"russian", u"ukrainian", u"greek", u"turkish", u"swedish", u"danish",
                u"norwegian", u"finnish", u"icelandic", u"chinese", u"japanese", u"korean", u"vietnamese", u"thai",
                u"indian", u"pakistani", u"african", u"european", u"asian", u"latin", u"hispanic", u"latino", u"latina",
                u"arab", u"arabic", u"jewish", u"muslim", u"christian", u"catholic", u"protestant", u"hindu",
                u"buddhist", u"mexican", u"brazilian", u"filipino", u"nigerian", u"somali", u"caucasian", u"european",
                u"austrian", u"swiss", u"belgian", u"romanian", u"bulgarian", u"serbian", u"croatian", u"albanian",
                u"persian", u"iranian", u"iraqi", u"afghan", u"egyptian", u"israeli", u"haitian", u"jamaican", u"cuban",
                u"colombian", u"peruvian", u"argentinian", u"chilean", u"maori", u"aboriginal", u"english-speaking",
                u"anglo" });
        t.add(direction,
            { u"north", u"south", u"east", u"west", u"northern", u"southern", u"eastern", u"western", u"central",
                u"upper", u"lower", u"greater", u"new", u"old", u"north-east", u"north-west", u"south-east",
                u"south-west", u"northeast", u"northwest", u"southeast", u"southwest" });
        t.add(streetWord,
            { u"street", u"st", u"road", u"rd", u"avenue", u"ave", u"lane", u"ln", u"drive", u"dr", u"boulevard",
                u"blvd", u"terrace", u"square", u"highway", u"hwy", u"parkway", u"crescent", u"court", u"ct", u"close",
                u"way", u"place", u"pl", u"gasse", u"strasse", u"straße", u"rue", u"via", u"calle", u"avenida", u"rua",
                u"ul", u"ulica", u"vej", u"gade", u"katu", u"tie", u"straat", u"weg", u"plaza", u"piazza", u"viale",
                u"carrer", u"alley", u"row", u"mews" });
        return t;
    }();
    return table;
}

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
    explicit KnownWord(std::u16string_view lower)
    {
        const std::size_t hash = NameLexicon::hash(lower);
        const std::uint32_t cue = cueTable().find(lower, hash);
        hasCue = cue != 0;
        cueOrKey = hasCue ? cue : static_cast<std::uint32_t>(hash);
    }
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

// What the words of a sentence read so far say of its letter case (`Tagging::markLines`).
struct CaseCounts {
    int capCommon = 0, lowCommon = 0, caps = 0, letterWords = 0, capitals = 0, capFunction = 0, lowFunction = 0;
};

// The shapes of the words tagged lately on one thread, by their characters. A text is read several times
// (as written, title-cased, line by line) and most of its words recur; a shape depends on nothing but the
// word and the lexicon, so it is worked out once. Bounded: full, it starts afresh.
class ShapeMemo {
public:
    // Words longer than this are shaped each time; they rarely recur.
    static constexpr qsizetype kLongest = 32;
    // A word's first eight units, zero after its end, kept in its entry: most words are compared by them alone.
    static constexpr std::size_t kHeadUnits = 8;
    struct Head {
        std::uint64_t first;
        std::uint64_t next;
    };

    // The memo of this thread for `lexicon`, emptied when it last served another one.
    static ShapeMemo& forLexicon(const std::shared_ptr<const NameLexicon>& lexicon)
    {
        thread_local ShapeMemo memo;
        // The weak pointer keeps the old lexicon's control block, so a new lexicon never shares it.
        if (memo.m_lexicon != lexicon.get() || memo.m_owner.owner_before(lexicon) || lexicon.owner_before(memo.m_owner)
            || memo.m_owner.expired()) {
            memo.clear();
            memo.m_opening.reset();
            memo.m_ending.reset();
            memo.dropWritten();
            memo.dropLines();
            memo.m_owner = lexicon;
            memo.m_lexicon = lexicon.get();
        }
        return memo;
    }

    // The words of an opening put before many texts (a carrier sentence's start), tokenised alone, and where
    // the gap after its last word starts: they read the same before any text, as the opening ends in a space.
    // Or those of an ending put after many texts (a carrier sentence's end), from the ending's start: as it starts
    // with a space, they read the same after any text but for the gap before the first.
    struct Opening {
        std::u16string text;
        std::vector<Word> words;
        qsizetype gapStart = 0;
        // Of an opening, its sentences marked: the words' uncased sentences but for the last one, which goes on
        // after it, and that sentence's first word and counts so far.
        bool marked = false;
        std::size_t sentence = 0;
        CaseCounts counts;
    };
    using Ending = Opening;
    // The opening remembered for this memo's lexicon, or null if it is not `text`.
    const Opening* opening(QStringView text) const { return remembered(m_opening, text); }
    const Opening& remember(Opening opening)
    {
        m_opening = std::make_unique<Opening>(std::move(opening));
        return *m_opening;
    }
    // The ending remembered for this memo's lexicon, or null if it is not `text`.
    const Ending* ending(QStringView text) const { return remembered(m_ending, text); }
    const Ending& rememberEnding(Ending ending)
    {
        m_ending = std::make_unique<Ending>(std::move(ending));
        return *m_ending;
    }

    // The words of the text last read as written, kept for a reading of the same text rewritten in place, which
    // comes next if at all: any other reading drops them first. A text that owns its block is held, not copied:
    // while held, the block is neither freed nor changed in place (a shared block is copied before a change), so
    // a text of as many units at the same place is the same text. A text over units it does not own is copied
    // and compared.
    static constexpr qsizetype kLongestWritten = qsizetype(1) << 20;
    void keepWritten(const QString& text, std::vector<Word>&& words)
    {
        dropWritten();
        if (text.size() > kLongestWritten)
            return;
        if (text.data_ptr().isMutable())
            m_writtenHeld = text;
        else
            m_writtenText.assign(unitsOf(text), std::size_t(text.size()));
        m_writtenWords = std::move(words);
        m_hasWritten = true;
    }
    // The words kept for `text`, if they are of that text; dropped either way.
    std::optional<std::vector<Word>> takeWritten(const QString& text)
    {
        std::optional<std::vector<Word>> taken;
        if (m_hasWritten
            && (m_writtenHeld.isNull()
                    ? m_writtenText.size() == std::size_t(text.size())
                        && std::equal(m_writtenText.begin(), m_writtenText.end(), unitsOf(text))
                    : m_writtenHeld.size() == text.size() && m_writtenHeld.constData() == text.constData()))
            taken = std::move(m_writtenWords);
        dropWritten();
        return taken;
    }
    void dropWritten()
    {
        if (!m_hasWritten)
            return;
        std::vector<Word>().swap(m_writtenWords);
        std::u16string().swap(m_writtenText);
        m_writtenHeld = QString();
        m_hasWritten = false;
    }

    // The words of the text last read as written (`words`) on the lines that hold its name runs (`runs`, in
    // order), with a copy of those lines, kept for readings of these lines or of parts of them, which come next,
    // in order, if at all: a reading of another whole text drops them first, and so does the reading of the part
    // that holds the last run's end. A line kept runs from the end of the word before its first word to the
    // start of the word after its last, each beyond a gap that holds a line break; so no word runs over its ends.
    // A text that owns its block is held as in `keepWritten`, and a line within it is known by its place alone.
    void keepLines(const QString& text, const std::vector<Word>& words, const std::vector<TextStretch>& runs)
    {
        dropLines();
        if (runs.empty() || text.size() > kLongestWritten)
            return;
        const bool held = text.data_ptr().isMutable();
        const char16_t* const units = unitsOf(text);
        const auto fullEnd = [](const Word& w) { return std::uint32_t(w.end + (w.possessive ? 2 : 0)); };
        const Word* const begin = words.data();
        const Word* const end = begin + words.size();
        const Word* next = begin; // the first word after the lines kept so far
        std::size_t wordCount = 0, length = 0;
        // The lines first, their words counted in the text's, then their words and units, each in a list made
        // once at its size.
        for (const TextStretch& run : runs) {
            if (!m_stretches.empty() && std::uint32_t(run.start) < m_stretches.back().to)
                continue;
            const Word* first = std::find_if(next, end, [&](const Word& w) { return w.start >= run.start; });
            if (first == end)
                break;
            while (first != next && first->gap != Gap::lineBreak && first->gap != Gap::start)
                --first;
            const Word* last = first + 1;
            while (last != end && last->gap != Gap::lineBreak)
                ++last;
            const std::uint32_t from = first == begin ? 0 : fullEnd(first[-1]);
            const std::uint32_t to = last == end ? std::uint32_t(text.size()) : last->start;
            m_stretches.push_back(
                { from, to, static_cast<std::uint32_t>(first - begin), static_cast<std::uint32_t>(last - begin), 0 });
            wordCount += std::size_t(last - first);
            length += to - from;
            next = last;
        }
        m_lineWords.reserve(wordCount);
        if (!held)
            m_lineText.reserve(length);
        for (Stretch& stretch : m_stretches) {
            const std::size_t firstWord = m_lineWords.size();
            m_lineWords.insert(m_lineWords.end(), begin + stretch.firstWord, begin + stretch.endWord);
            stretch.firstWord = static_cast<std::uint32_t>(firstWord);
            stretch.endWord = static_cast<std::uint32_t>(m_lineWords.size());
            stretch.text = static_cast<std::uint32_t>(m_lineText.size());
            if (!held)
                m_lineText.append(units + stretch.from, units + stretch.to);
        }
        if (held)
            m_linesHeld = text;
        m_linesAt = reinterpret_cast<std::uintptr_t>(units);
        m_linesDone = static_cast<std::uint32_t>(runs.back().start + runs.back().length);
    }
    void dropLines()
    {
        m_stretchRead = 0;
        std::vector<Stretch>().swap(m_stretches);
        std::vector<Word>().swap(m_lineWords);
        std::u16string().swap(m_lineText);
        m_linesHeld = QString();
    }
    // The words kept of `line`, a part of the text whose lines are kept, in place there, and where `line`
    // starts in that text; none if `line` lies elsewhere or a word runs over either of its ends. Words split
    // only within runs of the units that make or join them, so these are the words of `line` read alone, each
    // in the same gap after the word before it.
    struct LineWords {
        const Word* first = nullptr;
        const Word* last = nullptr;
        std::uint32_t from = 0;
    };
    std::optional<LineWords> lineWords(QStringView line) const
    {
        if (m_stretches.empty())
            return std::nullopt;
        const auto at = reinterpret_cast<std::uintptr_t>(line.utf16());
        if (at < m_linesAt || (at - m_linesAt) % sizeof(char16_t) != 0
            || (at - m_linesAt) / sizeof(char16_t) > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
        const std::size_t from = (at - m_linesAt) / sizeof(char16_t);
        const std::size_t to = from + std::size_t(line.size());
        // Lines are read in order: most lie on the line kept that holds the line read last, or on the next.
        auto stretch = m_stretches.begin() + std::ptrdiff_t(m_stretchRead);
        if (stretch->to < to && stretch + 1 != m_stretches.end())
            ++stretch;
        if (stretch->from > from || stretch->to < to)
            stretch = std::partition_point(
                m_stretches.begin(), m_stretches.end(), [&](const Stretch& s) { return s.to < to; });
        // Within a held text's place, the units are that text's.
        if (stretch == m_stretches.end() || stretch->from > from
            || (m_linesHeld.isNull()
                && !std::equal(line.utf16(), line.utf16() + line.size(),
                    m_lineText.data() + stretch->text + (from - stretch->from))))
            return std::nullopt;
        const auto fullEnd = [](const Word& w) { return std::size_t(w.end) + (w.possessive ? 2 : 0); };
        const Word* const words = m_lineWords.data() + stretch->firstWord;
        const Word* const end = m_lineWords.data() + stretch->endWord;
        const Word* const first = std::partition_point(words, end, [&](const Word& w) { return w.start < from; });
        if (first != words && fullEnd(first[-1]) > from)
            return std::nullopt;
        const Word* const last = std::partition_point(first, end, [&](const Word& w) { return w.start < to; });
        if (last != first && fullEnd(last[-1]) > to)
            return std::nullopt;
        m_stretchRead = std::size_t(stretch - m_stretches.begin());
        return LineWords { first, last, static_cast<std::uint32_t>(from) };
    }
    // Whether `line`, whose words were kept, holds the last run's end, so that no later line is read.
    bool lastLine(QStringView line, const LineWords& words) const
    {
        return words.from + std::size_t(line.size()) >= m_linesDone;
    }

    // The head read at once, with the units after the word cleared: eight units from the word's start are read.
    static Head headRead(std::u16string_view word)
    {
#if defined(__SSE2__)
        // Eight units kept, then eight cleared: read from the eighth less the count kept.
        alignas(16) static constexpr std::uint16_t keep[16]
            = { 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0 };
        const std::size_t kept = std::min(word.size(), kHeadUnits);
        const __m128i units = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(word.data())),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + kHeadUnits - kept)));
        return { static_cast<std::uint64_t>(_mm_cvtsi128_si64(units)),
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(units, units))) };
#else
        return headOf(word);
#endif
    }
    // The shape remembered for a word of `size` units, at most eight, whose head is `head`, or null.
    [[gnu::always_inline]] const WordShape* findShort(const Head& head, std::size_t size) const
    {
        Q_ASSERT(size <= kHeadUnits);
        std::size_t slot = 0;
        const Entry* e = entryOf(size, head, hashOfShort(size, head), slot, [](const Entry&) { return true; });
        return e ? &e->shape : nullptr;
    }
    // The shape remembered for `word`, of more than eight units, whose head is `head`, or null.
    const WordShape* findLong(std::u16string_view word, const Head& head) const
    {
        Q_ASSERT(word.size() > kHeadUnits);
        std::size_t slot = 0;
        const Entry* e = entryOf(word.size(), head, hashOf(word, head), slot,
            [&](const Entry& entry) { return sameUnits(m_chars.data() + entry.from, word.substr(kHeadUnits)); });
        return e ? &e->shape : nullptr;
    }

    // The shape remembered for `word`, or the one `make` works out, then remembered. The units up to `readable`
    // may be read, past the word's end.
    template <typename Make>
    [[gnu::always_inline]] WordShape shape(std::u16string_view word, const char16_t* readable, Make make)
    {
        const Head head = word.data() + kHeadUnits <= readable ? headRead(word) : headOf(word);
        const std::size_t hash = hashOf(word, head);
        const auto low = static_cast<std::uint32_t>(hash);
        std::size_t slot = 0;
        const Entry* known = entryOf(word.size(), head, hash, slot, [&](const Entry& e) {
            return word.size() <= kHeadUnits || sameUnits(m_chars.data() + e.from, word.substr(kHeadUnits));
        });
        if (known)
            return known->shape;
        const WordShape made = make();
        if (m_entries.size() == kCapacity) {
            clear();
            slot = hash & kMask;
        }
        m_entries.push_back(
            { head, static_cast<std::uint32_t>(m_chars.size()), static_cast<std::uint32_t>(word.size()), made });
        if (word.size() > kHeadUnits)
            m_chars.append(word.substr(kHeadUnits));
        m_slots[slot] = { static_cast<std::uint32_t>(m_entries.size()), low };
        return made;
    }

private:
    static constexpr std::size_t kCapacity = 1 << 14;
    // Four units at a time, read unaligned from `units`.
    static std::uint64_t fourUnits(const char16_t* units)
    {
        std::uint64_t v;
        std::memcpy(&v, units, sizeof v);
        return v;
    }
    // The last `count` units of a word (fewer than four) after its groups of four, in the low bits.
    static std::uint64_t tailUnits(const char16_t* units, std::size_t count)
    {
        std::uint32_t pair = 0;
        if (count >= 2)
            std::memcpy(&pair, units, sizeof pair);
        switch (count) {
        case 1:
            return units[0];
        case 2:
            return pair;
        case 3:
            return pair | std::uint64_t(units[2]) << 32;
        default:
            return 0;
        }
    }
    static Head headOf(std::u16string_view word)
    {
        const char16_t* units = word.data();
        if (word.size() >= kHeadUnits)
            return { fourUnits(units), fourUnits(units + 4) };
        if (word.size() >= 4)
            return { fourUnits(units), tailUnits(units + 4, word.size() - 4) };
        return { tailUnits(units, word.size()), 0 };
    }
    // The memo's own hash, from the head, then four units at a step: it keys nothing else.
    static std::size_t hashOf(std::u16string_view word, const Head& head)
    {
        if (word.size() <= kHeadUnits)
            return hashOfShort(word.size(), head);
        std::uint64_t h = 0x9e3779b97f4a7c15ull ^ word.size();
        h = (h ^ head.first) * 0xff51afd7ed558ccdull;
        h = (h ^ head.next) * 0xc4ceb9fe1a85ec53ull;
        {
            std::size_t k = kHeadUnits;
            for (; k + 4 <= word.size(); k += 4)
                h = (h ^ fourUnits(word.data() + k)) * 0xff51afd7ed558ccdull;
            h = (h ^ tailUnits(word.data() + k, word.size() - k)) * 0xc4ceb9fe1a85ec53ull;
        }
        return static_cast<std::size_t>(h ^ (h >> 32));
    }
    // The hash of a word of `size` units, at most eight, whose head is `head`.
    static std::size_t hashOfShort(std::size_t size, const Head& head)
    {
        // One product: the units after the first four turned, so that neither half of the head cancels the other.
        const std::uint64_t h = (head.first ^ std::rotl(head.next, 23) ^ size) * 0xff51afd7ed558ccdull;
        return static_cast<std::size_t>(h ^ (h >> 32));
    }
    // Compared in place, four units at a step: words are short, a call to compare them costs more.
    static bool sameUnits(const char16_t* units, std::u16string_view word)
    {
        std::size_t k = 0;
        for (; k + 4 <= word.size(); k += 4)
            if (fourUnits(units + k) != fourUnits(word.data() + k))
                return false;
        return tailUnits(units + k, word.size() - k) == tailUnits(word.data() + k, word.size() - k);
    }
    static constexpr std::size_t kMask = 2 * kCapacity - 1; // at most half full
    struct Entry {
        Head head;
        std::uint32_t from; // where the units after the head start in `m_chars`
        std::uint32_t length;
        WordShape shape;
    };
    // The entry of a word of `size` units whose head is `head`, hash `hash`, and whose units after the head are
    // the entry's if `same` says so; or null, with `slot` the empty slot found.
    template <typename Same>
    [[gnu::always_inline]] const Entry* entryOf(
        std::size_t size, const Head& head, std::size_t hash, std::size_t& slot, Same same) const
    {
        const auto low = static_cast<std::uint32_t>(hash);
        for (slot = hash & kMask;; slot = (slot + 1) & kMask) {
            const Slot& s = m_slots[slot];
            if (s.entry == 0)
                return nullptr;
            const Entry& e = m_entries[s.entry - 1];
            if (s.hash == low && e.length == size && e.head.first == head.first && e.head.next == head.next && same(e))
                return &e;
        }
    }
    struct Slot {
        std::uint32_t entry = 0; // entry index + 1; 0 is empty
        std::uint32_t hash = 0;
    };
    struct FreeSlots {
        void operator()(Slot* table) const { std::free(table); }
    };
    std::weak_ptr<const NameLexicon> m_owner;
    const NameLexicon* m_lexicon = nullptr;
    std::vector<Entry> m_entries;
    // Taken zeroed from the system, so a thread that tags a short text touches
    // only the few pages its words hash to.
    std::unique_ptr<Slot[], FreeSlots> m_slots;
    std::u16string m_chars;
    std::unique_ptr<Opening> m_opening;
    std::unique_ptr<Ending> m_ending;

    static const Opening* remembered(const std::unique_ptr<Opening>& kept, QStringView text)
    {
        if (!kept || kept->text.size() != std::size_t(text.size())
            || !std::equal(kept->text.begin(), kept->text.end(), text.utf16()))
            return nullptr;
        return kept.get();
    }
    // The units of a text, read where they are: a string over units it does not own is not made to copy them.
    static const char16_t* unitsOf(const QString& text)
    {
        return reinterpret_cast<const char16_t*>(text.constData());
    }
    bool m_hasWritten = false;
    QString m_writtenHeld; // the text, if it owns its block
    std::u16string m_writtenText; // else a copy of it
    std::vector<Word> m_writtenWords;
    // The lines kept: each from `from` to `to` in the text, its words in `m_lineWords` from
    // `firstWord` to `endWord` and its units in `m_lineText` from `text`.
    struct Stretch {
        std::uint32_t from, to, firstWord, endWord, text;
    };
    std::vector<Stretch> m_stretches;
    std::vector<Word> m_lineWords;
    QString m_linesHeld; // the text, if it owns its block
    std::u16string m_lineText; // else a copy of the lines
    std::uintptr_t m_linesAt = 0; // where the text whose lines are kept stood
    mutable std::size_t m_stretchRead = 0; // the line kept that held the line read last
    std::uint32_t m_linesDone = 0; // where its last run ends

    void clear()
    {
        m_entries.clear();
        m_chars.clear();
        if (!m_slots) {
            m_slots.reset(static_cast<Slot*>(std::calloc(kMask + 1, sizeof(Slot))));
            if (!m_slots)
                throw std::bad_alloc();
        } else {
            std::memset(static_cast<void*>(m_slots.get()), 0, (kMask + 1) * sizeof(Slot));
        }
    }
};

// Endings of drug names (international non-proprietary name stems) and of
// medical terms: an unknown capitalised word with one is not taken for a name.
bool looksClinical(std::u16string_view word)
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
bool hasVowel(std::u16string_view word)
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

bool isLineBreak(char32_t c)
{
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isOtherWordChar(char32_t c)
{
    if (QChar::isLetterOrNumber(c))
        return true;
    const auto cat = QChar::category(c);
    return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing;
}

inline bool isAsciiLetter(char16_t c)
{
    return unsigned((c | 0x20) - u'a') < 26u;
}

// What an ASCII unit is to the word splitter, by one look-up.
enum AsciiClass : std::uint8_t { asciiLetter = 1, asciiDigit = 2, asciiJoiner = 4 };
constexpr std::array<std::uint8_t, 128> kAsciiClasses = [] {
    std::array<std::uint8_t, 128> t {};
    for (char c = 'a'; c <= 'z'; ++c) {
        t[std::size_t(c)] = asciiLetter;
        t[std::size_t(c - 'a' + 'A')] = asciiLetter;
    }
    for (char c = '0'; c <= '9'; ++c)
        t[std::size_t(c)] = asciiDigit;
    t['\''] = asciiJoiner;
    t['-'] = asciiJoiner;
    return t;
}();

inline bool isWordChar(char32_t c)
{
    if (c < 0x80)
        return kAsciiClasses[c] & (asciiLetter | asciiDigit);
    return isOtherWordChar(c);
}

// Where the run of ASCII letters from `i` ends, before `n`: eight units at a step where eight remain.
inline qsizetype asciiLettersEnd(const char16_t* units, qsizetype i, qsizetype n)
{
#if defined(__SSE2__)
    const __m128i caseBit = _mm_set1_epi16(0x20);
    const __m128i a = _mm_set1_epi16(u'a');
    const __m128i last = _mm_set1_epi16(u'z' - u'a');
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        // (c | 0x20) - 'a', taken unsigned, is at most 25 for letters alone.
        const __m128i offset = _mm_sub_epi16(_mm_or_si128(v, caseBit), a);
        const __m128i letters = _mm_cmpeq_epi16(_mm_subs_epu16(offset, last), _mm_setzero_si128());
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(letters));
        if (mask != 0xFFFFu)
            return i + std::countr_zero(~mask) / 2;
    }
#endif
    while (i < n && isAsciiLetter(units[i]))
        ++i;
    return i;
}

// Texts longer than this count their words before they are split into words.
constexpr qsizetype kCountedFrom = 1 << 20;

// About how many words a text holds: the runs of letters and digits, taking every unit beyond ASCII for a
// letter, and a little more for words split where a name runs into a number.
std::size_t wordsAbout(QStringView text)
{
    std::size_t runs = 0;
    bool inWord = false;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        const bool word = c >= 0x80 || (c >= u'0' && c <= u'9') || ((c | 0x20) >= u'a' && (c | 0x20) <= u'z');
        runs += word && !inWord ? 1 : 0;
        inWord = word;
    }
    return runs + runs / 64 + 16;
}

bool isJoiner(char32_t c)
{
    return c == u'\'' || c == 0x2019 || c == u'-' || c == 0x2010 || c == 0x2011;
}

bool isOpener(char32_t c)
{
    switch (c) {
    case u'"':
    case u'(':
    case u'[':
    case u'{':
    case u'<':
    case u'>':
    case u'*':
    case 0x2022:
    case 0x201C:
    case 0x2018:
    case 0x00AB:
    case 0x201E:
        return true;
    default:
        return false;
    }
}

// The longest text tagged: a word's offsets take 32 bits.
constexpr qsizetype kLongestText = qsizetype(std::numeric_limits<std::uint32_t>::max());

// The text a tagging reads: one view, or a view with an opening before it and an ending after it, read as one
// text without being made. The segments meet at spaces, so no word and no gap's reading depends on where they meet.
// Or one view read as a rewrite rewrites it: its words are rewritten where they are read, and what stands
// between them, which a rewrite leaves alone, is read as written.
class SegmentedText {
public:
    explicit SegmentedText(QStringView text)
        : SegmentedText({}, text, {})
    {
    }
    SegmentedText(QStringView text, const UnitRewrite& rewrite)
        : SegmentedText({}, text, {})
    {
        m_rewrite = &rewrite;
    }
    SegmentedText(QStringView before, QStringView text, QStringView after)
        : m_segments { before, text, after }
        , m_from { 0, before.size(), before.size() + text.size(), before.size() + text.size() + after.size() }
    {
        if (size() > kLongestText)
            throw Error("The text is too long for the name tagger to read.");
    }

    qsizetype size() const { return m_from[3]; }
    // The rewrite the text is read through, if any: then the text as written is segment 1, alone.
    const UnitRewrite* rewrite() const { return m_rewrite; }
    QStringView segment(std::size_t p) const { return m_segments[p]; }
    // Where segment `p` starts in the whole.
    qsizetype from(std::size_t p) const { return m_from[p]; }

    char16_t operator[](qsizetype i) const
    {
        const std::size_t p = segmentAt(i);
        return m_segments[p][i - m_from[p]].unicode();
    }
    // Calls `read` with each offset from `from` to `to` and its unit, in order, until it returns false.
    template <typename Read> void read(qsizetype from, qsizetype to, Read read) const
    {
        for (std::size_t p = segmentAt(from); from < to; ++p) {
            const qsizetype end = std::min(to, m_from[p + 1]);
            const char16_t* units = m_segments[p].utf16();
            for (; from < end; ++from)
                if (!read(from, units[from - m_from[p]]))
                    return;
        }
    }
    // A range of the whole that lies within one segment, as a word does. Rewritten, it is good until the next
    // call.
    QStringView sliced(qsizetype start, qsizetype length) const
    {
        if (m_rewrite) {
            m_rewritten.resize(std::size_t(length));
            m_rewrite->rewrite(start, start + length, m_rewritten.data());
            return QStringView(m_rewritten.data(), length);
        }
        const std::size_t p = segmentAt(start);
        return m_segments[p].sliced(start - m_from[p], length);
    }
    // The units of a range of a word read as plain ASCII (`Word::ascii`), as written, when they are plain ASCII
    // as written too: a rewrite leaves them ASCII of the same letters in another case. Null for any other range.
    const char16_t* writtenAscii(qsizetype start, qsizetype length) const
    {
        if (!m_rewrite) {
            const std::size_t p = segmentAt(start);
            return m_segments[p].utf16() + (start - m_from[p]);
        }
        const QStringView written = m_segments[1].sliced(start, length);
        return isAscii(written) ? written.utf16() : nullptr;
    }
    // `sliced`, for a reader to whom letter case means nothing (it folds or lower-cases): a range written in
    // ASCII alone, which a rewrite leaves ASCII of the same letters in another case, is given as written.
    QStringView slicedAnyCase(qsizetype start, qsizetype length) const
    {
        if (m_rewrite && isAscii(m_segments[1].sliced(start, length)))
            return m_segments[1].sliced(start, length);
        return sliced(start, length);
    }

private:
    std::array<QStringView, 3> m_segments;
    std::array<qsizetype, 4> m_from;
    const UnitRewrite* m_rewrite = nullptr;

    static bool isAscii(QStringView s)
    {
        return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; });
    }
    mutable std::u16string m_rewritten;

    std::size_t segmentAt(qsizetype i) const { return i >= m_from[2] ? 2 : i >= m_from[1] ? 1 : 0; }
};

class Tagging {
    // The bits of a word's head (`headBits`) that hold these marks.
    inline static const std::uint64_t kPairStart = bitsOf([](Word& w) { w.pairStartShape = true; });
    inline static const std::uint64_t kRepeatable = bitsOf([](Word& w) { w.repeatable = true; });

public:
    Tagging(const SegmentedText& text, const NameLexicon& lexicon, ShapeMemo& memo,
        const ShapeMemo::Opening* opening = nullptr, const ShapeMemo::Ending* ending = nullptr)
        : m_text(text)
        , m_lexicon(lexicon)
        , m_memo(memo)
        , m_opening(opening)
        , m_ending(ending)
    {
        Q_ASSERT(!opening || opening->text.size() == std::size_t(text.segment(0).size()));
        Q_ASSERT(!ending || ending->text.size() == std::size_t(text.segment(2).size()));
    }

    // Reads a text rewritten in place (the text's rewrite) from `written`, the words of the text as written.
    void readFromWritten(std::vector<Word>&& written)
    {
        Q_ASSERT(m_text.rewrite());
        m_written = std::move(written);
    }

    // Reads segment 1 from `line`, its words read before within the text it stands in.
    void readLineFrom(const ShapeMemo::LineWords& line) { m_line = &line; }

    // Leaves out the names of one word that `repeatNames` would find: it tags no word of a longer chunk, and a
    // word it tags stands where no other chunk starts, so the other names stay as they are.
    void leaveOutRepeatedNames() { m_repeatNames = false; }

    // Starts the word list in `words`, emptied, to use the room it holds; `takeWords` gives it back.
    void reuseWords(std::vector<Word>&& words)
    {
        m_words = std::move(words);
        m_words.clear();
    }
    std::vector<Word> takeWords() { return std::move(m_words); }

    // A run of words tagged as one, or a word that may be.
    struct Chunk {
        int first = 0;
        int last = 0;
        NameTag tag = NameTag::none;
        bool listable = false; // a lone uncertain word that a neighbouring name in a list may confirm
        bool evident = false; // a name on more than its words alone: a cue, an initial, a given name and a surname
        bool listOnly
            = false; // a lower-case word that is a name only between names of a list ("kristina, chad and caleb")
    };
    // Starts the chunk list in `chunks`, emptied, to use the room it holds; `takeChunks` gives it back.
    void reuseChunks(std::vector<Chunk>&& chunks)
    {
        m_chunks = std::move(chunks);
        m_chunks.clear();
    }
    std::vector<Chunk> takeChunks() { return std::move(m_chunks); }

    // The words of the text's first segment alone, an opening to be put before other texts or an ending to be
    // put after them.
    ShapeMemo::Opening firstSegmentAlone()
    {
        const QStringView before = m_text.segment(0);
        ShapeMemo::Opening made;
        made.text.assign(before.utf16(), std::size_t(before.size()));
        made.gapStart = tokenise(before, 0, 0);
        made.words = std::move(m_words);
        return made;
    }
    // `firstSegmentAlone` for an opening, its sentences marked as far as they go.
    ShapeMemo::Opening openingAlone()
    {
        ShapeMemo::Opening made = firstSegmentAlone();
        m_words = std::move(made.words);
        markSentences(0, made.counts, made.sentence);
        made.words = std::move(m_words);
        made.marked = true;
        return made;
    }

    // Every word token, or with `namesOnly` the tagged ones alone.
    std::vector<NameToken> run(bool namesOnly = false)
    {
        tokenise();
        markLines();
        std::vector<Chunk>& chunks = m_chunks;
        findChunks(chunks);
        addLowercaseListItems(chunks);
        propagateLists(chunks);
        if (m_repeatNames)
            repeatNames(chunks);
        return toTokens(chunks, namesOnly);
    }

    // A name of two or more words is a run of joined words (a space between them, or a full stop after a single
    // letter or an abbreviation that is no title, as `joins` asks; never a line break) whose first and last can
    // be name words, with name words or particles between. The runs holding two such words, each from its first
    // word to its last; the words and the gaps between them read the same wherever their line stands between
    // white space.
    void nameRuns(std::vector<TextStretch>& out) const
    {
        int first = -1, last = -1, nameWords = 0;
        // Kept at hand: the runs found leave the words where they are.
        const Word* const words = m_words.data();
        const int n = static_cast<int>(m_words.size());
        // Inlined where it is called, so that the run's bounds and count stay in registers.
        const auto close = [&]() __attribute__((always_inline))
        {
            if (nameWords >= 2)
                out.push_back({ words[first].start, words[last].end - words[first].start });
            first = -1;
            nameWords = 0;
        };
        for (int k = 0; k < n; ++k) {
            // Each word is judged once: a word that can be in none ends the run, if any, as a gap does unless it
            // is a space or a full stop the word before may join by.
            const Word& w = words[k];
            const bool nameWord = !neverInName(w);
            if (!nameWord && !(w.cue() & particle)) {
                if (first >= 0)
                    close();
                continue;
            }
            // Within a run, the word before this one is the one before it in the text.
            if (first >= 0 && (w.gap == Gap::dot ? !joinsByDot(words[k - 1]) : w.gap != Gap::space))
                close();
            if (first < 0)
                first = k;
            last = k;
            nameWords += nameWord ? 1 : 0;
        }
        close();
    }

private:
    const SegmentedText& m_text;
    const NameLexicon& m_lexicon;
    ShapeMemo& m_memo;
    const ShapeMemo::Opening* m_opening; // the words of segment 0, if worked out before
    const ShapeMemo::Ending* m_ending; // the words of segment 2, if worked out before
    const ShapeMemo::LineWords* m_line = nullptr; // the words of segment 1, if read before in a longer text
    bool m_repeatNames = true;
    std::vector<Word> m_words;
    std::optional<std::vector<Word>> m_written; // the words of the text as written, for a rewritten reading
    std::vector<Chunk> m_chunks;
    // Room for lower-cased words and phrases, reused from word to word.
    mutable std::u16string m_lower;
    mutable std::u16string m_phrase;

    // ---- tokens ----

    void tokenise()
    {
        const qsizetype n = m_text.size();
        // A line or a sentence at once; a long text counts its words first, so that its list is made once,
        // at about its size, instead of doubling with copies of millions of words.
        std::size_t expected = 0;
        for (std::size_t p = 0; p < 3 && n > kCountedFrom && !m_written; ++p)
            expected += wordsAbout(m_text.segment(p));
        // A text of prose holds a word in about six units: one in five, reserved, seldom grows.
        if (!m_written)
            m_words.reserve(n <= kCountedFrom
                    ? std::size_t(std::max<qsizetype>(std::min<qsizetype>(n / 2 + 1, 1024), n / 5))
                    : expected);
        qsizetype gapStart = 0;
        if (m_text.rewrite())
            gapStart = m_written ? tokeniseFromWritten(*m_text.rewrite()) : tokeniseRewritten(*m_text.rewrite());
        else
            for (std::size_t p = 0; p < 3; ++p) {
                if (p == 0 && m_opening) {
                    m_words.insert(m_words.end(), m_opening->words.begin(), m_opening->words.end());
                    gapStart = m_opening->gapStart;
                    continue;
                }
                if (p == 1 && m_line) {
                    gapStart = placeLine(gapStart);
                    continue;
                }
                if (p == 2 && m_ending) {
                    gapStart = placeEnding(gapStart);
                    continue;
                }
                gapStart = tokenise(m_text.segment(p), m_text.from(p), gapStart);
            }
        if (!m_words.empty()) {
            GapReading after(gapStart);
            m_text.read(gapStart, n, [&](qsizetype j, char16_t c) { return after.readFollowing(j, c); });
            after.markFollowing(m_words.back());
        }
    }

    // Gives word `w`, placed after word `prev` if any with the gap before it from `gapStart`, its gap and whether
    // it starts a sentence, as `tokenise` does, and `prev` what follows it.
    void placeAfterGap(Word& w, Word* prev, qsizetype gapStart) const
    {
        w.sentenceStart = false;
        // One space between two words, the common gap, says nothing more.
        if (prev && w.start - gapStart == 1 && m_text[gapStart] == u' ') {
            w.gap = Gap::space;
            return;
        }
        placeAfterWiderGap(w, prev, gapStart);
    }

    // `placeAfterGap` for any gap but one space after a word: read unit by unit.
    [[gnu::noinline]] void placeAfterWiderGap(Word& w, Word* prev, qsizetype gapStart) const
    {
        const GapReading gap = gapAcross(gapStart, w.start);
        if (prev)
            gap.markFollowing(*prev);
        describeGap(w, gap, prev);
        markSentenceStart(w, prev, gap.opener);
    }

    // Puts the words of the line (segment 1), read before within the text it stands in, after those so far, as
    // `tokenise` would make them: only the gap before its first word, which starts at `gapStart`, and what follows
    // its last word are read again. Gives where the gap after its last word starts.
    qsizetype placeLine(qsizetype gapStart)
    {
        if (m_line->first == m_line->last)
            return gapStart;
        const std::size_t at = m_words.size();
        // Made in a list of its own, which the compiler keeps at hand.
        std::vector<Word> words = std::move(m_words);
        const std::uint32_t shift = static_cast<std::uint32_t>(m_text.from(1)) - m_line->from;
        for (const Word* w = m_line->first; w != m_line->last; ++w) {
            Word& placed = words.emplace_back(*w);
            placed.start += shift;
            placed.end += shift;
            placed.uncasedSentence = false;
        }
        m_words = std::move(words);
        Word* const placed = m_words.data() + at;
        Word* const end = m_words.data() + m_words.size();
        placeAfterGap(*placed, at > 0 ? placed - 1 : nullptr, gapStart);
        Word& last = end[-1];
        last.dotAfter = false;
        last.colonAfter = false;
        last.commaAfter = false;
        return qsizetype(last.end) + (last.possessive ? 2 : 0);
    }

    // Puts the words of the ending (segment 2), worked out before, after those so far: only the gap before its
    // first word, which starts at `gapStart`, is read here. Gives where the gap after its last word starts.
    qsizetype placeEnding(qsizetype gapStart)
    {
        const std::vector<Word>& words = m_ending->words;
        if (words.empty())
            return gapStart;
        const auto base = static_cast<std::uint32_t>(m_text.from(2));
        Word first = words.front();
        first.start += base;
        first.end += base;
        placeAfterGap(first, m_words.empty() ? nullptr : &m_words.back(), gapStart);
        m_words.push_back(first);
        for (auto w = words.begin() + 1; w != words.end(); ++w) {
            Word& placed = m_words.emplace_back(*w);
            placed.start += base;
            placed.end += base;
        }
        return base + m_ending->gapStart;
    }

    // What a gap between two words says of each: of the word before it, the full stop, colon or comma right
    // after it; of the word after it, the kind of gap and whether a quote, bracket or bullet opens it.
    struct GapReading {
        explicit GapReading(qsizetype from)
            : from(from)
        {
        }
        qsizetype from;
        bool lineBreak = false, stop = false, onlyDots = true, comma = false, colon = false, space = true,
             opener = false;
        bool following = true, dotAfter = false, colonAfter = false, commaAfter = false;

        // Reads what follows the word before; false once it is read.
        bool readFollowing(qsizetype j, char16_t c)
        {
            if (c == u' ' || c == u'\t')
                return true;
            if (c == u'.' && j == from)
                dotAfter = true;
            if (c == u':')
                colonAfter = true;
            if (c == u',' || c == u';')
                commaAfter = true;
            following = c == u'.';
            return following;
        }

        void read(qsizetype j, char16_t c)
        {
            if (following)
                readFollowing(j, c);
            if (c == u' ' || c == u'\t' || c == 0xA0)
                return;
            space = false;
            if (isLineBreak(c)) {
                lineBreak = true;
                return;
            }
            if (c == u'.') {
                stop = true;
                return;
            }
            onlyDots = false;
            if (c == u'!' || c == u'?' || c == 0x2026)
                stop = true;
            else if (c == u',' || c == u';')
                comma = true;
            else if (c == u':')
                colon = true;
            else if (isOpener(c))
                opener = true;
        }

        void markFollowing(Word& before) const
        {
            before.dotAfter = dotAfter;
            before.colonAfter = colonAfter;
            before.commaAfter = commaAfter;
        }
    };

    // The gap from `gapStart` to `end`, read through the segments it spans.
    GapReading gapAcross(qsizetype gapStart, qsizetype end) const
    {
        GapReading gap(gapStart);
        m_text.read(gapStart, end, [&](qsizetype j, char16_t c) {
            gap.read(j, c);
            return true;
        });
        return gap;
    }

    // The words of one segment of the text, which starts at `base` of the whole; the gap before the next word
    // starts at `gapStart`, perhaps in an earlier segment. Gives where the gap after its last word starts.
    qsizetype tokenise(QStringView segment, qsizetype base, qsizetype gapStart)
    {
        const qsizetype n = segment.size();
        const char16_t* units = segment.utf16();
        qsizetype i = 0;
        while (i < n) {
            // Plain ASCII first: a letter or a digit, or a character that is neither and stands alone.
            if (units[i] < 0x80) {
                if (!(kAsciiClasses[units[i]] & (asciiLetter | asciiDigit))) {
                    ++i;
                    continue;
                }
            } else {
                const CodePoint point = codePointAt(segment, i);
                if (!isOtherWordChar(point.value)) {
                    i += point.width;
                    continue;
                }
            }
            const qsizetype start = i;
            bool prevWord = false;
            // Once the word holds a digit it is no capitalised word of letters, whatever follows.
            bool digit = false;
            // Most words are a run of ASCII letters ended by plain ASCII that neither makes nor joins a word.
            if (isAsciiLetter(units[i])) {
                i = asciiLettersEnd(units, i + 1, n);
                prevWord = true;
            }
            const bool ended = i < n && units[i] < 0x80 && kAsciiClasses[units[i]] == 0;
            while (!ended && i < n) {
                const char16_t u = units[i];
                if (u < 0x80) {
                    const std::uint8_t k = kAsciiClasses[u];
                    if (k & asciiLetter) {
                        i = asciiLettersEnd(units, i + 1, n);
                        prevWord = true;
                        continue;
                    }
                    if (k & asciiDigit) {
                        // A capitalised word glued to a number ("Delgado234-56-7802") ends where the digits start.
                        if (!digit && gluedToNumber(segment.sliced(start, i - start)))
                            break;
                        digit = true;
                        ++i;
                        prevWord = true;
                        continue;
                    }
                    // Plain ASCII that neither makes nor joins a word ends it.
                    if (!(k & asciiJoiner) || !prevWord || i + 1 >= n)
                        break;
                    const char16_t next = units[i + 1];
                    if (next < 0x80 ? isAsciiLetter(next) : QChar::isLetter(codePointAt(segment, i + 1).value)) {
                        i += 1;
                        prevWord = false;
                        continue;
                    }
                    break;
                }
                const CodePoint point = codePointAt(segment, i);
                const char32_t c = point.value;
                if (QChar::isDigit(c)) {
                    if (!digit && gluedToNumber(segment.sliced(start, i - start)))
                        break;
                    digit = true;
                }
                if (isOtherWordChar(c)) {
                    i += point.width;
                    prevWord = true;
                    continue;
                }
                if (prevWord && isJoiner(c) && i + 1 < n) {
                    const char32_t after = codePointAt(segment, i + 1).value;
                    if (QChar::isLetter(after)) {
                        i += 1;
                        prevWord = false;
                        continue;
                    }
                }
                break;
            }
            // Made in place: the word before it, if any, is the one before it in the list.
            Word& w = m_words.emplace_back();
            Word* const prev = &w != m_words.data() ? &w - 1 : nullptr;
            w.start = static_cast<std::uint32_t>(base + start);
            w.end = static_cast<std::uint32_t>(base + i);
            // One space between two words, the common gap, says nothing more.
            bool opener = false; // the gap holds a quote, bracket or bullet
            if (prev && base + start - gapStart == 1 && (start > 0 ? units[start - 1] : m_text[gapStart]) == u' ') {
                w.gap = Gap::space;
            } else {
                GapReading gap(gapStart);
                if (gapStart >= base) {
                    for (qsizetype j = gapStart; j < w.start; ++j)
                        gap.read(j, units[j - base]);
                } else {
                    gap = gapAcross(gapStart, w.start);
                }
                if (prev)
                    gap.markFollowing(*prev);
                describeGap(w, gap, prev);
                opener = gap.opener;
            }
            describeWord(w, prev, segment.sliced(start, i - start), units + n, opener);
            i = plainWords(segment, i, base);
            gapStart = base + i;
        }
        return gapStart;
    }

    // From `i`, where the last word made ends: the common words after it, made at once. Such a word is a run of
    // ASCII letters (no longer than the memo keeps) or of fewer than eight ASCII digits, ended by ASCII that
    // neither makes nor joins a word, after a gap of a few units of ASCII that neither make nor join a word. Gives
    // where the gap after the last word made starts, where the longer way goes on.
    qsizetype plainWords(QStringView segment, qsizetype i, qsizetype base)
    {
#if defined(__SSE2__)
        // Eight units kept, then eight cleared: read from the eighth less the count kept.
        alignas(16) static constexpr std::uint16_t keep[16]
            = { 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0 };
        constexpr qsizetype kLongestGap = 8;
        const char16_t* units = segment.utf16();
        const qsizetype n = segment.size();
        Q_ASSERT(!m_words.empty());
        for (;;) {
            // The gap, and the word after it, with eight units to read.
            qsizetype start = i + 1;
            if (i >= n || units[i] != u' ') {
                start = i;
                while (start < n && start - i < kLongestGap && units[start] < 0x80
                    && !(kAsciiClasses[units[start]] & (asciiLetter | asciiDigit)))
                    ++start;
            }
            if (start + 8 > n || units[start] >= 0x80)
                return i;
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + start));
            qsizetype length = 0;
            if (kAsciiClasses[units[start]] & asciiLetter) {
                // (c | 0x20) - 'a', taken unsigned, is at most 25 for letters alone.
                const __m128i offset = _mm_sub_epi16(_mm_or_si128(v, _mm_set1_epi16(0x20)), _mm_set1_epi16(u'a'));
                const auto letters = static_cast<unsigned>(_mm_movemask_epi8(
                    _mm_cmpeq_epi16(_mm_subs_epu16(offset, _mm_set1_epi16(u'z' - u'a')), _mm_setzero_si128())));
                // Eight letters or more: the eight read are the head.
                length = letters != 0xFFFFu ? std::countr_zero(~letters) / 2
                                            : asciiLettersEnd(units, start + 8, n) - start;
            } else if (kAsciiClasses[units[start]] & asciiDigit) {
                const __m128i offset = _mm_sub_epi16(v, _mm_set1_epi16(u'0'));
                const auto digits = static_cast<unsigned>(
                    _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(offset, _mm_set1_epi16(9)), _mm_setzero_si128())));
                length = digits != 0xFFFFu ? std::countr_zero(~digits) / 2 : 8;
            } else {
                return i;
            }
            if (start + length >= n || length > ShapeMemo::kLongest)
                return i;
            const char16_t after = units[start + length];
            if (after >= 0x80 || kAsciiClasses[after] != 0)
                return i;
            const __m128i kept = length >= 8
                ? v
                : _mm_and_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + 8 - length)));
            const ShapeMemo::Head head { static_cast<std::uint64_t>(_mm_cvtsi128_si64(kept)),
                static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(kept, kept))) };
            const WordShape* known = length <= qsizetype(ShapeMemo::kHeadUnits)
                ? m_memo.findShort(head, std::size_t(length))
                : m_memo.findLong(std::u16string_view(units + start, std::size_t(length)), head);
            Word& w = m_words.emplace_back();
            if (known)
                static_cast<WordShape&>(w) = *known;
            else
                shapeMissed(w, segment.sliced(start, length));
            if (start == i + 1 && units[i] == u' ') {
                // One space between two words, the common gap, says nothing more.
                w.gap = Gap::space;
            } else {
                Word& prev = *(&w - 1);
                GapReading gap(base + i);
                for (qsizetype j = i; j < start; ++j)
                    gap.read(base + j, units[j]);
                gap.markFollowing(prev);
                describeGap(w, gap, &prev);
                markSentenceStart(w, &prev, gap.opener);
            }
            w.start = static_cast<std::uint32_t>(base + start);
            w.end = static_cast<std::uint32_t>(base + start + length);
            i = start + length;
        }
#else
        Q_UNUSED(segment);
        Q_UNUSED(base);
        return i;
#endif
    }

    // Gives word `w` the shape of `word`, not remembered yet.
    [[gnu::noinline]] void shapeMissed(Word& w, QStringView word)
    {
        shape(w, word, word.utf16() + word.size());
    }

    // Gives word `w` the shape of `word`, at once for a short word remembered; the units up to `readable` may
    // be read.
    [[gnu::always_inline]] void shapeQuickly(Word& w, QStringView word, const char16_t* readable)
    {
        const std::u16string_view units(word.utf16(), std::size_t(word.size()));
        if (units.size() <= ShapeMemo::kHeadUnits && units.data() + ShapeMemo::kHeadUnits <= readable) {
            if (const WordShape* known = m_memo.findShort(ShapeMemo::headRead(units), units.size())) {
                static_cast<WordShape&>(w) = *known;
                return;
            }
        }
        shapeMissed(w, word);
    }

    // The words of a rewritten text, rewritten a block at a time. A block ends at the text's end or before
    // ASCII that neither makes nor joins a word (a rewrite leaves it alone): there a word ends and nothing
    // after it is looked at, so the words and gaps are those of the whole rewritten text. Without such a
    // place, a block runs on until one comes. Gives where the gap after the last word starts.
    qsizetype tokeniseRewritten(const UnitRewrite& rewrite)
    {
        const QStringView text = m_text.segment(1); // with nothing before it
        const qsizetype n = text.size();
        std::u16string block;
        qsizetype gapStart = 0;
        for (qsizetype from = 0; from < n;) {
            const qsizetype to = rewrittenBlockEnd(text, from);
            block.resize(std::size_t(to - from));
            rewrite.rewrite(from, to, block.data());
            gapStart = tokenise(QStringView(block.data(), to - from), from, gapStart);
            from = to;
        }
        return gapStart;
    }

    // Where the block of `text` read rewritten from `from` ends: at the text's end or before ASCII that neither
    // makes nor joins a word, about 32 K units on.
    static qsizetype rewrittenBlockEnd(QStringView text, qsizetype from)
    {
        constexpr qsizetype kBlock = 1 << 15;
        const char16_t* units = text.utf16();
        const qsizetype n = text.size();
        qsizetype to = std::min(n, from + kBlock);
        while (to < n && !(units[to] < 0x80 && !isWordChar(units[to]) && !isJoiner(units[to])))
            ++to;
        return to;
    }

    // A run of written words split again: where its written words stand in the word list, and where its words
    // are among those made.
    struct SplitAgain {
        std::size_t first, last, from, to;
    };

    // The runs of written words split again, their words, and room to split one.
    struct SplitRuns {
        std::vector<SplitAgain> runs;
        std::vector<Word> made;
        std::vector<Word> part; // a run split again, after a copy of the word before it
    };

    // The words of a rewritten text from those of the text as written (`m_written`), as `tokeniseRewritten` gives
    // them. A rewrite changes letters into letters, so the words stand where they stood but for the one place
    // where letter case moves a word's end: a capitalised word glued to a number ends where the digits start.
    // Words that meet with no gap between them, and a word that holds a digit after two letters, are split
    // again rewritten; every other word keeps its place and its gap and is read again rewritten, where it is.
    // Gives where the gap after the last word starts. Kept out of `run`, whose other steps would leave its loop
    // short of registers.
    [[gnu::noinline]] qsizetype tokeniseFromWritten(const UnitRewrite& rewrite)
    {
        m_words = std::move(*m_written);
        m_written.reset();
        const QStringView text = m_text.segment(1);
        const qsizetype n = text.size();
        SplitRuns split;
        // The word before the next one: a written word read again, or the last of a run split again.
        Word* prev = nullptr;
        // Where a written word ends with its possessive ending.
        const auto fullEnd = [](const Word& w) { return qsizetype(w.end) + (w.possessive ? 2 : 0); };
        std::u16string block;
        qsizetype gapStart = 0;
        Word* const words = m_words.data();
        Word* const last = words + m_words.size();
        Word* w = words; // the first written word not read yet
        for (qsizetype from = 0; from < n && w != last;) {
            const qsizetype to = rewrittenBlockEnd(text, from);
            block.resize(std::size_t(to - from));
            rewrite.rewrite(from, to, block.data());
            // Kept at hand: the stores to the words below leave the block where it is.
            const char16_t* const blockUnits = block.data();
            const char16_t* const readable = blockUnits + block.size();
            while (w != last && w->start < to) {
                const qsizetype start = w->start;
                qsizetype end = fullEnd(*w);
                Word* next = w + 1;
                // Most words stand alone and hold no digit: read again where they are.
                bool again = false;
                if (w->hasDigit || (next != last && next->start == end)) {
                    again = w->hasDigit && startsWithTwoLetters(text.sliced(start, end - start));
                    for (; next != last && next->start == end; ++next) {
                        again = true;
                        end = fullEnd(*next);
                    }
                }
                Q_ASSERT(end <= to);
                const QStringView units(blockUnits + (start - from), end - start);
                if (!again) {
                    const bool dot = w->gap == Gap::dot;
                    // A word of ASCII digits alone reads the same rewritten, and so does many a capitalised
                    // word: such a word keeps its shape.
                    if (!(w->ascii
                            && (w->letters == 0
                                || (w->capitalised && !w->allCaps
                                    && sameUnits(units, text.utf16() + start, text.utf16() + n, readable))))) {
                        shapeQuickly(*w, units, readable);
                        w->end = static_cast<std::uint32_t>(end - (w->possessive ? 2 : 0));
                    }
                    w->uncasedSentence = false;
                    if (dot) {
                        Q_ASSERT(prev);
                        w->sentenceStart = startsSentenceAfterDot(*prev);
                    }
                    prev = w;
                } else {
                    prev = splitAgain(
                        split, std::size_t(w - words), std::size_t(next - words), units, start, gapStart, prev);
                }
                gapStart = end;
                w = next;
            }
            from = to;
        }
        if (!split.runs.empty())
            placeAgain(split.runs, split.made);
        return gapStart;
    }

    // Whether a short word's `units` read as `written`, when both may be read for eight units: the units up to
    // `writtenEnd` and `readable`, where each ends, may be read.
    static bool sameUnits(
        QStringView units, const char16_t* written, const char16_t* writtenEnd, const char16_t* readable)
    {
        if (units.size() > qsizetype(ShapeMemo::kHeadUnits) || units.utf16() + ShapeMemo::kHeadUnits > readable
            || written + ShapeMemo::kHeadUnits > writtenEnd)
            return false;
        const std::u16string_view a(units.utf16(), std::size_t(units.size()));
        const std::u16string_view b(written, std::size_t(units.size()));
        const ShapeMemo::Head x = ShapeMemo::headRead(a);
        const ShapeMemo::Head y = ShapeMemo::headRead(b);
        return x.first == y.first && x.next == y.next;
    }

    // Splits again the run of written words from `first` to `last`, whose units are `units` rewritten, from
    // `start` of the text, after word `prev` if any, whose gap after it starts at `gapStart`. Gives the run's
    // last word.
    [[gnu::noinline]] Word* splitAgain(SplitRuns& split, std::size_t first, std::size_t last, QStringView units,
        qsizetype start, qsizetype gapStart, Word* prev)
    {
        split.part.clear();
        if (prev)
            split.part.push_back(*prev);
        std::swap(m_words, split.part);
        tokenise(units, start, gapStart);
        std::swap(m_words, split.part);
        if (prev)
            *prev = split.part.front();
        const std::size_t from = split.made.size();
        split.made.insert(split.made.end(), split.part.begin() + (prev ? 1 : 0), split.part.end());
        split.runs.push_back({ first, last, from, split.made.size() });
        return &split.made.back();
    }

    // Whether `word` starts with two letters: only then can letter case glue it to a number.
    static bool startsWithTwoLetters(QStringView word)
    {
        return word.size() >= 2 && word[0].isLetter() && word[1].isLetter();
    }

    // Puts the words of each run split again (`made`, from `to` of each) in place of its written words in the
    // word list (from `first` to `last` of each), in order.
    void placeAgain(const std::vector<SplitAgain>& again, const std::vector<Word>& made)
    {
        const std::size_t count = m_words.size();
        std::size_t total = count;
        bool shorter = false;
        for (const SplitAgain& a : again) {
            total += (a.to - a.from) - (a.last - a.first);
            shorter = shorter || a.to - a.from < a.last - a.first;
        }
        if (shorter) {
            // Never seen: a run read as fewer words rewritten. Made anew.
            std::vector<Word> words;
            words.reserve(total);
            std::size_t k = 0;
            for (const SplitAgain& a : again) {
                words.insert(
                    words.end(), m_words.begin() + std::ptrdiff_t(k), m_words.begin() + std::ptrdiff_t(a.first));
                words.insert(words.end(), made.begin() + std::ptrdiff_t(a.from), made.begin() + std::ptrdiff_t(a.to));
                k = a.last;
            }
            words.insert(words.end(), m_words.begin() + std::ptrdiff_t(k), m_words.end());
            m_words = std::move(words);
            return;
        }
        // As long or longer: moved from the end back, each word to where it stands or further on.
        m_words.resize(total);
        std::size_t end = count; // the written words not moved yet end here
        std::size_t to = total; // and are moved to end here
        for (auto a = again.rbegin(); a != again.rend(); ++a) {
            std::move_backward(m_words.begin() + std::ptrdiff_t(a->last), m_words.begin() + std::ptrdiff_t(end),
                m_words.begin() + std::ptrdiff_t(to));
            to -= end - a->last;
            to -= a->to - a->from;
            std::copy(made.begin() + std::ptrdiff_t(a->from), made.begin() + std::ptrdiff_t(a->to),
                m_words.begin() + std::ptrdiff_t(to));
            end = a->first;
        }
        Q_ASSERT(to == end);
    }

    // Whether `word` is one capitalised word of letters only ("Delgado", not "COVID" or "B").
    static bool gluedToNumber(QStringView word)
    {
        if (word.size() < 2 || !word[0].isUpper())
            return false;
        for (qsizetype j = 1; j < word.size(); ++j)
            if (!word[j].isLower())
                return false;
        return true;
    }

    static void describeGap(Word& w, const GapReading& gap, const Word* prev)
    {
        if (!prev)
            w.gap = Gap::start;
        else if (gap.lineBreak)
            w.gap = Gap::lineBreak;
        else if (gap.stop)
            w.gap = gap.onlyDots ? Gap::dot : Gap::sentenceEnd;
        else if (gap.colon)
            w.gap = Gap::colon;
        else if (gap.comma)
            w.gap = Gap::comma;
        else if (gap.space)
            w.gap = Gap::space;
        else
            w.gap = Gap::other;
    }

    // Gives word `w` the shape of `word`, its characters; the units up to `readable` may be read.
    [[gnu::always_inline]] void shape(Word& w, QStringView word, const char16_t* readable)
    {
        const auto make = [&] { return shapeOf(word); };
        if (word.size() <= ShapeMemo::kLongest)
            static_cast<WordShape&>(w)
                = m_memo.shape(std::u16string_view(word.utf16(), std::size_t(word.size())), readable, make);
        else
            static_cast<WordShape&>(w) = make();
    }

    // Whether a word after a full stop, and one space or more, after word `prev`, starts a sentence.
    static bool startsSentenceAfterDot(const Word& prev)
    {
        return !((prev.cue() & abbreviation) || prev.letters == 1);
    }

    // Describes word `w`, whose characters are `word`, after word `prev` if any; the units up to `readable`
    // may be read.
    void describeWord(Word& w, const Word* prev, QStringView word, const char16_t* readable, bool opener)
    {
        shape(w, word, readable);
        if (w.possessive)
            w.end -= 2;
        markSentenceStart(w, prev, opener);
    }

    // Whether word `w`, after its gap and word `prev` if any, starts a sentence (`opener`: a quote, bracket or
    // bullet opens its gap): capital letters there say nothing.
    static void markSentenceStart(Word& w, const Word* prev, bool opener)
    {
        switch (w.gap) {
        case Gap::start:
        case Gap::lineBreak:
        case Gap::sentenceEnd:
        case Gap::colon:
            w.sentenceStart = true;
            break;
        case Gap::dot: {
            w.sentenceStart = startsSentenceAfterDot(*prev);
            break;
        }
        case Gap::other:
            w.sentenceStart = opener;
            break;
        default:
            break;
        }
    }

    WordShape shapeOf(QStringView word) const
    {
        WordShape w;
        // A possessive ending belongs to no name.
        QStringView body = word;
        if (word.size() > 2) {
            const char16_t apostrophe = word[word.size() - 2].unicode();
            const char16_t s = word[word.size() - 1].unicode();
            if ((apostrophe == u'\'' || apostrophe == 0x2019) && (s == u's' || s == u'S')) {
                body.chop(2);
                w.possessive = true;
            }
        }
        const char16_t* units = body.utf16();
        const qsizetype size = body.size();
        qsizetype ascii = 0;
        while (ascii < size && units[ascii] < 0x80)
            ++ascii;
        w.ascii = ascii == size;
        int letters = 0;
        bool firstLetter = true, upper = false, lower = false;
        if (w.ascii) {
            // Plain ASCII, nearly every word: letters, case and digits in one go, lower-cased on the way.
            m_lower.resize(std::size_t(size));
            for (qsizetype j = 0; j < size; ++j) {
                char16_t c = units[j];
                const bool isUp = c >= u'A' && c <= u'Z';
                const bool isLow = c >= u'a' && c <= u'z';
                if (isUp || isLow) {
                    ++letters;
                    if (firstLetter)
                        w.capitalised = isUp;
                    firstLetter = false;
                    upper |= isUp;
                    lower |= isLow;
                    if (isUp)
                        c += 32;
                } else if (c >= u'0' && c <= u'9') {
                    w.hasDigit = true;
                }
                m_lower[std::size_t(j)] = c;
            }
        } else {
            for (qsizetype j = 0; j < size;) {
                const auto [c, width] = codePointAt(body, j);
                j += width;
                if (QChar::isLetter(c)) {
                    ++letters;
                    const bool isUp = QChar::isUpper(c) || QChar::isTitleCase(c);
                    const bool isLow = QChar::isLower(c);
                    if (firstLetter)
                        w.capitalised = isUp;
                    firstLetter = false;
                    upper |= isUp;
                    lower |= isLow;
                } else if (QChar::isDigit(c) || QChar::isNumber(c)) {
                    w.hasDigit = true;
                }
            }
            NameLexicon::lowerInto(body, m_lower);
        }
        w.letters = static_cast<std::uint8_t>(std::min(letters, 7));
        w.allCaps = letters >= 2 && upper && !lower;
        w.lowercase = !upper;
        // "CEOs", "MRIs": a plural acronym counts as one written in capitals.
        if (!w.allCaps && letters >= 3 && body.endsWith(u's')) {
            const QStringView stem = body.chopped(1);
            w.allCaps = std::none_of(stem.begin(), stem.end(), [](QChar c) { return c.isLower(); });
        }

        const std::size_t key = NameLexicon::hash(m_lower);
        w.lex = m_lexicon.kinds(m_lower, key);
        w.listedPlace = w.lex & NameLexicon::place;
        if (w.lex == 0 && m_lower.find(u'-') != std::u16string::npos)
            w.lex = hyphenatedKinds();
        const std::uint32_t cue = cueTable().find(m_lower, key);
        w.hasCue = cue != 0;
        w.cueOrKey = w.hasCue ? cue : static_cast<std::uint32_t>(key);
        if (w.lex == 0)
            w.clinical = looksClinical(m_lower) || !hasVowel(m_lower);
        w.neverCandidate = neverCandidate(w);
        w.pairStartShape = pairStartShape(w);
        w.repeatable = repeatableShape(w);
        w.plainShape = plainShape(w);
        return w;
    }

    // Kinds of a hyphenated word from its parts: an ordinary word when every
    // part is one ("son-in-law"), else a name when any part is one.
    std::uint8_t hyphenatedKinds() const
    {
        std::uint8_t any = 0;
        bool allCommon = true;
        std::size_t from = 0;
        while (from <= m_lower.size()) {
            std::size_t to = m_lower.find(u'-', from);
            if (to == std::u16string::npos)
                to = m_lower.size();
            const auto part = std::u16string_view(m_lower).substr(from, to - from);
            const std::uint8_t k = part.empty() ? 0 : m_lexicon.kinds(part);
            any |= k;
            allCommon = allCommon && (k & NameLexicon::commonWord);
            from = to + 1;
        }
        if (allCommon)
            return NameLexicon::commonWord;
        return any & ~NameLexicon::commonWord;
    }

    // A sentence written in capitals or in title case carries no case information.
    void markLines()
    {
        CaseCounts c;
        std::size_t sentence = 0; // the first word of the sentence counted
        std::size_t from = 0;
        // The opening's words are marked as far as they go.
        if (m_opening && m_opening->marked) {
            c = m_opening->counts;
            sentence = m_opening->sentence;
            from = m_opening->words.size();
        }
        markSentences(from, c, sentence);
        closeSentence(c, sentence, m_words.size());
    }

    // Marks the sentences from word `from`, after the words before it: the last one, from word `first`, which
    // `counts` counts, goes on after them.
    void markSentences(std::size_t from, CaseCounts& counts, std::size_t& first)
    {
        // Counted at hand, not through the caller's counts, which the marks made could otherwise reach.
        CaseCounts c = counts;
        std::size_t sentence = first;
        const Word* const words = m_words.data();
        const std::size_t n = m_words.size();
        for (std::size_t k = from; k < n; ++k) {
            const Word& w = words[k];
            // A sentence begins at each sentence start that no quote, bracket or bullet opens.
            if (k > 0 && w.sentenceStart && w.gap != Gap::other)
                closeSentence(c, sentence, k);
            if (w.letters < 2)
                continue;
            ++c.letterWords;
            c.caps += w.allCaps ? 1 : 0;
            // Function words and ordinary words (or verbs after a name) count in lower case, and capitalised
            // inside the sentence. A capitalised word is never in lower case. Worked out without a branch, as
            // the words' kinds follow no pattern a branch could learn.
            const std::uint32_t cue = w.cueOrKey & (0u - std::uint32_t(w.hasCue));
            const int function = (cue & functionWord) != 0;
            const int common = (w.lex & NameLexicon::commonWord) != 0;
            const int nameLex
                = (w.lex & (NameLexicon::givenName | NameLexicon::ambiguousGivenName | NameLexicon::surname)) != 0;
            const int ordinary = common & ((nameLex ^ 1) | int((cue & (verbAfter | speechVerb)) != 0));
            if (w.lowercase) {
                c.lowFunction += function;
                c.lowCommon += ordinary;
            } else if (w.capitalised) {
                ++c.capitals;
                const int inside = w.sentenceStart ? 0 : 1;
                c.capFunction += inside & function;
                c.capCommon += inside & ordinary;
            }
        }
        counts = c;
        first = sentence;
    }

    // Ends the sentence from word `sentence` that `c` counts before word `end`, and starts the next there.
    void closeSentence(CaseCounts& c, std::size_t& sentence, std::size_t end)
    {
        const bool uncased = (c.capFunction >= 1 && c.capFunction > c.lowFunction)
            || (c.capCommon >= 2 && c.capCommon > c.lowCommon) || (c.caps >= 2 && c.caps == c.letterWords)
            || (c.capitals >= 3 && c.capitals == c.letterWords && c.capCommon >= 1);
        // Words are made cased; only an uncased sentence is marked.
        if (uncased)
            for (std::size_t k = sentence; k < end; ++k)
                m_words[k].uncasedSentence = true;
        c = {};
        sentence = end;
    }

    // ---- word classes ----

    static bool isNameLex(const WordShape& w)
    {
        return w.lex & (NameLexicon::givenName | NameLexicon::ambiguousGivenName | NameLexicon::surname);
    }
    static bool isCommonOnly(const WordShape& w)
    {
        return w.letters > 1 && (w.lex & NameLexicon::commonWord) && !isNameLex(w);
    }
    static bool isStrongName(const WordShape& w)
    {
        return (w.lex & NameLexicon::givenName)
            || ((w.lex & NameLexicon::surname) && !(w.lex & NameLexicon::commonWord));
    }
    static bool isUnknown(const WordShape& w)
    {
        return w.lex == 0 && w.letters > 0 && !w.hasDigit;
    }
    // A word that is part of a name in no context, checked against `candidate`, `lowercasePairStart`, the
    // continuations and `extendSuffix`, which turn it down wherever it stands: a function word or a title
    // that is no month or suffix ("The", "Dr"), in lower case only when known and no clear name word; a lower-case
    // letter without a full stop that is no given name; a word without letters; an ordinary lower-case word
    // of no other kind.
    static bool neverInName(const Word& w)
    {
        if (w.letters >= 2 && (w.cue() & (functionWord | title)) && !(w.cue() & (calendar | nameSuffix)))
            return !w.lowercase || (w.lex != 0 && !isStrongName(w));
        if (w.lex & NameLexicon::ambiguousGivenName)
            return false;
        if (w.letters == 1)
            return w.lowercase && !w.dotAfter;
        if (w.lex & (NameLexicon::givenName | NameLexicon::surname | NameLexicon::clinical))
            return false;
        return w.letters == 0 || (w.lowercase && !w.allCaps && (w.lex & NameLexicon::commonWord));
    }
    static bool isPlaceOnly(const WordShape& w)
    {
        return (w.lex & NameLexicon::place)
            && !(w.lex & (NameLexicon::givenName | NameLexicon::surname | NameLexicon::commonWord));
    }
    static bool isProperNounOnly(const WordShape& w)
    {
        return (w.lex & NameLexicon::properNoun) && !isNameLex(w);
    }

    static bool uncased(const Word& w)
    {
        return w.uncasedSentence;
    }

    // Only a word of one letter can be an initial: most words are told by that, the rest apart.
    bool isInitial(int i) const
    {
        return m_words[i].letters == 1 && initialAt(i);
    }

    // `isInitial` for a word of one letter.
    [[gnu::noinline]] bool initialAt(int i) const
    {
        const Word& w = m_words[i];
        if (w.letters == 1 && w.lowercase && !w.hasDigit && w.dotAfter && i + 1 < static_cast<int>(m_words.size())) {
            // "j. pereira rrt": in lower-case notes only before a name that a suffix confirms.
            const Word& next = m_words[i + 1];
            return next.gap == Gap::dot && next.lowercase && nameShaped(next) && !isCommonOnly(next)
                && suffixAfter(i + 1);
        }
        if (w.letters != 1 || w.hasDigit || !w.capitalised || w.end - w.start > 2)
            return false;
        if (w.dotAfter)
            return true;
        // Without a full stop only between two capitalised words ("Szabina J Gelencsér").
        if (i == 0 || i + 1 >= static_cast<int>(m_words.size()))
            return false;
        const Word& prev = m_words[i - 1];
        const Word& next = m_words[i + 1];
        return w.gap == Gap::space && next.gap == Gap::space && prev.capitalised && next.capitalised && prev.letters > 1
            && next.letters > 1
            && (!(prev.lex & NameLexicon::commonWord)
                || (prev.lex & (NameLexicon::givenName | NameLexicon::ambiguousGivenName)));
    }

    // Whether `candidate` turns a word of this shape down wherever it stands, read off its steps: a word without
    // letters or with digits; a cue word of those it refuses (a capitalised month may follow a title); shape-clinical;
    // in capitals, neither a place alone nor a name-shaped word that is no ordinary word alone; not capitalised, an
    // ordinary word alone, which the branch of a line without case information refuses as well.
    static bool neverCandidate(const WordShape& w)
    {
        if (w.letters == 0 || w.hasDigit)
            return true;
        if (w.letters == 1)
            return false;
        if ((w.cue() & calendar) && w.capitalised && !w.allCaps)
            return false;
        if ((w.cue() & (title | calendar | demonym | functionWord | nameSuffix)) || w.clinical)
            return true;
        if (w.lex & NameLexicon::clinical)
            return false;
        if (w.allCaps)
            return !isPlaceOnly(w) && !(nameShaped(w) && !isCommonOnly(w));
        return !w.capitalised && isCommonOnly(w);
    }

    // Whether `candidate` takes up a word in a sentence without case information, once the word's shape has not
    // turned it down: by its lexicon entry alone.
    static bool takenUncased(const Word& w)
    {
        return isNameLex(w) || isUnknown(w) || isPlaceOnly(w);
    }

    // A word of letters, not in capitals, that none of the steps of `candidate` before its case takes up: no
    // initial, no digit, no cue that turns it down or a month, nothing clinical.
    static bool plainShape(const WordShape& w)
    {
        return w.letters >= 2 && !w.hasDigit && !(w.cue() & (title | calendar | demonym | functionWord | nameSuffix))
            && !w.clinical && !(w.lex & NameLexicon::clinical) && !w.allCaps;
    }

    bool candidate(int i) const
    {
        const Word& w = m_words[i];
        if (w.neverCandidate)
            return false;
        if (w.plainShape) {
            if (uncased(w))
                return takenUncased(w);
            if (w.capitalised)
                return !(w.sentenceStart && isCommonOnly(w));
            // The last step of `candidateInContext`, as no step before it takes such a word up.
            return (w.lex & NameLexicon::givenName) || (!(w.lex & NameLexicon::commonWord) && afterStrongCue(i))
                || lowerCued(i);
        }
        return candidateInContext(i);
    }

    // `candidate` for a word that its shape does not settle.
    bool candidateInContext(int i) const
    {
        const Word& w = m_words[i];
        if (w.letters == 0 || w.hasDigit)
            return false;
        if (w.letters == 1)
            return isInitial(i);
        // "Mrs May Fletcher": after a title a month is a given name.
        if ((w.cue() & calendar) && w.capitalised && !w.allCaps && titled(i))
            return true;
        if ((w.cue() & (title | calendar | demonym | functionWord | nameSuffix)) || w.clinical)
            return false;
        // Clinical shorthand, drugs and devices ("PERL", "Lasix", "Foley cath") are names only after a title or a
        // label, or, when they are also names, after a relation word or a given name ("Kevin Foley").
        if (w.lex & NameLexicon::clinical) {
            if (titled(i) || afterStrongCue(i))
                return true;
            return isNameLex(w) && !w.allCaps && (relationBefore(i) || givenBefore(i));
        }
        // Capitals alone say nothing: a word in capitals is a name only on evidence.
        if (w.allCaps) {
            if (isPlaceOnly(w) && (prevHas(i, placePreposition) || uncased(w)))
                return true;
            return nameShaped(w) && !isCommonOnly(w) && capsEvidence(i);
        }
        if (uncased(w))
            return takenUncased(w);
        if (w.capitalised) {
            if (w.sentenceStart && isCommonOnly(w))
                return false;
            return true;
        }
        return (w.lex & NameLexicon::givenName) || (!(w.lex & NameLexicon::commonWord) && afterStrongCue(i))
            || lowerCued(i);
    }

    // A lower-case word after a title or a relation word, or before a suffix ("dr. oduya",
    // "son teodor", "k. lindqvist rrt"); an ordinary word never ("son will call").
    bool lowerCued(int i) const
    {
        const Word& w = m_words[i];
        // Each cue below is a title, a verb of giving or a relation word before the word, or a suffix after it:
        // most words have none, told first.
        if (!(i > 0 && (m_words[i - 1].cue() & (title | giveVerb | relation))) && !suffixAfter(i))
            return false;
        if ((w.cue() & (verbAfter | functionWord | weakBefore | labelWord | relation)) || !nameShaped(w)
            || isCommonOnly(w))
            return false;
        if (titled(i) || suffixAfter(i) || recipient(i, i))
            return true;
        return relationBefore(i) && (isStrongName(w) || isUnknown(w) || (w.lex & NameLexicon::ambiguousGivenName));
    }

    // ---- context ----

    const Word* before(int i) const
    {
        return i > 0 ? &m_words[i - 1] : nullptr;
    }

    bool prevHas(int i, std::uint32_t cue) const
    {
        const Word* p = before(i);
        return p && (p->cue() & cue) && (m_words[i].gap == Gap::space || m_words[i].gap == Gap::dot);
    }

    // Whether word i is `lower` in any letter case. Only a word of as many units can be: case folding
    // keeps every unit that folds to ASCII one unit long. A word of plain ASCII must have the cues or the hash
    // `lower` has, so nearly every call ends before the characters are read.
    template <Letters lower> bool isWord(int i) const
    {
        static const KnownWord known(lower.view());
        if (i < 0 || i >= static_cast<int>(m_words.size()))
            return false;
        const Word& w = m_words[i];
        if (w.end - w.start != lower.view().size())
            return false;
        if (w.ascii && (w.hasCue != known.hasCue || w.cueOrKey != known.cueOrKey))
            return false;
        return sameWord(w, lower.view());
    }

    bool sameWord(const Word& w, std::u16string_view lower) const
    {
        const QStringView s = m_text.slicedAnyCase(w.start, w.end - w.start);
        if (!w.ascii)
            return s.compare(QStringView(lower.data(), qsizetype(lower.size())), Qt::CaseInsensitive) == 0;
        for (std::size_t k = 0; k < lower.size(); ++k) {
            const char16_t c = s[qsizetype(k)].unicode();
            if ((c >= u'A' && c <= u'Z' ? c + 32 : c) != lower[k])
                return false;
        }
        return true;
    }

    // "named X", "Dear X", "my name is X", "I'm X", "this is X", "Name: X", a signature after "Regards,".
    bool afterStrongCue(int i) const
    {
        const Word* p = before(i);
        if (!p)
            return false;
        switch (m_words[i].gap) {
        case Gap::space: {
            if (p->cue() & strongBefore)
                return true;
            // The words looked for right before ("is", "am", the pronouns) are two to four units long.
            const std::uint32_t length = p->end - p->start;
            if (length < 2 || length > 4)
                return false;
            if (length == 2) {
                if (isWord<u"is">(i - 1))
                    return isWord<u"name">(i - 2) || isWord<u"this">(i - 2);
                if (isWord<u"i">(i - 2) && isWord<u"am">(i - 1))
                    return true;
            }
            // "named him Frank", "call me Ishmael": the word two before is told first, as it rarely is one of
            // those. The pronouns are function words, which a word of plain ASCII shows by its cue.
            return i >= 2 && p->gap == Gap::space
                && ((m_words[i - 2].cue() & strongBefore) || isWord<u"call">(i - 2) || isWord<u"calls">(i - 2))
                && (!p->ascii || (p->cue() & functionWord)) && isPronounObject(i - 1);
        }
        case Gap::colon:
            return p->cue() & labelWord;
        case Gap::sentenceEnd:
            return isWord<u"name">(i - 1);
        case Gap::lineBreak:
            return (p->cue() & closing) && p->commaAfter;
        default:
            return false;
        }
    }

    bool isPronounObject(int i) const
    {
        switch (m_words[i].end - m_words[i].start) {
        case 2:
            return isWord<u"me">(i) || isWord<u"us">(i);
        case 3:
            return isWord<u"him">(i) || isWord<u"her">(i);
        case 4:
            return isWord<u"them">(i);
        default:
            return false;
        }
    }

    bool titled(int i) const
    {
        const Word* p = before(i);
        return p && (p->cue() & title) && titleBefore(i);
    }

    // The rest of `titled`, for a word after a title word.
    [[gnu::noinline]] bool titleBefore(int i) const
    {
        const Word* p = before(i);
        const Gap g = m_words[i].gap;
        return (p->capitalised || uncased(*p) || lowerTitle(i - 1))
            && (g == Gap::space || g == Gap::dot || (g == Gap::lineBreak && p->dotAfter));
    }

    // Notes written in lower case keep their titles in lower case: "dr. oduya", "rev whitlock". Only titles
    // that are no ordinary word ("ms" is also mental status, "miss" a verb, unless a full stop follows).
    bool lowerTitle(int k) const
    {
        const Word& p = m_words[k];
        if (!p.lowercase)
            return false;
        return isWord<u"dr">(k) || isWord<u"mr">(k) || isWord<u"mrs">(k) || isWord<u"prof">(k) || isWord<u"rev">(k)
            || isWord<u"mx">(k) || (p.dotAfter && (isWord<u"ms">(k) || isWord<u"sr">(k) || isWord<u"fr">(k)));
    }

    // "son tom", "WIFE MARGIT", "chaplain Morrow".
    bool relationBefore(int i) const
    {
        const Word* p = before(i);
        return p && (p->cue() & relation) && m_words[i].gap == Gap::space && !p->possessive;
    }

    // "R. OKAFOR", "k. lindqvist": an initial with its full stop right before the word.
    bool initialBefore(int i) const
    {
        if (i == 0 || m_words[i].gap != Gap::dot)
            return false;
        const Word& p = m_words[i - 1];
        return p.letters == 1 && !p.hasDigit && p.dotAfter && p.end - p.start == 1
            && (i < 2 || m_words[i - 1].gap != Gap::dot || m_words[i - 2].letters > 1);
    }

    // "PEREIRA RN", "lindqvist rrt": a professional suffix right after the word.
    bool suffixAfter(int i) const
    {
        if (i + 1 >= static_cast<int>(m_words.size()))
            return false;
        const Word& next = m_words[i + 1];
        return (next.cue() & nameSuffix) && !next.hasDigit && (next.gap == Gap::space || next.gap == Gap::comma);
    }

    // Evidence that a word written all in capitals or all in lower case is a name: its case says nothing, so
    // a title, a relation or label word, an initial or a professional suffix must say it.
    bool nameEvidence(int i) const
    {
        return titled(i) || afterStrongCue(i) || relationBefore(i) || initialBefore(i) || suffixAfter(i)
            || recipient(i, i);
    }

    // "had given Belle his address", "gave cormac the keys": between a verb of giving and what is given (a
    // possessive or an article) stands the one it is given to, a person when its words could be a name.
    // Nearly every word follows no verb of giving: that is told here, the rest apart.
    bool recipient(int first, int last) const
    {
        return first > 0 && (m_words[first - 1].cue() & giveVerb) && givenTo(first, last);
    }

    // The rest of `recipient`, for words after a verb of giving.
    [[gnu::noinline]] bool givenTo(int first, int last) const
    {
        const int n = static_cast<int>(m_words.size());
        if (last + 1 >= n)
            return false;
        const Word& verb = m_words[first - 1];
        const Word& next = m_words[last + 1];
        if (verb.possessive || m_words[first].gap != Gap::space || next.gap != Gap::space || !(next.cue() & determiner)
            || m_words[last].possessive)
            return false;
        for (int k = first; k <= last; ++k) {
            const Word& w = m_words[k];
            if (k > first && !joins(k - 1, k))
                return false;
            if ((w.cue() & ~(particle | giveVerb)) || !nameShaped(w) || isCommonOnly(w))
                return false;
            // An ordinary word only with a capital inside the sentence ("gave Belle", not "give peace a chance").
            if ((w.lex & NameLexicon::commonWord) && (!w.capitalised || w.allCaps || w.sentenceStart || uncased(w)))
                return false;
        }
        return true;
    }

    // Whether a word could be part of a personal name by its lexicon entry alone.
    static bool nameShaped(const WordShape& w)
    {
        return !(w.lex & NameLexicon::clinical) && !w.clinical && !w.hasDigit && w.letters > 1
            && (isNameLex(w) || isUnknown(w)
                || ((w.lex & NameLexicon::rareWord) && !(w.lex & NameLexicon::commonWord)));
    }

    // A word in capitals after name words that have evidence ("SON PAVEL DROZDOV"), or a given name beside a
    // listed surname ("JOHN SMITH").
    bool capsEvidence(int i) const
    {
        if (nameEvidence(i))
            return true;
        const Word& w = m_words[i];
        const auto given
            = [](const Word& x) { return (x.lex & NameLexicon::givenName) && !(x.lex & NameLexicon::clinical); };
        const auto surname = [](const Word& x) {
            return x.allCaps && (x.lex & NameLexicon::surname) && !(x.lex & NameLexicon::clinical);
        };
        if (given(w) && !(w.lex & NameLexicon::commonWord))
            return true;
        if (given(w) && i + 1 < static_cast<int>(m_words.size()) && joins(i, i + 1) && surname(m_words[i + 1]))
            return true;
        if (i > 0 && joins(i - 1, i) && given(m_words[i - 1]) && m_words[i - 1].allCaps && surname(w))
            return true;
        for (int k = i - 1; k >= 0 && k >= i - 3; --k) {
            if (!joins(k, k + 1) || !nameShaped(m_words[k]) || !m_words[k].allCaps)
                break;
            if (nameEvidence(k))
                return true;
        }
        return false;
    }

    // A given name or an initial right before the word ("Kevin Foley").
    bool givenBefore(int i) const
    {
        if (i == 0 || !joins(i - 1, i))
            return false;
        const Word& p = m_words[i - 1];
        return ((p.lex & NameLexicon::givenName) && !(p.lex & NameLexicon::clinical)) || isInitial(i - 1);
    }

    bool weakCue(int first, int last) const
    {
        if (prevHas(first, weakBefore))
            return true;
        const Word& l = m_words[last];
        if (l.possessive)
            return true;
        // A vocative: ", Mark!" or "me, Maria?".
        if (m_words[first].gap == Gap::comma && endsSentence(last))
            return true;
        if (last + 1 < static_cast<int>(m_words.size())) {
            const Word& next = m_words[last + 1];
            if (next.gap == Gap::space && (next.cue() & verbAfter) && next.lowercase)
                return true;
        }
        return false;
    }

    bool endsSentence(int last) const
    {
        if (last + 1 >= static_cast<int>(m_words.size())) {
            // The first character after the word that is no white space, if any.
            for (qsizetype j = m_words[last].end; j < m_text.size(); ++j) {
                const QChar c(m_text[j]);
                if (!c.isSpace())
                    return c == u'.' || c == u'!' || c == u'?';
            }
            return true;
        }
        const Gap g = m_words[last + 1].gap;
        return g == Gap::sentenceEnd || (g == Gap::dot && !m_words[last].possessive) || g == Gap::lineBreak;
    }

    // "Zuzana: Who are you?" but not "Re: results".
    bool speakerLabel(int first, int last) const
    {
        if (!m_words[first].sentenceStart || !m_words[last].colonAfter || last - first >= 3)
            return false;
        for (int k = first; k <= last; ++k)
            if (isStrongName(m_words[k]) || isUnknown(m_words[k]) || (m_words[k].lex & NameLexicon::ambiguousGivenName))
                return true;
        return false;
    }

    // ---- runs ----

    // Whether a word may join the next after a full stop, as `joins` asks of it (an initial is a single letter).
    static bool joinsByDot(const Word& a)
    {
        return (a.letters == 1 || (a.cue() & abbreviation)) && !(a.cue() & title);
    }

    bool joins(int i, int j) const
    {
        const Word& a = m_words[i];
        const Word& b = m_words[j];
        // "St. Mary's Hospital".
        if (a.possessive && !((b.cue() & orgWord) && b.capitalised && b.gap == Gap::space))
            return false;
        if (b.gap == Gap::space)
            return true;
        return b.gap == Gap::dot && (isInitial(i) || (a.cue() & abbreviation)) && !(a.cue() & title);
    }

    bool isParticleAt(int i) const
    {
        const Word& w = m_words[i];
        return (w.cue() & particle) && (w.lowercase || w.letters <= 3);
    }

    // The chunks of the words, in order, in `found`, emptied first to use the room it holds.
    void findChunks(std::vector<Chunk>& found) const
    {
        // Made in a list of its own, which the compiler keeps at hand.
        std::vector<Chunk> chunks = std::move(found);
        chunks.clear();
        const int n = static_cast<int>(m_words.size());
        int i = 0;
        const Word* const words = m_words.data();
        while (i < n) {
            // The words whose shape turns them down wherever they stand, or in a sentence without case
            // information, passed over at once.
            while (i < n && !words[i].pairStartShape
                && (words[i].neverCandidate || (words[i].plainShape && uncased(words[i]) && !takenUncased(words[i]))))
                ++i;
            if (i == n)
                break;
            if ((!candidate(i) && !lowercasePairStart(i)) || ordinaryOpener(i)) {
                ++i;
                continue;
            }
            int last = i;
            while (last + 1 < n && last - i < 7) {
                const int j = last + 1;
                if (!joins(last, j))
                    break;
                if (candidate(j) || lowercaseContinuation(last, j) || surnameContinuation(last, j)) {
                    last = j;
                    continue;
                }
                // Particles between two name words ("Ludwig van Beethoven", "Pieter van der Walt").
                int k = j;
                while (k < n && k - j < 3 && isParticleAt(k) && k + 1 < n && joins(k, k + 1))
                    ++k;
                if (k > j && k < n && candidate(k)) {
                    last = k;
                    continue;
                }
                break;
            }
            classifyRun(i, last, chunks);
            i = last + 1;
        }
        found = std::move(chunks);
    }

    // "Start Prednisone": an ordinary word opening a sentence is no part of the capitalised words after it,
    // even when it is also a surname. Alone it stays, for a list to confirm ("Park and Mann").
    bool ordinaryOpener(int i) const
    {
        const Word& w = m_words[i];
        if (!w.sentenceStart || w.letters < 2 || uncased(w) || !(w.lex & NameLexicon::commonWord)
            || (w.lex & (NameLexicon::givenName | NameLexicon::ambiguousGivenName)))
            return false;
        return i + 1 < static_cast<int>(m_words.size()) && joins(i, i + 1) && candidate(i + 1);
    }

    // "lena andersson": a lower-case word right after a lower-case given name.
    bool lowercaseContinuation(int prev, int j) const
    {
        const Word& p = m_words[prev];
        const Word& w = m_words[j];
        if (!p.lowercase || !w.lowercase || w.hasDigit || w.letters < 2 || (w.lex & NameLexicon::clinical))
            return false;
        if (lowercasePairStart(prev))
            return true;
        const bool prevName
            = (p.lex & NameLexicon::givenName) || afterStrongCue(prev) || lowerCued(prev) || isInitial(prev);
        return prevName
            && (isUnknown(w) || isStrongName(w)
                || (isProperNounOnly(w) && !(w.lex & NameLexicon::commonWord) && !w.cue()));
    }

    // "the frank freud version", "chad kroeger": in lower case a given name that is also an ordinary word
    // opens a name only before a word that is no ordinary word and could be a surname.
    bool lowercasePairStart(int i) const
    {
        const int n = static_cast<int>(m_words.size());
        if (!m_words[i].pairStartShape || i + 1 >= n)
            return false;
        const Word& next = m_words[i + 1];
        if (!next.lowercase || next.cue() || !joins(i, i + 1) || next.letters < 2 || next.hasDigit || next.clinical
            || (next.lex & (NameLexicon::commonWord | NameLexicon::clinical)))
            return false;
        return isUnknown(next) || isStrongName(next) || isProperNounOnly(next);
    }

    // A word that `repeatNames` looks for again: a name word that is no ordinary word, no cue and nothing clinical.
    static bool repeatableShape(const WordShape& w)
    {
        return w.letters >= 3 && !w.hasDigit && !w.cue() && !w.clinical && !(w.lex & NameLexicon::clinical)
            && (isUnknown(w) || isStrongName(w));
    }

    // What `lowercasePairStart` asks of the word itself.
    static bool pairStartShape(const WordShape& w)
    {
        return w.lowercase && !w.cue() && (w.lex & NameLexicon::ambiguousGivenName) && !(w.lex & NameLexicon::clinical)
            && !w.possessive;
    }

    // "JOHN SMITH attended", "john smith called": a listed surname, even one that is an ordinary word, right
    // after a given name or an initial written in the same case.
    bool surnameContinuation(int prev, int j) const
    {
        const Word& p = m_words[prev];
        const Word& w = m_words[j];
        if (w.letters < 2 || w.hasDigit || !(w.lex & NameLexicon::surname) || (w.lex & NameLexicon::clinical)
            || (w.cue() & (verbAfter | functionWord | calendar | title | nameSuffix | relation | weakBefore)))
            return false;
        const bool sameCase = (p.allCaps && w.allCaps) || (p.lowercase && w.lowercase)
            || (p.capitalised && !p.allCaps && w.capitalised && !w.allCaps);
        const bool given = ((p.lex & NameLexicon::givenName) && !(p.lex & NameLexicon::clinical)) || isInitial(prev);
        return sameCase && given;
    }

    // Whether the words, lower-cased and joined by single spaces, are a listed place.
    bool isPlacePhrase(int first, int last) const
    {
        if (first == last)
            return m_words[first].listedPlace;
        // Most runs open with a word that opens no listed phrase. A word without a cue carries the hash already.
        const Word& opener = m_words[first];
        std::size_t openerHash = opener.key();
        if (opener.hasCue) {
            lowerInto(first, m_lower);
            openerHash = NameLexicon::hash(m_lower);
        }
        if (!m_lexicon.mayOpenPhrase(openerHash))
            return false;
        std::u16string& phrase = m_phrase;
        phrase.clear();
        for (int k = first; k <= last; ++k) {
            if (k > first)
                phrase += u' ';
            // A word of plain ASCII as written is lower-cased into place.
            const Word& w = m_words[k];
            const std::uint32_t length = w.end - w.start;
            if (const char16_t* units = w.ascii ? m_text.writtenAscii(w.start, length) : nullptr) {
                const std::size_t at = phrase.size();
                phrase.resize(at + length);
                for (std::uint32_t j = 0; j < length; ++j)
                    phrase[at + j] = char16_t(units[j] >= u'A' && units[j] <= u'Z' ? units[j] + 32 : units[j]);
                continue;
            }
            lowerInto(k, m_lower);
            phrase += m_lower;
        }
        return m_lexicon.isPlacePhrase(phrase);
    }

    // What stands before the first word of a run, worked out once for the run, its splits and its first chunk.
    struct Lead {
        int word;
        bool titled;
        bool strongCue; // `afterStrongCue`
        bool relation; // `relationBefore`
    };

    void classifyRun(int first, int last, std::vector<Chunk>& chunks) const
    {
        const int n = static_cast<int>(m_words.size());
        const Lead lead { first, titled(first), afterStrongCue(first), relationBefore(first) };
        const bool cued = lead.titled || lead.strongCue || lead.relation;
        int from = first;
        if (!cued) {
            // "Toronto, Canada": a place name after a place and a comma.
            const bool afterPlace = !chunks.empty() && chunks.back().tag == NameTag::placeName
                && chunks.back().last == first - 1 && m_words[first].gap == Gap::comma;
            if (const auto tag = placeOrOrganisation(from, last, afterPlace)) {
                int end = last;
                // "University of Toronto", "Bank of America".
                if (*tag == NameTag::organizationName && end + 2 < n && (m_words[end + 1].cue() & orgJoin)
                    && m_words[end + 1].lowercase && joins(end, end + 1) && joins(end + 1, end + 2)
                    && candidate(end + 2)) {
                    end += 2;
                    while (end + 1 < n && joins(end, end + 1) && candidate(end + 1))
                        ++end;
                }
                chunks.push_back({ from, end, *tag, false });
                return;
            }
        }
        // Ordinary words split the run; each chunk is judged alone.
        int k = first;
        while (k <= last) {
            while (k <= last && splits(k, lead, last)
                && !(k == first && !m_words[k].lowercase
                    && (lead.titled || lead.relation || (cued && !uncased(m_words[k])))))
                ++k;
            if (k > last)
                break;
            int end = k;
            while (end + 1 <= last && !splits(end + 1, lead, last))
                ++end;
            int s = k, e = end;
            while (s <= e && isParticleAt(s) && !isNameLex(m_words[s]))
                ++s;
            while (e >= s && isParticleAt(e) && !isNameLex(m_words[e]))
                --e;
            if (s <= e)
                chunks.push_back(classifyChunk(s, e, s > first || e < last, lead));
            k = end + 1;
        }
    }

    // Whether word k of the run [first, last] is an ordinary word that ends a name. On a line without case
    // information every ordinary word does, except an ambiguous given name before a clear name word
    // ("Frank Kowalski"). Elsewhere a capitalised ordinary word stays after a particle ("Willemine ten Pas")
    // and as the last word after a given name or an initial ("Rebecca Hides", "Jildau S Bouts").
    // Inlined into each of its loops: most calls end within the first few checks, cheaper than the call.
    [[gnu::always_inline]] bool splits(int k, const Lead& lead, int last) const
    {
        const int first = lead.word;
        const Word& w = m_words[k];
        if (k > first && k < last && isParticleAt(k))
            return false;
        if (uncased(w)) {
            if (w.letters < 2 || !(w.lex & NameLexicon::commonWord))
                return false;
            if (w.cue() & (weakBefore | strongBefore | labelWord | relation | verbAfter | speechVerb))
                return true; // "Son Jayden", "Patient Mary Jones", "Grace Hopper Said Grace"
            if ((w.lex & NameLexicon::ambiguousGivenName) && k < last
                && (isStrongName(m_words[k + 1]) || isUnknown(m_words[k + 1])))
                return false;
            if ((w.lex & NameLexicon::surname) && k > first
                && ((m_words[k - 1].lex & NameLexicon::givenName) || isInitial(k - 1)))
                return false;
            return true;
        }
        // "Son Pavel Drozdov": a relation word opening a run is no part of the name after it.
        if (k == first && k < last && (w.cue() & relation) && !lead.titled)
            return true;
        // "Call Tessa Varnell": an ordinary word before a given name belongs to the sentence, not to the name.
        if (k == first && k < last && (w.lex & NameLexicon::commonWord)
            && !(w.lex & (NameLexicon::givenName | NameLexicon::ambiguousGivenName)) && !lead.titled && !lead.strongCue
            && (m_words[k + 1].lex & NameLexicon::givenName))
            return true;
        if (!isCommonOnly(w))
            return false;
        if (k > first && w.capitalised && !w.sentenceStart) {
            const Word& prev = m_words[k - 1];
            if (isParticleAt(k - 1) && prev.lowercase)
                return false;
            if (k == last && ((prev.lex & NameLexicon::givenName) || isInitial(k - 1)))
                return false;
        }
        return true;
    }

    // Organisations (a word such as Hospital or Inc), places (a listed place, "Northern Poland", a name ending
    // in County or Lake) and streets. On a line without case information a clear name word must be there too.
    std::optional<NameTag> placeOrOrganisation(int& first, int last, bool afterPlace) const
    {
        if (uncased(m_words[first]))
            while (first < last && (m_words[first].lex & NameLexicon::commonWord)
                && !(m_words[first].cue() & (orgWord | direction | streetWord)))
                ++first;
        // Asked of a phrase of two words or more.
        const auto clear = [&] {
            bool found = !uncased(m_words[first]);
            for (int k = first; k <= last && !found; ++k)
                found = !(m_words[k].lex & NameLexicon::commonWord);
            return found;
        };
        const int n = static_cast<int>(m_words.size());
        if (first == last && (m_words[first].cue() & orgWord) && m_words[first].capitalised && last + 2 < n
            && (m_words[last + 1].cue() & orgJoin) && m_words[last + 1].lowercase && candidate(last + 2)
            && joins(last, last + 1) && joins(last + 1, last + 2))
            return NameTag::organizationName; // "University of Toronto"
        if (last > first && clear()) {
            for (int k = first; k <= last; ++k)
                if ((m_words[k].cue() & orgWord) && !m_words[k].lowercase)
                    return NameTag::organizationName;
            const Word& end = m_words[last];
            if ((end.cue() & (placeWord | streetWord)) && !end.lowercase)
                return NameTag::placeName;
            if ((m_words[first].cue() & streetWord) && !m_words[first].lowercase)
                return NameTag::placeName;
            if ((m_words[first].cue() & direction) && isPlacePhrase(first + 1, last))
                return NameTag::placeName;
        }
        // A one-word place that is also a given name or a surname ("Jordan", "Thompson") only after "in", "at"….
        if (isPlacePhrase(first, last)
            && !(first == last && (m_words[first].lex & (NameLexicon::givenName | NameLexicon::surname))
                && !prevHas(first, placePreposition) && !afterPlace))
            return NameTag::placeName;
        return std::nullopt;
    }

    Chunk classifyChunk(int s, int e, bool split, const Lead& lead) const
    {
        Chunk chunk { s, e, NameTag::none, false };
        int words = 0, placeWords = 0, strongWords = 0, initials = 0, single = -1;
        for (int k = s; k <= e; ++k) {
            if (m_words[k].letters <= 1) {
                initials += isInitial(k) ? 1 : 0;
                continue;
            }
            if (isParticleAt(k) && k != s && k != e)
                continue;
            ++words;
            single = k;
            if (isPlaceOnly(m_words[k]))
                ++placeWords;
            if (isStrongName(m_words[k]) || isUnknown(m_words[k]))
                ++strongWords;
        }
        if (words == 0)
            return chunk;
        const bool atLead = s == lead.word;
        const bool strong = (atLead ? lead.titled : titled(s)) || (atLead ? lead.strongCue : afterStrongCue(s))
            || speakerLabel(s, e) || (atLead ? lead.relation : relationBefore(s)) || suffixAfter(e) || initialBefore(s)
            || (m_words[s].allCaps && capsEvidence(s)) || recipient(s, e);
        if (strong || (initials > 0 && !isPlaceOnly(m_words[single]))) {
            chunk.tag = NameTag::personalName;
            chunk.evident = true;
            return extendSuffix(chunk);
        }
        const bool placed = prevHas(s, placePreposition);
        if (words >= 2) {
            if (placeWords == words)
                chunk.tag = NameTag::placeName;
            else if (strongWords > 0 || givenSurnameShape(s, e))
                chunk.tag = NameTag::personalName;
            chunk.evident = chunk.tag == NameTag::personalName && strongWords > 0;
            return chunk.tag == NameTag::personalName ? extendSuffix(chunk) : chunk;
        }
        const Word& w = m_words[single];
        if (w.lex & NameLexicon::givenName) {
            chunk.tag = (placed && (w.lex & NameLexicon::place)) ? NameTag::placeName : NameTag::personalName;
            return chunk;
        }
        if (uncased(w) || w.lowercase) {
            // Without case information a clear name word still counts before "said", "began"….
            if ((isStrongName(w) || isUnknown(w)) && speechFollows(e))
                chunk.tag = NameTag::personalName;
            else
                chunk.listable = true;
            return chunk;
        }
        if (isPlaceOnly(w)) {
            chunk.tag = NameTag::placeName;
            return chunk;
        }
        const bool weak = weakCue(s, e);
        const bool strongWord = isStrongName(w) || isUnknown(w);
        if (strongWord) {
            if (isUnknown(w) && numberFollows(e))
                chunk.listable = true; // "Lipitor 20 mg", "Ward 4B"
            else if (placed && !weak)
                chunk.tag = NameTag::placeName;
            else if (!w.sentenceStart || weak || sentenceGoesOn(e) || w.commaAfter)
                chunk.tag = NameTag::personalName;
            else
                chunk.listable = true;
            return chunk;
        }
        // Ambiguous given names, surnames that are ordinary words, other proper nouns; not when cut from a
        // capitalised phrase ("Entertainment Weekly").
        if (!split && !isProperNounOnly(w) && !prevHas(s, determiner)
            && ((weak && !w.sentenceStart) || speechFollows(e)))
            chunk.tag = NameTag::personalName;
        else
            chunk.listable = true;
        return chunk;
    }

    bool numberFollows(int e) const
    {
        return e + 1 < static_cast<int>(m_words.size()) && m_words[e + 1].hasDigit && m_words[e + 1].gap == Gap::space;
    }

    bool speechFollows(int e) const
    {
        if (e + 1 >= static_cast<int>(m_words.size()))
            return false;
        const Word& next = m_words[e + 1];
        return next.gap == Gap::space && (next.lowercase || uncased(next)) && (next.cue() & speechVerb);
    }

    // "Will Smith", "Grace Young": a given name, then a surname, both also ordinary words.
    bool givenSurnameShape(int s, int e) const
    {
        const Word& a = m_words[s];
        const Word& b = m_words[e];
        const bool given = a.lex & (NameLexicon::givenName | NameLexicon::ambiguousGivenName);
        const bool family = (b.lex & NameLexicon::surname) || isProperNounOnly(b);
        return given && family;
    }

    // A capitalised word opening a sentence that goes on in lower case ("Järvilehto began").
    bool sentenceGoesOn(int e) const
    {
        if (e + 1 >= static_cast<int>(m_words.size()))
            return false;
        const Word& next = m_words[e + 1];
        return next.gap == Gap::space && next.lowercase && !next.hasDigit && next.letters > 0 && !m_words[e].allCaps;
    }

    Chunk extendSuffix(Chunk chunk) const
    {
        const int j = chunk.last + 1;
        if (j < static_cast<int>(m_words.size()) && (m_words[j].cue() & nameSuffix) && !m_words[j].lowercase
            && m_words[j].gap == Gap::space && !m_words[chunk.last].possessive)
            chunk.last = j;
        return chunk;
    }

    // A lower-case given name that is also an ordinary word, standing alone as an item of a list ("kristina,
    // chad and caleb"): a chunk for the list to confirm.
    void addLowercaseListItems(std::vector<Chunk>& chunks) const
    {
        const int n = static_cast<int>(m_words.size());
        // Most texts hold no such word: then there is nothing to add.
        if (std::none_of(
                m_words.begin(), m_words.end(), [](const Word& w) { return w.pairStartShape && w.letters >= 2; }))
            return;
        std::vector<Chunk> added;
        // A word is covered when a chunk starting at or before it reaches it; the chunks are in order of their
        // first words, so those are taken in as the words go on.
        auto next = chunks.begin();
        int coveredTo = -1;
        // Kept at hand: the items added leave the words where they are.
        const Word* const words = m_words.data();
        for (int i = 0;; ++i) {
            // Lower case, no cue, an ambiguous given name, not clinical, not possessive: a pair's start by shape.
            // The other words are passed over at once.
            i = passWithout(words, i, n, kPairStart);
            while (i < n && !(words[i].pairStartShape && words[i].letters >= 2))
                ++i;
            if (i == n)
                break;
            const Word& w = words[i];
            for (; next != chunks.end() && next->first <= i; ++next)
                coveredTo = std::max(coveredTo, next->last);
            if (i <= coveredTo)
                continue;
            // After "and" the last item of a list; after a comma an item that a comma or "and" closes.
            const bool last
                = i > 0 && (m_words[i - 1].cue() & conjunction) && m_words[i - 1].lowercase && w.gap == Gap::space;
            const bool closes = i + 1 >= n || m_words[i + 1].gap == Gap::comma || endsSentence(i)
                || ((m_words[i + 1].cue() & conjunction) && m_words[i + 1].gap == Gap::space);
            if (last || (w.gap == Gap::comma && closes))
                added.push_back({ i, i, NameTag::none, true, false, true });
        }
        if (added.empty())
            return;
        mergeInOrder(chunks, added);
    }

    // A word found as a name on evidence is a name wherever else it stands in the text ("eric g. samoylova's
    // tales … early samoylova"), when it is no ordinary word.
    void repeatNames(std::vector<Chunk>& chunks)
    {
        const auto repeatable = [](const Word& w) { return w.repeatable; };
        const auto evidentName = [](const Chunk& c) { return c.tag == NameTag::personalName && c.evident; };
        std::size_t count = 0;
        for (const Chunk& c : chunks)
            if (evidentName(c))
                for (int k = c.first; k <= c.last; ++k)
                    count += repeatable(m_words[k]) ? 1 : 0;
        if (count == 0)
            return;
        // The name words chained by their hash, the chains in a table of open addressing at most half full, each
        // slot the index + 1 of the latest name word of its hash (0 is empty): the lower-cased words are compared
        // only where the hashes agree. A line's few names are kept in place.
        struct Name {
            int word;
            std::uint32_t next; // the index + 1 of the next name word of the same hash; 0 for none
        };
        constexpr std::size_t kInPlace = 16;
        std::array<Name, kInPlace> namesInPlace;
        std::array<std::uint32_t, 2 * kInPlace> tableInPlace {};
        std::vector<Name> madeNames;
        std::vector<std::uint32_t> madeTable;
        std::size_t size = tableInPlace.size();
        while (size < count * 2)
            size *= 2;
        Name* names = namesInPlace.data();
        std::uint32_t* table = tableInPlace.data();
        if (count > kInPlace) {
            madeNames.resize(count);
            madeTable.resize(size);
            names = madeNames.data();
            table = madeTable.data();
        }
        const std::size_t mask = size - 1;
        const auto slotOf = [&](std::uint32_t key) -> std::uint32_t& {
            std::size_t slot = key & mask;
            while (table[slot] != 0 && m_words[names[table[slot] - 1].word].key() != key)
                slot = (slot + 1) & mask;
            return table[slot];
        };
        std::uint32_t added = 0;
        for (const Chunk& c : chunks)
            if (evidentName(c))
                for (int k = c.first; k <= c.last; ++k)
                    if (repeatable(m_words[k])) {
                        std::uint32_t& head = slotOf(m_words[k].key());
                        names[added] = { k, head };
                        head = ++added;
                    }
        const auto named = [&](int i) {
            for (std::uint32_t p = slotOf(m_words[i].key()); p != 0; p = names[p - 1].next)
                if (sameLowered(i, names[p - 1].word))
                    return true;
            return false;
        };
        // The chunk holding word i, the last of them where chunks overlap (an organisation's name reaches past
        // the run it was found in), or none. The chunks are in order of their first words, none longer than
        // `longest`; the words are asked in order, so the first chunk after word i only moves on.
        int longest = 0;
        for (const Chunk& c : chunks)
            longest = std::max(longest, c.last - c.first);
        auto after = chunks.begin();
        const auto owner = [&](int i) -> Chunk* {
            while (after != chunks.end() && after->first <= i)
                ++after;
            for (auto it = after; it != chunks.begin() && std::prev(it)->first >= i - longest;) {
                --it;
                if (it->last >= i)
                    return &*it;
            }
            return nullptr;
        };
        std::vector<Chunk> lone;
        // Kept at hand: the chunks tagged leave the words where they are.
        const Word* const words = m_words.data();
        const int n = static_cast<int>(m_words.size());
        for (int i = 0;; ++i) {
            // The words that are no name word, passed over at once.
            i = passWithout(words, i, n, kRepeatable);
            while (i < n && !repeatable(words[i]))
                ++i;
            if (i == n)
                break;
            // Only a word alone, or alone in an untagged chunk, becomes a name: the others (most name words of
            // the text, the names found on evidence among them) are passed over before their letters are read.
            Chunk* holding = owner(i);
            if (holding && !(holding->tag == NameTag::none && holding->first == holding->last))
                continue;
            if (!named(i))
                continue;
            if (holding)
                holding->tag = NameTag::personalName;
            else
                lone.push_back({ i, i, NameTag::personalName, false, false, false });
        }
        if (lone.empty())
            return;
        mergeInOrder(chunks, lone);
    }

    // Whether words a and b are the same word lower-cased. Words of plain ASCII as written are compared in place.
    bool sameLowered(int a, int b) const
    {
        const Word& x = m_words[a];
        const Word& y = m_words[b];
        const std::uint32_t length = x.end - x.start;
        if (x.ascii && y.ascii) {
            // Lower-cased, a word of ASCII keeps its length.
            if (length != y.end - y.start)
                return false;
            const char16_t* u = m_text.writtenAscii(x.start, length);
            const char16_t* v = u ? m_text.writtenAscii(y.start, length) : nullptr;
            if (v) {
                for (std::uint32_t k = 0; k < length; ++k) {
                    const char16_t c = u[k], d = v[k];
                    if (c != d && (c >= u'A' && c <= u'Z' ? c + 32 : c) != (d >= u'A' && d <= u'Z' ? d + 32 : d))
                        return false;
                }
                return true;
            }
        }
        // Lower-cased into the scratch strings, which serve no other step by now.
        lowerInto(a, m_lower);
        lowerInto(b, m_phrase);
        return m_lower == m_phrase;
    }

    // Adds `added` to `chunks`, both in order of their first words: no chunk starts at an added word, as each
    // stands where no chunk reaches, so merging keeps the one order a sort would give.
    static void mergeInOrder(std::vector<Chunk>& chunks, const std::vector<Chunk>& added)
    {
        const auto middle = static_cast<std::ptrdiff_t>(chunks.size());
        chunks.insert(chunks.end(), added.begin(), added.end());
        std::inplace_merge(chunks.begin(), chunks.begin() + middle, chunks.end(),
            [](const Chunk& a, const Chunk& b) { return a.first < b.first; });
    }

    void lowerInto(int k, std::u16string& out) const
    {
        NameLexicon::lowerInto(m_text.slicedAnyCase(m_words[k].start, m_words[k].end - m_words[k].start), out);
    }

    // In a list of names ("Park and Mann", "Leonti, Terrence, Pamela") a doubtful word is confirmed by its
    // neighbour.
    void propagateLists(std::vector<Chunk>& chunks) const
    {
        bool changed = true;
        for (int round = 0; changed && round < 8; ++round) {
            changed = false;
            const std::size_t count = chunks.size();
            for (std::size_t p = 0;; ++p) {
                // The chunks no list confirms, passed over at once.
                while (p < count && !(chunks[p].listable && chunks[p].tag == NameTag::none))
                    ++p;
                if (p == count)
                    break;
                Chunk& chunk = chunks[p];
                const auto named = [&](std::size_t a, std::size_t b) {
                    return chunks[a].tag == NameTag::personalName && chunks[b].tag == NameTag::personalName
                        && listed(chunks[a].last, chunks[b].first);
                };
                const bool left
                    = p > 0 && chunks[p - 1].tag == NameTag::personalName && listed(chunks[p - 1].last, chunk.first);
                const bool right = p + 1 < chunks.size() && chunks[p + 1].tag == NameTag::personalName
                    && listed(chunk.last, chunks[p + 1].first);
                // A word that is a name only in a list needs names on both sides, or two before or after it.
                const bool confirmed = !chunk.listOnly ? left || right
                                                       : (left && right) || (left && p >= 2 && named(p - 2, p - 1))
                        || (right && p + 2 < chunks.size() && named(p + 1, p + 2));
                if (confirmed) {
                    chunk.tag = NameTag::personalName;
                    changed = true;
                }
            }
        }
    }

    bool listed(int a, int b) const
    {
        if (b == a + 1)
            return m_words[b].gap == Gap::comma;
        if (b == a + 2) {
            const Word& mid = m_words[a + 1];
            return (mid.cue() & conjunction) && mid.lowercase && (mid.gap == Gap::space || mid.gap == Gap::comma)
                && m_words[b].gap == Gap::space;
        }
        return false;
    }

    std::vector<NameToken> toTokens(const std::vector<Chunk>& chunks, bool namesOnly) const
    {
        std::vector<NameToken> tokens;
        // At most a token per word, or per tagged chunk: made once at its size, as a long text holds millions.
        tokens.reserve(namesOnly ? std::size_t(std::count_if(
                           chunks.begin(), chunks.end(), [](const Chunk& c) { return c.tag != NameTag::none; }))
                                 : m_words.size());
        // The words from `i` up to `end`, each a token of its own.
        const auto wordsUpTo = [&](int i, int end) {
            if (namesOnly)
                return;
            for (; i < end; ++i)
                tokens.push_back({ m_words[i].start, m_words[i].end - m_words[i].start, NameTag::none });
        };
        int i = 0; // the first word not yet passed
        for (const Chunk& c : chunks) {
            if (c.tag == NameTag::none || c.last < i)
                continue;
            if (c.first < i) {
                // A chunk that starts among words already passed gives its words alone.
                wordsUpTo(i, c.last + 1);
            } else {
                wordsUpTo(i, c.first);
                const Word& a = m_words[c.first];
                const Word& b = m_words[c.last];
                tokens.push_back({ a.start, b.end - a.start, c.tag });
            }
            i = c.last + 1;
        }
        wordsUpTo(i, static_cast<int>(m_words.size()));
        return tokens;
    }
};

} // namespace

LexiconNameTagger::LexiconNameTagger(std::shared_ptr<const NameLexicon> lexicon)
    : m_lexicon(std::move(lexicon))
{
}

std::vector<NameToken> LexiconNameTagger::tokens(QStringView text) const
{
    if (text.isEmpty() || !m_lexicon)
        return {};
    const SegmentedText whole(text);
    ShapeMemo& memo = ShapeMemo::forLexicon(m_lexicon);
    memo.dropWritten();
    memo.dropLines();
    return Tagging(whole, *m_lexicon, memo).run();
}

std::vector<NameToken> LexiconNameTagger::names(QStringView text) const
{
    if (text.isEmpty() || !m_lexicon)
        return {};
    const SegmentedText whole(text);
    ShapeMemo& memo = ShapeMemo::forLexicon(m_lexicon);
    memo.dropWritten();
    memo.dropLines();
    return Tagging(whole, *m_lexicon, memo).run(true);
}

std::vector<NameToken> LexiconNameTagger::namesBetween(QStringView before, QStringView text, QStringView after) const
{
    return tagBetween(before, text, after, true);
}

std::vector<NameToken> LexiconNameTagger::longNamesBetween(
    QStringView before, QStringView text, QStringView after) const
{
    return tagBetween(before, text, after, false);
}

std::vector<NameToken> LexiconNameTagger::tagBetween(
    QStringView before, QStringView text, QStringView after, bool oneWordNames) const
{
    if (!(before.isEmpty() || before.endsWith(u' ')) || !(after.isEmpty() || after.startsWith(u' ')))
        return NameTagger::namesBetween(before, text, after);
    const SegmentedText whole(before, text, after);
    if (whole.size() == 0 || !m_lexicon)
        return {};
    ShapeMemo& memo = ShapeMemo::forLexicon(m_lexicon);
    memo.dropWritten();
    // A line of the text last read as written takes its words from that reading.
    const std::optional<ShapeMemo::LineWords> lineWords = memo.lineWords(text);
    // The same opening stands before each of many lines, and the same ending after it: their words are worked
    // out once per thread.
    const ShapeMemo::Opening* opening = before.isEmpty() ? nullptr : memo.opening(before);
    if (!opening && !before.isEmpty()) {
        const SegmentedText alone(before, {}, {});
        opening = &memo.remember(Tagging(alone, *m_lexicon, memo).openingAlone());
    }
    const ShapeMemo::Ending* ending = after.isEmpty() ? nullptr : memo.ending(after);
    if (!ending && !after.isEmpty()) {
        const SegmentedText alone(after, {}, {});
        ending = &memo.rememberEnding(Tagging(alone, *m_lexicon, memo).firstSegmentAlone());
    }
    // Lines are tagged one after another: the room for a short line's words is kept per thread. A long one's
    // words are made and freed as any text's.
    constexpr qsizetype kShortLine = 4096;
    std::vector<NameToken> tokens;
    if (whole.size() > kShortLine) {
        Tagging tagging(whole, *m_lexicon, memo, opening, ending);
        if (lineWords)
            tagging.readLineFrom(*lineWords);
        if (!oneWordNames)
            tagging.leaveOutRepeatedNames();
        tokens = tagging.run(true);
    } else {
        thread_local std::vector<Word> spare;
        thread_local std::vector<Tagging::Chunk> spareChunks;
        Tagging tagging(whole, *m_lexicon, memo, opening, ending);
        if (lineWords)
            tagging.readLineFrom(*lineWords);
        if (!oneWordNames)
            tagging.leaveOutRepeatedNames();
        tagging.reuseWords(std::move(spare));
        tagging.reuseChunks(std::move(spareChunks));
        tokens = tagging.run(true);
        spare = tagging.takeWords();
        spareChunks = tagging.takeChunks();
    }
    // No line after the one holding the last run's end is read.
    if (lineWords && memo.lastLine(text, *lineWords))
        memo.dropLines();
    return tokens;
}

std::vector<NameToken> LexiconNameTagger::namesRewritten(const QString& text, const UnitRewrite& rewrite) const
{
    if (text.isEmpty() || !m_lexicon)
        return {};
    const SegmentedText whole(text, rewrite);
    ShapeMemo& memo = ShapeMemo::forLexicon(m_lexicon);
    Tagging tagging(whole, *m_lexicon, memo);
    // Read as written just before, its words are read again rewritten instead of split again.
    if (std::optional<std::vector<Word>> written = memo.takeWritten(text))
        tagging.readFromWritten(std::move(*written));
    return tagging.run(true);
}

std::vector<NameToken> LexiconNameTagger::namesWithNameRuns(
    const QString& text, std::vector<TextStretch>& nameRuns) const
{
    nameRuns.clear();
    if (text.isEmpty() || !m_lexicon)
        return {};
    const SegmentedText whole(text);
    ShapeMemo& memo = ShapeMemo::forLexicon(m_lexicon);
    memo.dropWritten();
    Tagging tagging(whole, *m_lexicon, memo);
    std::vector<NameToken> tokens = tagging.run(true);
    tagging.nameRuns(nameRuns);
    // Readings of the lines holding the name runs often follow, and before them one of the text rewritten in
    // place, which starts from these words.
    std::vector<Word> words = tagging.takeWords();
    memo.keepLines(text, words, nameRuns);
    memo.keepWritten(text, std::move(words));
    return tokens;
}

} // namespace veilbrook
