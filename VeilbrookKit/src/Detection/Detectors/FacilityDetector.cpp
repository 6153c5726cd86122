#include "VeilbrookKit/FacilityDetector.h"

#include "Detection/Detectors/NameTaggerLexicon.h"
#include "Detection/LineChunks.h"
#include "VeilbrookKit/Error.h"
#include "VeilbrookPlatform/NameLexicon.h"

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veilbrook {
namespace {

// At most this many words name a facility.
constexpr int kMaxNameWords = 5;
// Lines longer than this (in UTF-16 units) are read only this far: notes
// write facilities in short lines, and every line costs a bounded scan.
constexpr qsizetype kMaxLine = 1 << 16;

// Words that open a phrase about a place but never name one: articles,
// possessives and the words for a hospital other than this one.
constexpr std::u16string_view kDeterminerWords[] = { u"the", u"a", u"an", u"this", u"that", u"these", u"his", u"her",
    u"their", u"our", u"my", u"your", u"its", u"outside", u"osh", u"local", u"another", u"other", u"same", u"previous",
    u"prior", u"recent", u"current", u"last", u"nearest", u"nearby", u"closest", u"different", u"new", u"old",
    u"original", u"referring", u"sending", u"receiving", u"transferring", u"admitting", u"area", u"any", u"which",
    u"what", u"some", u"one", u"each", u"both", u"either", u"no" };

// Words of a facility's kind, service or ward: they may stand inside a name
// ("Brightwell General Hospital", "University of Maryland Medical") but never
// make one alone ("the general hospital", "cardiac rehab", "transfer to MICU").
constexpr std::u16string_view kGenericWords[] = { u"general", u"memorial", u"community", u"regional", u"county",
    u"city", u"state", u"university", u"medical", u"med", u"health", u"healthcare", u"care", u"center", u"centre",
    u"ctr", u"children's", u"childrens", u"women's", u"veterans", u"va", u"vamc", u"teaching", u"acute", u"subacute",
    u"inpatient", u"outpatient", u"rehab", u"rehabilitation", u"nursing", u"skilled", u"long", u"short", u"term",
    u"long-term", u"short-term", u"psychiatric", u"psych", u"cardiac", u"heart", u"cancer", u"eye", u"specialty",
    u"private", u"public", u"main", u"pediatric", u"geriatric", u"surgical", u"surgery", u"family", u"primary",
    u"urgent", u"day", u"assisted", u"living", u"transitional", u"chronic", u"dialysis", u"infusion", u"pain", u"wound",
    u"sleep", u"spine", u"orthopedic", u"ortho", u"trauma", u"burn", u"stroke", u"cardiology", u"oncology",
    u"neurology", u"neuro", u"pulmonary", u"pulm", u"renal", u"kidney", u"liver", u"transplant", u"methadone", u"detox",
    u"drug", u"alcohol", u"behavioral", u"mental", u"memory", u"medicine", u"service", u"services", u"team",
    u"attending", u"fellow", u"resident", u"house", u"staff", u"icu", u"micu", u"sicu", u"ccu", u"csru", u"cvicu",
    u"nicu", u"picu", u"tsicu", u"ticu", u"nsicu", u"cvu", u"pacu", u"ed", u"er", u"ew", u"or", u"ir", u"ep", u"cath",
    u"lab", u"labs", u"floor", u"floors", u"ward", u"unit", u"units", u"room", u"bed", u"home", u"hospital",
    u"hospitals", u"hosp", u"snf", u"nh", u"ltac", u"ltach", u"hospice", u"radiology", u"mri", u"ct", u"tele",
    u"telemetry", u"stepdown", u"step-down", u"step", u"down", u"vna", u"pcp", u"clinic", u"clinics", u"office",
    u"pharmacy", u"morgue", u"chair", u"commode", u"bathroom", u"shower", u"baseline", u"work", u"school", u"jail",
    u"prison", u"facility", u"shelter", u"campus", u"building", u"bldg", u"er's", u"triage", u"admitting", u"endoscopy",
    u"echo", u"holding", u"area", u"procedure", u"procedures", u"dept", u"department", u"surgeon", u"surgeons",
    u"transport", u"ambulance", u"ems", u"helicopter", u"flight", u"emergency", u"interventional", u"cardiothoracic",
    u"thoracic", u"vascular", u"intensive", u"critical" };

// Words that end a name: function words, times, titles, words of movement.
constexpr std::u16string_view kStopWords[] = { u"to", u"from", u"at", u"in", u"on", u"with", u"for", u"by", u"or",
    u"but", u"into", u"onto", u"via", u"per", u"as", u"is", u"was", u"were", u"be", u"been", u"will", u"would",
    u"should", u"can", u"could", u"may", u"might", u"has", u"have", u"had", u"did", u"does", u"do", u"not", u"then",
    u"than", u"so", u"if", u"when", u"while", u"after", u"before", u"since", u"until", u"today", u"tomorrow",
    u"tonight", u"yesterday", u"am", u"pm", u"next", u"morning", u"evening", u"night", u"noon", u"week", u"weekend",
    u"monday", u"tuesday", u"wednesday", u"thursday", u"friday", u"saturday", u"sunday", u"mon", u"tue", u"tues",
    u"wed", u"thu", u"thur", u"thurs", u"fri", u"sat", u"sun", u"january", u"february", u"march", u"april", u"june",
    u"july", u"august", u"september", u"october", u"november", u"december", u"jan", u"feb", u"mar", u"apr", u"jun",
    u"jul", u"aug", u"sep", u"sept", u"oct", u"nov", u"dec", u"x", u"w", u"pt", u"pts", u"patient", u"patients", u"he",
    u"she", u"they", u"we", u"i", u"it", u"you", u"him", u"them", u"us", u"dr", u"doctor", u"md", u"rn", u"np", u"pa",
    u"mr", u"mrs", u"ms", u"further", u"more", u"eval", u"evaluation", u"followup", u"tx", u"treatment", u"transferred",
    u"transfered", u"transfer", u"xfer", u"xfered", u"xferred", u"trans", u"admitted", u"admit", u"sent", u"send",
    u"went", u"go", u"goes", u"going", u"gone", u"came", u"come", u"coming", u"discharged", u"discharge", u"returned",
    u"return", u"returning", u"arrived", u"brought", u"taken", u"seen", u"followed", u"treated", u"presented",
    u"hospitalized", u"dc", u"back", u"moved", u"move", u"visit", u"visited", u"called", u"also", u"again", u"now",
    u"still", u"yet", u"about", u"over", u"under", u"up", u"out", u"off", u"all", u"who", u"where", u"there", u"here",
    u"very", u"see", u"get", u"got", u"had", u"stay", u"stayed", u"course", u"admission", u"bedside" };

// Words inside a name between other name words ("University of Maryland",
// "Brigham and Women's", "Johnson & Wales").
constexpr std::u16string_view kParticleWords[] = { u"of", u"and", u"&", u"the", u"de", u"la", u"del" };

// Words that open the names of many hospitals, ordinary words elsewhere: in
// capitals or lower case they mark a name all the same ("HOLY CROSS",
// "sacred heart", "ST. MARY", "mercy west").
constexpr std::u16string_view kLeadWords[] = { u"holy", u"sacred", u"mercy", u"saint", u"st", u"ste", u"mount", u"mt",
    u"samaritan", u"baptist", u"methodist", u"presbyterian", u"lutheran", u"providence", u"shriners", u"adventist",
    u"episcopal", u"deaconess", u"infirmary" };

// The words of movement that a place's name follows: "transferred to",
// "admitted from", "d/c to", "back to", "home to", "lives in".
constexpr std::u16string_view kMovementWords[] = { u"transfer", u"transferred", u"transfered", u"transferring",
    u"transfers", u"xfer", u"xfered", u"xferred", u"xfr", u"trans", u"tx'd", u"txd", u"admitted", u"admit",
    u"readmitted", u"sent", u"send", u"sending", u"went", u"go", u"goes", u"going", u"gone", u"d/c", u"d/c'd", u"d/ced",
    u"dc", u"dc'd", u"dced", u"discharged", u"discharge", u"back", u"return", u"returned", u"returning", u"returns",
    u"came", u"come", u"comes", u"coming", u"arrived", u"arrives", u"arriving", u"brought", u"moved", u"move",
    u"moving", u"headed", u"transported", u"referred", u"flown", u"med-flighted", u"medflighted", u"taken", u"home",
    u"lives", u"live", u"living", u"lived", u"resides", u"reside", u"residing" };

// The word lists above, and the few words the reader looks for one by one,
// as bits of one table: a word is looked up once per line, not once per list
// a rule asks about.
constexpr std::uint16_t kDeterminer = 1u << 0;
constexpr std::uint16_t kGeneric = 1u << 1;
constexpr std::uint16_t kStop = 1u << 2;
constexpr std::uint16_t kParticle = 1u << 3;
constexpr std::uint16_t kLead = 1u << 4;
constexpr std::uint16_t kMovement = 1u << 5;
// A word `LineReader::head` reads as a facility word, alone or with the word
// after it; any other word is none.
constexpr std::uint16_t kHead = 1u << 6;
// "at", "in", "to", "from", "into": a word of place before a name.
constexpr std::uint16_t kPlaceWord = 1u << 7;
// Words that end in "h", "mc" or "hc" and are no hospital's initials.
constexpr std::uint16_t kNoInitials = 1u << 8;
// The words every facility the reader finds stands by: it follows a word of
// a facility's kind ("Mercy West hospital"), or opens after a word of place
// ("at", "to", also the one after a word of movement, "transferred to",
// "lives in"), or opens with a lead word ("St. Anne's").
constexpr std::uint16_t kAnchor = kHead | kLead | kPlaceWord;

constexpr std::u16string_view kHeadWords[] = { u"hospital", u"infirmary", u"hospice", u"campus", u"building",
    u"memorial", u"hosp", u"bldg", u"medical", u"med", u"health", u"rehab", u"rehabilitation", u"clinic", u"dialysis",
    u"family", u"primary", u"senior", u"skilled", u"assisted", u"care", u"nursing", u"cath", u"nh", u"snf", u"ltac",
    u"ltach", u"ed", u"er", u"ew" };
constexpr std::u16string_view kPlaceWords[] = { u"at", u"in", u"to", u"from", u"into" };
constexpr std::u16string_view kNoInitialsWords[]
    = { u"osh", u"ltach", u"ltch", u"ich", u"ech", u"sah", u"bph", u"lvh", u"rvh", u"pph", u"sdh", u"edh", u"ivh",
          u"dph", u"gtth", u"with", u"each", u"much", u"such", u"both", u"high", u"rash", u"cough", u"mouth", u"teeth",
          u"death", u"bath", u"path", u"math", u"month", u"truth", u"youth", u"wash", u"push", u"rush", u"fresh",
          u"flush", u"blush", u"inch", u"lunch", u"bench", u"couch", u"touch", u"pouch", u"watch", u"catch", u"patch",
          u"match", u"itch", u"ouch", u"beach", u"reach", u"teach", u"peach", u"rich", u"which", u"bunch", u"punch" };

// The bits of every listed word, keyed by the lower-cased word: a flat table
// probed in place, since every word of every line is looked up here.
class WordClasses {
public:
    WordClasses()
    {
        add(kDeterminerWords, kDeterminer);
        add(kGenericWords, kGeneric);
        add(kStopWords, kStop);
        add(kParticleWords, kParticle);
        add(kLeadWords, kLead);
        add(kMovementWords, kMovement);
        add(kHeadWords, kHead);
        add(kPlaceWords, kPlaceWord);
        add(kNoInitialsWords, kNoInitials);
        for (const std::u16string_view w : kHeadWords)
            anchor(w);
        for (const std::u16string_view w : kLeadWords)
            anchor(w);
        for (const std::u16string_view w : kPlaceWords)
            anchor(w);
    }

    // The hash `of` reads, worked out unit by unit as a word is lower-cased.
    static constexpr std::uint32_t kHashStart = 2166136261u;
    static constexpr std::uint32_t hashOn(std::uint32_t h, char16_t u) { return (h ^ u) * 16777619u; }

    std::uint16_t of(std::u16string_view lowerWord, std::uint32_t hash) const
    {
        // A word longer than every listed word is of no class, unread.
        if (lowerWord.size() > m_longest || lowerWord.empty())
            return 0;
        for (std::size_t slot = hash & kMask;; slot = (slot + 1) & kMask) {
            const Slot s = m_slots[slot];
            if (s.length == 0)
                return 0;
            if (s.length == lowerWord.size() && std::u16string_view(m_pool).substr(s.offset, s.length) == lowerWord)
                return s.bits;
        }
    }

    std::uint16_t of(std::u16string_view lowerWord) const
    {
        std::uint32_t h = kHashStart;
        for (const char16_t u : lowerWord)
            h = hashOn(h, u);
        return of(lowerWord, h);
    }

    // Whether the word of `length` ASCII letters at `units` is, lower-cased,
    // of a class of kAnchor: most words are told apart by their first letter
    // and length alone, and only the others looked up.
    bool anchors(const char16_t* units, qsizetype length) const
    {
        if (length >= kAnchorLength)
            return false;
        if (!((m_anchorLengths[std::size_t((units[0] | 0x20) - u'a')] >> length) & 1u))
            return false;
        std::array<char16_t, kAnchorLength> lower;
        std::uint32_t h = kHashStart;
        for (qsizetype k = 0; k < length; ++k) {
            lower[std::size_t(k)] = char16_t(units[k] | 0x20);
            h = hashOn(h, lower[std::size_t(k)]);
        }
        return (of(std::u16string_view(lower.data(), std::size_t(length)), h) & kAnchor) != 0;
    }

private:
    // Every word of kAnchor is shorter.
    static constexpr qsizetype kAnchorLength = 32;

    void anchor(std::u16string_view w)
    {
        Q_ASSERT(!w.empty() && w.size() < std::size_t(kAnchorLength) && w[0] >= u'a' && w[0] <= u'z');
        m_anchorLengths[std::size_t(w[0] - u'a')] |= 1u << w.size();
    }

    // Twice the listed words and more, in small slots: probes stay short and
    // the table stays in the nearest cache.
    static constexpr std::size_t kSlots = 2048;
    static constexpr std::size_t kMask = kSlots - 1;

    struct Slot {
        std::uint16_t offset = 0; // of the word in the pool
        std::uint16_t length = 0;
        std::uint16_t bits = 0;
    };

    template <std::size_t N> void add(const std::u16string_view (&words)[N], std::uint16_t bit)
    {
        for (const std::u16string_view w : words) {
            std::uint32_t h = kHashStart;
            for (const char16_t u : w)
                h = hashOn(h, u);
            for (std::size_t slot = h & kMask;; slot = (slot + 1) & kMask) {
                Slot& s = m_slots[slot];
                if (s.length == 0) {
                    s = { static_cast<std::uint16_t>(m_pool.size()), static_cast<std::uint16_t>(w.size()), bit };
                    m_pool.append(w);
                    m_longest = std::max(m_longest, w.size());
                    break;
                }
                if (std::u16string_view(m_pool).substr(s.offset, s.length) == w) {
                    s.bits |= bit;
                    break;
                }
            }
        }
    }

    std::array<Slot, kSlots> m_slots {};
    std::u16string m_pool;
    std::size_t m_longest = 0;
    // For each first letter, the lengths of the words of kAnchor, a bit each.
    std::array<std::uint32_t, 26> m_anchorLengths {};
};

const WordClasses& wordClasses()
{
    static const WordClasses table;
    return table;
}

// The kinds of the word lists that hold proper names.
constexpr std::uint8_t kProperKinds = NameLexicon::givenName | NameLexicon::ambiguousGivenName | NameLexicon::surname
    | NameLexicon::place | NameLexicon::properNoun;

enum class Kind { word, number, mark };

// A token of a line, with its part of the line's words lower-cased (empty
// for a number or a mark) and, for a word, its word classes: one row a token.
struct Token {
    qsizetype start;
    qsizetype end;
    Kind kind;
    std::uint16_t classes;
    std::uint32_t lowerStart;
    std::uint32_t lowerLength;
};

inline bool wordUnit(QChar c)
{
    // In ASCII only the letters, and no character is a mark.
    const char16_t u = c.unicode();
    if (u < 0x80)
        return char16_t((u | 0x20) - u'a') < 26;
    return c.isLetter() || c.isMark();
}

// Reads on from `i` the ASCII letters of a word, eight units at a time, into
// `out` lower-cased, as `hash` and the case flags take them; returns how many
// it read (none without the instructions for it). `out` has room for every
// unit from `i` to `n`: eight are stored at a time, past the word's end too.
inline qsizetype readAsciiLetters(
    const char16_t* units, qsizetype i, qsizetype n, char16_t* out, std::uint32_t& hash, bool& upper, bool& lower)
{
    qsizetype read = 0;
#if defined(__SSE2__)
    while (n - i - read >= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + read));
        const __m128i folded = _mm_or_si128(v, _mm_set1_epi16(0x20));
        // (u | 0x20) - 'a', taken unsigned, is at most 25 for the letters alone.
        const __m128i letters = _mm_cmpeq_epi16(
            _mm_subs_epu16(_mm_sub_epi16(folded, _mm_set1_epi16(u'a')), _mm_set1_epi16(25)), _mm_setzero_si128());
        const __m128i capitals
            = _mm_and_si128(letters, _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(0x20)), _mm_setzero_si128()));
        const auto letterBits = unsigned(_mm_movemask_epi8(letters));
        const int run = std::countr_one(letterBits) / 2;
        if (run == 0)
            break;
        const unsigned runBits = run == 8 ? 0xFFFFu : (1u << (2 * run)) - 1;
        const auto capitalBits = unsigned(_mm_movemask_epi8(capitals)) & runBits;
        upper |= capitalBits != 0;
        lower |= (letterBits & runBits & ~capitalBits) != 0;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + read), folded);
        for (int k = 0; k < run; ++k)
            hash = WordClasses::hashOn(hash, out[read + k]);
        read += run;
        if (run < 8)
            break;
    }
#else
    (void)units;
    (void)i;
    (void)n;
    (void)out;
    (void)hash;
    (void)upper;
    (void)lower;
#endif
    return read;
}

// How the letters of a line are written: only capitals, only small letters,
// or both (where a capital marks a name).
enum class LineCase { mixed, upper, lower };

// Reads the lines of one text one after another; what it holds for a line
// is kept between lines so that a line costs no allocation of its own.
class LineReader {
public:
    LineReader(const QString& text, const NameLexicon& lexicon)
        : m_text(text)
        , m_lexicon(lexicon)
    {
    }

    // Appends to `out` every facility found on the line that starts at
    // `offset`, as ranges of the text.
    void read(QStringView line, qsizetype offset, std::vector<TextRange>& out)
    {
        bool upper = false;
        bool lower = false;
        readTokens(line, offset, upper, lower);
        if (m_tokens.empty())
            return;
        m_kinds.assign(m_tokens.size(), kKindsUnknown);
        m_case = upper && lower ? LineCase::mixed : upper ? LineCase::upper : LineCase::lower;
        find(out);
    }

private:
    static constexpr std::int16_t kKindsUnknown = -1;

    // The words, numbers and marks of one line into `m_tokens`, blanks left
    // out (the tokens on either side of one are not `glued`); each word is
    // lower-cased, told by case and looked up in the word classes as it is
    // read, in one pass over its units.
    void readTokens(QStringView line, qsizetype offset, bool& anyUpper, bool& anyLower)
    {
        // Kept here while the line is read, written back once.
        bool upper = false;
        bool lower = false;
        m_tokens.clear();
        const WordClasses& classes = wordClasses();
        const qsizetype n = std::min(line.size(), kMaxLine);
        // Room for every unit of the line lower-cased one for one; a word
        // beyond ASCII that lower-cases longer makes more.
        if (m_lowerText.size() < std::size_t(n))
            m_lowerText.resize(std::size_t(n));
        std::uint32_t used = 0;
        qsizetype i = 0;
        while (i < n) {
            const QChar c = line[i];
            if (c.isSpace()) {
                ++i;
                continue;
            }
            const qsizetype from = i;
            if (!wordUnit(c)) {
                if (c.isDigit()) {
                    while (i < n && line[i].isDigit())
                        ++i;
                    m_tokens.push_back({ offset + from, offset + i, Kind::number, 0, used, 0 });
                } else {
                    ++i;
                    m_tokens.push_back({ offset + from, offset + i, Kind::mark, 0, used, 0 });
                }
                continue;
            }
            // Letters, with apostrophes, hyphens and slashes between letters
            // ("Wilfrid's", "Wilkes-Barre", "d/c"); plain ASCII is lower-cased
            // and hashed on the way.
            char16_t* const buffer = m_lowerText.data();
            std::uint32_t at = used;
            std::uint32_t hash = WordClasses::kHashStart;
            char16_t all = 0;
            const auto take = [&](char16_t u) {
                all |= u;
                const bool capital = u >= u'A' && u <= u'Z';
                upper |= capital;
                lower |= u >= u'a' && u <= u'z';
                const char16_t l = capital ? char16_t(u + 32) : u;
                buffer[at++] = l;
                hash = WordClasses::hashOn(hash, l);
            };
            take(c.unicode());
            ++i;
            // The ASCII letters that follow, read at once.
            const qsizetype ascii = readAsciiLetters(
                reinterpret_cast<const char16_t*>(line.utf16()), i, n, buffer + at, hash, upper, lower);
            at += std::uint32_t(ascii);
            i += ascii;
            while (i < n) {
                const QChar u = line[i];
                if (wordUnit(u)) {
                    take(u.unicode());
                    ++i;
                    continue;
                }
                if ((u == u'\'' || u == u'\u2019' || u == u'-' || u == u'/') && i + 1 < n && wordUnit(line[i + 1])) {
                    take(u.unicode());
                    take(line[i + 1].unicode());
                    i += 2;
                    continue;
                }
                break;
            }
            std::uint16_t bits = 0;
            if (all < 0x80) {
                bits = classes.of(std::u16string_view(buffer + used, at - used), hash);
            } else {
                // Beyond ASCII: told by case and lower-cased as the text
                // library does it, which may change the word's length.
                const QStringView word = line.sliced(from, i - from);
                for (const QChar u : word) {
                    upper |= u.isUpper();
                    lower |= u.isLower();
                }
                const QString lowered = word.toString().toLower();
                const auto length = static_cast<std::uint32_t>(lowered.size());
                if (m_lowerText.size() < std::size_t(used) + length + std::size_t(n - i))
                    m_lowerText.resize(std::size_t(used) + length + std::size_t(n - i));
                std::copy_n(reinterpret_cast<const char16_t*>(lowered.utf16()), length, m_lowerText.data() + used);
                at = used + length;
                bits = classes.of(std::u16string_view(m_lowerText).substr(used, length));
            }
            m_tokens.push_back({ offset + from, offset + i, Kind::word, bits, used, at - used });
            used = at;
        }
        anyUpper = upper;
        anyLower = lower;
    }

    void find(std::vector<TextRange>& out) const
    {
        for (qsizetype i = 0; i < count(); ++i) {
            if (!isWord(i))
                continue;
            qsizetype headEnd = -1;
            bool headInName = false;
            if (is(i, kHead) && head(i, &headEnd, &headInName) >= 0) {
                if (const TextRange r = nameBefore(i, headEnd, headInName); !r.isEmpty())
                    out.push_back(r);
                i = headEnd - 1;
                continue;
            }
            if (movement(i)) {
                if (const TextRange r = nameAfter(i + 2, false); !r.isEmpty())
                    out.push_back(r);
                ++i;
                continue;
            }
            // "at Mercy West", "in st. anne's": a word that opens hospital
            // names after a word of place; "to farnsworth 6": a ward.
            if (is(i, kPlaceWord)) {
                const bool lead = is(i + 1, kLead) && leadHolds(i + 1);
                if (lead || is(i, u"to"))
                    if (const TextRange r = nameAfter(i + 1, !lead); !r.isEmpty())
                        out.push_back(r);
            }
        }
    }

    qsizetype count() const { return qsizetype(m_tokens.size()); }
    bool valid(qsizetype i) const { return i >= 0 && i < count(); }
    bool isWord(qsizetype i) const { return valid(i) && m_tokens[size_t(i)].kind == Kind::word; }
    bool isNumber(qsizetype i) const { return valid(i) && m_tokens[size_t(i)].kind == Kind::number; }
    bool isMark(qsizetype i, QChar c) const
    {
        return valid(i) && m_tokens[size_t(i)].kind == Kind::mark && m_text[m_tokens[size_t(i)].start] == c;
    }
    QStringView lower(qsizetype i) const
    {
        const Token& t = m_tokens[size_t(i)];
        return QStringView(m_lowerText).sliced(t.lowerStart, t.lowerLength);
    }
    // Whether word i is of one of the word classes of `bits`.
    bool is(qsizetype i, std::uint16_t bits) const { return isWord(i) && (m_tokens[size_t(i)].classes & bits) != 0; }
    template <std::size_t N> bool is(qsizetype i, const char16_t (&word)[N]) const
    {
        return isWord(i) && lower(i) == QStringView(word, qsizetype(N - 1));
    }
    // Whether the token right after i touches it.
    bool glued(qsizetype i) const { return valid(i + 1) && m_tokens[size_t(i)].end == m_tokens[size_t(i + 1)].start; }

    bool capitalised(qsizetype i) const { return isWord(i) && m_text[m_tokens[size_t(i)].start].isUpper(); }

    // The lexicon's kinds of word i, looked up once per line.
    std::uint8_t kinds(qsizetype i) const
    {
        std::int16_t& known = m_kinds[size_t(i)];
        if (known == kKindsUnknown) {
            const Token& t = m_tokens[size_t(i)];
            known = m_lexicon.kinds(std::u16string_view(m_lowerText).substr(t.lowerStart, t.lowerLength));
        }
        return static_cast<std::uint8_t>(known);
    }

    // Clinical shorthand, drugs and medical words: never a facility's name.
    bool clinical(qsizetype i) const { return (kinds(i) & NameLexicon::clinical) != 0; }

    // The first word of a sentence, whose capital says nothing.
    bool sentenceStart(qsizetype i) const
    {
        qsizetype k = i - 1;
        while (valid(k) && (isMark(k, u'-') || isMark(k, u'*') || isMark(k, u'(')))
            --k;
        return !valid(k) || isMark(k, u'.') || isMark(k, u':') || isMark(k, u';') || isMark(k, u'!') || isMark(k, u'?');
    }

    // Every letter a capital: "BSC", "MGH".
    bool allCapitals(qsizetype i) const
    {
        const Token& t = m_tokens[size_t(i)];
        for (qsizetype k = t.start; k < t.end; ++k)
            if (m_text[k].isLetter() && !m_text[k].isUpper())
                return false;
        return true;
    }

    // A listed proper name that is no ordinary word, or a word of no list of
    // four letters or more.
    bool properOrUnlisted(qsizetype i) const
    {
        const std::uint8_t k = kinds(i);
        if (k == 0)
            return lower(i).size() >= 4;
        return (k & kProperKinds) && !(k & (NameLexicon::commonWord | NameLexicon::clinical));
    }

    // "St", "Mt", "Saint", "Mount" open a name only before a name: "ST. MARY",
    // "st brendan's", never "ST elevation".
    bool leadHolds(qsizetype i) const
    {
        if (!isAny(i, { u"st", u"ste", u"mt", u"saint", u"mount" }))
            return true;
        const qsizetype n = wordEnd(i);
        if (!isWord(n) || is(n, kStop) || is(n, kDeterminer) || clinical(n))
            return false;
        const std::uint8_t k = kinds(n);
        return k == 0 || (k & kProperKinds) != 0;
    }

    // A word that can stand in a name at all; `blind` reads the line as if it
    // had no capitals.
    bool nameWord(qsizetype i, bool blind) const
    {
        if (!isWord(i) || is(i, kStop) || is(i, kDeterminer))
            return false;
        if (is(i, kLead))
            return true;
        if (clinical(i))
            return false;
        // With both cases on the line, only a capitalised word.
        return blind || m_case != LineCase::mixed || capitalised(i) || is(i, kGeneric);
    }

    // How much a word must do on its own to name a place, when case tells
    // nothing: be a listed proper name that is no ordinary word, or a word of
    // no list of four letters or more (`strict`); any word of no list (after
    // a word such as "to"); also an ordinary word (after such a word and
    // before a word such as "hospital").
    enum class Need { strict, unlisted, ordinary };

    // A word that names rather than describes: with both cases on the line a
    // capitalised word; else as `need` says, or a word that opens hospital
    // names.
    bool distinctive(qsizetype i, Need need, bool blind) const
    {
        if (!nameWord(i, blind) || is(i, kGeneric) || is(i, kParticle))
            return false;
        if (is(i, kLead))
            return leadHolds(i);
        if (m_case == LineCase::mixed && !blind) {
            if (!capitalised(i) || ((kinds(i) & NameLexicon::rareWord) && !(kinds(i) & kProperKinds)))
                return false;
            return !sentenceStart(i) || properOrUnlisted(i);
        }
        const std::uint8_t k = kinds(i);
        if (k == 0)
            return need != Need::strict || lower(i).size() >= 4;
        if (k & NameLexicon::rareWord)
            return false;
        if (k & NameLexicon::commonWord)
            return need == Need::ordinary;
        return (k & kProperKinds) != 0;
    }

    // The end (one past) of a name word and its abbreviation dot: "St.", "Mt.".
    qsizetype wordEnd(qsizetype i) const
    {
        if (isMark(i + 1, u'.') && glued(i) && (is(i, u"st") || is(i, u"mt") || is(i, u"ste") || is(i, u"ft")))
            return i + 2;
        return i + 1;
    }

    // A facility word starting at i: returns the index of its first token
    // and sets the end (one past its last token) and whether the word belongs
    // to the name ("Larkspur Valley Hospital") or only describes the place
    // ("Cranbrook Manor nursing home", "gh cath lab"). -1 when none.
    qsizetype head(qsizetype i, qsizetype* end, bool* inName) const
    {
        *inName = false;
        if (!is(i, kHead))
            return -1;
        *inName = true;
        const QStringView w = lower(i);
        if (w == u"hospital" || w == u"infirmary" || w == u"hospice" || w == u"campus" || w == u"building"
            || w == u"memorial") {
            *end = i + 1;
            if (w == u"memorial" && is(i + 1, u"hospital"))
                *end = i + 2;
            return i;
        }
        if (w == u"hosp" || w == u"bldg") {
            *end = isMark(i + 1, u'.') && glued(i) ? i + 2 : i + 1;
            return i;
        }
        if ((w == u"medical" || w == u"med" || w == u"health")
            && (is(i + 1, u"centre") || is(i + 1, u"ctr") || is(i + 1, u"center"))) {
            *end = i + 2;
            return i;
        }
        if (w == u"rehab" || w == u"rehabilitation") {
            *end = is(i + 1, u"center") || is(i + 1, u"centre") || is(i + 1, u"hospital") ? i + 2 : i + 1;
            return i;
        }
        if (w == u"clinic" || w == u"dialysis") {
            *end = i + 1;
            return i;
        }
        if ((w == u"family" && is(i + 1, u"practice")) || (w == u"primary" && is(i + 1, u"care"))
            || (w == u"senior" && is(i + 1, u"living")) || (w == u"skilled" && is(i + 1, u"nursing"))) {
            *end = is(i + 2, u"facility") || is(i + 2, u"center") ? i + 3 : i + 2;
            return i;
        }
        if ((w == u"assisted" && is(i + 1, u"living")) || (w == u"care" && is(i + 1, u"center"))
            || (w == u"nursing" && (is(i + 1, u"center") || is(i + 1, u"facility")))) {
            *end = i + 2;
            return i;
        }
        *inName = false;
        if (w == u"nursing" && is(i + 1, u"home")) {
            *end = i + 2;
            return i;
        }
        if (w == u"cath" && is(i + 1, u"lab")) {
            *end = i + 2;
            return i;
        }
        if (w == u"nh" || w == u"snf" || w == u"ltac" || w == u"ltach" || w == u"ed" || w == u"er" || w == u"ew") {
            *end = i + 1;
            return i;
        }
        return -1;
    }

    // Whether the words of range [from, to) hold a name of their own.
    bool holdsName(qsizetype from, qsizetype to, Need need, bool blind) const
    {
        for (qsizetype k = from; k < to; ++k)
            if (distinctive(k, need, blind))
                return true;
        return false;
    }

    // The name before the facility word at h, read by case first, then (on a
    // line with both cases) as if the line had none: "Pt came from sacred
    // heart hosp".
    TextRange nameBefore(qsizetype h, qsizetype headEnd, bool headInName) const
    {
        const TextRange r = nameBefore(h, headEnd, headInName, false);
        if (!r.isEmpty() || m_case != LineCase::mixed)
            return r;
        return nameBefore(h, headEnd, headInName, true);
    }

    // Name words back from h, at most kMaxNameWords, particles only between
    // them.
    TextRange nameBefore(qsizetype h, qsizetype headEnd, bool headInName, bool blind) const
    {
        qsizetype from = h;
        int words = 0;
        for (qsizetype k = h - 1; k >= 0 && words < kMaxNameWords;) {
            // A run of three blanks or more parts the columns of a form or a
            // sheet ("SIGN-IN SHEET   Clinic: Ortho"): no name crosses it.
            if (m_tokens[size_t(k + 1)].start - m_tokens[size_t(k)].end >= 3)
                break;
            // "St. Wilfrid", "Mt. Auburn": the dot of the abbreviation.
            qsizetype w = k;
            if (isMark(k, u'.') && isWord(k - 1) && wordEnd(k - 1) == k + 1)
                w = k - 1;
            if (!isWord(w))
                break;
            if (is(w, kParticle)) {
                if (from == h)
                    break;
                k = w - 1;
                continue;
            }
            if (!nameWord(w, blind) || (blind && capitalised(w)))
                break;
            from = w;
            ++words;
            k = w - 1;
        }
        // Particles and words of a kind before the first that names.
        while (from < h && (is(from, kParticle) || is(from, kGeneric)) && !is(from, kLead))
            from = wordEnd(from);
        if (from >= h)
            return {};
        // A word such as "to" right before, or the facility word itself,
        // says that ordinary words name a place here ("to sacred heart
        // hosp"); otherwise a word must name on its own.
        const bool announced = is(from - 1, kPlaceWord) || isMark(from - 1, u'@');
        const bool strongHead = (headInName && !isAny(h, { u"rehab", u"rehabilitation", u"clinic", u"dialysis" }))
            || (is(h, u"nursing") && is(h + 1, u"home"));
        const Need need = !announced ? Need::strict : strongHead ? Need::ordinary : Need::unlisted;
        // Without capitals to go by, a name needs the word before it.
        if ((blind || m_case != LineCase::mixed) && !announced && !holdsName(from, h, Need::strict, blind))
            return {};
        if (blind && !announced)
            return {};
        if (!holdsName(from, h, need, blind))
            return {};
        const Token& last = m_tokens[size_t(headInName ? headEnd - 1 : h - 1)];
        return { m_tokens[size_t(from)].start, headInName ? last.end : endOfWord(h - 1) };
    }

    qsizetype endOfWord(qsizetype i) const { return m_tokens[size_t(i)].end; }

    bool isAny(qsizetype i, std::initializer_list<QStringView> words) const
    {
        if (!isWord(i))
            return false;
        const QStringView w = lower(i);
        return std::any_of(words.begin(), words.end(), [&](QStringView word) { return w == word; });
    }

    // A word of movement followed by "to" or "from".
    bool movement(qsizetype i) const
    {
        if (!is(i, kMovement))
            return false;
        // "lives in west roxbury"
        if (isAny(i, { u"lives", u"live", u"living", u"lived", u"resides", u"reside", u"residing" }))
            return is(i + 1, u"in");
        return is(i + 1, u"to") || is(i + 1, u"from");
    }

    // A ward number after a name: one or two digits, then the end of the
    // line, a mark or a word that is no unit ("Farr 3 in am", "Baker 4
    // tomorrow").
    bool wardNumber(qsizetype i) const
    {
        if (!isNumber(i) || m_tokens[size_t(i)].end - m_tokens[size_t(i)].start > 2 || glued(i - 1))
            return false;
        if (!valid(i + 1))
            return true;
        if (glued(i) && !isMark(i + 1, u'.') && !isMark(i + 1, u','))
            return false;
        // "1.5", "3,800": a number with decimals or thousands.
        if (glued(i) && isNumber(i + 2) && glued(i + 1))
            return false;
        if (isNumber(i + 1))
            return false;
        if (isWord(i + 1))
            return is(i + 1, kStop) && !is(i + 1, u"x") && !is(i + 1, u"w");
        return !isMark(i + 1, u'%') && !isMark(i + 1, u'/') && !isMark(i + 1, u':') && !isMark(i + 1, u'-');
    }

    // Initials of a hospital after a word of movement: "mgh", "bwh", "smh",
    // never "osh" or a clinical word ending so ("ich", "bph").
    bool initials(qsizetype i) const
    {
        if (!isWord(i))
            return false;
        const QStringView w = lower(i);
        if (w.size() < 3 || w.size() > 5 || clinical(i) || is(i, kDeterminer) || is(i, kGeneric))
            return false;
        if (!(w.endsWith(u'h') || w.endsWith(u"mc") || w.endsWith(u"hc")))
            return false;
        if (is(i, kNoInitials))
            return false;
        // Every letter a capital, or a line without capitals.
        if (m_case == LineCase::mixed && !allCapitals(i))
            return false;
        return kinds(i) == 0;
    }

    // The name after a word of movement and its "to" or "from", from i;
    // with `wardOnly`, only a name that a ward number follows. Read by case
    // first, then (on a line with both cases) as if the line had none.
    TextRange nameAfter(qsizetype i, bool wardOnly) const
    {
        if (!wardOnly && initials(i) && !isWord(i + 1))
            return { m_tokens[size_t(i)].start, m_tokens[size_t(i)].end };
        const TextRange r = nameAfter(i, wardOnly, false);
        if (!r.isEmpty() || m_case != LineCase::mixed || !isWord(i) || capitalised(i))
            return r;
        return nameAfter(i, wardOnly, true);
    }

    TextRange nameAfter(qsizetype i, bool wardOnly, bool blind) const
    {
        qsizetype end = i; // one past the last name word
        int words = 0;
        bool saint = false; // the word before opens a saint's name: "st brendan's"
        for (qsizetype k = i; isWord(k) && words < kMaxNameWords;) {
            if (is(k, kParticle)) {
                if (words == 0 || !nameWord(k + 1, blind) || is(k + 1, kParticle))
                    break;
                k = k + 1;
                continue;
            }
            if (!nameWord(k, blind || saint) || (blind && capitalised(k)))
                break;
            saint = isAny(k, { u"st", u"ste", u"mt", u"saint", u"mount" }) && leadHolds(k);
            // A facility word after the name is read as such from there.
            qsizetype headEnd = -1;
            bool inName = false;
            if (words > 0 && head(k, &headEnd, &inName) >= 0)
                return {};
            end = wordEnd(k);
            ++words;
            k = end;
        }
        if (words == 0)
            return {};
        const bool ward = wardNumber(end);
        if (wardOnly && !ward)
            return {};
        // Shorthand in capitals on a line with small letters ("transfer to
        // BSC") names a place only as a ward.
        if (words == 1 && !ward && !blind && m_case == LineCase::mixed && allCapitals(i) && lower(i).size() <= 4)
            return {};
        // "NORTH SHORE MEDICAL", "STATE LINE REGIONAL": ordinary words
        // before a word of a facility's kind.
        const qsizetype lastWord = isMark(end - 1, u'.') ? end - 2 : end - 1;
        const bool kindLast = words > 1
            && isAny(lastWord, { u"medical", u"general", u"regional", u"memorial", u"community", u"hospital" });
        const Need need = ward || kindLast ? Need::ordinary : Need::strict;
        if (!holdsName(i, end, wardOnly ? Need::strict : need, blind))
            return {};
        const qsizetype last = ward ? end : end - 1;
        return { m_tokens[size_t(i)].start, m_tokens[size_t(last)].end };
    }

    const QString& m_text;
    const NameLexicon& m_lexicon;
    std::vector<Token> m_tokens;
    LineCase m_case = LineCase::mixed;
    // The words of the line lower-cased one after another (the room after
    // them kept from line to line), which the tokens point into, and each
    // token's lexicon kinds once looked up.
    std::u16string m_lowerText;
    mutable std::vector<std::int16_t> m_kinds;
};

struct LoadedLexicon {
    std::shared_ptr<const NameLexicon> lexicon;
    std::string error;
};

const NameLexicon& libraryLexicon()
{
    static const LoadedLexicon loaded = [] {
        LoadedLexicon out;
        try {
            out.lexicon = loadNameTaggerLexicon();
        } catch (const Error& e) {
            out.error = e.what();
        }
        return out;
    }();
    // No facility is found without the word lists: the whole pass fails.
    if (!loaded.lexicon)
        throw Error(loaded.error.empty() ? std::string("the facility word lists cannot be read") : loaded.error);
    return *loaded.lexicon;
}

} // namespace

FacilityDetector::FacilityDetector(std::shared_ptr<const NameLexicon> lexicon)
    : m_lexicon(std::move(lexicon))
{
}

std::vector<DetectedEntity> FacilityDetector::detect(const DetectionInput& input, std::stop_token stop) const
{
    return detectLineLocal(input, stop, std::bind_front(&FacilityDetector::detectText, this));
}

void FacilityDetector::detectInBlocks(
    const DetectionInput& input, std::stop_token stop, const FindingBlocks& keep) const
{
    detectLineLocal(input, stop, std::bind_front(&FacilityDetector::detectText, this), keep);
}

WholeTextDetect FacilityDetector::lineLocal() const
{
    return std::bind_front(&FacilityDetector::detectText, this);
}

namespace {

// The end of the line that starts at `from` (its line feed, or the end of
// the text), and whether the reader may find a facility on it: only where
// the line holds a word of kAnchor. The reader reads such a word as a token
// of ASCII letters alone, lower-cased, which is a whole run of ASCII letters
// of the line; a run of the line is its own token or part of a longer one,
// and is looked up either way. (Beyond ASCII, only the Kelvin sign
// lower-cases into an ASCII letter: a text that holds one has every line
// read.) The line is scanned once, for its end and its words together, up to
// the first such word.
qsizetype lineEndAndAnchor(const QString& text, qsizetype from, const WordClasses& classes, bool& anchored)
{
    const char16_t* const units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    // (u | 0x20) - 'a', taken unsigned, is at most 25 for the ASCII letters alone.
    const auto asciiLetter = [](char16_t u) { return char16_t((u | 0x20) - u'a') < 26; };
    qsizetype i = from;
    while (i < n) {
        if (!asciiLetter(units[i])) {
            if (units[i] == u'\n')
                return i;
            ++i;
            continue;
        }
        const qsizetype word = i;
        do
            ++i;
        while (i < n && asciiLetter(units[i]));
        if (classes.anchors(units + word, i - word)) {
            anchored = true;
            const qsizetype end = text.indexOf(u'\n', i);
            return end < 0 ? n : end;
        }
    }
    return n;
}

} // namespace

std::vector<DetectedEntity> FacilityDetector::detectText(const QString& text, std::stop_token stop) const
{
    const NameLexicon& lexicon = m_lexicon ? *m_lexicon : libraryLexicon();
    std::vector<DetectedEntity> findings;
    const EntityType type(EntityType::Kind::address);
    LineReader reader(text, lexicon);
    const WordClasses& classes = wordClasses();
    const bool kelvin = text.contains(QChar(0x212A));
    std::vector<TextRange> found;
    qsizetype lineStart = 0;
    int untilStopCheck = 256;
    while (lineStart <= text.size()) {
        if (--untilStopCheck == 0) {
            untilStopCheck = 256;
            throwIfStopped(stop);
        }
        bool anchored = kelvin;
        const qsizetype lineEnd = lineEndAndAnchor(text, lineStart, classes, anchored);
        found.clear();
        if (anchored)
            reader.read(QStringView(text).sliced(lineStart, lineEnd - lineStart), lineStart, found);
        for (const TextRange& r : found)
            findings.push_back(DetectedEntity::make(
                type, text.mid(r.start, r.length()), confidence, DetectionSource::regex, Locus::text(r)));
        lineStart = lineEnd + 1;
    }
    return findings;
}

} // namespace veilbrook
