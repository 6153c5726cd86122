#include "VeilbrookKit/DetectionEngine.h"

#include "Support/DetectorSupport.h"
#include "VeilbrookKit/TextRedactor.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>

using namespace veilbrook;
using namespace veilbrook::testing;

namespace {

// Blanks at 4, 9, 14 and 19 give the trimming something to do.
const QString kText = QStringLiteral("aaaa bbbb cccc dddd eeee");

std::vector<DetectedEntity> run(std::vector<EntityDetectorPtr> detectors, const QString& text = kText)
{
    return DetectionEngine(std::move(detectors)).detect(DetectionInput::text(text));
}

std::vector<DetectedEntity> resolve(const std::vector<DetectedEntity>& findings, const QString& text = kText)
{
    return DetectionEngine::resolveOverlaps(findings, text);
}

TextRange rangeOf(const DetectedEntity& e)
{
    return e.locus.range();
}

} // namespace

TEST(DetectionEngine, FailsWhenNoDetectorCompletes)
{
    EXPECT_THROW(run({}), DetectionEngineError);
    EXPECT_THROW(run({ failing() }), DetectionEngineError);
    try {
        run({ failing(), failing() });
        FAIL();
    } catch (const DetectionEngineError& e) {
        EXPECT_EQ(e, DetectionEngineError::noDetectorCompleted());
    }
}

TEST(DetectionEngine, SkipsAFailingDetectorAndCountsAnEmptyOne)
{
    const auto ann = finding(kText, 0, 4);
    const auto result = run({ failing(), returning({ ann }) });
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].id, ann.id);

    EXPECT_TRUE(run({ failing(), returning({}) }).empty());
}

// The window keeps going without a failing detector; the pass says which
// did not complete, and an engine that requires every detector fails instead.
TEST(DetectionEngine, PassRecordsTheDetectorsThatDidNotComplete)
{
    const auto ann = finding(kText, 0, 4);
    const auto bob = finding(kText, 5, 9);
    auto partly = std::make_shared<ScriptedDetector>(
        [&](const DetectionInput&, std::stop_token) -> std::vector<DetectedEntity> {
            throw IncompleteDetection("a value is not closed", { bob });
        },
        DetectionSource::structuredField);
    const DetectionEngine engine({ returning({ ann }), failing(), partly });

    const DetectionPass pass = engine.detectPass(DetectionInput::text(kText));
    ASSERT_EQ(pass.findings.size(), 2u); // what the incomplete detector found is kept
    ASSERT_EQ(pass.incomplete.size(), 2u);
    EXPECT_EQ(pass.incomplete[0].detector, "the rules detector");
    EXPECT_EQ(pass.incomplete[1].detector, "the field detector");
    EXPECT_EQ(pass.incomplete[1].reason, "a value is not closed");
    EXPECT_EQ(engine.detect(DetectionInput::text(kText)).size(), 2u);

    try {
        engine.requiringEveryDetector().detect(DetectionInput::text(kText));
        FAIL() << "an incomplete pass succeeded";
    } catch (const DetectionIncompleteError& e) {
        EXPECT_EQ(e.incomplete(), pass.incomplete);
        const QString sentence = QString::fromUtf8(e.what());
        EXPECT_TRUE(sentence.startsWith("The rules detector and the field detector could not check the text"))
            << e.what();
        EXPECT_TRUE(sentence.endsWith("so nothing was redacted.")) << e.what();
    }
    EXPECT_EQ(
        DetectionEngine({ returning({ ann }) }).requiringEveryDetector().detect(DetectionInput::text(kText)).size(),
        1u);
}

namespace {

// Hands in one block of findings, then fails as told.
class FailingAfterABlock : public EntityDetector {
public:
    FailingAfterABlock(DetectedEntity handedIn, std::function<void()> fail)
        : m_handedIn(std::move(handedIn))
        , m_fail(std::move(fail))
    {
    }
    DetectionSource source() const override { return DetectionSource::nlTagger; }
    std::vector<DetectedEntity> detect(const DetectionInput&, std::stop_token) const override { return {}; }
    void detectInBlocks(const DetectionInput&, std::stop_token, const FindingBlocks& keep) const override
    {
        keep({ m_handedIn });
        m_fail();
    }

private:
    DetectedEntity m_handedIn;
    std::function<void()> m_fail;
};

} // namespace

// A detector that fails after handing in part of its findings is skipped as a
// whole: the blocks it handed in go with it, and only what an incomplete
// detection carries is kept.
TEST(DetectionEngine, ADetectorThatFailsMidwayLeavesNoneOfTheBlocksItHandedIn)
{
    const auto ann = finding(kText, 0, 4);
    const auto bob = finding(kText, 5, 9);
    const auto carol = finding(kText, 10, 14);
    auto failing = std::make_shared<FailingAfterABlock>(bob, [] { throw std::runtime_error("lost its place"); });
    const DetectionPass pass = DetectionEngine({ returning({ ann }), failing }).detectPass(DetectionInput::text(kText));
    ASSERT_EQ(pass.findings.size(), 1u);
    EXPECT_EQ(pass.findings[0].id, ann.id);
    ASSERT_EQ(pass.incomplete.size(), 1u);
    EXPECT_EQ(pass.incomplete[0].reason, "lost its place");

    auto partly = std::make_shared<FailingAfterABlock>(
        bob, [&] { throw IncompleteDetection("a value is not closed", { carol }); });
    const auto held = DetectionEngine({ returning({ ann }), partly }).detectHeld(kText);
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].id, ann.id);
    EXPECT_EQ(held[1].id, carol.id);
}

TEST(DetectionEngine, RunningOutOfMemoryFailsThePassWhicheverDetectorMetIt)
{
    auto starved = std::make_shared<ScriptedDetector>(
        [](const DetectionInput&, std::stop_token) -> std::vector<DetectedEntity> { throw std::bad_alloc(); });
    auto later = returning({});
    EXPECT_THROW(run({ returning({ finding(kText, 0, 4) }), starved, later }), std::bad_alloc);
    EXPECT_EQ(later->calls(), 0);
}

// Detectors read a JSON document with its string escapes decoded; findings
// land on the text as written, escapes included.
TEST(DetectionEngine, JsonStringsAreScannedDecodedAndFoundWhereWritten)
{
    const QString written
        = QStringLiteral(R"({"note": "Theodore\u0020Blackwood 578\u002d12\u002d3409", "q": "say \"hi\""})");
    QString seen;
    auto ssn = std::make_shared<ScriptedDetector>([&](const DetectionInput& input, std::stop_token) {
        seen = *input.textValue();
        const qsizetype at = seen.indexOf(QStringLiteral("578-12-3409"));
        return at < 0 ? std::vector<DetectedEntity>() : std::vector<DetectedEntity> { finding(seen, at, at + 11) };
    });
    const auto found = run({ ssn }, written);
    // Escapes that would change how the document reads stay as written.
    EXPECT_EQ(seen, QStringLiteral(R"({"note": "Theodore Blackwood 578-12-3409", "q": "say \"hi\""})"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(written.mid(found[0].locus.range().start, found[0].locus.range().length()),
        QStringLiteral(R"(578\u002d12\u002d3409)"));
    EXPECT_EQ(found[0].value, QStringLiteral("578-12-3409"));

    // Text that is not JSON is scanned as it is.
    const QString prose = QStringLiteral(R"(Note: "578\u002d12")");
    run({ ssn }, prose);
    EXPECT_EQ(seen, prose);
}

TEST(DetectionEngine, ExportsKeepTheirKeysAndCoverTheirNameColumnsWhole)
{
    // A detector that reads a key into an address, and one that knows two of
    // three surnames of a column; the JSON is written with an escape, so the
    // detectors read it decoded.
    auto covering = [](QStringList parts) {
        return std::make_shared<ScriptedDetector>([parts](const DetectionInput& input, std::stop_token) {
            const QString& text = *input.textValue();
            std::vector<DetectedEntity> out;
            for (const QString& part : parts)
                if (const qsizetype at = text.indexOf(part); at >= 0)
                    out.push_back(finding(text, at, at + part.size()));
            return out;
        });
    };
    const QString json = QStringLiteral(R"({"city": "Le\u0065ds", "postalCode": "LS6 2QT"})");
    const auto inJson = run({ covering({ QStringLiteral(R"(postalCode": "LS6 2QT)") }) }, json);
    ASSERT_EQ(inJson.size(), 1u);
    EXPECT_EQ(json.mid(inJson[0].locus.range().start, inJson[0].locus.range().length()), QStringLiteral("LS6 2QT"));

    const QString csv = QStringLiteral("Surname,Ward,Bed\nOkafor,B,2\nLindqvist,B,4\nBishop,C,1\n");
    const auto inCsv = run({ covering({ QStringLiteral("Ward,Bed\nOkafor"), QStringLiteral("Lindqvist") }) }, csv);
    QStringList covered;
    for (const auto& f : inCsv)
        covered << csv.mid(f.locus.range().start, f.locus.range().length());
    EXPECT_EQ(
        covered, (QStringList { QStringLiteral("Okafor"), QStringLiteral("Lindqvist"), QStringLiteral("Bishop") }));
}

// A name written surname first and found as two names either side of its
// comma is one finding over the comma; the comma between the cells of a
// table, a comma after a blank and a list of more stay apart.
TEST(DetectionEngine, ANameWrittenSurnameFirstIsOneFindingOverItsComma)
{
    struct Case {
        const char* text;
        QStringList names; // what the detector finds, each at its first place
        QStringList covered;
    };
    const Case cases[] = {
        { "CREDENTIALS ON FILE - Okonjo, Adaeze\nDEA# FO2281904", { "Okonjo", "Adaeze" }, { "Okonjo, Adaeze" } },
        { "8:12 jennings, marisol 12-02-1958 new pt", { "jennings", "marisol" }, { "jennings, marisol" } },
        { R"({"mrn":"00447120","name":"Oduya, Felix","dob":"1931"})", { "Oduya", "Felix" }, { "Oduya, Felix" } },
        { "WENTWORTH-ABARA,CELESTINE\n", { "WENTWORTH-ABARA", "CELESTINE" }, { "WENTWORTH-ABARA,CELESTINE" } },
        { "Okafor,Chidi,1980-02-14\n", { "Okafor", "Chidi" }, { "Chidi", "Okafor" } },
        { "seen with Okafor, Chidi, Lindqvist today", { "Okafor", "Chidi", "Lindqvist" },
            { "Chidi", "Lindqvist", "Okafor" } },
        { "Okafor , Chidi", { "Okafor", "Chidi" }, { "Chidi", "Okafor" } },
        // A word after the comma that is an ordinary word alone is no given name.
        { "CALLER: BROOK SANDY, SON", { "BROOK SANDY", "SON" }, { "BROOK SANDY", "SON" } },
        { "Okafor, 1980, Chidi", { "Okafor", "Chidi" }, { "Chidi", "Okafor" } },
        // A name inside an address after the comma, and the name's own last
        // word once more, are no given names.
        { "Jane Doe, jane@example.com", { "Jane Doe", "jane" }, { "Jane Doe", "jane" } },
        { "Dear Jonah Quimby, QUIMBY again.", { "Jonah Quimby", "QUIMBY" }, { "Jonah Quimby", "QUIMBY" } },
        // A conjunction after the second name: a list of people.
        { "founders: Ann Lee, Bo Park and Cy Moss", { "Ann Lee", "Bo Park", "Cy Moss" },
            { "Ann Lee", "Bo Park", "Cy Moss" } },
        { "Eltern: Okafor, Lindqvist und Bishop", { "Okafor", "Lindqvist", "Bishop" },
            { "Bishop", "Lindqvist", "Okafor" } },
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QStringList names = c.names;
        auto detector = std::make_shared<ScriptedDetector>([names](const DetectionInput& input, std::stop_token) {
            const QString& in = *input.textValue();
            std::vector<DetectedEntity> out;
            for (const QString& name : names)
                if (const qsizetype at = in.indexOf(name); at >= 0)
                    out.push_back(finding(in, at, at + name.size()));
            return out;
        });
        QStringList covered;
        for (const auto& f : run({ detector }, text))
            covered << text.mid(f.locus.range().start, f.locus.range().length());
        covered.sort();
        EXPECT_EQ(covered, c.covered) << c.text;
    }
}

// A name a structured field holds is a name wherever else its words stand
// with a capital, but in an eponym's frame; a word the tagger might take for
// any other finding is not touched where something covers it already.
TEST(DetectionEngine, AFieldsNameIsANameWhereverItsWordsStandWithACapital)
{
    const QString text = QStringLiteral(
        R"({"name":[{"family":"Parkinson","given":["Ember"]}],"display":"Ember Parkinson",)"
        R"("note":"EMBER and Ember's son came; ember glow. Parkinson's disease since 2019. Emberly left."})");
    auto fields = std::make_shared<ScriptedDetector>([](const DetectionInput& input, std::stop_token) {
        const QString& in = *input.textValue();
        std::vector<DetectedEntity> out;
        for (const QString& value : { QStringLiteral("\"Parkinson\""), QStringLiteral("\"Ember\"") }) {
            const qsizetype at = in.indexOf(value) + 1;
            out.push_back(finding(in, at, at + value.size() - 2, 0.9, EntityType::Kind::name, Disposition::redact,
                DetectionSource::structuredField));
        }
        return out;
    });
    QStringList covered;
    std::vector<qsizetype> starts;
    for (const auto& f : run({ fields }, text)) {
        covered << text.mid(f.locus.range().start, f.locus.range().length());
        starts.push_back(f.locus.range().start);
    }
    // The two fields, the display's two words, "EMBER" and "Ember's": not
    // "ember" in lower case, "Emberly" or the disease.
    EXPECT_EQ(covered,
        (QStringList { QStringLiteral("Parkinson"), QStringLiteral("Ember"), QStringLiteral("Ember"),
            QStringLiteral("Parkinson"), QStringLiteral("EMBER"), QStringLiteral("Ember") }));
    EXPECT_EQ(starts.back(), text.indexOf(QStringLiteral("Ember's")));
}

TEST(DetectionEngine, CancellationStopsThePassAndDropsEverything)
{
    auto later = returning({});
    EXPECT_THROW(run({ returning({ finding(kText, 0, 4) }), cancelled(), later }), Cancelled);
    EXPECT_EQ(later->calls(), 0);
}

TEST(DetectionEngine, EveryDetectorSeesTheSameInputInListOrder)
{
    std::vector<int> order;
    auto probe = [&](int n) {
        return std::make_shared<ScriptedDetector>([&order, n](const DetectionInput& in, std::stop_token) {
            EXPECT_EQ(*in.textValue(), kText);
            order.push_back(n);
            return std::vector<DetectedEntity> {};
        });
    };
    run({ probe(1), probe(2), probe(3) });
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3 }));
}

TEST(DetectionEngine, ImageInputKeepsFindingsAsCollected)
{
    const auto face
        = DetectedEntity::make(EntityType::Kind::face, "", 0.7, DetectionSource::face, Locus::region({ 1, 1, 5, 5 }));
    const auto overlapping = finding(kText, 0, 10);
    const auto result = DetectionEngine({ returning({ face, overlapping }), returning({ face }) })
                            .detect(DetectionInput::image(SendableImage(QImage(4, 4, QImage::Format_RGBA8888))));
    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(result[0].id, face.id);
    EXPECT_EQ(result[1].id, overlapping.id);
    EXPECT_EQ(result[2].id, face.id);
}

TEST(DetectionEngine, TextPassResolvesOverlapsAcrossDetectors)
{
    const auto low = finding(kText, 0, 4, 0.8);
    const auto high = finding(kText, 0, 4, 0.9);
    auto result = run({ returning({ low }), returning({ high }) });
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].id, high.id);

    // At equal confidence the earlier detector's finding stays.
    const auto first = finding(kText, 0, 4, 0.8);
    const auto second = finding(kText, 0, 4, 0.8);
    result = run({ returning({ first }), returning({ second }) });
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].id, first.id);
}

TEST(OverlapResolution, HigherConfidenceCutsTheEarlierFinding)
{
    const auto a = finding(kText, 0, 10, 0.6);
    const auto b = finding(kText, 5, 20, 0.9);
    const auto result = resolve({ a, b });
    ASSERT_EQ(result.size(), 2u);
    EXPECT_NE(result[0].id, a.id);
    EXPECT_EQ(rangeOf(result[0]), (TextRange { 0, 4 })); // "aaaa " trimmed
    EXPECT_EQ(result[0].value, "aaaa");
    EXPECT_FALSE(result[0].tokenLabel);
    EXPECT_EQ(result[1].id, b.id);
}

TEST(OverlapResolution, HigherConfidenceCutsTheLaterFindingWhichIsQueuedAgain)
{
    const auto a = finding(kText, 0, 10, 0.9);
    const auto b = finding(kText, 5, 20, 0.6);
    auto result = resolve({ a, b });
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].id, a.id);
    EXPECT_EQ(rangeOf(result[1]), (TextRange { 10, 19 })); // "cccc dddd"
    EXPECT_EQ(result[1].value, "cccc dddd");

    // The remainder competes again and loses to a stronger finding starting inside it.
    const auto c = finding(kText, 15, 24, 0.95);
    result = resolve({ a, b, c });
    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(rangeOf(result[1]), (TextRange { 10, 14 }));
    EXPECT_EQ(result[2].id, c.id);
}

TEST(OverlapResolution, EqualConfidencesFavourTheLongerFinding)
{
    const auto a = finding(kText, 0, 10, 0.8);
    const auto b = finding(kText, 5, 12, 0.8);
    const auto result = resolve({ a, b });
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].id, a.id);
    EXPECT_EQ(rangeOf(result[1]), (TextRange { 10, 12 }));
}

TEST(OverlapResolution, ContainedFindingIsDroppedWhateverItsConfidence)
{
    const auto outer = finding(kText, 0, 10, 0.5);
    const auto inner = finding(kText, 5, 9, 0.99);
    const auto result = resolve({ inner, outer });
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].id, outer.id);
}

TEST(OverlapResolution, WhitespaceOnlyPartsEmptyRangesAndRegionsDisappear)
{
    const auto a = finding(kText, 0, 4, 0.9); // "aaaa"
    const auto b = finding(kText, 2, 5, 0.5); // "aa ": what is left after a is a blank
    const auto empty = finding(kText, 7, 7);
    const auto region = DetectedEntity::make(EntityType::Kind::face, "", 1, DetectionSource::face, Locus::region({}));
    const auto c = finding(kText, 3, 9, 0.5); // what is left after a: " bbbb"
    const auto result = resolve({ a, b, empty, region, c });
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].id, a.id);
    EXPECT_EQ(rangeOf(result[1]), (TextRange { 5, 9 }));
}

TEST(OverlapResolution, FindingToRedactBeatsAFlaggedOneWhateverTheConfidences)
{
    // Same characters: a flagged rule at 0.95 against a redacting one at 0.9.
    const auto flagged = finding(kText, 0, 9, 0.95, EntityType::Kind::ssn, Disposition::flag);
    const auto redact = finding(kText, 0, 9, 0.9, EntityType::Kind::ssn);
    auto result = resolve({ flagged, redact });
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].id, redact.id);

    // Partial overlap: the redacting finding stays whole, the flagged one is cut.
    const auto flaggedEarly = finding(kText, 0, 9, 0.95, EntityType::Kind::ssn, Disposition::flag);
    const auto redactLate = finding(kText, 5, 14, 0.5);
    result = resolve({ flaggedEarly, redactLate });
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(rangeOf(result[0]), (TextRange { 0, 4 }));
    EXPECT_EQ(result[0].disposition, Disposition::flag);
    EXPECT_FALSE(result[0].isEnabled);
    EXPECT_EQ(result[1].id, redactLate.id);

    // A flagged finding enclosing one to redact keeps its parts on either side.
    const auto wide = finding(kText, 0, 19, 0.99, EntityType::Kind::account, Disposition::flag);
    const auto inner = finding(kText, 5, 9, 0.3);
    result = resolve({ wide, inner });
    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(rangeOf(result[0]), (TextRange { 0, 4 }));
    EXPECT_EQ(result[1].id, inner.id);
    EXPECT_EQ(rangeOf(result[2]), (TextRange { 10, 19 }));
    EXPECT_EQ(result[2].disposition, Disposition::flag);

    // Equal dispositions still go by confidence.
    const auto f1 = finding(kText, 0, 9, 0.4, EntityType::Kind::ssn, Disposition::flag);
    const auto f2 = finding(kText, 5, 14, 0.8, EntityType::Kind::ssn, Disposition::flag);
    result = resolve({ f1, f2 });
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(rangeOf(result[0]), (TextRange { 0, 4 }));
    EXPECT_EQ(result[1].id, f2.id);
}

TEST(OverlapResolution, PositionsCountGraphemeClusters)
{
    // Two emoji of several code units each before the names.
    const QString text = QString::fromUtf8("\U0001F468\u200D\U0001F469 \u00E9\u0301 Ann Smith Jones");
    const qsizetype ann = text.indexOf("Ann");
    const auto a = finding(text, ann, ann + 9, 0.6); // "Ann Smith"
    const auto b = finding(text, ann + 4, ann + 15, 0.9); // "Smith Jones"
    const auto result = resolve({ a, b }, text);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].value, "Ann");
    EXPECT_EQ(rangeOf(result[0]), (TextRange { ann, ann + 3 }));
    EXPECT_EQ(result[1].id, b.id);
}

TEST(OverlapResolution, NoCharacterToRedactIsLeftUncoveredWhateverTheMix)
{
    // Random findings of both dispositions and any confidences: the result
    // never overlaps, is in order, and every non-blank character that some
    // finding to be redacted covered is still covered by one.
    std::mt19937 random(20261214);
    for (int round = 0; round < 300; ++round) {
        QString text;
        for (int i = 0; i < 60; ++i)
            text += (random() % 4 == 0) ? QChar(' ') : QChar('a' + int(random() % 26));
        std::vector<DetectedEntity> findings;
        const int count = 1 + int(random() % 25);
        for (int f = 0; f < count; ++f) {
            const qsizetype start = qsizetype(random() % 60);
            const qsizetype end = std::min<qsizetype>(60, start + 1 + qsizetype(random() % 15));
            const double confidence = double(random() % 5) / 4.0;
            const auto disposition = (random() % 3 == 0) ? Disposition::flag : Disposition::redact;
            findings.push_back(finding(text, start, end, confidence, EntityType::Kind::name, disposition));
        }
        const auto result = resolve(findings, text);
        std::vector<bool> mustCover(60, false), covered(60, false);
        for (const auto& f : findings)
            if (f.disposition == Disposition::redact)
                for (qsizetype i = f.locus.range().start; i < f.locus.range().end; ++i)
                    mustCover[size_t(i)] = text[i] != ' ';
        qsizetype previousEnd = 0;
        for (const auto& r : result) {
            const TextRange range = r.locus.range();
            ASSERT_GE(range.start, previousEnd) << "round " << round;
            ASSERT_LT(range.start, range.end);
            EXPECT_EQ(r.value, text.mid(range.start, range.length()));
            previousEnd = range.end;
            if (r.disposition == Disposition::redact)
                for (qsizetype i = range.start; i < range.end; ++i)
                    covered[size_t(i)] = true;
        }
        for (size_t i = 0; i < 60; ++i)
            ASSERT_TRUE(!mustCover[i] || covered[i]) << "round " << round << " character " << i;
    }
}

TEST(OverlapResolution, ManyOverlappingFindingsStayCheap)
{
    // 40 000 findings, each overlapping the next, over a long text.
    const QString text = QString("abcdefghij").repeated(20000);
    std::vector<DetectedEntity> findings;
    for (qsizetype i = 0; i + 12 <= text.size() && findings.size() < 40000; i += 5)
        findings.push_back(finding(text, i, i + 12, 0.5 + double(i % 7) / 20.0));
    const auto result = resolve(findings, text);
    ASSERT_FALSE(result.empty());
    EXPECT_EQ(result.front().locus.range().start, 0);
}

TEST(OverlapResolution, ManyFindingsResolveAlikeOnOneCoreAndOnSeveral)
{
    // Enough findings to be sorted and swept on several threads where there
    // are several cores, out of order, with many exact ties (same range and
    // confidence, told apart by type) and clusters of several units, so
    // that an unstable or misplaced sort shows in which finding wins. Some
    // start inside a cluster and some cover none, and are dropped. Long
    // findings reach over many places the sweep could otherwise be cut at,
    // and flagged ones, long and short, enclose others and leave remainders
    // to be swept after them.
    QString text;
    std::mt19937 random(20261215);
    while (text.size() < 1000000)
        text += random() % 5 == 0 ? QStringLiteral("e\u0301 ") : QStringLiteral("word ");
    const EntityType types[] = { EntityType::Kind::name, EntityType::Kind::address, EntityType::Kind::mrn };
    std::vector<DetectedEntity> findings;
    while (findings.size() < 90000) {
        qsizetype start = qsizetype(random() % std::uint32_t(text.size() - 20));
        if (text.at(start).isMark() && random() % 2 == 0)
            --start;
        qsizetype end = start + qsizetype(random() % 13);
        if (end < text.size() && text.at(end).isMark())
            ++end;
        const double confidence = double(random() % 3) / 2.0;
        for (const EntityType& type : types)
            if (random() % 2 == 0)
                findings.push_back(finding(text, start, end, confidence, type));
        if (random() % 50 == 0) {
            const qsizetype flaggedEnd = std::min(text.size(), start + 40 + qsizetype(random() % 200));
            findings.push_back(finding(text, start, flaggedEnd, 0.9, types[0], Disposition::flag));
        }
        if (random() % 5000 == 0) {
            const qsizetype longEnd = std::min(text.size(), start + 20000 + qsizetype(random() % 100000));
            findings.push_back(finding(text, start, longEnd, double(random() % 3) / 2.0, types[1], Disposition::flag));
        }
    }
    const auto serial = onOneCore([&] { return resolve(findings, text); });
    const auto parallel = resolve(findings, text);
    ASSERT_EQ(serial.size(), parallel.size());
    for (std::size_t i = 0; i < serial.size(); ++i) {
        ASSERT_EQ(rangeOf(serial[i]), rangeOf(parallel[i])) << i;
        ASSERT_EQ(serial[i].type, parallel[i].type) << i;
        ASSERT_EQ(serial[i].confidence, parallel[i].confidence) << i;
        ASSERT_EQ(serial[i].disposition, parallel[i].disposition) << i;
    }

    // The same through a whole pass and the redaction plan made from it.
    auto plan = [&] {
        const DetectionEngine engine({ returning(findings) });
        return TextRedactor().plan(text, engine.detectHeld(text), OutputMode::redact, nullptr);
    };
    const RedactionPlan onOne = onOneCore(plan);
    const RedactionPlan onSeveral = plan();
    EXPECT_GT(onOne.replacements.size(), 40000u); // enough to be made on several threads
    EXPECT_EQ(onOne.tokens, onSeveral.tokens);
    ASSERT_EQ(onOne.replacements.size(), onSeveral.replacements.size());
    for (std::size_t i = 0; i < onOne.replacements.size(); ++i) {
        const auto& a = onOne.replacements[i];
        const auto& b = onSeveral.replacements[i];
        ASSERT_TRUE(a.start == b.start && a.end == b.end && a.token == b.token) << i;
    }
}

TEST(OverlapResolution, FindingsHandedInAsOrderedStretchesKeepTheFirstOfEqualOnes)
{
    // Three detectors each hand in a finding on every word, most of them in
    // order (the second from the middle on, then from the start), with
    // equal ranges across detectors: the most confident one wins, and among
    // equally confident ones the one handed in first.
    QString text;
    const int words = 300;
    for (int i = 0; i < words; ++i)
        text += QStringLiteral("word ");
    const EntityType types[] = { EntityType::Kind::name, EntityType::Kind::address, EntityType::Kind::mrn };
    auto confidence = [](int word, int detector) { return double((word * (detector + 1)) % 3) / 2.0; };
    std::vector<DetectedEntity> findings;
    for (int detector = 0; detector < 3; ++detector)
        for (int n = 0; n < words; ++n) {
            const int word = detector == 1 ? (n + words / 2) % words : n;
            findings.push_back(finding(text, 5 * word, 5 * word + 4, confidence(word, detector), types[detector]));
        }
    for (const bool oneCore : { true, false }) {
        const auto kept = oneCore ? onOneCore([&] { return resolve(findings, text); }) : resolve(findings, text);
        ASSERT_EQ(kept.size(), std::size_t(words));
        for (int word = 0; word < words; ++word) {
            int best = 0;
            for (int detector = 1; detector < 3; ++detector)
                if (confidence(word, detector) > confidence(word, best))
                    best = detector;
            ASSERT_EQ(rangeOf(kept[std::size_t(word)]), (TextRange { 5 * word, 5 * word + 4 })) << word;
            ASSERT_EQ(kept[std::size_t(word)].type, types[best]) << word;
        }
    }
}
