#pragma once

#include "VeilbrookKit/RawValue.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>

namespace veilbrook {

// The detector that produced a finding; stored everywhere by its case name.
enum class DetectionSource {
    dataDetector,
    regex,
    nlTagger,
    vision,
    face,
    foundationModel,
    coreML,
    manual,
    structuredField,
    userRule
};

QString rawValue(DetectionSource source);
template <> std::optional<DetectionSource> fromRawValue<DetectionSource>(const QString& raw);
const std::array<DetectionSource, 10>& allDetectionSources();

void to_json(nlohmann::json& j, DetectionSource source);
void from_json(const nlohmann::json& j, DetectionSource& source);

// Whether an enabled finding is replaced, or only listed for review.
enum class Disposition { redact, flag };

QString rawValue(Disposition disposition);
template <> std::optional<Disposition> fromRawValue<Disposition>(const QString& raw);
const std::array<Disposition, 2>& allDispositions();

void to_json(nlohmann::json& j, Disposition disposition);
void from_json(const nlohmann::json& j, Disposition& disposition);

} // namespace veilbrook
