#pragma once

#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/EntityReport.h"
#include "VeilbrookKit/GraphemeIndex.h"

#include <optional>

namespace veilbrook {

// The report row of one finding over the text `index` was made of; nothing
// for a region or a range outside the text. For writing the rows of a long
// text one at a time.
std::optional<EntityReport> entityReport(const DetectedEntity& entity, const GraphemeIndex& index);

} // namespace veilbrook
