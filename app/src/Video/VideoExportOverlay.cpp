/*
 * Drives a progress bar and its caption from the clip's export state and paints the rounded panel
 * behind them. The clip's signals run refresh(), which asks shownFraction() what to show and then
 * either hides the panel or fills, sizes, centres and raises it. No export state is kept here, so
 * a refresh at any moment gives the right picture. The parent's resizes arrive through an event
 * filter and only move the panel.
 */
#include "Video/VideoExportOverlay.h"

#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/Percent.h"
#include "Workspace/ClipSession.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace veilbrook {

namespace {

constexpr int barWidth = 220;
constexpr int spacing = 12;
constexpr int padding = 24;
constexpr double cornerRadius = 14;
// Steps of the bar: fine enough that every whole percent moves it.
constexpr int barSteps = 1000;

} // namespace

VideoExportOverlay::VideoExportOverlay(ClipSession& clip, QWidget* parent)
    : QWidget(parent)
    , m_clip(clip)
{
    setObjectName(QStringLiteral("videoExportOverlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(spacing);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, barSteps);
    m_bar->setTextVisible(false);
    m_bar->setFixedWidth(barWidth);
    stack->addWidget(m_bar, 0, Qt::AlignHCenter);
    m_label = new QLabel(this);
    m_label->setFont(DesignFonts::callout());
    m_label->setAlignment(Qt::AlignCenter);
    stack->addWidget(m_label, 0, Qt::AlignHCenter);

    // Both signals are needed: a wait with no progress value yet shows 0%, and only the running
    // flag announces it.
    for (auto signal : { &ClipSession::videoExportProgressChanged, &ClipSession::isEgressRunningChanged })
        connect(&m_clip, signal, this, &VideoExportOverlay::refresh);
    if (parent)
        parent->installEventFilter(this);
    refresh();
}

std::optional<double> VideoExportOverlay::shownFraction() const
{
    // A progress value wins over the running flag. Not a number is caught first, as std::clamp
    // would pass it through to the rounding in refresh().
    if (const std::optional<double> progress = m_clip.videoExportProgress())
        return std::isfinite(*progress) ? std::clamp(*progress, 0.0, 1.0) : 0.0;
    // Waiting for the clip's scan and tracking before the file work starts.
    if (m_clip.isEgressRunning())
        return 0.0;
    return std::nullopt;
}

QString VideoExportOverlay::caption(double fraction)
{
    return QStringLiteral("Redacting video\u2026 %1%").arg(Percent::whole(fraction).value_or(0));
}

void VideoExportOverlay::refresh()
{
    const std::optional<double> fraction = shownFraction();
    if (!fraction) {
        hide();
        return;
    }
    // The bar is finer than the caption: 0.426 sets it to 426 of 1000 while the text reads 42%.
    m_bar->setValue(static_cast<int>(std::lround(*fraction * barSteps)));
    m_label->setText(caption(*fraction));
    // The size comes after the text, whose width it depends on, and the centring after the size.
    adjustSize();
    centre();
    show();
    raise();
}

bool VideoExportOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        centre();
    // The resize is only observed; the parent still handles it.
    return QWidget::eventFilter(watched, event);
}

void VideoExportOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor material = DesignPalette::barMaterial();
    material.setAlphaF(0.92);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(shape, material);
}

void VideoExportOverlay::centre()
{
    QWidget* host = parentWidget();
    if (!host)
        return;
    const QSize own = sizeHint().expandedTo(minimumSizeHint());
    resize(own);
    // A parent 800 wide and a panel 268 wide give x = 266. In a smaller parent the offset is
    // negative and the panel overhangs both sides evenly.
    move((host->width() - own.width()) / 2, (host->height() - own.height()) / 2);
}

} // namespace veilbrook
