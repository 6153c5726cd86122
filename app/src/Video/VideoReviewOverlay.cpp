/*
 * Puts the moving or scrubbed clip over the first frame, with its cover boxes, a badge and a
 * button back. The clip's and the look's changes all end in refresh(), which works out the whole
 * state anew: whether to show, which source gives the picture, the covers, the badge's wording and
 * the layout. The picture comes either from the player view, a child, or from paintEvent(), which
 * draws the scan's exact frames on the overlay itself. A verified scan track decides between the
 * two, and coverTime() follows the same choice so that boxes and picture belong to the same
 * moment.
 */
#include "Video/VideoReviewOverlay.h"

#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/SystemSymbol.h"
#include "Video/CoverOverlay.h"
#include "Video/PlayerView.h"
#include "Workspace/ClipSession.h"
#include "Workspace/PaintSettingsModel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace veilbrook {

namespace {

constexpr int edgePadding = 10;

// A capsule on the bar material holding its children.
class Capsule : public QWidget {
public:
    explicit Capsule(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor material = DesignPalette::barMaterial();
        material.setAlphaF(0.92f);
        painter.setBrush(material);
        // The half pixel inset keeps the smoothed edge inside the widget. Half the height as
        // radius makes the ends semicircles: a capsule 25 high is drawn 24 high with a radius of
        // 12.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
};

QFont mediumCaption()
{
    QFont font = DesignFonts::caption();
    font.setWeight(QFont::Medium);
    return font;
}

// The track of a finished scan that read real frames, else null. It points into the clip's scan
// state, so use it at once and do not keep it across a change of scan.
const VideoRegionTrack* verifiedTrack(const ClipSession& clip)
{
    const auto& scan = clip.videoScan();
    if (scan.isDone() && scan.track && scan.track->verifiedFrames())
        return &*scan.track;
    return nullptr;
}

} // namespace

VideoReviewOverlay::VideoReviewOverlay(ClipSession& clip, PaintSettingsModel& look, QWidget* parent)
    : QWidget(parent)
    , m_clip(clip)
    , m_look(look)
{
    setObjectName(QStringLiteral("videoReview"));
    // Qt does not clear the background under this attribute, so paintEvent() has to cover the
    // whole rectangle, or old pixels would stay.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_player = new PlayerView(this);
    m_covers = new CoverOverlay(this);

    m_badge = new Capsule(this);
    m_badge->setObjectName(QStringLiteral("unscannedBadge"));
    auto* badgeRow = new QHBoxLayout(m_badge);
    badgeRow->setContentsMargins(10, 6, 10, 6);
    badgeRow->setSpacing(5);
    m_badgeIcon = new QLabel(m_badge);
    badgeRow->addWidget(m_badgeIcon);
    m_badgeText = new QLabel(m_badge);
    m_badgeText->setFont(mediumCaption());
    badgeRow->addWidget(m_badgeText);

    m_drawingSurface = new QToolButton(this);
    m_drawingSurface->setObjectName(QStringLiteral("drawOnFirstFrame"));
    m_drawingSurface->setText(QStringLiteral("Draw on first frame"));
    m_drawingSurface->setIcon(SystemSymbol::icon(QStringLiteral("pencil.tip.crop.circle")));
    m_drawingSurface->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_drawingSurface->setFont(mediumCaption());
    m_drawingSurface->setAutoRaise(true);
    m_drawingSurface->setCursor(Qt::PointingHandCursor);
    m_drawingSurface->setToolTip(QStringLiteral("Boxes are drawn on the first frame — go back to it to add one"));
    QColor material = DesignPalette::barMaterial();
    // QColor::name() leaves out the alpha, so the button's background is opaque, unlike the
    // badge's.
    m_drawingSurface->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 13px; "
                                                   "padding: 6px 10px; }")
                                        .arg(material.name()));
    connect(m_drawingSurface, &QToolButton::clicked, &m_clip, &ClipSession::returnToDrawingSurface);

    // Anything refresh() reads from the clip needs its signal here, or the overlay would go stale.
    // New paths of drawn boxes, for one, move the covers even while the playhead stands still.
    for (auto signal : { &ClipSession::videoPlayerChanged, &ClipSession::isVideoPlayingChanged,
             &ClipSession::isPreviewingFrameChanged, &ClipSession::videoScanChanged, &ClipSession::shownPreviewChanged,
             &ClipSession::playheadChanged, &ClipSession::firstFrameChanged, &ClipSession::pendingVideoURLChanged,
             &ClipSession::pendingVideoIsRedactedChanged, &ClipSession::drawnBoxPathsChanged })
        connect(&m_clip, signal, this, &VideoReviewOverlay::refresh);
    m_look.observePaint(this, [this] { refresh(); });
    refresh();
}

bool VideoReviewOverlay::isWanted() const
{
    return m_clip.videoPlayer() && (m_clip.isVideoPlaying() || m_clip.isPreviewingFrame());
}

QSizeF VideoReviewOverlay::videoSize() const
{
    const std::optional<QSize> frame = m_clip.firstFrameSize();
    if (frame && frame->width() > 0 && frame->height() > 0)
        return *frame;
    // A usable shape even with no first frame, so that fitting does not work with a zero width or
    // height.
    return { 16, 9 };
}

QRectF VideoReviewOverlay::displayRect() const
{
    return PlayerView::fittedRect(videoSize(), size());
}

bool VideoReviewOverlay::showsPreviewFrames() const
{
    return verifiedTrack(m_clip) != nullptr;
}

// Covers have to match the picture on screen, not the time asked for. With the playhead at 3.40 s
// and the shown frame read at 3.25 s, they are placed for 3.25 s. Without an exact frame the
// playhead is used.
double VideoReviewOverlay::coverTime() const
{
    if (showsPreviewFrames() && m_clip.shownPreview())
        return m_clip.shownPreview()->second;
    return m_clip.playhead();
}

void VideoReviewOverlay::refresh()
{
    const bool wanted = isWanted();
    setVisible(wanted);
    if (!wanted) {
        // The view lets go of the player while hidden; the next wanted refresh hands it over again
        // if it is needed.
        m_player->setPlayer(nullptr);
        return;
    }
    const bool previewFrames = showsPreviewFrames();
    m_player->setPlayer(previewFrames ? nullptr : m_clip.videoPlayer());
    // As a child, the player view lies above what paintEvent() draws, so it has to be hidden for
    // the exact frames to be seen.
    m_player->setVisible(!previewFrames);
    m_covers->setLook(m_look.redactionStyle(), m_look.solidColor(), m_look.gradientStart(), m_look.gradientEnd());
    m_covers->setCovers(videoSize(), displayRect(), m_clip.videoCoverRegionRects(coverTime()));

    // Not verified: not scanned yet, a failed scan, or a scan that never read
    // a real frame of the clip.
    const auto& scan = m_clip.videoScan();
    // This case also makes isVideoUnverified() true; it is worked out separately to choose the
    // badge's wording. A clip that is already redacted does not count.
    const bool readNoFrame = m_clip.isVideoPending() && !m_clip.pendingVideoIsRedacted() && scan.isDone()
        && !(scan.track && scan.track->verifiedFrames());
    const bool unverified = m_clip.isVideoUnverified() || readNoFrame;
    m_badge->setVisible(unverified);
    if (unverified) {
        // A failure outranks the other wordings. The hourglass text is what remains when the scan
        // has neither failed nor finished.
        const bool failed = scan.phase == ClipSession::VideoScanState::Phase::failed;
        QColor color = DesignPalette::primary();
        QString symbol = QStringLiteral("hourglass");
        QString text = QStringLiteral("Not checked yet — still reading the clip");
        if (failed) {
            color = QColor(Qt::red);
            symbol = QStringLiteral("exclamationmark.triangle.fill");
            text = QStringLiteral("Scan failed — no frame here has been checked");
        } else if (readNoFrame) {
            color = DesignPalette::warning();
            symbol = QStringLiteral("exclamationmark.triangle.fill");
            text = QStringLiteral("Not verified on real frames");
        }
        m_badgeIcon->setPixmap(SystemSymbol::pixmap(symbol, 12, color));
        m_badgeText->setText(text);
        DesignPalette::setForeground(m_badgeText, color);
    }
    m_drawingSurface->setVisible(!m_clip.isVideoPlaying());
    // The layout follows the badge's new text, which changes its size.
    place();
    // A new exact frame changes no child widget, so the overlay asks for its own repaint.
    update();
}

void VideoReviewOverlay::place()
{
    m_player->setGeometry(rect());
    m_covers->setGeometry(rect());
    // The order of the raises sets the stack: covers above the player, then the badge and the
    // button above the covers, so that no cover box hides them.
    m_covers->raise();
    m_badge->adjustSize();
    m_badge->move(edgePadding, edgePadding);
    m_badge->raise();
    m_drawingSurface->adjustSize();
    // Bottom right corner: in an overlay of 800 by 450, a button of 150 by 26 goes to 640, 414.
    m_drawingSurface->move(
        width() - m_drawingSurface->width() - edgePadding, height() - m_drawingSurface->height() - edgePadding);
    m_drawingSurface->raise();
}

void VideoReviewOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The covers are placed in the overlay's pixels and need working out again for a new size.
    // While not wanted this can wait, as refresh() places everything when the overlay is shown.
    if (isWanted())
        refresh();
}

bool VideoReviewOverlay::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        // Accepting the event and returning true keeps it from passing on to the parent. The
        // button still works, since a child gets its events before the overlay does.
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

void VideoReviewOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Fills the whole widget, as the opaque attribute requires, and leaves the black bars beside a
    // picture of another shape.
    painter.fillRect(rect(), Qt::black);
    // Once the scan read the whole clip, its exact frames are shown; until
    // the first is read, black with the boxes.
    if (showsPreviewFrames() && m_clip.shownPreview()) {
        const QImage& frame = m_clip.shownPreview()->first;
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Fitted by the frame's own size, which may be smaller than the clip's: 640 by 360 fills
        // the same rectangle as 1920 by 1080, so the covers placed in displayRect() still line up.
        painter.drawImage(PlayerView::fittedRect(frame.size(), size()), frame);
    }
}

} // namespace veilbrook
