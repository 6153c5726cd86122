#pragma once

#include "VeilbrookAppKit/AuditMedia.h"
#include "VeilbrookAppKit/RedactionSource.h"
#include "VeilbrookKit/DetectionTier.h"
#include "VeilbrookKit/OutputMode.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>

namespace veilbrook {

// An image with its optional name (a file's or a capture's), as the
// workspace imports it.
struct WorkspaceImageItem {
    QImage image;
    std::optional<QString> name;
};

// A text with its optional name, as the workspace imports it.
struct WorkspaceTextItem {
    QString text;
    std::optional<QString> name;
};

// What an egress of the image or document shown records, taken when the
// output is made, for output that leaves later (a drag): the entry then
// describes the bytes that left, whatever the workspace shows by then.
struct EgressRecord {
    AuditMedia media;
    DetectionTier tier;
    OutputMode mode;
    std::map<QString, std::int64_t> counts;
    QString inputFingerprint;
    QString outputFingerprint;
    std::optional<RedactionSource> source;
};

} // namespace veilbrook
