#include "VeilbrookKit/NameEntityDetector.h"

#include "Core/IcuRegex.h"
#include "Core/Logging.h"
#include "Core/UnicodeCase.h"
#include "Detection/Detectors/ClinicalVocabulary.h"
#include "Detection/Detectors/Eponyms.h"
#include "Detection/Detectors/NameMentions.h"
#include "Detection/Detectors/NameTaggerLexicon.h"
#include "Detection/Detectors/TitleCasing.h"
#include "Detection/LanguageSupport.h"
#include "Detection/LineChunks.h"
#include "Detection/ValueBlock.h"
#include "VeilbrookKit/CommonNameDetector.h"
#include "VeilbrookKit/GraphemeIndex.h"
#include "VeilbrookKit/Resources.h"
#include "VeilbrookPlatform/CodePoints.h"
#include "VeilbrookPlatform/Error.h"
#include "VeilbrookPlatform/LexiconNameTagger.h"
#include "VeilbrookPlatform/WordListFile.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <exception>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace veilbrook {

namespace {

constexpr double kConfidence = 0.6;
const QString kCarrierPrefix = QStringLiteral("I spoke with ");
const QString kCarrierSuffix = QStringLiteral(" yesterday.");

std::optional<EntityType> category(NameTag tag)
{
    switch (tag) {
    case NameTag::personalName:
        return EntityType(EntityType::Kind::name);
    case NameTag::placeName:
        return EntityType::other(QStringLiteral("PLACE"));
    case NameTag::organizationName:
        return EntityType::other(QStringLiteral("ORG"));
    case NameTag::otherTag:
    case NameTag::none:
        break;
    }
    return std::nullopt;
}

// Whether `category` gives a type for the tag, without making the type.
bool namesSomething(NameTag tag)
{
    return tag == NameTag::personalName || tag == NameTag::placeName || tag == NameTag::organizationName;
}

DetectedEntity finding(const EntityType& type, const QString& source, TextRange range)
{
    return DetectedEntity::make(
        type, source.mid(range.start, range.length()), kConfidence, DetectionSource::nlTagger, Locus::text(range));
}

// A person's name found inside a longer run of ASCII letters, digits and
// underscores, as in a user name made of a name and a birth year
// ("jsmith1961"), takes the whole run: what is left of it names the same
// person. Other scripts are left as found, since some write no spaces.
std::vector<DetectedEntity> wholeUserNames(std::vector<DetectedEntity> names, const QString& text)
{
    const auto joins = [](QChar c) { return c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'_'); };
    for (DetectedEntity& name : names) {
        if (name.type.kind() != EntityType::Kind::name || !name.locus.isText())
            continue;
        const TextRange found = name.locus.range();
        qsizetype start = found.start;
        qsizetype end = found.end;
        while (start > 0 && joins(text[start - 1]))
            --start;
        while (end < text.size() && joins(text[end]))
            ++end;
        if (start == found.start && end == found.end)
            continue;
        name.locus = Locus::text({ start, end });
        name.value = text.mid(start, end - start);
    }
    return names;
}

char32_t firstScalar(QStringView s)
{
    return s.isEmpty() ? 0 : codePointAt(s, 0).value;
}

bool isLineEnd(char32_t c)
{
    return c <= 0x0D ? c >= 0x0A : c == 0x85 || c == 0x2028 || c == 0x2029;
}

#if defined(__SSE2__)
// Of the eight units from `units`, those that may end a line (up to CR, or above U+0084): bit 2k for unit k.
inline unsigned mayEndLine(const char16_t* units)
{
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
    const __m128i zero = _mm_setzero_si128();
    const int low = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(u, _mm_set1_epi16(0x0D)), zero));
    const int notHigh = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(u, _mm_set1_epi16(0x84)), zero));
    return unsigned(low | (~notHigh & 0xFFFF)) & 0x5555u;
}
#endif

// Where the line holding `at` ends: the first line end from `at` on, or `n`.
qsizetype lineEndFrom(const char16_t* units, qsizetype at, qsizetype n)
{
#if defined(__SSE2__)
    for (; n - at >= 8; at += 8)
        for (unsigned maybe = mayEndLine(units + at); maybe != 0; maybe &= maybe - 1)
            if (const qsizetype k = at + std::countr_zero(maybe) / 2; isLineEnd(units[k]))
                return k;
#endif
    while (at < n && !isLineEnd(units[at]))
        ++at;
    return at;
}

// Where the line holding the unit before `at` starts, looking back no further than `floor`.
qsizetype lineStartBefore(const char16_t* units, qsizetype at, qsizetype floor)
{
#if defined(__SSE2__)
    for (; at - floor >= 8; at -= 8)
        for (unsigned maybe = mayEndLine(units + at - 8); maybe != 0; maybe &= ~(1u << (31 - std::countl_zero(maybe))))
            if (const qsizetype k = at - 8 + (31 - std::countl_zero(maybe)) / 2; isLineEnd(units[k]))
                return k + 1;
#endif
    while (at > floor && !isLineEnd(units[at - 1]))
        --at;
    return at;
}

// Whether `value` holds two parts or more between spaces.
bool twoWords(QStringView value)
{
    qsizetype from = 0, to = value.size();
    while (from < to && value[from] == u' ')
        ++from;
    while (to > from && value[to - 1] == u' ')
        --to;
    // A name is short: a plain loop costs less than the general search.
    const QStringView inner = value.sliced(from, to - from);
    return std::find(inner.begin(), inner.end(), u' ') != inner.end();
}

// Whether `value` holds neither white space nor a hyphen.
bool oneWord(QStringView value)
{
    return std::none_of(value.begin(), value.end(), [](QChar c) { return c.isSpace() || c == u'-'; });
}

// ---- fixed patterns ----

std::unique_ptr<icu::RegexPattern> compile(const char16_t* pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse;
    std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(icu::UnicodeString(pattern), 0, parse, status));
    return U_SUCCESS(status) ? std::move(p) : nullptr;
}

struct Patterns {
    std::unique_ptr<icu::RegexPattern> eponym;
    std::unique_ptr<icu::RegexPattern> instrument;
    std::unique_ptr<icu::RegexPattern> title;
};

// Whether a unit may stand in a match of the two frame patterns below: letters and digits of ASCII,
// apostrophes, hyphens, spaces and tabs.
bool inFrame(char16_t c)
{
    static constexpr std::array<bool, 128> kInFrame = [] {
        std::array<bool, 128> in {};
        for (char c = 'a'; c <= 'z'; ++c)
            in[std::size_t(c)] = in[std::size_t(c - 32)] = true;
        for (char c = '0'; c <= '9'; ++c)
            in[std::size_t(c)] = true;
        in['\''] = in['-'] = in[' '] = in['\t'] = true;
        return in;
    }();
    return c < 0x80 ? kInFrame[c] : c == u'\u2019';
}

#if defined(__SSE2__)
// Of the eight units from `units`, those that may stand in a frame (as inFrame tells): bits 2k and 2k + 1 for
// unit k.
inline unsigned inFrameUnits(const char16_t* units)
{
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
    const __m128i zero = _mm_setzero_si128();
    const auto within = [&](__m128i x, short low, short span) {
        return _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(x, _mm_set1_epi16(low)), _mm_set1_epi16(span)), zero);
    };
    const auto is = [&](char16_t c) { return _mm_cmpeq_epi16(u, _mm_set1_epi16(static_cast<short>(c))); };
    const __m128i letterOrDigit
        = _mm_or_si128(within(_mm_or_si128(u, _mm_set1_epi16(0x20)), 'a', 25), within(u, '0', 9));
    const __m128i signs = _mm_or_si128(_mm_or_si128(is(u' '), is(u'\t')), _mm_or_si128(is(u'\''), is(u'-')));
    return unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letterOrDigit, signs), is(u'\u2019'))));
}
#endif

// Where the stretch of units that may stand in a frame, from `at` on, ends (`n` at the most).
qsizetype frameStretchEnd(const char16_t* units, qsizetype at, qsizetype n)
{
#if defined(__SSE2__)
    for (; n - at >= 8; at += 8)
        if (const unsigned in = inFrameUnits(units + at); in != 0xFFFF)
            return at + std::countr_one(in) / 2;
#endif
    while (at < n && inFrame(units[at]))
        ++at;
    return at;
}

// Where the stretch of units that may stand in a frame, ending at `at`, starts.
qsizetype frameStretchStart(const char16_t* units, qsizetype at)
{
#if defined(__SSE2__)
    for (; at >= 8; at -= 8)
        if (const unsigned in = inFrameUnits(units + at - 8); in != 0xFFFF)
            return at - std::countl_one(static_cast<std::uint16_t>(in)) / 2;
#endif
    while (at > 0 && inFrame(units[at - 1]))
        --at;
    return at;
}

// The words one of which ends every match of the two frame patterns below, as written there.
constexpr std::initializer_list<std::u16string_view> kFrameWords = { u"disease", u"syndrome", u"reflex", u"phenomenon",
    u"triad", u"manoeuvre", u"maneuver", u"gland", u"sign", u"test", u"technique", u"criteria", u"spots", u"guidelines",
    u"exercises", u"score", u"ratio", u"Inventory", u"Questionnaire", u"Battery", u"Subscale" };

const Patterns& patterns()
{
    static const Patterns p {
        // "Quellan's disease"; the eponyms of signs, tests and scores with or without the possessive ("Murphy's
        // sign", "Romberg test", "Ranson criteria").
        compile(u"\\b[A-Z][A-Za-z'\u2019-]*(?:['\u2019]s[ \\t](?:disease|syndrome|reflex|phenomenon|triad|manoeuvre|"
                u"maneuver|gland)|(?:['\u2019]s)?[ \\t](?:signs?|test|maneuver|manoeuvre|technique|criteria|spots|"
                u"guidelines|exercises|score|ratio))\\b"),
        compile(u"\\b[A-Z][A-Za-z]*(?:[ -][A-Z][A-Za-z]*){1,3}[ ](?:Inventory|Questionnaire|Battery|Subscale)"
                u"(?:-(?:[IVXL]+|[0-9]+))?\\b"),
        compile(u"(?:^|\\s)(?:Mr|Mrs|Ms|Miss|Mx|Dr|Prof|Sr|Sra|Rev)(?:\\.\\s*|\\s+)$"),
    };
    return p;
}

icu::UnicodeString alias(const QString& text)
{
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

// Where in `word` its rarest letter stands: a capital, else the letter coming latest in the order of how
// often letters occur in English.
std::size_t rareLetterAt(std::u16string_view word)
{
    static constexpr std::u16string_view kByFrequency = u"etaoinshrdlcumwfgypbvkjxqz";
    std::size_t best = 0, bestRank = 0;
    for (std::size_t k = 0; k < word.size(); ++k) {
        const char16_t c = word[k];
        const std::size_t rank = c >= u'A' && c <= u'Z' ? kByFrequency.size() : kByFrequency.find(c);
        if (k == 0 || rank > bestRank) {
            best = k;
            bestRank = rank;
        }
    }
    return best;
}

// Which lines hold one of a few words (ASCII, written exactly so). A line is read comparing a word only
// where its rarest letter stands, and no further once it is listed.
class WordLines {
public:
    explicit WordLines(std::initializer_list<std::u16string_view> words)
        : m_words(words)
    {
        Q_ASSERT(words.size() <= 32);
        std::size_t k = 0;
        for (const std::u16string_view word : words) {
            m_rareAt[k] = rareLetterAt(word);
            m_wordsByLetter[word[m_rareAt[k]] & 0x7F] |= 1u << k;
#if defined(__SSE2__)
            Q_ASSERT(word.size() >= 2);
            m_pairAt[k] = std::min(m_rareAt[k], word.size() - 2);
            m_pairs[k] = { _mm_set1_epi8(static_cast<char>(word[m_pairAt[k]])),
                _mm_set1_epi8(static_cast<char>(word[m_pairAt[k] + 1])) };
#endif
            ++k;
        }
    }

    // Whether one of the words starts in `range` of `text` (as a word holds no line end, within the line).
    bool holds(const QString& text, TextRange range) const
    {
        return holds(reinterpret_cast<const char16_t*>(text.utf16()), text.size(), range);
    }

private:
    std::vector<std::u16string_view> m_words;
    std::array<std::uint32_t, 128> m_wordsByLetter {}; // bit k: the rarest letter of word k
    std::array<std::size_t, 32> m_rareAt {};
#if defined(__SSE2__)
    // Each word is looked for from where its rarest letter and the letter beside it start in it.
    struct Pair {
        __m128i first, second; // the pair's letters, each in every byte
    };
    std::array<Pair, 32> m_pairs {};
    std::array<std::size_t, 32> m_pairAt {};
#endif

    // Whether word `w` stands at `at` (within its line, as no word holds a line end).
    bool standsAt(const char16_t* units, qsizetype n, std::size_t w, qsizetype at) const
    {
        const std::u16string_view word = m_words[w];
        return at >= 0 && at + qsizetype(word.size()) <= n && std::equal(word.begin(), word.end(), units + at);
    }

    bool holds(const char16_t* units, qsizetype n, TextRange line) const
    {
        qsizetype i = line.start;
#if defined(__SSE2__)
        // Sixteen places of the line at a time tested for a word's pair of letters.
        const auto packed = [&](qsizetype at) {
            // Units above 0xFF pack to 0 or 0xFF, neither of them a letter.
            return _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at + 8)));
        };
        constexpr qsizetype kBlock = 16;
        const std::size_t count = m_words.size();
        for (; line.end - i >= kBlock && n - i > kBlock; i += kBlock) {
            const __m128i here = packed(i), next = packed(i + 1);
            __m128i hits = _mm_setzero_si128();
            for (std::size_t w = 0; w < count; ++w)
                hits = _mm_or_si128(hits,
                    _mm_and_si128(_mm_cmpeq_epi8(here, m_pairs[w].first), _mm_cmpeq_epi8(next, m_pairs[w].second)));
            for (auto mask = unsigned(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1) {
                const qsizetype at = i + std::countr_zero(mask);
                for (std::size_t w = 0; w < count; ++w) {
                    const std::u16string_view word = m_words[w];
                    if (units[at] == word[m_pairAt[w]] && units[at + 1] == word[m_pairAt[w] + 1]
                        && standsAt(units, n, w, at - qsizetype(m_pairAt[w])))
                        return true;
                }
            }
        }
#endif
        for (; i < line.end; ++i) {
            const char16_t c = units[i];
            if (c >= 128)
                continue;
            for (std::uint32_t candidates = m_wordsByLetter[c]; candidates != 0; candidates &= candidates - 1) {
                const auto w = std::size_t(std::countr_zero(candidates));
                if (standsAt(units, n, w, i - qsizetype(m_rareAt[w])))
                    return true;
            }
        }
        return false;
    }
};

// The matches of `pattern` in `text`, for a pattern whose matches never
// cross a line break and lie on the whole `lines` of `text`: only those are
// searched, each with the text around it in sight (word boundaries at its
// ends read as in the whole text), so the matches are those of a search of
// the whole text.
void appendMatches(const icu::RegexPattern* pattern, const QString& text, const std::vector<TextRange>& lines,
    std::vector<TextRange>& out)
{
    // A pattern or matcher ICU could not make, or a search it gave up on
    // (out of memory), fails the detector: finding nothing is not an answer.
    if (!pattern)
        throw Error("a name pattern could not be compiled");
    if (lines.empty())
        return;
    const icu::UnicodeString subject = alias(text);
    UErrorCode status = U_ZERO_ERROR;
    const ReusedIcuMatcher reused(*pattern, subject);
    icu::RegexMatcher* matcher = reused.get();
    if (!matcher)
        throw Error("the regular-expression engine refused the text");
    matcher->useTransparentBounds(true);
    for (const TextRange& line : lines) {
        matcher->region(line.start, line.end, status);
        while (U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status)) {
            const qsizetype start = matcher->start(status);
            const qsizetype end = matcher->end(status);
            if (U_FAILURE(status) || start < 0 || end > text.size() || end < start)
                continue;
            out.push_back({ start, end });
        }
        if (U_FAILURE(status))
            break;
    }
    matcher->useTransparentBounds(false);
    if (U_FAILURE(status))
        throw Error("the regular-expression engine failed on the text");
}

bool hasMatch(const icu::RegexPattern* pattern, const QString& text)
{
    if (!pattern)
        return false;
    const icu::UnicodeString subject = alias(text);
    UErrorCode status = U_ZERO_ERROR;
    const ReusedIcuMatcher reused(*pattern, subject);
    icu::RegexMatcher* matcher = reused.get();
    return matcher && matcher->find(status) && U_SUCCESS(status);
}

// ---- the library tagger ----

struct LoadedTagger {
    std::shared_ptr<const NameTagger> tagger;
    std::shared_ptr<const NameLexicon> lexicon;
    std::string error;
};

const LoadedTagger& loadedTagger()
{
    static const LoadedTagger loaded = [] {
        LoadedTagger out;
        try {
            out.lexicon = loadNameTaggerLexicon();
            out.tagger = std::make_shared<LexiconNameTagger>(out.lexicon);
        } catch (const Error& e) {
            out.error = e.what();
            qCWarning(lcNames) << "name tagger unavailable, no name will be tagged:" << out.error.c_str();
        }
        return out;
    }();
    return loaded;
}

// Calls `visit` with each word of `value` (letters and their marks) in lower
// case, until it returns true; whether one did.
template <typename Visit> bool anyLowerWord(QStringView value, Visit visit)
{
    std::u16string lower;
    qsizetype i = 0;
    const qsizetype n = value.size();
    while (i < n) {
        if (!value[i].isLetter()) {
            ++i;
            continue;
        }
        const qsizetype from = i;
        while (i < n && (value[i].isLetter() || value[i].isMark()))
            ++i;
        NameLexicon::lowerInto(value.sliced(from, i - from), lower);
        if (visit(lower))
            return true;
    }
    return false;
}

// Whether a word of the finding is a listed given name or surname that is not
// also an ordinary English word.
bool holdsListedName(const NameLexicon& lexicon, QStringView value)
{
    return anyLowerWord(value, [&](const std::u16string& lower) {
        const std::uint8_t kinds = lexicon.kinds(lower);
        return (kinds & (NameLexicon::givenName | NameLexicon::surname)) && !(kinds & NameLexicon::commonWord);
    });
}

// Whether `value` is one word of ASCII letters made of an ordinary word of three letters or more and "name", "code"
// or "date" ("Firstname", "LASTNAME", "ZipCode", "birthdate"): a field's label.
bool fieldLabel(const NameLexicon& lexicon, QStringView value)
{
    if (value.size() < 7 || value.size() > 16)
        return false;
    // Told by its last four letters first, as nearly every name ends otherwise.
    const QStringView tail = value.last(4);
    const auto endsIn = [&](const char16_t* word) {
        for (qsizetype k = 0; k < 4; ++k)
            if (char16_t(tail[k].unicode() | 0x20) != word[k])
                return false;
        return true;
    };
    if (!endsIn(u"name") && !endsIn(u"code") && !endsIn(u"date"))
        return false;
    if (!std::all_of(value.begin(), value.end(), [](QChar c) { return c.unicode() < 0x80 && c.isLetter(); }))
        return false;
    std::u16string lower;
    NameLexicon::lowerInto(value, lower);
    const std::u16string_view word(lower);
    if (!word.ends_with(u"name") && !word.ends_with(u"code") && !word.ends_with(u"date"))
        return false;
    const std::u16string_view head = word.substr(0, word.size() - 4);
    return (lexicon.kinds(head) & NameLexicon::commonWord) != 0;
}

// Whether a name carried from a line holds a word that points to a name: a listed given name or surname, or else
// words that are all of no list and no misspelling of a known word ("ZORBLAXIC LEVEL." on a line of its own is
// no one).
bool carriedNameHolds(const NameLexicon& lexicon, QStringView value)
{
    bool plain = true;
    const bool listed = anyLowerWord(value, [&](const std::u16string& lower) {
        const std::uint8_t kinds = lexicon.kinds(lower);
        if (kinds & (NameLexicon::givenName | NameLexicon::ambiguousGivenName | NameLexicon::surname))
            return true;
        plain = plain && kinds == 0 && !lexicon.isMisspelling(lower);
        return false;
    });
    return listed || plain;
}

// The function words of the other languages that are none of English, lower case; empty when a list cannot be read.
const std::unordered_set<std::u16string>& otherFunctionWords()
{
    static const std::unordered_set<std::u16string> words = [] {
        std::unordered_set<std::u16string> out;
        try {
            const auto read
                = [&](const char* code, const char* name, const std::function<void(std::u16string &&)>& add) {
                      readWordListFile(
                          resourcePath(QStringLiteral("languages/") + QLatin1String(code) + u'/' + QLatin1String(name)),
                          [&](QStringView word) {
                              std::u16string lower;
                              NameLexicon::lowerInto(word, lower);
                              if (lower.size() >= 2)
                                  add(std::move(lower));
                          });
                  };
            for (const char* code : { "es", "fr", "de", "it", "pt" })
                for (const char* name : { "stopwords.txt", "form-words.txt" })
                    read(code, name, [&](std::u16string&& word) { out.insert(std::move(word)); });
            read("en", "stopwords.txt", [&](std::u16string&& word) { out.erase(word); });
        } catch (const Error& e) {
            qCWarning(lcNames) << "function words unavailable, no phrase is read as another language's:" << e.what();
            out.clear();
        }
        return out;
    }();
    return words;
}

// Words of another language quoted in an English note and written without case information ('pt states "me
// duele mucho"', "MERCI BEAUCOUP"): a finding of two words or more of no listed name, all in lower case or all in
// capitals (its first letter aside), with a function word of another language of three letters or more in it or beside
// it on its line that is no English word, is that language's phrase, not a name. The English tagger takes two words of
// no list side by side for a name; such a word counts against that.
bool otherLanguagePhrase(const QString& text, TextRange r, const NameLexicon& lexicon)
{
    const QStringView value = QStringView(text).sliced(r.start, r.length());
    bool upper = false, lower = false, words = false;
    for (qsizetype k = 1; k < value.size(); ++k) {
        upper = upper || value[k].isUpper();
        lower = lower || value[k].isLower();
        words = words || value[k] == u' ';
    }
    if ((upper && lower) || !words)
        return false;
    const std::unordered_set<std::u16string>& other = otherFunctionWords();
    if (other.empty())
        return false;
    // Each word of the finding is of no English list, or such a function word ("merci" is a listed name too): a
    // listed name or an English word keeps it. Most findings are told by their first word.
    if (anyLowerWord(value, [&](const std::u16string& word) { return lexicon.kinds(word) && !other.contains(word); }))
        return false;
    // The finding and a word either side of it on its line, across a gap of a few characters.
    constexpr int kGap = 8;
    const auto apart = [](QChar c) { return !c.isLetter() && c != u'\n' && c != u'\r'; };
    qsizetype from = r.start, to = r.end;
    for (int k = 0; k < kGap && from > 0 && apart(text[from - 1]); ++k)
        --from;
    while (from > 0 && text[from - 1].isLetter())
        --from;
    for (int k = 0; k < kGap && to < text.size() && apart(text[to]); ++k)
        ++to;
    while (to < text.size() && text[to].isLetter())
        ++to;
    // One of three letters or more that is no English word at all is enough alone, others take two ("mal à la",
    // "merci beaucoup"), so that "son" or "per" before a name written in lower case is not one.
    int weak = 0;
    return anyLowerWord(QStringView(text).sliced(from, to - from), [&](const std::u16string& word) {
        if (!other.contains(word))
            return false;
        if (word.size() >= 3 && !lexicon.kinds(word))
            return true;
        return ++weak >= 2;
    });
}

// Paragraphs in another language (`foreign`, in text order, as foreignSpans
// gives them) are tagged by that language's cued tagger instead of the English
// passes, which take every unknown word for a name. Where the language was told
// on thin evidence the paragraph may still be English: an English finding there
// stays when it holds a listed name and the other language's tagger found
// nothing over it.
std::vector<DetectedEntity> withOtherLanguages(
    std::vector<DetectedEntity> english, const QString& text, const std::vector<LanguageSpan>& foreign)
{
    const std::shared_ptr<const NameLexicon> lexicon = loadedTagger().lexicon;
    std::vector<DetectedEntity> out;
    for (const LanguageSpan& span : foreign) {
        const auto tagger = LanguageSupport::tagger(span.language, lexicon);
        if (!tagger)
            continue;
        const QStringView part = QStringView(text).sliced(span.start, span.end - span.start);
        for (const NameToken& token : tagger->tokens(part)) {
            const auto type = category(token.tag);
            if (!type)
                continue;
            const qsizetype start = span.start + token.start;
            out.push_back(finding(*type, text, { start, start + token.length }));
        }
    }
    const std::size_t foreignFound = out.size();
    out.reserve(foreignFound + english.size());
    const auto overlaps = [](const TextRange& a, const TextRange& b) { return a.start < b.end && b.start < a.end; };
    const auto kept = [&](const DetectedEntity& f) {
        if (!f.locus.isText())
            return true;
        const TextRange r = f.locus.range();
        bool unsure = false;
        // The spans follow one another without overlapping: those meeting the range stand together, from the
        // first ending past its start.
        const auto first = std::partition_point(
            foreign.begin(), foreign.end(), [&](const LanguageSpan& s) { return s.end <= r.start; });
        for (auto s = first; s != foreign.end() && s->start < r.end; ++s) {
            if (!overlaps(r, { s->start, s->end }))
                continue;
            if (s->sure)
                return false;
            unsure = true;
        }
        if (!unsure)
            return true;
        if (!lexicon || !holdsListedName(*lexicon, QStringView(text).sliced(r.start, r.end - r.start)))
            return false;
        return std::none_of(out.begin(), out.begin() + std::ptrdiff_t(foreignFound),
            [&](const DetectedEntity& g) { return g.locus.isText() && overlaps(r, g.locus.range()); });
    };
    for (auto& f : english)
        if (kept(f))
            out.push_back(std::move(f));
    return out;
}

// The names the library tagger finds in lines set into the carrier sentence, by the line's text, on one thread: what
// a line carries depends on its text alone, and texts repeat lines (a form's or a template's, a log's). Bounded:
// full, it starts afresh.
class CarriedLines {
public:
    static constexpr std::size_t kMostUnits = std::size_t(1) << 18;
    static constexpr std::size_t kMostLines = std::size_t(1) << 13;

    static CarriedLines& forThread()
    {
        thread_local CarriedLines memo;
        return memo;
    }

    // The names of `line`, as ranges within it, if it was carried before.
    const std::vector<TextRange>* find(std::u16string_view line) const
    {
        const auto it = m_lines.find(line);
        return it == m_lines.end() ? nullptr : &it->second;
    }

    void remember(std::u16string_view line, std::vector<TextRange> names)
    {
        if (line.size() > kMostUnits / 16)
            return;
        if (m_units + line.size() > kMostUnits || m_lines.size() >= kMostLines) {
            m_lines.clear();
            m_units = 0;
        }
        m_units += line.size();
        m_lines.emplace(std::u16string(line), std::move(names));
    }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>()(s); }
    };
    std::unordered_map<std::u16string, std::vector<TextRange>, Hash, std::equal_to<>> m_lines;
    std::size_t m_units = 0;
};

// Whether "Dear" stands right before `start`, a space or two apart.
bool afterSalutation(const QString& text, qsizetype start)
{
    qsizetype p = start;
    while (p > 0 && start - p < 2 && text[p - 1] == u' ')
        --p;
    return p < start && p >= 4 && QStringView(text).sliced(p - 4, 4).compare(u"dear", Qt::CaseInsensitive) == 0
        && (p == 4 || !text[p - 5].isLetterOrNumber());
}

// ---- the passes ----

// A name a pass found: its range of the scanned text and its tag. The finding itself, with a copy of its
// text, is made only for the names that stay after the passes are merged.
struct TaggedRange {
    TextRange range;
    NameTag tag = NameTag::none;
};

class Pass {
public:
    Pass(const NameTagger& tagger, const QString& text)
        : m_tagger(tagger)
        , m_text(text)
        , m_index(text)
    {
    }

    // Tags the text as written, keeping where the line pass can find a name.
    std::vector<TaggedRange> tagWritten() { return found(m_tagger.namesWithNameRuns(m_text, m_nameRuns)); }

    // Tags the text title-cased, if that changes it: read where the text is when title-casing moves no unit,
    // else from a title-cased copy.
    std::vector<TaggedRange> tagTitleCased() const
    {
        const TitleCasing casing(m_text, m_index);
        switch (casing.reading()) {
        case TitleCasing::Reading::unchanged:
            break;
        case TitleCasing::Reading::inPlace: {
            const std::vector<NameToken> tokens = m_tagger.namesRewritten(m_text, casing);
            // Read in place, over the same clusters: where each unit is one, every range stays as it is.
            return m_index.isTrivial() ? found(tokens) : found(tokens, m_index);
        }
        case TitleCasing::Reading::moved: {
            const QString cased = NameEntityDetector::titleCased(m_text);
            const std::vector<NameToken> tokens = m_tagger.names(cased);
            return found(tokens, GraphemeIndex(cased));
        }
        }
        return {};
    }

    // Each line set into a carrier sentence; two-word personal names only.
    // A name of two words or more lies within one of the tagger's name runs,
    // and a name kept holds a space: a line is left out unless a run holds a
    // space within it.
    std::vector<TaggedRange> carriedLineNames() const
    {
        std::vector<TaggedRange> out;
        // The lines each run meets, from the line holding its start on, never one carried before. A line
        // end is a cluster of its own, but for CR and LF, one cluster that reads here as a line end and an
        // empty line, which carries nothing.
        const qsizetype n = m_text.size();
        const auto* units = reinterpret_cast<const char16_t*>(m_text.utf16());
        qsizetype next = 0; // where the lines not carried yet begin
        for (const TextStretch& run : m_nameRuns) {
            const qsizetype runEnd = run.start + run.length;
            qsizetype lineStart = lineStartBefore(units, std::max(next, run.start), next);
            while (lineStart < runEnd) {
                // Up to the run's start, the line was read going back.
                const qsizetype from = std::max(lineStart, run.start);
                const qsizetype lineEnd = lineEndFrom(units, from, n);
                // A line the run passes over without a space may still be carried for a later run on it.
                if (lineEnd > run.start
                    && std::find(units + from, units + std::min(lineEnd, runEnd), u' ')
                        != units + std::min(lineEnd, runEnd)) {
                    carryLine({ lineStart, lineEnd }, out);
                    next = lineEnd + 1;
                }
                lineStart = lineEnd + 1;
            }
        }
        return out;
    }

    // Whether one of the titles stands within the 8 characters before `start`.
    bool isPrecededByTitle(qsizetype start) const
    {
        const auto* pattern = patterns().title.get();
        const auto g = m_index.graphemeOffset(start);
        if (!pattern || !g)
            return false;
        QString window;
        for (qint64 k = std::max<qint64>(0, *g - 8); k < *g; ++k) {
            const qsizetype from = m_index.boundary(k);
            const QStringView cluster = QStringView(m_text).sliced(from, m_index.boundary(k + 1) - from);
            if (isLineEnd(firstScalar(cluster)))
                window += u' ';
            else
                window += cluster;
        }
        return hasMatch(pattern, window);
    }

    // `byStart` holds the ranges of `found`, in order of their starts.
    std::vector<DetectedEntity> dropNamesThatAreNotNames(
        std::vector<DetectedEntity> found, const std::vector<TextRange>& byStart) const
    {
        // Only a one-word name goes, for a frame holding it. A frame is written in the characters of
        // inFrame alone, so its frame word stands in the stretch of them around the name: the frames are
        // looked for on the lines where such a stretch holds a frame word.
        const auto* units = reinterpret_cast<const char16_t*>(m_text.utf16());
        const qsizetype n = m_text.size();
        std::vector<TextRange> names;
        for (const TextRange& r : byStart)
            if (oneWord(QStringView(m_text).sliced(r.start, r.length())))
                names.push_back(r);
        if (names.empty())
            return found;
        static const WordLines frameWords(kFrameWords);
        std::vector<TextRange> lines;
        qsizetype next = 0; // where the lines not listed yet begin
        qsizetype readTo = 0; // where the stretch read last ends: a name before it stands in it, or in none
        for (const TextRange& r : names) {
            if (r.start < next || r.start < readTo)
                continue;
            // A name of units that may stand in a frame lies in the stretch of them from its start.
            const qsizetype stretchEnd = frameStretchEnd(units, r.start, n);
            if (stretchEnd < r.end)
                continue;
            const TextRange stretch { frameStretchStart(units, r.start), stretchEnd };
            readTo = stretch.end;
            if (!frameWords.holds(m_text, stretch))
                continue;
            const qsizetype lineEnd = lineEndFrom(units, stretch.end, n);
            lines.push_back({ lineStartBefore(units, stretch.start, next), lineEnd });
            next = lineEnd + 1;
        }
        std::vector<TextRange> frames;
        appendMatches(patterns().eponym.get(), m_text, lines, frames);
        appendMatches(patterns().instrument.get(), m_text, lines, frames);
        if (frames.empty())
            return found;
        std::vector<DetectedEntity> kept;
        kept.reserve(found.size());
        for (auto& f : found) {
            if (!f.locus.isText() || !isNotAName(f, frames))
                kept.push_back(std::move(f));
        }
        return kept;
    }

private:
    const NameTagger& m_tagger;
    const QString& m_text;
    GraphemeIndex m_index;
    std::vector<TextStretch> m_nameRuns; // sorted

    // The tokens that name something, as they are.
    static std::vector<TaggedRange> found(const std::vector<NameToken>& tokens)
    {
        std::vector<TaggedRange> out;
        for (const NameToken& token : tokens)
            if (namesSomething(token.tag))
                out.push_back({ { token.start, token.start + token.length }, token.tag });
        return out;
    }

    // Carries each token's range of a title-cased text, whose clusters `tagIndex` holds, over to the scanned
    // text by its position in user-perceived characters.
    std::vector<TaggedRange> found(const std::vector<NameToken>& tokens, const GraphemeIndex& tagIndex) const
    {
        std::vector<TaggedRange> out;
        for (const NameToken& token : tokens) {
            if (!namesSomething(token.tag))
                continue;
            const auto lo = tagIndex.graphemeOffset(token.start);
            const auto hi = tagIndex.graphemeOffset(token.start + token.length);
            if (!lo || !hi)
                continue;
            const auto start = m_index.utf16Offset(*lo);
            const auto end = m_index.utf16Offset(*hi);
            if (!start || !end)
                continue;
            out.push_back({ { *start, *end }, token.tag });
        }
        return out;
    }

    void carryLine(TextRange line, std::vector<TaggedRange>& out) const
    {
        if (line.isEmpty())
            return;
        const QStringView part = QStringView(m_text).sliced(line.start, line.length());
        // The library's tagger, which lives as long as the process, reads a line the same wherever it stands.
        if (&m_tagger != loadedTagger().tagger.get()) {
            carryLineAnew(line, out);
            return;
        }
        CarriedLines& memo = CarriedLines::forThread();
        const std::u16string_view key(reinterpret_cast<const char16_t*>(part.utf16()), std::size_t(part.size()));
        if (const std::vector<TextRange>* names = memo.find(key)) {
            for (const TextRange& r : *names)
                out.push_back({ { line.start + r.start, line.start + r.end }, NameTag::personalName });
            return;
        }
        const std::size_t before = out.size();
        carryLineAnew(line, out);
        std::vector<TextRange> names;
        names.reserve(out.size() - before);
        for (auto it = out.begin() + std::ptrdiff_t(before); it != out.end(); ++it)
            names.push_back({ it->range.start - line.start, it->range.end - line.start });
        memo.remember(key, std::move(names));
    }

    void carryLineAnew(TextRange line, std::vector<TaggedRange>& out) const
    {
        const QStringView part = QStringView(m_text).sliced(line.start, line.length());
        const qsizetype partStart = kCarrierPrefix.size();
        const qsizetype partEnd = partStart + line.length();
        for (const NameToken& token : m_tagger.longNamesBetween(kCarrierPrefix, part, kCarrierSuffix)) {
            if (token.tag != NameTag::personalName)
                continue;
            const qsizetype start = token.start;
            const qsizetype end = token.start + token.length;
            if (start < partStart || end > partEnd || end <= start)
                continue;
            if (!twoWords(part.sliced(start - partStart, end - start)))
                continue;
            if (const auto& lexicon = loadedTagger().lexicon;
                lexicon && !carriedNameHolds(*lexicon, part.sliced(start - partStart, end - start)))
                continue;
            const TextRange range { line.start + (start - partStart), line.start + (end - partStart) };
            out.push_back({ range, NameTag::personalName });
        }
    }

    bool isNotAName(const DetectedEntity& f, const std::vector<TextRange>& frames) const
    {
        const TextRange r = f.locus.range();
        std::vector<TextRange> containing;
        for (const TextRange& frame : frames)
            if (frame.start <= r.start && r.end <= frame.end)
                containing.push_back(frame);
        if (containing.empty() || !oneWord(f.value))
            return false;
        if (isPrecededByTitle(r.start))
            return false;
        for (const TextRange& frame : containing)
            if (frameHoldsGivenName(frame))
                return false;
        return true;
    }

    bool frameHoldsGivenName(TextRange frame) const
    {
        qsizetype i = frame.start;
        while (i < frame.end) {
            while (i < frame.end && !m_text[i].isLetter())
                ++i;
            const qsizetype start = i;
            while (i < frame.end && m_text[i].isLetter())
                ++i;
            if (i > start && CommonNameDetector::isListed(fullLowercase(m_text.mid(start, i - start))))
                return true;
        }
        return false;
    }
};

// ---- names a statement about them points at ----

// The kinds of the plain word of letters `word`, or nullopt when it holds anything else.
std::optional<std::uint8_t> plainKinds(const NameLexicon& lexicon, QStringView word, std::u16string& lower)
{
    if (word.isEmpty() || word.size() > 40)
        return std::nullopt;
    for (const QChar c : word)
        if (!c.isLetter())
            return std::nullopt;
    NameLexicon::lowerInto(word, lower);
    return lexicon.kinds(lower);
}

constexpr std::uint8_t kNameKinds = NameLexicon::givenName | NameLexicon::ambiguousGivenName | NameLexicon::surname;

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Whether `line` from `at` reads, in any letter case, as `word` followed by a space; `at` is moved past both.
bool readWord(QStringView line, qsizetype& at, std::u16string_view word)
{
    const qsizetype n = qsizetype(word.size());
    if (at + n >= line.size() || line[at + n] != u' ')
        return false;
    for (qsizetype k = 0; k < n; ++k)
        if (line[at + k].toLower().unicode() != word[std::size_t(k)])
            return false;
    at += n + 1;
    return true;
}

// "FOREST, HUNTER IS A 62 YO M ADMITTED…", "bell, sunny 71 y/o f": a line that opens with a surname (or a word of
// no list), a comma and a given name, and goes on with the age of the one it is about, names the patient, even when
// both words are ordinary words as well (capitals say nothing of them). The names so opening a line, in order.
std::vector<TaggedRange> agedOpenings(const QString& text, const NameLexicon& lexicon)
{
    std::vector<TaggedRange> out;
    std::u16string lower;
    const QStringView all(text);
    const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
    qsizetype lineStart = 0;
    while (lineStart < all.size()) {
        const qsizetype lineEnd = lineEndFrom(units, lineStart, all.size());
        // Only a line that opens with a word of letters and a comma soon after is read further, past a label of
        // one word and a colon that may open it ("TRIAGE: STERLING, MASON 58 YO M").
        QStringView line = all.sliced(lineStart, std::min<qsizetype>(lineEnd - lineStart, 120));
        qsizetype at = 0;
        while (at < line.size() && at < 40 && isAsciiLetter(line[at]))
            ++at;
        if (at >= 2 && at + 1 < line.size() && line[at] == u':' && line[at + 1] == u' ') {
            qsizetype past = at + 1;
            while (past < line.size() && line[past] == u' ')
                ++past;
            line = line.sliced(past);
            lineStart += past;
            at = 0;
            while (at < line.size() && at < 40 && isAsciiLetter(line[at]))
                ++at;
        }
        if (at >= 2 && at < line.size() && line[at] == u',') {
            const QStringView surname = line.first(at);
            qsizetype given = at + 1;
            while (given < line.size() && line[given] == u' ')
                ++given;
            qsizetype givenEnd = given;
            while (givenEnd < line.size() && givenEnd - given <= 40 && isAsciiLetter(line[givenEnd]))
                ++givenEnd;
            qsizetype after = givenEnd;
            // The age, after "is a" or a comma or straight on.
            if (after < line.size() && line[after] == u',')
                ++after;
            if (after < line.size() && line[after] == u' ')
                ++after;
            const qsizetype statement = after;
            if (!(readWord(line, after, u"is") && readWord(line, after, u"a")))
                after = statement;
            const auto surnameKinds = plainKinds(lexicon, surname, lower);
            // A listed surname, or a word of no list that is no misspelling of a known word ("KOWALCZYK, HOPE").
            const bool surnameLike = surnameKinds
                && (*surnameKinds == 0
                        ? !lexicon.isMisspelling(lower)
                        : (*surnameKinds & NameLexicon::surname) && !(*surnameKinds & NameLexicon::clinical));
            if (surnameLike && givenEnd - given >= 2 && ClinicalVocabulary::statesAge(line, after)) {
                const auto givenKinds = plainKinds(lexicon, line.sliced(given, givenEnd - given), lower);
                if (givenKinds && (*givenKinds & (NameLexicon::givenName | NameLexicon::ambiguousGivenName))
                    && !(*givenKinds & NameLexicon::clinical))
                    out.push_back({ { lineStart, lineStart + givenEnd }, NameTag::personalName });
            }
        }
        lineStart = lineEnd + 1;
    }
    return out;
}

// "pt sandy bishop (goes by sunny)", "MOTHER ROSE HUNTER (AKA RO)": the words right before a bracket that says
// what someone goes by are that person's name. `names` are the names a pass found, in order; for each that follows
// such a bracket, the one to three words before it on its line, a space or a comma and a space apart, that are in
// a name list or in no list (an ordinary or clinical word, or a misspelling of a known word, ends them), one of
// them in a name list; in order.
std::vector<TaggedRange> namesBeforeNicknames(
    const QString& text, const std::vector<TaggedRange>& names, const NameLexicon& lexicon)
{
    std::vector<TaggedRange> out;
    std::u16string lower;
    const QStringView all(text);
    for (const TaggedRange& name : names) {
        if (name.tag != NameTag::personalName)
            continue;
        // Back over the cue to the bracket: "(goes by ", "(go by ", "(aka ", "(a.k.a. ", "(nicknamed ", "(prefers ".
        // Most names follow no such cue: told first by the letter before the space before them.
        const qsizetype at = name.range.start;
        if (at < 4 || all[at - 1] != u' ')
            continue;
        const char16_t last = all[at - 2].unicode() | 0x20;
        if (last != u'y' && last != u'a' && last != u'd' && last != u's' && last != u'.')
            continue;
        qsizetype open = -1;
        for (qsizetype k = at - 1; k >= 0 && at - k <= 16; --k) {
            if (all[k] == u'\n')
                break;
            if (all[k] == u'(') {
                open = k;
                break;
            }
        }
        if (open < 1)
            continue;
        const QString cue = all.sliced(open + 1, at - open - 1).toString().toLower().simplified();
        if (cue != u"goes by" && cue != u"go by" && cue != u"aka" && cue != u"a.k.a." && cue != u"nicknamed"
            && cue != u"prefers")
            continue;
        // The words before the bracket, on its line, separated by single spaces.
        qsizetype end = open;
        while (end > 0 && all[end - 1] == u' ')
            --end;
        qsizetype first = end;
        int words = 0;
        bool listed = false;
        qsizetype cursor = end;
        while (words < 3 && cursor > 0) {
            qsizetype start = cursor;
            while (start > 0 && all[start - 1].isLetter())
                --start;
            if (start == cursor)
                break;
            const auto kinds = plainKinds(lexicon, all.sliced(start, cursor - start), lower);
            if (!kinds || (*kinds & NameLexicon::clinical))
                break;
            const bool nameWord = (*kinds & kNameKinds) != 0;
            if (!nameWord && (*kinds != 0 || lexicon.isMisspelling(lower)))
                break;
            listed = listed || nameWord;
            first = start;
            ++words;
            // Words a space apart, or a comma and a space ("temple, mark (goes by skip)").
            if (start == 0 || all[start - 1] != u' ')
                break;
            cursor = start - 1;
            if (cursor > 0 && all[cursor - 1] == u',')
                --cursor;
        }
        if (words >= 1 && listed)
            out.push_back({ { first, end }, NameTag::personalName });
    }
    return out;
}

// The findings of the passes, merged: a new finding is added unless it
// overlaps one that reaches outside it, and the findings it covers are
// replaced. Keeps insertion order. The findings kept never overlap, so in
// order of their starts they are also in order of their ends: a pass's
// names, which never overlap one another either, are merged in one walk.
class FindingList {
public:
    // The first pass's names, which never overlap.
    explicit FindingList(const std::vector<TaggedRange>& first) { merge(first); }

    void merge(const std::vector<TaggedRange>& incoming)
    {
        // In runs that do not overlap within (every pass gives such a list, in order): whether one of them
        // stays depends only on the findings before the run.
        std::size_t from = 0;
        while (from < incoming.size()) {
            std::size_t to = from;
            qsizetype reach = std::numeric_limits<qsizetype>::min();
            for (; to < incoming.size(); ++to) {
                const TextRange r = incoming[to].range;
                if (r.isEmpty())
                    continue;
                if (r.start < reach)
                    break;
                reach = r.end;
            }
            mergeRun(incoming.begin() + std::ptrdiff_t(from), incoming.begin() + std::ptrdiff_t(to));
            from = to;
        }
    }

    // The findings left, in the order they came, with their values taken from `text`; `byStart` becomes
    // their ranges in order of their starts.
    std::vector<DetectedEntity> take(const QString& text, std::vector<TextRange>& byStart)
    {
        std::vector<DetectedEntity> out;
        out.reserve(m_byStart.size());
        byStart.clear();
        byStart.reserve(m_byStart.size());
        for (const std::uint32_t k : m_byStart)
            byStart.push_back({ qsizetype(m_slots[k].start), qsizetype(m_slots[k].end) });
        m_byStart = {};
        // The empty ones, never dropped nor listed by start, where they start.
        const std::size_t listed = byStart.size();
        for (const auto& slot : m_slots)
            if (slot.alive && slot.end <= slot.start)
                byStart.push_back({ qsizetype(slot.start), qsizetype(slot.end) });
        if (byStart.size() != listed)
            std::stable_sort(byStart.begin(), byStart.end(),
                [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
        // The values are copied into one block.
        qsizetype total = 0;
        qsizetype alive = 0;
        for (const auto& slot : m_slots)
            if (slot.alive) {
                total += qsizetype(slot.end - slot.start);
                ++alive;
            }
        if (alive == 0) {
            m_slots = {};
            return out;
        }
        ValueBlock block(total, alive);
        const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
        // The type of each tag, made once.
        std::array<std::optional<EntityType>, 5> types;
        for (const auto& slot : m_slots) {
            if (!slot.alive)
                continue;
            std::optional<EntityType>& type = types.at(static_cast<std::size_t>(slot.tag));
            if (!type)
                type = category(slot.tag);
            QString value = block.copy(units + slot.start, qsizetype(slot.end - slot.start));
            // Made in place, as DetectedEntity::make makes it.
            out.emplace_back(DetectedEntity::newId(), *type, std::move(value), kConfidence, DetectionSource::nlTagger,
                Locus::text({ slot.start, slot.end }), std::nullopt, Disposition::redact);
        }
        m_slots = {};
        return out;
    }

private:
    // Kept small: a long text holds many names. Offsets fit in 32 bits, as the tagger reads no longer text.
    struct Slot {
        std::uint32_t start = 0;
        std::uint32_t end = 0;
        NameTag tag = NameTag::none;
        bool alive = true;
    };
    std::vector<Slot> m_slots;
    std::vector<std::uint32_t> m_byStart; // the slots alive and not empty, by start

    void mergeRun(std::vector<TaggedRange>::const_iterator first, std::vector<TaggedRange>::const_iterator last)
    {
        std::vector<std::uint32_t> byStart;
        byStart.reserve(m_byStart.size() + std::size_t(last - first));
        std::size_t next = 0; // the first finding kept that may meet a later name
        for (auto it = first; it != last; ++it) {
            const TextRange nr = it->range;
            if (nr.isEmpty()) {
                add(*it);
                continue;
            }
            while (next < m_byStart.size() && m_slots[m_byStart[next]].end <= nr.start)
                byStart.push_back(m_byStart[next++]);
            std::size_t past = next;
            bool covers = true;
            for (; past < m_byStart.size() && m_slots[m_byStart[past]].start < nr.end; ++past) {
                const Slot& e = m_slots[m_byStart[past]];
                covers = covers && nr.start <= e.start && e.end <= nr.end;
            }
            if (!covers)
                continue;
            for (; next < past; ++next)
                m_slots[m_byStart[next]].alive = false;
            byStart.push_back(add(*it));
        }
        byStart.insert(byStart.end(), m_byStart.begin() + std::ptrdiff_t(next), m_byStart.end());
        m_byStart = std::move(byStart);
    }

    std::uint32_t add(const TaggedRange& f)
    {
        m_slots.push_back(
            { static_cast<std::uint32_t>(f.range.start), static_cast<std::uint32_t>(f.range.end), f.tag });
        return static_cast<std::uint32_t>(m_slots.size() - 1);
    }
};

} // namespace

NameEntityDetector::NameEntityDetector() = default;

NameEntityDetector::NameEntityDetector(std::shared_ptr<const NameTagger> tagger)
    : m_tagger(std::move(tagger))
{
}

std::shared_ptr<const NameTagger> NameEntityDetector::libraryTagger()
{
    const LoadedTagger& loaded = loadedTagger();
    if (!loaded.tagger)
        throw Error(loaded.error);
    return loaded.tagger;
}

QString NameEntityDetector::titleCased(const QString& text)
{
    const GraphemeIndex index(text);
    const qsizetype n = text.size();
    const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
    // Written in place; a cluster can map to more units than it had (U+01F0 to "J" and U+030C).
    QString out(n, Qt::Uninitialized);
    QChar* to = out.data();
    qsizetype at = 0;
    const auto put = [&](QStringView s) {
        if (at + s.size() > out.size()) {
            out.resize(std::max(at + s.size(), out.size() + out.size() / 2));
            to = out.data();
        }
        std::copy(s.begin(), s.end(), to + at);
        at += s.size();
    };
    bool wordStart = true;
    // Plain ASCII, the common case, without a string per character.
    const auto putAscii = [&](char16_t c) {
        c = titleCasedAscii(c, wordStart);
        if (at == out.size())
            put(QStringView(&c, 1));
        else
            to[at++] = QChar(c);
    };
    const auto mapAscii = [&](char16_t c) { return titleCasedAscii(c, wordStart); };
    for (qsizetype i = 0; i < n;) {
        // An ASCII unit before another one is a cluster of its own, or CR before LF, which reads the same
        // as two: neither is a letter or a digit, both stay as they are and start a word. A run of them at
        // once, while the copy has room: whole blocks first (the unit after a block ASCII too), then one
        // unit at a time.
        constexpr qsizetype kBlock = 16;
        while (n - i > kBlock && at + kBlock <= out.size()) {
            char16_t any = units[i + kBlock];
            for (qsizetype k = 0; k < kBlock; ++k)
                any |= units[i + k];
            if (any >= 0x80)
                break;
            for (qsizetype k = 0; k < kBlock; ++k)
                to[at + k] = QChar(mapAscii(units[i + k]));
            i += kBlock;
            at += kBlock;
        }
        while (i < n && units[i] < 0x80 && (i + 1 == n || units[i + 1] < 0x80) && at < out.size())
            to[at++] = QChar(mapAscii(units[i++]));
        if (i == n)
            break;
        if (units[i] < 0x80 && (i + 1 == n || units[i + 1] < 0x80)) {
            putAscii(units[i]);
            ++i;
            continue;
        }
        const qsizetype end = index.boundary(index.clusterAt(i) + 1);
        const QStringView cluster = QStringView(text).sliced(i, end - i);
        i = end;
        if (cluster.size() == 1 && cluster[0].unicode() < 0x80) {
            putAscii(cluster[0].unicode());
            continue;
        }
        const char32_t first = firstScalar(cluster);
        if (QChar::isLetter(first)) {
            put(titleCasedCluster(cluster, wordStart));
            wordStart = false;
        } else {
            put(cluster);
            wordStart = u_getNumericValue(static_cast<UChar32>(first)) == U_NO_NUMERIC_VALUE;
        }
    }
    out.truncate(at);
    return out;
}

std::vector<DetectedEntity> NameEntityDetector::detect(const DetectionInput& input, std::stop_token stop) const
{
    return joinedBlocks([&](const FindingBlocks& keep) { detectInBlocks(input, stop, keep); });
}

void NameEntityDetector::detectInBlocks(
    const DetectionInput& input, std::stop_token stop, const FindingBlocks& keep) const
{
    const QString* text = input.textValue();
    const bool oneChunk = m_tagger || !text || lineChunks(*text, LineChunkLayout::current()).size() < 2;
    const NameLexicon* const lexicon = oneChunk ? nullptr : loadedTagger().lexicon.get();
    if (!lexicon) {
        if (std::vector<DetectedEntity> found
            = detectLineLocal(input, stop, std::bind_front(&NameEntityDetector::detectText, this));
            !found.empty())
            keep(std::move(found));
        return;
    }
    // A long text is read a chunk at a time and is one text still: a name established in one chunk is a name in
    // every other (a letter's signature, a document's headers read after its body). Each chunk's findings are
    // handed on as they come, with only where they stand kept here to read the names they establish.
    std::vector<NameSpot> spots;
    detectLineLocal(
        input, stop, std::bind_front(&NameEntityDetector::detectText, this), [&](std::vector<DetectedEntity>&& block) {
            const std::vector<NameSpot> blockSpots = nameSpotsOf(block);
            spots.insert(spots.end(), blockSpots.begin(), blockSpots.end());
            if (!block.empty())
                keep(std::move(block));
        });
    throwIfStopped(stop);
    std::vector<DetectedEntity> added = namesOfEveryChunk(spots, *text, *lexicon);
    std::vector<NameSpot>().swap(spots);
    throwIfStopped(stop);
    // An added mention is judged as an eponym with the words a hyphen joins it to ("Salter-Harris II fracture"),
    // as its chunk judged the finding that held them.
    const auto compound = [&](TextRange r) {
        const auto letter = [&](qsizetype k) { return k >= 0 && k < text->size() && (*text)[k].isLetter(); };
        while (r.start > 1 && (*text)[r.start - 1] == u'-' && letter(r.start - 2)) {
            r.start -= 1;
            while (letter(r.start - 1))
                --r.start;
        }
        while (r.end < text->size() && (*text)[r.end] == u'-' && letter(r.end + 1)) {
            r.end += 1;
            while (letter(r.end))
                ++r.end;
        }
        return r;
    };
    added.erase(std::remove_if(added.begin(), added.end(),
                    [&](const DetectedEntity& f) {
                        const bool person = f.type.kind() == EntityType::Kind::name;
                        const TextRange whole = compound(f.locus.range());
                        return Eponyms::isEponym(*text, f.locus.range(), person)
                            || (whole != f.locus.range() && Eponyms::isEponym(*text, whole, person));
                    }),
        added.end());
    if (!added.empty())
        keep(std::move(added));
}

WholeTextDetect NameEntityDetector::lineLocal() const
{
    // Not line-local: the chunks of a long text are read together at the end (detect).
    return {};
}

std::vector<DetectedEntity> NameEntityDetector::detectText(const QString& whole, std::stop_token stop) const
{
    const QString* text = &whole;
    const std::shared_ptr<const NameTagger> tagger = m_tagger ? m_tagger : libraryTagger();
    Pass pass(*tagger, *text);

    const std::vector<TaggedRange> written = pass.tagWritten();
    FindingList found(written);
    throwIfStopped(stop);
    found.merge(pass.tagTitleCased());
    throwIfStopped(stop);
    found.merge(pass.carriedLineNames());
    throwIfStopped(stop);
    if (!m_tagger)
        if (const auto& lexicon = loadedTagger().lexicon) {
            found.merge(namesBeforeNicknames(*text, written, *lexicon));
            found.merge(agedOpenings(*text, *lexicon));
        }
    std::vector<TextRange> byStart;
    std::vector<DetectedEntity> taken = found.take(*text, byStart);
    std::vector<DetectedEntity> names = wholeUserNames(pass.dropNamesThatAreNotNames(std::move(taken), byStart), *text);
    if (m_tagger)
        return names; // a tagger handed in reads every text as it is
    if (const auto& lexicon = loadedTagger().lexicon) {
        names = withoutTabsAndFormulas(std::move(names), *text, *lexicon);
        std::erase_if(names, [&](const DetectedEntity& f) {
            return f.locus.isText() && f.type.kind() == EntityType::Kind::name
                && otherLanguagePhrase(*text, f.locus.range(), *lexicon);
        });
    }
    // A field's label made of an ordinary word and "name", "code" or "date" run together ("Firstname", "Lastname",
    // "Zipcode", "Birthdate"), as a header row names its columns: no one's name.
    if (const auto& lexicon = loadedTagger().lexicon)
        std::erase_if(names, [&](const DetectedEntity& f) {
            return f.locus.isText() && f.type.kind() == EntityType::Kind::name
                && fieldLabel(*lexicon, text->sliced(f.locus.range().start, f.locus.range().length()));
        });
    const std::vector<LanguageSpan> foreign = LanguageSupport::foreignSpans(*text);
    if (!foreign.empty()) {
        throwIfStopped(stop);
        names = withOtherLanguages(std::move(names), *text, foreign);
    }
    // A single word in lower case before a clock time or a dose is a word of the note, and no evidence for its
    // other mentions.
    std::erase_if(names, [&](const DetectedEntity& f) {
        if (!f.locus.isText() || f.type.kind() != EntityType::Kind::name)
            return false;
        const TextRange r = f.locus.range();
        return !text->sliced(r.start, r.length()).contains(u' ')
            && ClinicalVocabulary::beforeTimeOrDose(*text, r.start, r.end);
    });
    // An eponym is none wherever it stands, and no evidence for other mentions of its words either ("sinal de
    // Murphy negativo" makes no name of every "negativo").
    // A person's name that a relation word or a label points at stays one ("Daughter Grace Monitor called").
    const auto eponym = [&](const DetectedEntity& f) {
        const bool person = f.type.kind() == EntityType::Kind::name;
        return f.locus.isText() && Eponyms::isEponymOrFrameHead(*text, f.locus.range(), person)
            && !(person && pointedAtName(*text, f.locus.range().start));
    };
    std::erase_if(names, eponym);
    // Single words the lists or their place tell as no person's name, unless a title, a label or a relation word
    // points at them:
    // - a listed eponym alone that is no given name, ordinary word (as "Hope", "Hunter" and "Winter" are) or surname
    //   but one of the hand-kept list ("Romberg negative", "Duret haemorrhage"), or joined by hyphens to other words
    //   ("Virchow-Robin spaces"); where a name found on evidence is written so, it is found again as its mention;
    // - a word in lower case that is a function word of another language ("said merci");
    // - a word of no list that stands where a listed eponym would, before a dose, a strength or a drug's form, or
    //   where a drug does (after "started on", in a list with a drug): an eponym or a brand name the lists miss
    //   ("Brugada pattern", "Tenckhoff catheter", "Madopar 125 mg", "Voltaren gel", "taking the Aleve").
    if (const auto& lexicon = loadedTagger().lexicon) {
        std::u16string lower;
        std::erase_if(names, [&](const DetectedEntity& f) {
            if (!f.locus.isText() || f.type.kind() != EntityType::Kind::name)
                return false;
            const TextRange r = f.locus.range();
            const QStringView value = QStringView(*text).sliced(r.start, r.length());
            if (value.size() < 3 || value.size() > 40)
                return false;
            bool hyphen = false, lowerCase = true, letters = true;
            for (const QChar c : value) {
                if (c == u'-')
                    hyphen = true;
                else if (!c.isLetter() && c != u'\'' && c != QChar(0x2019))
                    return false;
                letters = letters && c.isLetter();
                lowerCase = lowerCase && !c.isUpper();
            }
            if (lowerCase) {
                return !hyphen && letters && value.size() <= 12
                    && LanguageSupport::otherLanguageFunctionWord(std::u16string_view(
                        reinterpret_cast<const char16_t*>(value.utf16()), std::size_t(value.size())))
                    && !pointedAtName(*text, r.start);
            }
            if (!value[0].isUpper())
                return false;
            constexpr std::uint8_t notEponym
                = NameLexicon::commonWord | NameLexicon::givenName | NameLexicon::ambiguousGivenName;
            // Most single words found are listed given names or ordinary words: told by one look-up.
            std::uint8_t wordKinds = 0;
            if (letters) {
                NameLexicon::lowerInto(value, lower);
                wordKinds = lexicon->kinds(lower);
                // "Dear Colleague", "Dear Doctor": a salutation's ordinary noun, of no name list, greets no one by
                // name.
                if ((wordKinds & NameLexicon::commonWord)
                    && !(wordKinds & (NameLexicon::givenName | NameLexicon::ambiguousGivenName | NameLexicon::surname))
                    && afterSalutation(*text, r.start))
                    return true;
                if (wordKinds & notEponym)
                    return false;
            }
            if (Eponyms::isListedAlone(*text, r)) {
                // Of hyphenated words, one listed eponym that is no given name or ordinary word is enough.
                bool eponymWord = false;
                for (qsizetype at = r.start; at < r.end && !eponymWord;) {
                    qsizetype end = at;
                    while (end < r.end && (*text)[end].isLetter())
                        ++end;
                    const TextRange part { at, end };
                    if (part.length() >= 3 && (!hyphen || Eponyms::isListedAlone(*text, part))) {
                        const QStringView word = QStringView(*text).sliced(part.start, part.length());
                        NameLexicon::lowerInto(word, lower);
                        const std::uint8_t kinds = lexicon->kinds(lower);
                        // A surname of the medical dictionary's eponyms is as likely someone's ("says Becker").
                        eponymWord
                            = !(kinds & notEponym) && (!(kinds & NameLexicon::surname) || Eponyms::isKeptByHand(word));
                    }
                    at = end + 1;
                }
                return eponymWord && !pointedAtName(*text, r.start);
            }
            return letters && wordKinds == 0
                && (Eponyms::framedAsListed(*text, r) || ClinicalVocabulary::beforeDoseOrForm(*text, r.start, r.end)
                    || ClinicalVocabulary::inDrugContext(*text, r.start, r.end))
                && !pointedAtName(*text, r.start);
        });
    }
    const std::size_t judged = names.size();
    // A name found on evidence is a name in its other mentions too.
    if (const auto& lexicon = loadedTagger().lexicon)
        names = withNameMentions(std::move(names), *text, *lexicon, foreign);
    names = withCuedPlaces(std::move(names), *text);
    // Both add theirs after the findings they were given, which are judged already.
    names.erase(std::remove_if(names.begin() + std::ptrdiff_t(judged), names.end(), eponym), names.end());
    // The name of a parameter and a language's code as its value ("?lang=de") are words of the machine.
    std::erase_if(names, [&](const DetectedEntity& f) {
        return f.locus.isText() && f.type.kind() == EntityType::Kind::name
            && ClinicalVocabulary::namesParameterOrLanguage(*text, f.locus.range().start, f.locus.range().end);
    });
    return names;
}

} // namespace veilbrook
