/*
 * Shows an image in a scroll area at a scale made of the fit to the view times the owner's zoom.
 * The zoom value is not stored here: buttons, shortcuts and pinches read it through one callback
 * and write it through the other, and the owner then calls zoomChanged(). Changes of image, inset,
 * zoom, surface or size all end in relayout(), the one place that sets the geometry of content,
 * picture and cluster. It finishes with laidOut(), when the frame and scale can be read by others.
 */
#include "DesignSystem/PannableImage.h"

#include "DesignSystem/Controls.h"
#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace veilbrook {

namespace {

// The finite test must come first, because std::clamp hands a NaN back unchanged and it would
// spread through the layout.
double clampZoom(double zoom)
{
    if (!std::isfinite(zoom))
        return 1;
    return std::clamp(zoom, PannableImage::minimumZoom, PannableImage::maximumZoom);
}

} // namespace

// The zoom callback already runs inside this constructor, through relayout(), so it must be
// callable by then; an empty function would throw.
PannableImage::PannableImage(std::function<double()> zoom, std::function<void(double)> setZoom, double topInset,
    double bottomInset, QWidget* parent)
    : QWidget(parent)
    , m_zoom(std::move(zoom))
    , m_setZoom(std::move(setZoom))
    , m_topInset(topInset)
    , m_bottomInset(bottomInset)
{
    setObjectName(QStringLiteral("pannableImage"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area must not size the content itself, since relayout() gives it the size that
    // decides whether there is anything to scroll.
    m_scroll->setWidgetResizable(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content = new QWidget();
    m_picture = new QLabel(m_content);
    m_picture->setObjectName(QStringLiteral("pannablePicture"));
    // The label stretches its pixmap to its own geometry, so zooming just resizes the label and
    // the pixmap is not rebuilt.
    m_picture->setScaledContents(true);
    // The scroll area takes ownership of the content here, which is why it was created without a
    // parent.
    m_scroll->setWidget(m_content);
    m_scroll->viewport()->installEventFilter(this);

    m_cluster = new QFrame(this);
    m_cluster->setObjectName(QStringLiteral("zoomCluster"));
    m_cluster->setStyleSheet(QStringLiteral("#zoomCluster { background: palette(window); border-radius: 12px; }"));
    auto* row = new QHBoxLayout(m_cluster);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(6);
    auto* out = iconButton(QStringLiteral("minus.magnifyingglass"), QString(), QStringLiteral("Zoom out"), m_cluster);
    m_zoomText = new QLabel(m_cluster);
    m_zoomText->setObjectName(QStringLiteral("zoomText"));
    QFont digits = DesignFonts::caption();
    digits.setStyleHint(QFont::Monospace);
    m_zoomText->setFont(digits);
    m_zoomText->setFixedWidth(42);
    m_zoomText->setAlignment(Qt::AlignCenter);
    auto* in = iconButton(QStringLiteral("plus.magnifyingglass"), QString(), QStringLiteral("Zoom in"), m_cluster);
    auto* divider = new QFrame(m_cluster);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(14);
    auto* fit = iconButton(
        QStringLiteral("arrow.up.left.and.arrow.down.right"), QString(), QStringLiteral("Zoom to fit"), m_cluster);
    for (QToolButton* button : { out, in, fit })
        button->setToolTip(QString());
    row->addWidget(out);
    row->addWidget(m_zoomText);
    row->addWidget(in);
    row->addWidget(divider);
    row->addWidget(fit);
    // The button writes the zoom and does no layout; the picture follows once the owner calls
    // zoomChanged().
    connect(out, &QToolButton::clicked, this, [this] { m_setZoom(zoomedOut(m_zoom())); });
    connect(in, &QToolButton::clicked, this, [this] { m_setZoom(zoomedIn(m_zoom())); });
    connect(fit, &QToolButton::clicked, this, &PannableImage::fitToView);

    // Ctrl+− / Ctrl++ (also Ctrl+= on layouts without a plus key) / Ctrl+0,
    // while the focus is within the view.
    const auto shortcut = [this](const QKeySequence& keys, std::function<void()> action) {
        auto* key = new QShortcut(keys, this);
        key->setContext(Qt::WidgetWithChildrenShortcut);
        connect(key, &QShortcut::activated, this, std::move(action));
    };
    shortcut(QKeySequence::ZoomOut, [this] { m_setZoom(zoomedOut(m_zoom())); });
    shortcut(QKeySequence::ZoomIn, [this] { m_setZoom(zoomedIn(m_zoom())); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { m_setZoom(zoomedIn(m_zoom())); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { fitToView(); });
    setFocusPolicy(Qt::ClickFocus);
    relayout();
}

void PannableImage::setImage(const QImage& image)
{
    // Equal cache keys mean the same image data, so setting it again costs nothing. A null image
    // always goes through.
    if (image.cacheKey() == m_image.cacheKey() && !image.isNull())
        return;
    m_image = image;
    // With a surface in place the label is hidden, so converting the image for it would be wasted
    // work.
    if (!m_surface)
        m_picture->setPixmap(QPixmap::fromImage(image));
    relayout();
}

void PannableImage::setTopInset(double inset)
{
    // An inset that is negative, not finite or unchanged is ignored and the old one stays.
    if (!std::isfinite(inset) || inset < 0 || inset == m_topInset)
        return;
    m_topInset = inset;
    relayout();
}

void PannableImage::zoomChanged()
{
    relayout();
}

void PannableImage::fitToView()
{
    m_setZoom(1);
    // Already at the fit the owner's zoom does not change: the picture is
    // laid out again and brought back into view all the same.
    relayout();
    m_scroll->horizontalScrollBar()->setValue(m_scroll->horizontalScrollBar()->minimum());
    m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->minimum());
}

// Takes the smaller of the two ratios, so the whole image fits. A 1000 by 1000 image in an 840 by
// 640 view without insets gives 0.8 across and 0.6 down, hence 0.6. The lower bounds of 1 keep the
// scale positive in a tiny view, and an image without area gives 1.
double PannableImage::fitScale(QSizeF view, QSizeF image, double topInset, double bottomInset)
{
    const double w = image.width();
    const double h = image.height();
    if (!(w > 0) || !(h > 0))
        return 1;
    const double across = std::max(view.width() - fitMargin, 1.0) / w;
    const double down = std::max(std::max(view.height() - topInset - bottomInset, 1.0) - fitMargin, 1.0) / h;
    return std::min(across, down);
}

QSizeF PannableImage::contentSize(QSizeF view, QSizeF image, double scale, double topInset, double bottomInset)
{
    return { std::max(view.width(), scale * image.width() + fitMargin),
        std::max(view.height(), topInset + scale * image.height() + fitMargin + bottomInset) };
}

// Clamped before and after the step: 1 becomes 1.25, while 5 would become 6.25 and stops at 6.
double PannableImage::zoomedIn(double zoom)
{
    return std::min(clampZoom(zoom) * zoomStep, maximumZoom);
}

// The mirror of zoomedIn(): 0.3 would become 0.24 and stops at 0.25.
double PannableImage::zoomedOut(double zoom)
{
    return std::max(clampZoom(zoom) / zoomStep, minimumZoom);
}

QString PannableImage::zoomLabel(double zoom)
{
    const double percent = std::isfinite(zoom) ? zoom * 100 : 0;
    // 0.29 times 100 comes out just under 29 in binary; the small addition makes it read "29%"
    // rather than "28%". Negative and non-finite values read "0%".
    return QStringLiteral("%1%").arg(static_cast<long long>(std::floor(std::max(percent, 0.0) + 1e-9)));
}

// A magnification that is zero, negative or not finite leaves the starting zoom, clamped.
// Otherwise 2 times 1.5 gives 3, and 4 times 2 stops at 6.
double PannableImage::pinched(double baseZoom, double magnification)
{
    if (!std::isfinite(magnification) || magnification <= 0)
        return clampZoom(baseZoom);
    return clampZoom(baseZoom * magnification);
}

double PannableImage::shownScale() const
{
    return fitScale(m_scroll->viewport()->size(), m_image.size(), m_topInset, m_bottomInset) * clampZoom(m_zoom());
}

// A cluster 30 high needs a band of 42, which in a widget 500 high starts at 458. If the widget is
// lower than the band, the band starts at 0 and takes the whole height.
QRect PannableImage::controlsBand() const
{
    const int band = m_cluster->sizeHint().height() + 2 * bandPadding;
    return { 0, std::max(height() - band, 0), width(), std::min(band, height()) };
}

void PannableImage::relayout()
{
    m_layingOut = true;
    // Clears the flag however the function is left; if it stayed set, eventFilter() would ignore
    // later viewport resizes.
    const auto done = qScopeGuard([this] { m_layingOut = false; });
    const double zoom = clampZoom(m_zoom());
    m_zoomText->setText(zoomLabel(zoom));
    const QSizeF view = m_scroll->viewport()->size();
    const double scale = shownScale();
    const QSizeF shown(scale * m_image.width(), scale * m_image.height());
    const QSizeF content = contentSize(view, m_image.size(), scale, m_topInset, m_bottomInset);
    m_content->resize(content.toSize());
    // Centred across, but placed from the top down: a picture 600 wide in content 840 wide starts
    // at x 120, and y is the top inset plus 20. The content's margin of 40 leaves the same gap
    // below.
    m_frame = QRectF(QPointF((content.width() - shown.width()) / 2, m_topInset + imageGap), shown);
    m_frameScale = scale;
    // Rounds outward to whole pixels, so the label covers the full fractional frame; m_frame
    // itself keeps the exact values.
    m_picture->setGeometry(m_frame.toAlignedRect());
    m_picture->setVisible(!m_image.isNull() && !m_surface);
    if (m_surface) {
        m_surface->setGeometry(QRect(QPoint(0, 0), m_content->size()));
        m_surface->update();
    }
    // The zoom cluster has a band of its own under the picture, never over it.
    m_cluster->adjustSize();
    const QRect band = controlsBand();
    m_cluster->move(12, band.top() + (band.height() - m_cluster->height()) / 2);
    m_cluster->raise();
    // Emitted last, so that handlers reading imageFrame() and imageScale() get the values of this
    // pass.
    emit laidOut();
}

// The surface must not be null. It becomes a child of the content, so it scrolls along and is
// deleted with it, and relayout() hides the picture label in its favour.
void PannableImage::setSurface(QWidget* surface)
{
    m_surface = surface;
    surface->setParent(m_content);
    // Changing the parent hides a widget, so it has to be shown again.
    surface->show();
    relayout();
}

void PannableImage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_scroll->setGeometry(0, 0, width(), controlsBand().top());
    // Needed even if the viewport keeps its size and sends no resize event, because the cluster's
    // place depends on this widget's height.
    relayout();
}

bool PannableImage::eventFilter(QObject* watched, QEvent* event)
{
    // Scroll bars coming or going resize the viewport while it is laid out;
    // that pass already reads the new size.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize && !m_layingOut)
        relayout();
    // The filter just watches; the viewport still receives its events.
    return QWidget::eventFilter(watched, event);
}

bool PannableImage::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            // The starting zoom is fixed for the whole pinch, so later writes to the owner's zoom
            // are not multiplied in twice.
            m_pinchBase = clampZoom(m_zoom());
            m_pinchMagnification = 1;
            return true;
        case Qt::ZoomNativeGesture: {
            // Each event carries the change since the last one; the zoom
            // follows the magnification reached since the pinch began.
            const double step = gesture->value();
            // A step of -1 or less would make the product zero or negative for the rest of the
            // pinch, so it is skipped. Two steps of 0.1 reach 1.21, which takes a starting zoom of
            // 2 to 2.42.
            if (std::isfinite(step) && step > -1)
                m_pinchMagnification *= 1 + step;
            const double zoom = pinched(m_pinchBase, m_pinchMagnification);
            // Changes under one percent of the current zoom are not written, which saves layouts.
            // Nothing is lost, as the magnification keeps adding up: from 2, a zoom of 2.01 waits
            // and 2.03 is written.
            if (std::abs(zoom - m_zoom()) >= 0.01 * std::max(m_zoom(), minimumZoom))
                m_setZoom(zoom);
            return true;
        }
        case Qt::EndNativeGesture:
            return true;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

} // namespace veilbrook
