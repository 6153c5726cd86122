#pragma once

#include "VeilbrookPlatform/BarcodeDetectionBackend.h"

namespace veilbrook {

// Every symbology ZXing-cpp reads, in several renderings of the image: as it
// is, inverted (light codes on dark ground), doubled when the image is small,
// and turned by 45 degrees for linear codes that lie between the scan
// directions; each rendering has a white margin, so a code at the image's edge
// keeps a quiet zone. Symbols located but not decoded count too. ZXing reports
// no confidence; a decoded code counts as certain (1), an undecoded one as 0.5.
// A linear code is located by the scan lines that read it, which may be a thin
// band or some rows of a stacked symbol, so its box is grown across the bars
// and out to the quiet zone around the symbol. Matrix symbols that no reader
// locates (a covered finder pattern, a smeared band, faint or noisy print)
// are found by their module texture (moduleTextureRegions) and count with
// confidence 0.4. Boxes of one symbol found more than once are merged by
// position.
class ZXingBarcodeReader : public BarcodeDetectionBackend {
public:
    std::vector<ImageDetection> detectBarcodes(const QImage& image) const override;
};

} // namespace veilbrook
