#pragma once

#include "VeilbrookPlatform/VideoPlayer.h"

#include <QPointer>
#include <QWidget>

namespace veilbrook {

// Shows the picture of a player, letter-boxed on black: the whole picture,
// its aspect ratio kept. One view for its lifetime; the player is swapped in.
class PlayerView : public QWidget {
    Q_OBJECT
public:
    explicit PlayerView(QWidget* parent = nullptr);

    void setPlayer(VideoPlayer* player);
    VideoPlayer* player() const { return m_player; }
    // Where the picture of that size lies in a view of that size.
    static QRectF fittedRect(const QSizeF& picture, const QSizeF& area);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<VideoPlayer> m_player;
    QMetaObject::Connection m_frames;
};

} // namespace veilbrook
