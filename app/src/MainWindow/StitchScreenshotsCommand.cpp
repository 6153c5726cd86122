/*
 * Joins image files picked by the user into one picture and loads it into the workspace as a new
 * input. A run asks for the files, sorts them by name, and hands the reading and joining to a
 * background task that works on copies and shares just a progress counter and a stop token with
 * the window. When the task ends, the completion handler drops the stop source and the dialog,
 * then loads the picture, reports an error or stays silent after a cancel. The stop source and the
 * dialog belong to one run at a time.
 */
#include "MainWindow/StitchScreenshotsCommand.h"

#include "Foundation/BackgroundWork.h"
#include "Foundation/MainWindowState.h"
#include "VeilbrookAppKit/FrameAccumulator.h"
#include "VeilbrookAppKit/ScrollingStitcher.h"
#include "VeilbrookKit/ImageFileReader.h"
#include "Workspace/WorkspaceModel.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace veilbrook {

namespace {

// How the background run tells the window how far it is; the window reads it
// on a timer, so the run never touches the window's objects.
struct Progress {
    // Counts finished steps: one for each file read or left out, and a last one for the join.
    std::atomic<int> done { 0 };
    std::atomic<int> total { 0 };
};

// The singular text has its number written out; the plural one needs a %1 for the count. With the
// texts used below, 1 gives "1 couldn't be read as an image" and 3 gives "3 couldn't be read as
// images".
QString count(int n, const char* one, const char* many)
{
    return n == 1 ? QString::fromUtf8(one) : QString::fromUtf8(many).arg(n);
}

// The file dialog's filter: every image format this system reads.
QString imageFilter()
{
    // Gives the form Qt's file dialogs expect, such as "Images (*.png *.jpg)": patterns separated
    // by spaces inside the brackets.
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    return QStringLiteral("Images (%1)").arg(patterns.join(u' '));
}

} // namespace

QString StitchScreenshotsCommand::panelMessage()
{
    return QStringLiteral("Pick screenshots in scroll order (top to bottom). They must be the same width.");
}

QString StitchScreenshotsCommand::stitchFailure()
{
    return QStringLiteral("Couldn't stitch those images \u2014 they must be the same width. A red line marks any "
                          "seam VeilBrook wasn't confident about; review it.");
}

QString StitchScreenshotsCommand::noReadableImage()
{
    return QStringLiteral("None of those files could be read as an image, so there was nothing to stitch.");
}

QString StitchScreenshotsCommand::tooLarge()
{
    return QStringLiteral(
        "Those screenshots would make a picture too large to redact, so they weren't stitched. Pick fewer of them.");
}

// Gives no notice when nothing was left out. For 1 unreadable file, 2 of another width and 10
// chosen, it says that 3 of the 10 were left out, then joins both reasons with "and". A reason
// with a count of zero is not mentioned.
std::optional<QString> StitchScreenshotsCommand::leftOutNotice(int unreadable, int otherWidth, int chosen)
{
    if (unreadable <= 0 && otherWidth <= 0)
        return std::nullopt;
    QStringList reasons;
    if (unreadable > 0)
        reasons << count(unreadable, "1 couldn't be read as an image", "%1 couldn't be read as images");
    if (otherWidth > 0)
        reasons << count(otherWidth, "1 wasn't the same width as the first", "%1 weren't the same width as the first");
    return QStringLiteral("VeilBrook left out %1 of the %2 files you picked: %3.")
        .arg(unreadable + otherWidth)
        .arg(chosen)
        .arg(reasons.join(QStringLiteral(" and ")));
}

// Sorts by file name without the folder; the order of picking counts only between equal names,
// which the stable sort keeps. Names are composed first, so an accented letter compares the same
// whether stored as one code point or two. Comparison goes by code point, so "B.png" comes before
// "a.png".
QStringList StitchScreenshotsCommand::inStitchOrder(const QStringList& paths)
{
    struct Keyed {
        QList<uint> name; // code points of the composed file name
        QString path;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(std::size_t(paths.size()));
    for (const QString& path : paths)
        keyed.push_back({ QFileInfo(path).fileName().normalized(QString::NormalizationForm_C).toUcs4(), path });
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.name < b.name; });
    QStringList ordered;
    ordered.reserve(paths.size());
    for (Keyed& entry : keyed)
        ordered << std::move(entry.path);
    return ordered;
}

// Runs on the background task and is static, so it cannot reach the command's members. Expected
// failures come back as text in the result, while a stop request leaves by way of
// throwIfStopped().
StitchScreenshotsCommand::Stitched StitchScreenshotsCommand::stitchFiles(
    const QStringList& paths, std::stop_token stop, const std::function<void(int done, int total)>& progress)
{
    // One step more than there are files, for the join: 3 files make 4 steps, and the bar stays at
    // 3 while the frames are being joined.
    const int total = int(paths.size()) + 1;
    const auto report = [&](int done) {
        if (progress)
            progress(done, total);
    };
    Stitched stitched;
    std::vector<QImage> frames;
    int unreadable = 0;
    int otherWidth = 0;
    int width = -1;
    std::int64_t held = 0;
    for (int i = 0; i < paths.size(); ++i) {
        throwIfStopped(stop);
        QImage image;
        try {
            image = ImageFileReader::read(paths[i]);
        } catch (const Error&) {
            // One bad file does not end the run; it is counted for the notice and still moves the
            // progress on.
            ++unreadable;
            report(i + 1);
            continue;
        }
        // The first file that can be read sets the width, not simply the first in the list. With
        // an unreadable file followed by widths 800, 800 and 640, the width is 800, two frames are
        // kept, and each left-out count is 1.
        if (width < 0)
            width = image.width();
        if (image.width() != width) {
            // Not held: it would be left out of the join anyway.
            ++otherWidth;
            report(i + 1);
            continue;
        }
        // Counts pixels in 64 bits, widening before the multiplication so that large pictures
        // cannot overflow an int. The check comes before the frame is stored and ends the run
        // early, so memory stays bounded however many files were picked. A total exactly at the
        // budget is still accepted.
        held += std::int64_t(image.width()) * image.height();
        if (held > FrameAccumulator::defaultPixelBudget) {
            stitched.failure = tooLarge();
            return stitched;
        }
        frames.push_back(std::move(image));
        report(i + 1);
    }
    // The first readable file always matches the width it sets, so an empty list here means that
    // no file could be read, and the message can say so.
    if (frames.empty()) {
        stitched.failure = noReadableImage();
        return stitched;
    }
    ScrollingStitcher::Result joined = ScrollingStitcher::stitchFrames(frames, stop);
    frames.clear();
    report(total);
    if (!joined.image) {
        stitched.failure = joined.failure == ScrollingStitcher::Failure::tooLarge ? tooLarge() : stitchFailure();
        return stitched;
    }
    stitched.image = std::move(joined.image);
    // Frames the stitcher itself left out are added to those of another width, so the notice
    // accounts for both under one reason.
    stitched.notice = leftOutNotice(unreadable, otherWidth + joined.leftOut, int(paths.size()));
    return stitched;
}

StitchScreenshotsCommand::StitchScreenshotsCommand(WorkspaceModel& workspace, MainWindowState& state, QWidget* window)
    : QObject(window)
    , m_workspace(workspace)
    , m_state(state)
    , m_window(window)
{
}

StitchScreenshotsCommand::~StitchScreenshotsCommand()
{
    // Asks the task to stop but does not wait for it. The task holds its own paths, token and
    // progress, so it can wind down after this object is gone.
    if (m_stop)
        m_stop->request_stop();
    // The dialog is a child of the window, which may have deleted it already; the guarded pointer
    // is then null and deleting it does nothing.
    delete m_progress;
}

QStringList StitchScreenshotsCommand::askForFiles()
{
    // A prompt, when set, stands in for the file dialog. An empty list from either one means
    // nothing was chosen, and run() ends there.
    if (m_prompt)
        return m_prompt();
    return QFileDialog::getOpenFileNames(m_window, panelMessage(), QString(), imageFilter());
}

void StitchScreenshotsCommand::run()
{
    if (isRunning())
        return;
    const QStringList chosen = askForFiles();
    if (chosen.isEmpty())
        return;
    const QStringList paths = inStitchOrder(chosen);

    // A stop source cannot be reset once stopped, so each run gets a new one; otherwise a
    // cancelled run would stop the next one at its first check.
    m_stop.emplace();
    const std::stop_token stop = m_stop->get_token();
    auto progress = std::make_shared<Progress>();
    progress->total = int(paths.size()) + 1;

    m_progress = new QProgressDialog(
        QStringLiteral("Stitching screenshots\u2026"), QStringLiteral("Cancel"), 0, progress->total, m_window);
    m_progress->setObjectName(QStringLiteral("stitchProgress"));
    m_progress->setWindowModality(Qt::WindowModal);
    // A run that ends quickly shows no dialog at all.
    m_progress->setMinimumDuration(300);
    // Reaching the last step would otherwise reset and hide the dialog; the completion handler
    // removes it instead.
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    m_progress->setValue(0);
    connect(m_progress, &QProgressDialog::canceled, this, &StitchScreenshotsCommand::cancel);
    // The timer is a child of the dialog, so polling ends with it and the raw dialog pointer in
    // the lambda cannot outlive its target.
    auto* poll = new QTimer(m_progress);
    connect(poll, &QTimer::timeout, m_progress, [dialog = m_progress.data(), progress] {
        dialog->setValue(std::min(progress->done.load(), dialog->maximum()));
    });
    poll->start(50);

    runInBackground(
        this,
        [paths, stop, progress] {
            return stitchFiles(paths, stop, [progress](int done, int total) {
                progress->done = done;
                progress->total = total;
            });
        },
        [this](Outcome<Stitched>& outcome) {
            // Read before the stop source is dropped. A cancel that comes after the join has
            // finished still counts: the outcome then holds a picture, but it is not loaded.
            const bool stopped = m_stop && m_stop->stop_requested();
            m_stop.reset();
            if (m_progress)
                m_progress->deleteLater();
            m_progress = nullptr;
            if (outcome.cancelled() || stopped) {
                // The user stopped it: nothing is loaded, nothing is said.
            } else if (outcome.failed()) {
                m_state.setExportError(stitchFailure());
            } else {
                deliver(outcome.value());
            }
            // Emitted after success, failure and cancel alike, when the run's stop source and
            // dialog pointer are already cleared.
            emit finished();
        });
}

QProgressDialog* StitchScreenshotsCommand::progressDialog() const
{
    return m_progress.data();
}

void StitchScreenshotsCommand::cancel()
{
    // Does nothing without a run. The dialog and the stop source are left for the completion
    // handler to clear.
    if (m_stop)
        m_stop->request_stop();
}

void StitchScreenshotsCommand::deliver(const Stitched& stitched)
{
    // Without a picture the workspace keeps its present input and just the error is shown.
    if (!stitched.image) {
        m_state.setExportError(stitched.failure);
        return;
    }
    // A new unnamed input, tied to no capture and no earlier history entry.
    m_workspace.setImage(*stitched.image);
    if (stitched.notice)
        m_state.setNotice(*stitched.notice);
}

} // namespace veilbrook
