/*
 * Builds findings and turns a finding's UTF-16 range into a position counted in grapheme clusters.
 */
#include "VeilbrookKit/DetectedEntity.h"

#include "VeilbrookKit/GraphemeIndex.h"

namespace veilbrook {

// When isEnabled is left out, as make() leaves it, the finding starts switched on only if its
// disposition is redact.
DetectedEntity::DetectedEntity(QUuid id, EntityType type, QString value, double confidence, DetectionSource source,
                               Locus locus, std::optional<QString> tokenLabel, Disposition disposition,
                               std::optional<bool> isEnabled)
    : id(id)
    , type(std::move(type))
    , value(std::move(value))
    , confidence(confidence)
    , source(source)
    , locus(std::move(locus))
    , tokenLabel(std::move(tokenLabel))
    , disposition(disposition)
    , isEnabled(isEnabled.value_or(disposition == Disposition::redact))
{
}

DetectedEntity DetectedEntity::make(EntityType type, QString value, double confidence, DetectionSource source,
                                    Locus locus, Disposition disposition)
{
    return DetectedEntity(QUuid::createUuid(), std::move(type), std::move(value), confidence, source,
                          std::move(locus), std::nullopt, disposition);
}

// The text must be the one the range was taken from. Each call indexes the whole text anew, so its
// cost follows the text's length, not the finding's.
std::optional<TextOffsets> DetectedEntity::offsets(const QString& text) const
{
    if (!locus.isText())
        return std::nullopt;
    return GraphemeIndex(text).offsets(locus.range());
}

} // namespace veilbrook
