#pragma once

#include "VeilbrookPlatform/DataDetector.h"

#include <QString>

#include <vector>

namespace veilbrook::detect {

// Web addresses with a scheme ("https://…", "ftp://…"), starting with "www.",
// or bare domains with a known top-level domain followed by a path, and e-mail
// addresses, also written as "mailto:" links. Each match carries its address
// with a scheme: "mailto:" for e-mail, "http://" added where none was written.
class LinkRecognizer {
public:
    std::vector<DataDetectorMatch> find(const QString& text) const;
};

} // namespace veilbrook::detect
