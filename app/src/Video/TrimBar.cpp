/*
 * Shows a clip's filmstrip with two handles that set where the kept part starts and ends. A handle
 * reports its mouse position in strip coordinates; TrimBar turns that into a limited time and
 * stores it in the ClipSession, whose change signals run refresh to move the handles and rewrite
 * the labels. The trim times live in the clip alone, not in the widget. The thumbnails are read in
 * the background and read again when the clip's path or duration changes.
 */
#include "Video/TrimBar.h"

#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/SystemSymbol.h"
#include "Foundation/BackgroundWork.h"
#include "VeilbrookPlatform/VideoPlayer.h"
#include "Video/VideoTimecode.h"
#include "Workspace/ClipSession.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace veilbrook {

namespace {

double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0;
}

// Share of the clip that lies before a time, held to 0..1: 5 s of 20 s gives 0.25. The 0.001 floor
// avoids a division by zero while the duration is still 0.
double fraction(double time, double duration)
{
    return std::clamp(finiteOrZero(time / std::max(duration, 0.001)), 0.0, 1.0);
}

} // namespace

TrimBar::TrimBar(ClipSession& clip, QWidget* parent)
    : QWidget(parent)
    , m_clip(clip)
{
    setObjectName(QStringLiteral("trimBar"));
    setAutoFillBackground(true);
    DesignPalette::setBackground(this, DesignPalette::barMaterial());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 7, 12, 7);
    column->setSpacing(5);

    m_strip = new QWidget(this);
    m_strip->setObjectName(QStringLiteral("trimStrip"));
    m_strip->setFixedHeight(stripHeight);
    // The strip is a plain QWidget, so its painting and resizing are handled in eventFilter.
    m_strip->installEventFilter(this);
    column->addWidget(m_strip);
    // The handles are children of the strip, which makes their parent coordinates the strip
    // coordinates that dragStart and dragEnd expect.
    m_start = new TrimHandle(true, m_strip);
    m_end = new TrimHandle(false, m_strip);
    connect(m_start, &TrimHandle::dragged, this, &TrimBar::dragStart);
    connect(m_end, &TrimHandle::dragged, this, &TrimBar::dragEnd);
    connect(m_start, &TrimHandle::released, this, &TrimBar::finishDrag);
    connect(m_end, &TrimHandle::released, this, &TrimBar::finishDrag);

    auto* labels = new QHBoxLayout();
    labels->setContentsMargins(0, 0, 0, 0);
    QFont font = DesignFonts::caption2();
    for (QLabel** label : { &m_startLabel, &m_endLabel }) {
        *label = new QLabel(this);
        (*label)->setFont(font);
        DesignPalette::setForeground(*label, DesignPalette::secondary());
    }
    m_startLabel->setObjectName(QStringLiteral("trimStartTime"));
    m_endLabel->setObjectName(QStringLiteral("trimEndTime"));
    labels->addWidget(m_startLabel);
    labels->addStretch(1);
    labels->addWidget(m_endLabel);
    column->addLayout(labels);

    for (auto signal :
        { &ClipSession::trimStartChanged, &ClipSession::trimEndChanged, &ClipSession::videoDurationChanged })
        connect(&m_clip, signal, this, &TrimBar::refresh);
    connect(&m_clip, &ClipSession::pendingVideoURLChanged, this, &TrimBar::loadThumbnails);
    connect(&m_clip, &ClipSession::videoDurationChanged, this, &TrimBar::loadThumbnails);
    refresh();
    loadThumbnails();
}

TrimBar::~TrimBar()
{
    // Only asks the reader to stop early; it does not wait for it.
    if (m_thumbnailTask)
        m_thumbnailTask->request_stop();
}

// Turns a strip position into a time: x = 150 on a strip 600 wide, over 20 s, gives 5 s. Positions
// beyond either end count as that end.
double TrimBar::dragTime(double x, double width, double duration)
{
    if (!(width > 0))
        return 0;
    return std::clamp(finiteOrZero(x / width), 0.0, 1.0) * std::max(duration, 0.001);
}

// Keeps the start at least minGap before the end. In a clip shorter than minGap the gap shrinks to
// the clip's length, and the last clamp keeps the result inside the clip even where the gap would
// push it below 0.
double TrimBar::startHandleTime(double t, double trimEnd, double duration)
{
    const double length = std::max(finiteOrZero(duration), 0.0);
    const double gap = std::min(minGap, length);
    t = std::max(finiteOrZero(t), 0.0);
    t = std::min(t, trimEnd - gap);
    return std::clamp(t, 0.0, length);
}

// Mirror of startHandleTime: the end stays the gap after the start, but the last clamp wins, so it
// never passes the clip's length.
double TrimBar::endHandleTime(double t, double trimStart, double duration)
{
    const double length = std::max(finiteOrZero(duration), 0.0);
    const double gap = std::min(minGap, length);
    t = std::min(finiteOrZero(t), std::max(length, 0.001));
    t = std::max(t, trimStart + gap);
    return std::clamp(t, 0.0, length);
}

// Centres the handle on x but keeps it whole inside the strip: x = 0 gives offset 0, and x = width
// gives width minus handleWidth. A strip narrower than a handle gives 0.
double TrimBar::handleOffset(double x, double width)
{
    return std::min(std::max(x - handleWidth / 2.0, 0.0), std::max(width - handleWidth, 0.0));
}

// Takes the middle of each equal slice, which avoids the very first and last instants: with slices
// of 2 s the times are 1, 3, 5 and so on.
std::vector<double> TrimBar::thumbnailTimes(double duration)
{
    std::vector<double> times;
    for (int i = 0; i < thumbnailCount; ++i)
        times.push_back((i + 0.5) / thumbnailCount * duration);
    return times;
}

double TrimBar::startX() const
{
    return m_strip->width() * fraction(m_clip.trimStart(), m_clip.videoDuration());
}

double TrimBar::endX() const
{
    return m_strip->width() * fraction(m_clip.trimEnd(), m_clip.videoDuration());
}

void TrimBar::dragStart(double x)
{
    const double duration = m_clip.videoDuration();
    const double t = startHandleTime(dragTime(x, m_strip->width(), duration), m_clip.trimEnd(), duration);
    // The handle is not moved here; it follows when trimStartChanged runs refresh, so it shows the
    // limited time and not the raw mouse position.
    m_clip.setTrimStart(t);
    m_clip.seekPreview(t);
}

void TrimBar::dragEnd(double x)
{
    const double duration = m_clip.videoDuration();
    const double t = endHandleTime(dragTime(x, m_strip->width(), duration), m_clip.trimStart(), duration);
    m_clip.setTrimEnd(t);
    m_clip.seekPreview(t);
}

void TrimBar::finishDrag()
{
    // Runs once on release, while seekPreview runs for each drag step.
    m_clip.settleFramePreview();
}

void TrimBar::refresh()
{
    m_startLabel->setText(hmsTimecode(m_clip.trimStart()));
    m_endLabel->setText(hmsTimecode(m_clip.trimEnd()));
    const int w = m_strip->width();
    m_start->setGeometry(int(std::lround(handleOffset(startX(), w))), 0, handleWidth, stripHeight);
    m_end->setGeometry(int(std::lround(handleOffset(endX(), w))), 0, handleWidth, stripHeight);
    m_strip->update();
}

void TrimBar::loadThumbnails()
{
    const QString path = m_clip.pendingVideoURL().value_or(QString());
    const double duration = m_clip.videoDuration();
    // Path and duration have separate signals, both connected here, so a call that brings nothing
    // new must not restart the read.
    if (path == m_thumbnailsPath && duration == m_thumbnailsDuration)
        return;
    if (m_thumbnailTask)
        m_thumbnailTask->request_stop();
    m_thumbnailTask.reset();
    m_thumbnailsPath = path;
    m_thumbnailsDuration = duration;
    // Pictures of the former clip go at once, so they are not shown while the new ones are being
    // read.
    if (!m_thumbnails.empty()) {
        m_thumbnails.clear();
        m_strip->update();
    }
    if (path.isEmpty() || !(duration > 0))
        return;
    // The stop source also serves as the identity of this read: the completion handler compares it
    // with m_thumbnailTask to tell whether a newer read has replaced it.
    auto task = std::make_shared<std::stop_source>();
    m_thumbnailTask = task;
    runInBackground(
        this,
        [path, times = thumbnailTimes(duration), stop = task->get_token()] {
            // Works on captured copies alone and does not touch the widget, which belongs to
            // another thread.
            return readVideoThumbnails(path, times, thumbnailSide, thumbnailTolerance, stop);
        },
        [this, task, path](Outcome<std::vector<QImage>>& outcome) {
            // A filmstrip read for a clip that is gone by now is not shown.
            if (task != m_thumbnailTask || task->stop_requested() || !outcome.succeeded()
                || m_clip.pendingVideoURL() != path)
                return;
            m_thumbnailTask.reset();
            m_thumbnails.clear();
            // Frames that could not be read are left out, and paintStrip divides the width by the
            // number kept, so the strip shows no holes.
            for (QImage& picture : outcome.value())
                if (!picture.isNull())
                    m_thumbnails.push_back(std::move(picture));
            m_strip->update();
            emit thumbnailsLoaded();
        },
        QThread::HighPriority);
}

bool TrimBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_strip) {
        // The handles' positions depend on the strip's width, so they are placed again; the event
        // still goes on to the strip.
        if (event->type() == QEvent::Resize)
            refresh();
        if (event->type() == QEvent::Paint) {
            paintStrip();
            // Marks the paint event as handled, so the strip's own paintEvent does not run.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TrimBar::paintStrip()
{
    QPainter painter(m_strip);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = m_strip->width();
    const double h = stripHeight;
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, w, h), 6, 6);
    // Paired with restore() below, so the rounded clipping applies to the filmstrip alone and not
    // to the dimming and outline.
    painter.save();
    painter.setClipPath(rounded);
    if (m_thumbnails.empty()) {
        painter.fillRect(QRectF(0, 0, w, h), DesignPalette::divider());
    } else {
        const double cell = w / double(m_thumbnails.size());
        for (std::size_t i = 0; i < m_thumbnails.size(); ++i) {
            const QRectF target(cell * double(i), 0, cell, h);
            const QImage& picture = m_thumbnails[i];
            // Scaled to fill its cell, the overflow cut off.
            const QSizeF filled = QSizeF(picture.size()).scaled(target.size(), Qt::KeepAspectRatioByExpanding);
            // Maps the visible part back to the picture's own pixels. A 160 by 90 picture for a 40
            // by 45 cell is scaled to 80 by 45, so the source starts at x = 40 and is 80 wide: the
            // middle half.
            const QRectF source((filled.width() - cell) / 2 * picture.width() / filled.width(),
                (filled.height() - h) / 2 * picture.height() / filled.height(), cell * picture.width() / filled.width(),
                h * picture.height() / filled.height());
            painter.drawImage(target, picture, source);
        }
    }
    painter.restore();
    const double sx = startX();
    const double ex = endX();
    const QColor dim(0, 0, 0, int(std::lround(0.55 * 255)));
    painter.fillRect(QRectF(0, 0, std::max(sx, 0.0), h), dim);
    painter.fillRect(QRectF(ex, 0, std::max(w - ex, 0.0), h), dim);
    QPen outline(DesignPalette::accent(), 2);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    const double kept = std::max(ex - sx, 0.0);
    // The 2-pixel pen is centred on its path, so the path is inset by 1: for a kept range of 100
    // to 300 it runs from 101 to 299 and the stroke ends exactly at the range's edges.
    painter.drawRoundedRect(QRectF(sx + 1, 1, std::max(kept - 2, 0.0), h - 2), 6, 6);
}

TrimHandle::TrimHandle(bool isStart, QWidget* parent)
    : QWidget(parent)
    , m_isStart(isStart)
{
    setObjectName(isStart ? QStringLiteral("trimStartHandle") : QStringLiteral("trimEndHandle"));
    setToolTip(isStart ? QStringLiteral("Trim start") : QStringLiteral("Trim end"));
    setCursor(Qt::SizeHorCursor);
}

void TrimHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(DesignPalette::accent());
    painter.drawRoundedRect(QRectF(rect()), 3, 3);
    const QPixmap chevron = SystemSymbol::pixmap(
        m_isStart ? QStringLiteral("chevron.compact.left") : QStringLiteral("chevron.compact.right"), 10, Qt::white);
    painter.drawPixmap((width() - 10) / 2, (height() - 10) / 2, chevron);
}

void TrimHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_dragging = true;
    // The press itself counts as a drag step, so the handle centres on the cursor at once. Parent
    // coordinates are needed because the handle moves under the mouse: 4 pixels into a handle at
    // 100 is reported as 104.
    emit dragged(mapToParent(event->position().toPoint()).x());
}

void TrimHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        emit dragged(mapToParent(event->position()).x());
}

void TrimHandle::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button during a drag does not end it.
    if (!m_dragging || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    m_dragging = false;
    emit released();
}

} // namespace veilbrook
