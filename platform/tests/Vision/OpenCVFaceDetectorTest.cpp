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

TEST(OpenCVFaceDetector, FindsEveryFaceOfAGroup)
{
    // Three people side by side, faces about 100 pixels wide, one a little
    // darker and one mirrored.
    const QImage portrait = facePhoto().scaled(240, 240, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage group(900, 420, QImage::Format_RGBA8888_Premultiplied);
    group.fill(QColor(0x8a, 0x96, 0x7c));
    QPainter painter(&group);
    painter.drawImage(40, 90, portrait);
    painter.setOpacity(0.8);
    painter.drawImage(330, 70, portrait);
    painter.setOpacity(1);
    painter.drawImage(620, 110, portrait.mirrored(true, false));
    painter.end();
    const auto faces = OpenCVFaceDetector().detectFaces(group);
    // The face sits about 110 px right and 100 px down in each portrait.
    for (const QPointF centre :
        { QPointF(40 + 106, 90 + 100), QPointF(330 + 106, 70 + 100), QPointF(620 + 134, 110 + 100) })
        EXPECT_TRUE(
            std::any_of(faces.begin(), faces.end(), [&](const ImageDetection& f) { return f.box.contains(centre); }))
            << centre.x() << "," << centre.y();
}

TEST(OpenCVFaceDetector, FindsAFaceTurnedToEitherSide)
{
    // The photographer of the camera photo looks down and to the side, which
    // the frontal cascade alone does not find.
    const QImage photo = QImage(QStringLiteral(VEILBROOK_SOURCE_DIR "/bench/data/photos/camera.jpg"))
                             .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    ASSERT_FALSE(photo.isNull());
    const QPointF face(218, 147);
    const auto found = OpenCVFaceDetector().detectFaces(photo);
    EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const ImageDetection& f) { return f.box.contains(face); }));
    const auto mirrored = OpenCVFaceDetector().detectFaces(photo.mirrored(true, false));
    const QPointF mirroredFace(photo.width() - face.x(), face.y());
    EXPECT_TRUE(std::any_of(
        mirrored.begin(), mirrored.end(), [&](const ImageDetection& f) { return f.box.contains(mirroredFace); }));
    // The profile box already holds the head: it is not grown like a frontal one.
    for (const ImageDetection& f : found)
        EXPECT_LT(f.box.width(), 0.6 * photo.width());
}

TEST(OpenCVFaceDetector, MissingProfileModelIsAnErrorToo)
{
    EXPECT_THROW(
        OpenCVFaceDetector(OpenCVFaceDetector::defaultCascadePath(), QStringLiteral("/nonexistent/profile.xml"))
            .detectFaces(facePhoto()),
        RecognitionError);
}
