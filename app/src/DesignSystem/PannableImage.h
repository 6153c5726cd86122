#pragma once

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QToolButton;

namespace veilbrook {

// A still image the user can zoom and scroll: laid out at the scale that fits
// the view times a zoom factor its owner keeps (1 is the fit), with a small
// zoom cluster in a band of its own under the picture (its owner may place
// further controls at the band's right), Ctrl+− / Ctrl++ / Ctrl+0 and the
// touchpad pinch.
class PannableImage : public QWidget {
    Q_OBJECT
public:
    static constexpr double fitMargin = 40;
    static constexpr double imageGap = 20;
    static constexpr double minimumZoom = 0.25;
    static constexpr double maximumZoom = 6.0;
    static constexpr double zoomStep = 1.25;
    // Room above and below the zoom cluster in its band.
    static constexpr int bandPadding = 6;

    // `zoom` reads the owner's zoom, `setZoom` writes it; the view redraws on
    // setZoomValue() when the owner's value changed.
    PannableImage(std::function<double()> zoom, std::function<void(double)> setZoom, double topInset,
        double bottomInset, QWidget* parent = nullptr);

    void setImage(const QImage& image);
    // The points kept free above the image for controls laid over the view's
    // top; a change lays the image out again.
    double topInset() const { return m_topInset; }
    void setTopInset(double inset);
    const QImage& image() const { return m_image; }
    // The owner's zoom changed: lay the image out again.
    void zoomChanged();
    // Back to the zoom that fits the whole picture in view, scrolled home.
    void fitToView();
    // The strip along the bottom that holds the zoom cluster, in this
    // widget's coordinates; the scrolled picture ends above it.
    QRect controlsBand() const;

    // Layout arithmetic, for the view and its tests. `view` is the view's
    // size, `image` the image's; the insets keep room for overlays.
    static double fitScale(QSizeF view, QSizeF image, double topInset, double bottomInset);
    static QSizeF contentSize(QSizeF view, QSizeF image, double scale, double topInset, double bottomInset);
    static double zoomedIn(double zoom);
    static double zoomedOut(double zoom);
    // The zoom as the cluster shows it ("125%"): cut toward zero, with a
    // guard against binary fractions just below a whole percent.
    static QString zoomLabel(double zoom);
    // A pinch: the zoom at its start times the magnification reached, clamped.
    static double pinched(double baseZoom, double magnification);

    // The shown scale of the image now, and its frame in the content.
    double shownScale() const;
    // The image's rectangle in the scrollable content and its scale, both
    // as last laid out (the view lays out again whenever its viewport resizes).
    QRectF imageFrame() const { return m_frame; }
    double imageScale() const { return m_frameScale; }
    QLabel* zoomText() const { return m_zoomText; }
    // A widget that covers the whole content and draws the image itself (an
    // editing surface); the view keeps it the content's size.
    void setSurface(QWidget* surface);
    QWidget* content() const { return m_content; }

    QScrollArea* scrollArea() const { return m_scroll; }

signals:
    // The image was laid out again (size, zoom or image changed).
    void laidOut();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    std::function<double()> m_zoom;
    std::function<void(double)> m_setZoom;
    double m_topInset;
    double m_bottomInset;
    QImage m_image;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QLabel* m_picture = nullptr;
    QWidget* m_surface = nullptr;
    QRectF m_frame;
    double m_frameScale = 1;
    bool m_layingOut = false;
    QWidget* m_cluster = nullptr;
    QLabel* m_zoomText = nullptr;
    // The zoom when the running pinch began, and its magnification so far.
    double m_pinchBase = 1;
    double m_pinchMagnification = 1;
};

} // namespace veilbrook
