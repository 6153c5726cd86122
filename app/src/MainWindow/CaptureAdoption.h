#pragma once

#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>

namespace veilbrook {

class CaptureStore;
class MainWindowState;
class RecordingItem;
class WorkspaceModel;

// Takes a capture or a recording over from its card into the main window:
// the card's material becomes the workspace's session, keeping its session
// identity, and the History list shows that session selected. A capture's
// card goes at once. A recording's card stays while its movie is reviewed,
// so the raw recording can still be reviewed again or deleted when the
// workspace moves on without exporting it; it goes once the history keeps
// the redacted clip. GUI thread only.
class CaptureAdoption : public QObject {
    Q_OBJECT
public:
    static inline const QString recordingUnreadable = QStringLiteral("Could not open the recording for review.");
    // The first frame is the one presented at 0 s or at most this much later.
    static constexpr double firstFrameTolerance = 1.0;

    // Reads the first frame of the movie at a path; throws when there is none.
    // Runs off the GUI thread.
    using FirstFrameReader = std::function<QImage(const QString& path)>;
    // Loads the recording into the window's video review, its first frame
    // as the picture; false when nothing took it over (the frame alone is
    // then loaded as a picture).
    using VideoAdopter = std::function<bool(const RecordingItem& recording, const QImage& firstFrame, double duration)>;

    CaptureAdoption(CaptureStore& store, WorkspaceModel& workspace, MainWindowState& state, QObject* parent = nullptr);

    // Opens the capture editable: a finished scan's regions as they are,
    // otherwise the picture scanned anew. Nothing for an unknown capture.
    void adoptCapture(const QUuid& captureID);
    // Reads the recording's first frame off the GUI thread, then loads it;
    // a second request for a recording already being read is ignored.
    void adoptRecording(const QUuid& recordingID);
    bool isAdopting(const QUuid& recordingID) const { return m_adoptingRecordings.contains(recordingID); }

    void setFirstFrameReader(FirstFrameReader reader) { m_readFirstFrame = std::move(reader); }
    void setVideoAdopter(VideoAdopter adopter) { m_adoptVideo = std::move(adopter); }

    // The frame presented first at or after 0 s, no later than 1 s, as stored
    // (no display rotation applied). Throws MediaError or Error.
    static QImage readFirstFrame(const QString& path);
    // A duration as the window takes it: not a finite number, or negative, is 0.
    static double clipDuration(double seconds);

signals:
    // The first frame of a recording is loaded (or could not be read).
    void recordingAdoptionFinished(const QUuid& recordingID, bool loaded);

private:
    void reveal(const QUuid& sessionID);
    void finishRecording(const QUuid& recordingID, const QImage& frame);
    // The raw recording at `path` is gone from the workspace's keeping.
    void recordingFileRemoved(const QString& path);
    // A card deleted while its movie is reviewed takes the clip with it.
    void recordingsChanged();

    CaptureStore& m_store;
    WorkspaceModel& m_workspace;
    MainWindowState& m_state;
    QSet<QUuid> m_adoptingRecordings;
    FirstFrameReader m_readFirstFrame;
    VideoAdopter m_adoptVideo;
};

} // namespace veilbrook
