#pragma once

#include "VeilbrookPlatform/ImageDetection.h"

#include <QImage>

#include <vector>

namespace veilbrook {

// Finds barcodes and 2-D codes in a bitmap. Only where a code lies is
// reported, never what it holds. Implementations are immutable and may be used
// from several threads at once.
class BarcodeDetectionBackend {
public:
    virtual ~BarcodeDetectionBackend() = default;
    // Throws RecognitionError when the reader cannot run.
    virtual std::vector<ImageDetection> detectBarcodes(const QImage& image) const = 0;
};

} // namespace veilbrook
