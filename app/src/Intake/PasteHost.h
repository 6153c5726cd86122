#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>
#include <vector>

class QMimeData;

namespace veilbrook {

// Whether a file location is a movie (by content where the file can be read,
// else by its extension).
namespace VideoFile {
bool isVideo(const QUrl& url);
}

// Whether a file location is a folder (Linux has no packages).
namespace DroppedFolder {
bool isFolder(const QUrl& url);
}

struct NamedImage {
    QImage image;
    std::optional<QString> name;
};

struct NamedText {
    QString text;
    std::optional<QString> name;
};

// The input pane's paste and drop host: lies under the pane's content, takes
// a paste (Ctrl+V, also while no text field has focus) and drops, reads the
// clipboard only after the concealed-content check, sorts files off the GUI
// thread and hands the results on through its signals. It never touches the
// workspace itself.
class PasteHost : public QWidget {
    Q_OBJECT
public:
    // At most this many files of one paste or drop are taken in.
    static constexpr int fileLimit = 50;
    // Pixels of the pictures one paste or drop reads into memory at most;
    // files after the budget is spent are left out and counted.
    static constexpr qint64 pixelBudget = 400'000'000;

    explicit PasteHost(QWidget* parent = nullptr);

    // Reads the system clipboard and delivers what it holds.
    bool paste();
    // Reads one clipboard or drag payload, in this order: the concealed check
    // (nothing is read when it answers true), local file locations (taken
    // before anything else, because a file manager's copy also carries the
    // path as text), an image, non-empty plain text. True when something was
    // taken, also when nothing listens for it.
    bool readAndDeliver(const QMimeData* data);
    // Sorts dropped or pasted file locations off the GUI thread; the results
    // arrive on the GUI thread through the signals below, in order.
    void deliverFiles(const QList<QUrl>& urls);

    // Only local file locations; anything remote is dropped silently.
    static QList<QUrl> localFileURLs(const QMimeData* data);

signals:
    // Local files were handed to deliverFiles(), before they are sorted.
    void filesOpened(const QList<QUrl>& urls);
    // What a paste or drop delivered.
    void imageDelivered(const QImage& image);
    void textDelivered(const QString& text);
    void imagesDelivered(const std::vector<NamedImage>& images);
    void textFilesDelivered(const std::vector<NamedText>& texts);
    void videosDelivered(const QList<QUrl>& videos);
    // Folders, and how many loose files beside them were left out.
    void foldersDelivered(const QList<QUrl>& folders, int looseIgnored);
    // One file that opens as a document of pages (a PDF, or a file of several).
    void documentDelivered(const std::vector<NamedImage>& pages, const QString& name);
    // More files than the limit were found; `found` is how many.
    void bulkTruncated(int found);
    // This many files were left out because the pictures before them filled
    // the memory budget of one paste or drop.
    void overBudget(int leftOut);
    // A drag that this host accepts entered or left.
    void dropTargetedChanged(bool targeted);
    // All results of the last deliverFiles() have been handed over.
    void filesDelivered();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

} // namespace veilbrook
