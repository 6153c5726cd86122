#include "Cards/CaptureOverlayView.h"

#include "Capture/CaptureStore.h"
#include "Cards/CaptureCard.h"
#include "Cards/RecordingCard.h"

#include <QVBoxLayout>

namespace veilbrook {

CaptureOverlayView::CaptureOverlayView(CaptureStore& store, CaptureCardActions actions, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("cardStack"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(padding, padding, padding, padding);
    m_layout->setSpacing(spacing);
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(&store, &CaptureStore::itemsChanged, this, &CaptureOverlayView::rebuild);
    connect(&store, &CaptureStore::recordingsChanged, this, &CaptureOverlayView::rebuild);
    rebuild();
}

QList<QWidget*> CaptureOverlayView::cards() const
{
    QList<QWidget*> result;
    for (int i = 0; i < m_layout->count(); ++i)
        if (QWidget* card = m_layout->itemAt(i)->widget())
            result << card;
    return result;
}

CaptureCard* CaptureOverlayView::captureCard(const QUuid& id) const
{
    return qobject_cast<CaptureCard*>(m_cards.value(id).data());
}

RecordingCard* CaptureOverlayView::recordingCard(const QUuid& id) const
{
    return qobject_cast<RecordingCard*>(m_cards.value(id).data());
}

void CaptureOverlayView::rebuild()
{
    constexpr int cardWidth = width - 2 * padding;
    QList<QWidget*> order;
    QHash<QUuid, QPointer<QWidget>> kept;
    for (RecordingItem* recording : m_store.recordings()) {
        QWidget* card = m_cards.value(recording->id);
        if (!qobject_cast<RecordingCard*>(card))
            card = new RecordingCard(recording, m_actions, this);
        kept.insert(recording->id, card);
        order << card;
    }
    for (CaptureItem* item : m_store.items()) {
        QWidget* card = m_cards.value(item->id);
        if (!qobject_cast<CaptureCard*>(card))
            card = new CaptureCard(item, m_actions, this);
        kept.insert(item->id, card);
        order << card;
    }
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it)
        if (it.value() && !kept.contains(it.key())) {
            m_layout->removeWidget(it.value());
            it.value()->hide();
            it.value()->deleteLater();
        }
    m_cards = kept;
    while (m_layout->count() > 0)
        delete m_layout->takeAt(0);
    for (QWidget* card : order) {
        card->setFixedWidth(cardWidth);
        m_layout->addWidget(card);
        card->show();
    }
}

} // namespace veilbrook
