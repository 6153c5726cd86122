/*
 * Supplies what a detector needs besides its search: handing findings to a callback, and a
 * readable name chosen by its source.
 */
#include "VeilbrookKit/EntityDetector.h"

namespace veilbrook {

// The whole result is one block: `keep` is called once, after `detect` returns, even with no
// findings, and not at all if `detect` throws.
void EntityDetector::detectInBlocks(const DetectionInput& input, std::stop_token stop, const FindingBlocks& keep) const
{
    keep(detect(input, stop));
}

QString EntityDetector::name() const
{
    switch (source()) {
    case DetectionSource::dataDetector:
        return QStringLiteral("the data detector");
    case DetectionSource::regex:
        return QStringLiteral("the rules detector");
    case DetectionSource::nlTagger:
        return QStringLiteral("the name detector");
    case DetectionSource::vision:
        return QStringLiteral("the barcode detector");
    case DetectionSource::face:
        return QStringLiteral("the face detector");
    case DetectionSource::foundationModel:
        return QStringLiteral("the language-model detector");
    case DetectionSource::coreML:
        return QStringLiteral("the model detector");
    case DetectionSource::manual:
        return QStringLiteral("the manual detector");
    case DetectionSource::structuredField:
        return QStringLiteral("the field detector");
    case DetectionSource::userRule:
        return QStringLiteral("the custom-rule detector");
    }
    // Reached only by a value outside the cases above, which would otherwise run off the
    // function's end.
    return QStringLiteral("a detector");
}

} // namespace veilbrook
