/*
 * Makes small H.264 clips with white boxes at known places and reads movies back as images or
 * numbers. To tell whether a box shows, brightestInsideAnyFrame() decodes the movie with
 * decodedFrames() and takes the maximum of brightestInside(). The tools are run through runTool()
 * and makeClip(), and their failure comes back as an empty value or -1, not as a test failure, so
 * callers must check for it.
 */
#include "VeilbrookTestSupport/VideoClipSupport.h"

#include "VeilbrookTestSupport/MediaFixtureSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>

namespace veilbrook::test {

QString makeBoxClip(const QString& path, double seconds, QRect secondBox)
{
    QString boxes = QStringLiteral("drawbox=x=%1:y=%2:w=%3:h=%4:color=white:t=fill")
                        .arg(clipBox.x())
                        .arg(clipBox.y())
                        .arg(clipBox.width())
                        .arg(clipBox.height());
    // The default rectangle is empty and adds nothing. The leading comma chains a second drawbox
    // after the first.
    if (!secondBox.isEmpty())
        boxes += QStringLiteral(",drawbox=x=%1:y=%2:w=%3:h=%4:color=white:t=fill")
                     .arg(secondBox.x())
                     .arg(secondBox.y())
                     .arg(secondBox.width())
                     .arg(secondBox.height());
    // The colour source has no end of its own, so -t sets the length: 2 seconds at 30 frames a
    // second make 60 frames. Naming the mov format fixes the container whatever extension the path
    // has.
    const bool made = makeClip(path,
        { QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("color=c=0x202020:s=320x240:r=30"), QStringLiteral("-vf"), boxes, QStringLiteral("-t"),
            QString::number(seconds), QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
            QStringLiteral("yuv420p"), QStringLiteral("-f"), QStringLiteral("mov") });
    return made ? path : QString();
}

std::vector<QImage> decodedFrames(const QString& path)
{
    QTemporaryDir dir;
    std::vector<QImage> frames;
    if (!dir.isValid())
        return frames;
    // Passthrough writes each decoded frame once; a constant output rate could repeat or drop
    // frames and spoil a count.
    const ToolRun run = runTool(QStringLiteral("ffmpeg"),
        { QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-map"),
            QStringLiteral("0:v:0"), QStringLiteral("-vsync"), QStringLiteral("passthrough"),
            dir.filePath(QStringLiteral("f%05d.png")) });
    if (!run.ok())
        return frames;
    // Zero-padded numbers make name order the frame order: f00002 comes before f00010.
    const QStringList names = QDir(dir.path()).entryList({ QStringLiteral("f*.png") }, QDir::Files, QDir::Name);
    // One pixel format for all frames, whatever the PNGs were stored as. The images are loaded
    // here, before the temporary folder is removed.
    for (const QString& name : names)
        frames.push_back(QImage(dir.filePath(name)).convertToFormat(QImage::Format_RGB32));
    return frames;
}

int brightestInside(const QImage& frame, QRect box)
{
    int most = 0;
    // For clipBox this leaves 74 by 54 pixels from (43, 43). Clipping to the frame keeps pixel()
    // within the image; a box wholly outside gives an empty area and the result 0.
    const QRect inner = box.adjusted(3, 3, -3, -3).intersected(frame.rect());
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x) {
            const QRgb p = frame.pixel(x, y);
            most = std::max({ most, qRed(p), qGreen(p), qBlue(p) });
        }
    return most;
}

int brightestInsideAnyFrame(const QString& path, QRect box)
{
    const std::vector<QImage> frames = decodedFrames(path);
    if (frames.empty())
        return -1;
    // One bright frame is enough to raise the maximum, so a box that shows only briefly is still
    // found. Black frames give 0, which stays distinct from -1 for no frames.
    int most = 0;
    for (const QImage& frame : frames)
        most = std::max(most, brightestInside(frame, box));
    return most;
}

double probeDuration(const QString& path)
{
    const ToolRun run = runTool(QStringLiteral("ffprobe"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
            QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1"), path });
    bool ok = false;
    // Empty output or text such as N/A does not parse as a number, which leads to -1.
    const double seconds = QString::fromUtf8(run.out).trimmed().toDouble(&ok);
    return ok ? seconds : -1;
}

QString probeFormatName(const QString& path)
{
    // The names come back as one comma-separated string, not split, and empty when ffprobe prints
    // nothing.
    const ToolRun run = runTool(QStringLiteral("ffprobe"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
            QStringLiteral("format=format_name"), QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1"), path });
    return QString::fromUtf8(run.out).trimmed();
}

} // namespace veilbrook::test
