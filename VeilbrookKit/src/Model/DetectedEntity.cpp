#include "VeilbrookKit/DetectedEntity.h"

#include "VeilbrookKit/GraphemeIndex.h"

#include <QRandomGenerator>

#include <array>
#include <cstring>

namespace veilbrook {

DetectedEntity::DetectedEntity(QUuid id, EntityType type, QString value, double confidence, DetectionSource source,
    Locus locus, std::optional<QString> tokenLabel, Disposition disposition, std::optional<bool> isEnabled)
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

QUuid DetectedEntity::newId()
{
    thread_local QRandomGenerator generator = [] {
        std::array<quint32, 8> seed;
        QRandomGenerator::system()->fillRange(seed.data(), seed.size());
        return QRandomGenerator(seed.data(), seed.size());
    }();
    std::array<quint32, 4> words;
    generator.fillRange(words.data(), words.size());
    std::array<char, 16> bytes;
    std::memcpy(bytes.data(), words.data(), bytes.size());
    bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

DetectedEntity DetectedEntity::make(
    EntityType type, QString value, double confidence, DetectionSource source, Locus locus, Disposition disposition)
{
    return DetectedEntity(
        newId(), std::move(type), std::move(value), confidence, source, std::move(locus), std::nullopt, disposition);
}

std::optional<TextOffsets> DetectedEntity::offsets(const QString& text) const
{
    if (!locus.isText())
        return std::nullopt;
    return GraphemeIndex(text).offsets(locus.range());
}

} // namespace veilbrook
