#pragma once

#include "FolderBatch/FolderItemProcessor.h"
#include "Foundation/Scheduler.h"
#include "VeilbrookAppKit/Annotation.h"
#include "VeilbrookAppKit/AnnotationCanvasModel.h"
#include "VeilbrookAppKit/AuditAction.h"
#include "VeilbrookAppKit/AuditMedia.h"
#include "VeilbrookAppKit/DetectionStack.h"
#include "VeilbrookAppKit/GradientBackdrop.h"
#include "VeilbrookAppKit/HistoryEntryBuilder.h"
#include "VeilbrookAppKit/HistorySession.h"
#include "VeilbrookAppKit/Watermark.h"
#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/DetectionEngine.h"
#include "VeilbrookKit/DetectionTier.h"
#include "VeilbrookKit/OutputMode.h"
#include "VeilbrookKit/Pseudonymiser.h"
#include "VeilbrookKit/RGBA.h"
#include "VeilbrookKit/RedactionPipeline.h"
#include "VeilbrookKit/RedactionStyle.h"
#include "VeilbrookKit/TextRedactor.h"
#include "VeilbrookKit/UserRuleDiagnostics.h"
#include "Workspace/ClipWorkspace.h"
#include "Workspace/DocumentPage.h"
#include "Workspace/DocumentPages.h"
#include "Workspace/EditHistory.h"
#include "Workspace/FrameSettingsModel.h"
#include "Workspace/ImageRoad.h"
#include "Workspace/PaintSettingsModel.h"
#include "Workspace/TextRoad.h"
#include "Workspace/WorkspaceEnvironment.h"
#include "Workspace/WorkspaceSession.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace veilbrook {

class AuditStore;
class ClipSession;
class EntityDetector;
class HistoryStore;
class ImageRedactionPipeline;
class PictureRecipe;
class SecretKeyStore;
class TextRecognitionBackend;
class UserDefaults;
class WorkspaceLifeline;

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
class WorkspaceModel : public QObject,
                       public AnnotationCanvasModel,
                       public PaintSettingsModel,
                       public FrameSettingsModel,
                       public ClipWorkspace {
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

    using Environment = WorkspaceEnvironment;

    // Findings of one type among the current items.
    struct TypeGroup {
        EntityType type;
        int total = 0;
        int enabled = 0;
        friend bool operator==(const TypeGroup&, const TypeGroup&) = default;
    };

    // Built from the history store, the audit store and the detection stack
    // (its engine, tier, whether the rules resource loaded, and the user
    // rules' time-out collector). Applies the history retention once.
    WorkspaceModel(HistoryStore& history, AuditStore& audit, const DetectionStack& detection,
        Environment environment = {}, QObject* parent = nullptr);
    ~WorkspaceModel() override;

    // Takes a rebuilt detection stack (after the user's rules changed) and
    // detects the current text again at once.
    void adopt(const DetectionStack& detection);

    // The session history and the audit trail the model writes to.
    HistoryStore& history() const override { return m_history; }
    AuditStore& audit() const override { return m_audit; }

    // --- Input and text output ---------------------------------------------
    const QString& inputText() const { return m_text.input(); }
    // Every assignment schedules detection, equal or not.
    void setInputText(const QString& text);

    OutputMode mode() const override { return m_mode; }
    // Every assignment re-redacts, equal or not.
    void setMode(OutputMode mode);

    // Findings of the last applied text detection, each with its switch.
    const std::vector<DetectedEntity>& entities() const { return m_text.findings(); }
    const QString& redactedText() const { return m_text.redacted(); }
    // The token that replaced each replaced text finding.
    const QHash<QUuid, QString>& tokensByID() const { return m_text.tokens(); }
    // Where the tokens stand in `redactedText`, in order (UTF-16 offsets).
    const std::vector<TextRange>& tokenRanges() const { return m_text.tokenRanges(); }
    // The text the current findings were found in (and that is redacted).
    const QString& processedInput() const { return m_text.processedInput(); }

    // --- Image state shown and exported (filled by the image road) ---------
    const std::optional<QImage>& inputImage() const { return m_image.input(); }
    const std::optional<QImage>& redactedImage() const override { return m_image.output(); }
    const std::vector<DetectedEntity>& imageRegions() const override { return m_image.regions(); }
    const std::vector<Annotation>& annotations() const override { return m_image.annotations(); }
    const QSet<QUuid>& selectedIDs() const override { return m_image.selection(); }
    RedactionStyle redactionStyle() const override { return m_redactionStyle; }
    const RGBA& solidColor() const override { return m_solidColor; }
    const RGBA& gradientStart() const override { return m_gradientStart; }
    const RGBA& gradientEnd() const override { return m_gradientEnd; }
    const GradientBackdrop& background() const override { return m_background; }
    double paddingRatio() const override { return m_paddingRatio; }
    double cornerRatio() const override { return m_cornerRatio; }
    bool windowMockup() const override { return m_windowMockup; }

    // The bitmap regions are painted on, and the margin (in its pixels) that
    // the composed output puts around it on every side: 0 without a backdrop,
    // without a bitmap, or when the output could not be framed.
    std::optional<QSize> sourcePixelSize() const override;
    int paddingPixels() const override;

    // --- Image road -----------------------------------------------------------
    // An image with its optional name (a file's or a capture's).
    struct ImageItem {
        QImage image;
        std::optional<QString> name;
    };
    struct TextItem {
        QString text;
        std::optional<QString> name;
    };
    // Puts an image into the workspace as a new session and scans it off the
    // GUI thread; the result applies only while this very image is loaded.
    // `sessionID` continues an existing history entry.
    void setImage(const QImage& image, const std::optional<QString>& name = std::nullopt,
        const std::optional<QUuid>& sessionID = std::nullopt,
        const std::optional<RedactionSource>& source = std::nullopt) override;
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
    const std::optional<QString>& imageScanStage() const { return m_image.scanStage(); }
    // Why the last scan's output is withheld, beyond the failure itself (a
    // check that could not run); nothing otherwise.
    const std::optional<QString>& detectionFailureReason() const { return m_image.failureReason(); }
    // Switches one region on or off; an unknown identifier changes nothing.
    void toggleImageRegion(const QUuid& id);

    // Composition. Colours and style repaint the boxes, the framing settings
    // only re-frame; ratios that are not finite numbers are ignored.
    void setRedactionStyle(RedactionStyle style) override;
    void setSolidColor(const RGBA& color) override;
    void setGradientStart(const RGBA& color) override;
    void setGradientEnd(const RGBA& color) override;
    void observePaint(QObject* context, std::function<void()> changed) override;
    void setBackground(const GradientBackdrop& backdrop) override;
    void setPaddingRatio(double ratio) override;
    void setCornerRatio(double ratio) override;
    void setWindowMockup(bool on) override;
    void observeFrame(QObject* context, std::function<void()> changed) override;

    // Reads the text of the loaded picture, redacts it like typed text and
    // puts it on the clipboard with one "copy" audit entry. Finishes
    // asynchronously with imageTextCopyFinished(); failures are reported in
    // copyFailure(). The workspace's own content is left as it is.
    void copyImageText();

    // --- Documents ----------------------------------------------------------
    // The open document's pages; empty outside document mode.
    const std::vector<DocumentPage>& pages() const { return m_document.pages(); }
    int currentPageIndex() const { return m_document.currentIndex(); }
    const QUuid& documentGroupID() const { return m_document.groupID(); }
    // Shows another page, keeping the edits of the one left. An index outside
    // the document, or the page shown, changes nothing.
    void goToPage(int index);
    // A PDF of every page with its boxes and marks; nothing outside document
    // mode or when a page cannot be rendered.
    std::optional<QByteArray> redactedDocumentPDF();

    // --- Imports ------------------------------------------------------------
    // At most this many images or texts of one list are taken.
    static constexpr int bulkLimit = 50;
    // (done, total) while an import runs.
    const std::optional<std::pair<int, int>>& bulkImport() const { return m_bulkImport; }
    // The first image becomes the workspace's; each further one is redacted
    // in the background into a history session of its own.
    void importImages(std::vector<ImageItem> images);
    // The first text becomes the input; each further one is redacted in the
    // background into a history session of its own.
    void importTextDocuments(std::vector<TextItem> texts);
    // Detects every page, then opens the document on its first page; when a
    // page fails the workspace keeps what it showed, with its output, and
    // reports the failure through documentImportFailed().
    void importDocument(std::vector<ImageItem> pages, const QString& name);
    static constexpr const char* documentImportFailure
        = "Couldn't scan every page of that document, so it wasn't opened.";

    // --- Folder batch (WorkspaceModelFolderBatch.cpp; the run is a FolderBatchRun)
    // A folder batch is running; asking it to stop after the file under way.
    // Set by the batch runner and, for the stop, by the history pane.
    bool folderBatchRunning() const { return m_folderBatchRunning; }
    void setFolderBatchRunning(bool running);
    bool folderBatchCancelled() const { return m_folderBatchCancelled; }
    void setFolderBatchCancelled(bool cancelled);
    // Walks the folder (off the GUI thread) and says what a batch would do:
    // the files to redact into its "Redacted" folder, in path order, at most
    // 1000, and the files left alone with their reasons, among them those an
    // earlier batch already wrote. `done` gets the plan on the GUI thread.
    void planFolderBatch(const QString& source, std::function<void(FolderBatchPlan)> done);
    // Redacts the plan's files one after another into its destination, each
    // written under a name nothing has, with one audit entry and, when it can,
    // one history entry; records what was written for a later run to resume
    // from. `done` gets the report; nothing is thrown.
    void importFolderBatch(const FolderBatchPlan& plan, std::function<void(FolderBatchReport)> done);
    // Lets the file under way finish and starts no other.
    void cancelFolderBatch() { setFolderBatchCancelled(true); }
    // A processor over the current detection set-up, output mode and tier.
    std::shared_ptr<FolderItemProcessor> makeFolderItemProcessor();
    // The processor runs use instead of a fresh one; none for the default.
    void setFolderItemProcessor(std::shared_ptr<FolderItemProcessor> processor);
    // Called once at the end of a run instead of saving the history store.
    void setPersistHistory(std::function<void()> persist) { m_persistHistory = std::move(persist); }
    // Why a run refuses to start while another runs.
    static constexpr const char* folderBatchBusy
        = "another folder is being redacted — wait for that to finish, then try this one";

    // --- History ------------------------------------------------------------
    // What a restore says about an entry whose images cannot be read.
    static constexpr const char* restoreUnreadable = "Couldn't open this session — its images could not be read.";
    // Makes a history entry the session being edited and shows it as it was
    // saved, detecting nothing again. An entry that cannot be shown changes
    // nothing; why is left in restoreFailure().
    void restore(HistorySession entry);
    // Failure text of the last restore; nothing after one that succeeded.
    const std::optional<QString>& restoreFailure() const { return m_restoreFailure; }
    // Deletes history entries. When the session being edited is among them,
    // its pending write is dropped (it would bring the entry back) and the
    // workspace is emptied.
    void deleteSessions(const QSet<QUuid>& ids);

    // --- Loaded clip ---------------------------------------------------------
    // The clip loaded beside the picture of its first frame, with its scan,
    // player, kept range, export and copy.
    ClipSession& clip() const { return *m_clip; }

    // --- Status -------------------------------------------------------------
    // True while any detection still runs.
    bool isProcessing() const { return m_runningDetections > 0; }
    // The last detection or rendering failed; the output is withheld.
    bool detectionError() const { return m_detectionError; }
    DetectionTier activeTier() const override { return m_activeTier; }
    bool rulesetLoaded() const { return m_rulesetLoaded; }
    // Keyed pseudonyms of this run use a stand-by key, not the stored one.
    bool keyedTokensDegraded() const { return m_keyedTokensDegraded; }
    // The application's keys are still being read from the keyring: in
    // pseudonymise mode no output is made until they arrive (tokens made with
    // a stand-by key would change under the user's eyes).
    bool awaitingKeys() const { return m_awaitingKeys; }
    void setAwaitingKeys(bool awaiting);
    const std::optional<QString>& intelligenceNotice() const { return m_intelligenceNotice; }
    void setIntelligenceNotice(const std::optional<QString>& notice);
    // Failure text of the last copy; nothing after a copy that succeeded.
    const std::optional<QString>& copyFailure() const { return m_copyFailure; }

    // Whether there is output that may be shown, copied or exported: never
    // after a failed detection, never while the current input still awaits
    // its detection, and for an image only once its redaction is rendered.
    bool hasOutput() const;
    // Whether the output may leave the window now: there is output and the
    // current input's detection is neither pending nor running.
    bool egressAllowed() const;

    // --- Session ------------------------------------------------------------
    const WorkspaceSession& current() const override { return m_current; }
    // Counts the inputs put into the workspace; never decreases.
    qint64 imageEpoch() const override { return m_imageEpoch; }
    // The content shown is a finished redaction restored from the history.
    bool isFinalized() const;
    // Writes a pending delayed history write at once (termination, the main
    // window leaving the active state, and before the input changes).
    void flushPendingHistory();
    // Renames a history entry, and the session when it is the current one.
    void renameSession(const QUuid& id, const QString& name);

    // --- Findings and their switches ---------------------------------------
    int totalCount() const;
    int enabledCount() const;
    // At least one current item and every one switched on.
    bool allEnabled() const;
    // One group per type among the current items, by token prefix.
    std::vector<TypeGroup> typeGroups() const;
    void setAllEnabled(bool on);
    void setEnabled(bool on, const EntityType& type);
    // Flips one text finding; an unknown identifier changes nothing.
    void toggle(const QUuid& id);
    // Empties the workspace; the text results follow after the quiet period.
    void clear();
    // Switches every finding by the category policy again (the categories changed).
    void applyPolicyDefaults();
    // Whether findings of the type are switched on by the user's categories.
    bool policyAllows(const EntityType& type) const;

    // --- Undo ---------------------------------------------------------------
    // Records the findings, regions and annotations as one undo step.
    void pushUndo() override;
    void undo();
    void redo();
    // Whether undo() and redo() would change anything (for the toolbar).
    bool canUndo() const { return m_edits.canUndo(); }
    bool canRedo() const { return m_edits.canRedo(); }

    // --- Editing the marks of the image (WorkspaceModelCanvas.cpp) --------
    // Selection and hit testing, in source pixels.
    std::vector<QRectF> selectionRects() const override;
    double selectionInset(const QUuid& id) const override;
    std::optional<SingleSelection> singleSelection() const override;
    qint64 nextCounterNumber() const override;
    // Display points per source pixel the canvas shows the image at; 1 at first.
    double lastDisplayScale() const override { return m_lastDisplayScale; }
    void setLastDisplayScale(double scale) override;
    std::optional<QUuid> objectID(QPointF at) const override;
    void select(const QUuid& id, bool additive) override;
    void selectObject(QPointF at, bool additive) override;
    void selectObjects(const QRectF& in, bool additive) override;
    // Discrete edits: each records one undo step and redraws the output.
    void addManualRegion(const QRectF& rect) override;
    void addAnnotation(const Annotation& annotation) override;
    void replaceTextAnnotation(const QUuid& id, const Annotation& annotation) override;
    void deleteSelection() override;
    // Continuous edits: the caller records one undo step per gesture.
    void moveSelection(QPointF offset) override;
    void setRegionRect(const QUuid& id, const QRectF& rect) override;
    void setAnnotationPoints(const QUuid& id, QPointF start, QPointF end) override;
    void scaleTextAnnotation(const QUuid& id, double fontSize) override;
    void setCounterGeometry(const QUuid& id, QPointF center, double radius) override;
    void observeCanvas(QObject* context, std::function<void()> changed) override;
    // The editing toolbar's restyles; sizes and widths in display points.
    void recolorSelection(const RGBA& color);
    std::optional<RGBA> selectionColor() const;
    bool hasColorableSelection() const;
    bool hasTextSelection() const;
    bool hasArrowSelection() const;
    bool hasShapeSelection() const;
    void restyleSelectedText(double displaySize, const QString& fontName, const RGBA& color);
    void restyleSelectedArrow(Annotation::ArrowHead head, double strokeWidthDisplay, const RGBA& color);
    void restyleSelectedShapeStroke(double display);

    // --- Egress -------------------------------------------------------------
    // Puts the redacted result on the clipboard and records a "copy" entry;
    // a failure is reported in copyFailure().
    void copyOutput();
    // PNG bytes of the finished image; nothing without a redacted image.
    std::optional<QByteArray> redactedPNGData() const;
    // Records one audit entry for the current content; `output` is the file
    // the egress wrote, if any. Nothing is recorded without output.
    void recordAudit(AuditAction action, const std::optional<QString>& output = std::nullopt) override;
    // Records one audit entry for a written document; `data` are the bytes written.
    void recordDocumentEgress(AuditAction action, const std::optional<QString>& artifact, const QByteArray& data);

    // What an egress of the image or document shown records, taken when the
    // output is made, for output that leaves later (a drag): the entry then
    // describes the bytes that left, whatever the workspace shows by then.
    struct EgressRecord {
        AuditMedia media;
        DetectionTier tier;
        OutputMode mode;
        std::map<QString, std::int64_t> counts;
        QString inputFingerprint;
        QString outputFingerprint;
        std::optional<RedactionSource> source;
    };
    // Nothing without image output.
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
    void redactionStyleChanged();
    void solidColorChanged();
    void gradientStartChanged();
    void gradientEndChanged();
    void backgroundChanged();
    void paddingRatioChanged();
    void cornerRatioChanged();
    void windowMockupChanged();
    void pagesChanged();
    void currentPageIndexChanged();
    void documentGroupIDChanged();
    void bulkImportChanged();
    void folderBatchRunningChanged();
    void folderBatchCancelledChanged();
    void restoreFailureChanged();
    // A document import stopped at a page that could not be scanned.
    void documentImportFailed(const QString& message);
    // copyImageText() has finished; copyFailure() tells how.
    void imageTextCopyFinished();

private:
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
    std::optional<RedactionSource> currentSource() const override;

    // Undo.
    EditSnapshot snapshot() const;
    void applySnapshot(const EditSnapshot& snapshot);
    void resetUndo();
    // Puts edited marks in place and redraws the output.
    void applyMarkEdit(std::vector<DetectedEntity> regions, std::vector<Annotation> annotations);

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
    void importNextImage(std::shared_ptr<std::vector<ImageItem>> items, std::size_t index);
    void importNextText(std::shared_ptr<std::vector<TextItem>> items, std::size_t index);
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
    quint64 pictureToken() const override;
    bool isPictureLoaded(quint64 token) const override;
    std::optional<QImage> firstFrameBitmap() const override;
    void observeFirstFrame(QObject* context, std::function<void()> changed) override;
    const WorkspaceEnvironment& environment() const override { return m_env; }
    ImageRedactionPipeline strictImagePipeline() const override;
    void reportDetectionFailure() override;
    UserDefaults& settings() const override { return defaults(); }
    void setSession(WorkspaceSession session) override { setCurrent(std::move(session)); }
    void saveSessionToHistory() override { syncCurrentHistory(); }
    void egressAllowedMayHaveChanged() override { emit egressAllowedChanged(); }

    // Egress.
    AuditMedia auditMedia() const;
    std::vector<DetectedEntity> countedFindings() const;

    // Setters that follow the notification rule.
    void setEntities(std::vector<DetectedEntity> entities);
    void setRedactedText(const QString& text, std::vector<TextRange> tokenRanges = {});
    void setTokensByID(const QHash<QUuid, QString>& tokens);
    void setProcessedInput(const QString& text);
    void setDetectionError(bool value);
    void setCopyFailure(const std::optional<QString>& text) override;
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
    Environment m_env;

    OutputMode m_mode = OutputMode::redact;
    TextRoad m_text;

    ImageRoad m_image;
    RedactionStyle m_redactionStyle = RedactionStyle::solid;
    RGBA m_solidColor { 0, 0, 0, 1 };
    RGBA m_gradientStart { 0.58, 0.58, 0.61, 1 };
    RGBA m_gradientEnd { 0.88, 0.88, 0.91, 1 };
    GradientBackdrop m_background = Backgrounds::none();
    double m_paddingRatio = 0.08;
    double m_cornerRatio = 0.025;
    bool m_windowMockup = false;
    double m_lastDisplayScale = 1;

    bool m_singleImageFinal = false;
    bool m_singleTextFinal = false;
    EditHistory m_edits { undoLimit };

    int m_runningDetections = 0;
    bool m_detectionError = false;
    DetectionTier m_activeTier = DetectionTier::deterministic;
    bool m_rulesetLoaded = false;
    bool m_keyedTokensDegraded = false;
    bool m_awaitingKeys = false;
    DetectionEngine m_engine;
    std::shared_ptr<const RedactionPipeline> m_pipeline;
    UserRuleDiagnosticsPtr m_userRuleDiagnostics;
    TextRedactor m_redactor;

    ScheduledTaskHandle m_historySyncTask;
    std::optional<Pseudonymiser> m_pseudonymiser;
    ScheduledTaskHandle m_debounceTask;
    bool m_suppressNextDetection = false;

    WorkspaceSession m_current;
    qint64 m_imageEpoch = 0;
    std::optional<QString> m_intelligenceNotice;

    std::unique_ptr<ClipSession> m_clip;

    std::optional<QString> m_copyFailure;

    DocumentPages m_document;
    std::optional<std::pair<int, int>> m_bulkImport;
    bool m_folderBatchRunning = false;
    bool m_folderBatchCancelled = false;
    std::shared_ptr<FolderItemProcessor> m_folderItemProcessor;
    std::function<void()> m_persistHistory;
    std::optional<QString> m_restoreFailure;
    // Lets stage messages from a scan's worker thread reach the model only
    // while it exists.
    std::shared_ptr<WorkspaceLifeline> m_lifeline;

    bool m_hasOutput = false;
    bool m_isFinalized = false;
};

} // namespace veilbrook
