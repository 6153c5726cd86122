/*
 * Checks how DetectionEngine::gateModelFindings drops or shortens findings of the foundation model
 * while those of other detectors pass through untouched. The tests place findings in a text, send
 * both through the gate and follow each finding by its id, since value and range may change on the
 * way. Findings of other detectors also serve as anchors: a model finding that would be dropped
 * alone can survive when one of them lies on the same stretch of text.
 */
#include "VeilbrookKit/DetectionEngine.h"

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

using K = EntityType::Kind;

// The range is half-open and starts at the first occurrence of value, so a repeated value gets the
// earliest place. The check does not stop the test: a value missing from the text reports a
// failure and still yields a range starting at -1.
DetectedEntity model(const QString& text, const QString& value, EntityType type = K::name, double confidence = 0.9)
{
    const qsizetype at = text.indexOf(value);
    EXPECT_GE(at, 0) << value.toStdString();
    return DetectedEntity::make(
        std::move(type), value, confidence, DetectionSource::foundationModel, Locus::text({ at, at + value.size() }));
}

DetectedEntity other(
    const QString& text, const QString& value, double confidence = 0.9, DetectionSource source = DetectionSource::regex)
{
    const qsizetype at = text.indexOf(value);
    return DetectedEntity::make(K::name, value, confidence, source, Locus::text({ at, at + value.size() }));
}

std::vector<DetectedEntity> gate(std::vector<DetectedEntity> in, const QString& text)
{
    return DetectionEngine::gateModelFindings(std::move(in), &text);
}

// True means that the finding came out, whole or cut, so tests of trimming look at the gate's
// output themselves. The finding goes in after its anchors.
bool kept(const DetectedEntity& f, const QString& text, std::vector<DetectedEntity> anchors = {})
{
    const QUuid id = f.id;
    anchors.push_back(f);
    for (const auto& e : gate(anchors, text))
        if (e.id == id)
            return true;
    return false;
}

} // namespace

TEST(ModelFindingsGate, ConfidenceBelowOneHalfIsDropped)
{
    const QString text = QStringLiteral("Call Ann Marie Smith now");
    EXPECT_FALSE(kept(model(text, QStringLiteral("Ann Marie Smith"), K::name, 0.49), text));
    EXPECT_TRUE(kept(model(text, QStringLiteral("Ann Marie Smith"), K::name, 0.5), text));
}

TEST(ModelFindingsGate, OtherDetectorsPassUnchangedAndInOrder)
{
    const QString text = QStringLiteral("the patient 12 ab");
    // These are not in text order ("patient" starts at 4, "the" at 0), so a gate that sorted by
    // position would fail here. Their confidences, 0.0 and 0.1, would get a model finding dropped.
    const std::vector<DetectedEntity> in { other(text, QStringLiteral("patient"), 0.0),
        other(text, QStringLiteral("the"), 0.1, DetectionSource::userRule),
        other(text, QStringLiteral("12"), 0.0, DetectionSource::nlTagger) };
    const auto out = gate(in, text);
    ASSERT_EQ(out.size(), 3u);
    for (size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(out[i].id, in[i].id);
        EXPECT_EQ(out[i].locus, in[i].locus);
    }
    EXPECT_TRUE(DetectionEngine::gateModelFindings({}, &text).empty());
}

TEST(ModelFindingsGate, FunctionWordValuesAreDropped)
{
    const QString text = QStringLiteral("the patient; the patient 2; the patient Mary; hello there");
    EXPECT_FALSE(kept(model(text, QStringLiteral("the patient"), K::address), text));
    EXPECT_FALSE(kept(model(text, QStringLiteral("hello there"), K::phone), text));
    // A digit, or a listed given name, makes it more than function words.
    EXPECT_TRUE(kept(model(text, QStringLiteral("the patient 2"), K::address), text));
    EXPECT_TRUE(kept(model(text, QStringLiteral("the patient Mary"), K::address), text));
}

TEST(ModelFindingsGate, InstrumentAcronymsNeedAnotherDetectorsFinding)
{
    const QString text = QStringLiteral("PHQ GAD-7 BDI-II PHQ-9 ABCDEF PHQ-123 Q");
    for (const char* acronym : { "PHQ", "GAD-7", "PHQ-9" }) {
        const QString value = QString::fromLatin1(acronym);
        // Equal findings are tried without and with an anchor over the identical range, so only
        // the anchor can explain the different outcome.
        EXPECT_FALSE(kept(model(text, value), text)) << acronym;
        EXPECT_TRUE(kept(model(text, value), text, { other(text, value) })) << acronym;
    }
    // Near misses of the pattern, which stay without an anchor: six letters, three digits after
    // the hyphen, letters after the hyphen.
    for (const char* notAcronym : { "ABCDEF", "PHQ-123", "BDI-II" })
        EXPECT_TRUE(kept(model(text, QString::fromLatin1(notAcronym)), text)) << notAcronym;
}

TEST(ModelFindingsGate, ShortNumbersAsNamesAreDropped)
{
    const QString text = QStringLiteral("room 4412 and 44123");
    EXPECT_FALSE(kept(model(text, QStringLiteral("4412")), text));
    // The anchor covers 0 to 9 and the finding 5 to 9, so the two ranges need not be equal.
    EXPECT_TRUE(kept(model(text, QStringLiteral("4412")), text, { other(text, QStringLiteral("room 4412")) }));
    EXPECT_TRUE(kept(model(text, QStringLiteral("44123")), text));
}

TEST(ModelFindingsGate, OtherLabelledOtherSurvivesOnlyOverAnotherFinding)
{
    const QString text = QStringLiteral("badge K-99 was found");
    const auto f = model(text, QStringLiteral("badge K-99 was"), EntityType::other(QStringLiteral("OTHER")));
    EXPECT_FALSE(kept(f, text));
    const auto out = gate({ other(text, QStringLiteral("K-99")), f }, text);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].value, QStringLiteral("badge K-99 was")) << "never trimmed";
    auto region = f;
    // A region has no text range that could lie over K-99, so the anchor that saved the text
    // finding does not help this one.
    region.locus = Locus::region(QRectF(0, 0, 5, 5));
    EXPECT_FALSE(kept(region, text, { other(text, QStringLiteral("K-99")) }));
}

TEST(ModelFindingsGate, OfferedOtherLabelsAreTreatedLikeAddresses)
{
    const QString text = QStringLiteral("aged 42 today, code 99");
    // "ZIP" is offered: no name check, so a short number survives.
    EXPECT_TRUE(kept(model(text, QStringLiteral("99"), EntityType::other(QStringLiteral("ZIP"))), text));
    // "Pet" is not offered: the name check drops a short number.
    EXPECT_FALSE(kept(model(text, QStringLiteral("99"), EntityType::other(QStringLiteral("Pet"))), text));
}

TEST(ModelFindingsGate, TrimsToTheLeadingCapitalisedWords)
{
    const QString text = QStringLiteral("Seen: Ann van Lee was seen today.");
    const auto f = model(text, QStringLiteral("Ann van Lee was seen"));
    const auto out = gate({ f }, text);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, f.id);
    EXPECT_EQ(out[0].value, QStringLiteral("Ann van Lee"));
    EXPECT_EQ(out[0].locus.range().start, f.locus.range().start);
    // The range shrinks from 6-26 to 6-17. "van" is lower case but stands between capitalised
    // words, so it stays in the run; "was" ends it.
    EXPECT_EQ(out[0].locus.range().length(), 11);
    EXPECT_EQ(out[0].source, DetectionSource::foundationModel);
}

TEST(ModelFindingsGate, SingleWordCutsNeedAnotherDetectorsFinding)
{
    const QString text = QStringLiteral("Tessa was here");
    const auto f = model(text, QStringLiteral("Tessa was here"));
    EXPECT_TRUE(gate({ f }, text).empty());
    // The anchor over 0 to 5 lets the single remaining word stay. It is passed first, so the cut
    // finding is at index 1.
    const auto out = gate({ other(text, QStringLiteral("Tessa")), f }, text);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].value, QStringLiteral("Tessa"));
}

TEST(ModelFindingsGate, ValuesThatCannotBeCutStayWhole)
{
    const QString text = QStringLiteral("Ann Marie Smith | ann Smith lives | 12 Main Street");
    for (const char* value : { "Ann Marie Smith", "12 Main Street" }) {
        const auto out = gate({ model(text, QString::fromLatin1(value), K::address) }, text);
        ASSERT_EQ(out.size(), 1u) << value;
        EXPECT_EQ(out[0].value, QString::fromLatin1(value));
    }
    // A value whose run differs from the scanned text at its place is not cut.
    auto f = model(text, QStringLiteral("Ann Marie Smith"), K::address);
    // The range still covers "Ann Marie Smith". The new value's run, "Anne Marie", has 10
    // characters, but the first 10 of the text are "Ann Marie " with a space at the end, so a cut
    // would leave value and range disagreeing.
    f.value = QStringLiteral("Anne Marie was");
    const auto out = gate({ f }, text);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].locus, f.locus);
}

TEST(ModelFindingsGate, RunEndingAtALineBreakKeepsIt)
{
    const QString text = QStringLiteral("Ann Lee\nwas seen");
    const auto out = gate({ model(text, text, K::address) }, text);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].value, QStringLiteral("Ann Lee\n"));
    EXPECT_EQ(out[0].locus.range(), (TextRange { 0, 8 }));
}

TEST(ModelFindingsGate, WithoutTheTextNothingIsCut)
{
    const QString text = QStringLiteral("Ann Lee was seen");
    // The text is passed by pointer so that it can be null. Without it a run cannot be compared
    // with the scanned text, and the finding keeps its full value.
    const auto out = DetectionEngine::gateModelFindings({ model(text, text) }, nullptr);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].value, text);
}
