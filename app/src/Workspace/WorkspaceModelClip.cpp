// What the loaded clip asks of the workspace that owns it.
#include "VeilbrookKit/ImageRedactionPipeline.h"
#include "Workspace/WorkspaceModel.h"
#include "Workspace/WorkspaceModelState.h"

namespace veilbrook {

// Forwards each call from the clip to the workspace model `m`, so the clip reads and changes the
// workspace through this one narrow surface. Nothing is stored or checked here. Some calls go
// through the model's own methods, while others read its private state directly, such as the
// picture, the engine and the environment. Any guard or signal therefore comes from the model
// method that is called.
qint64 WorkspaceModel::ClipLink::imageEpoch() const
{
    return m.imageEpoch();
}

quint64 WorkspaceModel::ClipLink::pictureToken() const
{
    return m.d->m_image.token();
}

// Takes a token obtained earlier from pictureToken(), so slow work can ask whether the picture it
// began with is still the one loaded.
bool WorkspaceModel::ClipLink::isPictureLoaded(quint64 token) const
{
    return m.d->m_image.isLoaded(token);
}

void WorkspaceModel::ClipLink::setImage(const QImage& image, const std::optional<QString>& name,
    const std::optional<QUuid>& sessionID, const std::optional<RedactionSource>& source)
{
    m.setImage(image, name, sessionID, source);
}

const std::optional<QImage>& WorkspaceModel::ClipLink::redactedImage() const
{
    return m.redactedImage();
}

// This is the unredacted input bitmap; redactedImage() gives the painted result.
std::optional<QImage> WorkspaceModel::ClipLink::firstFrameBitmap() const
{
    return m.d->m_image.inputBitmap();
}

const std::vector<DetectedEntity>& WorkspaceModel::ClipLink::imageRegions() const
{
    return m.imageRegions();
}

const std::vector<Annotation>& WorkspaceModel::ClipLink::annotations() const
{
    return m.annotations();
}

void WorkspaceModel::ClipLink::observeFirstFrame(QObject* context, std::function<void()> changed)
{
    // One callback serves both signals, so a change that emits both runs it twice. The connections
    // end when `context` is destroyed.
    for (auto signal : { &WorkspaceModel::redactedImageChanged, &WorkspaceModel::imageRegionsChanged })
        QObject::connect(&m, signal, context, changed);
}

PictureLook& WorkspaceModel::ClipLink::look() const
{
    return m.look();
}

const WorkspaceEnvironment& WorkspaceModel::ClipLink::environment() const
{
    return m.d->m_env;
}

ImageRedactionPipeline WorkspaceModel::ClipLink::strictImagePipeline() const
{
    // The engine variant passed here requires every detector, unlike the default pipeline used for
    // document pages.
    return m.imagePipeline(m.d->m_engine.requiringEveryDetector());
}

void WorkspaceModel::ClipLink::reportDetectionFailure()
{
    m.setDetectionError(true);
}

DetectionTier WorkspaceModel::ClipLink::activeTier() const
{
    return m.activeTier();
}

OutputMode WorkspaceModel::ClipLink::mode() const
{
    return m.mode();
}

UserDefaults& WorkspaceModel::ClipLink::settings() const
{
    return m.defaults();
}

const WorkspaceSession& WorkspaceModel::ClipLink::current() const
{
    return m.current();
}

void WorkspaceModel::ClipLink::setSession(WorkspaceSession session)
{
    m.setCurrent(std::move(session));
}

std::optional<RedactionSource> WorkspaceModel::ClipLink::currentSource() const
{
    return m.currentSource();
}

void WorkspaceModel::ClipLink::saveSessionToHistory()
{
    m.syncCurrentHistory();
}

HistoryStore& WorkspaceModel::ClipLink::history() const
{
    return m.history();
}

AuditStore& WorkspaceModel::ClipLink::audit() const
{
    return m.audit();
}

// Nothing is recorded while the workspace has no output, because the model's recordAudit returns
// early then.
void WorkspaceModel::ClipLink::recordAudit(AuditAction action, const std::optional<QString>& output)
{
    m.recordAudit(action, output);
}

void WorkspaceModel::ClipLink::setCopyFailure(const std::optional<QString>& text)
{
    m.setCopyFailure(text);
}

void WorkspaceModel::ClipLink::egressAllowedMayHaveChanged()
{
    emit m.egressAllowedChanged();
}

} // namespace veilbrook
