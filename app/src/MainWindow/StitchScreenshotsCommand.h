#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stop_token>

class QProgressDialog;
class QWidget;

namespace veilbrook {

class MainWindowState;
class WorkspaceModel;

// The main window's "Stitch Screenshots…" command: the user picks image
// files, they are ordered by file name, read, joined top to bottom by the
// scrolling stitcher off the GUI thread, and the joined picture becomes the
// workspace's new unnamed image, scanned and redacted like any other. Files
// that cannot be read, or are not as wide as the first, are left out and a
// notice counts them; failures go to the window's alert.
class StitchScreenshotsCommand : public QObject {
    Q_OBJECT
public:
    // The sentences the command shows.
    static QString panelMessage();
    static QString stitchFailure();
    static QString noReadableImage();
    static QString tooLarge();
    // Counts what was left out of the `chosen` files; nothing when nothing was.
    static std::optional<QString> leftOutNotice(int unreadable, int otherWidth, int chosen);

    // The files in stitching order: by file name alone, compared code point by
    // code point after canonical composition (no case folding, no numeric or
    // locale order); files of equal names keep the order they came in.
    static QStringList inStitchOrder(const QStringList& paths);

    // What one run made: the joined picture, or the sentence saying why not,
    // and the notice about files left out.
    struct Stitched {
        std::optional<QImage> image;
        QString failure;
        std::optional<QString> notice;
    };
    // Reads the files (in the order given), at most the frame accumulator's
    // pixel budget of them held at once, and joins them. Blocking; reports
    // each file read through `progress(done, total)` (total counts the join
    // as one more step). Throws Cancelled when `stop` is requested.
    static Stitched stitchFiles(
        const QStringList& paths, std::stop_token stop, const std::function<void(int done, int total)>& progress = {});

    // Results and failures are shown through `state`; the picture goes to
    // `workspace`; the panel and the progress show over `window`.
    StitchScreenshotsCommand(WorkspaceModel& workspace, MainWindowState& state, QWidget* window);
    ~StitchScreenshotsCommand() override;

    // Asks for the files; empty when the user cancels (tests give their own).
    void setFilesPrompt(std::function<QStringList()> prompt) { m_prompt = std::move(prompt); }

    // Runs the command: the panel, then the join in the background. Does
    // nothing while a run is under way.
    void run();
    bool isRunning() const { return m_stop.has_value(); }
    // The progress shown while a run is under way.
    QProgressDialog* progressDialog() const;
    // Stops the run under way; nothing is loaded and nothing is said.
    void cancel();

signals:
    // A run that started its background work has ended, however it ended.
    void finished();

private:
    QStringList askForFiles();
    void deliver(const Stitched& stitched);

    WorkspaceModel& m_workspace;
    MainWindowState& m_state;
    QPointer<QWidget> m_window;
    std::function<QStringList()> m_prompt;
    std::optional<std::stop_source> m_stop;
    QPointer<QProgressDialog> m_progress;
};

} // namespace veilbrook
