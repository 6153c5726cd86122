/*
 * Shows redacted captures as floating windows that can be dragged, copied and saved. The manager
 * looks up a capture's identifier first and raises the window it finds; otherwise it creates one,
 * sizes it, places it near the pointer and records it. Closing a window deletes it, and its
 * destroyed signal takes the entry out of the manager's table. Copy and save both encode the image
 * as PNG first and report to the audit callback last, so a failed step leaves no audit entry.
 */
#include "Capture/PinWindowManager.h"

#include "DesignSystem/SystemSymbol.h"
#include "Foundation/ClipboardAccess.h"
#include "Foundation/FileEgress.h"
#include "Foundation/FloatingWindows.h"
#include "Sharing/DragOutSource.h"
#include "VeilbrookKit/ImageRedactor.h"
#include "VeilbrookPlatform/AtomicFile.h"
#include "VeilbrookPlatform/Error.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <utility>

namespace veilbrook {

// Converts pixels to points, then shrinks both sides by one factor to keep the proportions. For
// 2880 by 1800 pixels at scale 2 the size is 1440 by 900; with 1440 by 900 available the room is
// 1152 by 720, the factor 0.8 and the result 1152 by 720.
QSize PinWindow::fittedSize(QSize pixels, double scale, std::optional<QSizeF> available)
{
    const double ratio = scale > 0 && std::isfinite(scale) ? scale : 2.0;
    QSizeF size(pixels.width() / ratio, pixels.height() / ratio);
    if (available) {
        const QSizeF room = *available * PinWindowManager::maxScreenFraction;
        // The 1.0 keeps small images from being enlarged, and the lower bound of 1 on each side
        // avoids dividing by zero.
        const double fit = std::min(
            { 1.0, room.width() / std::max(size.width(), 1.0), room.height() / std::max(size.height(), 1.0) });
        size *= fit;
    }
    // A very thin image could round to 0 on one side, so each side keeps at least one point.
    return QSize(std::max(1, static_cast<int>(std::lround(size.width()))),
        std::max(1, static_cast<int>(std::lround(size.height()))));
}

QSize PinWindow::fittedSize(const QImage& image, const QScreen* screen)
{
    if (!screen)
        return fittedSize(image.size(), 2.0, std::nullopt);
    return fittedSize(image.size(), screen->devicePixelRatio(), QSizeF(screen->availableGeometry().size()));
}

PinWindow::PinWindow(QImage image, QString name, EgressAuditor audit, ClipboardAccess& clipboard, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_image(std::move(image))
    , m_name(std::move(name))
    , m_audit(std::move(audit))
    , m_clipboard(clipboard)
{
    setObjectName(QStringLiteral("pin"));
    // Every way of closing ends in deletion, which the manager relies on to drop its entry.
    setAttribute(Qt::WA_DeleteOnClose);
    m_opaque = !FloatingWindows::useTranslucentBackground(this);
    setWindowTitle(m_name);
    setFocusPolicy(Qt::StrongFocus);
    auto* close = new QToolButton(this);
    close->setAutoRaise(true);
    close->setIcon(SystemSymbol::icon(QStringLiteral("xmark.circle.fill"), Qt::white));
    close->setIconSize(QSize(18, 18));
    close->setFixedSize(30, 30);
    close->setToolTip(QStringLiteral("Close pin"));
    close->setAccessibleName(QStringLiteral("Close pin"));
    close->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 15px; background: rgba(0, 0, 0, 140); }"));
    close->hide();
    connect(close, &QToolButton::clicked, this, &QWidget::close);
    m_closeButton = close;
}

void PinWindow::actualSize()
{
    const QScreen* current = screen() ? screen() : QGuiApplication::primaryScreen();
    // Unlike the opening size this is not limited to the screen: 6000 pixels at ratio 2 give 3000
    // points, however wide the screen is.
    const double ratio = current ? std::max(current->devicePixelRatio(), 1.0) : 2.0;
    resize(std::max(1, static_cast<int>(std::lround(m_image.width() / ratio))),
        std::max(1, static_cast<int>(std::lround(m_image.height() / ratio))));
}

void PinWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PinWindow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_closeButton->show();
    m_closeButton->raise();
}

void PinWindow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_closeButton->hide();
}

void PinWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Keeps the button 6 points from the top and right edges: at a width of 400 the 30 wide button
    // sits at x 364.
    m_closeButton->move(width() - m_closeButton->width() - 6, 6);
}

bool PinWindow::copyImage()
{
    const auto png = ImageRedactor::encodePNG(m_image);
    // Either failure returns before the audit call, which is itself skipped when no callback was
    // given.
    if (!png || !m_clipboard.writeImage(m_image, *png))
        return false;
    if (m_audit)
        m_audit(m_image, AuditAction::copy, std::nullopt);
    return true;
}

std::optional<QString> PinWindow::saveImage(const QString& path)
{
    const auto png = ImageRedactor::encodePNG(m_image);
    if (!png)
        return QStringLiteral("The image could not be encoded as PNG.");
    try {
        FileEgress::write(path, *png);
    } catch (const Error& error) {
        return QString::fromUtf8(error.what());
    }
    if (m_audit)
        m_audit(m_image, AuditAction::export_, path);
    return std::nullopt;
}

void PinWindow::askToSave()
{
    // The name may hold characters that do not suit a file name, so it goes through safeFileName
    // together with its suffix.
    const QString proposed = QDir::home().filePath(DragOutSource::safeFileName(m_name + QStringLiteral(".png")));
    const QString path = QFileDialog::getSaveFileName(this, QString(), proposed, QStringLiteral("PNG image (*.png)"));
    // An empty path means the dialog was cancelled, which is not reported as a failure.
    if (path.isEmpty())
        return;
    if (const auto failure = saveImage(path))
        QMessageBox::warning(this, QStringLiteral("Save failed"), *failure);
}

void PinWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_opaque) {
        // Nothing shows through: square corners, so none of them is black.
        painter.drawImage(rect(), m_image);
        return;
    }
    QPainterPath rounded;
    // The half point inset centres the one point border on whole points, so it stays inside the
    // window and looks sharp at scale 1.
    rounded.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.setClipPath(rounded);
    painter.drawImage(rect(), m_image);
    // With the clip still set, the outer half of the border would be cut away, as it lies on the
    // clip's own edge.
    painter.setClipping(false);
    painter.setPen(QPen(QColor(255, 255, 255, 64), 1));
    painter.drawPath(rounded);
}

void PinWindow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("Copy Redacted Image"), this, [this] { copyImage(); });
    menu.addAction(QStringLiteral("Save Redacted Image\u2026"), this, [this] { askToSave(); });
    menu.addAction(QStringLiteral("Actual Size"), this, [this] { actualSize(); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Close Pin"), this, &QWidget::close);
    menu.exec(event->globalPos());
}

void PinWindow::mousePressEvent(QMouseEvent* event)
{
    // A click makes the pin the active window, so Esc reaches it.
    activateWindow();
    // Keeps the grabbed point under the pointer: pressed at 510, 320 with the corner at 500, 300
    // the offset is 10, 20, and a pointer at 600, 400 then moves the corner to 590, 380.
    if (event->button() == Qt::LeftButton)
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void PinWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - m_dragOffset);
}

PinWindowManager::PinWindowManager(ClipboardAccess& clipboard, QObject* parent)
    : QObject(parent)
    , m_clipboard(clipboard)
{
}

PinWindowManager::~PinWindowManager()
{
    // Deleting a pin runs the destroyed handler, which removes from m_pins. Emptying the table
    // first lets the loop walk a copy that the handler does not touch.
    const auto pins = std::exchange(m_pins, {});
    for (const auto& pin : pins)
        delete pin.data();
}

PinWindow* PinWindowManager::window(const QUuid& id) const
{
    const auto found = m_pins.constFind(id);
    return found == m_pins.constEnd() ? nullptr : found->data();
}

// With an area of 1920 by 1080 at the origin, a 400 by 300 pin and the pointer at 1900, 1000, the
// first try is 1912, 1012 and the result 1520, 780.
QPoint PinWindowManager::position(QPoint pointer, QSize size, int cascade, const QRect& available)
{
    // The ninth pin, cascade 8, starts again at step 0, and cascade 9 is shifted by 26.
    const int step = cascadeStep * (cascade % cascadeLength);
    int x = pointer.x() + pointerOffset + step;
    int y = pointer.y() + pointerOffset + step;
    // Raised to the left edge, then lowered to the right one: a pin wider
    // than the area ends flush with its right edge; likewise it ends flush
    // with the top edge when taller.
    x = std::min(std::max(x, available.left()), available.left() + available.width() - size.width());
    y = std::max(std::min(y, available.top() + available.height() - size.height()), available.top());
    return { x, y };
}

void PinWindowManager::pin(const QUuid& id, const QImage& image, const QString& name, EgressAuditor audit)
{
    // The open pin keeps its own image, name and audit callback; the ones passed here are not
    // used, and the cascade does not advance.
    if (PinWindow* existing = window(id)) {
        existing->show();
        existing->raise();
        return;
    }
    if (image.isNull())
        return;
    auto* window = new PinWindow(image, name, std::move(audit), m_clipboard);
    // Sized for the primary screen, placed on the screen under the pointer.
    window->resize(PinWindow::fittedSize(image, QGuiApplication::primaryScreen()));
    const QPoint pointer = QCursor::pos();
    // There may be no screen at the pointer's position; the primary one is used then, and without
    // that either the pin is not moved.
    QScreen* screen = QGuiApplication::screenAt(pointer);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        window->move(position(pointer, window->size(), m_cascade, screen->availableGeometry()));
    m_pins.insert(id, window);
    // Having the manager as context ends the connection with it, so the handler cannot run on a
    // destroyed manager.
    connect(window, &QObject::destroyed, this, [this, id] { m_pins.remove(id); });
    FloatingWindows::joinEveryDesktop(window);
    window->show();
    window->raise();
    ++m_cascade;
}

} // namespace veilbrook
