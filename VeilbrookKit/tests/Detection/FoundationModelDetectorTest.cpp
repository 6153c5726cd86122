/*
 * Checks how a language model's answers become entities in a text, with a scripted model standing
 * in for a real one. A test scripts the answers, runs a detector built for that one call, then
 * looks at the entities returned or at the instructions and prompt the model recorded. The model
 * gives just a category, a value and a confidence, so finding a free place in the text for each
 * value is the detector's part. Later tests cover the prompt file and its fallback, the notice for
 * a model that is off, and a platform without a system model.
 */
#include "VeilbrookKit/FoundationModelDetector.h"

#include "VeilbrookKit/LLMPrompt.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

using namespace veilbrook;

namespace {

// A model that answers what the test scripted and remembers what it was asked.
class FakeModel final : public LanguageModel {
public:
    LanguageModelAvailability state = LanguageModelAvailability::available;
    std::vector<PHIFinding> answer;
    bool fails = false;
    // Mutable because respond() is const, yet a call has to leave a record the test can read
    // afterwards.
    mutable QString instructions;
    mutable QString prompt;
    mutable int calls = 0;

    LanguageModelAvailability availability() const override { return state; }
    PHIFindings respond(const QString& i, const QString& p, std::stop_token) const override
    {
        // Counted before the scripted failure, so a call that throws is recorded too.
        ++calls;
        instructions = i;
        prompt = p;
        if (fails)
            throw Error("the model could not answer");
        return PHIFindings { answer };
    }
};

std::shared_ptr<FakeModel> model(std::vector<PHIFinding> answer)
{
    auto m = std::make_shared<FakeModel>();
    m->answer = std::move(answer);
    return m;
}

std::vector<DetectedEntity> detect(const std::shared_ptr<FakeModel>& m, const QString& text, const QString& prompt = {})
{
    return FoundationModelDetector(m, prompt).detect(DetectionInput::text(text), {});
}

// With no file at this path the prompt comes from LLMPrompt::fallback(), so the tests using it
// don't depend on the shipped prompt.
QString missingPrompt()
{
    return QStringLiteral("/nonexistent/llm-prompt.json");
}

} // namespace

TEST(FoundationModelDetector, MapsEachAnswerOntoTheText)
{
    const QString text = QStringLiteral("Ann Lee, DOB 1980-02-14, zip 10001");
    // The answers probe the mapping: "dob" in lower case still gives dateOfBirth, the confidences
    // 1.7 and -0.2 are clamped to 1.0 and 0.0, and ZIP becomes an `other` type that keeps its name
    // as token prefix.
    auto m = model({ { QStringLiteral("NAME"), QStringLiteral("Ann Lee"), 0.9 },
        { QStringLiteral("dob"), QStringLiteral("1980-02-14"), 1.7 },
        { QStringLiteral("ZIP"), QStringLiteral("10001"), -0.2 },
        { QStringLiteral("Pet"), QStringLiteral("Lee"), 0.5 } });
    const auto found = detect(m, text, missingPrompt());
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].type, EntityType(EntityType::Kind::name));
    EXPECT_EQ(found[0].locus.range(), (TextRange { 0, 7 }));
    EXPECT_EQ(found[1].type, EntityType(EntityType::Kind::dateOfBirth));
    EXPECT_DOUBLE_EQ(found[1].confidence, 1.0);
    EXPECT_EQ(found[2].type, EntityType::other(QStringLiteral("ZIP")));
    EXPECT_EQ(found[2].type.tokenPrefix(), QStringLiteral("ZIP"));
    EXPECT_DOUBLE_EQ(found[2].confidence, 0.0);
    // "Lee" inside "Ann Lee" is already claimed and occurs nowhere else: dropped.
    for (const auto& e : found) {
        EXPECT_EQ(e.source, DetectionSource::foundationModel);
        EXPECT_EQ(e.disposition, Disposition::redact);
        EXPECT_TRUE(e.isEnabled);
        // Ranges are half-open: { 0, 7 } covers the seven characters of "Ann Lee" and stops before
        // the comma. A range that cut out anything but the value would redact the wrong
        // characters.
        EXPECT_EQ(text.mid(e.locus.range().start, e.locus.range().length()), e.value);
    }
}

TEST(FoundationModelDetector, RepeatedValuesClaimSuccessiveOccurrences)
{
    // The first answer claims { 0, 3 }, so the second moves on to the "Ann" at 8.
    const auto twice = detect(model({ { QStringLiteral("NAME"), QStringLiteral("Ann"), 0.9 },
                                  { QStringLiteral("NAME"), QStringLiteral("Ann"), 0.9 } }),
        QStringLiteral("Ann saw Ann"), missingPrompt());
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_EQ(twice[0].locus.range().start, 0);
    EXPECT_EQ(twice[1].locus.range().start, 8);

    // Here the only "Ann" is claimed by the first answer, and the second is dropped rather than
    // laid over it.
    const auto once = detect(model({ { QStringLiteral("NAME"), QStringLiteral("Ann"), 0.9 },
                                 { QStringLiteral("NAME"), QStringLiteral("Ann"), 0.9 } }),
        QStringLiteral("Ann left"), missingPrompt());
    EXPECT_EQ(once.size(), 1u);
}

TEST(FoundationModelDetector, DropsValuesNotFoundVerbatim)
{
    // Three ways to have no place in the text: "ann" differs in case from "Ann", "Bob" does not
    // occur, and an empty value is no match at all.
    const auto found = detect(
        model({ { QStringLiteral("NAME"), QStringLiteral("ann"), 0.9 },
            { QStringLiteral("NAME"), QStringLiteral("Bob"), 0.9 }, { QStringLiteral("NAME"), QString(), 0.9 } }),
        QStringLiteral("Ann left"), missingPrompt());
    EXPECT_TRUE(found.empty());
}

TEST(FoundationModelDetector, NextOccurrenceSkipsClaimedRanges)
{
    const QString text = QStringLiteral("aaaa");
    EXPECT_EQ(FoundationModelDetector::nextOccurrence(QStringLiteral("aa"), text, {}), (TextRange { 0, 2 }));
    // With { 0, 2 } claimed, the matches at 0 and 1 overlap it. The one at 2 merely touches its
    // end, which is free because ranges are half-open.
    EXPECT_EQ(FoundationModelDetector::nextOccurrence(QStringLiteral("aa"), text, { { 0, 2 } }), (TextRange { 2, 4 }));
    EXPECT_FALSE(FoundationModelDetector::nextOccurrence(QStringLiteral("aa"), text, { { 0, 2 }, { 2, 4 } }));
    // An empty claimed range holds no characters, so it blocks nothing even though it lies inside
    // the match.
    EXPECT_EQ(FoundationModelDetector::nextOccurrence(QStringLiteral("aa"), text, { { 1, 1 } }), (TextRange { 0, 2 }));
    EXPECT_FALSE(FoundationModelDetector::nextOccurrence(QString(), text, {}));
}

TEST(FoundationModelDetector, UnavailableModelImagesAndEmptyTextGiveNothing)
{
    // The answer would match the text, so an empty result can come only from the availability
    // check, and the count shows that the model was not even asked.
    for (auto state :
        { LanguageModelAvailability::appleIntelligenceNotEnabled, LanguageModelAvailability::modelNotReady,
            LanguageModelAvailability::deviceNotEligible, LanguageModelAvailability::otherReason }) {
        auto m = model({ { QStringLiteral("NAME"), QStringLiteral("Ann"), 0.9 } });
        m->state = state;
        EXPECT_TRUE(detect(m, QStringLiteral("Ann"), missingPrompt()).empty());
        EXPECT_EQ(m->calls, 0);
    }
    auto m = model({ { QStringLiteral("NAME"), QStringLiteral("Ann"), 0.9 } });
    EXPECT_TRUE(detect(m, QString(), missingPrompt()).empty());
    QImage image(2, 2, QImage::Format_RGBA8888_Premultiplied);
    // An image has no text to send, so it ends like the empty text above: no findings and no call.
    EXPECT_TRUE(FoundationModelDetector(m).detect(DetectionInput::image(SendableImage(image)), {}).empty());
    EXPECT_EQ(m->calls, 0);
}

TEST(FoundationModelDetector, ModelFailuresPassThrough)
{
    auto m = model({});
    m->fails = true;
    // The failure must reach the caller, since an empty result would look like a text without
    // identifiers.
    EXPECT_THROW(detect(m, QStringLiteral("Ann"), missingPrompt()), Error);
}

TEST(FoundationModelDetector, SendsTheFallbackPromptWithTheUserTextUnexpanded)
{
    auto m = model({});
    // The text itself contains both placeholders. They must reach the model as typed, so filling
    // in the template may not expand what it has just inserted.
    const QString text = QStringLiteral("note {text} and {categories}");
    detect(m, text, missingPrompt());
    EXPECT_EQ(m->instructions, LLMPrompt::fallback().instructions);
    const QString expected = QStringLiteral("List every PHI/PII identifier in this text. For each give its category "
                                            "(one of: NAME, ADDRESS, ZIP, DOB, DATE, PHONE, FAX, EMAIL, SSN, MRN, "
                                            "ACCOUNT, LICENSE, BENEFICIARY, IP, URL, DEVICE, VEHICLE, AGE, SEX, "
                                            "RACE, MARITAL, OTHER) and the exact value copied verbatim.\n\n")
        + text;
    EXPECT_EQ(m->prompt, expected);
}

TEST(FoundationModelDetector, PromptFileIsUsedWholeOrNotAtAll)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("llm-prompt.json"));
    // The file closes when the lambda returns, so the bytes are written out before a prompt is
    // loaded. Truncating keeps the tail of a longer earlier content from surviving.
    const auto write = [&](const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    // The unknown key "x" is ignored, both {text} places are filled, and the categories are joined
    // with ", " in the case the file gives them.
    write(
        R"({"instructions":"Be brief.","promptTemplate":"[{categories}] {text} {text}","categories":["A","b"],"x":1})");
    auto m = model({});
    detect(m, QStringLiteral("hi"), path);
    EXPECT_EQ(m->instructions, QStringLiteral("Be brief."));
    EXPECT_EQ(m->prompt, QStringLiteral("[A, b] hi hi"));

    // A missing list, a number for the instructions, and no JSON at all: each gives the complete
    // fallback. The usable "Be brief." of the first is not mixed into it.
    for (const QByteArray& bad : { QByteArray(R"({"instructions":"Be brief.","promptTemplate":"{text}"})"),
             QByteArray(R"({"instructions":1,"promptTemplate":"{text}","categories":[]})"), QByteArray("not json") }) {
        write(bad);
        EXPECT_EQ(LLMPrompt::load(path), LLMPrompt::fallback()) << bad.constData();
    }
}

TEST(FoundationModelDetector, ShippedPromptDecodesAndOffersUpperCaseCategories)
{
    const auto shipped = LLMPrompt::load();
    // Adding or removing a shipped category means changing both counts here.
    EXPECT_EQ(shipped.categories.size(), 22);
    EXPECT_EQ(LLMPrompt::offeredCategories().size(), 22u);
    EXPECT_TRUE(LLMPrompt::offeredCategories().count(QStringLiteral("MARITAL")));
}

TEST(FoundationModelDetector, OffNoticeOnlyWhileSwitchedOffOrDownloading)
{
    using A = LanguageModelAvailability;
    // A notice belongs to the two states that can still turn into an available model, by a setting
    // or by waiting. The remaining states below give none.
    EXPECT_EQ(FoundationModelDetector::offNotice(A::appleIntelligenceNotEnabled),
        QStringLiteral("Apple Intelligence is off. Turn it on in System Settings to add smarter, context-aware "
                       "detection \u2014 core redaction already works without it."));
    EXPECT_EQ(FoundationModelDetector::offNotice(A::modelNotReady),
        QStringLiteral("Apple Intelligence is downloading its model. Smarter detection turns on automatically "
                       "once it's ready."));
    for (auto a : { A::available, A::deviceNotEligible, A::otherReason })
        EXPECT_FALSE(FoundationModelDetector::offNotice(a).has_value());
}

TEST(FoundationModelDetector, ThisPlatformHasNoSystemModel)
{
    // Holds just where the system offers no model; there a detector built without one finds
    // nothing instead of failing.
    EXPECT_FALSE(FoundationModelDetector::isAvailable());
    EXPECT_FALSE(FoundationModelDetector::offNotice().has_value());
    EXPECT_TRUE(FoundationModelDetector().detect(DetectionInput::text(QStringLiteral("Ann")), {}).empty());
}
