#pragma once

#include <QRectF>
#include <QSizeF>
#include <QWidget>

class QLabel;
class QToolButton;

namespace veilbrook {

class CoverOverlay;
class PlayerView;
class ClipSession;
class PaintSettingsModel;

// Laid over the first frame's canvas while the loaded clip plays or a frame
// of it is previewed: the clip (the player's picture, or the exact frames the
// scan read once it read them all), the cover boxes for the time shown, a
// badge while the clip is not verified, and a button back to the first frame.
// Hidden otherwise, so the first frame can be drawn on.
class VideoReviewOverlay : public QWidget {
    Q_OBJECT
public:
    // Covers are painted in the look `look` gives.
    VideoReviewOverlay(ClipSession& clip, PaintSettingsModel& look, QWidget* parent = nullptr);

    // Shown while a player exists and the clip plays or a frame is previewed.
    bool isWanted() const;
    // The clip's size for placing boxes: the first frame's, else 16 by 9.
    QSizeF videoSize() const;
    // The largest rectangle of the clip's aspect ratio centred in the overlay.
    QRectF displayRect() const;
    // The time the covers are drawn for.
    double coverTime() const;
    // Whether the exact preview frames are shown instead of the player.
    bool showsPreviewFrames() const;

    CoverOverlay* covers() const { return m_covers; }
    PlayerView* playerView() const { return m_player; }
    QWidget* badge() const { return m_badge; }
    QLabel* badgeText() const { return m_badgeText; }
    QToolButton* drawingSurfaceButton() const { return m_drawingSurface; }

public slots:
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The first frame underneath is not drawn on, scrolled or zoomed through the review.
    bool event(QEvent* event) override;

private:
    void place();

    ClipSession& m_clip;
    PaintSettingsModel& m_look;
    PlayerView* m_player = nullptr;
    CoverOverlay* m_covers = nullptr;
    QWidget* m_badge = nullptr;
    QLabel* m_badgeIcon = nullptr;
    QLabel* m_badgeText = nullptr;
    QToolButton* m_drawingSurface = nullptr;
};

} // namespace veilbrook
