#pragma once

#include <QStringView>

#include <cstdint>

namespace veilbrook::detect {

// Word lists of postal addresses. Every lookup takes a word without its full
// stop and compares it case-insensitively.
struct AddressVocabulary {
    // Everything the lists say about one word, as a set of these bits.
    enum Class : std::uint16_t {
        streetSuffix = 1 << 0,
        streetPrefix = 1 << 1,
        compoundStreet = 1 << 2,
        unitDesignator = 1 << 3,
        direction = 1 << 4,
        nameParticle = 1 << 5,
        stopWord = 1 << 6,
        labelWord = 1 << 7,
        countryStart = 1 << 8,
    };
    static std::uint16_t classify(QStringView word);

    // Street types written after the name: "Street", "Ave", "Close", "Gardens".
    static bool isStreetSuffix(QStringView word);
    // Street types written before the name: "Rue", "Via", "Avenida", "ul".
    static bool isStreetPrefix(QStringView word);
    // One-word street names of languages that join the type to the name:
    // "Feldstrasse", "Søndergade", "Harjukuja", "Populierenstraat".
    static bool isCompoundStreet(QStringView word);
    // Flat, floor and suite designators: "Apt", "Suite", "Unit", "Flat".
    static bool isUnitDesignator(QStringView word);
    // Compass points that follow or lead a street name: "N", "NW", "North".
    static bool isDirection(QStringView word);
    // Small words inside names of streets and places: "de", "la", "van", "upon".
    static bool isNameParticle(QStringView word);
    // Country names in English, matched over one or more words; returns the
    // number of words matched at words[0..count), 0 when none.
    static int countryWords(const QStringView* words, int count);
    // English function words and common verbs, never part of a street name.
    static bool isStopWord(QStringView word);
    // Words that end an address block when a line starts with them.
    static bool isLabelWord(QStringView word);
};

} // namespace veilbrook::detect
