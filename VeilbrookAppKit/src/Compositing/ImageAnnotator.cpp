/*
 * Draws annotations onto a copy of an image. First the rectangles of all blur marks are gathered
 * and blurred in the source pixels, then the other marks are painted on top in list order, later
 * ones over earlier ones. A blur mark therefore does not soften other marks, wherever it stands in
 * the list. Line widths and text sizes that a mark leaves open follow the image's shorter side.
 */
#include "VeilbrookAppKit/ImageAnnotator.h"

#include "Compositing/FontLookup.h"
#include "VeilbrookAppKit/ImageEffects.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace veilbrook {

namespace {

// Each barb leaves the tip 27 degrees off the shaft, pointing back along it.
constexpr double barbAngle = 2.670353755551324;
const QString counterFont = QStringLiteral("Helvetica-Bold");

// QColor::fromRgbF expects components from 0 to 1, so 1.2 is clamped to 1, while NaN and infinity
// become 0.
QColor colorOf(const RGBA& c)
{
    auto unit = [](double v) { return static_cast<float>(std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0); };
    return QColor::fromRgbF(unit(c.red), unit(c.green), unit(c.blue), unit(c.alpha));
}

void drawText(QPainter& painter, const Annotation& a, double defaultSize)
{
    if (a.text.isEmpty())
        return;
    const double size = a.fontSize > 0 ? a.fontSize : defaultSize;
    // Font and metrics are both made for the painter's own device; otherwise the ascent used below
    // would not fit the text as drawn.
    const QFont font = fontNamed(a.fontName, size, *painter.device());
    const QFontMetricsF metrics(font, painter.device());
    painter.setFont(font);
    // Hung from `start`: the top of the font's ascent lies on it.
    painter.drawText(QPointF(a.start.x(), a.start.y() + metrics.ascent()), a.text);
}

void drawCounter(QPainter& painter, const Annotation& a, const QColor& color)
{
    const double r = a.counterRadius();
    painter.save();
    // Without a pen the disc keeps exactly the radius r; an outline would add half its width.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(a.start, r, r);
    painter.restore();
    if (a.text.isEmpty())
        return;
    // The label grows with the circle: a radius of 20 gives a 22-pixel font. Longer text is not
    // shrunk to fit.
    const QFont font = fontNamed(counterFont, 1.1 * r, *painter.device());
    const QFontMetricsF metrics(font, painter.device());
    // The label's ink is centred on the circle's centre.
    const QRectF ink = metrics.tightBoundingRect(a.text);
    painter.save();
    painter.setFont(font);
    painter.setPen(QColor(Qt::white));
    // The ink rectangle is relative to the text's origin on the baseline, so its offset is taken
    // off too. Ink at (1, -14), 10 wide and 14 high, puts the origin 6 left of the centre and 7
    // below it.
    painter.drawText(
        QPointF(a.start.x() - ink.width() / 2 - ink.x(), a.start.y() - ink.height() / 2 - ink.y()), a.text);
    painter.restore();
}

void drawOne(QPainter& painter, const Annotation& a, int minDimension)
{
    const QColor color = colorOf(a.color);
    const double width = ImageAnnotator::lineWidth(a, minDimension);
    // Pen and brush are set anew for each mark, so nothing carries over from the one before.
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const QRectF rect = a.boundingRect();

    switch (a.kind) {
    case Annotation::Kind::arrow: {
        QPainterPath shaft(a.start);
        shaft.lineTo(a.end);
        painter.drawPath(shaft);
        // An unset head counts as standard; only an explicit `none` leaves the bare shaft.
        if (a.arrowHead.value_or(Annotation::ArrowHead::standard) != Annotation::ArrowHead::none) {
            QPainterPath head;
            for (const QLineF& barb : ImageAnnotator::arrowBarbs(a.start, a.end, width)) {
                head.moveTo(barb.p1());
                head.lineTo(barb.p2());
            }
            painter.drawPath(head);
        }
        break;
    }
    case Annotation::Kind::box:
        // A filled box covers just the rectangle, while an outline is centred on its edge and puts
        // half the stroke outside.
        if (a.filled.value_or(false))
            painter.fillRect(rect, color);
        else
            painter.drawRect(rect);
        break;
    case Annotation::Kind::text:
        drawText(painter, a, ImageAnnotator::defaultTextSize(minDimension));
        break;
    case Annotation::Kind::counter:
        drawCounter(painter, a, color);
        break;
    case Annotation::Kind::highlight:
        // The colour multiplies what lies beneath; its alpha sets how much.
        painter.save();
        // Undone by the restore below, or the marks that follow would multiply as well.
        painter.setCompositionMode(QPainter::CompositionMode_Multiply);
        painter.fillRect(rect, color);
        painter.restore();
        break;
    case Annotation::Kind::ellipse:
        painter.drawEllipse(rect);
        break;
    case Annotation::Kind::freehand:
        // A single point has no segment to draw, so it leaves no trace.
        if (a.points && a.points->size() >= 2) {
            QPainterPath path(a.points->front());
            for (std::size_t i = 1; i < a.points->size(); ++i)
                path.lineTo((*a.points)[i]);
            painter.drawPath(path);
        }
        break;
    case Annotation::Kind::blur:
        break; // blurred before anything is drawn
    }
}

} // namespace

double ImageAnnotator::defaultLineWidth(int minDimension)
{
    // A shorter side of 1000 gives 6 pixels; below about 333 the minimum of 2 takes over.
    return std::max(minDimension * 0.006, 2.0);
}
double ImageAnnotator::defaultTextSize(int minDimension)
{
    // A shorter side of 1000 gives 30 pixels; below 400 the minimum of 12 takes over.
    return std::max(minDimension * 0.03, 12.0);
}

double ImageAnnotator::lineWidth(const Annotation& annotation, int minDimension)
{
    if (!annotation.strokeWidth)
        return defaultLineWidth(minDimension);
    // A width that is not a number draws like one of 1.
    return std::isnan(*annotation.strokeWidth) ? 1.0 : std::max(*annotation.strokeWidth, 1.0);
}

// An arrow from (0, 0) to (100, 0) with line width 2 gets barbs of max(8, 12) = 12 pixels, ending
// near (89.3, 5.4) and (89.3, -5.4). If tail and tip coincide, atan2 gives 0 and the head points
// right.
std::array<QLineF, 2> ImageAnnotator::arrowBarbs(QPointF tail, QPointF tip, double lineWidth)
{
    const double theta = std::atan2(tip.y() - tail.y(), tip.x() - tail.x());
    const double length = std::max(4 * lineWidth, 12.0);
    auto barb = [&](double angle) { return QLineF(tip, tip + length * QPointF(std::cos(angle), std::sin(angle))); };
    return { barb(theta + barbAngle), barb(theta - barbAngle) };
}

QImage ImageAnnotator::draw(const std::vector<Annotation>& annotations, const QImage& image)
{
    if (annotations.empty())
        return image;
    std::vector<QRectF> patches;
    for (const Annotation& a : annotations)
        if (a.kind == Annotation::Kind::blur)
            patches.push_back(a.boundingRect());
    // A radius of 0 makes blur derive one from the shorter side: 1000 pixels give 20. Without
    // patches the image comes back unchanged.
    const QImage base = ImageEffects::blur(image, patches, 0);
    if (base.isNull() || base.width() < 1 || base.height() < 1)
        return base;

    QImage surface = base.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (surface.isNull())
        return base;
    // The conversion may share pixels with its input when the format already fits; detaching gives
    // the surface its own before anything is painted.
    surface.detach();
    QPainter painter(&surface);
    if (!painter.isActive())
        return base;
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const int minDimension = std::min(surface.width(), surface.height());
    for (const Annotation& a : annotations)
        drawOne(painter, a, minDimension);
    // The painter must let go of the surface before it is returned.
    painter.end();
    return surface;
}

} // namespace veilbrook
