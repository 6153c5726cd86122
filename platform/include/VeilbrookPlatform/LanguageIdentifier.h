#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veilbrook {

// The languages whose text the detectors know. English is the default: text
// whose language cannot be told is read as English.
enum class Language : std::uint8_t { english, spanish, french, german, italian, portuguese };

inline constexpr std::array<Language, 6> kSupportedLanguages = { Language::english, Language::spanish, Language::french,
    Language::german, Language::italian, Language::portuguese };

// "en", "es", "fr", "de", "it", "pt".
QString languageCode(Language language);
std::optional<Language> languageFromCode(QStringView code);

// A stretch of text in one language: UTF-16 offsets, end exclusive. `sure`
// is false where the language was told on thin evidence (a single word, or a
// paragraph taking the language of a text that barely leads), so a reader can
// still weigh what the English reading finds there.
struct LanguageSpan {
    qsizetype start = 0;
    qsizetype end = 0;
    Language language = Language::english;
    bool sure = true;
    friend bool operator==(const LanguageSpan&, const LanguageSpan&) = default;
};

// Tells the language of a text, or of each of its paragraphs, from the
// function words and form words of each language (and a few letters only one
// of them writes). A paragraph with too little evidence of its own takes the
// language of the whole text; a text with too little evidence, or where no
// language leads clearly, is English. A short text with no English word may
// be told by a single word. Built once, then only read.
class LanguageIdentifier {
public:
    // Adds the function words of a language (lower case, one a line, '#'
    // comments). Throws Error when the file cannot be read.
    void addFile(Language language, const QString& path);
    void addWord(Language language, QStringView word);

    // The language of the whole text; nullopt when the evidence is too thin
    // to tell or no language leads clearly.
    std::optional<Language> identify(QStringView text) const;

    // The text cut at blank lines into paragraphs, each with its language;
    // neighbours of the same language and certainty are joined, so an English
    // text gives one span covering it all. Empty text gives no span.
    std::vector<LanguageSpan> spans(QStringView text) const;

private:
    struct Scores {
        std::array<double, kSupportedLanguages.size()> score {};
        int words = 0;
    };
    struct Decision {
        Language language = Language::english;
        bool sure = true;
    };
    Scores score(QStringView text) const;
    std::optional<Decision> decide(const Scores& scores) const;

    // FNV-1a over the units: the listed words are short, and this is quicker
    // on them than the standard hash.
    static constexpr std::uint64_t kHashSeed = 14695981039346656037ull;
    static constexpr std::uint64_t hashStep(std::uint64_t h, char16_t u) { return (h ^ u) * 1099511628211ull; }

    // Lower-cased words and the bit set of the languages listing each: open
    // addressing over a table at most half full, the words in one pool.
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t offset = 0; // in m_pool
        std::uint16_t length = 0; // 0 for an empty slot
        std::uint8_t languages = 0;
    };
    // The slot holding the word, or the empty slot where it would go; there
    // must be slots.
    std::size_t slotOf(std::u16string_view word, std::uint64_t hash) const;
    // The same for a word of ASCII letters in any case (`count` units at
    // `letters`), followed by an apostrophe when `elided`.
    std::size_t asciiSlotOf(const char16_t* letters, std::size_t count, bool elided, std::uint64_t hash) const;

    // A bit for the top bits of each listed word's hash: most words outside
    // the lists find theirs clear and are never looked up.
    static constexpr int kHashBits = 17;
    static std::size_t hashBit(std::uint64_t hash) { return std::size_t(hash >> (64 - kHashBits)); }

    // The listed words of one to seven ASCII letters once more, each packed
    // into a number a byte a letter (the first lowest) under the bit set of
    // the languages listing it in the top byte: most words of a text are
    // looked up by that number alone, in a table at most half full (0 for an
    // empty slot).
    static constexpr std::size_t kShortLetters = 7;
    static constexpr std::uint64_t kShortLettersMask = (std::uint64_t(1) << (8 * kShortLetters)) - 1;
    static std::uint64_t shortHash(std::uint64_t letters) { return letters * 0x9E3779B97F4A7C15ull; }
    void addShortWord(std::uint64_t letters, std::uint8_t languages);

    // 2^m_shortBits slots and one more past them, always empty.
    std::vector<std::uint64_t> m_short;
    int m_shortBits = 0;
    std::size_t m_shortCount = 0;
    // A bit for the top bits of each short listed word's hash, small enough
    // to stay in the first-level cache: most short words of a text are not
    // listed, and find theirs clear without reaching into the table.
    static constexpr int kShortFilterBits = 16;
    std::array<std::uint64_t, (std::size_t(1) << kShortFilterBits) / 64> m_shortFilter {};

    std::vector<Slot> m_slots;
    std::u16string m_pool;
    std::size_t m_count = 0; // words in m_slots
    std::bitset<std::size_t(1) << kHashBits> m_hashes; // of the words in m_slots
    // A bit for each listed word of eight letters a to z or more, by its
    // length and its first eight letters packed as in m_short: most longer
    // words of a text are told unlisted without being hashed.
    static constexpr int kLongBits = 15;
    static std::size_t longBit(std::uint64_t start, std::size_t length)
    {
        return std::size_t(((start ^ (length * 0xff51afd7ed558ccdull)) * 0x9E3779B97F4A7C15ull) >> (64 - kLongBits));
    }
    std::bitset<std::size_t(1) << kLongBits> m_longStarts;
};

} // namespace veilbrook
