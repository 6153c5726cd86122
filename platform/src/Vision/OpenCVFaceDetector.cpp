#include "VeilbrookPlatform/OpenCVFaceDetector.h"

#include "LentModels.h"
#include "VeilbrookPlatform/Parallel.h"
#include "VeilbrookPlatform/RecognitionError.h"

#include <QFile>
#include <QFileInfo>
#include <QTransform>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace veilbrook {

namespace {

// Smallest face looked for, in pixels: a small avatar in a screenshot.
constexpr int minimumFaceSide = 20;

// The scan's step between face sizes and the number of neighbouring hits a
// face needs. Measured over a labelled photo set (bench/PhotoCoverageBench):
// coarser steps missed faces between two sizes, fewer neighbours painted
// texture.
constexpr double scaleStep = 1.1;
constexpr int neighbours = 3;

// The upright frontal scan fires on heaped coins, gravel, coffee beans and
// grass with four or five neighbouring hits, at the sizes of a face in a
// photo; faces of those sizes gather ten and more, and those that gather
// fewer (a face tilted or turned) are found by the turned scans as well.
// From the profile scans' size on, its faces need more than this many
// neighbours; smaller faces (an avatar, a face far off) gather fewer hits
// and keep the scan's own number.
constexpr int largeFaceNeighbours = 5;

// Turned faces: the profile cascade fires on texture more readily than the
// frontal one, so its hits need more neighbours, and it looks only for faces
// of at least this side, below which the frontal cascade still finds most
// faces; that keeps its two scans (the image and its mirror image) at about
// two thirds of the cost of one frontal scan. A coarser step missed turned
// faces between two sizes.
constexpr int minimumProfileSide = 48;
constexpr double profileScaleStep = 1.1;
constexpr int profileNeighbours = 5;

// Tilted faces (a head leaning to one side, a photo placed at an angle): the
// frontal cascade finds faces up to about 15 degrees off upright, so it also
// runs on copies of the picture turned by each of these angles either way,
// which bring faces tilted by about 10 to 60 degrees upright. The profile
// cascade, which holds a face up to about 25 degrees off upright, runs on
// the copies turned by the first of them, so that a profile tilted up to
// about 50 degrees is found too. Hits on turned copies need more neighbours
// than the profile scans' (turned texture fires the cascades more readily),
// and the scans look only for faces from the profile scans' size.
constexpr std::array<double, 2> turnDegrees { 25, 45 };
constexpr int turnedNeighbours = 6;
// The copies turned furthest fire on gravel and heaped coins more readily
// still; more neighbours there kept the faces and halved that paint.
constexpr int steepNeighbours = 9;

void requireModelFile(const QString& path)
{
    if (!QFileInfo(path).isFile())
        throw RecognitionError("Face detection cannot run: the face model " + path.toStdString() + " is missing");
}

// Each scan borrows a classifier of its own; loading one reads and parses
// its model file, which costs more than scanning a small picture.
std::unique_ptr<cv::CascadeClassifier> loadClassifier(const QString& path)
{
    requireModelFile(path);
    auto classifier = std::make_unique<cv::CascadeClassifier>();
    bool loaded = false;
    try {
        loaded = classifier->load(QFile::encodeName(path).toStdString());
    } catch (const cv::Exception&) {
        loaded = false;
    }
    if (!loaded || classifier->empty())
        throw RecognitionError("Face detection cannot run: the face model " + path.toStdString() + " cannot be read");
    return classifier;
}

// More than scans ever run at once.
class BorrowedClassifier : public LentModel<cv::CascadeClassifier, 32> {
public:
    explicit BorrowedClassifier(const QString& path)
        : LentModel(path, [&] { return loadClassifier(path); })
    {
    }
};

// The frontal cascade's box runs from the brows to the mouth; the face it
// reports reaches from the hairline to below the chin.
QRectF wholeFace(const QRectF& r)
{
    return QRectF(r.x() - 0.1 * r.width(), r.y() - 0.15 * r.height(), 1.2 * r.width(), 1.4 * r.height());
}

// The cascade's stage weight of a detection, or the number of hits it
// gathered, mapped onto 0…1: towards 1 the more clearly it passed.
double confidenceOf(double weight)
{
    return 1.0 / (1.0 + std::exp(-weight / 2.0));
}

struct Scan {
    const QString* model;
    bool mirrored;
    int minimumSide;
    double step;
    int neighbours;
    bool frontal;
    double degrees = 0; // the picture is turned by this much (clockwise) first
    int largeFaceNeighbours = 0; // when set, faces from the profile scans' size need more hits than `neighbours`
};

// `view` turned by `degrees` about its centre onto a canvas that holds all
// of it, its edges carried out to the corners; `toCanvas` maps the
// picture's points onto the canvas.
cv::Mat turnedView(const cv::Mat& view, double degrees, cv::Mat& toCanvas)
{
    const cv::Point2f centre(static_cast<float>(view.cols) / 2, static_cast<float>(view.rows) / 2);
    // OpenCV turns anticlockwise for positive angles on a downward y axis.
    toCanvas = cv::getRotationMatrix2D(centre, -degrees, 1.0);
    const cv::Rect2f bounds
        = cv::RotatedRect(centre, cv::Size2f(view.size()), static_cast<float>(degrees)).boundingRect2f();
    toCanvas.at<double>(0, 2) += bounds.width / 2 - centre.x;
    toCanvas.at<double>(1, 2) += bounds.height / 2 - centre.y;
    cv::Mat canvas;
    cv::warpAffine(view, canvas, toCanvas,
        cv::Size(static_cast<int>(std::ceil(bounds.width)), static_cast<int>(std::ceil(bounds.height))),
        cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return canvas;
}

// The upright box, in the picture's points, around the oval that `box` of
// the canvas holds. A face fills its box as an oval does, not to the
// corners: the upright box around the turned box's corners reaches well past
// the face (three quarters more area at 25 degrees, twice as much at 45), and
// paints that much more of whatever the scan took for a face.
QRectF backFromCanvas(const QRectF& box, const cv::Mat& toCanvas)
{
    cv::Mat toPicture;
    cv::invertAffineTransform(toCanvas, toPicture);
    const double m00 = toPicture.at<double>(0, 0), m01 = toPicture.at<double>(0, 1);
    const double m10 = toPicture.at<double>(1, 0), m11 = toPicture.at<double>(1, 1);
    const QPointF c = box.center();
    const QPointF centre(
        m00 * c.x() + m01 * c.y() + toPicture.at<double>(0, 2), m10 * c.x() + m11 * c.y() + toPicture.at<double>(1, 2));
    const double a = box.width() / 2, b = box.height() / 2;
    const double halfWidth = std::hypot(m00 * a, m01 * b);
    const double halfHeight = std::hypot(m10 * a, m11 * b);
    return QRectF(centre.x() - halfWidth, centre.y() - halfHeight, 2 * halfWidth, 2 * halfHeight);
}

// Boxes of one face found by several scans become one box holding them all.
std::vector<ImageDetection> merged(std::vector<ImageDetection> faces)
{
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < faces.size() && !changed; ++i) {
            for (size_t j = i + 1; j < faces.size() && !changed; ++j) {
                const QRectF overlap = faces[i].box.intersected(faces[j].box);
                const double smaller = std::min(
                    faces[i].box.width() * faces[i].box.height(), faces[j].box.width() * faces[j].box.height());
                if (overlap.isEmpty() || overlap.width() * overlap.height() < 0.5 * smaller)
                    continue;
                faces[i].box = faces[i].box.united(faces[j].box);
                faces[i].confidence = std::max(faces[i].confidence, faces[j].confidence);
                faces.erase(faces.begin() + static_cast<std::ptrdiff_t>(j));
                changed = true;
            }
        }
    }
    return faces;
}

// Drawn areas (a window's ground, text, rules, icons of few colours) hold
// no face: in each cell of this many pixels a side one grey level, give or
// take one, covers at least `drawnShare` of the pixels, as no photo does
// (its shading spreads its levels). A cell of large print has less ground
// than that, but its pixels are ink or ground but for the edges between
// them: a contrast of at least `printRange` levels, and `printShare` of its
// pixels within `printBandPercent` of that contrast of its darkest or its
// lightest level; a face's skin lies between its darkest and lightest. The
// band is wide enough for print softened by a lens or a scaler (a screen
// photographed), whose edges take more of each letter. Faces are looked for
// only around the other cells, with `photoMargin` pixels and a quarter of
// the area's size to spare around each group of them; when those areas
// make up most of the picture, in the whole picture.
constexpr int drawnCell = 16;
constexpr double drawnShare = 0.5;
constexpr int printRange = 96;
constexpr int printBandPercent = 30;
constexpr double printShare = 0.6;
constexpr int photoMargin = 32;
constexpr double mostOfThePicture = 0.6;

// Flat ground under grain (a screen or a page photographed, a noisy scan)
// spreads its levels as a photo does: averaged over squares of this many
// pixels a side, its cells are of one level again, where the shading and
// the features of a face are not.
constexpr int grainSide = 5;

// The library runs its work on the calling thread only: the scans already
// run at once on this process's threads.
void serialOnThisThread()
{
    thread_local const bool serial = [] {
        cv::setNumThreads(0);
        return true;
    }();
    Q_UNUSED(serial);
}

// Whether one grey level, give or take one, covers at least `drawnShare`
// of the cell's pixels.
bool fewLevels(const cv::Mat& gray, const cv::Rect& cell)
{
    std::array<int, 256> counts {};
    for (int y = cell.y; y < cell.y + cell.height; ++y) {
        const uchar* row = gray.ptr<uchar>(y);
        for (int x = cell.x; x < cell.x + cell.width; ++x)
            ++counts[row[x]];
    }
    int most = 0;
    for (int v = 0; v < 256; ++v)
        most = std::max(most, counts[v] + (v > 0 ? counts[v - 1] : 0) + (v < 255 ? counts[v + 1] : 0));
    return most >= drawnShare * cell.area();
}

// Whether the cell holds print: strong contrast, and most of its pixels
// near its darkest or its lightest level (ink and ground), the rest on the
// edges between them.
bool print(const cv::Mat& gray, const cv::Rect& cell)
{
    int low = 255, high = 0;
    for (int y = cell.y; y < cell.y + cell.height; ++y) {
        const uchar* row = gray.ptr<uchar>(y);
        for (int x = cell.x; x < cell.x + cell.width; ++x) {
            low = std::min<int>(low, row[x]);
            high = std::max<int>(high, row[x]);
        }
    }
    if (high - low < printRange)
        return false;
    const int band = (high - low) * printBandPercent / 100;
    int ends = 0;
    for (int y = cell.y; y < cell.y + cell.height; ++y) {
        const uchar* row = gray.ptr<uchar>(y);
        for (int x = cell.x; x < cell.x + cell.width; ++x)
            ends += row[x] <= low + band || row[x] >= high - band ? 1 : 0;
    }
    return ends >= printShare * cell.area();
}

std::vector<cv::Rect> areasThatMayHoldFaces(const cv::Mat& gray)
{
    const cv::Rect whole(0, 0, gray.cols, gray.rows);
    const int cw = (gray.cols + drawnCell - 1) / drawnCell;
    const int ch = (gray.rows + drawnCell - 1) / drawnCell;
    cv::Mat smooth;
    cv::blur(gray, smooth, cv::Size(grainSide, grainSide), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    cv::Mat photo(ch, cw, CV_8UC1, cv::Scalar(0));
    for (int cy = 0; cy < ch; ++cy) {
        for (int cx = 0; cx < cw; ++cx) {
            const cv::Rect cell = cv::Rect(cx * drawnCell, cy * drawnCell, drawnCell, drawnCell) & whole;
            if (!fewLevels(gray, cell) && !print(gray, cell) && !fewLevels(smooth, cell))
                photo.at<uchar>(cy, cx) = 255;
        }
    }
    if (cv::countNonZero(photo) == 0)
        return {};
    // Cells of one photo with a drawn cell between them (an over-exposed
    // cheek, a flat backdrop) stay one area.
    cv::dilate(photo, photo, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(photo, labels, stats, centroids, 8);
    std::vector<cv::Rect> areas;
    for (int i = 1; i < count; ++i) {
        cv::Rect area(stats.at<int>(i, cv::CC_STAT_LEFT) * drawnCell, stats.at<int>(i, cv::CC_STAT_TOP) * drawnCell,
            stats.at<int>(i, cv::CC_STAT_WIDTH) * drawnCell, stats.at<int>(i, cv::CC_STAT_HEIGHT) * drawnCell);
        const int spare = photoMargin + std::max(area.width, area.height) / 4;
        area = cv::Rect(area.x - spare, area.y - spare, area.width + 2 * spare, area.height + 2 * spare) & whole;
        areas.push_back(area);
    }
    // Areas that meet become one.
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t i = 0; i < areas.size() && !joined; ++i)
            for (std::size_t j = i + 1; j < areas.size() && !joined; ++j)
                if ((areas[i] & areas[j]).area() > 0) {
                    areas[i] |= areas[j];
                    areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(j));
                    joined = true;
                }
    }
    qint64 covered = 0;
    for (const cv::Rect& area : areas)
        covered += static_cast<qint64>(area.area());
    if (static_cast<double>(covered) >= mostOfThePicture * static_cast<double>(whole.area()))
        return { whole };
    return areas;
}

} // namespace

OpenCVFaceDetector::OpenCVFaceDetector(QString cascadePath, QString profileCascadePath)
    : m_cascadePath(std::move(cascadePath))
    , m_profileCascadePath(std::move(profileCascadePath))
{
}

QString OpenCVFaceDetector::defaultCascadePath()
{
    const QString configured = qEnvironmentVariable("VEILBROOK_FACE_CASCADE");
    if (!configured.isEmpty())
        return configured;
    return QStringLiteral("/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt2.xml");
}

QString OpenCVFaceDetector::defaultProfileCascadePath()
{
    return QStringLiteral("/usr/share/opencv4/haarcascades/haarcascade_profileface.xml");
}

std::vector<ImageDetection> OpenCVFaceDetector::detectFaces(const QImage& image, FaceSizeRange sizes) const
{
    // The frontal model is read first, and the other is looked for, so that
    // a missing one fails the scan whatever the picture.
    {
        const BorrowedClassifier frontal(m_cascadePath);
    }
    requireModelFile(m_profileCascadePath);
    const int smallest = std::max(minimumFaceSide, sizes.minimumSide);
    if (image.isNull() || image.width() < smallest || image.height() < smallest)
        return {};
    if (sizes.maximumSide > 0 && sizes.maximumSide < smallest)
        return {};
    const cv::Size largest = sizes.maximumSide > 0 ? cv::Size(sizes.maximumSide, sizes.maximumSide) : cv::Size();

    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    if (gray.isNull())
        throw RecognitionError("Face detection could not convert the image");

    const int smallestProfile = std::max(minimumProfileSide, smallest);
    std::vector<Scan> scans;
    for (const Scan& scan : {
             Scan { &m_cascadePath, false, smallest, scaleStep, neighbours, true, 0, largeFaceNeighbours },
             Scan { &m_profileCascadePath, false, smallestProfile, profileScaleStep, profileNeighbours, false },
             Scan { &m_profileCascadePath, true, smallestProfile, profileScaleStep, profileNeighbours, false },
             Scan { &m_cascadePath, false, smallestProfile, scaleStep, turnedNeighbours, true, turnDegrees[0] },
             Scan { &m_cascadePath, false, smallestProfile, scaleStep, turnedNeighbours, true, -turnDegrees[0] },
             Scan { &m_cascadePath, false, smallestProfile, scaleStep, steepNeighbours, true, turnDegrees[1] },
             Scan { &m_cascadePath, false, smallestProfile, scaleStep, steepNeighbours, true, -turnDegrees[1] },
             Scan { &m_profileCascadePath, false, smallestProfile, profileScaleStep, turnedNeighbours, false,
                 turnDegrees[0] },
             Scan { &m_profileCascadePath, false, smallestProfile, profileScaleStep, turnedNeighbours, false,
                 -turnDegrees[0] },
             Scan { &m_profileCascadePath, true, smallestProfile, profileScaleStep, turnedNeighbours, false,
                 turnDegrees[0] },
             Scan { &m_profileCascadePath, true, smallestProfile, profileScaleStep, turnedNeighbours, false,
                 -turnDegrees[0] },
         }) {
        const bool sizesLeft = sizes.maximumSide == 0 || sizes.maximumSide >= scan.minimumSide;
        if (sizesLeft && image.width() >= scan.minimumSide && image.height() >= scan.minimumSide)
            scans.push_back(scan);
    }
    const QRectF bounds(QPointF(0, 0), QSizeF(image.size()));
    const cv::Mat view(gray.height(), gray.width(), CV_8UC1, const_cast<uchar*>(gray.constBits()),
        static_cast<size_t>(gray.bytesPerLine()));

    // The library's own threads are not used here either: its parallel loop,
    // entered from a thread of this process's pool, could wait for ever.
    serialOnThisThread();
    const std::vector<cv::Rect> areas = areasThatMayHoldFaces(view);

    // The scans take about as long as each other and run at once, each
    // on one thread with its own copy of its model: spreading one scan over
    // every core only takes the cores from the text recognition beside it.
    std::vector<std::vector<ImageDetection>> found(scans.size() * areas.size());
    inParallel(found.size(), [&](std::size_t part) {
        serialOnThisThread();
        const Scan& scan = scans[part % scans.size()];
        const cv::Rect& area = areas[part / scans.size()];
        if (area.width < scan.minimumSide || area.height < scan.minimumSide)
            return;
        const cv::Mat place = view(area);
        BorrowedClassifier borrowed(*scan.model);
        cv::CascadeClassifier& classifier = *borrowed;
        try {
            // The picture is shared by every scan: a changed copy is made apart.
            // A mirrored scan on a turned copy mirrors the picture first.
            cv::Mat mirrored;
            if (scan.mirrored)
                cv::flip(place, mirrored, 1);
            const cv::Mat& upright = scan.mirrored ? mirrored : place;
            cv::Mat turned;
            cv::Mat toCanvas;
            if (scan.degrees != 0)
                turned = turnedView(upright, scan.degrees, toCanvas);
            const cv::Mat& scanned = scan.degrees != 0 ? turned : upright;
            std::vector<cv::Rect> faces;
            std::vector<double> confidences;
            if (scan.largeFaceNeighbours > 0) {
                // Each face with the number of hits it gathered, the surer
                // the more of them.
                std::vector<int> hits;
                classifier.detectMultiScale(scanned, faces, hits, scan.step, scan.neighbours, 0,
                    cv::Size(scan.minimumSide, scan.minimumSide), largest);
                std::vector<cv::Rect> kept;
                for (std::size_t i = 0; i < faces.size() && i < hits.size(); ++i) {
                    if (faces[i].width >= minimumProfileSide && hits[i] <= scan.largeFaceNeighbours)
                        continue;
                    kept.push_back(faces[i]);
                    confidences.push_back(confidenceOf(hits[i]));
                }
                faces = std::move(kept);
            } else {
                std::vector<int> levels;
                classifier.detectMultiScale(scanned, faces, levels, confidences, scan.step, scan.neighbours, 0,
                    cv::Size(scan.minimumSide, scan.minimumSide), largest, true);
                for (double& weight : confidences)
                    weight = confidenceOf(weight);
            }
            for (size_t i = 0; i < faces.size(); ++i) {
                const cv::Rect& r = faces[i];
                QRectF box(r.x, r.y, r.width, r.height);
                if (scan.frontal)
                    box = wholeFace(box);
                if (scan.degrees != 0)
                    box = backFromCanvas(box, toCanvas);
                if (scan.mirrored)
                    box.moveLeft(place.cols - box.x() - box.width());
                box = box.translated(area.x, area.y).intersected(bounds);
                if (!box.isEmpty())
                    found[part].push_back({ box, i < confidences.size() ? confidences[i] : confidenceOf(0.0) });
            }
        } catch (const cv::Exception& e) {
            throw RecognitionError(std::string("Face detection failed: ") + e.what());
        }
    });
    // A face the upright scans found keeps their box: the upright box around
    // a turned one is larger than the face. When the upright box holds less
    // than half of a turned box of the same face, it grows to hold both; a
    // turned box that an upright one only touches (a hit beside a face) is
    // another face, or more of it, and stays. The profile cascade on turned
    // copies also fires beside a tilted face (its cheek, the shoulder below
    // it): its boxes are kept only where no other scan found a face.
    std::array<std::vector<ImageDetection>, 3> byScan; // upright, turned frontal, turned profile
    for (std::size_t part = 0; part < found.size(); ++part) {
        const Scan& scan = scans[part % scans.size()];
        auto& into = byScan[scan.degrees == 0 ? 0 : (scan.frontal ? 1 : 2)];
        into.insert(into.end(), found[part].begin(), found[part].end());
    }
    std::vector<ImageDetection> result = merged(std::move(byScan[0]));
    const std::size_t uprightCount = result.size();
    const auto area = [](const QRectF& r) { return r.width() * r.height(); };
    for (const ImageDetection& face : merged(std::move(byScan[1]))) {
        bool known = false;
        for (std::size_t i = 0; i < uprightCount && !known; ++i) {
            ImageDetection& other = result[i];
            const double shared = area(other.box.intersected(face.box));
            if (shared >= 0.5 * area(face.box)) {
                known = true;
            } else if (shared >= 0.5 * std::min(area(face.box), area(other.box))) {
                other.box = other.box.united(face.box);
                other.confidence = std::max(other.confidence, face.confidence);
                known = true;
            }
        }
        if (!known)
            result.push_back(face);
    }
    const std::size_t frontalCount = result.size();
    for (const ImageDetection& face : merged(std::move(byScan[2]))) {
        const bool known = std::any_of(result.begin(), result.begin() + static_cast<std::ptrdiff_t>(frontalCount),
            [&](const ImageDetection& other) { return other.box.intersects(face.box); });
        if (!known)
            result.push_back(face);
    }
    return result;
}

} // namespace veilbrook
