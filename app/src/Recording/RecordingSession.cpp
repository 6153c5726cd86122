/*
 * Turns a failure kind and its detail into the sentence that Error carries as what(), while the
 * kind and the bare detail stay readable separately.
 */
#include "Recording/RecordingSession.h"

namespace veilbrook {

RecordingSession::Failure::Failure(FailureKind kind, const QString& detail)
    : Error(describe(kind, detail).toStdString())
    , m_kind(kind)
    , m_detail(detail)
{
}

QString RecordingSession::Failure::describe(FailureKind kind, const QString& detail)
{
    switch (kind) {
    case FailureKind::startFailed:
        return QStringLiteral("Could not start writing: ") + detail;
    case FailureKind::writeFailed:
        return QStringLiteral("Writing failed: ") + detail;
    case FailureKind::noFramesCaptured:
        return QStringLiteral("No frames were captured.");
    case FailureKind::finishTimedOut:
        return QStringLiteral("The file did not finish writing in time.");
    }
    // Reached only by a value outside the enumeration, since every named kind returns above.
    return {};
}

} // namespace veilbrook
