#pragma once

#include "Text/TextTokens.h"

#include <QStringView>

#include <cstdint>
#include <string_view>
#include <vector>

namespace veilbrook::detect {

// The month and weekday words of a text, each word looked up once for both
// date recognizers: its code among the English names and among those of
// Spanish, French, German, Italian and Portuguese.
class CalendarWords {
public:
    // English codes: 1 to 12 month names, 13 to 24 their abbreviations
    // ("may" stays a full name), a weekday, a weekday's abbreviation.
    static constexpr int englishWeekday = 30;
    static constexpr int englishWeekdayAbbreviation = 31;
    // Codes of the other languages: 1 to 12 month names, 13 to 24 their
    // abbreviations, a weekday, and a word that stands before a bare year
    // ("desde 2009", "seit 2005", "nel 2012").
    static constexpr int localWeekday = 30;
    static constexpr int localYearCue = 31;

    // Quickest over tokens whose words were looked up in `codes()`.
    explicit CalendarWords(const TextTokens& tokens);

    // Both lists, for the tokeniser to look words up in.
    static const WordCodes& codes();

    // The codes of token i; 0 for a token outside the text, a token that is
    // no word, and a word in no list.
    int english(qsizetype i) const { return valid(i) ? m_codes[size_t(i)] & kCodeMask : 0; }
    int local(qsizetype i) const { return valid(i) ? m_codes[size_t(i)] >> kLocalShift : 0; }
    // The tokens with an English code, in order.
    const std::vector<std::uint32_t>& englishWords() const { return m_englishWords; }
    // The tokens with a code among the other languages, in order.
    const std::vector<std::uint32_t>& localWords() const { return m_localWords; }

    // The code among those of the other languages of a word already in lower
    // case, of any length.
    static int localCodeOfLower(std::u16string_view lower);

private:
    static constexpr std::uint16_t kCodeMask = 0xFF;
    static constexpr int kLocalShift = 8;

    bool valid(qsizetype i) const { return i >= 0 && size_t(i) < m_codes.size(); }

    std::vector<std::uint16_t> m_codes; // per token: the English code, the other code above kLocalShift
    std::vector<std::uint32_t> m_englishWords;
    std::vector<std::uint32_t> m_localWords;
};

} // namespace veilbrook::detect
