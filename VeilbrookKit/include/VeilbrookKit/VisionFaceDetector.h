#pragma once

#include "VeilbrookKit/EntityDetector.h"
#include "VeilbrookKit/ImageTiling.h"
#include "VeilbrookPlatform/FaceDetectionBackend.h"

#include <memory>
#include <optional>

namespace veilbrook {

// Finds faces in an image: the whole image, then, when it is larger than one
// tile, a grid of overlapping tiles; duplicates are merged. Each face is a
// finding of type face, value "face", to be redacted.
class VisionFaceDetector : public EntityDetector {
public:
    // Without a backend the system's face detector (OpenCV) is used.
    explicit VisionFaceDetector(
        DetectionSource source = DetectionSource::face, std::shared_ptr<const FaceDetectionBackend> backend = nullptr);

    DetectionSource source() const override { return m_source; }
    // Text input gives nothing. Throws RecognitionError when the detector
    // cannot run, TileCropFailed when a tile cannot be cut.
    std::vector<DetectedEntity> detect(const DetectionInput& input, std::stop_token stop) const override;

private:
    std::vector<DetectedEntity> faces(
        const QImage& image, const std::optional<ImageTiling::Tile>& tile, FaceSizeRange sizes) const;

    DetectionSource m_source;
    std::shared_ptr<const FaceDetectionBackend> m_backend;
};

} // namespace veilbrook
