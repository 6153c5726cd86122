#pragma once

#include "Capture/CaptureCardActions.h"

#include <QHash>
#include <QPoint>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QVariantAnimation;
class QVBoxLayout;

namespace veilbrook {

class CaptureCard;
class CaptureStore;
class RecordingCard;

// The content of the card panel: the store's recordings, in their order, then
// its captures, newest first, one card each, 10 apart inside 12 of padding,
// 352 wide and as tall as the cards. A card is kept by its item's identifier,
// so it keeps its state while the lists change around it; the stack follows
// the store's lists as they change. A new card slides in from the trailing
// edge while it fades in; a removed card's widget goes at once, and a picture
// of it fades out while shrinking to 0.92 around its centre; the other cards
// move to their new places; all with the spring of CardMotion::countChange.
// GUI thread only.
class CaptureOverlayView : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 352;
    static constexpr int padding = 12;
    static constexpr int spacing = 10;

    CaptureOverlayView(CaptureStore& store, CaptureCardActions actions, QWidget* parent = nullptr);

    // The cards top to bottom.
    QList<QWidget*> cards() const;
    CaptureCard* captureCard(const QUuid& id) const;
    RecordingCard* recordingCard(const QUuid& id) const;
    // The pictures of removed cards still fading out.
    QList<QWidget*> leavingCards() const;
    // The running animation of a card coming in or moving; none once it is
    // in place.
    QVariantAnimation* animationOf(QWidget* card) const;

private:
    void rebuild();
    std::optional<QPoint> placeOf(const QWidget* card) const;
    void leave(QWidget* card);
    void animate(QWidget* card, QPoint from, bool entering);

    CaptureStore& m_store;
    CaptureCardActions m_actions;
    QVBoxLayout* m_layout = nullptr;
    QHash<QUuid, QPointer<QWidget>> m_cards;
    QHash<QWidget*, QPointer<QVariantAnimation>> m_animations;
};

} // namespace veilbrook
