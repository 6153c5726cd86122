#pragma once

#include <QByteArray>
#include <QHash>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;

namespace veilbrook {

// What one drag delivers: the complete file, its type and the name offered
// to the receiver, extension included.
struct DragOutPayload {
    QString mimeType;
    QByteArray data;
    QString filename;
};

// Lets the user drag a finished result out of the application as a file.
// Pressing and moving the pointer more than 3 points asks `payload` for the
// bytes (once per drag, with a fresh token); they are written into a private
// folder (0700, the file 0600, written atomically) and the drag offers that
// file's location. A drop that is accepted reports `completed` with the file
// name and token; a refused drop reports `cancelled` and removes the file.
// An accepted file stays for the receiver to read for `holdTime`, then goes.
class DragOutSource : public QWidget {
    Q_OBJECT
public:
    using PayloadProvider = std::function<std::optional<DragOutPayload>(const QUuid& token)>;
    // Runs the drag of the prepared data and answers the action the receiver
    // took (Qt::IgnoreAction for a refused drop); QDrag unless replaced.
    using DragRunner = std::function<Qt::DropAction(QMimeData* data, const QPixmap& preview)>;

    // Movement, in points, a press must exceed before it becomes a drag.
    static constexpr double dragThreshold = 3;
    // Longest side of the drag image.
    static constexpr double previewMaximum = 160;
    static constexpr std::chrono::seconds holdTime { 600 };

    explicit DragOutSource(QWidget* parent = nullptr);
    ~DragOutSource() override;

    void setPayloadProvider(PayloadProvider provider) { m_payload = std::move(provider); }
    void setDragRunner(DragRunner runner) { m_runner = std::move(runner); }
    // Where promised files are written; a folder of the application's
    // temporary folder unless replaced.
    void setPromiseRoot(const QString& folder) { m_promiseRoot = folder; }

    // The size of the drag image for the file's bytes: an image scaled down
    // to at most 160 points on its longer side, never enlarged; 64 × 64 for
    // anything that is not an image.
    static QSizeF previewSize(const QByteArray& data);
    // One plain file name: path separators and control characters replaced;
    // "redacted" when nothing usable is left.
    static QString safeFileName(const QString& name);
    // The files written for drags that are still held.
    QStringList heldFiles() const;
    // Ends every hold now (the grace timers' work).
    void releaseHeldFiles();

signals:
    void completed(const QString& filename, const QUuid& token);
    void cancelled(const QUuid& token);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void startDrag();
    QString promiseRoot() const;
    void release(const QUuid& token);

    PayloadProvider m_payload;
    DragRunner m_runner;
    QString m_promiseRoot;
    std::optional<QPointF> m_pressedAt;
    // The private folder of each accepted drag still held, by token.
    QHash<QUuid, QString> m_held;
};

} // namespace veilbrook
