#pragma once

#include "VeilbrookKit/EntityDetector.h"
#include "VeilbrookKit/Error.h"

namespace veilbrook {

// Finds identifiers in JSON text by its keys: the string or number after a
// key whose normalised form names an identifier column (the same table as the
// delimited-field detector), or each string or number directly inside an
// array value. Works on fragments and on JSON embedded in other text.
// One hand-written scan, linear in the text however values nest; a value
// under such a key that cannot be read to its end (a string or array the text
// ends inside) makes the detector throw IncompleteDetection with what it had
// found before.
class JSONFieldDetector final : public EntityDetector {
public:
    JSONFieldDetector() = default;

    DetectionSource source() const override { return DetectionSource::structuredField; }
    QString name() const override { return QStringLiteral("the JSON field detector"); }
    std::vector<DetectedEntity> detect(const DetectionInput& input, std::stop_token stop) const override;
};

} // namespace veilbrook
