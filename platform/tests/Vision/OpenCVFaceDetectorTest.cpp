#include "VeilbrookPlatform/OpenCVFaceDetector.h"

#include "VeilbrookPlatform/RecognitionError.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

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

// Loaded models are kept for later detections and lent to one scan at a
// time: detections run again, and several at once on threads that come and
// go, find what one alone finds.
TEST(OpenCVFaceDetector, FindsTheSameFacesAgainAndSeveralAtOnce)
{
    const QImage photo = facePhoto();
    ASSERT_FALSE(photo.isNull());
    const auto boxes = [](const std::vector<ImageDetection>& faces) {
        std::vector<QRectF> out;
        for (const ImageDetection& f : faces)
            out.push_back(f.box);
        return out;
    };
    const std::vector<QRectF> alone = boxes(OpenCVFaceDetector().detectFaces(photo));
    ASSERT_EQ(alone.size(), 1u);
    for (int round = 0; round < 2; ++round) {
        std::vector<std::vector<QRectF>> found(6);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < found.size(); ++i)
            threads.emplace_back([&, i] { found[i] = boxes(OpenCVFaceDetector().detectFaces(photo)); });
        for (std::thread& t : threads)
            t.join();
        for (const auto& each : found)
            EXPECT_EQ(each, alone) << "round " << round;
    }
    // A model that cannot be read is never kept in place of one.
    EXPECT_THROW(
        OpenCVFaceDetector(QStringLiteral("/nonexistent/cascade.xml")).detectFaces(facePhoto()), RecognitionError);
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

// Gravel, coffee beans and grass fire the upright frontal cascade here and
// there with a few hits, at the sizes of a face in a photo; none of them is
// a face.
TEST(OpenCVFaceDetector, TexturesOfThingsAreNoFaces)
{
    for (const char* scene : { "gravel.jpg", "coffee.jpg", "grass.jpg" }) {
        const QImage photo = QImage(QStringLiteral(VEILBROOK_SOURCE_DIR "/bench/data/photos/") + QLatin1String(scene))
                                 .scaled(1280, 900, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        ASSERT_FALSE(photo.isNull()) << scene;
        for (const ImageDetection& face : OpenCVFaceDetector().detectFaces(photo))
            ADD_FAILURE() << scene << ": a face at " << face.box.x() << "," << face.box.y() << " " << face.box.width()
                          << " by " << face.box.height();
    }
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

TEST(OpenCVFaceDetector, FindsAFaceTiltedEitherWay)
{
    // The portrait leaned 20 to 35 degrees, as a head on one side or a photo
    // pinned askew, on a ground that continues its edges; upright it is found
    // by the plain scan.
    const QImage photo = facePhoto();
    for (const double degrees : { -35.0, -28.0, -20.0, 20.0, 28.0, 35.0 }) {
        QImage canvas(420, 420, QImage::Format_RGBA8888_Premultiplied);
        canvas.fill(QColor(0x6d, 0x74, 0x80));
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QTransform turn = QTransform().translate(210, 210).rotate(degrees).translate(-96, -96);
        painter.setTransform(turn);
        painter.drawImage(0, 0, photo);
        painter.end();
        // The face's middle, about (85, 80) of the crop, where it now lies.
        const QPointF centre = turn.map(QPointF(85, 80));
        const auto faces = OpenCVFaceDetector().detectFaces(canvas);
        const auto found
            = std::find_if(faces.begin(), faces.end(), [&](const ImageDetection& f) { return f.box.contains(centre); });
        ASSERT_NE(found, faces.end()) << "turned " << degrees;
        // Its box holds the face, turned, and not the whole picture.
        EXPECT_GT(found->box.width(), 60) << "turned " << degrees;
        EXPECT_LT(found->box.width(), 200) << "turned " << degrees;
        EXPECT_EQ(faces.size(), 1u) << "turned " << degrees;
    }
}

namespace {

// `photo` turned by `degrees` about the middle of a 420-pixel square of a
// plain grey ground; `at` is moved to where it lands.
QImage tiltedOnGround(const QImage& photo, double degrees, QPointF& at)
{
    QImage canvas(420, 420, QImage::Format_RGBA8888_Premultiplied);
    canvas.fill(QColor(0x6d, 0x74, 0x80));
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QTransform turn
        = QTransform().translate(210, 210).rotate(degrees).translate(-photo.width() / 2.0, -photo.height() / 2.0);
    painter.setTransform(turn);
    painter.drawImage(0, 0, photo);
    painter.end();
    at = turn.map(at);
    return canvas;
}

} // namespace

TEST(OpenCVFaceDetector, FindsFacesTiltedFurtherAndTiltedProfiles)
{
    // A face leaned 40 to 50 degrees, past the reach of the copies turned
    // least, and the photographer's profile of the camera photo leaned 35
    // degrees, past the reach of the upright profile scans.
    struct Case {
        const char* name;
        QImage photo;
        QPointF face; // the face's middle in the photo
        double degrees;
    };
    const QImage profile = QImage(QStringLiteral(VEILBROOK_SOURCE_DIR "/bench/data/photos/camera.jpg"))
                               .convertToFormat(QImage::Format_RGBA8888_Premultiplied)
                               .copy(120, 40, 200, 200);
    ASSERT_FALSE(profile.isNull());
    const Case cases[] = {
        { "face", facePhoto(), QPointF(85, 80), -50 },
        { "face", facePhoto(), QPointF(85, 80), -40 },
        { "face", facePhoto(), QPointF(85, 80), 40 },
        { "face", facePhoto(), QPointF(85, 80), 50 },
        { "profile", profile, QPointF(218 - 120, 147 - 40), -35 },
        { "profile", profile, QPointF(218 - 120, 147 - 40), 35 },
        { "mirrored profile", profile.mirrored(true, false), QPointF(200 - (218 - 120), 147 - 40), 35 },
    };
    for (const Case& c : cases) {
        QPointF centre = c.face;
        const QImage canvas = tiltedOnGround(c.photo, c.degrees, centre);
        const auto faces = OpenCVFaceDetector().detectFaces(canvas);
        const auto found
            = std::find_if(faces.begin(), faces.end(), [&](const ImageDetection& f) { return f.box.contains(centre); });
        ASSERT_NE(found, faces.end()) << c.name << " turned " << c.degrees;
        // Its box is the face's, turned, not the whole picture.
        EXPECT_LT(found->box.width(), 260) << c.name << " turned " << c.degrees;
    }
}

// The portrait lit hard: its levels stretched so that its shadows are black
// and its lights white, as a photo printed in a newsletter and scanned.
QImage hardLit(const QImage& photo)
{
    QImage grey = photo.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        uchar* row = grey.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            row[x] = static_cast<uchar>(std::clamp((row[x] - 70) * 255 / 110, 0, 255));
    }
    return grey.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// The screen as a camera sees it: softened by the lens, then grainy.
QImage photographed(const QImage& screen)
{
    QImage photo = screen.scaled(screen.size() * 3 / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .scaled(screen.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_RGB32);
    std::uint32_t seed = 4711;
    for (int y = 0; y < photo.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = static_cast<int>(seed >> 28) - 8;
            const QRgb c = row[x];
            row[x] = qRgb(std::clamp(qRed(c) + noise, 0, 255), std::clamp(qGreen(c) + noise, 0, 255),
                std::clamp(qBlue(c) + noise, 0, 255));
        }
    }
    return photo;
}

TEST(OpenCVFaceDetector, FindsAvatarsAmongTheTextOfAScreen)
{
    // A screen of text lines with two avatars: one full size between the
    // lines, one small in a corner, cut by the picture's edge. Text and
    // flat ground are not looked through, whatever the size of the print,
    // softened and grainy as a photographed screen's; the photos and what
    // is around them are, however hard they are lit.
    struct Case {
        const char* name;
        int pixelSize;
        bool hard;
        bool photo = false;
    };
    for (const Case& c :
        { Case { "small print", 13, false }, Case { "large print", 28, false }, Case { "heavy print", 40, false },
            Case { "large print, hard-lit portraits", 28, true }, Case { "photographed screen", 18, false, true },
            Case { "photographed screen, hard-lit portraits", 18, true, true } }) {
        QImage screen(1280, 800, QImage::Format_RGBA8888_Premultiplied);
        screen.fill(QColor(250, 250, 250));
        QPainter painter(&screen);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(c.pixelSize);
        font.setBold(c.pixelSize > 30);
        painter.setFont(font);
        painter.setPen(QColor(30, 30, 30));
        for (int y = c.pixelSize + 7; y < 800; y += c.pixelSize + 7)
            painter.drawText(
                10, y, QStringLiteral("Patient Margaret Thompson phone (415) 555-0142 seen 03/14/2021 at 42 Oak St"));
        const QImage photo = c.hard ? hardLit(facePhoto()) : facePhoto();
        painter.drawImage(700, 300, photo);
        const QImage small = photo.scaled(110, 110, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(1280 - 100, 800 - 95, small);
        painter.end();
        if (c.photo)
            screen = photographed(screen);
        const auto faces = OpenCVFaceDetector().detectFaces(screen);
        for (const QPointF centre : { QPointF(700 + 85, 300 + 80), QPointF(1280 - 100 + 49, 800 - 95 + 46) })
            EXPECT_TRUE(std::any_of(
                faces.begin(), faces.end(), [&](const ImageDetection& f) { return f.box.contains(centre); }))
                << c.name << ": " << centre.x() << "," << centre.y();
    }
}

TEST(OpenCVFaceDetector, MissingProfileModelIsAnErrorToo)
{
    EXPECT_THROW(
        OpenCVFaceDetector(OpenCVFaceDetector::defaultCascadePath(), QStringLiteral("/nonexistent/profile.xml"))
            .detectFaces(facePhoto()),
        RecognitionError);
}
