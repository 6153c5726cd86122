#pragma once

#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/RGBA.h"
#include "VeilbrookKit/RedactionStyle.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QUuid>

#include <optional>
#include <utility>
#include <vector>

namespace veilbrook {

// Paints the enabled region findings out of a copy of an image.
class ImageRedactor {
public:
    // Each enabled region, grown by 2 pixels on every side and cut to the
    // image, painted in `style`: `fill` (black when absent) for solid boxes,
    // `gradientColors` (a light grey pair when absent) from the lower-left to
    // the upper-right corner, or the image blurred or pixelated. In the two box
    // styles a finding with a token in `tokens` gets a light grey box with the
    // token written in its middle. Nothing when the bitmap cannot be made.
    std::optional<QImage> flattened(const QImage& image, const std::vector<DetectedEntity>& entities,
        RedactionStyle style, std::optional<RGBA> fill = std::nullopt,
        std::optional<std::pair<RGBA, RGBA>> gradientColors = std::nullopt,
        const std::optional<QHash<QUuid, QString>>& tokens = std::nullopt) const;

    // PNG of the image with the findings as solid boxes; nothing on failure.
    std::optional<QByteArray> redact(const QImage& image, const std::vector<DetectedEntity>& entities,
        std::optional<RGBA> fill = std::nullopt) const;

    // PNG encoding; the same pixels always give the same bytes (no time or
    // text chunks). Nothing on failure.
    static std::optional<QByteArray> encodePNG(const QImage& image);

    // Size of the token text in a box of that (padded) height.
    static double tokenFontSize(double boxHeight);
    // Blur radius and pixelation cell side for an image whose shorter side is given.
    static double blurRadius(int minDimension);
    static double pixelateScale(int minDimension);

    // The whole image under a Gaussian blur of that radius (the standard
    // deviation, in pixels), its edge pixels repeated beyond the edge. In the
    // format of the input; nothing when the blur cannot be made.
    static std::optional<QImage> gaussianBlurred(const QImage& image, double radius);
};

} // namespace veilbrook
