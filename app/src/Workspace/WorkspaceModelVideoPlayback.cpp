// Playing the loaded clip, its paused review of exact frames, the covers
// shown over it and its kept range.
#include "Workspace/WorkspaceModel.h"

namespace veilbrook {

void WorkspaceModel::setTrimStart(double seconds)
{
    if (m_video.trimStart == seconds)
        return;
    m_video.trimStart = seconds;
    emit trimStartChanged();
}

void WorkspaceModel::setTrimEnd(double seconds)
{
    if (m_video.trimEnd == seconds)
        return;
    m_video.trimEnd = seconds;
    emit trimEndChanged();
}

bool WorkspaceModel::isTrimmed() const
{
    return false;
}

std::vector<QRectF> WorkspaceModel::videoCoverRegionRects(double time) const
{
    (void)time;
    return {};
}

void WorkspaceModel::togglePlay() { }

void WorkspaceModel::seekPreview(double seconds)
{
    (void)seconds;
}

void WorkspaceModel::pauseForScrub() { }

void WorkspaceModel::settleFramePreview() { }

void WorkspaceModel::returnToDrawingSurface() { }

} // namespace veilbrook
