#pragma once

#include "VeilbrookKit/DetectionSource.h"
#include "VeilbrookKit/EntityType.h"
#include "VeilbrookKit/Locus.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace veilbrook {

// Grapheme-cluster position of a text finding.
struct TextOffsets {
    qint64 start = 0;
    qint64 length = 0;
    friend bool operator==(const TextOffsets&, const TextOffsets&) = default;
};

// One finding. Identified by `id`; the other fields carry no identity.
struct DetectedEntity {
    QUuid id;
    EntityType type;
    QString value;
    double confidence = 0;
    DetectionSource source = DetectionSource::regex;
    Locus locus;
    std::optional<QString> tokenLabel;
    Disposition disposition = Disposition::redact;
    bool isEnabled = true;

    // `isEnabled` absent: enabled exactly when the disposition is redact.
    DetectedEntity(QUuid id, EntityType type, QString value, double confidence, DetectionSource source, Locus locus,
        std::optional<QString> tokenLabel, Disposition disposition, std::optional<bool> isEnabled = std::nullopt);
    // Convenience: a fresh identifier, no token.
    static DetectedEntity make(EntityType type, QString value, double confidence, DetectionSource source, Locus locus,
        Disposition disposition = Disposition::redact);
    // A fresh random (version 4) identifier. Made from a generator each
    // thread seeds once from the system's randomness, so a pass that finds
    // thousands of values asks the system for none of them.
    static QUuid newId();

    bool isTextLocus() const { return locus.isText(); }
    // Grapheme-cluster start and length of the range in `text`; nothing for a
    // region or a range that does not convert.
    std::optional<TextOffsets> offsets(const QString& text) const;
};

} // namespace veilbrook
