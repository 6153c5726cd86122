#pragma once

#include "VeilbrookPlatform/FaceDetectionBackend.h"

#include <QString>

namespace veilbrook {

// Faces by OpenCV's cascade classifiers: the frontal cascade for faces seen
// from the front, its box grown from the brows-to-mouth square to the whole
// face, and the profile cascade on the image and on its mirror image for
// faces turned to either side, its box already holding the head's side; both
// cascades also run on copies of the image turned either way, for tilted
// faces and tilted profiles, whose boxes are turned back and taken upright
// around them.
// Drawn areas (a window's flat ground and its text) are not looked through:
// only the areas around photo-like parts, or the whole image when they make
// up most of it. A face found by more than one scan is reported once. Cascade files are read
// once per thread that uses them. A missing or unreadable cascade makes every
// call throw RecognitionError: face detection never turns itself off quietly.
class OpenCVFaceDetector : public FaceDetectionBackend {
public:
    explicit OpenCVFaceDetector(
        QString cascadePath = defaultCascadePath(), QString profileCascadePath = defaultProfileCascadePath());

    std::vector<ImageDetection> detectFaces(const QImage& image, FaceSizeRange sizes = {}) const override;

    // $VEILBROOK_FACE_CASCADE, else the frontal-face cascade "alt2" of
    // opencv-data, which found as many frontal faces as the default cascade
    // on the labelled photo set and painted far less texture.
    static QString defaultCascadePath();
    // The profile-face cascade of opencv-data.
    static QString defaultProfileCascadePath();

private:
    QString m_cascadePath;
    QString m_profileCascadePath;
};

} // namespace veilbrook
