/*
 * Splits the model's private side in two: a State object shared by its source files, and an
 * adapter through which a loaded clip reads and changes the model. State holds only data, so the
 * rules between its fields are kept by the model's methods, which also emit the signals.
 * Background detection and redaction do not touch these fields from the worker; they are given
 * copies or shared pointers to const objects.
 */
#pragma once

#include "Foundation/Scheduler.h"
#include "VeilbrookAppKit/HistoryEntryBuilder.h"
#include "VeilbrookKit/DetectionEngine.h"
#include "VeilbrookKit/Pseudonymiser.h"
#include "VeilbrookKit/RedactionPipeline.h"
#include "VeilbrookKit/TextRedactor.h"
#include "VeilbrookKit/UserRuleDiagnostics.h"
#include "Workspace/ClipSession.h"
#include "Workspace/DocumentPages.h"
#include "Workspace/EditHistory.h"
#include "Workspace/ImageRoad.h"
#include "Workspace/TextRoad.h"
#include "Workspace/WorkspaceFolderBatch.h"
#include "Workspace/WorkspaceMarks.h"
#include "Workspace/WorkspaceModel.h"

namespace veilbrook {

// The workspace as the loaded clip sees it (WorkspaceModelClip.cpp).
class WorkspaceModel::ClipLink final : public ClipWorkspace {
public:
    // Keeps a plain reference: the link is owned by the model's own state, so it does not outlive
    // the model.
    explicit ClipLink(WorkspaceModel& model)
        : m(model)
    {
    }
    qint64 imageEpoch() const override;
    quint64 pictureToken() const override;
    bool isPictureLoaded(quint64 token) const override;
    void setImage(const QImage& image, const std::optional<QString>& name, const std::optional<QUuid>& sessionID,
        const std::optional<RedactionSource>& source) override;
    const std::optional<QImage>& redactedImage() const override;
    std::optional<QImage> firstFrameBitmap() const override;
    const std::vector<DetectedEntity>& imageRegions() const override;
    const std::vector<Annotation>& annotations() const override;
    void observeFirstFrame(QObject* context, std::function<void()> changed) override;
    PictureLook& look() const override;
    const WorkspaceEnvironment& environment() const override;
    ImageRedactionPipeline strictImagePipeline() const override;
    void reportDetectionFailure() override;
    DetectionTier activeTier() const override;
    OutputMode mode() const override;
    UserDefaults& settings() const override;
    const WorkspaceSession& current() const override;
    void setSession(WorkspaceSession session) override;
    std::optional<RedactionSource> currentSource() const override;
    void saveSessionToHistory() override;
    HistoryStore& history() const override;
    AuditStore& audit() const override;
    void recordAudit(AuditAction action, const std::optional<QString>& output) override;
    void setCopyFailure(const std::optional<QString>& text) override;
    void egressAllowedMayHaveChanged() override;

private:
    WorkspaceModel& m;
};

// What the workspace model holds, seen only by the model's own sources (and
// its test access): the roads, the look, the switches and flags, the
// detection set-up and the tasks under way.
struct WorkspaceModel::State {
    WorkspaceEnvironment m_env;

    OutputMode m_mode = OutputMode::redact;
    TextRoad m_text;

    ImageRoad m_image;
    PictureLook m_look;
    double m_lastDisplayScale = 1;

    bool m_singleImageFinal = false;
    bool m_singleTextFinal = false;
    // Takes snapshots of findings, boxes and annotations, bounded by undoLimit.
    EditHistory m_edits { undoLimit };

    // Raised when a run starts and lowered when its result arrives, including failed and overtaken
    // runs.
    int m_runningDetections = 0;
    bool m_detectionError = false;
    DetectionTier m_activeTier = DetectionTier::deterministic;
    bool m_rulesetLoaded = false;
    bool m_keyedTokensDegraded = false;
    bool m_awaitingKeys = false;
    DetectionEngine m_engine;
    // Replaced as a whole, never changed in place, because workers may still be using the previous
    // one.
    std::shared_ptr<const RedactionPipeline> m_pipeline;
    UserRuleDiagnosticsPtr m_userRuleDiagnostics;
    TextRedactor m_redactor;

    ScheduledTaskHandle m_historySyncTask;
    // Made on first need and then reused. It is dropped when the wait for keys ends, so the next
    // use asks the key store again.
    std::optional<Pseudonymiser> m_pseudonymiser;
    ScheduledTaskHandle m_debounceTask;
    // Works once: the next scheduleDetection() clears it, cancels any waiting detection and
    // returns without scheduling one.
    bool m_suppressNextDetection = false;

    WorkspaceSession m_current;
    // Raised with each new session; a session whose stamp differs from it no longer vouches for
    // its source.
    qint64 m_imageEpoch = 0;
    std::optional<QString> m_intelligenceNotice;

    std::unique_ptr<WorkspaceMarks> m_marks;
    // Declared before the clip session that refers to it: members are destroyed in reverse order,
    // so the link outlasts the clip.
    std::unique_ptr<ClipLink> m_clipLink;
    std::unique_ptr<ClipSession> m_clip;

    std::optional<QString> m_copyFailure;

    DocumentPages m_document;
    std::optional<std::pair<int, int>> m_bulkImport;
    std::unique_ptr<WorkspaceFolderBatch> m_folderBatch;
    std::optional<QString> m_restoreFailure;
    // Lets stage messages from a scan's worker thread reach the model only
    // while it exists.
    std::shared_ptr<WorkspaceLifeline> m_lifeline;

    // The last announced answers of hasOutput() and isFinalized(), kept to tell whether a signal
    // is due. Ask the methods for the present answer.
    bool m_hasOutput = false;
    bool m_isFinalized = false;
};

} // namespace veilbrook
