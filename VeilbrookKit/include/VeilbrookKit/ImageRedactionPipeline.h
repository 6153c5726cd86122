#pragma once

#include "VeilbrookKit/CutLines.h"
#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/DetectionEngine.h"
#include "VeilbrookKit/EntityDetector.h"
#include "VeilbrookKit/ImageRedactor.h"
#include "VeilbrookKit/ImageScanStage.h"
#include "VeilbrookKit/RedactionStyle.h"
#include "VeilbrookKit/UserRule.h"
#include "VeilbrookKit/UserRuleDetector.h"
#include "VeilbrookKit/UserRuleDiagnostics.h"
#include "VeilbrookKit/VisionTextRecognizer.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

namespace veilbrook {

// A check of an image pass that could not run on an image, and why. Such a
// pass found nothing of that kind, which is not the same as there being none.
struct SkippedImageCheck {
    enum class Check { faces, codes };
    Check check;
    QString reason;

    // "faces" or "barcodes".
    QString name() const;
};

// What an image pass found: region findings in pixels of the image (origin
// top-left): the text findings first, in the engine's order, then the faces,
// then the codes; and the checks that could not run.
struct ImageRegionScan {
    std::vector<DetectedEntity> regions;
    std::vector<SkippedImageCheck> notChecked;
};

// Turns a bitmap into region findings: reads its text, runs the text detectors
// over the joined lines, places every text finding on the words it covers, and
// looks for faces and codes. Immutable; may serve concurrent passes.
class ImageRedactionPipeline {
public:
    using StageCallback = std::function<void(ImageScanStage)>;

    // The system's recogniser, face detector (source face) and barcode
    // detector (source vision).
    explicit ImageRedactionPipeline(DetectionEngine engine, UserRuleDiagnosticsPtr diagnostics = nullptr);
    ImageRedactionPipeline(DetectionEngine engine, UserRuleDiagnosticsPtr diagnostics, VisionTextRecognizer recognizer,
        EntityDetectorPtr faceDetector, EntityDetectorPtr barcodeDetector);

    // The library's ready-made image pipeline over its fixed detector list
    // (LibraryPipelines.h; never the language model), with a time-out
    // collector only when there are user rules. Throws when the rules resource
    // cannot be used.
    static ImageRedactionPipeline makeDefault(const std::vector<UserRule>& userRules);
    // The same over user rules compiled already (UserRuleDetector::compile),
    // with a time-out collector of the pipeline's own.
    static ImageRedactionPipeline makeDefault(const UserRuleDetector& userRules);

    // Blocking; reports each stage through `onStage` (from the calling thread).
    // Throws the recogniser's failure (RecognitionError, TileCropFailed), the
    // engine's (DetectionEngineError, Cancelled), Cancelled when the face or
    // barcode detector was cancelled, and UserRuleError::timedOut when one of
    // the pass's user rules ran out of time (after faces and codes were
    // searched; nothing is returned). A face or barcode detector that fails
    // otherwise is listed in `notChecked`.
    // Every line of text cut by the picture's edges or by an area a capture
    // filled is covered whole unless it reads as plainly ordinary words
    // (CutLines.h); those covers follow the text findings, and then the covers
    // of what may be identifiers on lines that could not be read surely
    // (UnsureLines.h).
    ImageRegionScan detectRegions(
        const QImage& image, const StageCallback& onStage = {}, std::stop_token stop = {}) const;
    // What is known of how a picture is made up.
    struct PictureParts {
        // The edges that cut the picture and its filled areas (a band read
        // out of a larger picture is cut only where that one is).
        CutLines::Options cuts;
        // The windows a screen capture shows, in the picture's pixels, front
        // to back. Each one's visible part is read as a picture of its own,
        // so that lines of windows side by side are never read as one line,
        // a finding never spans two windows, and each is read with its own
        // contrast; the rest (the desktop) is read once more.
        std::vector<QRect> windows;
    };
    ImageRegionScan detectRegions(const QImage& image, const PictureParts& parts, const StageCallback& onStage = {},
        std::stop_token stop = {}) const;

    struct Redaction {
        std::optional<QImage> image; // nothing when no bitmap could be made
        std::vector<DetectedEntity> regions;
        std::vector<SkippedImageCheck> notChecked;
    };
    // detectRegions, then the enabled regions painted in `style` (black boxes,
    // the default gradient).
    Redaction redact(const QImage& image, RedactionStyle style, std::stop_token stop = {}) const;

    // The recognised lines joined with line feeds.
    QString recognizeText(const QImage& image) const;

    const DetectionEngine& engine() const { return m_engine; }
    const UserRuleDiagnosticsPtr& diagnostics() const { return m_diagnostics; }

private:
    // The picture's recognised lines, each window's part read on its own, in
    // reading order; and the lines it could not read surely.
    VisionTextRecognizer::Reading readLines(const QImage& image, const std::vector<QRect>& windows) const;

    DetectionEngine m_engine;
    VisionTextRecognizer m_recognizer;
    EntityDetectorPtr m_faceDetector;
    EntityDetectorPtr m_barcodeDetector;
    ImageRedactor m_redactor;
    UserRuleDiagnosticsPtr m_diagnostics;
};

} // namespace veilbrook
