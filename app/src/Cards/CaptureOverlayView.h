#pragma once

#include "Capture/CaptureCardActions.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class QVBoxLayout;

namespace veilbrook {

class CaptureCard;
class CaptureStore;
class RecordingCard;

// The content of the card panel: the store's recordings, in their order, then
// its captures, newest first, one card each, 10 apart inside 12 of padding,
// 352 wide and as tall as the cards. A card is kept by its item's identifier,
// so it keeps its state while the lists change around it; the stack follows
// the store's lists as they change. GUI thread only.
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

private:
    void rebuild();

    CaptureStore& m_store;
    CaptureCardActions m_actions;
    QVBoxLayout* m_layout = nullptr;
    QHash<QUuid, QPointer<QWidget>> m_cards;
};

} // namespace veilbrook
