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
// BM_TiltedFaceCoverage does the same with the portraits leaned further, and
// BM_SteepFaceCoverage with them leaned 30 to 45 degrees.
// BM_PhotoOverRedaction runs the whole image pass (text, faces, codes) over
// the photos of things without any face, text or code, natively and enlarged
// to 3000 by 2000 as a camera would give them, and over drawn woven cloth,
// and reports the painted share in all and per stage (text, face, code).
// BM_CodeFreeSceneOverRedaction draws code-free scenes a camera meets (signs,
// tiles and checks turned a little, fences, blinds, keyboards, shelves of
// books, plaid) and reports the share the code pass paints on each kind.
// BM_CodesInPhotos puts codes drawn by zint into the photos the way a camera
// sees them (seen at a slant, blurred, faint, partly covered, small in a
// large picture), covers what the code pass finds, and counts per kind of
// scene the codes another reader still decodes: ZXing with each of its
// binarizers, upright and inverted, and ZBar.
#include "VeilbrookKit/DetectionEngine.h"
#include "VeilbrookKit/ImageRedactionPipeline.h"
#include "VeilbrookKit/LibraryPipelines.h"
#include "VeilbrookKit/VisionBarcodeDetector.h"
#include "VeilbrookKit/VisionFaceDetector.h"
#include "VeilbrookPlatform/ZBarSymbolReader.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// How far the portraits of a set lean.
enum class Lean { little, tilted, steep };

// Scenes with one to three portraits each, the same set every run; the
// portraits leaned up to 12 degrees either way, or, `tilted`, by 20 to 35,
// or, `steep`, by 30 to 45.
std::vector<Photo> labelledPhotos(Lean lean = Lean::little)
{
    const bool tilted = lean != Lean::little;
    const double leastLean = lean == Lean::steep ? 30 : 20;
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
            const double angle = tilted ? (random.bounded(2) == 1 ? 1 : -1) * (leastLean + random.bounded(15.0))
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
    faceCoverage(state, labelledPhotos(Lean::tilted));
}
BENCHMARK(BM_TiltedFaceCoverage)->Iterations(1)->Unit(benchmark::kSecond);

// The same with every portrait leaned 30 to 45 degrees.
void BM_SteepFaceCoverage(benchmark::State& state)
{
    faceCoverage(state, labelledPhotos(Lean::steep));
}
BENCHMARK(BM_SteepFaceCoverage)->Iterations(1)->Unit(benchmark::kSecond);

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

// A symbol drawn by zint at `scale`, black on white.
QImage zintSymbol(const char* type, const char* data, double scale, const QStringList& more = {})
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("symbol.png"));
    QProcess zint;
    zint.start(QStringLiteral("zint"),
        QStringList { QStringLiteral("-b"), QString::fromLatin1(type), QStringLiteral("-d"), QString::fromLatin1(data),
            QStringLiteral("--scale=%1").arg(scale), QStringLiteral("-o"), out }
            + more);
    if (!zint.waitForFinished(30000) || zint.exitStatus() != QProcess::NormalExit || zint.exitCode() != 0)
        qFatal("zint could not draw a symbol of type %s", type);
    return QImage(out).convertToFormat(QImage::Format_RGB32);
}

struct CodeKind {
    const char* name;
    const char* type; // zint's number of the symbology
    const char* data;
    double scale; // zint's scale for a code seen from a hand's length
    QStringList more;
};

const CodeKind codeKinds[] = {
    { "qr", "58", "Tessa Varnell MRN 4471220 DOB 1957-03-14", 3, {} },
    { "datamatrix", "71", "MRN 4471-220 Tessa Varnell", 3, {} },
    { "aztec", "92", "MRN 4471-220 Tessa Varnell", 3, {} },
    { "pdf417", "55", "Tessa Varnell 4471220 1957-03-14", 2, {} },
    { "ean13", "13", "590123412345", 2.5, {} },
    { "upca", "34", "03600029145", 2.5, {} },
    { "code128", "20", "MRN4471220", 2, {} },
    { "code39", "8", "MRN4471220", 2, {} },
    { "databar_expanded", "31", "[01]98898765432106[3202]012345", 2, {} },
    { "databar_stacked", "81", "[01]98898765432106[3202]012345[15]991231", 2, { QStringLiteral("--cols=2") } },
};

// The ways a camera shows a code.
const char* codeLooks[] = { "flat", "slant", "turned", "blur", "faint", "covered", "small", "slant_blur" };

// `image` blurred by shrinking it by `factor` and enlarging it back.
QImage blurred(const QImage& image, double factor)
{
    return image.scaled(image.size() * factor, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// A code on its white label, in one of the photos, seen as `look` has it;
// `labelArea` is set to the label's box in the photo.
QImage codeScene(const CodeKind& kind, const QString& look, int index, QRectF& labelArea)
{
    QRandomGenerator random(static_cast<quint32>(7919 * index + 17));
    const bool small = look == QLatin1String("small");
    QImage symbol = zintSymbol(kind.type, kind.data, small ? 1 : kind.scale, kind.more);
    if (small)
        symbol = symbol.scaled(symbol.size() * 0.75, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int pad = std::max(12, std::min(symbol.width(), symbol.height()) / 6);
    QImage label(symbol.size() + QSize(2 * pad, 2 * pad), QImage::Format_RGB32);
    label.fill(QColor(248, 246, 240));
    {
        QPainter painter(&label);
        painter.drawImage(pad, pad, symbol);
    }
    if (look == QLatin1String("faint")) {
        // Grey print on a shaded label.
        for (int y = 0; y < label.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(label.scanLine(y));
            for (int x = 0; x < label.width(); ++x) {
                const int g = qGray(row[x]);
                const int v = 118 + (g * 52) / 255;
                row[x] = qRgb(v, v - 2, v - 6);
            }
        }
    }
    const QSize size = small ? QSize(3000, 2000) : QSize(1600, 1200);
    QImage scene = loaded(scenes[index % std::size(scenes)])
                       .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_RGB32);
    QPainter painter(&scene);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(
        size.width() * (0.3 + 0.4 * random.generateDouble()), size.height() * (0.3 + 0.4 * random.generateDouble()));
    QTransform place;
    const QRectF r(QPointF(0, 0), QSizeF(label.size()));
    if (look == QLatin1String("slant") || look == QLatin1String("slant_blur")) {
        // The label's far side a third shorter, as a label on a box seen from aside.
        const double w = r.width(), h = r.height();
        const QPolygonF quad { QPointF(0, 0), QPointF(w * 0.8, h * 0.17), QPointF(w * 0.8, h * 0.83), QPointF(0, h) };
        QTransform::quadToQuad(QPolygonF(r).mid(0, 4), quad, place);
        place = place * QTransform().translate(-w * 0.4, -h / 2).rotate(random.bounded(2) ? 14 : -14);
    } else if (look == QLatin1String("turned")) {
        place = QTransform().translate(-r.width() / 2, -r.height() / 2).rotate(20 + random.bounded(20.0));
    } else {
        place = QTransform().translate(-r.width() / 2, -r.height() / 2);
    }
    painter.setTransform(place * QTransform::fromTranslate(centre.x(), centre.y()));
    labelArea = painter.transform().mapRect(r);
    painter.drawImage(0, 0, label);
    if (look == QLatin1String("covered")) {
        // A thumb over a corner of the symbol, away from the finder patterns.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(196, 150, 120));
        const QRectF ink(pad, pad, symbol.width(), symbol.height());
        painter.drawEllipse(QRectF(
            ink.left() + ink.width() * 0.72, ink.top() + ink.height() * 0.62, ink.width() * 0.5, ink.height() * 0.7));
    }
    painter.end();
    if (look == QLatin1String("blur") || look == QLatin1String("slant_blur"))
        scene = blurred(scene, 0.45);
    return scene;
}

// Reads made by readInChild that ended in an abort.
int childAborts = 0;

// The valid symbols the library reads in `view`, read in a child process;
// -1 when the child did not exit.
int readInChild(const ZXing::ImageView& view, const ZXing::DecodeHints& hints)
{
    const pid_t child = fork();
    if (child == 0) {
        int read = 0;
        for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints))
            read += result.isValid() ? 1 : 0;
        _exit(std::min(read, 100));
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        qFatal("could not read in a child process");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// How many symbols some reader decodes in `image`: ZXing with every
// binarizer it has, on the picture and its negative, and ZBar on both. ZBar
// reads count only on the code's label, `labelArea`: with every symbology on
// it reads two-digit add-ons in wood grain of the photos, which no cover of
// the code can remove.
int decodedSymbols(const QImage& image, const QRectF& labelArea)
{
    QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    QImage negative = grey.copy();
    negative.invertPixels();
    int most = 0;
    const ZXing::BarcodeFormats dataBar = ZXing::BarcodeFormat::DataBar | ZXing::BarcodeFormat::DataBarExpanded;
    const ZXing::BarcodeFormats others = ZXing::BarcodeFormat::MatrixCodes | ZXing::BarcodeFormat::Codabar
        | ZXing::BarcodeFormat::Code39 | ZXing::BarcodeFormat::Code93 | ZXing::BarcodeFormat::Code128
        | ZXing::BarcodeFormat::EAN8 | ZXing::BarcodeFormat::EAN13 | ZXing::BarcodeFormat::ITF
        | ZXing::BarcodeFormat::UPCA | ZXing::BarcodeFormat::UPCE;
    for (const QImage* picture : { &grey, &negative }) {
        const ZXing::ImageView view(picture->constBits(), picture->width(), picture->height(), ZXing::ImageFormat::Lum,
            static_cast<int>(picture->bytesPerLine()));
        for (const auto binarizer :
            { ZXing::Binarizer::LocalAverage, ZXing::Binarizer::GlobalHistogram, ZXing::Binarizer::FixedThreshold }) {
            int count = 0;
            // Stacked DataBar symbols are read one at a time. Each read runs
            // in a child process: the library compares two linear results
            // read over several lines and aborts, which it does only on a
            // symbol it read.
            for (const bool stacked : { false, true }) {
                ZXing::DecodeHints hints;
                hints.setFormats(stacked ? dataBar : others);
                hints.setTryHarder(true);
                hints.setTryRotate(true);
                hints.setTryDownscale(true);
                hints.setBinarizer(binarizer);
                if (stacked) {
                    hints.setMaxNumberOfSymbols(1);
                    hints.setMinLineCount(1);
                }
                int read = readInChild(view, hints);
                if (read < 0) {
                    // The library aborted comparing two results, so it read
                    // one: asked for a single symbol it compares none.
                    hints.setMaxNumberOfSymbols(1);
                    read = readInChild(view, hints);
                    ++childAborts;
                }
                // Still aborting: counted as read.
                count += read < 0 ? 1 : read;
            }
            most = std::max(most, count);
        }
        const QRectF near = labelArea.adjusted(-16, -16, 16, 16);
        int onLabel = 0;
        for (const ZBarSymbol& symbol : zbarSymbols(*picture))
            onLabel += std::any_of(symbol.points.begin(), symbol.points.end(),
                           [&](const QPointF& p) { return near.contains(p); })
                ? 1
                : 0;
        most = std::max(most, onLabel);
    }
    return most;
}

void BM_CodesInPhotos(benchmark::State& state)
{
    const VisionBarcodeDetector detector;
    std::map<std::string, std::pair<int, int>> byLook; // codes decodable before, after
    for (auto _ : state) {
        byLook.clear();
        int index = 0;
        for (const char* look : codeLooks)
            for (const CodeKind& kind : codeKinds) {
                QRectF labelArea;
                QImage scene = codeScene(kind, QString::fromLatin1(look), index++, labelArea);
                if (decodedSymbols(scene, labelArea) == 0)
                    continue; // no reader sees it: nothing to hide
                auto& [codes, left] = byLook[look];
                ++codes;
                const auto found = detector.detect(DetectionInput::image(SendableImage(scene)), {});
                QPainter painter(&scene);
                for (const DetectedEntity& e : found)
                    painter.fillRect(e.locus.rect().adjusted(-2, -2, 2, 2), Qt::black);
                painter.end();
                const int abortsBefore = childAborts;
                if (decodedSymbols(scene, labelArea) > 0) {
                    ++left;
                    qInfo("still decodable: %s %s%s", kind.name, look,
                        childAborts > abortsBefore ? " (a read aborted)" : "");
                    const QByteArray keep = qgetenv("VEILBROOK_BENCH_KEEP");
                    if (!keep.isEmpty())
                        scene.save(
                            QStringLiteral("%1/%2_%3.png")
                                .arg(QString::fromLocal8Bit(keep), QLatin1String(kind.name), QLatin1String(look)));
                    for (const DetectedEntity& e : found) {
                        const QRectF b = e.locus.rect();
                        qInfo("  covered %.0f,%.0f %.0fx%.0f", b.x(), b.y(), b.width(), b.height());
                    }
                }
            }
    }
    int codes = 0, left = 0;
    for (const auto& [look, counts] : byLook) {
        state.counters[look + "_codes"] = counts.first;
        state.counters[look + "_left"] = counts.second;
        codes += counts.first;
        left += counts.second;
    }
    state.counters["codes"] = codes;
    state.counters["left"] = left;
}
BENCHMARK(BM_CodesInPhotos)->Iterations(1)->Unit(benchmark::kSecond);

// Code-free scenes a camera meets, drawn at 1280 by 960.
QImage codeFreeScene(const QString& kind)
{
    QRandomGenerator random(qHash(kind));
    QImage image(1280, 960, QImage::Format_RGB32);
    image.fill(QColor(232, 228, 220));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    auto grey = [&](int low, int high) {
        const int v = low + random.bounded(high - low);
        return QColor(v, v - random.bounded(10), v - random.bounded(20));
    };
    if (kind == QLatin1String("checks")) {
        // Large checks, turned a little, as a tablecloth or a chessboard.
        painter.translate(640, 480);
        painter.rotate(12);
        for (int y = -1000; y < 1000; y += 32)
            for (int x = -1000; x < 1000; x += 32)
                if (((x + y) / 32) % 2 == 0)
                    painter.fillRect(QRectF(x, y, 32, 32), QColor(30, 30, 34));
    } else if (kind == QLatin1String("tiles")) {
        painter.translate(640, 480);
        painter.rotate(-8);
        for (int y = -1000; y < 1000; y += 44)
            for (int x = -1000; x < 1000; x += 44)
                painter.fillRect(QRectF(x + 3, y + 3, 38, 38), grey(150, 250));
    } else if (kind == QLatin1String("fence")) {
        painter.drawImage(image.rect(), loaded("grass.jpg"));
        for (int x = 10; x < 1280; x += 34)
            painter.fillRect(QRectF(x, 120 + (x % 3) * 6, 22, 760), QColor(238, 236, 228));
        painter.fillRect(QRectF(0, 260, 1280, 18), QColor(210, 206, 196));
        painter.fillRect(QRectF(0, 700, 1280, 18), QColor(210, 206, 196));
    } else if (kind == QLatin1String("blinds")) {
        for (int y = 0; y < 960; y += 22)
            painter.fillRect(QRectF(0, y, 1280, 4), QColor(60, 55, 50));
    } else if (kind == QLatin1String("keyboard")) {
        image.fill(QColor(40, 40, 44));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(18);
        painter.setFont(font);
        const QString keys = QStringLiteral("QWERTYUIOPASDFGHJKLZXCVBNM1234567890");
        int k = 0;
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 14; ++col) {
                const QRectF key(120 + col * 74 + row * 18, 200 + row * 74, 64, 64);
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor(24, 24, 26));
                painter.drawRoundedRect(key, 8, 8);
                painter.setPen(QColor(230, 230, 230));
                painter.drawText(key.adjusted(10, 8, 0, 0), keys.mid(k++ % keys.size(), 1));
            }
    } else if (kind == QLatin1String("shelf")) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        painter.setFont(font);
        for (int shelf = 0; shelf < 3; ++shelf) {
            const double base = 300 + shelf * 310;
            painter.fillRect(QRectF(0, base, 1280, 14), QColor(90, 60, 40));
            for (double x = 8; x < 1270;) {
                const double w = 18 + random.bounded(28);
                const double h = 180 + random.bounded(100);
                painter.fillRect(QRectF(x, base - h, w - 2, h), grey(20, 230));
                painter.save();
                painter.translate(x + w / 2 + 4, base - 12);
                painter.rotate(-90);
                painter.setPen(QColor(250, 250, 240));
                painter.drawText(QPointF(0, 0), QStringLiteral("Volume %1").arg(random.bounded(40)));
                painter.restore();
                x += w;
            }
        }
    } else if (kind == QLatin1String("plaid")) {
        for (int x = 0; x < 1280; x += 48) {
            painter.fillRect(QRectF(x, 0, 16, 960), QColor(140, 20, 30, 150));
            painter.fillRect(QRectF(x + 24, 0, 4, 960), QColor(20, 20, 60, 200));
        }
        for (int y = 0; y < 960; y += 48) {
            painter.fillRect(QRectF(0, y, 1280, 16), QColor(20, 60, 30, 150));
            painter.fillRect(QRectF(0, y + 24, 1280, 4), QColor(20, 20, 60, 200));
        }
    } else if (kind == QLatin1String("sign")) {
        painter.drawImage(image.rect(), loaded("brick.jpg"));
        painter.translate(640, 480);
        painter.rotate(-5);
        painter.fillRect(QRectF(-460, -260, 920, 520), QColor(20, 90, 50));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setBold(true);
        font.setPixelSize(96);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QPointF(-420, -120), QStringLiteral("NO PARKING"));
        font.setPixelSize(64);
        painter.setFont(font);
        painter.drawText(QPointF(-420, 20), QStringLiteral("MON-FRI 8AM-6PM"));
        painter.drawText(QPointF(-420, 140), QStringLiteral("EXIT 12 > 400 m"));
    } else if (kind == QLatin1String("page")) {
        // A printed page photographed at a slant.
        QFont font(QStringLiteral("DejaVu Serif"));
        font.setPixelSize(13);
        painter.setFont(font);
        painter.translate(640, 480);
        painter.rotate(3);
        painter.fillRect(QRectF(-520, -440, 1040, 880), QColor(250, 250, 246));
        painter.setPen(QColor(30, 30, 30));
        for (int line = 0; line < 48; ++line)
            painter.drawText(QPointF(-490, -410 + line * 17),
                QStringLiteral("The committee met on the third day and reviewed the minutes of the last meeting, "
                               "the budget and the plans."));
    } else if (kind == QLatin1String("mesh")) {
        painter.translate(640, 480);
        painter.rotate(20);
        painter.setPen(QPen(QColor(50, 50, 50), 2));
        for (int at = -1000; at < 1000; at += 9) {
            painter.drawLine(QPointF(at, -1000), QPointF(at, 1000));
            painter.drawLine(QPointF(-1000, at), QPointF(1000, at));
        }
    }
    painter.end();
    return image;
}

const char* codeFreeKinds[]
    = { "checks", "tiles", "fence", "blinds", "keyboard", "shelf", "plaid", "sign", "page", "mesh" };

void BM_CodeFreeSceneOverRedaction(benchmark::State& state)
{
    const VisionBarcodeDetector detector;
    for (auto _ : state)
        for (const char* kind : codeFreeKinds) {
            const QImage scene = codeFreeScene(QString::fromLatin1(kind));
            const auto found = detector.detect(DetectionInput::image(SendableImage(scene)), {});
            state.counters[std::string("painted_pct_") + kind]
                = 100 * share(paintedMask(scene.size(), found, [](const DetectedEntity&) { return true; }));
        }
}
BENCHMARK(BM_CodeFreeSceneOverRedaction)->Iterations(1)->Unit(benchmark::kSecond);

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
