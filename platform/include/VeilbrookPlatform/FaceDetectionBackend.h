#pragma once

#include "VeilbrookPlatform/ImageDetection.h"

#include <QImage>

#include <vector>

namespace veilbrook {

// Finds faces in a bitmap. Implementations are immutable and may be used from
// several threads at once.
class FaceDetectionBackend {
public:
    virtual ~FaceDetectionBackend() = default;
    // Throws RecognitionError when the detector cannot run.
    virtual std::vector<ImageDetection> detectFaces(const QImage& image) const = 0;
};

} // namespace veilbrook
