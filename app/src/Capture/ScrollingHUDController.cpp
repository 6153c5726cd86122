/*
 * Shows a small frameless panel with a frame count, a limit warning and a Stitch button, and lets
 * the user drag it. The controller builds the top-level panel in show(), changes it through
 * update() and takes it down in dismiss(); updates outside that span are ignored. The view inside
 * lays out the widgets and signals the button press, which the controller turns into a call of the
 * stop function it was given. Dragging is handled in the view alone, by moving its window.
 */
#include "Capture/ScrollingHUDController.h"

#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/SystemSymbol.h"
#include "Foundation/FloatingPanelAnchor.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPushButton>
#include <QScreen>

namespace veilbrook {

namespace {

// Above other windows, left alone by the window manager and never given the
// focus; unlike the click-through panels it takes clicks, for its button and
// for dragging.
constexpr Qt::WindowFlags panelFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
    | Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint;

// The parent owns the returned label. Its fixed square size keeps the layout from stretching the
// symbol.
QLabel* symbolLabel(const QString& name, int size, const QColor& tint, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(SystemSymbol::pixmap(name, size, tint));
    label->setFixedSize(size, size);
    return label;
}

} // namespace

ScrollingHUDView::ScrollingHUDView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("scrollingHUDView"));
    // With the width fixed, a long headline wraps and the panel grows in height instead.
    setFixedWidth(panelWidth);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);

    const QFont titleFont = DesignFonts::title2();
    // The symbol is sized from the title font's height, so it follows that font.
    row->addWidget(symbolLabel(QStringLiteral("arrow.down.to.line"), QFontMetrics(titleFont).height(),
                       DesignPalette::secondary(), this),
        0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* headline = new QLabel(ScrollingHUDController::headline(), this);
    headline->setObjectName(QStringLiteral("scrollingHUDHeadline"));
    QFont callout = DesignFonts::callout();
    callout.setWeight(QFont::Medium);
    headline->setFont(callout);
    headline->setWordWrap(true);
    column->addWidget(headline);

    const QFont caption = DesignFonts::caption();
    m_count = new QLabel(ScrollingHUDController::countText(0), this);
    m_count->setObjectName(QStringLiteral("scrollingHUDCount"));
    m_count->setFont(caption);
    DesignPalette::setForeground(m_count, DesignPalette::secondary());
    column->addWidget(m_count);

    // The warning sits in the same column as the count, and setState() shows one or the other.
    m_limit = new QWidget(this);
    m_limit->setObjectName(QStringLiteral("scrollingHUDLimit"));
    auto* limitRow = new QHBoxLayout(m_limit);
    limitRow->setContentsMargins(0, 0, 0, 0);
    limitRow->setSpacing(4);
    const QColor orange = DesignPalette::warning();
    limitRow->addWidget(
        symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), QFontMetrics(caption).height(), orange, m_limit));
    auto* limitLabel = new QLabel(ScrollingHUDController::limitText(), m_limit);
    limitLabel->setObjectName(QStringLiteral("scrollingHUDLimitText"));
    limitLabel->setFont(caption);
    DesignPalette::setForeground(limitLabel, orange);
    limitRow->addWidget(limitLabel, 1);
    m_limit->hide();
    column->addWidget(m_limit);
    row->addLayout(column, 1);

    row->addSpacing(4);

    m_stitch = new QPushButton(
        SystemSymbol::icon(QStringLiteral("stop.circle.fill"), Qt::white), QStringLiteral("Stitch"), this);
    m_stitch->setObjectName(QStringLiteral("scrollingHUDStitch"));
    m_stitch->setToolTip(QStringLiteral("Stop capturing and stitch the frames into one image"));
    m_stitch->setAccessibleName(QStringLiteral("Stop scrolling capture and stitch"));
    // Pressing it must leave the keyboard with the application being scrolled.
    m_stitch->setFocusPolicy(Qt::NoFocus);
    m_stitch->setMinimumHeight(32);
    const QColor accent = DesignPalette::accent();
    // darker(120) divides the colour's brightness by 1.2, so the pressed button is at about 83
    // percent of the accent.
    m_stitch->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                           "border-radius: 7px; padding: 4px 12px; font-weight: 600; }"
                                           "QPushButton:pressed { background: %2; }")
                                .arg(accent.name(), accent.darker(120).name()));
    connect(m_stitch, &QPushButton::clicked, this, &ScrollingHUDView::stitchPressed);
    row->addWidget(m_stitch, 0, Qt::AlignVCenter);
}

void ScrollingHUDView::setState(int frameCount, bool reachedLimit)
{
    // The text is set even when the count is about to be hidden, so it is current if the count is
    // shown again.
    m_count->setText(ScrollingHUDController::countText(frameCount));
    m_count->setVisible(!reachedLimit);
    m_limit->setVisible(reachedLimit);
}

void ScrollingHUDView::paintEvent(QPaintEvent*)
{
    // The panel's background is translucent, so this card is all the backdrop there is: the
    // corners outside the rounding stay clear, and the window colour shows at 94 percent.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 14, 14);
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.94f);
    painter.fillPath(card, material);
}

void ScrollingHUDView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Keeps the distance from the window's corner to the pointer. Pressing at (500, 700) with the
    // corner at (420, 660) stores (80, 40); moving to (510, 690) then puts the window at (430,
    // 650).
    m_dragOffset = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
    event->accept();
}

void ScrollingHUDView::mouseMoveEvent(QMouseEvent* event)
{
    // Without a left press that began here there is no offset, and the move is left to the base
    // class.
    if (!m_dragOffset) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    window()->move(event->globalPosition().toPoint() - *m_dragOffset);
    event->accept();
}

void ScrollingHUDView::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing any button ends the drag, not just the left one.
    m_dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
}

ScrollingHUDController::ScrollingHUDController(QObject* parent)
    : QObject(parent)
{
}

ScrollingHUDController::~ScrollingHUDController()
{
    // The panel has no parent, so nothing else would delete it when the controller goes.
    dismiss();
}

QString ScrollingHUDController::headline()
{
    return QStringLiteral("Scroll the content \u2014 VeilBrook is capturing");
}

QString ScrollingHUDController::countText(int frameCount)
{
    // Only exactly 1 takes the singular; 0 gives "0 frames captured".
    return QString::number(frameCount) + (frameCount == 1 ? QStringLiteral(" frame") : QStringLiteral(" frames"))
        + QStringLiteral(" captured");
}

QString ScrollingHUDController::limitText()
{
    return QStringLiteral("Frame limit reached \u2014 stop to stitch");
}

void ScrollingHUDController::show(QScreen* screen, std::function<void()> onStop)
{
    if (m_panel) {
        if (m_anchor)
            m_anchor->rehome(screen);
        return;
    }
    m_frameCount = 0;
    m_reachedLimit = false;
    m_onStop = std::move(onStop);

    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("scrollingHUD"));
    panel->setWindowTitle(headline());
    panel->setWindowFlags(panelFlags);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    // The panel takes the size its content asks for.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* view = new ScrollingHUDView(panel);
    view->setState(0, false);
    layout->addWidget(view);
    // The stop function is looked up at the moment of the click, so a click after dismiss() has
    // emptied it does nothing.
    connect(view, &ScrollingHUDView::stitchPressed, this, [this] {
        if (m_onStop)
            m_onStop();
    });
    // Gives the panel its content's size before the anchor receives it.
    panel->adjustSize();
    m_panel = panel;
    m_view = view;
    m_anchor = std::make_unique<FloatingPanelAnchor>(panel, screen ? screen : QGuiApplication::primaryScreen());
    panel->show();
    panel->raise();
}

void ScrollingHUDController::update(int frameCount, bool reachedLimit)
{
    if (!m_panel)
        return;
    // The capture reports after every grab, even when no frame was added, so unchanged values are
    // common and skip the relayout.
    if (frameCount == m_frameCount && reachedLimit == m_reachedLimit)
        return;
    m_frameCount = frameCount;
    m_reachedLimit = reachedLimit;
    if (m_view)
        m_view->setState(frameCount, reachedLimit);
}

void ScrollingHUDController::dismiss()
{
    // The anchor is released first, while the panel it was given still exists.
    if (m_anchor) {
        m_anchor->invalidate();
        m_anchor.reset();
    }
    if (m_panel) {
        m_panel->hide();
        // Hidden at once but deleted from the event loop, because the panel may still be
        // delivering an event of its own.
        m_panel->deleteLater();
    }
    // Cleared without waiting for the deletion, so isShowing() is false at once and the next
    // show() builds a new panel.
    m_panel = nullptr;
    m_view = nullptr;
    m_onStop = nullptr;
    m_frameCount = 0;
    m_reachedLimit = false;
}

} // namespace veilbrook
