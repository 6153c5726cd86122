#pragma once

#include "VeilbrookPlatform/ImageDetection.h"

#include <QImage>

#include <vector>

namespace veilbrook {

// The sides, in pixels, of the faces a scan looks for; 0 leaves a side open.
struct FaceSizeRange {
    int minimumSide = 0;
    int maximumSide = 0;
};

// Finds faces in a bitmap. Implementations are immutable and may be used from
// several threads at once.
class FaceDetectionBackend {
public:
    virtual ~FaceDetectionBackend() = default;
    // Throws RecognitionError when the detector cannot run.
    virtual std::vector<ImageDetection> detectFaces(const QImage& image, FaceSizeRange sizes = {}) const = 0;
};

} // namespace veilbrook
