/*
 * Draws a still capture's card and keeps it in step with its item. `refresh` is the one place that
 * reads the scan state: it runs at the end of construction and on each of the item's two change
 * signals, and sets picture, status line and buttons together from one snapshot. The thumbnail
 * ignores a picture or scanning flag it already has, so a repeated `refresh` restarts no fade.
 * Clicks and drags go the other way, out through the `CaptureCardActions` callbacks, and what they
 * do to the item's scan or redacted picture comes back through its signals.
 */
#include "Cards/CaptureCard.h"

#include "Capture/CaptureEgress.h"
#include "Capture/CaptureStore.h"
#include "Cards/CardMotion.h"
#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/SystemSymbol.h"
#include "Sharing/DragOutSource.h"

#include <QBoxLayout>
#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <algorithm>

namespace veilbrook {

// MARK: - Thumbnail

CardThumbnail::CardThumbnail(QWidget* parent)
    : QWidget(parent)
{
    // A full turn takes twelve ticks of 30 degrees, 720 ms in all.
    m_spinner.setInterval(60);
    connect(&m_spinner, &QTimer::timeout, this, [this] {
        m_spin = (m_spin + 30) % 360;
        update();
    });
    for (QVariantAnimation* animation : { &m_layerAnimation, &m_pictureAnimation }) {
        animation->setDuration(CardMotion::scanStateMilliseconds);
        animation->setEasingCurve(CardMotion::scanStateCurve());
    }
    connect(&m_layerAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_layerOpacity = value.toDouble();
        update();
    });
    // The spinner keeps turning through the fade-out, while the layer can still be seen.
    // `m_scanning` is tested because the fade-in ends here too, and the arc must go on turning
    // after that one.
    connect(&m_layerAnimation, &QVariantAnimation::finished, this, [this] {
        if (!m_scanning)
            m_spinner.stop();
    });
    m_pictureAnimation.setStartValue(0.0);
    m_pictureAnimation.setEndValue(1.0);
    connect(&m_pictureAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_pictureProgress = value.toDouble();
        update();
    });
    connect(&m_pictureAnimation, &QVariantAnimation::finished, this, [this] {
        // The picture faded from is let go at once.
        m_previous = QImage();
        m_pictureProgress = 1;
        update();
    });
}

void CardThumbnail::setImage(const QImage& image)
{
    // Copies of one `QImage` share a cache key, so passing the same picture again leaves a running
    // fade alone, and no pixels are compared.
    if (image.cacheKey() == m_image.cacheKey())
        return;
    m_pictureAnimation.stop();
    // The fade starts from the last picture set, even if that one was still fading in. The first
    // picture has nothing to fade from, so its progress is 1 and it shows in full at once.
    m_previous = m_image.isNull() ? QImage() : m_image;
    m_image = image;
    m_pictureProgress = m_previous.isNull() ? 1 : 0;
    if (!m_previous.isNull())
        m_pictureAnimation.start();
    update();
}

void CardThumbnail::setScanning(bool scanning)
{
    if (scanning == m_scanning)
        return;
    m_scanning = scanning;
    if (scanning)
        m_spinner.start();
    // Stopping by hand emits no `finished`, so the spinner is left as it is. The new fade begins
    // at the opacity now on screen: a scan that ends with the layer at 0.4 fades from 0.4 to 0
    // instead of jumping to 1 first.
    m_layerAnimation.stop();
    m_layerAnimation.setStartValue(m_layerOpacity);
    m_layerAnimation.setEndValue(scanning ? 1.0 : 0.0);
    m_layerAnimation.start();
    update();
}

void CardThumbnail::setBadge(const QString& text)
{
    m_badge = text;
    update();
}

void CardThumbnail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), CardChrome::thumbnailRadius, CardChrome::thumbnailRadius);
    painter.setClipPath(clip);
    const auto drawFitted = [&](const QImage& image, double opacity) {
        if (image.isNull() || opacity <= 0)
            return;
        // Scaled to fit, aspect kept, centred.
        const QSizeF fitted = QSizeF(image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        // A 1600 × 900 image in a 96 × 72 frame scales to 96 × 54 and is placed 9 points from the
        // top.
        const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.setOpacity(opacity);
        painter.drawImage(target, image);
    };
    // The two opacities add up to 1: at progress 0.25 the old picture is drawn at 0.75 and the new
    // one over it at 0.25.
    drawFitted(m_previous, 1 - m_pictureProgress);
    drawFitted(m_image, m_previous.isNull() ? 1 : m_pictureProgress);
    painter.setOpacity(std::clamp(m_layerOpacity, 0.0, 1.0));
    if (m_layerOpacity > 0) {
        painter.fillRect(rect(), QColor(0, 0, 0, 89));
        const QRectF ring(width() / 2.0 - 8, height() / 2.0 - 8, 16, 16);
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise, so the negative start
        // turns the arc clockwise. The span of 270 degrees leaves a quarter open, which makes the
        // turning visible.
        painter.drawArc(ring, -m_spin * 16, 270 * 16);
    }
    // The badge must not fade with the scan layer, whose opacity is still set on the painter here.
    painter.setOpacity(1);
    if (!m_badge.isEmpty()) {
        QFont font = DesignFonts::caption2();
        font.setStyleHint(QFont::Monospace);
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        const QSizeF text(metrics.horizontalAdvance(m_badge), metrics.height());
        // The text gets 4 points of room on each side and 1 above and below, and the pill stays 3
        // points off the corner. In a 96 × 72 frame, text of 30 × 13 gives a pill of 38 × 15 at
        // (55, 54).
        const QRectF pill(
            width() - 3 - text.width() - 8, height() - 3 - text.height() - 2, text.width() + 8, text.height() + 2);
        QPainterPath capsule;
        capsule.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        painter.fillPath(capsule, QColor(0, 0, 0, 153));
        painter.setPen(Qt::white);
        painter.drawText(pill, Qt::AlignCenter, m_badge);
    }
}

void CardThumbnail::enterEvent(QEnterEvent* event)
{
    // The drag source is a child covering this widget, and Qt sends no leave when the pointer
    // moves onto a child, so the hover holds over the whole picture.
    QWidget::enterEvent(event);
    emit hoveredChanged(true);
}

void CardThumbnail::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    emit hoveredChanged(false);
}

// MARK: - Capture card

CaptureCard::CaptureCard(CaptureItem* item, CaptureCardActions actions, QWidget* parent)
    : CardFrame(parent)
    , m_item(item)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("captureCard"));
    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->setContentsMargins(contentsMargins());
    m_layout->setSpacing(10);
    m_layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    m_thumbnail = new CardThumbnail(this);
    m_thumbnail->setFixedSize(thumbnailSize);
    m_hoverAnimation.setDuration(CardMotion::springMilliseconds(CardMotion::hover));
    m_hoverAnimation.setEasingCurve(CardMotion::springCurve(CardMotion::hover));
    // The lower bound keeps the fixed size at 1 × 1 or more, whatever values the curve gives on
    // its way.
    connect(&m_hoverAnimation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { m_thumbnail->setFixedSize(value.toSizeF().toSize().expandedTo(QSize(1, 1))); });
    // Sets the exact target once the animation ends, so that neither rounding nor the curve's last
    // value decides the resting size.
    connect(&m_hoverAnimation, &QVariantAnimation::finished, this,
        [this] { m_thumbnail->setFixedSize(m_hovered ? enlargedThumbnailSize : thumbnailSize); });
    m_thumbnail->setToolTip(QStringLiteral("Drag out the redacted capture"));
    auto* shadow = new QGraphicsDropShadowEffect(m_thumbnail);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 3);
    // Fully transparent at rest; `setThumbnailHovered` finds this effect again and changes only
    // its alpha.
    shadow->setColor(QColor(0, 0, 0, 0));
    m_thumbnail->setGraphicsEffect(shadow);
    // The drag source covers the whole picture.
    m_drag = new DragOutSource(m_thumbnail);
    auto* dragLayout = new QVBoxLayout(m_thumbnail);
    dragLayout->setContentsMargins(0, 0, 0, 0);
    dragLayout->addWidget(m_drag);
    const QPointer<CaptureCard> self(this);
    // `self` guards against a call after the card is gone, and `m_item` against an item destroyed
    // before its card.
    m_drag->setPayloadProvider([self](const QUuid& token) -> std::optional<DragOutPayload> {
        if (!self || !self->m_item)
            return std::nullopt;
        CaptureItem* target = self->m_item;
        // Without shareable PNG data there is no payload, and `beginDragExport` is not called, so
        // no export is announced for a drag that has nothing to give. When there is data, the
        // token is announced before the payload is handed over; the completed and cancelled
        // signals later carry a token for the owner to match.
        const auto png = target->shareablePNGData();
        if (!png)
            return std::nullopt;
        if (self->m_actions.beginDragExport)
            self->m_actions.beginDragExport(target, token);
        return DragOutPayload { QStringLiteral("image/png"), *png, CaptureEgress::fileName(*target) };
    });
    connect(m_drag, &DragOutSource::completed, this, [this](const QString& name, const QUuid& token) {
        if (m_item && m_actions.dragExport)
            m_actions.dragExport(m_item, name, token);
    });
    // Unlike completion, this needs only the token, so a cancelled drag is reported even when the
    // item no longer exists.
    connect(m_drag, &DragOutSource::cancelled, this, [this](const QUuid& token) {
        if (m_actions.cancelDragExport)
            m_actions.cancelDragExport(token);
    });
    connect(m_thumbnail, &CardThumbnail::hoveredChanged, this, &CaptureCard::setThumbnailHovered);
    m_layout->addWidget(m_thumbnail, 0, Qt::AlignTop | Qt::AlignLeft);

    auto* column = new QWidget(this);
    auto* text = new QVBoxLayout(column);
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(6);
    m_title = CardChrome::titleLabel(column);
    text->addWidget(m_title);
    m_status = new QLabel(column);
    m_status->setObjectName(QStringLiteral("status"));
    text->addWidget(m_status);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    m_retry = CardChrome::iconButton(
        QStringLiteral("arrow.clockwise"), QStringLiteral("Retry the scan"), QStringLiteral("Retry scan"), column);
    m_copy = CardChrome::iconButton(
        QStringLiteral("doc.on.doc"), QStringLiteral("Copy the redacted capture"), QStringLiteral("Copy"), column);
    m_save = CardChrome::iconButton(QStringLiteral("square.and.arrow.down"),
        QStringLiteral("Save the redacted capture\u2026"), QStringLiteral("Save"), column);
    m_share = CardChrome::iconButton(QStringLiteral("square.and.arrow.up"),
        QStringLiteral("Share the redacted capture\u2026"), QStringLiteral("Share"), column);
    m_pin = CardChrome::iconButton(QStringLiteral("pin"), QStringLiteral("Pin the redacted capture to the screen"),
        QStringLiteral("Pin to screen"), column);
    for (QToolButton* button : { m_retry, m_copy, m_save, m_share, m_pin })
        row->addWidget(button);
    row->addStretch(1);
    text->addLayout(row);

    m_open = CardChrome::prominentButton(
        QStringLiteral("Open in VeilBrook"), QStringLiteral("arrow.up.forward.app"), column);
    m_open->setToolTip(QStringLiteral("Open in VeilBrook to review and edit"));
    m_open->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    text->addSpacing(2);
    text->addWidget(m_open);
    m_layout->addWidget(column, 0, Qt::AlignTop);
    m_layout->addStretch(0);

    // Makes a click handler from a member of `CaptureCardActions`. Item and callback are both
    // tested at the click, so a button whose action was not supplied does nothing. Copy has its
    // own handler because its callback returns whether it succeeded.
    auto call = [this](std::function<void(CaptureItem*)> CaptureCardActions::*action) {
        return [this, action] {
            if (m_item && m_actions.*action)
                (m_actions.*action)(m_item);
        };
    };
    connect(m_retry, &QToolButton::clicked, this, call(&CaptureCardActions::retry));
    connect(m_save, &QToolButton::clicked, this, call(&CaptureCardActions::save));
    connect(m_share, &QToolButton::clicked, this, call(&CaptureCardActions::share));
    connect(m_pin, &QToolButton::clicked, this, call(&CaptureCardActions::pin));
    connect(m_open, &QToolButton::clicked, this, call(&CaptureCardActions::openInWorkspace));
    connect(m_copy, &QToolButton::clicked, this, &CaptureCard::pressCopy);

    setCornerButton(CardChrome::cornerButton(QStringLiteral("xmark.circle.fill"),
        QStringLiteral("Discard this capture card"), QStringLiteral("Discard"), this));
    connect(cornerButton(), &QToolButton::clicked, this, call(&CaptureCardActions::discard));

    // With a null item nothing is connected, and `refresh` returns before filling in the labels.
    if (item) {
        connect(item, &CaptureItem::scanStateChanged, this, &CaptureCard::refresh);
        connect(item, &CaptureItem::redactedChanged, this, &CaptureCard::refresh);
    }
    refresh();
}

void CaptureCard::refresh()
{
    if (!m_item)
        return;
    const ScanState state = m_item->scanState();
    const bool scanning = state.phase == ScanState::Phase::scanning;
    const bool failed = state.phase == ScanState::Phase::failed;
    const bool done = state.phase == ScanState::Phase::done;
    // Both conditions are needed: a redacted picture kept from before does not enable the sharing
    // buttons while a new scan runs or after one has failed.
    const bool shareable = done && m_item->redacted().has_value();

    m_title->setText(m_item->name);
    m_title->setToolTip(m_item->name);
    // Only a finished scan shows the redacted picture; never the source once
    // a redacted one exists.
    m_thumbnail->setImage(done && m_item->redacted() ? *m_item->redacted() : m_item->source);
    m_thumbnail->setScanning(scanning);

    // Scanning and failure are tested before the count, so a number of detections is not shown as
    // a result in either phase.
    if (scanning) {
        CardChrome::setStatus(
            m_status, QString(), QStringLiteral("Scanning for PHI\u2026"), DesignPalette::secondary(), false);
    } else if (failed) {
        CardChrome::setStatus(m_status, QStringLiteral("exclamationmark.triangle.fill"),
            QStringLiteral("Scan failed \u2014 not safe to share"), CardChrome::failedColor(), true);
    } else if (state.detections >= 1) {
        CardChrome::setStatus(m_status, QStringLiteral("eye.slash.fill"),
            QStringLiteral("%1 redacted").arg(static_cast<qint64>(state.detections)), DesignPalette::accent(), true);
    } else {
        CardChrome::setStatus(m_status, QStringLiteral("checkmark.seal.fill"),
            QStringLiteral("Clean \u2014 nothing detected"), CardChrome::cleanColor(), true);
    }

    // After a failure Retry takes the place of the four sharing buttons. During a scan those stay
    // visible but disabled, so the row keeps its shape until the result is in.
    m_retry->setVisible(failed);
    for (QToolButton* button : { m_copy, m_save, m_share, m_pin }) {
        button->setVisible(!failed);
        button->setEnabled(shareable);
    }
    // Has to follow the loop, which makes Share visible again on each refresh that is not a
    // failure.
    if (!m_actions.shareAvailable)
        m_share->setVisible(false);
    // Opening stays possible after a failed scan; only a running one blocks it.
    m_open->setEnabled(!scanning);
}

void CaptureCard::pressCopy()
{
    if (!m_item || !m_actions.copy)
        return;
    // The checkmark is shown only for a copy that reached the clipboard.
    if (!m_actions.copy(m_item))
        return;
    m_copied = true;
    m_copy->setIcon(SystemSymbol::icon(QStringLiteral("checkmark"), DesignPalette::primary()));
    // Each press runs its own timer; the first to end clears the mark.
    QTimer::singleShot(copiedMilliseconds, this, [this] {
        m_copied = false;
        m_copy->setIcon(SystemSymbol::icon(QStringLiteral("doc.on.doc"), DesignPalette::primary()));
    });
}

void CaptureCard::setThumbnailHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    m_hoverAnimation.stop();
    // Starting from the present size lets the pointer leave halfway through the growth and the
    // picture shrink from there without a jump. Both end sizes are 4:3, so the image fills the
    // same share of its frame in each.
    m_hoverAnimation.setStartValue(QSizeF(m_thumbnail->size()));
    m_hoverAnimation.setEndValue(QSizeF(hovered ? enlargedThumbnailSize : thumbnailSize));
    m_hoverAnimation.start();
    if (auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(m_thumbnail->graphicsEffect()))
        shadow->setColor(QColor(0, 0, 0, hovered ? 77 : 0));
    // The direction changes at once, not with the spring: the text column moves below the picture
    // as it starts to grow, and back beside it as it starts to shrink.
    m_layout->setDirection(hovered ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_layout->setSpacing(hovered ? 8 : 10);
    updateGeometry();
}

} // namespace veilbrook
