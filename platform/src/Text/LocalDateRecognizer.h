#pragma once

#include "Text/CalendarWords.h"
#include "Text/TextTokens.h"
#include "VeilbrookPlatform/DataDetector.h"

#include <vector>

namespace veilbrook::detect {

// Dates written with the month names of Spanish, French, German, Italian and
// Portuguese, day first ("3 de junio de 2011", "le 1er octobre 2023",
// "3. Juni 2023", "lunedì 4 marzo 2024", "03-ene-2019"), a month and its year
// ("marzo de 2014", "Dezember 2022"), a day and its month, an optional weekday
// before them, and a year after the words that make it one ("desde 2009",
// "seit 2005", "nel 2012"). Abbreviated months count only with a day and a year.
class LocalDateRecognizer {
public:
    std::vector<DataDetectorMatch> find(const TextTokens& tokens) const;
    // The same, with the calendar words of the tokens already read.
    std::vector<DataDetectorMatch> find(const TextTokens& tokens, const CalendarWords& words) const;
};

} // namespace veilbrook::detect
