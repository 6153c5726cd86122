#include "MainWindow/CaptureAdoption.h"

#include "Capture/CaptureStore.h"
#include "Foundation/BackgroundWork.h"
#include "Foundation/MainWindowState.h"
#include "VeilbrookPlatform/Error.h"
#include "VeilbrookPlatform/VideoFrameReader.h"
#include "Workspace/ClipSession.h"
#include "Workspace/WorkspaceModel.h"

#include <cmath>

namespace veilbrook {

namespace {

// Frames decoded before the first one at 0 s at most (a clip whose time
// stamps start far below 0 is not read forever).
constexpr int maxFramesBeforeStart = 2000;

} // namespace

CaptureAdoption::CaptureAdoption(
    CaptureStore& store, WorkspaceModel& workspace, MainWindowState& state, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_workspace(workspace)
    , m_state(state)
    , m_readFirstFrame(readFirstFrame)
{
    connect(&workspace.clip(), &ClipSession::recordingFileRemoved, this, &CaptureAdoption::recordingFileRemoved);
    connect(&store, &CaptureStore::recordingsChanged, this, &CaptureAdoption::recordingsChanged);
}

void CaptureAdoption::recordingFileRemoved(const QString& path)
{
    std::vector<QUuid> gone;
    for (const RecordingItem* recording : m_store.recordings())
        if (recording->rawURL == QUrl::fromLocalFile(path))
            gone.push_back(recording->id);
    for (const QUuid& id : gone)
        m_store.removeRecording(id);
}

void CaptureAdoption::recordingsChanged()
{
    if (!m_workspace.clip().pendingVideoIsScratch() || !m_workspace.clip().pendingVideoURL())
        return;
    const QUrl movie = QUrl::fromLocalFile(*m_workspace.clip().pendingVideoURL());
    for (const RecordingItem* recording : m_store.recordings())
        if (recording->rawURL == movie)
            return;
    // Its card, and with it the raw movie, was deleted.
    m_workspace.clip().clearPendingVideo();
}

double CaptureAdoption::clipDuration(double seconds)
{
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
}

QImage CaptureAdoption::readFirstFrame(const QString& path)
{
    VideoFrameReader reader(path, 1);
    for (int read = 0; read < maxFramesBeforeStart && reader.readNext(); ++read) {
        const double seconds = reader.frameSeconds();
        if (!std::isfinite(seconds) || seconds < 0)
            continue; // nothing before 0 s is taken
        if (seconds > firstFrameTolerance)
            break;
        QImage frame = reader.frameImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        if (frame.isNull())
            break;
        return frame;
    }
    throw Error("The recording has no frame at its start.");
}

void CaptureAdoption::reveal(const QUuid& sessionID)
{
    m_state.setShowHistory(true);
    m_state.setLeftTab(MainWindowState::LeftTab::history);
    m_state.setHistorySelection({ sessionID });
}

void CaptureAdoption::adoptCapture(const QUuid& captureID)
{
    CaptureItem* item = m_store.item(captureID);
    if (!item)
        return;
    // One point per pixel: the bitmap is taken as it is.
    if (item->scanState().phase == ScanState::Phase::done)
        m_workspace.adoptScannedImage(
            item->source, item->regions(), item->sessionID, item->capturedAt, item->name, item->redactionSource);
    else
        m_workspace.setImage(item->source, item->name, item->sessionID, item->redactionSource);
    const QUuid sessionID = item->sessionID;
    reveal(sessionID);
    m_store.remove(captureID);
}

void CaptureAdoption::adoptRecording(const QUuid& recordingID)
{
    const RecordingItem* recording = m_store.recording(recordingID);
    if (!recording || m_adoptingRecordings.contains(recordingID))
        return;
    m_adoptingRecordings.insert(recordingID);
    const QString path = recording->rawURL.isLocalFile() ? recording->rawURL.toLocalFile() : QString();
    runInBackground(
        this,
        [reader = m_readFirstFrame, path] {
            if (path.isEmpty())
                throw Error("The recording is not a local file.");
            return reader(path);
        },
        [this, recordingID](const Outcome<QImage>& outcome) {
            finishRecording(recordingID, outcome.succeeded() ? outcome.value() : QImage());
        });
}

void CaptureAdoption::finishRecording(const QUuid& recordingID, const QImage& frame)
{
    m_adoptingRecordings.remove(recordingID);
    // The card may have been deleted, and its movie with it, while the frame
    // was read: it is looked up again.
    const RecordingItem* recording = m_store.recording(recordingID);
    if (frame.isNull() || !recording) {
        m_state.setExportError(recordingUnreadable);
        emit recordingAdoptionFinished(recordingID, false);
        return;
    }
    const double duration = clipDuration(recording->duration);
    if (!m_adoptVideo || !m_adoptVideo(*recording, frame, duration))
        m_workspace.setImage(frame, recording->name, recording->sessionID, recording->redactionSource);
    reveal(recording->sessionID);
    // The card stays: until the history keeps the redacted clip it is the
    // way back to the raw recording.
    emit recordingAdoptionFinished(recordingID, true);
}

} // namespace veilbrook
