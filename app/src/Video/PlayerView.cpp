/*
 * Paints the current frame of a swappable player, centred on black. Each frameChanged signal only
 * schedules a repaint; paintEvent then fetches the frame from the player itself.
 */
#include "Video/PlayerView.h"

#include "VeilbrookPlatform/VideoPlayer.h"

#include <QPainter>

namespace veilbrook {

PlayerView::PlayerView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("playerView"));
    // Qt no longer clears the background, so paintEvent must fill the whole widget each time, even
    // without a player.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PlayerView::setPlayer(VideoPlayer* player)
{
    if (m_player == player)
        return;
    // Frames of the former player must no longer repaint this view.
    disconnect(m_frames);
    m_player = player;
    if (player)
        m_frames = connect(player, &VideoPlayer::frameChanged, this, qOverload<>(&QWidget::update));
    update();
}

QRectF PlayerView::fittedRect(const QSizeF& picture, const QSizeF& area)
{
    if (picture.width() <= 0 || picture.height() <= 0 || area.width() <= 0 || area.height() <= 0)
        return {};
    // A 1920 by 1080 picture in an 800 by 800 area becomes 800 by 450, placed at y = 175.
    const QSizeF fitted = picture.scaled(area, Qt::KeepAspectRatio);
    return { (area.width() - fitted.width()) / 2, (area.height() - fitted.height()) / 2, fitted.width(),
        fitted.height() };
}

void PlayerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    // The QPointer turns null when the player is destroyed, which leaves plain black.
    if (!m_player)
        return;
    const QImage frame = m_player->currentFrame();
    if (frame.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(fittedRect(frame.size(), size()), frame);
}

} // namespace veilbrook
