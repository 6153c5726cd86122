#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace veilbrook {

// Plays the first video stream of a movie file, without its sound: a thread
// of its own decodes the frames and hands each one out when the player's
// clock reaches its presentation time. Pictures are handed out as displayed
// (the file's display matrix applied). Every control runs on the thread that
// owns the player; frameChanged() is delivered there.
class VideoPlayer : public QObject {
    Q_OBJECT
public:
    // Starts opening the file at once, off the calling thread; the first frame
    // follows through frameChanged(), a file that cannot be played through
    // failed().
    explicit VideoPlayer(const QString& path, QObject* parent = nullptr);
    ~VideoPlayer() override;
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    const QString& path() const { return m_path; }

    void play();
    void pause();
    bool isPlaying() const;
    // Shows exactly the frame presented at `seconds` (the last whose time, as
    // mediaSeconds() gives it, is at or before it; the first frame before
    // that) and sets the clock there. The latest of several seeks wins.
    void seek(double seconds);
    // The clock in seconds: where it was paused or sought, moving on while
    // playing, never past the end of the clip.
    double currentTime() const;

    // The frame on show; null until the first one is decoded.
    QImage currentFrame() const;
    // Presentation time of the frame on show.
    std::optional<double> currentFrameTime() const;
    // Why the file cannot be played; nothing while it plays well.
    std::optional<QString> failure() const;

signals:
    void frameChanged();
    void failed();

private:
    struct Shared;

    QString m_path;
    std::shared_ptr<Shared> d;
};

// Small pictures of a clip for a filmstrip: for each time, a frame presented
// within `tolerance` seconds of it (the key frame before it when that is
// close enough, so few frames are decoded), as displayed, scaled to fit
// `maxSide` pixels. A time with no frame that close, or that cannot be read,
// gives a null image. Blocking; throws Cancelled once `stop` is requested.
std::vector<QImage> readVideoThumbnails(
    const QString& path, const std::vector<double>& times, int maxSide, double tolerance, std::stop_token stop);

} // namespace veilbrook
