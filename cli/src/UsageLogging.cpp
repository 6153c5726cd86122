#include "UsageLogging.h"

#include <QDateTime>
#include <QUuid>

namespace veilbrook::cli {

void logRun(CLICommandKind command, OutputMode mode, const QMap<QString, qint64>& entityCounts)
{
    const QString folder = CLIUsageLog::directForCLI();
    const auto config = CLIUsageLog::loadConfig(folder);
    if (!config || !config->loggingEnabled)
        return;
    try {
        CLIUsageLog::append(
            { QUuid::createUuid(), QDateTime::currentDateTimeUtc(), mode, command, entityCounts }, folder);
    } catch (const std::exception&) {
        // The redaction itself succeeded; a usage log that cannot be written is not its failure.
    }
}

} // namespace veilbrook::cli
