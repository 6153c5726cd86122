#include "Detection/Detectors/NameMentions.h"

#include "Detection/LanguageSupport.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veilbrook {

namespace {

constexpr double kConfidence = 0.6;
constexpr std::uint8_t kNameKinds = NameLexicon::givenName | NameLexicon::ambiguousGivenName | NameLexicon::surname;

QSet<QString> setOf(std::initializer_list<const char*> words)
{
    QSet<QString> out;
    for (const char* w : words)
        out.insert(QString::fromUtf8(w));
    return out;
}

// Titles, labels and relation words that point at the name after them ("Dr KOVAC", "Caller: Hope",
// "daughter, joy", "Sister - Dawn").
const QSet<QString>& pointingWords()
{
    static const QSet<QString> words = setOf({ "dr", "mr", "mrs", "ms", "miss", "mx", "prof", "rev", "sr", "sra",
        "srta", "dra", "herr", "frau", "mme", "mlle", "sig", "dott", "name", "names", "patient", "pt", "caller",
        "contact", "kids", "children", "child", "son", "sons", "daughter", "daughters", "sister", "brother", "wife",
        "husband", "mother", "mom", "mum", "father", "dad", "spouse", "partner", "guardian", "nok", "from", "attn",
        "signed", "informant", "visitor", "friend", "niece", "nephew", "aunt", "uncle", "grandson", "granddaughter",
        "paciente", "nombre", "nom", "prénom", "patientin", "nome", "cognome", "apellido", "née", "nee", "geb",
        "geborene", "rn", "md", "author", "provider", "nurse", "doctor", "physician", "attending", "resident",
        "surname", "girlfriend", "boyfriend", "fiance", "fiancee", "fiancé", "fiancée", "stepson", "stepdaughter",
        "cousin", "neighbor", "neighbour", "grandmother", "grandfather", "sibling", "twin", "hcp", "poa", "aka",
        "nicknamed", "kollege", "kollegin", "collega", "collègue", "colleague" });
    return words;
}

const QSet<QString>& particles()
{
    static const QSet<QString> words = setOf({ "da", "de", "del", "della", "der", "den", "di", "do", "dos", "das", "du",
        "la", "le", "van", "von", "y", "e", "bin", "ibn", "al", "el", "st", "ter", "ten", "jr", "sr", "ii", "iii", "iv",
        "md", "rn", "rrt", "np", "pa", "do", "phd", "dds" });
    return words;
}

[[gnu::always_inline]] inline bool isWordUnit(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return (u | 0x20) >= u'a' && (u | 0x20) <= u'z';
    return c.isLetter() || c.isMark();
}

// `word` lower-cased into `out`, whose room is reused from word to word.
const QString& lowerInto(QStringView word, QString& out)
{
    out.resize(word.size());
    QChar* units = out.data();
    for (qsizetype k = 0; k < word.size(); ++k) {
        const char16_t u = word[k].unicode();
        units[k] = u < 0x80 ? QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u) : word[k].toLower();
    }
    return out;
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == QChar(0xA0);
}

// Calls `visit` with each word of letters of `value` in turn until it answers
// false; whether every word was visited.
template <typename Visit> bool eachWordOf(QStringView value, Visit visit)
{
    qsizetype i = 0;
    while (i < value.size()) {
        if (!isWordUnit(value[i])) {
            ++i;
            continue;
        }
        const qsizetype from = i;
        while (i < value.size() && isWordUnit(value[i]))
            ++i;
        if (!visit(value.sliced(from, i - from)))
            return false;
    }
    return true;
}

// The words of letters of `value`, in `out`, whose room is reused.
void wordsInto(QStringView value, std::vector<QStringView>& out)
{
    out.clear();
    eachWordOf(value, [&](QStringView word) {
        out.push_back(word);
        return true;
    });
}

// The words of letters of `value`.
std::vector<QStringView> wordsOf(QStringView value)
{
    std::vector<QStringView> out;
    wordsInto(value, out);
    return out;
}

// Whether `value` holds a word of letters and each of its words is a chemical formula (isFormula).
template <typename IsFormula> bool onlyFormulas(QStringView value, IsFormula isFormula)
{
    bool any = false;
    const bool all = eachWordOf(value, [&](QStringView word) {
        any = true;
        return isFormula(word);
    });
    return all && any;
}

std::uint8_t kindsOf(const NameLexicon& lexicon, QStringView word, std::u16string& scratch)
{
    NameLexicon::lowerInto(word, scratch);
    return lexicon.kinds(scratch);
}

// Whether "goes by", "go by" or "went by" stands with its "by" at `by`: a nickname follows.
bool goesBy(const QString& text, qsizetype by)
{
    qsizetype end = by;
    if (end < 1 || text[end - 1] != u' ')
        return false;
    --end;
    qsizetype from = end;
    while (from > 0 && end - from <= 5 && isWordUnit(text[from - 1]))
        --from;
    if (from > 0 && isWordUnit(text[from - 1]))
        return false;
    const QStringView verb = QStringView(text).sliced(from, end - from);
    return verb.compare(u"goes", Qt::CaseInsensitive) == 0 || verb.compare(u"go", Qt::CaseInsensitive) == 0
        || verb.compare(u"went", Qt::CaseInsensitive) == 0 || verb.compare(u"going", Qt::CaseInsensitive) == 0;
}

// Whether a title, a label or a relation word points at the name starting at `start`: the word before it, with a
// full stop, a colon, a comma or a dash (and blanks) between. `lowered` is room reused from call to call.
bool pointedAt(const QString& text, qsizetype start, QString& lowered, bool* nickname = nullptr)
{
    qsizetype p = start;
    while (p > 0 && start - p < 4 && isBlank(text[p - 1]))
        --p;
    if (p > 0
        && (text[p - 1] == u'.' || text[p - 1] == u':' || text[p - 1] == u',' || text[p - 1] == u'-'
            || text[p - 1] == QChar(0x2013))) {
        --p;
        while (p > 0 && start - p < 8 && isBlank(text[p - 1]))
            --p;
    } else if (p == start) {
        return false;
    }
    qsizetype from = p;
    while (from > 0 && p - from <= 13 && isWordUnit(text[from - 1]))
        --from;
    if (from == p || p - from > 13 || (from > 0 && isWordUnit(text[from - 1])))
        return false;
    const QString& word = lowerInto(QStringView(text).sliced(from, p - from), lowered);
    // "Hi Rue,", "Dear Kestrel": a greeting points at a name written with a capital, not at "Dear Colleague" or
    // "Hi all".
    if (word == u"hi" || word == u"hello" || word == u"hey" || word == u"dear") {
        static const QSet<QString> notNames = setOf({ "all", "team", "everyone", "there", "folks", "guys", "sir",
            "madam", "doctor", "colleagues", "friends", "both", "again", "nurse", "nurses" });
        qsizetype end = start;
        while (end < text.size() && end - start <= 20 && isWordUnit(text[end]))
            ++end;
        if (p != start - 1 || end - start < 2 || !text[start].isUpper()
            || !std::all_of(text.begin() + start + 1, text.begin() + end, [](QChar c) { return c.isLower(); }))
            return false;
        QString next;
        lowerInto(QStringView(text).sliced(start, end - start), next);
        return !notNames.contains(next) && !pointingWords().contains(next);
    }
    const bool nicknamed = (word == u"by" && p == start - 1 && goesBy(text, from))
        || ((word == u"aka" || word == u"nicknamed") && p == start - 1)
        || (word == u"prefers" && p == start - 1 && from > 0 && text[from - 1] == u'(');
    if (nickname)
        *nickname = nicknamed;
    if (nicknamed)
        return true;
    if (!pointingWords().contains(word))
        return false;
    // "moderate MR. hemodynamics stable": a valve's leak or narrowing after its grade is no title.
    if ((word == u"mr" || word == u"ms") && from > 1 && isBlank(text[from - 1])) {
        static const QSet<QString> grades = setOf({ "trace", "trivial", "mild", "moderate", "severe", "significant",
            "mod", "sev", "minimal", "small", "large", "torrential", "functional", "ischemic", "rheumatic" });
        qsizetype end = from - 1;
        qsizetype begin = end;
        while (begin > 0 && end - begin <= 12 && isWordUnit(text[begin - 1]))
            --begin;
        QString grade;
        if (begin < end && grades.contains(lowerInto(QStringView(text).sliced(begin, end - begin), grade)))
            return false;
    }
    return true;
}

inline bool isAsciiLetter(char16_t c)
{
    return unsigned((c | 0x20) - u'a') < 26u;
}

#if defined(__SSE2__)
// Of the sixteen units from `units`, the ASCII letters (low half) and the units beyond ASCII (high half): bit k of
// each half for unit k.
inline std::uint32_t lettersAndBeyondAscii(const char16_t* units)
{
    const __m128i caseBit = _mm_set1_epi16(0x20);
    const __m128i a = _mm_set1_epi16(u'a');
    const __m128i last = _mm_set1_epi16(u'z' - u'a');
    const __m128i lastAscii = _mm_set1_epi16(0x7F);
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 8));
    // (c | 0x20) - 'a', taken unsigned, is at most 25 for letters alone.
    const auto letters = [&](__m128i v) {
        return _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(_mm_or_si128(v, caseBit), a), last), zero);
    };
    const auto ascii = [&](__m128i v) { return _mm_cmpeq_epi16(_mm_subs_epu16(v, lastAscii), zero); };
    const auto letterBits = unsigned(_mm_movemask_epi8(_mm_packs_epi16(letters(low), letters(high))));
    const auto asciiBits = unsigned(_mm_movemask_epi8(_mm_packs_epi16(ascii(low), ascii(high))));
    return letterBits | ((~asciiBits & 0xFFFFu) << 16);
}
#endif

// Calls `visit(from, to)` with each word of `units` (a longest run of word units, as isWordUnit tells), in order:
// sixteen units at a step, ASCII told by their codes and only the units beyond it one by one.
template <typename Visit>
[[gnu::always_inline]] inline void forEachWord(const char16_t* units, qsizetype n, Visit visit)
{
    qsizetype from = -1; // where the word under way started, if one is
    qsizetype k = 0;
#if defined(__SSE2__)
    constexpr qsizetype kBlock = 16;
    for (; n - k >= kBlock; k += kBlock) {
        const std::uint32_t both = lettersAndBeyondAscii(units + k);
        std::uint32_t word = both & 0xFFFFu;
        for (std::uint32_t beyond = both >> 16; beyond != 0; beyond &= beyond - 1) {
            const int bit = std::countr_zero(beyond);
            if (isWordUnit(QChar(units[k + bit])))
                word |= 1u << bit;
        }
        // Bit j set where unit j starts or ends a word: where it differs from the unit before.
        const std::uint32_t inWord = from >= 0 ? 1u : 0u;
        for (std::uint32_t turns = (word ^ ((word << 1) | inWord)) & 0xFFFFu; turns != 0; turns &= turns - 1) {
            const qsizetype at = k + std::countr_zero(turns);
            if (from < 0) {
                from = at;
            } else {
                visit(from, at);
                from = -1;
            }
        }
    }
#endif
    for (; k < n; ++k) {
        const char16_t u = units[k];
        const bool inWord = u < 0x80 ? isAsciiLetter(u) : isWordUnit(QChar(u));
        if (inWord && from < 0) {
            from = k;
        } else if (!inWord && from >= 0) {
            visit(from, k);
            from = -1;
        }
    }
    if (from >= 0)
        visit(from, n);
}

// The text ranges of findings, sorted by their starts, asked whether a range overlaps one of them.
class TakenRanges {
public:
    explicit TakenRanges(const std::vector<DetectedEntity>& findings)
    {
        for (const DetectedEntity& f : findings)
            if (f.locus.isText())
                m_ranges.push_back(f.locus.range());
        sort();
    }
    explicit TakenRanges(const std::vector<NameSpot>& spots)
    {
        m_ranges.reserve(spots.size());
        for (const NameSpot& spot : spots)
            m_ranges.push_back(spot.range);
        sort();
    }
    void add(TextRange r)
    {
        // Kept sorted: a range is added where its start belongs.
        const auto at = std::upper_bound(
            m_ranges.begin(), m_ranges.end(), r.start, [](qsizetype s, const TextRange& t) { return s < t.start; });
        m_ranges.insert(at, r);
        m_longest = std::max(m_longest, r.length());
    }
    // `overlaps` for ranges asked in the order of their starts, read on from `cursor` (0 before the first).
    bool overlapsInOrder(TextRange r, std::size_t& cursor) const
    {
        // The first range that may reach into `r` starts after `r.start - longest`, as for `overlaps`.
        while (cursor < m_ranges.size() && m_ranges[cursor].start < r.start - m_longest)
            ++cursor;
        for (std::size_t k = cursor; k < m_ranges.size() && m_ranges[k].start < r.end; ++k)
            if (m_ranges[k].overlaps(r))
                return true;
        return false;
    }
    bool overlaps(TextRange r) const
    {
        // Only a range starting after `r.start - longest` can reach into `r`.
        auto it = std::lower_bound(m_ranges.begin(), m_ranges.end(), r.start - m_longest,
            [](const TextRange& t, qsizetype s) { return t.start < s; });
        for (; it != m_ranges.end() && it->start < r.end; ++it)
            if (it->overlaps(r))
                return true;
        return false;
    }

private:
    std::vector<TextRange> m_ranges;
    qsizetype m_longest = 0;

    void sort()
    {
        // Only the order of the starts counts. A long list mostly comes as a few runs in that order (one pass's
        // findings, then another's): its runs are merged one after another; any other list is sorted.
        const auto byStart = [](const TextRange& a, const TextRange& b) { return a.start < b.start; };
        constexpr std::size_t kLongList = 64;
        constexpr int kMostRuns = 8;
        const auto first = m_ranges.begin();
        const std::size_t n = m_ranges.size();
        if (n < kLongList) {
            std::sort(first, m_ranges.end(), byStart);
        } else {
            std::size_t merged = 1; // where the runs merged so far end: the first run, to begin with
            while (merged < n && !byStart(m_ranges[merged], m_ranges[merged - 1]))
                ++merged;
            for (int runs = 1; merged < n; ++runs) {
                if (runs == kMostRuns) {
                    std::sort(first, m_ranges.end(), byStart);
                    break;
                }
                std::size_t end = merged + 1;
                while (end < n && !byStart(m_ranges[end], m_ranges[end - 1]))
                    ++end;
                std::inplace_merge(first, first + std::ptrdiff_t(merged), first + std::ptrdiff_t(end), byStart);
                merged = end;
            }
        }
        for (const TextRange& r : m_ranges)
            m_longest = std::max(m_longest, r.length());
    }
};

// The mentions of the names established, lower-cased, held as the hashes the lexicon keys its words by.
struct Mentions {
    std::vector<std::size_t> words; // sorted once the last is added
    // Words that are mentions only where written with a capital: ordinary words a cue established as a name
    // ("Her mom, Sorrel, says": "Sorrel's cell", not "sorrel soup").
    std::vector<std::size_t> capitalWords;
    qsizetype shortest = 1000;
    qsizetype longest = 0;
    // One bit for each (first two units, last unit, length) a word has, lower-cased, so that nearly every other
    // word is passed over unread.
    std::array<std::uint64_t, 1024> shapes {};

    // Room reused from name to name: a word lower-cased, for the lexicon and as text, and a log-in name's parts.
    std::u16string scratch;
    QString lower;
    QString given;
    QString surname;

    static std::u16string_view viewOf(QStringView s)
    {
        return { reinterpret_cast<const char16_t*>(s.utf16()), std::size_t(s.size()) };
    }
    static char16_t folded(QChar c)
    {
        return c.unicode() < 0x80 ? char16_t(c.unicode() | 0x20) : c.toLower().unicode();
    }
    static std::size_t shapeOf(qsizetype length, QChar first, QChar second, QChar last)
    {
        std::size_t h = std::size_t(length);
        h = h * 131 + folded(first);
        h = h * 131 + folded(second);
        h = h * 131 + folded(last);
        return (h ^ (h >> 16)) & 0xFFFF;
    }
    static std::size_t shapeOf(const QChar* word, qsizetype length)
    {
        return shapeOf(length, word[0], word[1], word[length - 1]);
    }
    void add(QStringView lower) { addJoined(lower, {}); }
    void addCapitalOnly(QStringView lower)
    {
        const std::size_t before = words.size();
        addJoined(lower, {});
        // A word too short to hold adds no hash.
        if (words.size() == before)
            return;
        capitalWords.push_back(words.back());
        words.pop_back();
    }
    // The word `head` and `tail` make written together, both lower-cased, without joining them.
    void addJoined(QStringView head, QStringView tail)
    {
        const qsizetype length = head.size() + tail.size();
        if (length < 2)
            return;
        const auto at = [&](qsizetype k) { return k < head.size() ? head[k] : tail[k - head.size()]; };
        words.push_back(NameLexicon::folded(
            NameLexicon::hashOn(NameLexicon::hashOn(NameLexicon::kHashStart, viewOf(head)), viewOf(tail))));
        shortest = std::min(shortest, length);
        longest = std::max(longest, length);
        const std::size_t bit = shapeOf(length, at(0), at(1), at(length - 1));
        shapes[bit / 64] |= std::uint64_t(1) << (bit % 64);
    }
    void seal()
    {
        std::sort(words.begin(), words.end());
        words.erase(std::unique(words.begin(), words.end()), words.end());
        std::sort(capitalWords.begin(), capitalWords.end());
        capitalWords.erase(std::unique(capitalWords.begin(), capitalWords.end()), capitalWords.end());
    }
    bool empty() const { return words.empty() && capitalWords.empty(); }
    // The last hash of `hashes`, added after they were sealed, moved to where it belongs among them.
    static void placeLast(std::vector<std::size_t>& hashes, std::size_t before)
    {
        if (hashes.size() == before)
            return;
        const std::size_t hash = hashes.back();
        hashes.pop_back();
        const auto at = std::lower_bound(hashes.begin(), hashes.end(), hash);
        if (at == hashes.end() || *at != hash)
            hashes.insert(at, hash);
    }
    // `add` once sealed: the word goes where its hash belongs.
    void addSealed(QStringView lower)
    {
        const std::size_t before = words.size();
        add(lower);
        placeLast(words, before);
    }
    bool mayHold(const QChar* word, qsizetype length) const
    {
        const std::size_t bit = shapeOf(word, length);
        return (shapes[bit / 64] >> (bit % 64)) & 1;
    }
    bool holds(const QString& lower) const
    {
        return std::binary_search(words.begin(), words.end(), NameLexicon::hash(viewOf(lower)));
    }
    // Whether the word, written so (`capital`: with a capital first), is a mention.
    bool holds(const QString& lower, bool capital) const
    {
        const std::size_t hash = NameLexicon::hash(viewOf(lower));
        return std::binary_search(words.begin(), words.end(), hash)
            || (capital && std::binary_search(capitalWords.begin(), capitalWords.end(), hash));
    }
    // `addCapitalOnly` once sealed.
    void addSealedCapitalOnly(QStringView lower)
    {
        const std::size_t before = capitalWords.size();
        addCapitalOnly(lower);
        placeLast(capitalWords, before);
    }
};

// `word` lower-cased as QString::toLower does it, in `out`, whose room is reused: plain ASCII unit by unit.
const QString& lowerWhole(QStringView word, QString& out)
{
    if (std::any_of(word.begin(), word.end(), [](QChar c) { return c.unicode() >= 0x80; }))
        return out = word.toString().toLower();
    return lowerInto(word, out);
}

bool plainAscii(QStringView word)
{
    return std::all_of(word.begin(), word.end(), [](QChar c) { return c.unicode() < 0x80 && c.isLetter(); });
}

// Whether a lower-case word at `at` is an ordinary word of the other language its paragraph is in.
bool ordinaryThere(const std::vector<LanguageSpan>& foreign, qsizetype at, const QString& lower)
{
    const auto span
        = std::partition_point(foreign.begin(), foreign.end(), [&](const LanguageSpan& s) { return s.end <= at; });
    if (span == foreign.end() || at < span->start)
        return false;
    const auto words = LanguageSupport::vocabulary(span->language);
    return words
        && words->kinds(
               std::u16string_view(reinterpret_cast<const char16_t*>(lower.utf16()), std::size_t(lower.size())))
        != 0;
}

// The mentions one established name makes; with `noMisspellings`, none of a word that is a misspelling of a known
// word.
// With `nickname`, a name a nickname cue points at, any word of it is one ("goes by skip"). With `pointed`, a name a
// title, a label or a relation word points at, a capitalised word of it that no lower-case list holds is one too,
// though it names a disease as well ("Mr Hodgkin"): a mention in an eponym's frame is dropped later.
void addMentions(const std::vector<QStringView>& words, const NameLexicon& lexicon, Mentions& out, bool noMisspellings,
    bool nickname = false, bool pointed = false)
{
    std::u16string& scratch = out.scratch;
    QString& lower = out.lower;
    bool kept = false;
    for (const QStringView word : words) {
        lowerWhole(word, lower);
        if (word.size() < 3 || particles().contains(lower) || pointingWords().contains(lower))
            continue;
        const std::uint8_t kinds = kindsOf(lexicon, word, scratch);
        if (kinds != 0 && !(kinds & kNameKinds) && !(nickname && !(kinds & NameLexicon::clinical))
            && !(pointed && word[0].isUpper()
                && !(kinds & (NameLexicon::commonWord | NameLexicon::rareWord | NameLexicon::place)))) {
            // An ordinary word written with a capital that a cue points at is a mention where written with one
            // again.
            if (pointed && word[0].isUpper() && word[1].isLower() && !(kinds & NameLexicon::clinical)) {
                out.addCapitalOnly(lower);
                kept = true;
            }
            continue;
        }
        if (noMisspellings && kinds == 0 && lexicon.isMisspelling(scratch))
            continue;
        out.add(lower);
        kept = true;
    }
    // Log-in names: the surname with the given name's initial either way round, and the two run together.
    if (words.size() < 2 || !kept)
        return;
    if (words.front().size() < 2 || words.back().size() < 3 || !plainAscii(words.front()) || !plainAscii(words.back()))
        return;
    const QString& given = lowerInto(words.front(), out.given);
    const QString& surname = lowerInto(words.back(), out.surname);
    out.addJoined(surname, QStringView(given).first(1));
    out.addJoined(QStringView(given).first(1), surname);
    out.addJoined(given, surname);
}

// The relation words and labels after which a comma, a colon or a dash sets off a name ("his daughter, joy,
// called", "Kids: Willow (7)", "Sister - Dawn, 52").
const QSet<QString>& settingOffWords()
{
    static const QSet<QString> words = setOf({ "son", "sons", "daughter", "daughters", "sister", "sisters", "brother",
        "brothers", "wife", "husband", "mother", "mom", "mum", "father", "dad", "spouse", "partner", "guardian",
        "niece", "nephew", "aunt", "uncle", "grandson", "granddaughter", "grandmother", "grandfather", "kids",
        "children", "child", "caller", "contact", "name", "patient", "pt", "friend", "neighbor", "neighbour",
        "girlfriend", "boyfriend", "fiance", "fiancee", "stepson", "stepdaughter", "cousin", "hcp", "poa", "nok",
        "visitor", "sibling", "siblings", "twin", "paciente", "hija", "hijo", "esposa", "esposo", "madre", "padre",
        "fille", "fils", "épouse", "mari", "tochter", "sohn", "ehefrau", "ehemann", "figlia", "figlio", "moglie",
        "marito", "filha", "filho", "esposa", "marido" });
    return words;
}

// Whether a name may end at `at`: the end of the text or its line, a comma, a bracket, a semicolon, a number, an
// address in angle brackets after it, or the run of blanks or the tab that parts a form's fields.
bool nameEndsAt(const QString& text, qsizetype at)
{
    qsizetype p = at;
    while (p < text.size() && isBlank(text[p]))
        ++p;
    if (p >= text.size())
        return true;
    if (p - at >= 2 || (p > at && text[at] == u'\t'))
        return true;
    const QChar c = text[p];
    return c == u',' || c == u'(' || c == u')' || c == u';' || c == u'\n' || c == u'\r' || c.isDigit() || c == u'<'
        || (c == u'.' && (p + 1 >= text.size() || text[p + 1].isSpace()));
}

// Labels of a form or a header whose value after a colon is a person ("Nurse: Linden Hale", "Guarantor: Story
// Tennant", "Signed by: Meadow Vance"), besides the relation words and labels that set off a name.
const QSet<QString>& personLabels()
{
    static const QSet<QString> words = setOf({ "nurse", "rn", "lpn", "md", "np", "attending", "physician", "provider",
        "pcp", "doctor", "surgeon", "resident", "therapist", "guarantor", "subscriber", "insured", "policyholder",
        "referrer", "author", "informant", "witness", "interpreter", "caregiver", "recipient", "sender", "employee",
        "by", "cc", "from", "to", "attn", "nok", "representative", "surrogate" });
    return words;
}

// Whether `word` may be the value of a person's label in a form although it is an ordinary word ("Patient:
// Marigold Smith", "Nurse: Linden Hale"): written with a capital and then in lower case, and neither a clinical
// word nor a word a form writes there in place of a name.
bool formNameWord(const NameLexicon& lexicon, QStringView word, std::u16string& scratch)
{
    if (word.size() < 3 || !word[0].isUpper()
        || !std::all_of(word.begin() + 1, word.end(), [](QChar c) { return c.isLower(); }))
        return false;
    static const QSet<QString> notNames = setOf({ "unknown", "none", "self", "same", "anonymous", "declined", "pending",
        "other", "yes", "not", "the", "this", "that", "she", "he", "they", "his", "her", "their", "was", "has", "had",
        "will", "please", "see", "per", "and", "for", "with", "alert", "stable", "awake", "resting", "sleeping", "seen",
        "called", "present", "absent", "unavailable", "unable", "refused", "family", "staff", "patient", "home",
        "voicemail", "multiple", "various", "all", "any", "team", "desk", "office", "department", "unit", "ward",
        "clinic", "hospital", "pharmacy", "billing", "records", "front", "admin", "administrator", "support", "service",
        "services", "on", "off", "call", "covering", "coverage", "attending", "resident", "charge", "primary", "night",
        "day", "shift", "weekend", "emergency", "medical", "nursing", "care", "by", "monday", "tuesday", "wednesday",
        "thursday", "friday", "saturday", "sunday", "january", "february", "march", "july", "august", "september",
        "october", "november", "december", "today", "tomorrow", "yesterday",
        // Titles of the five languages, which stand before a name and are none.
        "herrn", "herr", "frau", "fräulein", "madame", "monsieur", "mademoiselle", "messieurs", "mesdames", "señor",
        "señora", "señorita", "don", "doña", "dona", "signora", "signor", "signore", "signorina", "senhor", "senhora",
        "doutor", "doutora", "docteur", "professeur", "professor", "dottore", "dottoressa", "doktor", "doctora",
        "mister", "miss", "sir", "dame", "lady", "lord", "dre", "drs", "reverend", "pastor", "chaplain", "sister",
        "brother", "father", "mother", "nurse", "kollege", "kollegin",
        // Greetings and closings ("Dear Mr Okafor", "Regards Okafor").
        "dear", "hi", "hello", "hey", "greetings", "thanks", "thank", "regards", "sincerely", "best", "cheers", "yours",
        "love", "kind", "warm", "respectfully", "cordially", "welcome", "good", "morning", "afternoon", "evening", "re",
        "subject", "fwd", "fw",
        // Roles and ranks that stand before a name as titles do ("Producer Travis", "Coach Okafor").
        "producer", "director", "singer", "writer", "actor", "actress", "senator", "president", "governor", "mayor",
        "coach", "officer", "agent", "captain", "judge", "chef", "editor", "reporter", "minister", "chairman",
        "chairwoman", "secretary", "manager", "instructor", "teacher", "lawyer", "attorney", "sergeant", "detective",
        "inspector", "commissioner", "guitarist", "drummer", "bassist", "vocalist", "composer", "artist", "founder",
        "host", "anchor", "councilman", "councilwoman", "congressman", "congresswoman", "representative", "king",
        "queen", "prince", "princess", "pope", "saint", "bishop", "cardinal", "general", "colonel", "major",
        "lieutenant", "corporal", "admiral", "commander", "chief", "deputy", "sheriff", "trooper", "pilot", "surgeon",
        "dentist", "pharmacist", "therapist", "technician", "intern", "student", "client", "member", "user", "customer",
        "employee", "coordinator", "supervisor", "counselor", "counsellor", "rabbi", "imam", "priest", "station",
        "city", "county", "state", "street", "avenue", "road", "lake", "mount", "fort", "port", "north", "south",
        "east", "west", "new", "old", "great", "little", "big", "upper", "lower", "central" });
    QString lowered;
    if (notNames.contains(lowerInto(word, lowered)) || particles().contains(lowered)
        || pointingWords().contains(lowered) || settingOffWords().contains(lowered))
        return false;
    return !(kindsOf(lexicon, word, scratch) & NameLexicon::clinical);
}

// The word of letters starting at `at` after blanks, or an empty range.
TextRange wordAfterBlanks(const QString& text, qsizetype at)
{
    qsizetype p = at;
    while (p < text.size() && p - at < 4 && isBlank(text[p]))
        ++p;
    qsizetype end = p;
    while (end < text.size() && isWordUnit(text[end]))
        ++end;
    return { p, end };
}

// Whether a word may be a name set off after a relation word or a label: a listed name, or a word of no list
// written with a capital.
bool settableName(const NameLexicon& lexicon, QStringView word, std::u16string& scratch)
{
    if (word.size() < 3 || particles().contains(word.toString().toLower()))
        return false;
    const std::uint8_t kinds = kindsOf(lexicon, word, scratch);
    // An ordinary word only when it is also a given name ("his daughter, joy,"), as after a relation word.
    if (kinds & (NameLexicon::clinical | NameLexicon::place | NameLexicon::commonWord))
        return (kinds & (NameLexicon::givenName | NameLexicon::ambiguousGivenName)) != 0;
    return (kinds & kNameKinds) || (kinds == 0 && word[0].isUpper());
}

// 2 for a word in capitals, 1 for one in lower case, 3 for one capitalised, 0 for another.
int caseShape(QStringView w)
{
    const bool upper = std::all_of(w.begin(), w.end(), [](QChar c) { return c.isUpper(); });
    const bool lower = std::all_of(w.begin(), w.end(), [](QChar c) { return c.isLower(); });
    return upper ? 2 : lower ? 1 : w[0].isUpper() ? 3 : 0;
}

// Whether "pt" or "patient" stands right before `at`, past blanks or a colon.
bool patientBefore(const QString& text, qsizetype at)
{
    qsizetype b = at;
    while (b > 0 && at - b < 3 && (isBlank(text[b - 1]) || text[b - 1] == u':'))
        --b;
    // Both words end in a "t": nearly every other word is told by its last letter.
    if (b == at || (text[b - 1].unicode() | 0x20) != u't')
        return false;
    qsizetype w = b;
    while (w > 0 && b - w <= 7 && isWordUnit(text[w - 1]))
        --w;
    if ((b - w != 2 && b - w != 7) || (w > 0 && isWordUnit(text[w - 1])))
        return false;
    const QStringView word = QStringView(text).sliced(w, b - w);
    return word.compare(u"pt", Qt::CaseInsensitive) == 0 || word.compare(u"patient", Qt::CaseInsensitive) == 0;
}

// Whether a nickname cue follows `at`: "(goes by marty)", "aka marty", "(prefers marty)".
bool nicknameAfter(const QString& text, qsizetype at)
{
    qsizetype a = at;
    while (a < text.size() && a - at < 3 && (isBlank(text[a]) || text[a] == u'('))
        ++a;
    const char16_t first = a < text.size() ? char16_t(text[a].unicode() | 0x20) : u'\0';
    if (first != u'g' && first != u'a' && first != u'p')
        return false;
    const auto startsWith = [&](const char16_t* cue) {
        const QStringView c(cue);
        return a + c.size() < text.size() && QStringView(text).sliced(a, c.size()).compare(c, Qt::CaseInsensitive) == 0
            && text[a + c.size()] == u' ';
    };
    // What someone prefers is a nickname only in a bracket ("(prefers buddy)").
    return startsWith(u"goes by") || startsWith(u"aka") || startsWith(u"a.k.a.")
        || (startsWith(u"prefers") && a > 0 && text[a - 1] == u'(');
}

// A patient named by two listed names that are ordinary words, written alike, with the comma at `comma` right after
// the word `before` ends: "pt king, earl" and "lane, march (goes by marty)" (a surname, the comma, a given name:
// "pt" or "patient" before, or a nickname cue after, where the given name may be any word), or "pt rusty nail,"
// (a given name and a surname after "pt"). The range of the name, or an empty one.
TextRange labelledPair(const QString& text, const NameLexicon& lexicon, TextRange before, std::u16string& scratch)
{
    const QStringView last = QStringView(text).sliced(before.start, before.length());
    constexpr std::uint8_t given = NameLexicon::givenName | NameLexicon::ambiguousGivenName;
    // "pt rusty nail,": the given name one blank before.
    if (before.start >= 2 && text[before.start - 1] == u' ' && isWordUnit(text[before.start - 2])) {
        qsizetype from = before.start - 1;
        while (from > 0 && before.start - from <= 15 && isWordUnit(text[from - 1]))
            --from;
        const QStringView first = QStringView(text).sliced(from, before.start - 1 - from);
        if (first.size() >= 3 && (from == 0 || !isWordUnit(text[from - 1])) && patientBefore(text, from)
            && caseShape(first) == caseShape(last) && caseShape(last) != 0) {
            const std::uint8_t firstKinds = kindsOf(lexicon, first, scratch);
            const std::uint8_t lastKinds = kindsOf(lexicon, last, scratch);
            if ((firstKinds & given) && (lastKinds & NameLexicon::surname)
                && !((firstKinds | lastKinds) & NameLexicon::clinical))
                return { from, before.end };
        }
    }
    const TextRange second = wordAfterBlanks(text, before.end + 1);
    if (second.length() < 3 || second.start == before.end + 1 || second.start - before.end > 3)
        return {};
    const QStringView first = QStringView(text).sliced(second.start, second.length());
    const bool byLabel = patientBefore(text, before.start);
    // After "pt" the sentence may go on ("pt hunter, gale seen with her son"); before a nickname the name ends there.
    if ((!byLabel && (!nicknameAfter(text, second.end) || !nameEndsAt(text, second.end)))
        || caseShape(first) != caseShape(last) || caseShape(last) == 0)
        return {};
    // Asked last, as few commas have such words around them.
    const std::uint8_t familyKinds = kindsOf(lexicon, last, scratch);
    const std::uint8_t givenKinds = kindsOf(lexicon, first, scratch);
    if (!(familyKinds & NameLexicon::surname) || ((familyKinds | givenKinds) & NameLexicon::clinical)
        || (byLabel && !(givenKinds & kNameKinds)))
        return {};
    return { before.start, second.end };
}

// Names set off by a comma, a colon or a dash after a relation word or a label, and ending where a name may.
std::vector<DetectedEntity> setOffNames(const QString& text, const NameLexicon& lexicon)
{
    std::vector<DetectedEntity> out;
    std::u16string scratch;
    QString lowered;
    const EntityType type(EntityType::Kind::name);
    const QChar* const units = text.constData();
    // The places of the signs looked for, after the first unit, in text order: found in one pass, eight units at a
    // step.
    std::vector<qsizetype> at;
    const qsizetype n = text.size();
    const auto* const plain = reinterpret_cast<const char16_t*>(units);
    const auto isSign = [](char16_t c) {
        return c == u',' || c == u':' || c == u'-' || c == char16_t(0x2013) || c == char16_t(0xE9);
    };
    qsizetype k = 1;
#if defined(__SSE2__)
    for (; n - k >= 8; k += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plain + k));
        const auto is = [&](char16_t c) { return _mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<short>(c))); };
        const __m128i signs = _mm_or_si128(_mm_or_si128(_mm_or_si128(is(u','), is(u':')), is(u'-')),
            _mm_or_si128(is(char16_t(0x2013)), is(char16_t(0xE9))));
        for (auto mask = unsigned(_mm_movemask_epi8(signs)) & 0x5555u; mask != 0; mask &= mask - 1)
            at.push_back(k + std::countr_zero(mask) / 2);
    }
#endif
    for (; k < n; ++k)
        if (isSign(plain[k]))
            at.push_back(k);
    for (qsizetype i : at) {
        const char16_t c = units[i].unicode();
        // "née HOLLOWAY": a maiden name after its word, with no sign between.
        if (c == 0xE9) {
            if (i < 1 || (units[i - 1] != u'n' && units[i - 1] != u'N') || i + 2 >= text.size()
                || (units[i + 1] != u'e' && units[i + 1] != u'E') || units[i + 2] != u' '
                || (i >= 2 && isWordUnit(units[i - 2])))
                continue;
            const TextRange name = wordAfterBlanks(text, i + 2);
            if (name.length() >= 2 && units[name.start].isUpper())
                out.push_back(DetectedEntity::make(type, text.mid(name.start, name.length()), kConfidence,
                    DetectionSource::nlTagger, Locus::text(name)));
            continue;
        }
        qsizetype p = i;
        while (p > 0 && i - p < 3 && isBlank(text[p - 1]))
            --p;
        qsizetype from = p;
        while (from > 0 && p - from <= 14 && isWordUnit(text[from - 1]))
            --from;
        if (c == u',' && p == i && p - from >= 3 && p - from <= 14 && (from == 0 || !isWordUnit(text[from - 1]))) {
            if (const TextRange pair = labelledPair(text, lexicon, { from, p }, scratch); !pair.isEmpty()) {
                out.push_back(DetectedEntity::make(type, text.mid(pair.start, pair.length()), kConfidence,
                    DetectionSource::nlTagger, Locus::text(pair)));
                continue;
            }
        }
        if (from == p || p - from > 14 || p - from < 2)
            continue;
        const QString& label = lowerInto(QStringView(text).sliced(from, p - from), lowered);
        const bool setsOff = settingOffWords().contains(label);
        // A person's label and its colon, in a form or a header: its value is a name of one or two words written with
        // capitals and ending where a name may, whatever list holds them. "From:", "To:" and "Cc:" name a person only
        // before an address ("From: Bliss Harrow <…>"), as they also name departments and places.
        const bool formLabel = c == u':' && p == i && (setsOff || personLabels().contains(label));
        const bool beforeAddress = label == u"from" || label == u"to" || label == u"cc";
        if (!setsOff && !formLabel)
            continue;
        const TextRange first = wordAfterBlanks(text, i + 1);
        if (first.isEmpty())
            continue;
        const QStringView firstWord = QStringView(text).sliced(first.start, first.length());
        const bool listed = setsOff && settableName(lexicon, firstWord, scratch);
        // Set off by a sign after a relation word or a label, a word written with a capital and then in lower case
        // is a name whatever list holds it ("Her mom, Sorrel, says"), where the name ends after it.
        if (!listed && !formNameWord(lexicon, firstWord, scratch))
            continue;
        TextRange name = first;
        if (!nameEndsAt(text, first.end)) {
            // A second word: a surname or a word of no list with a capital (after a form's label, any word it may
            // hold), then where a name may end.
            const TextRange second = wordAfterBlanks(text, first.end);
            if (second.isEmpty() || second.start == first.end || !nameEndsAt(text, second.end))
                continue;
            const QStringView word = QStringView(text).sliced(second.start, second.length());
            const std::uint8_t kinds = kindsOf(lexicon, word, scratch);
            if (!(((kinds & NameLexicon::surname) || (kinds == 0 && word[0].isUpper()))
                    && !(kinds & NameLexicon::clinical))
                && !((formLabel || !listed) && formNameWord(lexicon, word, scratch)))
                continue;
            name.end = second.end;
        }
        if (formLabel && !setsOff && beforeAddress) {
            qsizetype q = name.end;
            while (q < text.size() && q - name.end < 4 && isBlank(text[q]))
                ++q;
            if (q >= text.size() || text[q] != u'<')
                continue;
        }
        out.push_back(DetectedEntity::make(
            type, text.mid(name.start, name.length()), kConfidence, DetectionSource::nlTagger, Locus::text(name)));
    }
    return out;
}

// Verbs and function words that the name lists hold too (as given names or surnames), said of someone right after
// "pt" or a name: "pt will need", "PT MAY GO", "pt rose to chair", "bertram has been".
const QSet<QString>& verbsAfterAName()
{
    static const QSet<QString> words = setOf({ "will", "may", "can", "rose", "sat", "said", "says", "drew", "bill",
        "pat", "else", "also", "only", "has", "had", "have", "was", "were", "are", "does", "did", "done", "who", "not",
        "been", "being", "would", "could", "should", "might", "must", "shall", "and", "but", "the", "then", "now" });
    return words;
}

// "PT GRACE NOBLE S/P CABG", "sw met w/ pt rocky banks": after "pt" or "patient" (a colon between or none), a given
// name and a surname written alike, neither of them clinical, name the patient even when both are ordinary words;
// a listed name alone there names the patient when it is no ordinary or clinical word ("pt marchetti resting").
std::vector<DetectedEntity> patientPairs(const QString& text, const NameLexicon& lexicon)
{
    std::vector<DetectedEntity> out;
    std::u16string scratch;
    QString lowered;
    constexpr std::uint8_t given = NameLexicon::givenName | NameLexicon::ambiguousGivenName;
    const qsizetype n = text.size();
    // Where "pt" and "patient" stand in any case, found in one pass over the text's units.
    std::vector<qsizetype> cues[2];
    const auto* const units = reinterpret_cast<const char16_t*>(text.constData());
    for (qsizetype at = 0; at + 1 < n; ++at) {
        if ((units[at] | 0x20) != u'p')
            continue;
        if ((units[at + 1] | 0x20) == u't')
            cues[0].push_back(at);
        else if (at + 7 <= n && QStringView(text).sliced(at, 7).compare(u"patient", Qt::CaseInsensitive) == 0)
            cues[1].push_back(at);
    }
    for (int c = 0; c < 2; ++c) {
        const qsizetype cueSize = c == 0 ? 2 : 7;
        for (const qsizetype at : cues[c]) {
            qsizetype p = at + cueSize;
            if ((at > 0 && isWordUnit(text[at - 1])) || p >= n || (!isBlank(text[p]) && text[p] != u':'))
                continue;
            if (text[p] == u':')
                ++p;
            const TextRange first = wordAfterBlanks(text, p);
            if (first.length() < 3 || first.start == p || (first.end < n && text[first.end].isDigit()))
                continue;
            const QStringView a = QStringView(text).sliced(first.start, first.length());
            if (caseShape(a) == 0 || verbsAfterAName().contains(lowerInto(a, lowered)))
                continue;
            const std::uint8_t firstKinds = kindsOf(lexicon, a, scratch);
            if (!(firstKinds & kNameKinds) || (firstKinds & NameLexicon::clinical))
                continue;
            TextRange name;
            if (first.end < n && isBlank(text[first.end]) && (firstKinds & given)) {
                const TextRange second = wordAfterBlanks(text, first.end);
                if (second.length() >= 3 && second.start > first.end
                    && !(second.end < n && text[second.end].isDigit())) {
                    const QStringView b = QStringView(text).sliced(second.start, second.length());
                    const std::uint8_t secondKinds = caseShape(b) == caseShape(a) ? kindsOf(lexicon, b, scratch) : 0;
                    if ((secondKinds & NameLexicon::surname) && !(secondKinds & NameLexicon::clinical))
                        name = { first.start, second.end };
                }
            }
            if (name.isEmpty() && !(firstKinds & (NameLexicon::commonWord | NameLexicon::place)))
                name = first;
            if (name.isEmpty())
                continue;
            out.push_back(DetectedEntity::make(EntityType(EntityType::Kind::name), text.mid(name.start, name.length()),
                kConfidence, DetectionSource::nlTagger, Locus::text(name)));
        }
    }
    return out;
}

// "son cash graft called", "WIFE CANDY KNEE AT BEDSIDE": a given name of one word found on evidence takes the listed
// surname right after it, written alike and not clinical, though the surname is an ordinary word too; what a relative
// does after the name ("wife joy will call") is no surname. Whether a finding grew.
bool withSurnamesAfterGivenNames(std::vector<DetectedEntity>& names, const QString& text, const NameLexicon& lexicon)
{
    constexpr std::uint8_t given = NameLexicon::givenName | NameLexicon::ambiguousGivenName;
    std::u16string scratch;
    QString lowered;
    std::optional<TakenRanges> found;
    bool grew = false;
    for (DetectedEntity& f : names) {
        if (!f.locus.isText() || f.type.kind() != EntityType::Kind::name)
            continue;
        const TextRange r = f.locus.range();
        if (r.length() < 3 || r.end >= text.size() || !isBlank(text[r.end]) || r.start < 0)
            continue;
        const QStringView first = QStringView(text).sliced(r.start, r.length());
        if (!std::all_of(first.begin(), first.end(), isWordUnit))
            continue;
        const TextRange next = wordAfterBlanks(text, r.end);
        if (next.length() < 3 || next.start == r.end || next.start - r.end > 2)
            continue;
        const QStringView second = QStringView(text).sliced(next.start, next.length());
        if (caseShape(first) != caseShape(second) || caseShape(first) == 0
            || verbsAfterAName().contains(lowerInto(second, lowered)))
            continue;
        const std::uint8_t firstKinds = kindsOf(lexicon, first, scratch);
        if (!(firstKinds & given) || (firstKinds & NameLexicon::clinical))
            continue;
        const std::uint8_t secondKinds = kindsOf(lexicon, second, scratch);
        if (!(secondKinds & NameLexicon::surname) || (secondKinds & NameLexicon::clinical))
            continue;
        if (!found)
            found.emplace(names);
        if (found->overlaps(next))
            continue;
        const TextRange name { r.start, next.end };
        f = DetectedEntity::make(
            f.type, text.mid(name.start, name.length()), f.confidence, f.source, Locus::text(name));
        grew = true;
    }
    return grew;
}

// Initials written without full stops before a nurse's or a doctor's credential, alone on their line as a
// signature ("ch rn", "mb RN", "- jk, RRT"): a line ending in the credential, with two or three letters of one case
// before it and nothing else but a sign-off's dash or slash.
std::vector<DetectedEntity> undottedInitials(const QString& text)
{
    static const QSet<QString> credentials
        = setOf({ "rn", "lpn", "rrt", "np", "md", "cna", "crna", "pa", "msw", "lcsw", "licsw", "ot", "slp" });
    // Two or three letters that are words of a note rather than someone's initials.
    static const QSet<QString> words = setOf({ "by", "to", "pt", "dr", "iv", "er", "ed", "or", "no", "ok", "at", "in",
        "on", "of", "per", "see", "via", "and", "the", "for", "cc", "bs", "ms", "mr", "is", "am", "pm", "an", "as",
        "be", "if", "it", "so", "up", "us", "we", "he", "she", "her", "his", "np", "pa", "md", "rn", "ot", "pcp", "icu",
        "ccu", "or", "all", "any", "new", "day", "nurse", "off", "cns", "sw" });
    std::vector<DetectedEntity> out;
    const EntityType type(EntityType::Kind::name);
    QString lowered;
    const qsizetype n = text.size();
    const auto* const units = reinterpret_cast<const char16_t*>(text.constData());
    // The line from `start` to the line end at `end`.
    const auto line = [&](qsizetype start, qsizetype end) {
        qsizetype e = end;
        while (e > start && (isBlank(text[e - 1]) || text[e - 1] == u'\r' || text[e - 1] == u'.'))
            --e;
        // The line is short: a credential, and before it initials.
        if (e - start > 16 || e - start < 4)
            return;
        qsizetype c = e;
        while (c > start && isWordUnit(text[c - 1]))
            --c;
        // Every credential is two to five letters and ends in one of these.
        const char16_t last = char16_t(text[e - 1].unicode() | 0x20);
        if (e - c < 2 || e - c > 5 || c == start
            || (last != u'n' && last != u'd' && last != u't' && last != u'p' && last != u'a' && last != u'w')
            || !credentials.contains(lowerInto(QStringView(text).sliced(c, e - c), lowered)))
            return;
        qsizetype b = c;
        while (b > start && (isBlank(text[b - 1]) || text[b - 1] == u','))
            --b;
        qsizetype a = b;
        while (a > start && isWordUnit(text[a - 1]))
            --a;
        qsizetype lead = start;
        while (lead < a && (isBlank(text[lead]) || text[lead] == u'-' || text[lead] == u'/'))
            ++lead;
        const QStringView initials = QStringView(text).sliced(a, b - a);
        const int shape = initials.isEmpty() ? 0 : caseShape(initials);
        if (b < c && lead == a && (initials.size() == 2 || initials.size() == 3) && (shape == 1 || shape == 2)
            && std::all_of(initials.begin(), initials.end(), [](QChar ch) { return ch.unicode() < 0x80; })
            && !words.contains(lowerInto(initials, lowered)))
            out.push_back(DetectedEntity::make(
                type, initials.toString(), kConfidence, DetectionSource::nlTagger, Locus::text({ a, b })));
    };
    // Only a line of 4 to 16 units before its end, read where a line end is found, eight units at a step.
    qsizetype start = 0;
    const auto lineEnd = [&](qsizetype k) {
        if (k - start <= 20)
            line(start, k);
        start = k + 1;
    };
    qsizetype k = 0;
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi16(u'\n');
    for (; n - k >= 8; k += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + k));
        for (auto mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(v, newline))) & 0x5555u; mask != 0;
             mask &= mask - 1)
            lineEnd(k + std::countr_zero(mask) / 2);
    }
#endif
    for (; k < n; ++k)
        if (units[k] == u'\n')
            lineEnd(k);
    if (start < n)
        line(start, n);
    return out;
}

// The word of letters ending right before `at` past one or two blanks, or an empty view.
QStringView wordBefore(const QString& text, qsizetype at)
{
    qsizetype end = at;
    while (end > 0 && at - end < 2 && isBlank(text[end - 1]))
        --end;
    if (end == at)
        return {};
    qsizetype from = end;
    while (from > 0 && end - from <= 8 && isWordUnit(text[from - 1]))
        --from;
    return QStringView(text).sliced(from, end - from);
}

// Whether the capitalised word from `from` to `to` names a household: "family", "household", "twins" or "kids"
// right after it ("meet the Graves family").
bool familyAfter(const QString& text, qsizetype from, qsizetype to)
{
    if (!text[from].isUpper() || to + 1 >= text.size() || text[to] != u' ')
        return false;
    static const QSet<QString> households
        = setOf({ "family", "families", "household", "twins", "kids", "children", "boys", "girls" });
    qsizetype end = to + 1;
    while (end < text.size() && end - to <= 11 && isWordUnit(text[end]))
        ++end;
    QString lowered;
    return end > to + 1 && (end >= text.size() || !isWordUnit(text[end]))
        && households.contains(lowerInto(QStringView(text).sliced(to + 1, end - to - 1), lowered));
}

// Whether the mention of an ordinary word from `from` to `to` reads as that word: after an article, a possessive, a
// preposition of place or time or a side ("for the holiday", "no major events", "in march", "r lane"), after a
// pronoun that is its subject ("WE HOPE TO DANGLE"), or before a noun it qualifies ("general surgery", "GOLD
// STANDARD").
bool thingNotPerson(const QString& text, qsizetype from, qsizetype to)
{
    static const QSet<QString> before
        = setOf({ "the", "a", "an", "no", "any", "some", "this", "that", "these", "those", "every", "in", "on", "at",
            "its", "his", "her", "their", "my", "our", "your", "r", "l", "we", "i", "you", "they", "he", "she" });
    static const QSet<QString> after = setOf(
        { "surgery", "medicine", "service", "services", "team", "clinic", "unit", "department", "dept", "standard" });
    QString lowered;
    if (const QStringView w = wordBefore(text, from); !w.isEmpty() && before.contains(lowerInto(w, lowered)))
        return !familyAfter(text, from, to);
    qsizetype p = to;
    if (p >= text.size() || text[p] != u' ')
        return false;
    ++p;
    qsizetype end = p;
    while (end < text.size() && end - p <= 11 && isWordUnit(text[end]))
        ++end;
    return end > p && (end >= text.size() || !isWordUnit(text[end]))
        && after.contains(lowerInto(QStringView(text).sliced(p, end - p), lowered));
}

// Whether the word from `from` to `to` is joined by a hyphen to an ordinary word that is no given name or to a single
// letter ("CROSS-COVER", "gold-standard", "x-ray"): a compound, whatever names its parts are elsewhere.
bool compoundWord(
    const QString& text, const NameLexicon& lexicon, qsizetype from, qsizetype to, std::u16string& scratch)
{
    TextRange other;
    if (to + 1 < text.size() && text[to] == u'-' && isWordUnit(text[to + 1])) {
        other = { to + 1, to + 1 };
        while (other.end < text.size() && other.end - other.start < 20 && isWordUnit(text[other.end]))
            ++other.end;
    } else if (from >= 2 && text[from - 1] == u'-' && isWordUnit(text[from - 2])) {
        other = { from - 1, from - 1 };
        while (other.start > 0 && other.end - other.start < 20 && isWordUnit(text[other.start - 1]))
            --other.start;
    } else {
        return false;
    }
    // "x-ray", "t-cell": a single letter joined on makes a term too.
    if (other.length() == 1)
        return true;
    const std::uint8_t kinds = kindsOf(lexicon, QStringView(text).sliced(other.start, other.length()), scratch);
    return (kinds & NameLexicon::commonWord) && !(kinds & NameLexicon::givenName);
}

// The listed given name right before the found surname at `found` (one blank between, written alike, neither a
// clinical word), or a word with a capital there that a label, a title or a relation word points at; or an empty
// range.
TextRange givenNameBefore(const QString& text, const NameLexicon& lexicon, TextRange found, std::u16string& scratch,
    bool& listed, const std::function<bool(qsizetype)>& english)
{
    listed = false;
    if (found.start < 2 || found.end > text.size() || text[found.start - 1] != u' ')
        return {};
    // A middle initial between the two ("Clover Q. Ashby") goes with the given name.
    qsizetype givenEnd = found.start - 1;
    if (found.start >= 5 && text[found.start - 2] == u'.' && text[found.start - 3].isUpper()
        && text[found.start - 4] == u' ')
        givenEnd = found.start - 4;
    if (givenEnd < 1 || !isWordUnit(text[givenEnd - 1]))
        return {};
    qsizetype from = givenEnd;
    while (from > 0 && givenEnd - from <= 14 && isWordUnit(text[from - 1]))
        --from;
    const QStringView given = QStringView(text).sliced(from, givenEnd - from);
    // "Patient: Marigold Tennant", "husband Thorne Q. Tennant", "spoke with Kestrel Dunmore": a word with a capital
    // right before a name found with a capital is its given name whatever list holds it, but for a verb that opens
    // a note's sentence before a name ("Paged Okafor").
    if (given.size() >= 3 && (from == 0 || !isWordUnit(text[from - 1])) && text[found.start].isUpper()
        && formNameWord(lexicon, given, scratch)) {
        listed = (kindsOf(lexicon, given, scratch) & (NameLexicon::givenName | NameLexicon::ambiguousGivenName)) != 0;
        QString lowered;
        if (pointedAt(text, from, lowered))
            return { from, found.start - 1 };
        qsizetype b = from;
        while (b > 0 && from - b < 4 && isBlank(text[b - 1]))
            --b;
        const bool opens = b == 0 || text[b - 1] == u'.' || text[b - 1] == u'!' || text[b - 1] == u'?'
            || text[b - 1] == u'\n' || text[b - 1] == u'\r' || text[b - 1] == u':' || text[b - 1] == u']'
            || text[b - 1] == u'-' || text[b - 1] == u'*' || text[b - 1] == u'|' || text[b - 1] == u'>';
        static const QSet<QString> openingVerbs = setOf({ "called", "paged", "discussed", "spoke", "saw", "seen", "met",
            "notified", "informed", "updated", "asked", "told", "thanked", "contacted", "consulted", "reviewed",
            "signed", "cosigned", "dictated", "transcribed", "texted", "emailed", "messaged", "thanks", "thank",
            "regards", "sincerely", "cheers", "best", "welcome", "congratulations", "ask", "tell", "call", "page",
            "text", "email", "message", "contact", "consult", "notify", "inform", "update", "discuss", "review",
            "await", "awaiting", "defer", "deferred", "spoke", "ok", "okay", "yes", "sorry", "please" });
        // Only in English: the other languages write titles and nouns of roles with a capital before a name
        // ("Hausarzt Berger").
        if ((!opens || !openingVerbs.contains(lowerInto(given, lowered))) && english(from))
            return { from, found.start - 1 };
        listed = false;
    }
    const QStringView surname = QStringView(text).sliced(found.start, found.length());
    if (surname.size() < 3 || !std::all_of(surname.begin(), surname.end(), isWordUnit))
        return {};
    if (given.size() < 3 || (from > 0 && isWordUnit(text[from - 1])) || caseShape(given) != caseShape(surname)
        || caseShape(given) == 0)
        return {};
    // "son sterling": a relation word or a label is no given name, whatever list holds it.
    QString lowered;
    if (pointingWords().contains(lowerInto(given, lowered)) || settingOffWords().contains(lowered))
        return {};
    const std::uint8_t surnameKinds = kindsOf(lexicon, surname, scratch);
    const std::uint8_t givenKinds = kindsOf(lexicon, given, scratch);
    if (!(surnameKinds & NameLexicon::surname)
        || !(givenKinds & (NameLexicon::givenName | NameLexicon::ambiguousGivenName))
        || ((surnameKinds | givenKinds) & NameLexicon::clinical))
        return {};
    listed = true;
    return { from, found.start - 1 };
}

// withNameMentions, or with `strongOnly` withNamesOfEveryChunk.
std::vector<DetectedEntity> withMentions(std::vector<DetectedEntity> names, const QString& text,
    const NameLexicon& lexicon, const std::vector<LanguageSpan>* foreign, bool strongOnly);

// The mentions withMentions adds to the findings at `spots`, in order.
std::vector<DetectedEntity> mentionsOf(const std::vector<NameSpot>& spots, const QString& text,
    const NameLexicon& lexicon, const std::vector<LanguageSpan>* foreign, bool strongOnly);

} // namespace

bool pointedAtName(const QString& text, qsizetype start)
{
    QString lowered;
    return pointedAt(text, start, lowered);
}

std::vector<NameSpot> nameSpotsOf(const std::vector<DetectedEntity>& findings)
{
    std::vector<NameSpot> spots;
    spots.reserve(findings.size());
    for (const DetectedEntity& f : findings)
        if (f.locus.isText())
            spots.push_back({ f.locus.range(), f.type.kind() == EntityType::Kind::name });
    return spots;
}

std::vector<DetectedEntity> namesOfEveryChunk(
    const std::vector<NameSpot>& found, const QString& text, const NameLexicon& lexicon)
{
    return mentionsOf(found, text, lexicon, nullptr, true);
}

std::vector<DetectedEntity> withNameMentions(std::vector<DetectedEntity> names, const QString& text,
    const NameLexicon& lexicon, const std::vector<LanguageSpan>& foreign)
{
    return withMentions(std::move(names), text, lexicon, &foreign, false);
}

std::vector<DetectedEntity> withNamesOfEveryChunk(
    std::vector<DetectedEntity> names, const QString& text, const NameLexicon& lexicon)
{
    return withMentions(std::move(names), text, lexicon, nullptr, true);
}

namespace {

std::vector<DetectedEntity> withMentions(std::vector<DetectedEntity> names, const QString& text,
    const NameLexicon& lexicon, const std::vector<LanguageSpan>* foreign, bool strongOnly)
{
    // Set-off names and a signature's undotted initials that no finding covers yet join the findings first, and so
    // establish their names too (each chunk's are among the findings already when the chunks are read together).
    std::vector<DetectedEntity> setOff;
    if (!strongOnly) {
        setOff = setOffNames(text, lexicon);
        std::vector<DetectedEntity> initials = undottedInitials(text);
        setOff.insert(setOff.end(), std::make_move_iterator(initials.begin()), std::make_move_iterator(initials.end()));
        std::vector<DetectedEntity> patients = patientPairs(text, lexicon);
        setOff.insert(setOff.end(), std::make_move_iterator(patients.begin()), std::make_move_iterator(patients.end()));
    }
    if (!setOff.empty()) {
        const TakenRanges found(names);
        for (DetectedEntity& f : setOff)
            if (!found.overlaps(f.locus.range()))
                names.push_back(std::move(f));
    }
    // A given name found on evidence takes its surname before the mentions are read, so the surname has its own
    // (not a mention's: "ART LINE" after "HUSBAND ART" is a line).
    if (!strongOnly)
        withSurnamesAfterGivenNames(names, text, lexicon);
    std::vector<DetectedEntity> added = mentionsOf(nameSpotsOf(names), text, lexicon, foreign, strongOnly);
    // Grown once, to the size it ends at.
    names.reserve(names.size() + added.size());
    names.insert(names.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    return names;
}

std::vector<DetectedEntity> mentionsOf(const std::vector<NameSpot>& spots, const QString& text,
    const NameLexicon& lexicon, const std::vector<LanguageSpan>* foreign, bool strongOnly)
{
    // The paragraphs of other languages, found over the whole text only when a mention in lower case asks.
    std::optional<std::vector<LanguageSpan>> spans;
    const auto foreignSpans = [&]() -> const std::vector<LanguageSpan>& {
        if (foreign)
            return *foreign;
        if (!spans)
            spans = LanguageSupport::foreignSpans(text);
        return *spans;
    };
    Mentions mentions;
    std::u16string scratch;
    // Name findings next to one another, with only blanks and a comma between ("Chen, Meiling"), read as one name.
    std::vector<TextRange> people;
    for (const NameSpot& spot : spots) {
        const TextRange r = spot.range;
        if (spot.person && r.start >= 0 && r.end <= text.size() && !r.isEmpty())
            people.push_back(r);
    }
    std::sort(people.begin(), people.end(), [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
    std::vector<TextRange> joined;
    for (const TextRange& r : people) {
        if (!joined.empty() && r.start >= joined.back().end && r.start - joined.back().end <= 3) {
            const QStringView gap = QStringView(text).sliced(joined.back().end, r.start - joined.back().end);
            if (std::all_of(gap.begin(), gap.end(), [](QChar c) { return isBlank(c) || c == u','; })) {
                joined.back().end = std::max(joined.back().end, r.end);
                continue;
            }
        }
        joined.push_back(r);
    }
    // A name's mentions depend only on its text, and whether its words establish it too: a name written again is
    // read once.
    // What is known of each name's text, by its hash: its mentions added, decided by its words, established so,
    // established only as words of no list.
    enum : std::uint8_t { kRead = 1, kDecided = 2, kEstablished = 4, kPlain = 8 };
    std::unordered_map<std::size_t, std::uint8_t> known;
    std::vector<std::uint8_t> kinds;
    std::vector<QStringView> words;
    QString lowered;
    for (const TextRange& r : joined) {
        const QStringView value = QStringView(text).sliced(r.start, r.length());
        std::uint8_t& state = known[NameLexicon::hash(
            std::u16string_view(reinterpret_cast<const char16_t*>(value.utf16()), std::size_t(value.size())))];
        if (state & kRead)
            continue;
        wordsInto(value, words);
        if (words.empty())
            continue;
        // Carried to other chunks, a name a title or a label points at is written with capitals ("Dr KOVAC", not
        // "moderate mr. hemodynamics").
        bool nickname = false;
        const bool pointed = pointedAt(text, r.start, lowered, &nickname)
            && (!strongOnly || std::all_of(words.begin(), words.end(), [](QStringView w) { return w[0].isUpper(); }));
        bool established = pointed;
        if (!established && words.size() >= 2) {
            if (state & kDecided) {
                established = state & kEstablished;
            } else {
                kinds.clear();
                for (const QStringView w : words)
                    kinds.push_back(kindsOf(lexicon, w, scratch));
                // A given name and a surname, or a listed name that is no ordinary word.
                constexpr std::uint8_t given = NameLexicon::givenName | NameLexicon::ambiguousGivenName;
                // Within its chunk, a name of two or three listed names that are ordinary words too ("Baker, Miles",
                // "Cash Holiday"): the tagger found them together, on evidence such words need.
                // A listed name that is clinical shorthand too ("MICU NPN") is no such name.
                established = ((kinds.front() & given) && (kinds.back() & NameLexicon::surname))
                    || std::any_of(kinds.begin(), kinds.end(),
                        [](std::uint8_t k) {
                            return (k & (NameLexicon::givenName | NameLexicon::surname))
                                && !(k & (NameLexicon::commonWord | NameLexicon::clinical));
                        })
                    || (!strongOnly && words.size() <= 3
                        && std::all_of(kinds.begin(), kinds.end(),
                            [](std::uint8_t k) { return (k & kNameKinds) && !(k & NameLexicon::clinical); }))
                    // "R. GRAY, RRT": an initial and a listed surname.
                    || (!strongOnly && words.size() == 2 && words.front().size() == 1
                        && (kinds.back() & NameLexicon::surname) && !(kinds.back() & NameLexicon::clinical));
                // Carried to other chunks: a given name and a surname either way round ("GREEN, PAUL"), or a
                // listed name among at most three words, each written with a capital ("Chen, Meiling"); not a
                // run of lower-case words or a longer phrase that happens to hold a listed name ("verdacht auf
                // morbus parkinson").
                if (established && strongOnly && !((kinds.front() & given) && (kinds.back() & NameLexicon::surname))
                    && !((kinds.front() & NameLexicon::surname) && (kinds.back() & given)))
                    established = words.size() <= 3 && std::all_of(words.begin(), words.end(), [](QStringView w) {
                        return w.size() >= 2 && w[0].isUpper();
                    });
                // Words of no list found together, each written with a capital, not all of them misspellings of
                // a known word ("Okonjo, Adaeze"; "Vardanyan, Tigran", whose given name is one letter off a city): a
                // name whose mentions are its words that are none. Words of no list in lower case are as likely a
                // phrase of another language ("orientado, apirético", "Controllo ematochimico").
                if (!established && !strongOnly) {
                    const bool plain = std::all_of(words.begin(), words.end(), [](QStringView w) {
                        return w.size() >= 2 && w[0].isUpper();
                    }) && std::all_of(kinds.begin(), kinds.end(), [](std::uint8_t k) { return k == 0; });
                    established = plain && std::any_of(words.begin(), words.end(), [&](QStringView w) {
                        NameLexicon::lowerInto(w, scratch);
                        return !lexicon.isMisspelling(scratch);
                    });
                    if (established)
                        state |= kPlain;
                }
                state |= kDecided | (established ? kEstablished : 0);
            }
        }
        if (established) {
            // A word a title or a label points at is carried to other chunks when it is no misspelling of a known
            // word.
            addMentions(words, lexicon, mentions, (strongOnly && pointed) || (state & kPlain), nickname && !strongOnly,
                pointed);
            state |= kRead;
        }
    }
    if (mentions.empty())
        return {};
    mentions.seal();
    const TakenRanges found(spots);
    std::size_t foundFrom = 0; // the words are read in text order
    const auto overlapsTaken = [&](TextRange r) { return found.overlapsInOrder(r, foundFrom); };
    const EntityType type(EntityType::Kind::name);
    const qsizetype n = text.size();
    std::vector<DetectedEntity> added;
    // "MS. GOLD … ROSE GOLD LIVES ALONE … ROSE ASKED": a listed given name written as a found surname is, right before
    // it, is that person's given name, and a name wherever else it stands after. Asked of the names found and of
    // each mention as the scan finds it, so that the scan goes on to find the given name too.
    // The given names found before the names found, which the scan is yet to pass; those found before mentions
    // stand where the scan has passed.
    TakenRanges grown(std::vector<NameSpot> {});
    bool anyGrown = false;
    // Where the last mention the scan found ends: a given name before a mention starts after it.
    qsizetype mentionedTo = 0;
    const auto growBefore = [&](TextRange r, bool beforeFound) {
        bool listed = false;
        // Across chunks the paragraphs' languages are not at hand: the word must be pointed at there.
        const TextRange given = givenNameBefore(text, lexicon, r, scratch, listed, [&](qsizetype at) {
            if (!foreign)
                return false;
            const std::vector<LanguageSpan>& spans = *foreign;
            const auto span
                = std::partition_point(spans.begin(), spans.end(), [&](const LanguageSpan& s) { return s.end <= at; });
            return span == spans.end() || at < span->start;
        });
        if (given.isEmpty() || given.start < mentionedTo || found.overlaps(given) || grown.overlaps(given))
            return;
        if (beforeFound)
            grown.add(given);
        anyGrown = true;
        added.push_back(DetectedEntity::make(
            type, text.mid(given.start, given.length()), kConfidence, DetectionSource::nlTagger, Locus::text(given)));
        // A given name no list holds as one is a mention only where written with a capital again.
        qsizetype wordEnd = given.start;
        while (wordEnd < given.end && isWordUnit(text[wordEnd]))
            ++wordEnd;
        const QString& lower = lowerWhole(QStringView(text).sliced(given.start, wordEnd - given.start), mentions.lower);
        if (listed)
            mentions.addSealed(lower);
        else
            mentions.addSealedCapitalOnly(lower);
    };
    for (const NameSpot& spot : spots)
        if (spot.person)
            growBefore(spot.range, true);
    // A word that may be a mention, read on out of the scan's loop.
    const auto read = [&](qsizetype from, qsizetype i) __attribute__((noinline))
    {
        const qsizetype length = i - from;
        // A word glued to digits before it ("2Lpark") or to a word character after it is part of something else,
        // but for a log-in's digits and underscore ("parkl2").
        if (from > 0 && (text[from - 1].isDigit() || text[from - 1] == u'_'))
            return;
        qsizetype end = i;
        while (end < n && text[end].unicode() < 0x80 && (text[end].isDigit() || text[end] == u'_'))
            ++end;
        const TextRange r { from, end };
        // Most words asked are the names found themselves: told first, as they cost least.
        if (overlapsTaken(r))
            return;
        const QString& lower = lowerInto(QStringView(text).sliced(from, length), lowered);
        if (!mentions.holds(lower, text[from].isUpper() && length > 1 && text[from + 1].isLower()) || grown.overlaps(r))
            return;
        if ((thingNotPerson(text, from, i) || compoundWord(text, lexicon, from, i, scratch))
            && (kindsOf(lexicon, QStringView(text).sliced(from, length), scratch) & NameLexicon::commonWord))
            return;
        // Asked last: over a whole text the paragraphs' languages are told only when a mention in lower case that
        // nothing covers yet asks.
        if ((!foreign || !foreign->empty()) && QStringView(lower) == QStringView(text).sliced(from, length)
            && ordinaryThere(foreignSpans(), from, lower))
            return;
        added.push_back(DetectedEntity::make(
            type, text.mid(from, end - from), kConfidence, DetectionSource::nlTagger, Locus::text(r)));
        growBefore(r, false);
        mentionedTo = r.end;
    };
    // Nearly every word is passed over by its length and shape, in the scan's loop.
    const QChar* const units = text.constData();
    forEachWord(
        reinterpret_cast<const char16_t*>(units), n, [&](qsizetype from, qsizetype i) __attribute__((always_inline)) {
            const qsizetype length = i - from;
            if (length >= mentions.shortest && length <= mentions.longest && mentions.mayHold(units + from, length))
                read(from, i);
        });
    if (anyGrown)
        std::sort(added.begin(), added.end(), [](const DetectedEntity& x, const DetectedEntity& y) {
            return x.locus.range().start < y.locus.range().start;
        });
    return added;
}

} // namespace

namespace {

// Whether `word` is written in chemical element symbols only, with two capitals or more and a symbol of two letters
// ("AgAgCl", "NaCl", "KCl"); a word in capitals ("NICK", "VIN") is none.
bool isFormula(QStringView word)
{
    // The symbols as a table of (capital, lower-case letter or none), read without a string per symbol.
    static const std::array<bool, 26 * 27> symbols = [] {
        std::array<bool, 26 * 27> table {};
        for (const char* symbol :
            { "H", "He", "Li", "Be", "B", "C", "N", "O", "F", "Ne", "Na", "Mg", "Al", "Si", "P", "S", "Cl", "Ar", "K",
                "Ca", "Sc", "Ti", "V", "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga", "Ge", "As", "Se", "Br", "Kr",
                "Rb", "Sr", "Y", "Zr", "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I",
                "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd", "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb",
                "Lu", "Hf", "Ta", "W", "Re", "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr",
                "Ra", "Ac", "Th", "Pa", "U", "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr", "Rf",
                "Db", "Sg", "Bh", "Hs", "Mt", "Ds", "Rg", "Cn", "Nh", "Fl", "Mc", "Lv", "Ts", "Og" })
            table[(symbol[0] - 'A') * 27 + (symbol[1] ? symbol[1] - 'a' + 1 : 0)] = true;
        return table;
    }();
    const auto upper = [&](qsizetype k) { return word[k] >= u'A' && word[k] <= u'Z'; };
    const auto lower = [&](qsizetype k) { return word[k] >= u'a' && word[k] <= u'z'; };
    int capitals = 0;
    bool twoLetters = false;
    qsizetype i = 0;
    while (i < word.size()) {
        if (!upper(i))
            return false;
        const qsizetype at = (word[i].unicode() - u'A') * 27;
        // The longer symbol first where both read ("Co" before "C"), then the shorter.
        const bool two = i + 1 < word.size() && lower(i + 1) && symbols[at + (word[i + 1].unicode() - u'a' + 1)];
        if (!two && !symbols[at])
            return false;
        i += two ? 2 : 1;
        ++capitals;
        twoLetters = twoLetters || two;
    }
    return capitals >= 2 && twoLetters;
}

} // namespace

std::vector<DetectedEntity> withoutTabsAndFormulas(
    std::vector<DetectedEntity> names, const QString& text, const NameLexicon& lexicon)
{
    std::u16string scratch;
    // Whether a part holds a word that may be a name: one that is no formula and not only an ordinary word.
    const auto mayName = [&](TextRange part) {
        const std::vector<QStringView> words = wordsOf(QStringView(text).sliced(part.start, part.length()));
        return std::any_of(words.begin(), words.end(), [&](QStringView w) {
            if (isFormula(w))
                return false;
            const std::uint8_t kinds = kindsOf(lexicon, w, scratch);
            return kinds == 0 || (kinds & kNameKinds) || !(kinds & (NameLexicon::commonWord | NameLexicon::clinical));
        });
    };
    std::vector<DetectedEntity> out;
    out.reserve(names.size());
    for (DetectedEntity& f : names) {
        if (!f.locus.isText() || f.type.kind() != EntityType::Kind::name) {
            out.push_back(std::move(f));
            continue;
        }
        const TextRange r = f.locus.range();
        if (r.start < 0 || r.end > text.size() || r.isEmpty()) {
            out.push_back(std::move(f));
            continue;
        }
        const QStringView value = QStringView(text).sliced(r.start, r.length());
        if (!value.contains(u'\t')) {
            if (!onlyFormulas(value, isFormula))
                out.push_back(std::move(f));
            continue;
        }
        // Cut at each tab, blanks trimmed from each part.
        qsizetype from = r.start;
        while (from < r.end) {
            qsizetype to = from;
            while (to < r.end && text[to] != u'\t')
                ++to;
            TextRange part { from, to };
            while (part.start < part.end && isBlank(text[part.start]))
                ++part.start;
            while (part.end > part.start && (isBlank(text[part.end - 1]) || text[part.end - 1] == u','))
                --part.end;
            if (!part.isEmpty() && mayName(part)) {
                out.push_back(DetectedEntity::make(f.type, text.mid(part.start, part.length()), f.confidence, f.source,
                    Locus::text(part), f.disposition));
            }
            from = to + 1;
        }
    }
    return out;
}

namespace {

// The words whose place follows them: the last word of each cue, and the words before it, lower-cased.
struct PlaceCue {
    std::u16string_view last;
    std::u16string_view before; // empty: any
};
constexpr PlaceCue kPlaceCues[]
    = { { u"in", u"lives" }, { u"in", u"living" }, { u"in", u"resides" }, { u"in", u"residing" }, { u"in", u"home" },
          { u"to", u"moved" }, { u"to", u"relocated" }, { u"from", u"moved" }, { u"in", u"lived" } };

const QSet<QString>& stateCodes()
{
    // Codes that notes also write as abbreviations (MD, PA, OR, MI, IN, CO…) name a state only before a ZIP code.
    static const QSet<QString> codes
        = setOf({ "AK", "AZ", "CA", "FL", "IA", "IL", "KS", "KY", "MN", "MO", "MT", "NC", "ND", "NE", "NH", "NJ", "NM",
            "NV", "NY", "OH", "RI", "SC", "SD", "TN", "TX", "UT", "VA", "VT", "WA", "WI", "WV", "WY" });
    return codes;
}

const QSet<QString>& allStateCodes()
{
    static const QSet<QString> codes = [] {
        QSet<QString> all = stateCodes();
        for (const char* c : { "AL", "AR", "CO", "CT", "DC", "DE", "GA", "HI", "ID", "IN", "LA", "MA", "MD", "ME", "MI",
                 "MS", "OK", "OR", "PA" })
            all.insert(QString::fromLatin1(c));
        return all;
    }();
    return codes;
}

bool capitalisedWord(const QString& text, TextRange w)
{
    return w.length() >= 3 && text[w.start].isUpper();
}

} // namespace

std::vector<DetectedEntity> withCuedPlaces(std::vector<DetectedEntity> names, const QString& text)
{
    std::vector<TextRange> places;
    const qsizetype n = text.size();
    const QChar* const units = text.constData();
    // The word of letters ending at `end` (at most 24 units back), or an empty range.
    const auto wordEndingAt = [&](qsizetype end) {
        qsizetype from = end;
        while (from > 0 && end - from < 24 && isWordUnit(units[from - 1]))
            --from;
        return TextRange { from, end };
    };
    // Whether the word at `w` is `lower` (of ASCII letters) in any case: unit by unit while the word is ASCII,
    // whose units fold one to one; as Qt folds any other.
    const auto is = [&](TextRange w, std::u16string_view lower) {
        if (std::size_t(w.length()) != lower.size())
            return false;
        for (std::size_t k = 0; k < lower.size(); ++k) {
            const char16_t c = units[w.start + qsizetype(k)].unicode();
            if (c >= 0x80)
                return QStringView(units + w.start, w.length())
                           .compare(QStringView(lower.data(), qsizetype(lower.size())), Qt::CaseInsensitive)
                    == 0;
            if (char16_t(c | 0x20) != lower[k])
                return false;
        }
        return true;
    };
    // "MOVED TO THE L SIDE", "LIVES IN MOBILE HOME WITH WIFE": a function word is no part of a place.
    const auto functionWord = [&](TextRange w) {
        for (const char16_t* f : { u"the", u"a", u"an", u"and", u"with", u"of", u"for", u"at", u"to", u"in", u"on",
                 u"by", u"from", u"his", u"her", u"their" })
            if (is(w, f))
                return true;
        return false;
    };
    // The word before the one starting at `start`, across blanks and at most one comma.
    const auto wordBeforeWord = [&](qsizetype start) {
        qsizetype p = start;
        while (p > 0 && isBlank(units[p - 1]))
            --p;
        if (p > 0 && units[p - 1] == u',')
            --p;
        return wordEndingAt(p);
    };
    // Only a comma, or the blank after a cue's last word, is where a cue may end: those places, found by a quick
    // search each, in text order.
    std::vector<qsizetype> ends;
    const auto lowerAt = [&](qsizetype k) { return char16_t(units[k].unicode() | 0x20); };
    const auto consider = [&](qsizetype k) {
        const char16_t c = units[k].unicode();
        if (c == u',') {
            ends.push_back(k);
        } else if (c == u' ' && k >= 3) {
            // " in ", " to ", " from " in any case.
            const char16_t a = lowerAt(k - 2);
            const char16_t b = lowerAt(k - 1);
            if (((a == u'i' && b == u'n') || (a == u't' && b == u'o')) && units[k - 3] == u' ')
                ends.push_back(k);
            else if (k >= 5 && a == u'o' && b == u'm' && lowerAt(k - 4) == u'f' && lowerAt(k - 3) == u'r'
                && units[k - 5] == u' ')
                ends.push_back(k);
        }
    };
    qsizetype k = 1;
#if defined(__SSE2__)
    // Eight units at a step, each comma among them read in turn, and each blank after an "n", an "o" or an "m" in
    // any case, as the last unit of every cue's last word is one of them.
    const __m128i comma = _mm_set1_epi16(u',');
    const __m128i blank = _mm_set1_epi16(u' ');
    const __m128i caseBit = _mm_set1_epi16(0x20);
    for (; k + 8 <= n; k += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + k));
        const __m128i before = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(units + k - 1)), caseBit);
        const __m128i cueEnd = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi16(before, _mm_set1_epi16(u'n')), _mm_cmpeq_epi16(before, _mm_set1_epi16(u'o'))),
            _mm_cmpeq_epi16(before, _mm_set1_epi16(u'm')));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi16(v, comma), _mm_and_si128(_mm_cmpeq_epi16(v, blank), cueEnd))));
        while (mask != 0) {
            const int bit = std::countr_zero(mask);
            consider(k + bit / 2);
            mask &= ~(3u << bit);
        }
    }
#endif
    for (; k < n; ++k)
        consider(k);
    for (const qsizetype i : ends) {
        const char16_t c = units[i].unicode();
        if (i < 1 || !isWordUnit(units[i - 1]))
            continue;
        const TextRange word = wordEndingAt(i);
        if (c == u',') {
            // "Florence, SC": a capitalised word, a comma, a state's code (and maybe a ZIP code).
            if (capitalisedWord(text, word)) {
                const TextRange code = wordAfterBlanks(text, i + 1);
                if (code.length() == 2 && code.start > i + 1
                    && (code.end >= n || !units[code.end].isLetterOrNumber())) {
                    const QString state = text.sliced(code.start, 2);
                    qsizetype p = code.end;
                    while (p < n && isBlank(units[p]))
                        ++p;
                    qsizetype e = p;
                    while (e < n && units[e].isDigit())
                        ++e;
                    if (stateCodes().contains(state) || (e - p == 5 && allStateCodes().contains(state)))
                        places.push_back(word);
                }
            }
            // "at home, Reading". In capitals every word looks so: there the word must end its clause
            // ("AT HOME, READING.", not "AT HOME, FOUND DOWN").
            if (word.length() == 4 && is(word, u"home") && is(wordBeforeWord(word.start), u"at")) {
                const TextRange next = wordAfterBlanks(text, i + 1);
                const bool capitals
                    = std::none_of(units + next.start, units + next.end, [](QChar c) { return c.isLower(); });
                const bool endsClause = next.end >= n || !(isBlank(units[next.end]) || isWordUnit(units[next.end]));
                if (capitalisedWord(text, next) && next.start > i + 1 && !functionWord(next)
                    && (!capitals || endsClause))
                    places.push_back(next);
            }
            continue;
        }
        // "lives in Mobile": a cue's last word (of two or four letters), then one to three capitalised words.
        if (word.length() != 2 && word.length() != 4)
            continue;
        const TextRange before = wordBeforeWord(word.start);
        for (const PlaceCue& cue : kPlaceCues) {
            if (!is(word, cue.last) || !is(before, cue.before))
                continue;
            TextRange place { i, i };
            qsizetype at = i;
            for (int k = 0; k < 3; ++k) {
                const TextRange next = wordAfterBlanks(text, at);
                if (next.start == at || !capitalisedWord(text, next) || functionWord(next))
                    break;
                place = { place.isEmpty() ? next.start : place.start, next.end };
                at = next.end;
            }
            if (!place.isEmpty())
                places.push_back(place);
            break;
        }
    }
    if (places.empty())
        return names;
    TakenRanges taken(names);
    const EntityType type = EntityType::other(QStringLiteral("PLACE"));
    for (const TextRange& r : places) {
        if (taken.overlaps(r))
            continue;
        taken.add(r);
        names.push_back(DetectedEntity::make(
            type, text.mid(r.start, r.length()), kConfidence, DetectionSource::nlTagger, Locus::text(r)));
    }
    return names;
}

} // namespace veilbrook
