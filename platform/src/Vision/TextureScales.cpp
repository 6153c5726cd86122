/*
 * Searches a picture for textured areas at successively halved sizes and returns their boxes in
 * source pixels. The grey pixels pass through the caller's two callbacks, one gating each size and
 * one adding boxes; the boxes are then clipped and joined.
 */
#include "Vision/TextureScales.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace veilbrook {

std::vector<QRectF> TextureScales::regions(const QImage& image) const
{
    const QImage grey
        = image.format() == QImage::Format_Grayscale8 ? image : image.convertToFormat(QImage::Format_Grayscale8);
    // Borrows the pixels of `grey` without copying; `scaled` may share them on the first pass, so
    // `atScale` must not write to it.
    const cv::Mat source(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
        static_cast<std::size_t>(grey.bytesPerLine()));

    thread_local const bool serial = [] {
        cv::setNumThreads(0);
        return true;
    }();
    Q_UNUSED(serial);

    std::vector<QRectF> found;
    cv::Mat scaled = source;
    double factor = 1;
    if (static_cast<qint64>(grey.width()) * grey.height() > maxFullScalePixels) {
        cv::resize(source, scaled, cv::Size(source.cols / 2, source.rows / 2), 0, 0, cv::INTER_AREA);
        factor = 2;
    }
    for (int scale = 0; scale < maxScales && bigEnough(scaled); ++scale) {
        atScale(scaled, factor, found);
        cv::Mat half;
        // Halves round down, and `bigEnough` must refuse a side of 1: its half is 0, which
        // cv::resize rejects.
        cv::resize(scaled, half, cv::Size(scaled.cols / 2, scaled.rows / 2), 0, 0, cv::INTER_AREA);
        scaled = half;
        factor *= 2;
    }
    const QRectF whole(QPointF(0, 0), QSizeF(image.size()));
    for (QRectF& r : found)
        r = r.intersected(whole);
    std::erase_if(found, [](const QRectF& r) { return r.isEmpty(); });
    // One symbol split apart by damage, or seen at two scales, becomes one.
    for (bool joined = true; joined;) {
        // Starts over after each join, since a grown box may reach one already passed: 0-10 and
        // 8-20 give 0-20, which now meets 18-30.
        joined = false;
        for (std::size_t i = 0; i < found.size() && !joined; ++i)
            for (std::size_t j = i + 1; j < found.size() && !joined; ++j)
                if (found[i].intersects(found[j])) {
                    found[i] = found[i].united(found[j]);
                    found.erase(found.begin() + static_cast<std::ptrdiff_t>(j));
                    joined = true;
                }
    }
    return found;
}

} // namespace veilbrook
