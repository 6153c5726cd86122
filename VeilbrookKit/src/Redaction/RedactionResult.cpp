/*
 * Reports on the result's entities, not its flagged ones, against caller-supplied text.
 */
#include "VeilbrookKit/RedactionResult.h"

namespace veilbrook {

std::vector<EntityReport> RedactionResult::reportsOver(const QString& scannedText) const
{
    return entityReports(entities, scannedText);
}

} // namespace veilbrook
