#pragma once

#include "Recording/RecordingSession.h"
#include "VeilbrookPlatform/DisplayFrameGrabber.h"
#include "VeilbrookPlatform/LiveMovieWriter.h"

#include <chrono>
#include <functional>
#include <memory>

namespace veilbrook {

// What a recording session is made of: where its frames come from, where they
// go, and how long it waits. makeX11RecordingSession passes the X11 grabber
// and the H.264 writer; tests pass their own.
struct RecordingSessionParts {
    // Throws (ScreenListingError or another Error) when grabbing cannot begin.
    std::function<std::unique_ptr<DisplayFrameGrabber>()> openGrabber;
    // Throws MediaError when the file cannot be written.
    std::function<std::unique_ptr<LiveMovieWriter>(const QString& path, const LiveMovieWriter::Settings& settings)>
        openWriter;
    std::chrono::milliseconds finishTimeout = std::chrono::seconds(300);
    // Grabs that keep failing this long end the recording by themselves.
    std::chrono::milliseconds failingLimit = std::chrono::seconds(5);
};

// Frames waiting for the writer; a frame that finds the queue full is dropped.
inline constexpr int recordingQueueDepth = 6;

std::unique_ptr<RecordingSession> makeRecordingSession(
    const RecordingSession::Configuration& configuration, RecordingSessionParts parts);

} // namespace veilbrook
