#pragma once

#include "VeilbrookPlatform/DataDetector.h"
#include "VeilbrookPlatform/LanguageIdentifier.h"

#include <QString>

#include <string>
#include <vector>

namespace veilbrook::detect {

// Phone numbers. Runs of digits and the separators phone numbers are written
// with are handed to the phone-number library's matcher, which accepts the
// numbers valid for the default region and, when written with "+" or an
// international prefix, for any country. A run it turns down is still a phone
// number when a word such as "phone", "fax" or "call" stands next to it, or
// when it is grouped the way national numbers are (a trunk "0", an area code
// in brackets) and is a valid number somewhere.
class PhoneNumberRecognizer {
public:
    // region: two-letter country code numbers without "+" are read in.
    // languages: where the text is in another language, numbers there are
    // also read in the formats of the countries that speak it.
    explicit PhoneNumberRecognizer(std::string region = defaultRegion(), std::vector<LanguageSpan> languages = {});

    std::vector<DataDetectorMatch> find(const QString& text) const;

    // The country of the user's locale when the phone library knows it, else "US".
    static std::string defaultRegion();

    // Builds what the first search in `region` builds once per process: the
    // phone library's metadata and the matcher's patterns, and the shape of
    // the region's numbers. A search that needs them meanwhile waits for them.
    static void prepare(const std::string& region);

private:
    std::string m_region;
    std::vector<LanguageSpan> m_languages;
};

} // namespace veilbrook::detect
