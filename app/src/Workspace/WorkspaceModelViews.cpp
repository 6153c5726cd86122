// The model as the panes see it: each narrow view's way to hear of changes
// is the set of the model's signals that view reads.

#include "Workspace/ClipSession.h"
#include "Workspace/WorkspaceModel.h"
#include "Workspace/WorkspaceModelState.h"

namespace veilbrook {

// Calls changed once for each signal that fires, so a step emitting three of them calls it three
// times. It isn't told which one fired and isn't called on connecting, so the caller reads the
// first state itself. The connections end with context, so whatever changed captures must live at
// least as long.
void WorkspaceModel::observeFindings(QObject* context, std::function<void()> changed)
{
    for (auto signal :
        { &WorkspaceModel::entitiesChanged, &WorkspaceModel::tokensByIDChanged, &WorkspaceModel::processedInputChanged,
            &WorkspaceModel::inputImageChanged, &WorkspaceModel::isFinalizedChanged })
        connect(this, signal, context, changed);
    // The clip session is the sender here, so its signal can't join the list above. The connection
    // stays with the session object held now and wouldn't move to another.
    connect(d->m_clip.get(), &ClipSession::pendingVideoURLChanged, context, changed);
}

void WorkspaceModel::observeImageRegions(QObject* context, std::function<void()> changed)
{
    // With a single connection the callback can be moved; the loops elsewhere must copy it for
    // each signal.
    connect(this, &WorkspaceModel::imageRegionsChanged, context, std::move(changed));
}

void WorkspaceModel::observeTypeGroups(QObject* context, std::function<void()> changed)
{
    for (auto signal :
        { &WorkspaceModel::entitiesChanged, &WorkspaceModel::imageRegionsChanged, &WorkspaceModel::inputImageChanged })
        connect(this, signal, context, changed);
}

void WorkspaceModel::observeContentKind(QObject* context, std::function<void()> changed)
{
    for (auto signal : { &WorkspaceModel::inputImageChanged, &WorkspaceModel::isFinalizedChanged,
             &WorkspaceModel::pagesChanged, &WorkspaceModel::modeChanged })
        connect(this, signal, context, changed);
}

void WorkspaceModel::observeOutput(QObject* context, std::function<void()> changed)
{
    for (auto signal : { &WorkspaceModel::redactedTextChanged, &WorkspaceModel::hasOutputChanged,
             &WorkspaceModel::detectionErrorChanged, &WorkspaceModel::inputImageChanged,
             &WorkspaceModel::redactedImageChanged, &WorkspaceModel::isProcessingChanged,
             &WorkspaceModel::tokenRangesChanged, &WorkspaceModel::egressAllowedChanged,
             &WorkspaceModel::imageScanStageChanged, &WorkspaceModel::pagesChanged,
             &WorkspaceModel::currentPageIndexChanged, &WorkspaceModel::detectionFailureReasonChanged })
        connect(this, signal, context, changed);
    // Export progress also lands here, so changed can run many times during one export and should
    // stay cheap.
    for (auto signal : { &ClipSession::pendingVideoURLChanged, &ClipSession::videoExportProgressChanged })
        connect(d->m_clip.get(), signal, context, changed);
}

bool WorkspaceModel::isVideoPending() const
{
    // Asked of the clip session on each call, so there is no second copy to keep in step.
    return d->m_clip->isVideoPending();
}

} // namespace veilbrook
