#include "Recording/RecordingSession.h"

namespace veilbrook {

// Placeholder until the X11 session lands: every start fails with its reason.
std::unique_ptr<RecordingSession> makeX11RecordingSession(const RecordingSession::Configuration&)
{
    throw RecordingSession::Failure(
        RecordingSession::FailureKind::startFailed, QStringLiteral("screen recording is not available"));
}

} // namespace veilbrook
