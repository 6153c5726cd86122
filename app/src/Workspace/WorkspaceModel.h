#pragma once

#include "VeilbrookAppKit/Annotation.h"
#include "VeilbrookAppKit/AuditAction.h"
#include "VeilbrookAppKit/AuditMedia.h"
#include "VeilbrookAppKit/DetectionStack.h"
#include "VeilbrookAppKit/HistorySession.h"
#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/DetectionTier.h"
#include "VeilbrookKit/OutputMode.h"
#include "Workspace/DetailsPaneModel.h"
#include "Workspace/DocumentPage.h"
#include "Workspace/OutputPaneModel.h"
#include "Workspace/WorkspaceEnvironment.h"
#include "Workspace/WorkspaceItems.h"
#include "Workspace/WorkspaceSession.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace veilbrook {

class AuditStore;
class ClipSession;
class DetectionEngine;
class EntityDetector;
class HistoryEntryBuilder;
class HistoryStore;
class ImageRedactionPipeline;
class PictureRecipe;
class Pseudonymiser;
class SecretKeyStore;
class TextRecognitionBackend;
class UserDefaults;
class WorkspaceFolderBatch;
class WorkspaceLifeline;
class WorkspaceMarks;
struct EditSnapshot;
struct EntryIdentity;
struct TextDetection;
struct TextRedaction;

// The one model behind the main window: the current input, its findings with
// their switches, the redacted output, undo, the history entry being edited,
// and every way the result leaves the application (copy, export) with its
// audit entry.
//
// Lives on the GUI thread; every member is called there. Detection runs on
// the global thread pool and its result is applied back on the GUI thread,
// only while the input still equals the text that was analysed.
//
// Change signals follow one rule: a comparable property (text, flag, number,
// enumeration, optional, the token map) announces an assignment only when the
// value differs; the finding lists and the session record announce every
// assignment. A property's follow-up runs on every assignment: setting
// `inputText` always schedules detection, setting `mode` always re-redacts.
class WorkspaceModel : public QObject, public DetailsPaneModel, public OutputPaneModel {
    Q_OBJECT

public:
    // Quiet time before typed text is detected, and delay of image history writes.
    static constexpr std::chrono::milliseconds quietPeriod { 200 };
    // Undo steps kept.
    static constexpr int undoLimit = 60;
    // Analysed texts from this many UTF-16 units on are redacted again off
    // the GUI thread after an edit of their findings; the output is withheld
    // until the new redaction is in.
    static constexpr qsizetype backgroundRedactionFrom = 256 * 1024;
    // Width of keyed pseudonyms in hexadecimal digits.
    static constexpr int pseudonymWidth = 8;
    // What a copy that could not encode the image tells the user.
    static constexpr const char* imageEncodeFailure = "Couldn't encode the redacted image, so nothing was copied.";

    // Built from the history store, the audit store and the detection stack
    // (its engine, tier, whether the rules resource loaded, and the user
    // rules' time-out collector). Applies the history retention once.
    WorkspaceModel(HistoryStore& history, AuditStore& audit, const DetectionStack& detection,
        WorkspaceEnvironment environment = {}, QObject* parent = nullptr);
    ~WorkspaceModel() override;

    // Takes a rebuilt detection stack (after the user's rules changed) and
    // detects the current text again at once.
    void adopt(const DetectionStack& detection);

    // The session history and the audit trail the model writes to.
    HistoryStore& history() const { return m_history; }
    AuditStore& audit() const { return m_audit; }

    // --- Input and text output ---------------------------------------------
    const QString& inputText() const;
    // Every assignment schedules detection, equal or not.
    void setInputText(const QString& text);

    OutputMode mode() const override;
    // Every assignment re-redacts, equal or not.
    void setMode(OutputMode mode);

    // Findings of the last applied text detection, each with its switch.
    const std::vector<DetectedEntity>& entities() const override;
    const QString& redactedText() const override;
    // The token that replaced each replaced text finding.
    const QHash<QUuid, QString>& tokensByID() const override;
    // Where the tokens stand in `redactedText`, in order (UTF-16 offsets).
    const std::vector<TextRange>& tokenRanges() const override;
    // The text the current findings were found in (and that is redacted).
    const QString& processedInput() const override;

    // --- Image state shown and exported (filled by the image road) ---------
    const std::optional<QImage>& inputImage() const override;
    const std::optional<QImage>& redactedImage() const override;
    const std::vector<DetectedEntity>& imageRegions() const override;
    const std::vector<Annotation>& annotations() const;
    const QSet<QUuid>& selectedIDs() const;
    // How the picture is painted and framed; every change paints or frames it again.
    PictureLook& look() const override;

    // The bitmap regions are painted on, and the margin (in its pixels) that
    // the composed output puts around it on every side: 0 without a backdrop,
    // without a bitmap, or when the output could not be framed.
    std::optional<QSize> sourcePixelSize() const;
    int paddingPixels() const;

    // --- Image road -----------------------------------------------------------
    // Puts an image into the workspace as a new session and scans it off the
    // GUI thread; the result applies only while this very image is loaded.
    // `sessionID` continues an existing history entry.
    void setImage(const QImage& image, const std::optional<QString>& name = std::nullopt,
        const std::optional<QUuid>& sessionID = std::nullopt,
        const std::optional<RedactionSource>& source = std::nullopt);
    // Loads an image already scanned elsewhere (a capture card's) as the
    // session `sessionID` of `date`: its regions, each with its switch, become
    // the image's as they are, nothing is detected again, and the output is
    // drawn from the image and the regions.
    void adoptScannedImage(const QImage& image, std::vector<DetectedEntity> regions, const QUuid& sessionID,
        const QDateTime& date, const std::optional<QString>& name, const std::optional<RedactionSource>& source);
    // Scans the loaded image again, keeping the boxes the user drew; one undo
    // step undoes it. Nothing for a final image or in a document.
    void reattemptDetection();
    // What the running scan is doing, for the window; nothing between scans.
    const std::optional<QString>& imageScanStage() const override;
    // Why the last scan's output is withheld, beyond the failure itself (a
    // check that could not run); nothing otherwise.
    const std::optional<QString>& detectionFailureReason() const override;
    // Switches one region on or off; an unknown identifier changes nothing.
    void toggleImageRegion(const QUuid& id) override;

    // The panes' ways to hear of changes (WorkspaceModelViews.cpp).
    void observeFindings(QObject* context, std::function<void()> changed) override;
    void observeImageRegions(QObject* context, std::function<void()> changed) override;
    void observeTypeGroups(QObject* context, std::function<void()> changed) override;
    void observeContentKind(QObject* context, std::function<void()> changed) override;
    void observeOutput(QObject* context, std::function<void()> changed) override;
    bool isVideoPending() const override;
    bool hasPages() const override { return !pages().empty(); }

    // Reads the text of the loaded picture, redacts it like typed text and
    // puts it on the clipboard with one "copy" audit entry. Finishes
    // asynchronously with imageTextCopyFinished(); failures are reported in
    // copyFailure(). The workspace's own content is left as it is.
    void copyImageText();

    // --- Documents ----------------------------------------------------------
    // The open document's pages; empty outside document mode.
    const std::vector<DocumentPage>& pages() const override;
    int currentPageIndex() const override;
    const QUuid& documentGroupID() const;
    // Shows another page, keeping the edits of the one left. An index outside
    // the document, or the page shown, changes nothing.
    void goToPage(int index) override;
    // A PDF of every page with its boxes and marks; nothing outside document
    // mode or when a page cannot be rendered.
    std::optional<QByteArray> redactedDocumentPDF();

    // --- Imports ------------------------------------------------------------
    // At most this many images or texts of one list are taken.
    static constexpr int bulkLimit = 50;
    // (done, total) while an import runs.
    const std::optional<std::pair<int, int>>& bulkImport() const;
    // The first image becomes the workspace's; each further one is redacted
    // in the background into a history session of its own.
    void importImages(std::vector<WorkspaceImageItem> images);
    // The first text becomes the input; each further one is redacted in the
    // background into a history session of its own.
    void importTextDocuments(std::vector<WorkspaceTextItem> texts);
    // Detects every page, then opens the document on its first page; when a
    // page fails the workspace keeps what it showed, with its output, and
    // reports the failure through documentImportFailed().
    void importDocument(std::vector<WorkspaceImageItem> pages, const QString& name);
    static constexpr const char* documentImportFailure
        = "Couldn't scan every page of that document, so it wasn't opened.";

    // --- Folder batch --------------------------------------------------------
    WorkspaceFolderBatch& folderBatch() const;

    // --- History ------------------------------------------------------------
    // What a restore says about an entry whose images cannot be read.
    static constexpr const char* restoreUnreadable = "Couldn't open this session — its images could not be read.";
    // Makes a history entry the session being edited and shows it as it was
    // saved, detecting nothing again. An entry that cannot be shown changes
    // nothing; why is left in restoreFailure().
    void restore(HistorySession entry);
    // Failure text of the last restore; nothing after one that succeeded.
    const std::optional<QString>& restoreFailure() const;
    // Deletes history entries. When the session being edited is among them,
    // its pending write is dropped (it would bring the entry back) and the
    // workspace is emptied.
    void deleteSessions(const QSet<QUuid>& ids);

    // --- Loaded clip ---------------------------------------------------------
    // The clip loaded beside the picture of its first frame, with its scan,
    // player, kept range, export and copy.
    ClipSession& clip() const override;

    // --- Status -------------------------------------------------------------
    // True while any detection still runs.
    bool isProcessing() const;
    // The last detection or rendering failed; the output is withheld.
    bool detectionError() const override;
    DetectionTier activeTier() const;
    bool rulesetLoaded() const;
    // Keyed pseudonyms of this run use a stand-by key, not the stored one.
    bool keyedTokensDegraded() const;
    // The application's keys are still being read from the keyring: in
    // pseudonymise mode no output is made until they arrive (tokens made with
    // a stand-by key would change under the user's eyes).
    bool awaitingKeys() const;
    void setAwaitingKeys(bool awaiting);
    const std::optional<QString>& intelligenceNotice() const;
    void setIntelligenceNotice(const std::optional<QString>& notice);
    // Failure text of the last copy; nothing after a copy that succeeded.
    const std::optional<QString>& copyFailure() const;

    // Whether there is output that may be shown, copied or exported: never
    // after a failed detection, never while the current input still awaits
    // its detection, and for an image only once its redaction is rendered.
    bool hasOutput() const override;
    // Whether the output may leave the window now: there is output and the
    // current input's detection is neither pending nor running.
    bool egressAllowed() const override;

    // --- Session ------------------------------------------------------------
    const WorkspaceSession& current() const;
    // Counts the inputs put into the workspace; never decreases.
    qint64 imageEpoch() const;
    // The content shown is a finished redaction restored from the history.
    bool isFinalized() const override;
    // Writes a pending delayed history write at once (termination, the main
    // window leaving the active state, and before the input changes).
    void flushPendingHistory();
    // Renames a history entry, and the session when it is the current one.
    void renameSession(const QUuid& id, const QString& name);

    // --- Findings and their switches ---------------------------------------
    int totalCount() const override;
    int enabledCount() const override;
    // At least one current item and every one switched on.
    bool allEnabled() const override;
    // One group per type among the current items, by token prefix.
    std::vector<FindingTypeGroup> typeGroups() const override;
    void setAllEnabled(bool on) override;
    void setEnabled(bool on, const EntityType& type) override;
    // Flips one text finding; an unknown identifier changes nothing.
    void toggle(const QUuid& id) override;
    // Empties the workspace; the text results follow after the quiet period.
    void clear();
    // Switches every finding by the category policy again (the categories changed).
    void applyPolicyDefaults();
    // Whether findings of the type are switched on by the user's categories.
    bool policyAllows(const EntityType& type) const;

    // --- Undo ---------------------------------------------------------------
    // Records the findings, regions and annotations as one undo step.
    void pushUndo();
    void undo() override;
    void redo() override;
    // Whether undo() and redo() would change anything (for the toolbar).
    bool canUndo() const;
    bool canRedo() const;

    // --- Editing the marks of the image ---------------------------------------
    // Selection, hit testing and the edits, as the canvas and the editing
    // toolbar see them (WorkspaceMarks.h).
    WorkspaceMarks& marks() const;

    // --- Egress -------------------------------------------------------------
    // Puts the redacted result on the clipboard and records a "copy" entry;
    // a failure is reported in copyFailure().
    void copyOutput();
    // PNG bytes of the finished image; nothing without a redacted image.
    std::optional<QByteArray> redactedPNGData() const;
    // Records one audit entry for the current content; `output` is the file
    // the egress wrote, if any. Nothing is recorded without output.
    void recordAudit(AuditAction action, const std::optional<QString>& output = std::nullopt);
    // Records one audit entry for a written document; `data` are the bytes written.
    void recordDocumentEgress(AuditAction action, const std::optional<QString>& artifact, const QByteArray& data);

    // What an egress of the image or document shown records (WorkspaceItems.h);
    // nothing without image output.
    std::optional<EgressRecord> egressRecord(const QByteArray& output) const;
    void recordEgress(AuditAction action, const EgressRecord& record, const std::optional<QString>& artifact);

    // The user's watermark changed: the picture shown is stamped again.
    void watermarkChanged();

signals:
    void inputTextChanged();
    void modeChanged();
    void entitiesChanged();
    void redactedTextChanged();
    void tokensByIDChanged();
    void tokenRangesChanged();
    void processedInputChanged();
    void inputImageChanged();
    void redactedImageChanged();
    void imageRegionsChanged();
    void annotationsChanged();
    void selectedIDsChanged();
    void lastDisplayScaleChanged();
    // canUndo() or canRedo() may have changed.
    void undoStacksChanged();
    void isProcessingChanged();
    void detectionErrorChanged();
    void activeTierChanged();
    void rulesetLoadedChanged();
    void keyedTokensDegradedChanged();
    void intelligenceNoticeChanged();
    void copyFailureChanged();
    void hasOutputChanged();
    // What egressAllowed() depends on beyond the output changed (the audit
    // trail became ready to record).
    void egressAllowedChanged();
    void currentChanged();
    void imageEpochChanged();
    void isFinalizedChanged();
    void imageScanStageChanged();
    void detectionFailureReasonChanged();
    void pagesChanged();
    void currentPageIndexChanged();
    void documentGroupIDChanged();
    void bulkImportChanged();
    void restoreFailureChanged();
    // A document import stopped at a page that could not be scanned.
    void documentImportFailed(const QString& message);
    // copyImageText() has finished; copyFailure() tells how.
    void imageTextCopyFinished();

private:
    friend class WorkspaceFolderBatch;
    friend class WorkspaceMarks;
    friend class WorkspaceModelTestAccess;

    // A document import under way.
    struct DocumentImport;

    void takeStack(const DetectionStack& detection);

    // Text road.
    void scheduleDetection();
    void detect(const QString& text);
    // `outcome` is nothing when the detection failed.
    void applyDetection(const QString& text, const std::shared_ptr<TextDetection>& outcome);
    void showRedaction(TextRedaction redaction);
    void reapply();
    // Re-redacts after a user edit of the text findings and keeps the text's
    // history entry up to date.
    void reapplyAfterEdit();
    const Pseudonymiser& pseudonymiserIfNeeded();
    void exitImageMode();

    // Sessions and history.
    // What every history entry of the workspace is made with: the look in
    // force, and the session being edited (its identifier must be known).
    HistoryEntryBuilder entryBuilder() const;
    EntryIdentity currentIdentity() const;
    void syncTextHistory();
    void syncCurrentHistory();
    void scheduleHistorySync();
    void applyRetention();
    void startNewSession();
    std::optional<RedactionSource> currentSource() const;

    // Undo.
    EditSnapshot snapshot() const;
    void applySnapshot(const EditSnapshot& snapshot);
    void resetUndo();

    // Image road.
    ImageRedactionPipeline imagePipeline() const;
    // The same over another engine (a stricter one).
    ImageRedactionPipeline imagePipeline(const DetectionEngine& engine) const;
    // The part of a scan that runs before the detection leaves the GUI thread.
    void detectImage(quint64 imageToken, const QImage& image);
    void redetectImage(quint64 imageToken, const QImage& image);
    void swapImageWithinSession();
    void reflattenImage();
    void renderRedactedImage();
    // A new picture's first render, made with its scan off the GUI thread.
    struct FirstRender;
    // Keeps the first render: the regions, the painted and finished picture
    // and its audit entry. False, keeping nothing, when the look or the
    // policy it was ordered with is no longer the model's (the caller then
    // renders here).
    bool keepFirstRender(const FirstRender& render);
    std::optional<QHash<QUuid, QString>> imageTokens();
    // How the loaded picture or a page is painted: the style and colours;
    // the tokens and marks are the caller's.
    PictureRecipe paintRecipe() const;
    // How a painted picture is finished for showing and copying: framed on
    // the backdrop and, unless the content is final, stamped.
    PictureRecipe finishRecipe() const;
    void setInputImage(const QImage& image);
    void setRedactedOutput(std::optional<QImage> flattened);
    void setImageScanStage(const std::optional<QString>& stage);
    void setDetectionFailureReason(const std::optional<QString>& reason);
    // Withholds every output of the loaded image (a failed scan).
    void withholdImageOutput();

    // Documents.
    void loadPage(int index);
    void commitLivePage();
    void exitDocumentMode();
    void leaveForImage();
    void startImageSession(const std::optional<QUuid>& sessionID, const QDateTime& date,
        const std::optional<QString>& name, const std::optional<RedactionSource>& source);
    void syncDocumentHistory();
    std::optional<QImage> flattenedPage(const DocumentPage& page);
    std::optional<QHash<QUuid, QString>> documentTokens(const DocumentPage& page);
    void setPages(std::vector<DocumentPage> pages);
    void setCurrentPageIndex(int index);

    // Imports.
    void setBulkImport(const std::optional<std::pair<int, int>>& progress);
    void importNextImage(std::shared_ptr<std::vector<WorkspaceImageItem>> items, std::size_t index);
    void importNextText(std::shared_ptr<std::vector<WorkspaceTextItem>> items, std::size_t index);
    void detectNextPage(std::shared_ptr<DocumentImport> import);
    void finishDocumentImport(std::shared_ptr<DocumentImport> import);
    void insertBackgroundSession(HistorySession session);

    // Restoring history entries.
    void startRestoredSession(const HistorySession& entry);
    void restoreText(const HistorySession& entry);
    void restoreImage(const HistorySession& entry, const QImage& bitmap);
    void restoreFinalOutput(const HistorySession& entry, const QImage& bitmap);
    void restoreDocument(const HistorySession& entry, std::vector<DocumentPage> pages);
    void setRestoreFailure(const std::optional<QString>& text);

    // What the loaded clip asks of the workspace (WorkspaceModelClip.cpp).
    class ClipLink;

    // Egress.
    AuditMedia auditMedia() const;
    std::vector<DetectedEntity> countedFindings() const;

    // Setters that follow the notification rule.
    void setEntities(std::vector<DetectedEntity> entities);
    void setRedactedText(const QString& text, std::vector<TextRange> tokenRanges = {});
    void setTokensByID(const QHash<QUuid, QString>& tokens);
    void setProcessedInput(const QString& text);
    void setDetectionError(bool value);
    void setCopyFailure(const std::optional<QString>& text);
    void setSingleTextFinal(bool value);
    void setSingleImageFinal(bool value);
    void setImageEpoch(qint64 epoch);
    void setCurrent(WorkspaceSession session);
    void setImageRegions(std::vector<DetectedEntity> regions);
    void setAnnotations(std::vector<Annotation> annotations);
    void setSelectedIDs(const QSet<QUuid>& ids);
    void setKeyedTokensDegraded(bool value);
    void setRunningDetections(int count);
    void refreshHasOutput();
    // Forgets the loaded image with its regions, marks and selection.
    void dropImageState();
    void refreshFinalized();
    QDateTime now() const;
    UserDefaults& defaults() const;

    HistoryStore& m_history;
    AuditStore& m_audit;
    // Everything else the model holds (WorkspaceModelState.h), behind one
    // pointer so that what includes this header does not compile it.
    struct State;
    std::unique_ptr<State> d;
};

} // namespace veilbrook
