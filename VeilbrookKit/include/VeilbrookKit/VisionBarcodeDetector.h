#pragma once

#include "VeilbrookKit/EntityDetector.h"
#include "VeilbrookKit/ImageTiling.h"

#include <memory>
#include <optional>

namespace veilbrook {

class BarcodeDetectionBackend;

// Finds barcodes and 2-D codes in an image, in overlapping strips for large
// images. Each code is a finding of type other("BARCODE"), value "barcode",
// to be redacted; what the code holds is never read out.
class VisionBarcodeDetector : public EntityDetector {
public:
    // Without a backend the system's reader (ZXing-cpp) is used.
    explicit VisionBarcodeDetector(DetectionSource source = DetectionSource::vision,
        std::shared_ptr<const BarcodeDetectionBackend> backend = nullptr);

    DetectionSource source() const override { return m_source; }
    // Text input gives nothing. Throws RecognitionError or TileCropFailed.
    std::vector<DetectedEntity> detect(const DetectionInput& input, std::stop_token stop) const override;

private:
    std::vector<DetectedEntity> barcodes(const QImage& image, const std::optional<ImageTiling::Tile>& tile) const;

    DetectionSource m_source;
    std::shared_ptr<const BarcodeDetectionBackend> m_backend;
};

} // namespace veilbrook
