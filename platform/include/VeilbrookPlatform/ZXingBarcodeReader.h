#pragma once

#include "VeilbrookPlatform/BarcodeDetectionBackend.h"

namespace veilbrook {

// Every symbology ZXing-cpp reads, rotated codes included. ZXing reports no
// confidence; a code it decoded counts as certain (1). A linear code is
// located by the scan lines that read it, which may be a thin band, so its box
// is grown to the full height the bars are likely to have.
class ZXingBarcodeReader : public BarcodeDetectionBackend {
public:
    std::vector<ImageDetection> detectBarcodes(const QImage& image) const override;
};

} // namespace veilbrook
