#pragma once

#include "VeilbrookPlatform/DataDetector.h"

#include <QString>

#include <string>
#include <vector>

namespace veilbrook::testing {

// Text put before every case: an emoji sequence and a decomposed accent, so
// that UTF-16 offsets differ from character counts.
inline const QString kShiftingPrefix
    = QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xE2\x9A\x95\xEF\xB8\x8F Zoe\xCC\x88:\n");

// The matched texts of the given kind, in order.
inline std::vector<std::string> matchedTexts(
    const QString& text, const std::vector<DataDetectorMatch>& matches, DataDetectorMatch::Kind kind)
{
    std::vector<std::string> out;
    for (const DataDetectorMatch& m : matches) {
        if (m.kind == kind)
            out.push_back(text.mid(m.start, m.length).toStdString());
    }
    return out;
}

struct RecognizerCase {
    const char* text;
    std::vector<std::string> expected; // matched texts, in order; empty for a near miss
};

} // namespace veilbrook::testing
