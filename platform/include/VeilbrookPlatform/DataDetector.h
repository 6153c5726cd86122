#pragma once

#include "VeilbrookPlatform/LanguageIdentifier.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace veilbrook {

// One match of the data detector: its kind, where it lies in the scanned text
// (UTF-16 code units, half-open) and, for links, the address with its scheme.
struct DataDetectorMatch {
    enum class Kind : std::uint64_t {
        date = 8,
        address = 16,
        link = 32,
        phoneNumber = 2048,
    };

    Kind kind = Kind::date;
    qsizetype start = 0;
    qsizetype length = 0;
    std::optional<QString> url;

    qsizetype end() const { return start + length; }
    bool operator==(const DataDetectorMatch&) const = default;
};

// Finds dates, postal addresses, links (web and e-mail addresses) and phone
// numbers in text. Which kinds are looked for is a bit set of the Kind values.
// Matches come in text order and never overlap: where two recognisers claim
// the same characters the longer match stays.
class DataDetector {
public:
    static constexpr std::uint64_t date = 8;
    static constexpr std::uint64_t address = 16;
    static constexpr std::uint64_t link = 32;
    static constexpr std::uint64_t phoneNumber = 2048;
    static constexpr std::uint64_t allTypes = date | address | link | phoneNumber;

    // Throws veilbrook::Error when the set is empty or holds a bit this
    // detector does not know.
    explicit DataDetector(std::uint64_t checkingTypes);

    std::uint64_t checkingTypes() const { return m_types; }

    // Builds the tables the first search for phone numbers builds once per
    // process (as long as detecting a few hundred kilobytes of text), so that
    // this can be done ahead on a thread of its own. A search that needs them
    // while they are being built waits for them.
    static void prepare();

    std::vector<DataDetectorMatch> matches(const QString& text) const;
    // The same, with the language of each paragraph: numbers there are also
    // read in the phone formats of that language's countries.
    std::vector<DataDetectorMatch> matches(const QString& text, const std::vector<LanguageSpan>& languages) const;

private:
    std::uint64_t m_types;
};

} // namespace veilbrook
