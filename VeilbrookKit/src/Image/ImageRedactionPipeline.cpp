/*
 * Finds the regions of a picture that need redaction and paints them over. A pass reads the text
 * while faces and barcodes are looked for on other threads, joins the lines into one layout, runs
 * the engine over its text and maps the findings back to places in the image. Covers for cut and
 * unsure lines follow, then faces and codes. A face or barcode check that fails is listed in
 * notChecked and the rest of the result stands, while a cancelled one ends the pass. Redaction
 * takes its regions from such a pass.
 */
#include "VeilbrookKit/ImageRedactionPipeline.h"

#include "VeilbrookKit/LibraryPipelines.h"
#include "VeilbrookKit/OCRLayout.h"
#include "VeilbrookKit/UnfinishedAddress.h"
#include "VeilbrookKit/UnsureLines.h"
#include "VeilbrookKit/VisionBarcodeDetector.h"
#include "VeilbrookKit/VisionFaceDetector.h"
#include "VeilbrookPlatform/Parallel.h"

#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <exception>

namespace veilbrook {

namespace {

// The outcome of one image detector: its findings, or why it did not run.
struct DetectorOutcome {
    // Stays empty when failure or cancelled is set, and those two are not set together.
    std::vector<DetectedEntity> findings;
    std::optional<QString> failure;
    bool cancelled = false;
};

// Turns exceptions into data, so that a failing check costs only its own findings. Cancellation is
// kept apart from failure because the caller must end the whole pass for it.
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
    // Any value other than faces is named barcodes, so a further kind of check needs a branch
    // here.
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
    // The engine's detectors and the diagnostics come from this one object, so the pass is run by
    // the diagnostics of the same rules that the engine applies.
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
    return detectRegions(image, PictureParts {}, onStage, stop);
}

// Windows must be listed front to back, since each is clipped by those before it. Reading order is
// set within each part, so lines of neighbouring windows do not mix, and the boxes returned are in
// coordinates of the whole image.
VisionTextRecognizer::Reading ImageRedactionPipeline::readLines(
    const QImage& image, const std::vector<QRect>& windows) const
{
    if (windows.empty()) {
        VisionTextRecognizer::Reading reading = m_recognizer.read(image);
        reading.lines = OCRLayout::inReadingOrder(std::move(reading.lines));
        return reading;
    }
    // Each window's visible part, on paper where windows in front of it lie;
    // last, the desktop with every window made paper.
    struct Part {
        QRect area;
        QRegion hidden;
    };
    std::vector<Part> parts;
    const QRect whole = image.rect();
    QRegion front;
    for (const QRect& window : windows) {
        const QRect area = window.intersected(whole);
        // With a 100 by 100 window at 0, 0 and another behind it at 50, 50, the second shows an L
        // shape. Its bounding box is still the full window, and the covered 50 by 50 corner
        // becomes hidden. A window that is wholly covered or outside the image adds no part.
        const QRegion visible = QRegion(area) - front;
        if (!visible.isEmpty())
            parts.push_back({ visible.boundingRect(), QRegion(visible.boundingRect()) - visible });
        front += area;
    }
    parts.push_back({ whole, front });
    std::vector<VisionTextRecognizer::Reading> read(parts.size());
    // Each call writes only its own slot of the presized vector, so no lock is needed and the join
    // below keeps the window order whichever part finishes first.
    inParallelParts(parts.size(), std::min<std::size_t>(parts.size(), 4), [&](std::size_t i) {
        QImage picture = image.copy(parts[i].area);
        if (!parts[i].hidden.isEmpty()) {
            // The inner block ends the painter before the picture is read.
            QPainter painter(&picture);
            for (const QRect& r : parts[i].hidden)
                painter.fillRect(r.translated(-parts[i].area.topLeft()), Qt::white);
        }
        read[i] = m_recognizer.read(picture);
        read[i].lines = OCRLayout::inReadingOrder(std::move(read[i].lines));
        // Boxes come back relative to the copied part. A word at x 30 in a part that starts at x
        // 120 belongs at x 150, so line and word boxes are both moved.
        const QPointF offset = parts[i].area.topLeft();
        for (auto* lines : { &read[i].lines, &read[i].unsureLines }) {
            for (OCRObservation& line : *lines) {
                line.box.translate(offset);
                for (OCRObservation::WordBox& word : line.wordBoxes)
                    word.box.translate(offset);
            }
        }
    });
    VisionTextRecognizer::Reading joined;
    for (auto& part : read) {
        for (auto [from, to] : { std::pair { &part.lines, &joined.lines }, { &part.unsureLines, &joined.unsureLines } })
            to->insert(to->end(), std::make_move_iterator(from->begin()), std::make_move_iterator(from->end()));
    }
    return joined;
}

ImageRegionScan ImageRedactionPipeline::detectRegions(
    const QImage& image, const PictureParts& parts, const StageCallback& onStage, std::stop_token stop) const
{
    auto report = [&](ImageScanStage stage) {
        // The callback may be empty, as it is when redact calls.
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
            // The task keeps its own copy of sendable but only refers to the detector, which the
            // pipeline's member holds and which must outlive the task.
            return startAside([&detector, sendable](std::stop_token token) {
                return runImageDetector(detector, DetectionInput::image(sendable), token);
            });
        };
        auto facesAside = lookAside(*m_faceDetector);
        auto codesAside = lookAside(*m_barcodeDetector);
        // Declared after both tasks so that it is destroyed before them; its destructor waits for
        // a callback that is running, so a late stop cannot reach a task that is gone. If stop was
        // requested already, the callback runs right here.
        std::stop_callback forward(stop, [&facesAside, &codesAside] {
            facesAside.requestStop();
            codesAside.requestStop();
        });

        const VisionTextRecognizer::Reading reading = readLines(image, parts.windows);
        const std::vector<OCRObservation>& lines = reading.lines;
        const OCRLayout layout(lines, QStringLiteral("\n"));

        report(ImageScanStage::findingIdentifiers);
        auto textFindings = m_engine.detect(DetectionInput::text(layout.text()), stop);
        // An address still being typed shows only its start, which the
        // detectors do not take for an address.
        for (DetectedEntity& started : unfinishedAddresses(layout.text()))
            if (std::none_of(textFindings.begin(), textFindings.end(), [&](const DetectedEntity& f) {
                    // Starts added earlier in this loop count too, so of two overlapping ones only
                    // the first is kept.
                    return f.locus.isText() && f.locus.range().overlaps(started.locus.range());
                }))
                textFindings.push_back(std::move(started));
        ImageRegionScan scan;
        scan.regions = imageRegionEntities(textFindings, layout);
        // A line the reading cut in two reads on in pasted text: it is also
        // read with its parts run on, so that what spans the cut (a title and
        // the name after it) is found as it would be in the text. What only
        // that reading finds is added.
        const OCRLayout runOnLines(lines, [](const OCRObservation& line, const OCRObservation& next) {
            // For a line "Dr." continued by "Miller", the first layout holds a line break between
            // them and this one reads "Dr. Miller".
            return OCRLayout::continuesLine(line, next) ? QStringLiteral(" ") : QStringLiteral("\n");
        });
        // Equal texts mean that no line runs on, and the second engine run is spared.
        if (runOnLines.text() != layout.text()) {
            const auto runOn
                = imageRegionEntities(m_engine.detect(DetectionInput::text(runOnLines.text()), stop), runOnLines);
            for (const DetectedEntity& finding : runOn) {
                // Type and place must both match. A finding that reaches across the cut has
                // another place than a shorter one found before, so it is added beside it and does
                // not replace it.
                const bool known = std::any_of(scan.regions.begin(), scan.regions.end(),
                    [&](const DetectedEntity& r) { return r.type == finding.type && r.locus == finding.locus; });
                if (!known)
                    scan.regions.push_back(finding);
            }
        }
        for (DetectedEntity& cover : CutLines::covers(image, lines, parts.cuts))
            scan.regions.push_back(std::move(cover));
        // Unsure lines are not part of the layout, so the engine has not seen their text; their
        // covers are made from the lines themselves.
        for (DetectedEntity& cover : UnsureLines::covers(reading.unsureLines, lines))
            scan.regions.push_back(std::move(cover));

        report(ImageScanStage::checkingFacesAndCodes);
        // Both results are fetched before either is judged, so both tasks are done when Cancelled
        // is thrown.
        DetectorOutcome faces = facesAside.get();
        DetectorOutcome codes = codesAside.get();
        for (auto* outcome : { &faces, &codes }) {
            // Returning the remaining regions instead would pass off a partial scan as a full one.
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
    // Flattening needs the regions, so it comes before they are moved into the result.
    result.image = m_redactor.flattened(image, scan.regions, style);
    result.regions = std::move(scan.regions);
    result.notChecked = std::move(scan.notChecked);
    return result;
}

QString ImageRedactionPipeline::recognizeText(const QImage& image) const
{
    // Lines are joined in the order recognize gives them, without the window handling or
    // reordering of readLines.
    return OCRLayout(m_recognizer.recognize(image), QStringLiteral("\n")).text();
}

} // namespace veilbrook
