#pragma once

#include "VeilbrookAppKit/GradientBackdrop.h"
#include "VeilbrookAppKit/Shadow.h"

#include <QImage>

#include <optional>

namespace veilbrook {

// Frames an image for sharing: a rounded card on a gradient canvas with even
// padding, a drop shadow and, when asked, a window title bar with three dots.
// Keeps no state.
class ImageComposer {
public:
    // With w × h the image and S the shorter side: padding p = round(ratio × S)
    // (at least 1), title bar T = round(0.032 × w) (at least 24) with the window
    // frame, else 0; the canvas is (w + 2p) × (h + T + 2p), the card inset p on
    // every side with corner radius cornerRadiusRatio × S, the title bar its top
    // T pixels and the image below it. A backdrop without stops gives the image
    // itself. Nothing when the canvas cannot be made.
    static std::optional<QImage> compose(const QImage& image, const GradientBackdrop& backdrop, double paddingRatio,
        double cornerRadiusRatio, bool windowFrame, const Shadow& shadow);

    static int padding(double paddingRatio, int minDimension);
    static int titleBarHeight(int imageWidth, bool windowFrame);
};

} // namespace veilbrook
