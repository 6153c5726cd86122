#pragma once

#include "VeilbrookPlatform/Error.h"
#include "VeilbrookPlatform/ScreenSource.h"

#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace veilbrook {

// Records one display into one H.264 QuickTime movie. A grab thread copies the
// display's pixels at `fps` on the monotonic clock and a writer encodes them;
// the windows of excluded applications and of this process are filled in
// every frame, and a frame that cannot be masked is dropped, never written.
// One session per recording: start() once, then, only after it succeeded,
// stop() once. Both block; callers run them off the GUI thread.
class RecordingSession {
public:
    struct Configuration {
        ScreenDisplay display; // the monitor being recorded
        // Which windows to fill in a frame, given what is on screen when it
        // is grabbed (excluded applications; this process's own windows are
        // always filled by the screen source). Unset: only our own windows.
        std::function<std::vector<std::uint32_t>(const ShareableContent&)> windowsToMask;
        std::vector<QRectF> maskDisplayLocalRects; // display-local points; empty: none
        QRectF maskDisplayBounds; // the display's bounds in global points when configured
        int pixelWidth = 0;
        int pixelHeight = 0;
        int fps = 30;
        bool showsCursor = true;
        QString outputPath; // where the movie is written (inside the scratch folder)
    };

    enum class FailureKind {
        startFailed, // "Could not start writing: " + detail
        writeFailed, // "Writing failed: " + detail
        noFramesCaptured, // "No frames were captured."
        finishTimedOut, // "The file did not finish writing in time."
    };
    // what() is the user-facing description above.
    class Failure : public Error {
    public:
        Failure(FailureKind kind, const QString& detail = {});
        FailureKind kind() const { return m_kind; }
        QString detail() const { return m_detail; }
        static QString describe(FailureKind kind, const QString& detail);

    private:
        FailureKind m_kind;
        QString m_detail;
    };

    // What stop() hands back for a file that was finished.
    struct Outcome {
        double duration = 0; // seconds; one frame interval for a one-frame recording
        // Set when capture stopped by itself (the display went away or was
        // resized, the X connection broke, grabs kept failing) after frames
        // were written: the file holds what came before, and the user is told
        // it was cut short.
        std::optional<QString> interruption;
        int droppedFrames = 0; // frames that found the writer's queue full
    };

    virtual ~RecordingSession() = default;

    // Told, from any thread and at most once, when capture stops by itself.
    // Set before start().
    std::function<void(const QString& description)> onInterruption;

    // Returns once frames are being grabbed. On any failure the writer is
    // cancelled and the output file removed before the throw (Failure or
    // another Error carrying the reason).
    virtual void start() = 0;

    // Stops grabbing and finishes the file (time-out 300 s). Throws Failure:
    // writeFailed when the writer failed (the file is removed),
    // noFramesCaptured when nothing was written (no file is left),
    // finishTimedOut when the writer did not finish in time.
    virtual Outcome stop() = 0;
};

using RecordingSessionFactory
    = std::function<std::unique_ptr<RecordingSession>(const RecordingSession::Configuration&)>;

// The X11 session over the display named by $DISPLAY, writing through FFmpeg.
std::unique_ptr<RecordingSession> makeX11RecordingSession(const RecordingSession::Configuration& configuration);

} // namespace veilbrook
