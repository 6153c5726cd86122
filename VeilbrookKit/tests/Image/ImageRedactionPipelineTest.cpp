#include "VeilbrookKit/ImageRedactionPipeline.h"

#include "Support/DetectorSupport.h"
#include "Support/ImageFakesSupport.h"
#include "VeilbrookKit/UnsureLines.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace veilbrook;
using namespace veilbrook::testing;

namespace {

// Lines "Jane Doe" at y 10 and "SSN 123-45-6789" at y 40.
std::shared_ptr<FakeTextBackend> chartText()
{
    return std::make_shared<FakeTextBackend>([](const QImage&) {
        // The expected boxes below rest on this layout: each word is 40 wide and 20 high, and
        // words start 50 apart. "Jane" covers x 10 to 50 and "Doe" 60 to 100, and the digits after
        // "SSN" also cover 60 to 100.
        return std::vector<RecognizedTextLine> { typedLine(QStringLiteral("Jane Doe"), { 10, 10 }),
            typedLine(QStringLiteral("SSN 123-45-6789"), { 10, 40 }) };
    });
}

// The finding does not depend on the picture: any image input gives the same rectangle, and text
// input gives nothing.
std::shared_ptr<ScriptedDetector> imageDetector(EntityType type, QRectF rect, DetectionSource source)
{
    return std::make_shared<ScriptedDetector>(
        [type, rect, source](const DetectionInput& input, std::stop_token) {
            if (!input.isImage())
                return std::vector<DetectedEntity> {};
            return std::vector<DetectedEntity> { DetectedEntity::make(
                type, QStringLiteral("x"), 0.9, source, Locus::region(rect)) };
        },
        source);
}

// Finds the name (flagged) and the SSN in the joined text; remembers what it was given.
struct TextRules {
    // The detector's lambda holds its own reference to the list in seen, so both stay usable when
    // the struct is copied or returned.
    std::shared_ptr<ScriptedDetector> detector;
    std::shared_ptr<std::vector<QString>> seen = std::make_shared<std::vector<QString>>();
};

// The detector keeps timeouts as a plain pointer, so the caller must keep that object alive for as
// long as the detector may run. When it is given, each text searched records a time-out for "Slow
// rule" and the findings are still returned.
TextRules textRules(UserRuleDiagnostics* timeouts = nullptr)
{
    TextRules rules;
    rules.detector = std::make_shared<ScriptedDetector>(
        [seen = rules.seen, timeouts](const DetectionInput& input, std::stop_token) {
            std::vector<DetectedEntity> found;
            const QString* text = input.textValue();
            if (!text)
                return found;
            // Recorded before any search, so empty texts and texts without a match are counted as
            // well.
            seen->push_back(*text);
            if (timeouts)
                timeouts->recordTimeout(QStringLiteral("Slow rule"));
            // Ranges are half-open offsets into the joined text. For chartText the name is 0 to 8;
            // the line break and "SSN " follow, so the number is 13 to 24.
            if (const auto at = text->indexOf(QStringLiteral("Jane Doe")); at >= 0)
                found.push_back(finding(*text, at, at + 8, 0.6, EntityType::Kind::name, Disposition::flag));
            if (const auto at = text->indexOf(QStringLiteral("123-45-6789")); at >= 0)
                found.push_back(finding(*text, at, at + 11, 0.9, EntityType::Kind::ssn));
            return found;
        });
    return rules;
}

// To have a time-out noticed, pass the same diagnostics object here that the rules record into;
// textRules takes it separately.
ImageRedactionPipeline pipeline(EntityDetectorPtr rules, std::shared_ptr<FakeTextBackend> text, EntityDetectorPtr faces,
    EntityDetectorPtr codes, UserRuleDiagnosticsPtr diagnostics = nullptr)
{
    return ImageRedactionPipeline(DetectionEngine({ std::move(rules) }), std::move(diagnostics),
        VisionTextRecognizer(std::move(text)), std::move(faces), std::move(codes));
}

// Both boxes lie inside the 300 by 200 pictures and to the right of chartText's words, which end
// at x 100, so no region overlaps another.
const QRectF faceBox(200, 10, 60, 60);
const QRectF codeBox(200, 100, 50, 50);

} // namespace

TEST(ImageRedactionPipeline, TextFindingsBecomeRegionsThenFacesThenCodes)
{
    auto rules = textRules();
    const auto p
        = pipeline(rules.detector, chartText(), imageDetector(EntityType::Kind::face, faceBox, DetectionSource::face),
            imageDetector(EntityType::other("BARCODE"), codeBox, DetectionSource::vision));
    std::vector<ImageScanStage> stages;
    const auto scan = p.detectRegions(blankImage(300, 200), [&](ImageScanStage s) { stages.push_back(s); });

    EXPECT_EQ(stages,
        (std::vector<ImageScanStage> {
            ImageScanStage::reading, ImageScanStage::findingIdentifiers, ImageScanStage::checkingFacesAndCodes }));
    // These two lines need only one search. A line that was read in parts brings a second one, as
    // a later test shows.
    ASSERT_EQ(rules.seen->size(), 1u);
    EXPECT_EQ(rules.seen->front(), QStringLiteral("Jane Doe\nSSN 123-45-6789"));
    ASSERT_EQ(scan.regions.size(), 4u);
    EXPECT_EQ(scan.regions[0].type, EntityType(EntityType::Kind::name));
    EXPECT_EQ(scan.regions[0].locus.rect(), QRectF(10, 10, 90, 20));
    EXPECT_FALSE(scan.regions[0].isEnabled) << "a flagged text finding becomes a disabled region";
    EXPECT_EQ(scan.regions[1].type, EntityType(EntityType::Kind::ssn));
    // Only the digits' word is boxed; the label "SSN" at x 10 to 50 stays outside.
    EXPECT_EQ(scan.regions[1].locus.rect(), QRectF(60, 40, 40, 20));
    EXPECT_TRUE(scan.regions[1].isEnabled);
    EXPECT_EQ(scan.regions[2].locus.rect(), faceBox);
    EXPECT_EQ(scan.regions[3].locus.rect(), codeBox);
    EXPECT_TRUE(scan.notChecked.empty());
}

TEST(ImageRedactionPipeline, ImageWithoutTextStillChecksFacesAndCodes)
{
    auto rules = textRules();
    auto noText = std::make_shared<FakeTextBackend>([](const QImage&) { return std::vector<RecognizedTextLine> {}; });
    const auto p
        = pipeline(rules.detector, noText, imageDetector(EntityType::Kind::face, faceBox, DetectionSource::face),
            imageDetector(EntityType::other("BARCODE"), codeBox, DetectionSource::vision));
    int stages = 0;
    const auto scan = p.detectRegions(blankImage(300, 200), [&](ImageScanStage) { ++stages; });
    EXPECT_EQ(stages, 3);
    // The rules still run once, on an empty text, when nothing was read, so all three stages are
    // announced.
    EXPECT_EQ(*rules.seen, std::vector<QString> { QString() });
    ASSERT_EQ(scan.regions.size(), 2u);
    EXPECT_EQ(scan.regions[0].source, DetectionSource::face);
    EXPECT_EQ(scan.regions[1].source, DetectionSource::vision);
}

TEST(ImageRedactionPipeline, AFaceCheckThatCannotRunIsReportedNotHidden)
{
    auto rules = textRules();
    const auto p = pipeline(rules.detector, chartText(), failing(),
        imageDetector(EntityType::other("BARCODE"), codeBox, DetectionSource::vision));
    const auto scan = p.detectRegions(blankImage(300, 200));
    // The name, the number and the code remain: a check that fails takes away only its own
    // regions.
    EXPECT_EQ(scan.regions.size(), 3u) << "text and code regions still come back";
    ASSERT_EQ(scan.notChecked.size(), 1u);
    EXPECT_EQ(scan.notChecked[0].check, SkippedImageCheck::Check::faces);
    EXPECT_EQ(scan.notChecked[0].name(), QStringLiteral("faces"));
    EXPECT_FALSE(scan.notChecked[0].reason.isEmpty());

    // redact has to carry the skipped check along too, since its caller does not see the scan.
    const auto redaction = p.redact(blankImage(300, 200), RedactionStyle::solid);
    ASSERT_EQ(redaction.notChecked.size(), 1u);
}

TEST(ImageRedactionPipeline, CancelledOrFailingStagesEndThePass)
{
    auto rules = textRules();
    const auto face = imageDetector(EntityType::Kind::face, faceBox, DetectionSource::face);
    const auto code = imageDetector(EntityType::other("BARCODE"), codeBox, DetectionSource::vision);
    // Unlike an ordinary failure of the face check, which is merely listed in notChecked, a
    // cancellation there must leave detectRegions.
    EXPECT_THROW(
        pipeline(rules.detector, chartText(), cancelled(), code).detectRegions(blankImage(300, 200)), Cancelled);

    auto unreadable = std::make_shared<FakeTextBackend>(
        [](const QImage&) -> std::vector<RecognizedTextLine> { throw RecognitionError("cannot read"); });
    EXPECT_THROW(
        pipeline(rules.detector, unreadable, face, code).detectRegions(blankImage(300, 200)), RecognitionError);
    // The same failing detector that is tolerated as the face check is fatal in the place of the
    // text rules, because the text would then go unsearched.
    EXPECT_THROW(
        pipeline(failing(), chartText(), face, code).detectRegions(blankImage(300, 200)), DetectionEngineError);

    // Cancellation during the text rules must arrive as Cancelled and not be wrapped in
    // DetectionEngineError like the failure above.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(
        pipeline(cancelled(), chartText(), face, code).detectRegions(blankImage(300, 200), {}, stop.get_token()),
        Cancelled);
}

TEST(ImageRedactionPipeline, UserRuleTimeOutFailsThePassAfterFacesAndCodes)
{
    auto diagnostics = std::make_shared<UserRuleDiagnostics>();
    // An entry from before the pass must not be blamed on it: the error checked below has to name
    // "Slow rule", not this one.
    diagnostics->recordTimeout(QStringLiteral("Left over"));
    auto rules = textRules(diagnostics.get());
    auto face = imageDetector(EntityType::Kind::face, faceBox, DetectionSource::face);
    const auto p = pipeline(rules.detector, chartText(), face,
        imageDetector(EntityType::other("BARCODE"), codeBox, DetectionSource::vision), diagnostics);
    try {
        p.detectRegions(blankImage(300, 200));
        FAIL() << "the pass must fail";
    } catch (const UserRuleError& e) {
        EXPECT_EQ(e.rule(), QStringLiteral("Slow rule"));
    }
    // One call shows that the time-out is raised only after the face check has run, not as soon as
    // the rules return.
    EXPECT_EQ(face->calls(), 1);

    // Without a time-out the next pass succeeds.
    auto quiet = textRules();
    // The diagnostics object is shared with the failed pass on purpose: its time-out must not make
    // this pass fail as well.
    const auto next = pipeline(quiet.detector, chartText(), face, face, diagnostics);
    EXPECT_NO_THROW(next.detectRegions(blankImage(300, 200)));
}

TEST(ImageRedactionPipeline, RedactPaintsTheEnabledRegionsBlack)
{
    auto rules = textRules();
    const auto p
        = pipeline(rules.detector, chartText(), imageDetector(EntityType::Kind::face, faceBox, DetectionSource::face),
            imageDetector(EntityType::other("BARCODE"), codeBox, DetectionSource::vision));
    const auto redaction = p.redact(blankImage(300, 200), RedactionStyle::solid);
    ASSERT_TRUE(redaction.image);
    // The disabled name is still listed among the regions; only its painting is left out.
    EXPECT_EQ(redaction.regions.size(), 4u);
    // Each sampled point lies well inside its box: (80, 50) is the middle of the digits at x 60 to
    // 100 and y 40 to 60, and (30, 20) the middle of "Jane".
    EXPECT_EQ(redaction.image->pixelColor(80, 50), QColor(Qt::black)) << "the SSN";
    EXPECT_EQ(redaction.image->pixelColor(30, 20), QColor(Qt::white)) << "the flagged name stays";
    EXPECT_EQ(redaction.image->pixelColor(230, 40), QColor(Qt::black)) << "the face";
    EXPECT_EQ(redaction.image->pixelColor(225, 125), QColor(Qt::black)) << "the code";

    EXPECT_EQ(p.recognizeText(blankImage(300, 200)), QStringLiteral("Jane Doe\nSSN 123-45-6789"));
}

TEST(ImageRedactionPipeline, ALineReadInTwoPartsReachesDetectionInReadingOrderAndRunOn)
{
    // The reading cut the line after "Dr." and gave the rest last, after
    // the line below it; pasted as text, the line is one.
    auto text = std::make_shared<FakeTextBackend>([](const QImage&) {
        return std::vector<RecognizedTextLine> { typedLine(
                                                     QStringLiteral("Seen today and referred to Dr."), { 10, 10 }),
            typedLine(QStringLiteral("Plan: labs"), { 10, 60 }),
            typedLine(QStringLiteral("Pellegrino for review"), { 310, 11 }) };
    });
    auto seen = std::make_shared<std::vector<QString>>();
    auto rules = std::make_shared<ScriptedDetector>([seen](const DetectionInput& input, std::stop_token) {
        std::vector<DetectedEntity> found;
        if (const QString* t = input.textValue()) {
            seen->push_back(*t);
            // Only the run-on text has a space between the two words; in the first text a line
            // break separates them, so this finding can come from the second search alone.
            if (const auto at = t->indexOf(QStringLiteral("Dr. Pellegrino")); at >= 0)
                found.push_back(finding(*t, at, at + 14, 0.9, EntityType::Kind::name));
        }
        return found;
    });
    // The face detector returns an empty rectangle for every image, which is why face regions are
    // removed before the count below.
    const auto p = pipeline(rules, text, imageDetector(EntityType::Kind::face, {}, DetectionSource::face),
        std::make_shared<ScriptedDetector>(
            [](const DetectionInput&, std::stop_token) { return std::vector<DetectedEntity> {}; }));
    auto scan = p.detectRegions(blankImage(600, 200));
    std::erase_if(scan.regions, [](const DetectedEntity& r) { return r.type == EntityType(EntityType::Kind::face); });
    // The text is searched first with the parts as separate lines, then with them joined by a
    // space. In both, the part at x 310 is moved ahead of "Plan: labs", since it stands only one
    // pixel lower than the line it continues.
    ASSERT_EQ(seen->size(), 2u);
    EXPECT_EQ(seen->at(0), QStringLiteral("Seen today and referred to Dr.\nPellegrino for review\nPlan: labs"));
    EXPECT_EQ(seen->at(1), QStringLiteral("Seen today and referred to Dr. Pellegrino for review\nPlan: labs"));
    // One finding spans two recognised lines: "Dr." is the sixth word and covers x 260 to 300, and
    // "Pellegrino" starts the other part at 310, so the region must join both boxes.
    ASSERT_EQ(scan.regions.size(), 1u);
    EXPECT_EQ(scan.regions[0].type, EntityType(EntityType::Kind::name));
    // Both words covered: the title ending one part, the name opening the other.
    EXPECT_TRUE(scan.regions[0].locus.rect().contains(QRectF(262, 12, 80, 16)));
}

TEST(ImageRedactionPipeline, EachWindowOfAScreenIsReadAsAPictureOfItsOwn)
{
    // Two windows side by side: read whole, their lines would run together.
    auto text = std::make_shared<FakeTextBackend>([](const QImage& image) {
        // The fake tells the pictures apart by size alone, so each part must have a size of its
        // own. Were the second window read whole, it would also be 200 by 100 and give the number
        // again.
        if (image.size() == QSize(200, 100))
            return std::vector<RecognizedTextLine> { typedLine(QStringLiteral("SSN 123-45-6789"), { 10, 10 }) };
        if (image.size() == QSize(150, 100))
            return std::vector<RecognizedTextLine> { typedLine(QStringLiteral("Jane Doe"), { 5, 10 }) };
        return std::vector<RecognizedTextLine> {};
    });
    auto rules = textRules();
    const auto p = pipeline(rules.detector, text, imageDetector(EntityType::Kind::face, {}, DetectionSource::face),
        std::make_shared<ScriptedDetector>(
            [](const DetectionInput&, std::stop_token) { return std::vector<DetectedEntity> {}; }));
    ImageRedactionPipeline::PictureParts parts;
    // Front to back; the second lies partly behind the first.
    parts.windows = { QRect(0, 0, 200, 100), QRect(150, 0, 200, 100), QRect(-50, 300, 10, 10) };
    const auto scan = p.detectRegions(blankImage(400, 200), parts);
    // The windows' visible parts and the desktop.
    const auto sizes = text->seen();
    // The first window hides x 150 to 200 of the second, leaving 150 by 100 to read. The third
    // lies outside the picture and adds no reading, so two windows and the desktop make three.
    EXPECT_EQ(sizes.size(), 3u);
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), QSize(400, 200)), sizes.end());
    std::vector<QRectF> boxes;
    for (const DetectedEntity& r : scan.regions)
        if (r.type == EntityType(EntityType::Kind::ssn) || r.type == EntityType(EntityType::Kind::name))
            boxes.push_back(r.locus.rect());
    // Each finding in its own window's place.
    std::sort(boxes.begin(), boxes.end(), [](const QRectF& a, const QRectF& b) { return a.left() < b.left(); });
    // The name's box counts from the visible part's left edge: 200 + 5 = 205. Counted from the
    // window's own edge at 150 it would be 155.
    EXPECT_EQ(boxes, (std::vector<QRectF> { QRectF(60, 10, 40, 20), QRectF(205, 10, 90, 20) }));
}

TEST(ImageRedactionPipeline, ALineReadUnsurelyIsNoTextToSearchButWhatMayBeAnIdentifierInItIsCovered)
{
    auto rules = textRules();
    const auto text = std::make_shared<FakeTextBackend>([](const QImage&) {
        // Letters stand in for some digits, so the search for the exact number could not match
        // this line even if it were given to the rules.
        RecognizedTextLine misread = typedLine(QStringLiteral("SSN 219-O9-99g9"), { 10, 40 });
        misread.unsure = true;
        return std::vector<RecognizedTextLine> { typedLine(QStringLiteral("Jane Doe"), { 10, 10 }), misread };
    });
    const auto p = pipeline(rules.detector, text, imageDetector(EntityType::Kind::face, faceBox, DetectionSource::face),
        imageDetector(EntityType::other("BARCODE"), codeBox, DetectionSource::vision));
    const auto scan = p.detectRegions(blankImage(300, 200));

    ASSERT_EQ(rules.seen->size(), 1u);
    // The unsure line is left out of the searched text altogether, line break included.
    EXPECT_EQ(rules.seen->front(), QStringLiteral("Jane Doe"));
    // The region is looked up by its type, so the test does not depend on where it stands among
    // the others.
    const auto unclear = std::find_if(scan.regions.begin(), scan.regions.end(),
        [](const DetectedEntity& r) { return r.type == EntityType::other(UnsureLines::typeLabel); });
    ASSERT_NE(unclear, scan.regions.end());
    EXPECT_EQ(unclear->locus.rect(), QRectF(60, 40, 40, 20)) << "the number, not its label";
    EXPECT_TRUE(unclear->isEnabled);
    // The text handed to callers leaves the unsure line out as well, although its number is
    // covered in the picture.
    EXPECT_EQ(p.recognizeText(blankImage(300, 200)), QStringLiteral("Jane Doe"));
}
