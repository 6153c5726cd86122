#include "VeilbrookKit/ImageRedactionPipeline.h"

#include "VeilbrookKit/LibraryPipelines.h"
#include "VeilbrookKit/OCRLayout.h"
#include "VeilbrookKit/UnfinishedAddress.h"
#include "VeilbrookKit/VisionBarcodeDetector.h"
#include "VeilbrookKit/VisionFaceDetector.h"
#include "VeilbrookPlatform/Parallel.h"

#include <algorithm>
#include <exception>

namespace veilbrook {

namespace {

// The outcome of one image detector: its findings, or why it did not run.
struct DetectorOutcome {
    std::vector<DetectedEntity> findings;
    std::optional<QString> failure;
    bool cancelled = false;
};

DetectorOutcome runImageDetector(const EntityDetector& detector, const DetectionInput& input, std::stop_token stop)
{
    DetectorOutcome outcome;
    try {
        outcome.findings = detector.detect(input, stop);
    } catch (const Cancelled&) {
        outcome.cancelled = true;
    } catch (const std::exception& e) {
        outcome.failure = QString::fromUtf8(e.what());
    } catch (...) {
        outcome.failure = QStringLiteral("unknown failure");
    }
    return outcome;
}

} // namespace

QString SkippedImageCheck::name() const
{
    return check == Check::faces ? QStringLiteral("faces") : QStringLiteral("barcodes");
}

ImageRedactionPipeline::ImageRedactionPipeline(DetectionEngine engine, UserRuleDiagnosticsPtr diagnostics)
    : ImageRedactionPipeline(std::move(engine), std::move(diagnostics), VisionTextRecognizer(),
        std::make_shared<VisionFaceDetector>(DetectionSource::face),
        std::make_shared<VisionBarcodeDetector>(DetectionSource::vision))
{
}

ImageRedactionPipeline ImageRedactionPipeline::makeDefault(const std::vector<UserRule>& userRules)
{
    return makeDefault(*UserRuleDetector::compile(userRules));
}

ImageRedactionPipeline ImageRedactionPipeline::makeDefault(const UserRuleDetector& userRules)
{
    const auto rules = userRules.withOwnCollector();
    return ImageRedactionPipeline(DetectionEngine(deterministicDetectors(rules)), rules->diagnostics());
}

ImageRedactionPipeline::ImageRedactionPipeline(DetectionEngine engine, UserRuleDiagnosticsPtr diagnostics,
    VisionTextRecognizer recognizer, EntityDetectorPtr faceDetector, EntityDetectorPtr barcodeDetector)
    : m_engine(std::move(engine))
    , m_recognizer(std::move(recognizer))
    , m_faceDetector(std::move(faceDetector))
    , m_barcodeDetector(std::move(barcodeDetector))
    , m_diagnostics(std::move(diagnostics))
{
}

ImageRegionScan ImageRedactionPipeline::detectRegions(
    const QImage& image, const StageCallback& onStage, std::stop_token stop) const
{
    auto report = [&](ImageScanStage stage) {
        if (onStage)
            onStage(stage);
    };

    auto pass = [&]() -> ImageRegionScan {
        const SendableImage sendable(image);
        // Faces and codes do not depend on the text, so they are looked for
        // while the text is read, each on a thread of its own; their findings
        // still come last, faces first. Whatever ends the pass early, they are
        // told to stop, waited for and their result dropped.
        auto lookAside = [&sendable](const EntityDetector& detector) {
            return startAside([&detector, sendable](std::stop_token token) {
                return runImageDetector(detector, DetectionInput::image(sendable), token);
            });
        };
        auto facesAside = lookAside(*m_faceDetector);
        auto codesAside = lookAside(*m_barcodeDetector);
        std::stop_callback forward(stop, [&facesAside, &codesAside] {
            facesAside.requestStop();
            codesAside.requestStop();
        });

        const std::vector<OCRObservation> lines = m_recognizer.recognize(image);
        const OCRLayout layout(lines, QStringLiteral("\n"));

        report(ImageScanStage::findingIdentifiers);
        auto textFindings = m_engine.detect(DetectionInput::text(layout.text()), stop);
        // An address still being typed shows only its start, which the
        // detectors do not take for an address.
        for (DetectedEntity& started : unfinishedAddresses(layout.text()))
            if (std::none_of(textFindings.begin(), textFindings.end(), [&](const DetectedEntity& f) {
                    return f.locus.isText() && f.locus.range().overlaps(started.locus.range());
                }))
                textFindings.push_back(std::move(started));
        ImageRegionScan scan;
        scan.regions = imageRegionEntities(textFindings, layout);

        report(ImageScanStage::checkingFacesAndCodes);
        DetectorOutcome faces = facesAside.get();
        DetectorOutcome codes = codesAside.get();
        for (auto* outcome : { &faces, &codes }) {
            if (outcome->cancelled)
                throw Cancelled();
        }
        for (auto [outcome, check] : { std::pair { &faces, SkippedImageCheck::Check::faces },
                 std::pair { &codes, SkippedImageCheck::Check::codes } }) {
            if (outcome->failure)
                scan.notChecked.push_back({ check, *outcome->failure });
            scan.regions.insert(scan.regions.end(), std::make_move_iterator(outcome->findings.begin()),
                std::make_move_iterator(outcome->findings.end()));
        }
        return scan;
    };

    report(ImageScanStage::reading);
    if (m_diagnostics)
        return m_diagnostics->runPass(pass);
    return pass();
}

ImageRedactionPipeline::Redaction ImageRedactionPipeline::redact(
    const QImage& image, RedactionStyle style, std::stop_token stop) const
{
    ImageRegionScan scan = detectRegions(image, {}, stop);
    Redaction result;
    result.image = m_redactor.flattened(image, scan.regions, style);
    result.regions = std::move(scan.regions);
    result.notChecked = std::move(scan.notChecked);
    return result;
}

QString ImageRedactionPipeline::recognizeText(const QImage& image) const
{
    return OCRLayout(m_recognizer.recognize(image), QStringLiteral("\n")).text();
}

} // namespace veilbrook
