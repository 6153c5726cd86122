/*
 * Tells which parts a single word may play in a postal address and how many words in a row spell a
 * country. The one-list tests lower the word and look it up in one set, while `classify` merges
 * the lists into a single hash table and answers with one bit per list. Street names that carry
 * their type as an ending are matched by that ending, since no list could hold them whole. Sets,
 * tables and indexes are function-local constants, built on first use from one another, so callers
 * need no set-up call and nothing changes after construction.
 */
#include "Text/AddressVocabulary.h"

#include "Text/TextTokens.h"

#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <bitset>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace veilbrook::detect {
namespace {

using WordSet = std::unordered_set<std::u16string>;

// Decodes the literals as UTF-8, so the accented and Greek entries become the same UTF-16 units as
// the text. A word listed twice, such as "gate" among the suffixes, is kept once.
WordSet makeSet(std::initializer_list<const char*> words)
{
    WordSet set;
    set.reserve(words.size() * 2);
    for (const char* w : words)
        set.insert(QString::fromUtf8(w).toStdU16String());
    return set;
}

// Lower case, letter by letter (the lists hold no letters whose lower case
// changes length).
std::u16string lowered(QStringView word)
{
    std::u16string out;
    out.reserve(size_t(word.size()));
    for (QChar c : word)
        out.push_back(lowerUnit(c));
    return out;
}

// Whether a word equals a lower-case listed one, compared case-insensitively
// unit by unit.
// Case folding, unit by unit.
std::u16string folded(QStringView word)
{
    // Sized up front because folding maps one unit to one unit. Keys built with this function have
    // to be looked up with `foldedUnit` too, not with `lowerUnit`, or the two sides could differ.
    std::u16string out(std::size_t(word.size()), u'\0');
    std::transform(word.begin(), word.end(), out.begin(), [](QChar c) { return foldedUnit(c.unicode()); });
    return out;
}

bool sameFolded(QStringView word, const QString& listed)
{
    // The lengths are compared first because `std::equal` is given no end for the listed word and
    // would otherwise read past it.
    return word.size() == listed.size() && std::equal(word.begin(), word.end(), listed.begin(), [](QChar a, QChar b) {
        return foldedUnit(a.unicode()) == foldedUnit(b.unicode());
    });
}

// Only the word from the text is lowered, so an entry written with a capital would never be found.
// Each call builds a string; to ask about several lists at once, `classify` does it with one
// look-up.
bool contains(const WordSet& set, QStringView word)
{
    return set.count(lowered(word)) != 0;
}

const WordSet& countryStarts();

// A word may stand in several lists: "st" is a suffix here and a particle below, "flat" is also a
// unit, "mission" also a stop word. Callers have to settle such words by their position, as a hit
// here excludes nothing.
const WordSet& suffixes()
{
    static const WordSet set = makeSet({ "street", "st", "streets", "avenue", "ave", "av", "avenues", "road", "rd",
        "roads", "lane", "ln", "lanes", "drive", "dr", "drives", "boulevard", "blvd", "court", "ct", "courts", "place",
        "pl", "way", "ways", "terrace", "ter", "terr", "crescent", "cres", "close", "circle", "cir", "crcl", "circles",
        "square", "sq", "squares", "parkway", "pkwy", "pky", "parkways", "highway", "hwy", "freeway", "fwy",
        "expressway", "expy", "alley", "aly", "trail", "trl", "trails", "loop", "path", "paths", "pike", "turnpike",
        "tpke", "row", "walk", "walks", "mews", "grove", "groves", "gardens", "gdns", "garden", "green", "greens",
        "hill", "hills", "heights", "hts", "park", "parks", "point", "points", "pt", "ridge", "ridges", "rdg", "run",
        "view", "views", "vista", "village", "villages", "vlg", "crossing", "xing", "crossroad", "creek", "crk", "cove",
        "coves", "cv", "bend", "bluff", "bluffs", "brook", "brooks", "burg", "burgs", "bypass", "byp", "camp", "canyon",
        "cape", "causeway", "center", "centre", "centers", "ctr", "club", "common", "commons", "corner", "corners",
        "course", "crest", "curve", "dale", "dam", "divide", "estate", "estates", "extension", "extensions", "falls",
        "fall", "ferry", "field", "fields", "flat", "flats", "ford", "fords", "forest", "forge", "forges", "fork",
        "forks", "fort", "ft", "gateway", "glen", "glens", "harbor", "harbors", "harbour", "haven", "hollow", "inlet",
        "island", "islands", "isle", "junction", "junctions", "jct", "key", "keys", "knoll", "knolls", "lake", "lakes",
        "landing", "light", "lights", "loaf", "lock", "locks", "lodge", "manor", "manors", "meadow", "meadows", "mill",
        "mills", "mission", "motorway", "mount", "mt", "mountain", "mountains", "neck", "orchard", "oval", "overpass",
        "pass", "passage", "pine", "pines", "plain", "plains", "plaza", "plz", "port", "ports", "prairie", "radial",
        "ramp", "ranch", "rapid", "rapids", "rest", "route", "rte", "shoal", "shoals", "shore", "shores", "skyway",
        "spring", "springs", "spur", "spurs", "station", "stravenue", "stream", "summit", "throughway", "trace", "trce",
        "track", "trafficway", "tunnel", "underpass", "union", "unions", "valley", "valleys", "viaduct", "ville",
        "wall", "well", "wells", "parade", "pde", "esplanade", "promenade", "quay", "rise", "chase", "wynd", "strip",
        "gate", "gate", "broadway", "vale", "hwy", "str", "strasse", "straße", "gasse", "weg", "allee", "platz", "ring",
        "damm", "ufer", "vej", "gade", "gata", "gatan", "vägen", "veien", "vegen", "vei", "veg", "katu", "kuja", "tie",
        "tee", "laan", "straat", "plein", "utca", "út", "útja", "tér", "körút", "krt", "rkp", "u", "sor", "ulica",
        "ulice", "cesta", "ulitsa", "prospekt", "nábřeží", "náměstí", "třída", "terrasse", "trg", "kapu", "sokak",
        "sok", "caddesi", "cad", "bulvar", "põik", "puiestee", "iela", "gatve", "prospektas" });
    return set;
}

// Accents are not stripped in a look-up, which is why spellings with and without them are listed
// side by side, such as "praça" and "praca" or "località" and "localita".
const WordSet& prefixes()
{
    static const WordSet set = makeSet({ "rue", "avenue", "av", "ave", "avda", "avenida", "via", "viale", "vicolo",
        "piazza", "piazzale", "corso", "largo", "strada", "calle", "carrer", "carretera", "camino", "paseo", "plaza",
        "praça", "praca", "rua", "rúa", "travessa", "estrada", "alameda", "rodovia", "ul", "ulica", "al", "aleja", "pl",
        "plac", "boulevard", "bd", "bld", "chemin", "allée", "allee", "place", "impasse", "quai", "route", "cours",
        "rambla", "ronda", "passeig", "lungomare", "contrada", "localita", "località", "piazzetta", "calea",
        "bulevardul", "bulevard", "bulv", "jalan", "jln", "soi", "ulitsa", "prospekt", "ulice", "οδός", "οδος",
        "λεωφόρος", "λεωφ", "odos", "leoforos", "trg", "cesta" });
    return set;
}

// The array size has to match the number of entries: a larger one leaves null pointers at the end,
// which become empty strings, and `isCompoundStreet` takes the last two units of each. "straße"
// and "strasse" both appear because folding unit by unit cannot turn one letter into two.
constexpr std::array<const char*, 44> kCompoundEndings = { "strasse", "straße", "str", "gasse", "weg", "allee", "platz",
    "ring", "damm", "ufer", "steig", "pfad", "vej", "vejen", "gade", "gaden", "gata", "gatan", "vägen", "väg", "veien",
    "vegen", "veg", "vei", "katu", "kuja", "tie", "polku", "väylä", "laan", "straat", "plein", "gracht", "dreef",
    "kade", "singel", "steeg", "utca", "útja", "körút", "stræde", "torget", "torv", "brinken" };

const WordSet& units()
{
    static const WordSet set = makeSet({ "apt", "apartment", "apartments", "suite", "ste", "unit", "flat", "floor",
        "fl", "room", "rm", "building", "bldg", "lot", "dept", "department", "level", "lvl", "office", "box", "pmb",
        "ofc", "space", "spc", "trlr", "hangar", "slip", "pier", "stop" });
    return set;
}

const WordSet& directions()
{
    static const WordSet set = makeSet({ "n", "s", "e", "w", "ne", "nw", "se", "sw", "north", "south", "east", "west",
        "northeast", "northwest", "southeast", "southwest" });
    return set;
}

// Several entries double as other classes: "ter" is also a suffix, "e" also a direction and a
// label, "an" also a stop word.
const WordSet& particles()
{
    static const WordSet set = makeSet({ "de", "del", "della", "delle", "dei", "di", "da", "do", "dos", "das", "du",
        "des", "la", "le", "les", "los", "las", "el", "van", "von", "der", "den", "ten", "ter", "het", "y", "e", "i",
        "u", "upon", "on", "sur", "sous", "am", "an", "im", "in", "bei", "z", "v", "na", "nad", "pod", "pri", "of",
        "the", "and", "st", "saint", "sankt", "santa", "san", "al" });
    return set;
}

const WordSet& labels()
{
    static const WordSet set = makeSet({ "phone", "tel", "telephone", "mobile", "cell", "fax", "desk", "email", "e",
        "mail", "website", "web", "www", "http", "https", "name", "date", "dob", "ssn", "note", "notes", "re",
        "subject", "from", "to", "cc", "dear", "regards", "thanks", "sincerely", "best", "cheers", "hi", "hello" });
    return set;
}

// Each name is split into its words so that it can be compared with a run of tokens. The order of
// the names does not matter, as `countryWords` looks for the longest match. The list must stay
// unchanged once built, because that function keeps pointers to its elements.
const std::vector<std::vector<QString>>& countries()
{
    static const std::vector<std::vector<QString>> list = [] {
        const char* names[] = { "afghanistan", "albania", "algeria", "andorra", "angola", "argentina", "armenia",
            "australia", "austria", "azerbaijan", "bahamas", "bahrain", "bangladesh", "barbados", "belarus", "belgium",
            "belize", "benin", "bhutan", "bolivia", "bosnia and herzegovina", "botswana", "brazil", "brunei",
            "bulgaria", "burkina faso", "burundi", "cambodia", "cameroon", "canada", "cape verde", "chad", "chile",
            "china", "colombia", "comoros", "congo", "costa rica", "croatia", "cuba", "cyprus", "czech republic",
            "czechia", "denmark", "djibouti", "dominica", "dominican republic", "ecuador", "egypt", "el salvador",
            "eritrea", "estonia", "eswatini", "ethiopia", "fiji", "finland", "france", "gabon", "gambia", "georgia",
            "germany", "ghana", "greece", "greenland", "grenada", "guatemala", "guinea", "guyana", "haiti", "honduras",
            "hong kong", "hungary", "iceland", "india", "indonesia", "iran", "iraq", "ireland", "israel", "italy",
            "ivory coast", "jamaica", "japan", "jordan", "kazakhstan", "kenya", "kosovo", "kuwait", "kyrgyzstan",
            "laos", "latvia", "lebanon", "lesotho", "liberia", "libya", "liechtenstein", "lithuania", "luxembourg",
            "madagascar", "malawi", "malaysia", "maldives", "mali", "malta", "mauritania", "mauritius", "mexico",
            "moldova", "monaco", "mongolia", "montenegro", "morocco", "mozambique", "myanmar", "namibia", "nepal",
            "netherlands", "new zealand", "nicaragua", "niger", "nigeria", "north macedonia", "macedonia", "norway",
            "oman", "pakistan", "panama", "papua new guinea", "paraguay", "peru", "philippines", "poland", "portugal",
            "puerto rico", "qatar", "romania", "russia", "russian federation", "rwanda", "saudi arabia", "senegal",
            "serbia", "seychelles", "sierra leone", "singapore", "slovakia", "slovenia", "somalia", "south africa",
            "south korea", "korea", "spain", "sri lanka", "sudan", "suriname", "sweden", "switzerland", "syria",
            "taiwan", "tajikistan", "tanzania", "thailand", "togo", "trinidad and tobago", "tunisia", "turkey",
            "türkiye", "turkmenistan", "uganda", "ukraine", "united arab emirates", "united kingdom", "united states",
            "united states of america", "uruguay", "uzbekistan", "venezuela", "vietnam", "viet nam", "yemen", "zambia",
            "zimbabwe", "england", "scotland", "wales", "northern ireland", "faroe islands", "gibraltar", "martinique",
            "guadeloupe", "reunion", "réunion" };
        std::vector<std::vector<QString>> out;
        for (const char* n : names) {
            std::vector<QString> words;
            for (const QString& w : QString::fromUtf8(n).split(u' '))
                words.push_back(w);
            out.push_back(std::move(words));
        }
        return out;
    }();
    return list;
}

// Overlaps with the street lists are possible here as well: "via" is both a prefix and a stop
// word, so `classify` gives it 2 + 64 = 66.
const WordSet& stopWords()
{
    static const WordSet set = makeSet({ "a", "an", "the", "by", "to", "of", "in", "on", "at", "for", "with", "from",
        "into", "onto", "via", "per", "and", "or", "but", "nor", "so", "if", "then", "than", "as", "is", "are", "was",
        "were", "be", "been", "being", "am", "do", "does", "did", "done", "have", "has", "had", "will", "would", "can",
        "could", "shall", "should", "may", "might", "must", "not", "no", "yes", "my", "your", "his", "her", "its",
        "our", "their", "this", "that", "these", "those", "i", "you", "he", "she", "it", "we", "they", "me", "him",
        "us", "them", "who", "whom", "which", "what", "when", "where", "why", "how", "all", "any", "each", "every",
        "some", "more", "most", "other", "such", "only", "own", "same", "too", "very", "just", "also", "about", "after",
        "before", "over", "under", "again", "further", "once", "here", "there", "up", "down", "out", "off", "take",
        "takes", "took", "times", "time", "days", "day", "weeks", "week", "years", "year", "months", "month", "hours",
        "hour", "minutes", "tablets", "tablet", "pills", "mg", "ml", "people", "patients", "items", "please", "thanks",
        "thank", "since", "until", "while", "during", "between", "through", "mission", "against", "among", "within",
        "without" });
    return set;
}

// First words only, so a hit is a hint and not a country: "new" is here because of "new zealand".
// `countryWords` has to confirm it with the words that follow.
const WordSet& countryStarts()
{
    static const WordSet set = [] {
        WordSet starts;
        for (const std::vector<QString>& name : countries())
            starts.insert(name.front().toStdU16String());
        // The short forms are not in `countries()` and are added by hand. They match in any case
        // here, so the pronoun "us" gets this bit too; `countryWords` then accepts only the
        // capitals.
        starts.insert(u"us");
        starts.insert(u"usa");
        starts.insert(u"uk");
        return starts;
    }();
    return set;
}

// Lower-case words and their classes, looked up while a word is lowered:
// open addressing over a table at most half full, the words in one pool.
class ClassTable {
public:
    explicit ClassTable(const std::unordered_map<std::u16string, std::uint16_t>& classes)
    {
        std::size_t size = 16;
        // Doubling from 16 keeps the size a power of two, which lets a mask replace the modulo,
        // and at least twice the number of words. Nine words need 18 slots and so get 32. The free
        // half is also what ends a search for an absent word.
        while (size < classes.size() * 2)
            size *= 2;
        m_slots.resize(size);
        for (const auto& [word, bits] : classes) {
            std::uint32_t h = kSeed;
            for (const char16_t u : word)
                h = step(h, u);
            std::size_t s = h & (size - 1);
            // Linear probing, wrapping at the end of the table. The keys come from a map and are
            // distinct, so the first free slot is the right one and no text has to be compared.
            while (m_slots[s].length != 0)
                s = (s + 1) & (size - 1);
            // The offset is the pool's size before the word is appended, so this line has to come
            // before the next. An empty word would have length 0 and leave its slot looking free,
            // so none may be listed.
            m_slots[s] = { h, std::uint32_t(m_pool.size()), std::uint16_t(word.size()), bits };
            m_pool += word;
            m_shapes.add(word);
            m_longest = std::max(m_longest, qsizetype(word.size()));
        }
    }

    // Returns the class bits of a word, or 0 when it is in no list. The word is lowered and hashed
    // in the same pass, with the same `step` as in the constructor, so that equal words start at
    // the same slot.
    std::uint16_t find(QStringView word) const
    {
        // The empty test has to come first, since `front()` and `back()` need at least one unit. A
        // pass through the shape test proves nothing yet; it only spares most words the hashing,
        // and the slots below decide.
        if (word.isEmpty() || word.size() > m_longest
            || !m_shapes.mayHold(std::size_t(word.size()), lowerUnit(word.front()), lowerUnit(word.back())))
            return 0;
        QVarLengthArray<char16_t, 32> lower(word.size());
        std::uint32_t h = kSeed;
        for (qsizetype k = 0; k < word.size(); ++k) {
            lower[k] = lowerUnit(word[k]);
            h = step(h, lower[k]);
        }
        const std::u16string_view wanted(lower.data(), std::size_t(lower.size()));
        const std::size_t mask = m_slots.size() - 1;
        // Has no bound of its own: it ends at the word or at a free slot, and the constructor
        // leaves at least half of the slots free.
        for (std::size_t s = h & mask;; s = (s + 1) & mask) {
            const Slot& slot = m_slots[s];
            if (slot.length == 0)
                return 0;
            // Hash and length are cheap tests that rule out most slots; the text still has to be
            // compared because different words can share a hash.
            if (slot.hash == h && slot.length == wanted.size()
                && std::u16string_view(m_pool.data() + slot.offset, slot.length) == wanted)
                return slot.classes;
        }
    }

private:
    struct Slot {
        std::uint32_t hash = 0;
        // An index into the pool and not a pointer, because the pool may move its storage as words
        // are appended.
        std::uint32_t offset = 0;
        std::uint16_t length = 0; // 0 for an empty slot
        std::uint16_t classes = 0;
    };
    static constexpr std::uint32_t kSeed = 2166136261u;
    // Depends on the order of the units, and the product wraps modulo 2^32, as unsigned arithmetic
    // does.
    static std::uint32_t step(std::uint32_t h, char16_t u) { return (h ^ u) * 16777619u; }

    std::vector<Slot> m_slots;
    std::u16string m_pool;
    WordShapes m_shapes;
    qsizetype m_longest = 0;
};

} // namespace

// Returns the union of the bits, 0 for a word of no class. "Feldstrasse" is in no list and gets
// only `compoundStreet`, 4, from its ending, while "strasse" alone is a listed suffix, 1, and too
// short to be a compound.
std::uint16_t AddressVocabulary::classify(QStringView word)
{
    // One table from every list: a single look-up per word. Most words are
    // in none, which their length, first and last letter tell at once.
    static const ClassTable table = [] {
        std::unordered_map<std::u16string, std::uint16_t> classes;
        // `compoundStreet` has no list here because it is decided by the ending, after the
        // look-up. A new list needs a bit of its own in `Class` and a line here.
        const std::pair<const WordSet*, Class> lists[] = { { &suffixes(), streetSuffix }, { &prefixes(), streetPrefix },
            { &units(), unitDesignator }, { &directions(), direction }, { &particles(), nameParticle },
            { &stopWords(), stopWord }, { &labels(), labelWord }, { &countryStarts(), countryStart } };
        for (const auto& [list, bit] : lists) {
            // A new key starts at 0 and gathers one bit from each list that holds it: "e" ends
            // with 16 + 32 + 128 = 176, as direction, particle and label.
            for (const std::u16string& w : *list)
                classes[w] |= bit;
        }
        return ClassTable(classes);
    }();
    std::uint16_t c = table.find(word);
    // The shortest compound street has six letters.
    if (word.size() >= 6 && isCompoundStreet(word))
        c |= compoundStreet;
    return c;
}

// Like the other one-list tests, this answers for its list alone; a true result does not rule out
// the other classes.
bool AddressVocabulary::isStopWord(QStringView word)
{
    return contains(stopWords(), word);
}

bool AddressVocabulary::isStreetSuffix(QStringView word)
{
    return contains(suffixes(), word);
}

bool AddressVocabulary::isStreetPrefix(QStringView word)
{
    return contains(prefixes(), word);
}

// Accepts a word that ends in a listed ending with at least three letters before it. "Elmweg"
// passes with 3 + 3 letters. Ordinary words can pass as well: "sharing" ends in "ring" with three
// letters to spare, whereas "spring" has only two. The result is therefore a hint that needs
// support from the rest of the address.
bool AddressVocabulary::isCompoundStreet(QStringView word)
{
    // The endings folded, as a case-insensitive comparison folds both sides,
    // grouped by their last letter (folded into 32).
    static const std::array<std::vector<std::u16string>, 32> endings = [] {
        std::array<std::vector<std::u16string>, 32> out;
        for (const char* e : kCompoundEndings) {
            std::u16string folded = QString::fromUtf8(e).toStdU16String();
            std::transform(folded.begin(), folded.end(), folded.begin(), foldedUnit);
            // The index is taken from the last unit before `push_back` moves the string away.
            out[folded.back() & 31u].push_back(std::move(folded));
        }
        return out;
    }();
    // Their last two letters (each folded into 32): most words end otherwise.
    static const std::bitset<1024> lastTwo = [] {
        // Built from `endings`, so it has to be declared after it. Two five-bit values make an
        // index from 0 to 1023: for "weg", g gives 7 and e gives 5, so bit 7 * 32 + 5 = 229 is
        // set. Each ending needs at least two units for this.
        std::bitset<1024> out;
        for (const std::vector<std::u16string>& group : endings)
            for (const std::u16string& e : group)
                out.set(((e.back() & 31u) << 5) | (e[e.size() - 2] & 31u));
        return out;
    }();
    // Repeats the test in `classify` because this function can be called directly, and it keeps
    // the access to the last but one unit in range. Six is the shortest ending, three letters,
    // plus the three before it; a shorter ending in the list would mean lowering both tests.
    if (word.size() < 6)
        return false;
    const char16_t last = foldedUnit(word.back().unicode());
    // Different letters can share five bits, so a set bit only lets the word through to the full
    // comparison, while a clear bit rules out every ending.
    if (!lastTwo[((last & 31u) << 5) | (foldedUnit(word[word.size() - 2].unicode()) & 31u)])
        return false;
    for (const std::u16string& e : endings[last & 31u]) {
        const qsizetype n = qsizetype(e.size());
        // The group may mix letters: d and ä both give 4, so "pfad" and "väylä" lie together and
        // the full unit has to be compared. The length test also makes sure that `last(n)` stays
        // within the word.
        if (e.back() != last || word.size() < n + 3)
            continue;
        const QStringView tail = word.last(n);
        if (std::equal(
                tail.begin(), tail.end(), e.begin(), [](QChar a, char16_t b) { return foldedUnit(a.unicode()) == b; }))
            return true;
    }
    return false;
}

bool AddressVocabulary::isUnitDesignator(QStringView word)
{
    return contains(units(), word);
}

bool AddressVocabulary::isDirection(QStringView word)
{
    return contains(directions(), word);
}

// "st" is true here and in `isStreetSuffix`, as saint and street are written alike; only its place
// among the other words can tell them apart.
bool AddressVocabulary::isNameParticle(QStringView word)
{
    return contains(particles(), word);
}

bool AddressVocabulary::isLabelWord(QStringView word)
{
    return contains(labels(), word);
}

// Matches only at `words[0]` and reads no further than `count`, so the caller tries each position
// itself. The longest name wins: for "United States of America" with a count of 4, "united states"
// sets the best to 2 and the longer name then raises it to 4; with a count of 3 the result stays
// 2.
int AddressVocabulary::countryWords(const QStringView* words, int count)
{
    // Compared with case, unlike the names below, so that the pronoun "us" is not taken for a
    // country. The count is tested before the first word is read.
    if (count > 0 && (words[0] == u"US" || words[0] == u"USA" || words[0] == u"UK"))
        return 1;
    if (count <= 0)
        return 0;
    // The names by their first word, folded; looked up by view.
    struct ViewHash {
        using is_transparent = void;
        // Strings and views of the same text hash alike by the standard, so stored keys and the
        // view being looked up meet in the same bucket without a string being built.
        std::size_t operator()(std::u16string_view word) const { return std::hash<std::u16string_view> {}(word); }
    };
    // The values point into `countries()`, which is a static constant and so outlives every call.
    // Names with the same first word share an entry: "united" leads to the emirates, the kingdom
    // and both forms of the states.
    static const std::unordered_map<std::u16string, std::vector<const std::vector<QString>*>, ViewHash, std::equal_to<>>
        byFirst = [] {
            std::unordered_map<std::u16string, std::vector<const std::vector<QString>*>, ViewHash, std::equal_to<>> m;
            for (const std::vector<QString>& name : countries())
                m[folded(name.front())].push_back(&name);
            return m;
        }();
    // Holds the folded first word for the look-up; the view passed to `find` refers to this
    // buffer. Words of up to 32 units need no heap allocation.
    QVarLengthArray<char16_t, 32> first(words[0].size());
    std::transform(words[0].begin(), words[0].end(), first.begin(), [](QChar c) { return foldedUnit(c.unicode()); });
    const auto candidates = byFirst.find(std::u16string_view(first.data(), std::size_t(first.size())));
    if (candidates == byFirst.end())
        return 0;
    int best = 0;
    for (const std::vector<QString>* listed : candidates->second) {
        const std::vector<QString>& name = *listed;
        const int n = int(name.size());
        // Skips names with more words than are available, which keeps `words[k]` in range, and
        // names that could not improve on the best match so far.
        if (n > count || n <= best)
            continue;
        bool ok = true;
        for (int k = 0; k < n && ok; ++k)
            ok = sameFolded(words[k], name[size_t(k)]);
        if (ok)
            best = n;
    }
    return best;
}

} // namespace veilbrook::detect
