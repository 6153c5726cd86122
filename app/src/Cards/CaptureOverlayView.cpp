/*
 * Turns the store's lists into a column of card widgets and animates the difference. A list change
 * runs rebuild(), which reuses or makes the cards, passes dropped ones to leave(), refills the
 * layout and hands new or shifted cards to animate(). The layout decides where a card belongs,
 * while m_animations holds the cards still on their way there. Because placeOf() works out the
 * resting place again at every step, a rebuild in mid-flight does not send a card to an outdated
 * spot.
 */
#include "Cards/CaptureOverlayView.h"

#include "Capture/CaptureStore.h"
#include "Cards/CaptureCard.h"
#include "Cards/CardMotion.h"
#include "Cards/RecordingCard.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace veilbrook {

namespace {

// The object name by which leavingCards() tells these pictures from the real cards, which are
// children of the view too.
const QString leavingName = QStringLiteral("leavingCard");

// The picture of a removed card while it fades out and shrinks; it takes no
// clicks and holds nothing of the card's item.
class LeavingCard : public QWidget {
public:
    LeavingCard(const QPixmap& picture, const QRect& geometry, QWidget* parent)
        : QWidget(parent)
        , m_picture(picture)
    {
        setObjectName(leavingName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(geometry);
        auto* animation = new QVariantAnimation(this);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setDuration(CardMotion::springMilliseconds(CardMotion::countChange));
        animation->setEasingCurve(CardMotion::springCurve(CardMotion::countChange));
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_progress = value.toDouble();
            update();
        });
        // The picture removes itself when the fade ends; the view keeps no pointer to it.
        connect(animation, &QVariantAnimation::finished, this, &QObject::deleteLater);
        show();
        raise();
        animation->start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The spring may pass 1 before it settles. Opacity has to stay within 0 to 1 and is
        // clamped, while the scale follows the raw value: 0.96 at half way, and slightly under
        // 0.92 during the overshoot.
        const double progress = std::clamp(m_progress, 0.0, 1.0);
        const double scale = 1 - (1 - CardMotion::removedScale) * m_progress;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(1 - progress);
        // Moving the origin to the centre and back makes the scaling shrink towards the centre
        // rather than the top-left corner.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.scale(scale, scale);
        painter.translate(-width() / 2.0, -height() / 2.0);
        painter.drawPixmap(rect(), m_picture);
    }

private:
    QPixmap m_picture;
    double m_progress = 0;
};

// Switches the effects of the card's descendants only. The card's own effect, the fade that
// animate() installs, is not touched.
void setInnerEffectsEnabled(QWidget* card, bool enabled)
{
    for (QWidget* child : card->findChildren<QWidget*>())
        if (QGraphicsEffect* effect = child->graphicsEffect())
            effect->setEnabled(enabled);
}

} // namespace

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
    // Ties the view's size to the layout's size hint, so it grows and shrinks with the cards.
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(&store, &CaptureStore::itemsChanged, this, &CaptureOverlayView::rebuild);
    connect(&store, &CaptureStore::recordingsChanged, this, &CaptureOverlayView::rebuild);
    // No card exists yet, so those already in the store come in with the entering animation.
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
    // Null for an unknown identifier, for a widget already deleted and for a card of the other
    // kind.
    return qobject_cast<CaptureCard*>(m_cards.value(id).data());
}

RecordingCard* CaptureOverlayView::recordingCard(const QUuid& id) const
{
    return qobject_cast<RecordingCard*>(m_cards.value(id).data());
}

QList<QWidget*> CaptureOverlayView::leavingCards() const
{
    QList<QWidget*> result;
    for (QWidget* child : findChildren<QWidget*>(leavingName, Qt::FindDirectChildrenOnly))
        result << child;
    return result;
}

QVariantAnimation* CaptureOverlayView::animationOf(QWidget* card) const
{
    return m_animations.value(card).data();
}

std::optional<QPoint> CaptureOverlayView::placeOf(const QWidget* card) const
{
    // Where the layout puts the card: below the cards above it, whatever
    // place an animation is drawing them at now.
    int y = padding;
    // Adds up heights instead of reading pos(), which an animation may have changed. With cards
    // 100 and 80 high on top, the third belongs at 12 + 110 + 90 = 212.
    for (int i = 0; i < m_layout->count(); ++i) {
        const QWidget* above = m_layout->itemAt(i)->widget();
        if (!above)
            continue;
        if (above == card)
            return QPoint(padding, y);
        y += above->height() + spacing;
    }
    return std::nullopt;
}

void CaptureOverlayView::leave(QWidget* card)
{
    // Only a picture of the card stays: the card and what it shows of its
    // item go now.
    if (card->isVisible() && !card->size().isEmpty())
        new LeavingCard(card->grab(), card->geometry(), this);
    // take() also drops the entry, so no key is left pointing to a widget that is about to be
    // deleted.
    if (QVariantAnimation* running = m_animations.take(card))
        running->stop();
    m_layout->removeWidget(card);
    card->hide();
    // Deferred, because the removal may have started from a click on one of this card's own
    // buttons, whose handler is then still running.
    card->deleteLater();
}

void CaptureOverlayView::animate(QWidget* card, QPoint from, bool entering)
{
    // The layout has put the card in its place; the animation draws it from
    // `from` (a slide from the trailing edge, with a fade, for a new card)
    // to there. A relayout meanwhile moves the place, and the next step
    // follows it.
    const QPoint offset = from - card->pos();
    // The old animation must stop before the effect is cleared below: its steps use the fade
    // effect, which setGraphicsEffect() deletes.
    if (QVariantAnimation* running = m_animations.take(card))
        running->stop();
    auto* animation = new QVariantAnimation(card);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(CardMotion::springMilliseconds(CardMotion::countChange));
    animation->setEasingCurve(CardMotion::springCurve(CardMotion::countChange));
    // A card still fading in when it has to move is shown whole.
    card->setGraphicsEffect(nullptr);
    setInnerEffectsEnabled(card, true);
    QGraphicsOpacityEffect* fade = nullptr;
    if (entering) {
        // Effects do not nest: the thumbnail's shadow (clear while the
        // pointer is elsewhere) is left out while the card fades in.
        setInnerEffectsEnabled(card, false);
        fade = new QGraphicsOpacityEffect(card);
        fade->setOpacity(0);
        card->setGraphicsEffect(fade);
    }
    // The layout has already moved the card to its final place; this puts it back at the start
    // before the first step.
    card->move(from);
    const QPointer<QWidget> target(card);
    // The offset shrinks as the progress grows. A new card starts 340 to the right, so at progress
    // 0.25 it is drawn 255 to the right of its place; past 1 it swings slightly beyond it.
    connect(animation, &QVariantAnimation::valueChanged, card, [this, target, offset, fade](const QVariant& value) {
        const double progress = value.toDouble();
        if (fade)
            fade->setOpacity(std::clamp(progress, 0.0, 1.0));
        if (const std::optional<QPoint> place = placeOf(target))
            target->move(*place + QPointF(offset * (1 - progress)).toPoint());
    });
    // Removes the fade, turns the inner effects back on and drops the entry, after which
    // animationOf() returns null for this card.
    connect(animation, &QVariantAnimation::finished, card, [this, target, entering] {
        if (entering) {
            target->setGraphicsEffect(nullptr);
            setInnerEffectsEnabled(target, true);
        }
        if (const std::optional<QPoint> place = placeOf(target))
            target->move(*place);
        m_animations.remove(target);
    });
    m_animations.insert(card, animation);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void CaptureOverlayView::rebuild()
{
    constexpr int cardWidth = width - 2 * padding;
    // Where every shown card is drawn now, for those that move.
    QHash<QWidget*, QPoint> drawnAt;
    // Read before the layout changes anything. A card in mid-animation gives the point where it is
    // drawn now, so its next animation goes on from there without a jump.
    for (const QPointer<QWidget>& card : std::as_const(m_cards))
        if (card && card->isVisible())
            drawnAt.insert(card, card->pos());
    QList<QWidget*> order;
    QHash<QUuid, QPointer<QWidget>> kept;
    // Recordings come first in the order. The cast also fails on null, so one test covers an
    // identifier without a card.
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
    // Runs while m_cards still holds the previous set; whatever has no counterpart in the new one
    // leaves.
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it)
        if (it.value() && !kept.contains(it.key()))
            leave(it.value());
    m_cards = kept;
    // Deleting a layout item leaves its widget alone, so the cards live on and are added again in
    // the new order.
    while (m_layout->count() > 0)
        delete m_layout->takeAt(0);
    for (QWidget* card : order) {
        card->setFixedWidth(cardWidth);
        m_layout->addWidget(card);
        card->show();
    }
    // Places the cards now rather than at a later event, since the loop below compares their new
    // positions with the old ones. The cards are shown first because a layout gives hidden widgets
    // no room.
    m_layout->activate();
    // A card that was not visible before counts as new, which includes one kept while the panel
    // was hidden. A card pushed from y 12 to y 122 starts with an offset of -110; one that did not
    // move is left alone.
    for (QWidget* card : order) {
        const auto before = drawnAt.constFind(card);
        if (before == drawnAt.constEnd())
            animate(card, card->pos() + QPoint(cardWidth + padding, 0), true);
        else if (*before != card->pos())
            animate(card, *before, false);
    }
}

} // namespace veilbrook
