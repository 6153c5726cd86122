#include "VeilbrookPlatform/OpenCVFaceDetector.h"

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

// Classifiers keep scratch state while they run, so each thread has its own.
cv::CascadeClassifier& classifierFor(const QString& path)
{
    thread_local std::map<QString, std::unique_ptr<cv::CascadeClassifier>> classifiers;
    auto found = classifiers.find(path);
    if (found != classifiers.end())
        return *found->second;

    if (!QFileInfo(path).isFile())
        throw RecognitionError("Face detection cannot run: the face model " + path.toStdString() + " is missing");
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

// The cascade's box runs from the brows to the mouth; the face it reports
// reaches from the hairline to below the chin.
QRectF wholeFace(const cv::Rect& r, const QSize& imageSize)
{
    const QRectF box(r.x - 0.1 * r.width, r.y - 0.15 * r.height, 1.2 * r.width, 1.4 * r.height);
    return box.intersected(QRectF(QPointF(0, 0), QSizeF(imageSize)));
}

// The cascade's stage weight of a detection mapped onto 0…1: 0.5 at the
// acceptance threshold, towards 1 the more clearly it passed.
double confidenceOf(double weight)
{
    return 1.0 / (1.0 + std::exp(-weight / 2.0));
}

} // namespace

OpenCVFaceDetector::OpenCVFaceDetector(QString cascadePath)
    : m_cascadePath(std::move(cascadePath))
{
}

QString OpenCVFaceDetector::defaultCascadePath()
{
    const QString configured = qEnvironmentVariable("VEILBROOK_FACE_CASCADE");
    if (!configured.isEmpty())
        return configured;
    return QStringLiteral("/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt2.xml");
}

std::vector<ImageDetection> OpenCVFaceDetector::detectFaces(const QImage& image, FaceSizeRange sizes) const
{
    cv::CascadeClassifier& classifier = classifierFor(m_cascadePath);
    const int smallest = std::max(minimumFaceSide, sizes.minimumSide);
    if (image.isNull() || image.width() < smallest || image.height() < smallest)
        return {};
    if (sizes.maximumSide > 0 && sizes.maximumSide < smallest)
        return {};
    const cv::Size largest = sizes.maximumSide > 0 ? cv::Size(sizes.maximumSide, sizes.maximumSide) : cv::Size();

    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    if (gray.isNull())
        throw RecognitionError("Face detection could not convert the image");

    // One thread per scan: scans run beside text recognition, and several
    // images are scanned at once, so spreading one scan over every core only
    // takes the cores from the others.
    thread_local const bool serial = [] {
        cv::setNumThreads(0);
        return true;
    }();
    Q_UNUSED(serial);
    std::vector<cv::Rect> faces;
    std::vector<int> levels;
    std::vector<double> weights;
    try {
        const cv::Mat view(gray.height(), gray.width(), CV_8UC1, const_cast<uchar*>(gray.constBits()),
            static_cast<size_t>(gray.bytesPerLine()));
        classifier.detectMultiScale(
            view, faces, levels, weights, scaleStep, neighbours, 0, cv::Size(smallest, smallest), largest, true);
    } catch (const cv::Exception& e) {
        throw RecognitionError(std::string("Face detection failed: ") + e.what());
    }

    std::vector<ImageDetection> result;
    result.reserve(faces.size());
    for (size_t i = 0; i < faces.size(); ++i) {
        const cv::Rect& r = faces[i];
        const double weight = i < weights.size() ? weights[i] : 0.0;
        result.push_back({ wholeFace(r, image.size()), confidenceOf(weight) });
    }
    return result;
}

} // namespace veilbrook
