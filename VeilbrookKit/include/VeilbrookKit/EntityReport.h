#pragma once

#include "VeilbrookKit/DetectedEntity.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <vector>

namespace veilbrook {

// One row of the findings report. Positions count grapheme clusters.
struct EntityReport {
    QString type;
    std::optional<QString> token;
    double confidence = 0;
    QString source;
    qint64 start = 0;
    qint64 length = 0;

    friend bool operator==(const EntityReport&, const EntityReport&) = default;
};

// Rows for the text findings of `entities` (regions are skipped), stably sorted by start.
std::vector<EntityReport> entityReports(const std::vector<DetectedEntity>& entities, const QString& text);

// {"type","token"?,"confidence","source","start","length"} in that order.
void to_json(nlohmann::ordered_json& j, const EntityReport& report);
void from_json(const nlohmann::ordered_json& j, EntityReport& report);
void to_json(nlohmann::json& j, const EntityReport& report);
void from_json(const nlohmann::json& j, EntityReport& report);

} // namespace veilbrook
