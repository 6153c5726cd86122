#include "VeilbrookPlatform/OpenCVFaceDetector.h"

#include "VeilbrookPlatform/Parallel.h"
#include "VeilbrookPlatform/RecognitionError.h"

#include <QFile>
#include <QFileInfo>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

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

// Turned faces: the profile cascade fires on texture more readily than the
// frontal one, so its hits need more neighbours, and it looks only for faces
// of at least this side, below which the frontal cascade still finds most
// faces; that keeps its two scans (the image and its mirror image) at about
// two thirds of the cost of one frontal scan. A coarser step missed turned
// faces between two sizes.
constexpr int minimumProfileSide = 48;
constexpr double profileScaleStep = 1.1;
constexpr int profileNeighbours = 5;

void requireModelFile(const QString& path)
{
    if (!QFileInfo(path).isFile())
        throw RecognitionError("Face detection cannot run: the face model " + path.toStdString() + " is missing");
}

// Classifiers keep scratch state while they run, so each thread has its own.
cv::CascadeClassifier& classifierFor(const QString& path)
{
    thread_local std::map<QString, std::unique_ptr<cv::CascadeClassifier>> classifiers;
    auto found = classifiers.find(path);
    if (found != classifiers.end())
        return *found->second;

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
    return *classifiers.emplace(path, std::move(classifier)).first->second;
}

// The frontal cascade's box runs from the brows to the mouth; the face it
// reports reaches from the hairline to below the chin.
QRectF wholeFace(const QRectF& r)
{
    return QRectF(r.x() - 0.1 * r.width(), r.y() - 0.15 * r.height(), 1.2 * r.width(), 1.4 * r.height());
}

// The cascade's stage weight of a detection mapped onto 0…1: 0.5 at the
// acceptance threshold, towards 1 the more clearly it passed.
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
};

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
    (void)classifierFor(m_cascadePath);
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
             Scan { &m_cascadePath, false, smallest, scaleStep, neighbours, true },
             Scan { &m_profileCascadePath, false, smallestProfile, profileScaleStep, profileNeighbours, false },
             Scan { &m_profileCascadePath, true, smallestProfile, profileScaleStep, profileNeighbours, false },
         }) {
        const bool sizesLeft = sizes.maximumSide == 0 || sizes.maximumSide >= scan.minimumSide;
        if (sizesLeft && image.width() >= scan.minimumSide && image.height() >= scan.minimumSide)
            scans.push_back(scan);
    }
    const QRectF bounds(QPointF(0, 0), QSizeF(image.size()));
    const cv::Mat view(gray.height(), gray.width(), CV_8UC1, const_cast<uchar*>(gray.constBits()),
        static_cast<size_t>(gray.bytesPerLine()));

    // The scans take about as long as each other and run at once, each
    // on one thread with its own copy of its model: spreading one scan over
    // every core only takes the cores from the text recognition beside it.
    std::vector<std::vector<ImageDetection>> found(scans.size());
    inParallel(scans.size(), [&](std::size_t part) {
        thread_local const bool serial = [] {
            cv::setNumThreads(0);
            return true;
        }();
        Q_UNUSED(serial);
        const Scan& scan = scans[part];
        cv::CascadeClassifier& classifier = classifierFor(*scan.model);
        try {
            cv::Mat mirror;
            if (scan.mirrored)
                cv::flip(view, mirror, 1);
            std::vector<cv::Rect> faces;
            std::vector<int> levels;
            std::vector<double> weights;
            classifier.detectMultiScale(scan.mirrored ? mirror : view, faces, levels, weights, scan.step,
                scan.neighbours, 0, cv::Size(scan.minimumSide, scan.minimumSide), largest, true);
            for (size_t i = 0; i < faces.size(); ++i) {
                const cv::Rect& r = faces[i];
                QRectF box(r.x, r.y, r.width, r.height);
                if (scan.mirrored)
                    box.moveLeft(view.cols - r.x - r.width);
                if (scan.frontal)
                    box = wholeFace(box);
                box = box.intersected(bounds);
                if (!box.isEmpty())
                    found[part].push_back({ box, confidenceOf(i < weights.size() ? weights[i] : 0.0) });
            }
        } catch (const cv::Exception& e) {
            throw RecognitionError(std::string("Face detection failed: ") + e.what());
        }
    });
    std::vector<ImageDetection> result;
    for (auto& part : found)
        result.insert(result.end(), part.begin(), part.end());
    return merged(std::move(result));
}

} // namespace veilbrook
