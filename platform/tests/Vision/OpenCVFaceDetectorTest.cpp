#include "VeilbrookPlatform/OpenCVFaceDetector.h"

#include "VeilbrookPlatform/RecognitionError.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

QImage facePhoto()
{
    QImage image(QStringLiteral(VEILBROOK_TEST_DATA "/face.jpg"));
    return image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

} // namespace

TEST(OpenCVFaceDetector, FindsTheFaceInAPortrait)
{
    const QImage photo = facePhoto();
    ASSERT_FALSE(photo.isNull());
    const auto faces = OpenCVFaceDetector().detectFaces(photo);
    ASSERT_EQ(faces.size(), 1u);
    // The face lies about x 55…115, y 45…110 of the 192-pixel crop.
    const QRectF face = faces.front().box;
    EXPECT_TRUE(face.contains(QPointF(85, 80)));
    EXPECT_GT(face.width(), 40);
    EXPECT_LT(face.width(), 120);
    EXPECT_GT(faces.front().confidence, 0.5);
    EXPECT_LE(faces.front().confidence, 1.0);
}

TEST(OpenCVFaceDetector, FindsAFacePlacedAnywhereInALargerImage)
{
    QImage canvas(700, 400, QImage::Format_RGBA8888_Premultiplied);
    canvas.fill(Qt::white);
    QPainter(&canvas).drawImage(480, 150, facePhoto());
    const auto faces = OpenCVFaceDetector().detectFaces(canvas);
    // Placed in a larger picture the face is still found where it was drawn.
    ASSERT_FALSE(faces.empty());
    EXPECT_TRUE(std::any_of(faces.begin(), faces.end(),
        [](const ImageDetection& f) { return f.box.contains(QPointF(480 + 85, 150 + 80)); }));
}

TEST(OpenCVFaceDetector, LooksOnlyForFacesOfTheSizesAskedFor)
{
    // The face's square in the cascade is about 69 pixels.
    EXPECT_FALSE(OpenCVFaceDetector().detectFaces(facePhoto(), { 40, 160 }).empty());
    EXPECT_TRUE(OpenCVFaceDetector().detectFaces(facePhoto(), { 100, 0 }).empty());
    EXPECT_TRUE(OpenCVFaceDetector().detectFaces(facePhoto(), { 0, 40 }).empty());
}

TEST(OpenCVFaceDetector, PlainImageHasNoFaces)
{
    QImage image(300, 200, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::gray);
    EXPECT_TRUE(OpenCVFaceDetector().detectFaces(image).empty());
    EXPECT_TRUE(OpenCVFaceDetector().detectFaces(QImage()).empty());
}

TEST(OpenCVFaceDetector, MissingOrBrokenModelIsAnErrorNotSilence)
{
    EXPECT_THROW(
        OpenCVFaceDetector(QStringLiteral("/nonexistent/cascade.xml")).detectFaces(facePhoto()), RecognitionError);
    // Even an image too small to hold a face reports the missing model.
    EXPECT_THROW(
        OpenCVFaceDetector(QStringLiteral("/nonexistent/cascade.xml")).detectFaces(QImage()), RecognitionError);
    EXPECT_THROW(OpenCVFaceDetector(QStringLiteral(VEILBROOK_TEST_DATA "/README.md")).detectFaces(facePhoto()),
        RecognitionError);
}
