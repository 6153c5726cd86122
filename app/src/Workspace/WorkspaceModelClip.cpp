// What the loaded clip asks of the workspace that owns it.
#include "VeilbrookKit/ImageRedactionPipeline.h"
#include "Workspace/WorkspaceModel.h"

namespace veilbrook {

quint64 WorkspaceModel::pictureToken() const
{
    return m_image.token();
}

bool WorkspaceModel::isPictureLoaded(quint64 token) const
{
    return m_image.isLoaded(token);
}

std::optional<QImage> WorkspaceModel::firstFrameBitmap() const
{
    return m_image.inputBitmap();
}

void WorkspaceModel::observeFirstFrame(QObject* context, std::function<void()> changed)
{
    for (auto signal : { &WorkspaceModel::redactedImageChanged, &WorkspaceModel::imageRegionsChanged })
        connect(this, signal, context, changed);
}

ImageRedactionPipeline WorkspaceModel::strictImagePipeline() const
{
    return imagePipeline(m_engine.requiringEveryDetector());
}

void WorkspaceModel::reportDetectionFailure()
{
    setDetectionError(true);
}

} // namespace veilbrook
