/*
 * Counts down whole numbers in a small floating panel and tells a callback whether the count ran
 * to its end. run() ends any earlier countdown, builds or reuses the panel, places it on the
 * screen under the pointer and starts a repeating timer, whose tick() lowers the number kept in
 * the view. The stored callback is what marks a countdown as running, so tick() and interrupt()
 * both empty the member before they call it.
 */
#include "Capture/CaptureCountdownHUD.h"

#include "Capture/ClickThroughPanel.h"
#include "Foundation/FloatingWindows.h"
#include "Foundation/PanelPlacement.h"

#include <QCursor>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>

namespace veilbrook {

namespace {
constexpr int panelInset = 16;
}

CaptureCountdownView::CaptureCountdownView(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(width, height);
}

void CaptureCountdownView::setRemaining(int remaining)
{
    if (remaining == m_remaining)
        return;
    m_remaining = remaining;
    update();
}

void CaptureCountdownView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 14, 14);
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.92);
    painter.fillPath(card, material);

    // The number above the caption, centred, 16 in from every side.
    const QRect content = rect().adjusted(16, 16, -16, -16);
    QFont number = font();
    number.setPixelSize(40);
    number.setBold(true);
    number.setStyleHint(QFont::SansSerif);
    QFont caption = font();
    caption.setPixelSize(11);
    const int numberHeight = QFontMetrics(number).height();
    const int captionHeight = QFontMetrics(caption).height();
    // The view is 96 high, so the content is 64. With font heights of 44 and 12, (64 - 44 - 4 -
    // 12) / 2 = 2 and the number starts at 16 + 2 = 18. Taller fonts would make the difference
    // negative; max() then keeps the block from starting above the content.
    const int top = content.top() + std::max(0, (content.height() - numberHeight - 4 - captionHeight) / 2);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(number);
    painter.drawText(
        QRect(content.left(), top, content.width(), numberHeight), Qt::AlignCenter, QString::number(m_remaining));
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6);
    painter.setPen(secondary);
    painter.setFont(caption);
    painter.drawText(QRect(content.left(), top + numberHeight + 4, content.width(), captionHeight), Qt::AlignCenter,
        QStringLiteral("Capturing in\u2026"));
}

// A length below 1 ms is raised to 1, because a zero-interval QTimer fires on each pass of the
// event loop.
CaptureCountdownHUD::CaptureCountdownHUD(std::chrono::milliseconds second, QObject* parent)
    : QObject(parent)
    , m_second(std::max(second, std::chrono::milliseconds(1)))
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(m_second);
    connect(&m_timer, &QTimer::timeout, this, &CaptureCountdownHUD::tick);
}

CaptureCountdownHUD::~CaptureCountdownHUD()
{
    m_timer.stop();
    // The panel has no parent to delete it; the view goes with it as its child.
    delete m_panel.data();
}

CaptureCountdownHUD& CaptureCountdownHUD::shared()
{
    static auto* hud = new CaptureCountdownHUD; // lives as long as the process
    return *hud;
}

int CaptureCountdownHUD::remaining() const
{
    // m_view is a plain pointer into the panel, so the panel's QPointer is asked too: it turns
    // null when the panel is destroyed.
    return m_view && m_panel ? m_view->remaining() : 0;
}

void CaptureCountdownHUD::run(int seconds, std::function<void(bool)> done)
{
    // The countdown this one replaces ends as not completed and leaves the
    // panel to this one.
    interrupt();
    const int first = std::max(seconds, 1);
    if (!m_panel) {
        auto* panel = new QWidget;
        ClickThroughPanel::configure(panel);
        panel->setObjectName(QStringLiteral("captureCountdownPanel"));
        panel->setWindowTitle(QStringLiteral("Capturing in\u2026"));
        panel->setFixedSize(CaptureCountdownView::width, CaptureCountdownView::height);
        m_view = new CaptureCountdownView(panel);
        m_panel = panel;
        FloatingWindows::joinEveryDesktop(panel);
    }
    // Stored before the signal goes out, so that listeners already find running() true.
    m_done = std::move(done);
    m_view->setRemaining(first);
    emit remainingChanged(first);
    const QSizeF size(CaptureCountdownView::width, CaptureCountdownView::height);
    m_panel->move(
        PanelPlacement::bottomLeft(PanelPlacement::screenContaining(QCursor::pos()), size, panelInset).toPoint());
    m_panel->show();
    // Starting a timer that is active begins a new interval, so the first number gets its full
    // time.
    m_timer.start();
}

void CaptureCountdownHUD::tick()
{
    if (!m_view || !m_done) {
        m_timer.stop();
        return;
    }
    // run(3) shows 3, 2 and 1; the third timeout makes this 0 and ends the countdown.
    const int next = m_view->remaining() - 1;
    if (next >= 1) {
        m_view->setRemaining(next);
        emit remainingChanged(next);
        return;
    }
    // The last number has had its second: the panel goes before the answer,
    // so the capture does not see it.
    std::function<void(bool)> done = std::move(m_done);
    // A moved-from std::function has an unspecified value. It must be empty here, or dismiss()
    // would answer false through interrupt().
    m_done = nullptr;
    dismiss();
    done(true);
}

void CaptureCountdownHUD::interrupt()
{
    m_timer.stop();
    if (!m_done)
        return;
    std::function<void(bool)> done = std::move(m_done);
    m_done = nullptr;
    done(false);
}

void CaptureCountdownHUD::dismiss()
{
    interrupt();
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
    }
    // deleteLater() destroys the panel only later, so the pointers are cleared now and the next
    // run() builds a new one.
    m_panel = nullptr;
    m_view = nullptr;
}

} // namespace veilbrook
