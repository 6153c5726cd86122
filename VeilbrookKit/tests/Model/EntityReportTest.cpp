/*
 * Checks how findings become report rows. A finding holds a UTF-16 range, while a row gives its
 * start and length in grapheme clusters, so the tests use combining accents and joined emoji,
 * where the two counts differ. entityReports converts and sorts a list of findings, and
 * reportsOver does the same job for a redaction result, whose rows must agree with the text that
 * was replaced. The JSON form of a row is pinned too.
 */
#include "VeilbrookKit/EntityReport.h"

#include "VeilbrookKit/GraphemeIndex.h"
#include "VeilbrookKit/Json.h"
#include "VeilbrookKit/TextRedactor.h"

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {
// Offsets are UTF-16 positions in the QString with an exclusive end, so { 5, 7 } covers two code
// units.
DetectedEntity textFinding(qsizetype start, qsizetype end, EntityType type = EntityType::Kind::name)
{
    return DetectedEntity::make(type, "v", 0.9, DetectionSource::regex, Locus::text({ start, end }));
}
} // namespace

TEST(DetectedEntity, EnabledDefaultsFollowTheDisposition)
{
    const auto loc = Locus::text({ 0, 1 });
    // Without the trailing argument, redact starts enabled and flag starts disabled; an explicit
    // true overrides the flag default.
    EXPECT_TRUE(DetectedEntity({}, EntityType::Kind::ssn, "", 1, DetectionSource::regex, loc, {}, Disposition::redact)
                    .isEnabled);
    EXPECT_FALSE(
        DetectedEntity({}, EntityType::Kind::ssn, "", 1, DetectionSource::regex, loc, {}, Disposition::flag).isEnabled);
    EXPECT_TRUE(
        DetectedEntity({}, EntityType::Kind::ssn, "", 1, DetectionSource::regex, loc, {}, Disposition::flag, true)
            .isEnabled);
}

TEST(DetectedEntity, OffsetsCountGraphemeClusters)
{
    // "e" + combining acute, a space, then "x": the last letter is cluster 2.
    const QString text = QString::fromUtf8("e\u0301 x");
    EXPECT_EQ(textFinding(3, 4).offsets(text), (TextOffsets { 2, 1 }));

    // A family emoji (several code points joined) counts as one.
    const QString emoji = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467 Ann");
    // The family takes 8 code units (three surrogate pairs and two joiners) and the space one, so
    // "Ann" starts at unit 9 but at cluster 2.
    const qsizetype annStart = emoji.indexOf("Ann");
    EXPECT_EQ(textFinding(annStart, annStart + 3).offsets(emoji), (TextOffsets { 2, 3 }));

    // An image region has no place in the text, so it yields no offsets.
    EXPECT_FALSE(
        DetectedEntity::make(EntityType::Kind::face, "", 1, DetectionSource::face, Locus::region({ 0, 0, 1, 1 }))
            .offsets(text));
    // The end lies beyond the 4 code units of the text; the result is empty, not a clamped range.
    EXPECT_FALSE(textFinding(0, 99).offsets(text));
}

TEST(EntityReports, SortedStablyByStartAndRegionsSkipped)
{
    const QString text = "0123456789";
    auto a = textFinding(5, 6, EntityType::Kind::ssn);
    auto b = textFinding(0, 2, EntityType::Kind::name);
    auto c = textFinding(5, 7, EntityType::Kind::phone);
    auto region
        = DetectedEntity::make(EntityType::Kind::face, "", 1, DetectionSource::face, Locus::region({ 1, 2, 3, 4 }));
    const auto rows = entityReports({ a, b, region, c }, text);
    // The region is dropped, leaving three rows. "ssn" and "phone" both start at 5, so they keep
    // their input order although phone has the longer range.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].type, "name");
    EXPECT_EQ(rows[1].type, "ssn");
    EXPECT_EQ(rows[2].type, "phone");
    EXPECT_EQ(rows[2].length, 2);
    EXPECT_TRUE(entityReports({}, text).empty());
    EXPECT_TRUE(entityReports({ region }, text).empty());
}

TEST(EntityReports, JsonKeepsKeyOrderAndOmitsAbsentToken)
{
    EntityReport withToken { "ssn", QString("[SSN_1]"), 0.5, "regex", 4, 11 };
    // Sorting is turned off because sorted keys would put "confidence" first and hide the declared
    // order.
    EXPECT_EQ(writeJson(nlohmann::ordered_json(withToken), { .sortedKeys = false }),
        R"({"type":"ssn","token":"[SSN_1]","confidence":0.5,"source":"regex","start":4,"length":11})");

    EntityReport noToken { "name", std::nullopt, 0.6, "nlTagger", 0, 3 };
    const auto encoded = nlohmann::ordered_json(noToken);
    // An absent token leaves the key out instead of writing null, and decoding must accept the
    // missing key. The other fields are not optional as a group: an object with only "type" is
    // rejected.
    EXPECT_FALSE(encoded.contains("token"));
    EXPECT_EQ(encoded.get<EntityReport>(), noToken);
    EXPECT_THROW((void)nlohmann::ordered_json::parse(R"({"type":"x"})").get<EntityReport>(), JsonDecodeError);
}

// A range that starts or ends inside a character is reported as the redactor
// replaces it: rounded out to whole characters.
TEST(EntityReports, LengthIsWhatTheRedactorReplaced)
{
    const QString text = QString::fromUtf8("Jos"
                                           "e\u0301 Ruiz and \U0001F468\u200D\U0001F469 x");
    struct Case {
        qsizetype start;
        qsizetype end;
    };
    // Ends between "e" and its accent; starts on the accent; lies inside the
    // family emoji; starts between the surrogates of its second person.
    for (const Case c : { Case { 0, 4 }, Case { 4, 10 }, Case { 18, 20 }, Case { 19, 21 } }) {
        auto finding = textFinding(c.start, c.end);
        const auto result = TextRedactor().redact(text, { finding }, OutputMode::redact);
        const auto rows = result.reportsOver(text);
        ASSERT_EQ(rows.size(), 1u) << c.start << "-" << c.end;
        // Taking the token's 8 units off the redacted size leaves the untouched text; the rest was
        // replaced. For { 0, 4 }, rounding out to 5 units gives 22 - (25 - 8) = 5.
        const qsizetype replaced = text.size() - (result.redactedText.size() - QStringLiteral("[NAME_1]").size());
        // Characters of the input that the token took the place of.
        const QString before = result.redactedText.left(result.redactedText.indexOf(QStringLiteral("[NAME_1]")));
        const QString gone = text.mid(before.size(), replaced);
        // Both expectations come from the redactor's output, not from the finding's range. For {
        // 19, 21 } the whole emoji and the space after it go, so the row has start 14 and length
        // 2.
        EXPECT_EQ(rows[0].start, GraphemeIndex(before).count()) << c.start << "-" << c.end;
        EXPECT_EQ(rows[0].length, GraphemeIndex(gone).count()) << c.start << "-" << c.end;
    }
}
