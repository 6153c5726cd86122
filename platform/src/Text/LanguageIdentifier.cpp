#include "VeilbrookPlatform/LanguageIdentifier.h"

#include "VeilbrookPlatform/WordListFile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veilbrook {

namespace {

constexpr double kMinimumEvidence = 2.0; // weighted function words a language needs to be named
constexpr double kLeadOverEnglish = 1.5; // how far another language must lead English
constexpr int kMaxWordLength = 24;
// In a text with no English word, the share of its words that must belong to
// the other language: an address card in English with one foreign street word
// ("Rue de Tanger") stays English.
constexpr double kThinEvidenceShare = 0.1;
// Evidence a text needs before a paragraph with none of its own is sure to
// share its language.
constexpr double kInheritedEvidence = 4.0;

int indexOf(Language language)
{
    return static_cast<int>(language);
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// The first unit at or after i that may break a line (a control character up
// to CR, or a unit beyond ASCII), or n.
qsizetype skipPlainAscii(const char16_t* units, qsizetype i, qsizetype n)
{
#if defined(__SSE2__)
    // Eight units at a time: a unit is plain when, read as a signed number,
    // it lies above CR and below 0x80.
    const __m128i cr = _mm_set1_epi16(0x0D);
    const __m128i beyondAscii = _mm_set1_epi16(0x80);
    while (i + 8 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i plain = _mm_and_si128(_mm_cmpgt_epi16(v, cr), _mm_cmplt_epi16(v, beyondAscii));
        // The units up to the first that is not plain are passed at once.
        if (const int mask = _mm_movemask_epi8(plain); mask != 0xFFFF)
            return i + std::countr_one(unsigned(mask)) / 2;
        i += 8;
    }
#endif
    while (i < n && units[i] > 0x0D && units[i] < 0x80)
        ++i;
    return i;
}

#if defined(__SSE2__)
// How many of the eight units `lower` (with the bit 0x20 set) are ASCII letters before the first that is not.
int asciiLetterRun(__m128i lower)
{
    const __m128i letter = _mm_cmpeq_epi16(
        _mm_subs_epu16(_mm_sub_epi16(lower, _mm_set1_epi16(u'a')), _mm_set1_epi16(25)), _mm_setzero_si128());
    return std::countr_one(unsigned(_mm_movemask_epi8(letter))) / 2;
}
#endif

// Letters written by one of the languages only: a little evidence each.
std::optional<Language> letterHint(char16_t c)
{
    switch (c) {
    case u'ñ':
    case u'Ñ':
    case u'¿':
    case u'¡':
        return Language::spanish;
    case u'ß':
        return Language::german;
    case u'ã':
    case u'õ':
    case u'Ã':
    case u'Õ':
        return Language::portuguese;
    case u'œ':
    case u'Œ':
        return Language::french;
    default:
        return std::nullopt;
    }
}

// What a word adds to each language's score, by the set of languages listing
// it: each of those its share, the others nothing. A score is never -0.0, so
// adding 0.0 leaves it as it was: a word's evidence is added to all the scores
// at once, with no branch on its languages.
using Evidence = std::array<double, kSupportedLanguages.size()>;
alignas(16) constexpr std::array<Evidence, 1u << kSupportedLanguages.size()> kWordEvidence = [] {
    std::array<Evidence, 1u << kSupportedLanguages.size()> out {};
    for (unsigned languages = 1; languages < out.size(); ++languages)
        for (std::size_t l = 0; l < kSupportedLanguages.size(); ++l)
            out[languages][l] = (languages >> l & 1) != 0 ? 1.0 / std::popcount(languages) : 0.0;
    return out;
}();

// Half a word for a letter only one language writes, by the language's index.
alignas(16) constexpr std::array<Evidence, kSupportedLanguages.size()> kLetterEvidence = [] {
    std::array<Evidence, kSupportedLanguages.size()> out {};
    for (std::size_t l = 0; l < out.size(); ++l)
        out[l][l] = 0.5;
    return out;
}();

// The scores of a text while its words are counted.
class Tally {
public:
#if defined(__SSE2__)
    // In three pairs of lanes, kept in registers.
    [[gnu::always_inline]] void add(const Evidence& evidence)
    {
        for (std::size_t k = 0; k < std::size(m_pairs); ++k)
            m_pairs[k] = _mm_add_pd(m_pairs[k], _mm_loadu_pd(evidence.data() + 2 * k));
    }
    Evidence scores() const
    {
        Evidence out;
        for (std::size_t k = 0; k < std::size(m_pairs); ++k)
            _mm_storeu_pd(out.data() + 2 * k, m_pairs[k]);
        return out;
    }

private:
    static_assert(std::tuple_size_v<Evidence> == 6);
    __m128d m_pairs[3] = { _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd() };
#else
    void add(const Evidence& evidence)
    {
        for (std::size_t l = 0; l < m_score.size(); ++l)
            m_score[l] += evidence[l];
    }
    Evidence scores() const
    {
        return m_score;
    }

private:
    Evidence m_score {};
#endif
};

} // namespace

QString languageCode(Language language)
{
    switch (language) {
    case Language::english:
        return QStringLiteral("en");
    case Language::spanish:
        return QStringLiteral("es");
    case Language::french:
        return QStringLiteral("fr");
    case Language::german:
        return QStringLiteral("de");
    case Language::italian:
        return QStringLiteral("it");
    case Language::portuguese:
        return QStringLiteral("pt");
    }
    return QStringLiteral("en");
}

std::optional<Language> languageFromCode(QStringView code)
{
    for (const Language language : kSupportedLanguages)
        if (code.compare(languageCode(language), Qt::CaseInsensitive) == 0)
            return language;
    return std::nullopt;
}

void LanguageIdentifier::addWord(Language language, QStringView word)
{
    if (word.isEmpty())
        return;
    // Most listed words are ASCII, lower-cased here into a buffer, without
    // a string of their own; the others go through the full case mapping.
    // A longer word is never looked up.
    std::array<char16_t, kMaxWordLength> ascii {};
    std::u16string other;
    std::u16string_view lower;
    if (std::all_of(word.begin(), word.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        if (word.size() > kMaxWordLength)
            return;
        std::transform(word.begin(), word.end(), ascii.begin(), [](QChar c) {
            const char16_t u = c.unicode();
            return u >= u'A' && u <= u'Z' ? static_cast<char16_t>(u + (u'a' - u'A')) : u;
        });
        lower = std::u16string_view(ascii.data(), std::size_t(word.size()));
    } else {
        other = word.toString().toLower().toStdU16String();
        if (other.size() > std::size_t(kMaxWordLength))
            return;
        lower = other;
    }
    std::uint64_t hash = kHashSeed;
    for (const char16_t u : lower)
        hash = hashStep(hash, u);
    m_hashes.set(hashBit(hash));
    if (lower.size() >= 8
        && std::all_of(lower.begin(), lower.end(), [](char16_t u) { return u >= u'a' && u <= u'z'; })) {
        std::uint64_t start = 0;
        for (std::size_t k = 0; k < 8; ++k)
            start |= std::uint64_t(lower[k]) << (8 * k);
        m_longStarts.set(longBit(start, lower.size()));
    }
    if ((m_count + 1) * 2 > m_slots.size()) {
        // Twice the slots, each word moved to its place among them.
        std::vector<Slot> old
            = std::exchange(m_slots, std::vector<Slot>(std::max<std::size_t>(64, m_slots.size() * 2)));
        const std::size_t mask = m_slots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.length == 0)
                continue;
            std::size_t s = slot.hash & mask;
            while (m_slots[s].length != 0)
                s = (s + 1) & mask;
            m_slots[s] = slot;
        }
    }
    Slot& slot = m_slots[slotOf(lower, hash)];
    if (slot.length == 0) {
        slot = { hash, std::uint32_t(m_pool.size()), std::uint16_t(lower.size()), 0 };
        m_pool.append(lower);
        ++m_count;
    }
    slot.languages |= static_cast<std::uint8_t>(1u << indexOf(language));
    if (lower.size() <= kShortLetters) {
        std::uint64_t letters = 0;
        std::size_t k = 0;
        while (k < lower.size() && char16_t(lower[k] - u'a') < 26) {
            letters |= std::uint64_t(lower[k]) << (8 * k);
            ++k;
        }
        if (k == lower.size())
            addShortWord(letters, static_cast<std::uint8_t>(1u << indexOf(language)));
    }
}

void LanguageIdentifier::addShortWord(std::uint64_t letters, std::uint8_t languages)
{
    if ((m_shortCount + 1) * 2 > (m_short.empty() ? 0 : m_short.size() - 1)) {
        // Twice the slots, each word moved to its place among them.
        std::vector<std::uint64_t> old = std::exchange(m_short, {});
        m_shortBits = std::max(6, m_shortBits + 1);
        m_short.resize((std::size_t(1) << m_shortBits) + 1);
        const std::size_t mask = (std::size_t(1) << m_shortBits) - 1;
        for (const std::uint64_t slot : old) {
            if (slot == 0)
                continue;
            std::size_t s = std::size_t(shortHash(slot & kShortLettersMask) >> (64 - m_shortBits));
            while (m_short[s] != 0)
                s = (s + 1) & mask;
            m_short[s] = slot;
        }
    }
    const std::uint64_t hash = shortHash(letters);
    const std::size_t bit = std::size_t(hash >> (64 - kShortFilterBits));
    m_shortFilter[bit / 64] |= std::uint64_t(1) << (bit % 64);
    const std::size_t mask = (std::size_t(1) << m_shortBits) - 1;
    std::size_t s = std::size_t(hash >> (64 - m_shortBits));
    while (m_short[s] != 0 && (m_short[s] & kShortLettersMask) != letters)
        s = (s + 1) & mask;
    if (m_short[s] == 0)
        ++m_shortCount;
    m_short[s] |= letters | std::uint64_t(languages) << (8 * kShortLetters);
}

[[gnu::always_inline]] inline std::size_t LanguageIdentifier::slotOf(std::u16string_view word, std::uint64_t hash) const
{
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
        const Slot& slot = m_slots[s];
        if (slot.length == 0
            || (slot.hash == hash && slot.length == word.size()
                && std::u16string_view(m_pool.data() + slot.offset, slot.length) == word))
            return s;
    }
}

[[gnu::always_inline]] inline std::size_t LanguageIdentifier::asciiSlotOf(
    const char16_t* letters, std::size_t count, bool elided, std::uint64_t hash) const
{
    const std::size_t length = count + (elided ? 1 : 0);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
        const Slot& slot = m_slots[s];
        if (slot.length == 0)
            return s;
        if (slot.hash != hash || slot.length != length)
            continue;
        const char16_t* const listed = m_pool.data() + slot.offset;
        std::size_t k = 0;
        while (k < count && listed[k] == char16_t(letters[k] | 0x20))
            ++k;
        if (k == count && (!elided || listed[count] == u'\''))
            return s;
    }
}

void LanguageIdentifier::addFile(Language language, const QString& path)
{
    readWordListFile(path, [&](QStringView word) { addWord(language, word); });
}

LanguageIdentifier::Scores LanguageIdentifier::score(QStringView text) const
{
    // The scores and the count of words, kept apart from the result while
    // they are counted.
    Tally tally;
    int words = 0;
    // The word being read, lower-cased; only its length is kept once it is
    // too long to be listed.
    std::array<char16_t, kMaxWordLength> word {};
    qsizetype length = 0;
    auto push = [&](char16_t u) {
        if (length < kMaxWordLength)
            word[static_cast<std::size_t>(length)] = u;
        ++length;
    };
    const qsizetype n = text.size();
    const char16_t* const units = text.utf16();
    qsizetype i = 0;
    // Whether an ASCII unit is a letter (the only ones this bit folds into a to z).
    const auto asciiLetter = [](char16_t u) { return char16_t((u | 0x20) - u'a') < 26; };
#if defined(__SSE2__)
    const bool shortWords = !m_short.empty();
    // The languages listing a short word, 0 for a word not listed; the
    // table's place and size are read once for the whole text.
    const std::uint64_t* const shortSlots = m_short.data();
    const int shortShift = shortWords ? 64 - m_shortBits : 63;
    const std::size_t shortMask = (std::size_t(1) << (64 - shortShift)) - 1;
    const auto shortLanguages = [&, shortSlots, shortShift, shortMask](std::uint64_t letters) {
        const std::uint64_t hash = shortHash(letters);
        const std::size_t bit = std::size_t(hash >> (64 - kShortFilterBits));
        const std::size_t listed = std::size_t(m_shortFilter[bit / 64] >> (bit % 64)) & 1;
        // Whether a word of a text is listed can seldom be guessed: one whose
        // bit is clear is sent, with no branch, to the empty slot past the others.
        std::size_t s = (std::size_t(hash >> shortShift) & (0 - listed)) | ((shortMask + 1) & (listed - 1));
        // The search ends at the word or at an empty slot, told apart by one
        // test: the smaller of the slot's letters and their difference from
        // the word's is 0 for either.
        std::uint64_t slot = shortSlots[s];
        while (std::min(slot & kShortLettersMask, (slot & kShortLettersMask) ^ letters) != 0) {
            s = (s + 1) & shortMask;
            slot = shortSlots[s];
        }
        return std::uint8_t(slot >> (8 * kShortLetters));
    };
#endif
    while (i < n) {
        const char16_t first = units[i];
        if (first < 0x80 ? !asciiLetter(first) : !text[i].isLetter()) {
            // No ASCII character hints at a language.
            if (first >= 0x80) {
                if (const auto hint = letterHint(first))
                    tally.add(kLetterEvidence[std::size_t(indexOf(*hint))]);
                ++i;
                continue;
            }
            // Past the ASCII that is no letter.
            do
                ++i;
            while (i < n && units[i] < 0x80 && !asciiLetter(units[i]));
            continue;
        }
#if defined(__SSE2__)
        // Most words are a few ASCII letters followed by ASCII that is no
        // apostrophe: such a word is read eight units at a time and looked up
        // by its letters packed into a number. Words one unit apart are read
        // so one after another.
        bool read = false;
        while (i + 8 <= n && shortWords) {
            const __m128i lower
                = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i)), _mm_set1_epi16(0x20));
            const int letters = asciiLetterRun(lower);
            if (letters == 8) {
                // A longer word of ASCII letters, measured eight units at a time, is passed when it is too
                // long to be listed or no listed word has its length and first eight letters.
                qsizetype end = i + 8;
                for (int more = 8; more == 8 && end + 8 <= n; end += more)
                    more = asciiLetterRun(_mm_or_si128(
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + end)), _mm_set1_epi16(0x20)));
                while (end < n && asciiLetter(units[end]))
                    ++end;
                if (end < n && (units[end] >= 0x80 || units[end] == u'\''))
                    break; // read a unit at a time below
                std::uint64_t start = 0;
                _mm_storel_epi64(reinterpret_cast<__m128i*>(&start), _mm_packus_epi16(lower, _mm_setzero_si128()));
                if (end - i <= kMaxWordLength && m_longStarts[longBit(start, std::size_t(end - i))])
                    break; // looked up below
                ++words;
                i = end;
                read = true;
                break;
            }
            const char16_t after = units[i + letters];
            if (!(letters > 0 && after < 0x80 && after != u'\''))
                break; // read a unit at a time below
            const __m128i inWord
                = _mm_cmplt_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), _mm_set1_epi16(std::int16_t(letters)));
            const __m128i packed = _mm_packus_epi16(_mm_and_si128(lower, inWord), _mm_setzero_si128());
            std::uint64_t key = 0;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&key), packed);
            const std::uint8_t languages = shortLanguages(key);
            ++words;
            // The unit after the word is ASCII and no letter: passed at once.
            i += letters + 1;
            tally.add(kWordEvidence[languages]);
            read = true;
            if (i >= n || !asciiLetter(units[i]))
                break;
            read = false; // another word starts here
        }
        if (read)
            continue;
#endif
        const qsizetype start = i;
        // Most words are plain ASCII letters (the only units this bit folds
        // into a to z): no hint, lower case by that bit. Such a word is
        // measured and hashed here, and copied only once its hash may be listed.
        std::uint64_t hash = kHashSeed;
        while (i < n) {
            const char16_t u = char16_t(units[i] | 0x20);
            if (char16_t(u - u'a') >= 26)
                break;
            hash = hashStep(hash, u);
            ++i;
        }
        const bool ascii = i == n || units[i] < 0x80 || (!text[i].isLetter() && !text[i].isMark());
        if (ascii) {
            length = i - start;
        } else {
            // Letters beyond ASCII: the word is read again unit by unit.
            i = start;
            length = 0;
            while (i < n) {
                const char16_t u = units[i];
                if (char16_t((u | 0x20) - u'a') < 26) {
                    push(char16_t(u | 0x20));
                    ++i;
                    continue;
                }
                if (u < 0x80)
                    break;
                if (!text[i].isLetter() && !text[i].isMark())
                    break;
                if (const auto hint = letterHint(u))
                    tally.add(kLetterEvidence[std::size_t(indexOf(*hint))]);
                push(text[i].toLower().unicode());
                ++i;
            }
        }
        // "l'examen", "dell'addome": the elided article counts as a word of its own.
        const bool elided = i + 1 < n && (text[i] == u'\'' || text[i] == QChar(0x2019)) && text[i + 1].isLetter();
        if (ascii) {
            if (elided) {
                ++length;
                hash = hashStep(hash, u'\'');
            }
        } else if (elided) {
            push(u'\'');
        }
        ++words;
        // A word always has a letter; most unlisted words are told by their hash.
        if (length > kMaxWordLength)
            continue;
        if (ascii) {
            if (!m_hashes[hashBit(hash)])
                continue;
        } else {
            hash = kHashSeed;
            for (qsizetype k = 0; k < length; ++k)
                hash = hashStep(hash, word[static_cast<std::size_t>(k)]);
            if (!m_hashes[hashBit(hash)])
                continue;
        }
        // A word's hash passes only once a word is listed: there are slots.
        // A plain ASCII word is compared with the listed ones where it stands,
        // lower-cased unit by unit.
        const Slot& slot = ascii
            ? m_slots[asciiSlotOf(units + start, std::size_t(elided ? length - 1 : length), elided, hash)]
            : m_slots[slotOf(std::u16string_view(word.data(), static_cast<std::size_t>(length)), hash)];
        if (slot.length == 0)
            continue;
        tally.add(kWordEvidence[slot.languages]);
    }
    Scores s;
    s.score = tally.scores();
    s.words = words;
    return s;
}

std::optional<LanguageIdentifier::Decision> LanguageIdentifier::decide(const Scores& s) const
{
    const double english = s.score[indexOf(Language::english)];
    Language best = Language::english;
    double bestScore = 0;
    for (const Language language : kSupportedLanguages) {
        if (language == Language::english)
            continue;
        const double value = s.score[indexOf(language)];
        if (value > bestScore) {
            best = language;
            bestScore = value;
        }
    }
    if (bestScore >= kMinimumEvidence && bestScore >= kLeadOverEnglish * english)
        return Decision { best, true };
    if (english >= kMinimumEvidence && english >= kLeadOverEnglish * bestScore)
        return Decision { Language::english, true };
    // A short text with no English word at all ("Edad: 51 años."): one word of
    // a single other language is enough, when it is not lost among many others.
    if (english == 0 && bestScore >= 1.0 && bestScore >= kThinEvidenceShare * s.words) {
        double second = 0;
        for (const Language language : kSupportedLanguages)
            if (language != best && language != Language::english)
                second = std::max(second, s.score[indexOf(language)]);
        if (bestScore >= 2 * second)
            return Decision { best, false };
    }
    return std::nullopt;
}

std::optional<Language> LanguageIdentifier::identify(QStringView text) const
{
    const auto decision = decide(score(text));
    if (!decision)
        return std::nullopt;
    return decision->language;
}

std::vector<LanguageSpan> LanguageIdentifier::spans(QStringView text) const
{
    std::vector<LanguageSpan> out;
    if (text.isEmpty())
        return out;
    // Paragraphs: runs of text between blank lines (a line break, optional
    // blanks, another line break).
    std::vector<std::pair<qsizetype, qsizetype>> paragraphs;
    // Where the runs of lines of a paragraph that lines without a letter part start, past its first.
    std::vector<qsizetype> cuts;
    bool lettered = true; // whether the line before holds a letter
    const qsizetype n = text.size();
    qsizetype start = 0;
    qsizetype i = 0;
    const char16_t* const units = text.utf16();
    while (i < n) {
        // Past the characters that cannot break a line (all of ASCII above CR).
        i = skipPlainAscii(units, i, n);
        while (i < n && ((units[i] > 0x0D && units[i] < 0x80) || !isLineBreak(text[i])))
            i = skipPlainAscii(units, i + 1, n);
        if (i == n)
            break;
        qsizetype j = i + 1;
        if (text[i] == u'\r' && j < n && text[j] == u'\n')
            ++j;
        qsizetype k = j;
        while (k < n && (text[k] == u' ' || text[k] == u'\t'))
            ++k;
        if (k < n && isLineBreak(text[k])) {
            paragraphs.emplace_back(start, i);
            while (k < n && (isLineBreak(text[k]) || text[k] == u' ' || text[k] == u'\t'))
                ++k;
            start = k;
            i = k;
            lettered = true;
            continue;
        }
        // A line without a letter ("----", "====") after one with letters starts a run of lines: most lines
        // start with a letter, and are told by it.
        qsizetype end = k;
        while (end < n && !isLineBreak(text[end]) && !text[end].isLetter())
            ++end;
        const bool letterless = end == n || isLineBreak(text[end]);
        if (letterless && lettered)
            cuts.push_back(j);
        lettered = !letterless;
        i = j;
    }
    paragraphs.emplace_back(start, n);

    // Each paragraph is told by the sum of its runs' scores (the runs of
    // lines that lines without a letter part). Where they firmly disagree
    // (notes of several languages pasted one after another between "----"
    // lines, with no blank line), each run is told on its own. Each part's
    // decision is kept rather than its scores: a long text has many parts,
    // and the decision is a fifth of the size.
    struct Part {
        qsizetype from = 0;
        std::optional<Decision> decision;
    };
    Scores whole;
    std::vector<Part> parts;
    parts.reserve(paragraphs.size());
    const auto add = [](Scores& to, const Scores& each) {
        for (std::size_t l = 0; l < to.score.size(); ++l)
            to.score[l] += each.score[l];
        to.words += each.words;
    };
    // The language a run names firmly: surely, and on as much evidence as a paragraph needs to lend its language
    // to others (a run of shorthand with two words that are function words elsewhere, "LEVO 0.08, VASO 0.04",
    // names none).
    const auto firmly = [&](const Scores& run) -> std::optional<Decision> {
        const auto each = decide(run);
        if (!each || !each->sure || run.score[indexOf(each->language)] < kInheritedEvidence)
            return std::nullopt;
        return each;
    };
    std::size_t cut = 0;
    std::vector<std::pair<qsizetype, Scores>> runs;
    for (const auto& [from, to] : paragraphs) {
        runs.clear();
        Scores paragraph;
        for (qsizetype at = from; at < to || runs.empty();) {
            while (cut < cuts.size() && cuts[cut] <= at)
                ++cut;
            const qsizetype end = cut < cuts.size() && cuts[cut] < to ? cuts[cut] : to;
            runs.emplace_back(at, score(text.sliced(at, end - at)));
            add(paragraph, runs.back().second);
            at = end;
        }
        add(whole, paragraph);
        const std::optional<Decision> told = decide(paragraph);
        // The runs are told apart where one firmly names a language other than the paragraph's, or two do.
        bool apart = false;
        std::optional<Language> seen = told ? std::optional<Language>(told->language) : std::nullopt;
        for (std::size_t r = 0; r < runs.size() && runs.size() > 1 && !apart; ++r)
            if (const auto each = firmly(runs[r].second)) {
                apart = seen && *seen != each->language;
                seen = each->language;
            }
        if (!apart) {
            parts.push_back({ from, told });
            continue;
        }
        for (const auto& [at, scores] : runs)
            parts.push_back({ at, decide(scores) });
    }
    Decision document = decide(whole).value_or(Decision { Language::english, true });
    if (document.language != Language::english && whole.score[indexOf(document.language)] < kInheritedEvidence)
        document.sure = false;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        Decision decision = parts[p].decision.value_or(document);
        // A part told on thin evidence is sure when the whole text, surely,
        // is in the same language.
        if (!decision.sure && document.sure && document.language == decision.language)
            decision.sure = true;
        // Each span reaches to the next part's start, so the spans cover the
        // whole text.
        const qsizetype from = p == 0 ? 0 : parts[p].from;
        const qsizetype to = p + 1 < parts.size() ? parts[p + 1].from : n;
        if (!out.empty() && out.back().language == decision.language && out.back().sure == decision.sure)
            out.back().end = to;
        else
            out.push_back({ from, to, decision.language, decision.sure });
    }
    return out;
}

} // namespace veilbrook
