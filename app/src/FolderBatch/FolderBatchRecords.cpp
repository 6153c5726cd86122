/*
 * Works out the time estimate shown for a plan, the report for a plan with nothing to run, and the
 * wording for each way a file can fail.
 */
#include "FolderBatch/FolderBatchRecords.h"

#include "VeilbrookKit/FolderEnumerator.h"

#include <QFileInfo>

#include <algorithm>

namespace veilbrook {

int FolderBatchPlan::estimatedMinutes() const
{
    // ceil(n × 1.5 / 60) = ceil(n / 40), in whole numbers.
    const auto count = static_cast<qint64>(files.size());
    // Adding 39 rounds the division up: 40 files give 79 / 40 = 1 and 41 give 80 / 40 = 2. No
    // files would give 0, which is raised to 1.
    return static_cast<int>(std::max<qint64>((count + 39) / 40, 1));
}

FolderBatchReport FolderBatchReport::ofEmptyPlan(const FolderBatchPlan& plan)
{
    FolderBatchReport report;
    report.id = QUuid::createUuid();
    report.sourceName = QFileInfo(plan.source).fileName();
    report.destination = plan.destination;
    report.skipped = plan.skipped;
    report.runError = plan.scanError;
    return report;
}

// The base class is initialised before the members, so the reason is built from the message before
// it is moved away.
FolderItemError::FolderItemError(Kind kind, QString message)
    : Error(reasonText(kind, message).toStdString())
    , m_kind(kind)
    , m_message(std::move(message))
{
}

// Only detectionFailed uses the message; the other kinds ignore it.
QString FolderItemError::reasonText(Kind kind, const QString& message)
{
    switch (kind) {
    case Kind::detectionFailed:
        return QStringLiteral("the scan did not finish (") + message
            + QStringLiteral("), so nothing was written rather than something half-redacted");
    case Kind::unreadable:
        return QStringLiteral("VeilBrook could not read this file");
    case Kind::empty:
        return QStringLiteral("the file is empty");
    case Kind::multiPage:
        return QStringLiteral("multi-page PDFs open one at a time — drop this file on its own");
    case Kind::richText:
        return FolderEnumerator::richTextReason();
    case Kind::renderFailed:
        return QStringLiteral("the redacted result could not be encoded");
    }
    return {};
}

} // namespace veilbrook
