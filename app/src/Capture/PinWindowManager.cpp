#include "Capture/PinWindowManager.h"

#include "Foundation/ClipboardAccess.h"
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
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <utility>

namespace veilbrook {

namespace {

// The image's size on screen: its pixels in device-independent points of the
// screen, shrunk to fit `maxScreenFraction` of the screen's visible area.
QSize pinSize(const QImage& image, const QScreen* screen)
{
    const double ratio = screen ? std::max(screen->devicePixelRatio(), 1.0) : 1.0;
    QSizeF size(image.width() / ratio, image.height() / ratio);
    if (screen) {
        const QSizeF room = QSizeF(screen->availableGeometry().size()) * PinWindowManager::maxScreenFraction;
        const double fit = std::min(
            { 1.0, room.width() / std::max(size.width(), 1.0), room.height() / std::max(size.height(), 1.0) });
        size *= fit;
    }
    return QSize(std::max(1, static_cast<int>(std::lround(size.width()))),
        std::max(1, static_cast<int>(std::lround(size.height()))));
}

} // namespace

PinWindow::PinWindow(QImage image, QString name, EgressAuditor audit, ClipboardAccess& clipboard, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_image(std::move(image))
    , m_name(std::move(name))
    , m_audit(std::move(audit))
    , m_clipboard(clipboard)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(m_name);
    setToolTip(m_name);
}

bool PinWindow::copyImage()
{
    const auto png = ImageRedactor::encodePNG(m_image);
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
        writeFileAtomically(path, *png, 0644);
    } catch (const Error& error) {
        return QString::fromUtf8(error.what());
    }
    if (m_audit)
        m_audit(m_image, AuditAction::export_, path);
    return std::nullopt;
}

void PinWindow::askToSave()
{
    const QString proposed = QDir::home().filePath(m_name + QStringLiteral(".png"));
    const QString path = QFileDialog::getSaveFileName(this, QString(), proposed, QStringLiteral("PNG image (*.png)"));
    if (path.isEmpty())
        return;
    if (const auto failure = saveImage(path))
        QMessageBox::warning(this, QStringLiteral("Save failed"), *failure);
}

void PinWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), m_image);
}

void PinWindow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("Copy"), this, [this] { copyImage(); });
    menu.addAction(QStringLiteral("Save…"), this, [this] { askToSave(); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Close"), this, &QWidget::close);
    menu.exec(event->globalPos());
}

void PinWindow::mousePressEvent(QMouseEvent* event)
{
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
    const auto pins = std::exchange(m_pins, {});
    for (const auto& pin : pins)
        delete pin.data();
}

PinWindow* PinWindowManager::window(const QUuid& id) const
{
    const auto found = m_pins.constFind(id);
    return found == m_pins.constEnd() ? nullptr : found->data();
}

void PinWindowManager::pin(const QUuid& id, const QImage& image, const QString& name, EgressAuditor audit)
{
    if (PinWindow* existing = window(id)) {
        existing->show();
        existing->raise();
        existing->activateWindow();
        return;
    }
    if (image.isNull())
        return;
    auto* window = new PinWindow(image, name, std::move(audit), m_clipboard);
    const QPoint pointer = QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(pointer);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    window->resize(pinSize(image, screen));
    const int offset = pointerOffset + cascadeStep * (m_cascade % cascadeLength);
    QPoint origin = pointer + QPoint(offset, offset);
    if (screen) {
        const QRect room = screen->availableGeometry();
        origin.setX(std::clamp(origin.x(), room.left(), std::max(room.left(), room.right() + 1 - window->width())));
        origin.setY(std::clamp(origin.y(), room.top(), std::max(room.top(), room.bottom() + 1 - window->height())));
    }
    window->move(origin);
    m_pins.insert(id, window);
    connect(window, &QObject::destroyed, this, [this, id] { m_pins.remove(id); });
    window->show();
    window->raise();
    ++m_cascade;
}

} // namespace veilbrook
