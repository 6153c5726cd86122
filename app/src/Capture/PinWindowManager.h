#pragma once

#include "Capture/CaptureRedactionService.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QScreen;

namespace veilbrook {

class ClipboardAccess;

// One pinned capture: a frameless window that stays above the others and
// shows the redacted image, with copy and save in its context menu. Each copy
// or save that succeeded calls the pin's audit callback.
class PinWindow : public QWidget {
    Q_OBJECT
public:
    PinWindow(QImage image, QString name, EgressAuditor audit, ClipboardAccess& clipboard, QWidget* parent = nullptr);

    const QImage& image() const { return m_image; }
    const QString& name() const { return m_name; }

    // Copies the image to the clipboard; audited only when the clipboard took it.
    bool copyImage();
    // Writes the image as PNG to `path` atomically; audited only on success.
    // The failure's text, or nothing.
    std::optional<QString> saveImage(const QString& path);
    // Shows the image at one pixel per device pixel of the pin's screen.
    void actualSize();
    // The size a pin of `image` opens at: its pixels in points of `screen`
    // (scale 2 without one), shrunk to 80% of the screen's available area.
    static QSize fittedSize(const QImage& image, const QScreen* screen);
    // The same over a scale and an available area (none without a screen).
    static QSize fittedSize(QSize pixels, double scale, std::optional<QSizeF> available);
    // The button shown over the top-right corner while the pointer is over the pin.
    QWidget* closeButton() const { return m_closeButton; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void askToSave();

    QImage m_image;
    QString m_name;
    EgressAuditor m_audit;
    ClipboardAccess& m_clipboard;
    QPoint m_dragOffset;
    QWidget* m_closeButton = nullptr;
    // No compositing manager: drawn square and opaque.
    bool m_opaque = false;
};

// The pinned captures, one window per capture identifier. GUI thread only.
class PinWindowManager : public QObject {
    Q_OBJECT
public:
    // Pins are placed this far from the pointer, plus a step per pin in the
    // cascade (which wraps after `cascadeLength` pins).
    static constexpr int pointerOffset = 12;
    static constexpr int cascadeStep = 26;
    static constexpr int cascadeLength = 8;
    // A pin fits this fraction of the primary screen's available area.
    static constexpr double maxScreenFraction = 0.8;

    // The top-left corner of the `cascade`-th pin of `size` opened with the
    // pointer at `pointer`, kept inside `available` (flush with its right and
    // top edges when larger).
    static QPoint position(QPoint pointer, QSize size, int cascade, const QRect& available);

    explicit PinWindowManager(ClipboardAccess& clipboard, QObject* parent = nullptr);
    ~PinWindowManager() override;

    // Brings the pin of `id` to the front when there is one; otherwise opens
    // a pin of the image near the pointer and advances the cascade.
    void pin(const QUuid& id, const QImage& image, const QString& name, EgressAuditor audit);

    int cascade() const { return m_cascade; }
    // The open pin of `id`, if any.
    PinWindow* window(const QUuid& id) const;

private:
    ClipboardAccess& m_clipboard;
    QHash<QUuid, QPointer<PinWindow>> m_pins;
    int m_cascade = 0;
};

} // namespace veilbrook
