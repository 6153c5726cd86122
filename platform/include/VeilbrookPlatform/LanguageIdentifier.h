#pragma once

#include "VeilbrookPlatform/WordShapes.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

    // A word to look up with its hash, taken as its units were read.
    struct HashedWord {
        std::u16string_view word;
        std::size_t hash;
        friend bool operator==(const HashedWord& a, const std::u16string& b) { return a.word == b; }
    };

    // Looks words up by view, without a string of their own.
    struct WordHash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view word) const
        {
            std::uint64_t h = kHashSeed;
            for (const char16_t u : word)
                h = hashStep(h, u);
            return std::size_t(h);
        }
        std::size_t operator()(const HashedWord& word) const { return word.hash; }
    };

    // Lower-cased word -> bit set of the languages listing it.
    std::unordered_map<std::u16string, std::uint8_t, WordHash, std::equal_to<>> m_words;
    WordShapes m_shapes; // of the words in m_words
};

} // namespace veilbrook
