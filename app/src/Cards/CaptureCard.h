#pragma once

#include "Capture/CaptureCardActions.h"
#include "Cards/CardChrome.h"

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QToolButton;

namespace veilbrook {

class CaptureItem;
class DragOutSource;

// The picture of a card: the image scaled to fit its frame, a dark layer with
// a spinner while `scanning`, clipped to a rounded rectangle.
class CardThumbnail : public QWidget {
    Q_OBJECT
public:
    explicit CardThumbnail(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }
    // The dark layer fades in and out, and a new picture fades over the
    // old one, easing in and out over 0.25 s.
    void setScanning(bool scanning);
    bool scanning() const { return m_scanning; }
    // How much of the dark layer shows (0 to 1) and how far the picture has
    // faded from the one before (1: only the new one).
    double layerOpacity() const { return m_layerOpacity; }
    double pictureProgress() const { return m_pictureProgress; }
    const QVariantAnimation& scanStateAnimation() const { return m_layerAnimation; }
    // A caption laid over the bottom-right corner (the duration of a recording).
    void setBadge(const QString& text);
    const QString& badge() const { return m_badge; }

signals:
    void hoveredChanged(bool hovered);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QImage m_image;
    QImage m_previous;
    double m_layerOpacity = 0;
    double m_pictureProgress = 1;
    QVariantAnimation m_layerAnimation;
    QVariantAnimation m_pictureAnimation;
    bool m_scanning = false;
    QString m_badge;
    int m_spin = 0;
    QTimer m_spinner;
};

// One still capture in the card stack: its picture (which grows while the
// pointer rests on it and can be dragged out as a PNG file once the capture
// is safe to share), its name, a status line following the scan, the quick
// actions and "Open in VeilBrook". It only shows its item and calls the
// actions; it changes when the item does.
class CaptureCard : public CardFrame {
    Q_OBJECT
public:
    static constexpr QSize thumbnailSize { 96, 72 };
    static constexpr QSize enlargedThumbnailSize { 300, 225 };
    // How long the Copy button shows its checkmark.
    static constexpr int copiedMilliseconds = 1200;

    CaptureCard(CaptureItem* item, CaptureCardActions actions, QWidget* parent = nullptr);

    CaptureItem* item() const { return m_item; }
    bool copied() const { return m_copied; }
    bool thumbnailHovered() const { return m_hovered; }
    // The thumbnail grows to 300 by 225 or shrinks to 96 by 72 with a spring.
    void setThumbnailHovered(bool hovered);
    const QVariantAnimation& hoverAnimation() const { return m_hoverAnimation; }

    // The parts, for the stack and for tests.
    CardThumbnail* thumbnail() const { return m_thumbnail; }
    DragOutSource* dragSource() const { return m_drag; }
    QLabel* title() const { return m_title; }
    QLabel* status() const { return m_status; }
    QToolButton* copyButton() const { return m_copy; }
    QToolButton* saveButton() const { return m_save; }
    QToolButton* shareButton() const { return m_share; }
    QToolButton* pinButton() const { return m_pin; }
    QToolButton* retryButton() const { return m_retry; }
    QToolButton* openButton() const { return m_open; }

private:
    void refresh();
    void pressCopy();

    QPointer<CaptureItem> m_item;
    CaptureCardActions m_actions;
    bool m_copied = false;
    bool m_hovered = false;
    QVariantAnimation m_hoverAnimation;
    QBoxLayout* m_layout = nullptr;
    CardThumbnail* m_thumbnail = nullptr;
    DragOutSource* m_drag = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_status = nullptr;
    QToolButton* m_copy = nullptr;
    QToolButton* m_save = nullptr;
    QToolButton* m_share = nullptr;
    QToolButton* m_pin = nullptr;
    QToolButton* m_retry = nullptr;
    QToolButton* m_open = nullptr;
};

} // namespace veilbrook
