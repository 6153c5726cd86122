#pragma once

#include "VeilbrookPlatform/FaceDetectionBackend.h"

#include <QString>

namespace veilbrook {

// Frontal faces by OpenCV's cascade classifier, each box grown from the
// cascade's brows-to-mouth square to the whole face. The cascade file is read once
// per thread that uses it. A missing or unreadable cascade makes every call
// throw RecognitionError: face detection never turns itself off quietly.
class OpenCVFaceDetector : public FaceDetectionBackend {
public:
    explicit OpenCVFaceDetector(QString cascadePath = defaultCascadePath());

    std::vector<ImageDetection> detectFaces(const QImage& image, FaceSizeRange sizes = {}) const override;

    // $VEILBROOK_FACE_CASCADE, else the frontal-face cascade "alt2" of
    // opencv-data, which found as many faces as the default cascade on the
    // labelled photo set and painted far less texture.
    static QString defaultCascadePath();

private:
    QString m_cascadePath;
};

} // namespace veilbrook
