#pragma once

#include "VeilbrookKit/CLIUsageLog.h"

#include <QMap>
#include <QString>

namespace veilbrook::cli {

// Appends one record of this run (counts only, never text) to the shared
// usage log, only while its logging switch is on. A log that cannot be
// written never fails the run.
void logRun(CLICommandKind command, OutputMode mode, const QMap<QString, qint64>& entityCounts);

} // namespace veilbrook::cli
