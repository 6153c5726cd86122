#pragma once

#include "VeilbrookAppKit/Annotation.h"
#include "VeilbrookAppKit/AuditAction.h"
#include "VeilbrookAppKit/RedactionSource.h"
#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/DetectionTier.h"
#include "VeilbrookKit/OutputMode.h"
#include "VeilbrookKit/RGBA.h"
#include "VeilbrookKit/RedactionStyle.h"
#include "Workspace/PictureLook.h"
#include "Workspace/WorkspaceEnvironment.h"
#include "Workspace/WorkspaceSession.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace veilbrook {

class AuditStore;
class HistoryStore;
class ImageRedactionPipeline;
class UserDefaults;

// What the loaded clip asks of the workspace that owns it: the picture of
// its first frame with the boxes on it and the look they are painted in, the
// detection set-up, the session with its history entry, the audit trail, and
// the states of the window it changes (a failed detection, a failed copy,
// whether output may leave).
class ClipWorkspace {
public:
    virtual ~ClipWorkspace() = default;

    // --- The first frame ---------------------------------------------------------
    // Counts the inputs put into the workspace.
    virtual qint64 imageEpoch() const = 0;
    // The picture loaded now, and whether it still is.
    virtual quint64 pictureToken() const = 0;
    virtual bool isPictureLoaded(quint64 token) const = 0;
    // Puts the first frame into the workspace as a new session, or as the
    // session `sessionID`, and scans it.
    virtual void setImage(const QImage& image, const std::optional<QString>& name,
        const std::optional<QUuid>& sessionID, const std::optional<RedactionSource>& source)
        = 0;
    virtual const std::optional<QImage>& redactedImage() const = 0;
    // The first frame as it was loaded, unpainted.
    virtual std::optional<QImage> firstFrameBitmap() const = 0;
    virtual const std::vector<DetectedEntity>& imageRegions() const = 0;
    virtual const std::vector<Annotation>& annotations() const = 0;
    // Calls `changed` on `context` whenever the first frame or its boxes change.
    virtual void observeFirstFrame(QObject* context, std::function<void()> changed) = 0;
    // How the boxes are painted.
    virtual PictureLook& look() const = 0;

    // --- Detection ----------------------------------------------------------------
    virtual const WorkspaceEnvironment& environment() const = 0;
    // The picture pipeline with every detector required to finish.
    virtual ImageRedactionPipeline strictImagePipeline() const = 0;
    // The clip's scan or tracking failed: the output is withheld.
    virtual void reportDetectionFailure() = 0;
    virtual DetectionTier activeTier() const = 0;
    virtual OutputMode mode() const = 0;
    virtual UserDefaults& settings() const = 0;

    // --- Session, history and audit ---------------------------------------------
    virtual const WorkspaceSession& current() const = 0;
    virtual void setSession(WorkspaceSession session) = 0;
    virtual std::optional<RedactionSource> currentSource() const = 0;
    // Writes the session's history entry now.
    virtual void saveSessionToHistory() = 0;
    virtual HistoryStore& history() const = 0;
    virtual AuditStore& audit() const = 0;
    virtual void recordAudit(AuditAction action, const std::optional<QString>& output) = 0;
    // The window's copy failure text; nothing after a copy that succeeded.
    virtual void setCopyFailure(const std::optional<QString>& text) = 0;
    // An export or copy of the clip started or ended.
    virtual void egressAllowedMayHaveChanged() = 0;
};

} // namespace veilbrook
