/*
 * Stamps a capsule holding a logo, a text or both into the bottom right corner of an image. Sizes
 * follow from the shorter image side, and one layout routine serves both layout(), which only
 * measures, and stamp(), which draws. Text is measured on a surface of the same format as the one
 * drawn on, so the measured width matches the drawn one. Where nothing can be stamped, stamp()
 * returns the image it was given.
 */
#include "VeilbrookAppKit/Watermark.h"

#include "Compositing/FontLookup.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace veilbrook {

namespace {

const QString watermarkFont = QStringLiteral("Helvetica");

QColor grey(double level, double alpha)
{
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}

bool hasLogo(const Watermark::Content& content)
{
    return content.logo && !content.logo->isNull();
}

// The layout measured with fonts at the resolution of `device`.
std::optional<Watermark::Layout> layoutOn(QSize size, const Watermark::Content& content, const QPaintDevice& device)
{
    const QString text = content.trimmedText();
    const bool logo = hasLogo(content);
    if (!logo && text.isEmpty())
        return std::nullopt;
    const int w = size.width();
    const int h = size.height();
    const int side = std::min(w, h);

    Watermark::Layout layout;
    layout.fontSize = Watermark::fontSize(side);
    const double f = layout.fontSize;
    const QFont font = fontNamed(watermarkFont, f, device);
    const QFontMetricsF metrics(font, const_cast<QPaintDevice*>(&device));
    const double textWidth = text.isEmpty() ? 0 : metrics.horizontalAdvance(text);

    const double logoHeight = 1.15 * f;
    double logoWidth = 0;
    if (logo) {
        // The lower bound of 1 keeps a logo of zero height from causing a division by zero.
        const double aspect = double(content.logo->width()) / std::max(content.logo->height(), 1);
        // A wide logo is capped at four times its height: with a font size of 20 the height is 23,
        // so a 1000 by 100 logo would need 230 but gets 92.
        logoWidth = std::min(4 * logoHeight, logoHeight * aspect);
    }
    const double gap = (logo && !text.isEmpty()) ? 0.45 * f : 0;
    const double inset = 0.7 * f;
    const double capsuleHeight = 2 * f;
    const double capsuleWidth = textWidth + 2 * inset + logoWidth + gap;
    // Too large for the image: nothing, never a shrunken or cut capsule.
    if (capsuleWidth > w / 2.0 || capsuleHeight > h / 4.0)
        return std::nullopt;

    layout.margin = Watermark::margin(side);
    layout.capsule
        = QRectF(w - layout.margin - capsuleWidth, h - layout.margin - capsuleHeight, capsuleWidth, capsuleHeight);
    const double middle = layout.capsule.center().y();
    if (logo)
        layout.logo = QRectF(layout.capsule.left() + inset, middle - logoHeight / 2, logoWidth, logoHeight);
    if (!text.isEmpty()) {
        layout.text = text;
        // Lower-case letters sit centred in the capsule.
        layout.textOrigin = QPointF(layout.capsule.left() + inset + logoWidth + gap, middle + metrics.xHeight() / 2);
    }
    return layout;
}

} // namespace

QString Watermark::Content::trimmedText() const
{
    return text.trimmed();
}

bool Watermark::Content::isEmpty() const
{
    return !hasLogo(*this) && trimmedText().isEmpty();
}

double Watermark::fontSize(int minDimension)
{
    // The size is 2.6 % of the shorter side, kept from 11 to 32: a side of 1000 gives 26, 300
    // gives 11 instead of 7.8, and 2000 gives 32 instead of 52.
    return std::max(std::min(minDimension * 0.026, 32.0), 11.0);
}

double Watermark::margin(int minDimension)
{
    // A side of 1000 gives 22; below about 364 the minimum of 8 applies.
    return std::max(minDimension * 0.022, 8.0);
}

std::optional<Watermark::Layout> Watermark::layout(QSize imageSize, const Content& content)
{
    // Any bitmap of the format has the resolution the stamp draws at.
    const QImage probe(1, 1, QImage::Format_RGBA8888_Premultiplied);
    return layoutOn(imageSize, content, probe);
}

QImage Watermark::stamp(const QImage& image, const Content& content)
{
    if (image.isNull() || content.isEmpty())
        return image;
    QImage surface(image.size(), QImage::Format_RGBA8888_Premultiplied);
    if (surface.isNull())
        return image;
    const auto plan = layoutOn(image.size(), content, surface);
    if (!plan)
        return image;
    // A new QImage holds uninitialised pixels, so it is cleared before anything is drawn.
    surface.fill(Qt::transparent);

    QPainter painter(&surface);
    if (!painter.isActive())
        return image;
    // Source mode copies the image with its own alpha instead of blending it; the capsule and its
    // contents then need SourceOver to lie on top.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);

    QPainterPath capsule;
    // A radius of half the height makes both ends full half circles.
    capsule.addRoundedRect(plan->capsule, plan->capsule.height() / 2, plan->capsule.height() / 2);
    painter.fillPath(capsule, grey(0.05, 0.78));
    if (!plan->logo.isEmpty())
        painter.drawImage(plan->logo, *content.logo);
    if (!plan->text.isEmpty()) {
        painter.setFont(fontNamed(watermarkFont, plan->fontSize, surface));
        painter.setPen(grey(0.94, 1));
        painter.drawText(plan->textOrigin, plan->text);
    }
    // The painter has to let go of the surface before the surface is returned.
    painter.end();
    return surface;
}

} // namespace veilbrook
