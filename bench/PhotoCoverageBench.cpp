// Faces covered and pixels painted for nothing, over a labelled set of photos
// made from free-licence pictures (bench/data/photos, see its README):
// portraits pasted at many sizes, angles, lightings and places onto photos
// of things, and the photos of things alone.
//
// BM_FaceCoverage reports, for the face detector the pipeline uses:
//   faces, covered: labelled faces, and those whose square is at least 60 %
//     covered by the detector's boxes (grown as the redactor grows them);
//   recall: covered / faces;
//   fp_share_pct: painted pixels outside every labelled face (its square
//     grown by the hair and chin margin), as a share of all pixels.
// BM_TiltedFaceCoverage does the same with the portraits leaned further.
// BM_PhotoOverRedaction runs the whole image pass (text, faces, codes) over
// the photos of things without any face, text or code, natively and enlarged
// to 3000 by 2000 as a camera would give them, and over drawn woven cloth,
// and reports the painted share in all and per stage (text, face, code).
#include "VeilbrookKit/DetectionEngine.h"
#include "VeilbrookKit/ImageRedactionPipeline.h"
#include "VeilbrookKit/LibraryPipelines.h"
#include "VeilbrookKit/VisionFaceDetector.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <map>

using namespace veilbrook;

namespace {

const QString dataDir = QStringLiteral(VEILBROOK_SOURCE_DIR "/bench/data/photos/");

struct Portrait {
    const char* file;
    QRectF face; // the face's square in the file
};

// Face squares measured once in each file.
const Portrait portraits[] = {
    { "astronaut.jpg", QRectF(176, 66, 96, 96) },
    { "grace_hopper.jpg", QRectF(155, 105, 222, 222) },
    { "camera.jpg", QRectF(178, 100, 80, 95) },
};

const char* scenes[]
    = { "coffee.jpg", "chelsea.jpg", "rocket.jpg", "grass.jpg", "gravel.jpg", "brick.jpg", "coins.jpg" };

struct Photo {
    QImage image;
    std::vector<QRectF> faces;
    std::vector<QString> labels; // what each face is, for the list of misses
};

QImage loaded(const char* name)
{
    QImage image(dataDir + QString::fromLatin1(name));
    if (image.isNull())
        qFatal("missing bench photo %s", name);
    return image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

QImage lit(QImage patch, double factor)
{
    patch = patch.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < patch.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(patch.scanLine(y));
        for (int x = 0; x < patch.width(); ++x) {
            const QRgb c = row[x];
            row[x] = qRgb(std::min(255, int(qRed(c) * factor)), std::min(255, int(qGreen(c) * factor)),
                std::min(255, int(qBlue(c) * factor)));
        }
    }
    return patch;
}

// Cloth of dark threads crossing `pitch` pixels apart, turned by `degrees`,
// with darker knots where they cross.
QImage cloth(double pitch, double degrees)
{
    QImage image(1024, 768, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor(246, 246, 250));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(512, 384);
    painter.rotate(degrees);
    const double thread = pitch / 4.5;
    painter.setPen(QPen(QColor(70, 80, 150), thread));
    for (double at = -1300; at <= 1300; at += pitch) {
        painter.drawLine(QPointF(at, -1300), QPointF(at, 1300));
        painter.drawLine(QPointF(-1300, at), QPointF(1300, at));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(20, 25, 70));
    for (double y = -1300; y <= 1300; y += pitch)
        for (double x = -1300; x <= 1300; x += pitch)
            painter.drawRect(QRectF(x - thread, y - thread, 2 * thread, 2 * thread));
    painter.end();
    return image;
}

// Scenes with one to three portraits each, the same set every run; the
// portraits leaned up to 12 degrees either way, or, `tilted`, by 20 to 35.
std::vector<Photo> labelledPhotos(bool tilted = false)
{
    std::vector<Photo> photos;
    QRandomGenerator random(20261214);
    for (int i = 0; i < 28; ++i) {
        Photo photo {
            loaded(scenes[i % std::size(scenes)]).scaled(1280, 900, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), {}
        };
        QPainter painter(&photo.image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const int count = 1 + random.bounded(3);
        for (int k = 0; k < count; ++k) {
            const Portrait& portrait = portraits[random.bounded(int(std::size(portraits)))];
            const QImage source = loaded(portrait.file);
            const QRectF face = portrait.face;
            const QRectF crop
                = face.adjusted(-0.45 * face.width(), -0.5 * face.height(), 0.45 * face.width(), 0.6 * face.height())
                      .intersected(QRectF(source.rect()));
            const double side = 30 + random.bounded(210);
            const double scale = side / face.width();
            const double angle = tilted ? (random.bounded(2) == 1 ? 1 : -1) * (20 + random.bounded(15.0))
                                        : random.bounded(24.0) - 12.0;
            const bool mirrored = random.bounded(2) == 1;
            const double light = 0.55 + random.bounded(0.65);
            QImage patch = lit(source.copy(crop.toRect()), light);
            if (mirrored)
                patch = patch.mirrored(true, false);
            const QSizeF size(patch.width() * scale, patch.height() * scale);
            QPointF faceCentre = face.center() - crop.topLeft();
            if (mirrored)
                faceCentre.setX(crop.width() - faceCentre.x());
            for (int attempt = 0; attempt < 50; ++attempt) {
                const QPointF centre(size.width() / 2 + random.bounded(1280 - size.width()),
                    size.height() / 2 + random.bounded(900 - size.height()));
                const QPointF at = centre + faceCentre * scale - QPointF(size.width() / 2, size.height() / 2);
                const QRectF square(at.x() - side / 2, at.y() - side / 2, side, side);
                const bool clash = std::any_of(photo.faces.begin(), photo.faces.end(),
                    [&](const QRectF& f) { return f.adjusted(-side, -side, side, side).intersects(square); });
                if (clash)
                    continue;
                painter.save();
                painter.translate(centre);
                painter.rotate(angle);
                painter.drawImage(QRectF(QPointF(-size.width() / 2, -size.height() / 2), size), patch);
                painter.restore();
                photo.faces.push_back(square);
                photo.labels.push_back(QStringLiteral("%1 side %2 turned %3%4 lit %5")
                                           .arg(QString::fromLatin1(portrait.file))
                                           .arg(side, 0, 'f', 0)
                                           .arg(angle, 0, 'f', 1)
                                           .arg(mirrored ? QStringLiteral(" mirrored") : QString())
                                           .arg(light, 0, 'f', 2));
                break;
            }
        }
        painter.end();
        photos.push_back(std::move(photo));
    }
    if (!tilted)
        for (const Portrait& portrait : portraits)
            photos.push_back({ loaded(portrait.file), { portrait.face }, { QString::fromLatin1(portrait.file) } });
    return photos;
}

// The pixels the redactor would paint for these regions (each grown by 2).
QImage paintedMask(
    QSize size, const std::vector<DetectedEntity>& regions, const std::function<bool(const DetectedEntity&)>& which)
{
    QImage mask(size, QImage::Format_Grayscale8);
    mask.fill(0);
    QPainter painter(&mask);
    for (const DetectedEntity& e : regions)
        if (e.isEnabled && e.locus.isRegion() && which(e))
            painter.fillRect(e.locus.rect().adjusted(-2, -2, 2, 2), Qt::white);
    painter.end();
    return mask;
}

double share(const QImage& mask, const std::vector<QRectF>& exempt = {})
{
    qint64 painted = 0;
    for (int y = 0; y < mask.height(); ++y) {
        const uchar* row = mask.constScanLine(y);
        for (int x = 0; x < mask.width(); ++x) {
            if (!row[x])
                continue;
            const bool inFace = std::any_of(exempt.begin(), exempt.end(), [&](const QRectF& f) {
                return f.adjusted(-0.3 * f.width(), -0.4 * f.height(), 0.3 * f.width(), 0.5 * f.height())
                    .contains(x, y);
            });
            if (!inFace)
                ++painted;
        }
    }
    return static_cast<double>(painted) / (static_cast<double>(mask.width()) * mask.height());
}

void faceCoverage(benchmark::State& state, const std::vector<Photo>& photos)
{
    const VisionFaceDetector detector;
    int faces = 0, covered = 0;
    double falseShare = 0;
    for (auto _ : state) {
        faces = covered = 0;
        falseShare = 0;
        for (const Photo& photo : photos) {
            const auto found = detector.detect(DetectionInput::image(SendableImage(photo.image)), {});
            const QImage mask = paintedMask(photo.image.size(), found, [](const DetectedEntity&) { return true; });
            for (std::size_t k = 0; k < photo.faces.size(); ++k) {
                const QRectF& face = photo.faces[k];
                ++faces;
                qint64 inside = 0, all = 0;
                const QRect r = face.toRect().intersected(mask.rect());
                for (int y = r.top(); y <= r.bottom(); ++y)
                    for (int x = r.left(); x <= r.right(); ++x, ++all)
                        inside += mask.constScanLine(y)[x] ? 1 : 0;
                if (all > 0 && inside >= 0.6 * all)
                    ++covered;
                else
                    qInfo(
                        "missed: photo %d, %s", static_cast<int>(&photo - photos.data()), qPrintable(photo.labels[k]));
            }
            falseShare += share(mask, photo.faces);
        }
        falseShare /= static_cast<double>(photos.size());
    }
    state.counters["faces"] = faces;
    state.counters["covered"] = covered;
    state.counters["recall"] = faces ? static_cast<double>(covered) / faces : 0;
    state.counters["fp_share_pct"] = 100 * falseShare;
}
void BM_FaceCoverage(benchmark::State& state)
{
    faceCoverage(state, labelledPhotos());
}
BENCHMARK(BM_FaceCoverage)->Iterations(1)->Unit(benchmark::kSecond);

// The same with every portrait leaned 20 to 35 degrees.
void BM_TiltedFaceCoverage(benchmark::State& state)
{
    faceCoverage(state, labelledPhotos(true));
}
BENCHMARK(BM_TiltedFaceCoverage)->Iterations(1)->Unit(benchmark::kSecond);

void BM_PhotoOverRedaction(benchmark::State& state)
{
    std::vector<QImage> photos;
    for (const char* scene : scenes) {
        const QImage photo = loaded(scene);
        photos.push_back(photo);
        photos.push_back(photo.scaled(3000, 2000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    for (const auto& [pitch, degrees] : { std::pair { 12.0, 45.0 }, std::pair { 14.0, 0.0 }, std::pair { 9.0, 30.0 } })
        photos.push_back(cloth(pitch, degrees));
    const ImageRedactionPipeline pipeline { DetectionEngine(libraryDetectors()) };
    std::map<std::string, double> shares;
    for (auto _ : state) {
        shares.clear();
        for (const QImage& photo : photos) {
            const ImageRegionScan scan = pipeline.detectRegions(photo);
            shares["all"] += share(paintedMask(photo.size(), scan.regions, [](const DetectedEntity&) { return true; }));
            shares["face"] += share(paintedMask(
                photo.size(), scan.regions, [](const DetectedEntity& e) { return e.source == DetectionSource::face; }));
            shares["code"] += share(paintedMask(photo.size(), scan.regions,
                [](const DetectedEntity& e) { return e.source == DetectionSource::vision; }));
            shares["text"] += share(paintedMask(photo.size(), scan.regions, [](const DetectedEntity& e) {
                return e.source != DetectionSource::face && e.source != DetectionSource::vision;
            }));
        }
    }
    for (const auto& [stage, total] : shares)
        state.counters["painted_pct_" + stage] = 100 * total / static_cast<double>(photos.size());
}
BENCHMARK(BM_PhotoOverRedaction)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
