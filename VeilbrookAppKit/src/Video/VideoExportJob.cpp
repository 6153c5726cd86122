#include "VeilbrookAppKit/VideoExportJob.h"

#include "VeilbrookAppKit/ClipCoverageReport.h"
#include "VeilbrookAppKit/FrameContentComparator.h"
#include "VeilbrookAppKit/GIFEncoder.h"
#include "VeilbrookAppKit/RecordingScratchFolder.h"
#include "VeilbrookAppKit/VideoRedactor.h"
#include "VeilbrookAppKit/VideoRemuxer.h"
#include "VeilbrookPlatform/AtomicFile.h"
#include "VeilbrookPlatform/AtomicFileWriter.h"
#include "VeilbrookPlatform/VideoFrameReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <vector>

namespace veilbrook::VideoExportJob {

namespace {

// Bytes read at a time by a copy; a stop is noticed between blocks.
constexpr qint64 copyBlock = 4 * 1024 * 1024;

// The movies a job makes only for its own use, removed however it ends.
class Intermediates {
public:
    Intermediates() = default;
    Intermediates(const Intermediates&) = delete;
    Intermediates& operator=(const Intermediates&) = delete;
    ~Intermediates()
    {
        for (const QString& path : m_paths)
            RecordingScratchFolder::remove(path);
    }
    QString make()
    {
        m_paths.push_back(RecordingScratchFolder::createFile());
        return m_paths.back();
    }

private:
    std::vector<QString> m_paths;
};

// The kept clip goes when the job does not finish: a half-made or empty
// movie must not reach the history.
class KeptClipGuard {
public:
    explicit KeptClipGuard(const std::optional<QString>& path)
        : m_path(path)
    {
    }
    KeptClipGuard(const KeptClipGuard&) = delete;
    KeptClipGuard& operator=(const KeptClipGuard&) = delete;
    ~KeptClipGuard()
    {
        if (m_path && !m_done)
            RecordingScratchFolder::remove(*m_path);
    }
    void release() { m_done = true; }

private:
    std::optional<QString> m_path;
    bool m_done = false;
};

bool sameFile(const QString& a, const QString& b)
{
    const QFileInfo first(a);
    const QFileInfo second(b);
    if (first.exists() && second.exists())
        return first.canonicalFilePath() == second.canonicalFilePath();
    return first.absoluteFilePath() == second.absoluteFilePath();
}

// Whether a new file can be made beside `destination`: asked before any
// re-encoding, so that a folder that takes no file fails at once.
void checkFolderTakesFiles(const QString& destination)
{
    const QFileInfo info(destination);
    QTemporaryFile probe(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    if (!probe.open())
        throw FileError("cannot write to the folder " + QDir::toNativeSeparators(info.absolutePath()).toStdString()
            + ": " + probe.errorString().toStdString());
}

// The export refuses a track that the scan left short: a box the scan read on
// one frame that the next frame lacks while the picture under it is the same
// is an identifier still on screen without a box.
void checkNothingShowsUncovered(const VideoExportPlan& plan, std::stop_token stop)
{
    if (!plan.reencode || plan.track.samples().size() < 2)
        return;
    FrameContentComparator comparator(plan.source);
    const std::vector<ClipCoverageReport::BareSighting> bare = ClipCoverageReport::bareSightings(
        plan.track,
        [&](const QRectF& box, double time, double earlier, double later) {
            return comparator.isUnchanged(box, time, earlier, later);
        },
        plan.keptRange, stop);
    if (bare.empty())
        return;
    throw Error(QStringLiteral("an identifier (%1) still shows without a box from %2 s on, so nothing was exported; "
                               "scan the clip again or draw a box over it.")
                    .arg(bare.front().type, QString::number(bare.front().time, 'f', 2))
                    .toStdString());
}

// The mode a replaced file had, given back to the new file written over it.
class KeptMode {
public:
    explicit KeptMode(const QString& path)
        : m_path(path)
    {
        const QFileInfo info(path);
        if (info.exists() && info.isFile())
            m_mode = QFile::permissions(path);
    }
    void restore() const
    {
        if (m_mode)
            QFile::setPermissions(m_path, *m_mode);
    }

private:
    QString m_path;
    std::optional<QFileDevice::Permissions> m_mode;
};

} // namespace

void copyFile(const QString& source, const QString& destination, std::stop_token stop)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        throw FileError(
            "cannot read " + QFileInfo(source).fileName().toStdString() + ": " + input.errorString().toStdString());
    // What an earlier copy to this name left when the application ended
    // half-way goes now; nothing else writes this name meanwhile.
    try {
        removeAbandonedTemporaries(destination);
    } catch (const FileError&) {
        // The writer below reports a folder that cannot be used.
    }
    AtomicFileWriter writer(destination, 0600);
    QByteArray block;
    for (;;) {
        throwIfStopped(stop);
        block = input.read(copyBlock);
        if (block.isEmpty()) {
            if (input.error() != QFileDevice::NoError)
                throw FileError("cannot read " + QFileInfo(source).fileName().toStdString() + ": "
                    + input.errorString().toStdString());
            break;
        }
        writer.write(block);
    }
    throwIfStopped(stop);
    writer.commit();
}

QString run(const VideoExportPlan& plan, const Progress& onProgress, std::stop_token stop)
{
    const auto report = [&](double fraction) {
        if (onProgress)
            onProgress(fraction);
    };
    checkFolderTakesFiles(plan.destination);
    checkNothingShowsUncovered(plan, stop);
    const KeptMode keptMode(plan.destination);
    KeptClipGuard keptGuard(plan.keptClip);
    Intermediates intermediates;
    const double weight = plan.format == VideoExportFormat::gif ? 0.6 : 1.0;
    // A QuickTime export without a kept clip lets its last movie be the
    // destination itself: every engine writes beside it and renames.
    const bool lastIsDestination = plan.format == VideoExportFormat::movie && !plan.keptClip;
    const auto output = [&](bool last) -> QString {
        if (last && plan.keptClip)
            return *plan.keptClip;
        if (last && lastIsDestination)
            return plan.destination;
        return intermediates.make();
    };

    QString working = plan.source;
    if (plan.reencode || plan.keptRange) {
        // The kept range is cut inside the one re-encode, so the file holds
        // exactly the kept frames: a cut that only hid frames behind an edit
        // list would still carry them.
        std::optional<KeptRange> kept;
        if (plan.keptRange)
            kept = KeptRange { .start = plan.keptRange->first, .end = plan.keptRange->second };
        // An already redacted clip that is only cut gets nothing painted on it.
        const VideoRegionTrack nothing;
        const QString redacted = output(true);
        VideoRedactor::redact(
            plan.source, redacted, plan.reencode ? plan.track : nothing,
            plan.reencode ? plan.annotations : std::vector<Annotation> {}, plan.style, plan.gradientColors,
            [&](double p) { report(p * weight); }, stop, kept);
        working = redacted;
    }
    throwIfStopped(stop);

    switch (plan.format) {
    case VideoExportFormat::mp4:
        VideoRemuxer::remux(working, plan.destination, MovieContainer::mpeg4, stop);
        report(1.0);
        break;
    case VideoExportFormat::movie:
        if (!sameFile(working, plan.destination))
            copyFile(working, plan.destination, stop);
        report(1.0);
        break;
    case VideoExportFormat::gif:
        // The picture keeps the clip's own size, whatever the movie holds.
        GIFEncoder::encode(
            working, plan.destination, plan.gifFramesPerSecond, plan.gifMaxWidth,
            [&](double p) { report(0.6 + p * 0.4); }, stop, VideoFrameReader(plan.source).frameSize());
        break;
    }

    if (plan.keptClip && !sameFile(working, *plan.keptClip)) {
        // Nothing was re-encoded or cut: the history keeps a copy of the clip.
        copyFile(working, *plan.keptClip, stop);
        working = *plan.keptClip;
    }
    keptMode.restore();
    keptGuard.release();
    return working;
}

} // namespace veilbrook::VideoExportJob
