/*
 * Connects the playback row to the clip in both directions. Clicks, Space and slider drags call
 * the clip; the clip's signals come back through refreshPlaying(), refreshTimes() and
 * refreshScan(), which set the widgets from its current state. The slider is the one widget both
 * sides move, so m_isScrubbing says who has it: during a drag its changes become seeks, otherwise
 * it follows the playhead. Moves made by the code block the slider's signals. The scan ring at the
 * end paints a fraction and knows nothing of the clip.
 */
#include "Video/VideoTransport.h"

#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/SystemSymbol.h"
#include "Video/VideoTimecode.h"
#include "Workspace/ClipSession.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>
#include <QShortcut>
#include <QSlider>
#include <QToolButton>

#include <cmath>

namespace veilbrook {

namespace {

// Makes a slider jump to where it is pressed, so that a click scrubs like a
// drag does.
class JumpToPressStyle : public QProxyStyle {
public:
    int styleHint(
        StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returnData) const override
    {
        if (hint == QStyle::SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QLabel* timeLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    QFont font = DesignFonts::caption();
    label->setFont(font);
    DesignPalette::setForeground(label, DesignPalette::secondary());
    return label;
}

} // namespace

VideoTransport::VideoTransport(ClipSession& clip, QWidget* parent)
    : QWidget(parent)
    , m_clip(clip)
{
    setObjectName(QStringLiteral("videoTransport"));
    setAutoFillBackground(true);
    DesignPalette::setBackground(this, DesignPalette::barMaterial());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(10);

    m_play = new QToolButton(this);
    m_play->setObjectName(QStringLiteral("playPause"));
    m_play->setAutoRaise(true);
    m_play->setFixedWidth(18 + 8);
    connect(m_play, &QToolButton::clicked, &m_clip, &ClipSession::togglePlay);
    // Space plays and pauses wherever the focus is in the window, except in a
    // text field, which keeps its spaces.
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    space->setContext(Qt::WindowShortcut);
    // Space goes through the button's click, so both take the same path to togglePlay.
    connect(space, &QShortcut::activated, m_play, &QToolButton::click);
    row->addWidget(m_play);

    m_playhead = timeLabel(this);
    m_playhead->setObjectName(QStringLiteral("playheadTime"));
    row->addWidget(m_playhead);

    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("scrubber"));
    auto* jump = new JumpToPressStyle;
    // QWidget::setStyle() does not take ownership, so the slider is made the parent and the style
    // is deleted with it.
    jump->setParent(m_slider);
    m_slider->setStyle(jump);
    connect(m_slider, &QSlider::sliderPressed, this, [this] {
        // Set before the pause, so that a playhead change announced during it does not pull the
        // slider from the pressed spot. The jump to that spot came before the flag and was not
        // sought by the handler below, hence the comparison: playhead at 2 s and slider at 5000
        // seeks to 5 s, while a press on the handle itself seeks nothing.
        m_isScrubbing = true;
        m_clip.pauseForScrub();
        // A press away from the handle has already moved the slider there.
        if (std::lround(m_clip.playhead() / secondsPerStep) != m_slider->value())
            m_clip.seekPreview(scrub());
    });
    connect(m_slider, &QSlider::valueChanged, this, [this] {
        if (m_isScrubbing)
            m_clip.seekPreview(scrub());
    });
    connect(m_slider, &QSlider::sliderReleased, this, [this] {
        // Cleared before settling, so that a playhead change from it moves the slider again.
        m_isScrubbing = false;
        m_clip.settleFramePreview();
    });
    row->addWidget(m_slider, 1);

    m_duration = timeLabel(this);
    m_duration->setObjectName(QStringLiteral("clipLength"));
    row->addWidget(m_duration);

    m_ring = new ProgressRing(this);
    m_ring->setObjectName(QStringLiteral("scanRing"));
    row->addWidget(m_ring);
    m_remaining = timeLabel(this);
    m_remaining->setObjectName(QStringLiteral("scanRemaining"));
    row->addWidget(m_remaining);

    connect(&m_clip, &ClipSession::isVideoPlayingChanged, this, &VideoTransport::refreshPlaying);
    connect(&m_clip, &ClipSession::playheadChanged, this, &VideoTransport::refreshTimes);
    connect(&m_clip, &ClipSession::videoDurationChanged, this, &VideoTransport::refreshTimes);
    for (auto signal : { &ClipSession::videoScanChanged, &ClipSession::videoScanProgressChanged })
        connect(&m_clip, signal, this, &VideoTransport::refreshScan);
    refreshPlaying();
    refreshTimes();
    refreshScan();
}

double VideoTransport::scrub() const
{
    return m_slider->value() * secondsPerStep;
}

void VideoTransport::setScrub(double seconds)
{
    // Without the blocker, a move made here during a drag would come back as a seek.
    const QSignalBlocker quiet(m_slider);
    // Negative times become 0. So does not a number, because std::max keeps its first argument
    // when the comparison is false; the order matters.
    m_slider->setValue(int(std::lround(std::max(0.0, seconds) / secondsPerStep)));
}

void VideoTransport::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A row hidden in mid-drag may have missed the release; a flag left set would keep the slider
    // from following the playhead.
    m_isScrubbing = false;
    setScrub(m_clip.playhead());
}

void VideoTransport::refreshPlaying()
{
    const bool playing = m_clip.isVideoPlaying();
    m_play->setIcon(SystemSymbol::icon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill")));
    m_play->setToolTip(playing ? QStringLiteral("Pause") : QStringLiteral("Play selection (Space)"));
}

void VideoTransport::refreshTimes()
{
    const double duration = m_clip.videoDuration();
    // Keeps at least one step in the range when the length is 0 or not a number; 12.5 s gives
    // 12500 steps.
    const double top = duration > 0.001 ? duration : 0.001;
    {
        // A shorter range can pull the slider's value down, which must not count as the user
        // scrubbing.
        const QSignalBlocker quiet(m_slider);
        m_slider->setRange(0, int(std::lround(top / secondsPerStep)));
    }
    m_playhead->setText(hmsTimecode(m_clip.playhead()));
    m_duration->setText(hmsTimecode(duration));
    // While the user drags, the playhead moving on its own leaves the slider alone.
    if (!m_isScrubbing)
        setScrub(m_clip.playhead());
}

void VideoTransport::refreshScan()
{
    const bool scanning = m_clip.videoScan().phase == ClipSession::VideoScanState::Phase::scanning;
    m_ring->setVisible(scanning);
    m_ring->setValue(m_clip.videoScanProgress());
    // The time left can be missing even during a scan, when there is no estimate; the label is
    // then hidden while the ring stays.
    const std::optional<QString> remaining = scanning ? m_clip.videoScanRemaining() : std::nullopt;
    m_remaining->setVisible(remaining.has_value());
    m_remaining->setText(remaining.value_or(QString()));
}

ProgressRing::ProgressRing(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(sizeHint());
}

void ProgressRing::setValue(double fraction)
{
    // Not a number must not be stored: it equals nothing, itself included, so the check below
    // would repaint each time.
    const double value = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0;
    if (value == m_value)
        return;
    m_value = value;
    update();
}

QSize ProgressRing::sizeHint() const
{
    // The small indicator at seven tenths of its size.
    return { 12, 12 };
}

void ProgressRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is 2 wide and reaches 1 pixel outside the line; the inset of 1.5 keeps the stroke
    // and its smoothed edge inside the widget.
    const QRectF ring = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QPen track(DesignPalette::divider(), 2);
    painter.setPen(track);
    painter.drawEllipse(ring);
    QPen done(DesignPalette::accent(), 2);
    done.setCapStyle(Qt::RoundCap);
    painter.setPen(done);
    // Qt counts arcs in sixteenths of a degree from three o'clock, anticlockwise. Starting at 90
    // degrees with a negative span fills clockwise from the top: 0.25 gives -1440, a quarter turn.
    painter.drawArc(ring, 90 * 16, -int(std::lround(m_value * 360 * 16)));
}

} // namespace veilbrook
