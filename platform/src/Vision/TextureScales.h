#pragma once

#include <QImage>
#include <QRectF>

#include <opencv2/core.hpp>

#include <functional>
#include <vector>

namespace veilbrook {

// What the texture locators share: the picture in grey, looked at whole
// (halved first when larger than `maxFullScalePixels`) and at up to
// `maxScales` halvings while `bigEnough` holds; `atScale` adds the regions it
// finds at one scale in source pixels, given the factor from that scale to
// the source. The regions come back clipped to the picture, with boxes that
// touch joined into one. OpenCV runs on the calling thread only: the looks run
// beside text recognition and face detection, and several pictures are looked
// at at once.
struct TextureScales {
    qint64 maxFullScalePixels = 16'000'000;
    int maxScales = 4;
    std::function<bool(const cv::Mat& scaled)> bigEnough;
    std::function<void(const cv::Mat& scaled, double factor, std::vector<QRectF>& regions)> atScale;

    std::vector<QRectF> regions(const QImage& image) const;
};

} // namespace veilbrook
