#pragma once

#include "Text/TextTokens.h"
#include "VeilbrookPlatform/DataDetector.h"

#include <vector>

namespace veilbrook::detect {

// Postal addresses: a street line (house number and street name with its type
// before or after the name, "Via Roma 131", "Feldstrasse 42", street
// intersections, PO boxes, military addresses) followed by flat or suite,
// city, state or province, postal code and country, on one line or over the
// lines that follow. US forms first; UK, Canadian, Australian and the common
// European forms too.
class AddressRecognizer {
public:
    std::vector<DataDetectorMatch> find(const TextTokens& tokens) const;
};

} // namespace veilbrook::detect
