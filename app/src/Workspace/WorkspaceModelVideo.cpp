// The loaded clip: opening it, dropping it, its scan and the tracking of the
// boxes drawn on its first frame.
#include "VeilbrookAppKit/VideoRegionSampler.h"
#include "Workspace/WorkspaceModel.h"

#include <QFile>

namespace veilbrook {

bool WorkspaceModel::isVideoUnverified() const
{
    return isVideoPending() && !m_video.pendingVideoIsRedacted && !m_video.videoScan.isDone();
}

std::optional<QString> WorkspaceModel::videoScanRemaining() const
{
    if (m_video.videoScan.phase != VideoScanState::Phase::scanning || !(m_video.videoScanSeconds > 0))
        return std::nullopt;
    return VideoRegionSampler::describe(m_video.videoScanSeconds * (1 - m_video.videoScanProgress));
}

void WorkspaceModel::loadVideo(const QString& path, std::function<void(VideoLoadOutcome)> done)
{
    // Not yet: nothing opens a clip.
    (void)path;
    if (done)
        done(VideoLoadOutcome::unreadable);
}

void WorkspaceModel::adoptRecording(const QImage& firstFrame, const QString& name,
    const std::optional<QUuid>& sessionID, const std::optional<RedactionSource>& source, const QString& rawPath,
    double duration, RecordingScan* scan)
{
    (void)rawPath;
    (void)duration;
    (void)scan;
    setImage(firstFrame, name, sessionID, source);
}

void WorkspaceModel::clearPendingVideo()
{
    m_video.currentVideoFilename.reset();
    m_video.currentVideoDuration.reset();
    m_video.pendingVideoIsRedacted = false;
    // A saved clip's plain copy is not kept once it is no longer shown.
    if (m_video.pendingVideoDecryptedTempURL) {
        QFile::remove(*m_video.pendingVideoDecryptedTempURL);
        m_video.pendingVideoDecryptedTempURL.reset();
    }
    if (m_video.pendingVideoURL) {
        m_video.pendingVideoURL.reset();
        emit pendingVideoURLChanged();
    }
}

} // namespace veilbrook
