#include "VeilbrookKit/TextRedactor.h"

#include "Support/DetectorSupport.h"
#include "VeilbrookKit/DetectionEngine.h"
#include "VeilbrookKit/HeldFindings.h"
#include "VeilbrookKit/Pseudonymiser.h"
#include "VeilbrookKit/RedactionPlan.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace veilbrook;
using namespace veilbrook::testing;

namespace {

DetectedEntity at(const QString& text, const QString& value, qsizetype from = 0,
    EntityType type = EntityType::Kind::name, Disposition disposition = Disposition::redact)
{
    const qsizetype start = text.indexOf(value, from);
    EXPECT_GE(start, 0) << value.toStdString();
    return finding(text, start, start + value.size(), 0.9, std::move(type), disposition);
}

RedactionResult redact(const QString& text, const std::vector<DetectedEntity>& entities,
    OutputMode mode = OutputMode::redact, const Pseudonymiser* pseudonymiser = nullptr)
{
    return TextRedactor().redact(text, entities, mode, pseudonymiser);
}

std::vector<QString> tokens(const RedactionResult& r)
{
    std::vector<QString> out;
    for (const auto& e : r.entities)
        out.push_back(e.tokenLabel.value_or("<none>"));
    return out;
}

} // namespace

TEST(TextRedactor, NumbersEachPrefixInOrderOfFirstAppearance)
{
    const QString text = QStringLiteral("Ann met Bob, then Ann left");
    // Listed out of text order: numbering follows positions, not the list.
    const auto result = redact(text, { at(text, "Bob"), at(text, "Ann", 10), at(text, "Ann") });
    EXPECT_EQ(result.redactedText, "[NAME_1] met [NAME_2], then [NAME_1] left");
    EXPECT_EQ(tokens(result), (std::vector<QString> { "[NAME_1]", "[NAME_2]", "[NAME_1]" }));
    EXPECT_EQ(result.entities[0].value, "Ann");
    EXPECT_TRUE(result.flagged.empty());
}

TEST(TextRedactor, TokensDependOnExactValueAndPrefix)
{
    const QString text = QStringLiteral("Ann ann Ann 01/02 01/02 x");
    const auto result = redact(text,
        { at(text, "Ann"), at(text, "ann"), at(text, "Ann", 5, EntityType::Kind::mrn),
            at(text, "01/02", 0, EntityType::Kind::date), at(text, "01/02", 13, EntityType::Kind::dateOfBirth) });
    EXPECT_EQ(result.redactedText, "[NAME_1] [NAME_2] [MRN_1] [DATE_1] [DOB_1] x");
}

TEST(TextRedactor, OtherLabelsDifferingInCaseShareOneCounter)
{
    const QString text = QStringLiteral("aa bb aa");
    const auto result = redact(text,
        { at(text, "aa", 0, EntityType::other("custom")), at(text, "bb", 0, EntityType::other("Custom")),
            at(text, "aa", 4, EntityType::other("Custom")) });
    EXPECT_EQ(result.redactedText, "[CUSTOM_1] [CUSTOM_2] [CUSTOM_1]");
}

TEST(TextRedactor, PseudonymiseModeUsesKeyedTokensOrFallsBackToNumbers)
{
    const QString text = QStringLiteral("Ann and Ann");
    const Pseudonymiser pseudonymiser(QByteArray(32, '\x07'), 8);
    const auto keyed = redact(text, { at(text, "Ann"), at(text, "Ann", 4) }, OutputMode::pseudonymise, &pseudonymiser);
    const QString token = pseudonymiser.token("Ann", EntityType::Kind::name);
    EXPECT_TRUE(QRegularExpression("^NAME_[0-9A-F]{8}$").match(token).hasMatch());
    EXPECT_EQ(keyed.redactedText, token + " and " + token);

    const auto fallback = redact(text, { at(text, "Ann") }, OutputMode::pseudonymise, nullptr);
    EXPECT_EQ(fallback.redactedText, "[NAME_1] and Ann");
}

TEST(TextRedactor, SwitchesAndDispositionsDecideWhatIsReplacedAndListed)
{
    const QString text = QStringLiteral("aaa bbb ccc ddd");
    auto offRedact = at(text, "aaa");
    offRedact.isEnabled = false;
    const auto offFlag = at(text, "bbb", 0, EntityType::Kind::ssn, Disposition::flag);
    auto onFlag = at(text, "ccc", 0, EntityType::Kind::ssn, Disposition::flag);
    onFlag.isEnabled = true;
    const auto region
        = DetectedEntity::make(EntityType::Kind::face, "", 1, DetectionSource::face, Locus::region({ 0, 0, 2, 2 }));
    const auto result = redact(text, { offRedact, offFlag, onFlag, region });
    EXPECT_EQ(result.redactedText, "aaa bbb [SSN_1] ddd");
    ASSERT_EQ(result.entities.size(), 1u);
    EXPECT_EQ(result.entities[0].id, onFlag.id);
    ASSERT_EQ(result.flagged.size(), 1u);
    EXPECT_EQ(result.flagged[0].id, offFlag.id);
    EXPECT_FALSE(result.flagged[0].tokenLabel);
}

// The findings handed in are reordered where they stand: the tokened ones by
// their start (ties in input order), the flagged ones in input order, each
// kept whole whatever the mix of switches around it.
TEST(TextRedactor, TokenedFindingsComeByStartAndFlaggedOnesInInputOrder)
{
    const QString text = QStringLiteral("aa bb cc dd ee ff gg");
    auto flagG = at(text, "gg", 0, EntityType::Kind::ssn, Disposition::flag);
    const auto ee = at(text, "ee");
    auto off = at(text, "cc");
    off.isEnabled = false;
    auto flagA = at(text, "aa", 0, EntityType::Kind::ssn, Disposition::flag);
    const auto bb = at(text, "bb");
    const auto bbPhone = at(text, "bb", 0, EntityType::Kind::phone);
    const auto region
        = DetectedEntity::make(EntityType::Kind::face, "", 1, DetectionSource::face, Locus::region({ 0, 0, 2, 2 }));
    auto flagD = at(text, "dd", 0, EntityType::Kind::ssn, Disposition::flag);
    const auto ff = at(text, "ff");
    const auto result = redact(text, { flagG, ee, off, flagA, region, bb, bbPhone, flagD, ff });

    std::vector<QUuid> tokened;
    for (const auto& e : result.entities)
        tokened.push_back(e.id);
    EXPECT_EQ(tokened, (std::vector<QUuid> { bb.id, bbPhone.id, ee.id, ff.id }));
    std::vector<QUuid> flagged;
    for (const auto& e : result.flagged)
        flagged.push_back(e.id);
    EXPECT_EQ(flagged, (std::vector<QUuid> { flagG.id, flagA.id, flagD.id }));
    EXPECT_EQ(result.flagged[0].value, "gg");
    EXPECT_EQ(result.entities[2].value, "ee");
    EXPECT_EQ(result.redactedText, "aa [NAME_1] cc dd [NAME_2] [NAME_3] gg");
}

TEST(TextRedactor, NoFindingsLeaveTheTextAlone)
{
    const QString text = QString::fromUtf8("caf\u00E9 \U0001F600\n");
    const auto result = redact(text, {});
    EXPECT_EQ(result.redactedText, text);
    EXPECT_TRUE(result.entities.empty());
}

TEST(TextRedactor, OverlappingFindingsLeaveNoPartOfAnIdentifierInClear)
{
    // Same start: the earlier finding in the list is numbered first; its token covers both.
    const QString text = QStringLiteral("Ann Smith was here");
    auto result = redact(text, { at(text, "Ann"), at(text, "Ann Smith") });
    EXPECT_EQ(result.redactedText, "[NAME_1] was here");
    EXPECT_EQ(tokens(result), (std::vector<QString> { "[NAME_1]", "[NAME_2]" }));

    // Partly overlapping: the union is replaced, with the later-starting finding's token.
    const QString text2 = QStringLiteral("0123456789ABCDEFGHIJ tail");
    result = redact(text2, { finding(text2, 5, 15), finding(text2, 0, 10, 0.9, EntityType::Kind::mrn) });
    EXPECT_EQ(result.redactedText, "[NAME_1]FGHIJ tail");

    // A chain reaching back over an earlier, separate segment merges into one.
    result = redact(text2, { finding(text2, 15, 20), finding(text2, 5, 10), finding(text2, 0, 18) });
    EXPECT_EQ(result.redactedText, "[NAME_3] tail");
    EXPECT_EQ(result.entities.size(), 3u);

    // Touching findings stay separate.
    result = redact(text2, { finding(text2, 0, 5), finding(text2, 5, 10) });
    EXPECT_EQ(result.redactedText, "[NAME_1][NAME_2]ABCDEFGHIJ tail");
}

TEST(TextRedactor, ReplacesWholeUserPerceivedCharacters)
{
    // An emoji and a decomposed accent before the finding; the finding's range
    // ends inside a cluster (base letter without its accent) and still takes it all.
    const QString text = QString::fromUtf8("\U0001F468\u200D\U0001F469 Jose\u0301 Ruiz!");
    const qsizetype jose = text.indexOf("Jose");
    auto result = redact(text, { finding(text, jose, jose + 4) });
    EXPECT_EQ(result.redactedText, QString::fromUtf8("\U0001F468\u200D\U0001F469 [NAME_1] Ruiz!"));

    const auto reports = result.reportsOver(text);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].start, 2);
    EXPECT_EQ(reports[0].token, QString("[NAME_1]"));
}

TEST(TextRedactor, FindingsOutsideTheTextTakeNoPart)
{
    const QString text = QStringLiteral("short");
    const auto beyond
        = DetectedEntity::make(EntityType::Kind::name, "x", 1, DetectionSource::regex, Locus::text({ 3, 40 }));
    const auto result = redact(text, { beyond, finding(text, 0, 2) });
    EXPECT_EQ(result.redactedText, "[NAME_1]ort");
    EXPECT_EQ(result.entities.size(), 1u);
}

TEST(TextRedactor, ManyFindingsInALongTextAreAppliedInOnePass)
{
    const QString text = QStringLiteral("id 1234 ok ").repeated(30000);
    std::vector<DetectedEntity> findings;
    for (qsizetype at = text.indexOf("1234"); at >= 0; at = text.indexOf("1234", at + 1))
        findings.push_back(finding(text, at, at + 4, 0.9, EntityType::Kind::mrn));
    const auto result = redact(text, findings);
    EXPECT_EQ(result.entities.size(), 30000u);
    EXPECT_EQ(result.redactedText, QStringLiteral("id [MRN_1] ok ").repeated(30000));
}

namespace {

// The text `plan` writes over `text`, read back from its UTF-8.
QString writtenBy(const RedactionPlan& plan, const QString& text)
{
    QByteArray written;
    EXPECT_TRUE(plan.writeUtf8(text, [&](const char* bytes, std::size_t size) {
        written.append(bytes, qsizetype(size));
        return true;
    }));
    return QString::fromUtf8(written);
}

// The plan over held findings, written out a stretch at a time, gives the text,
// tokens and order the redaction of the same findings made whole gives.
void expectPlanWritesWhatTheWholeRedactionMakes(
    const QString& text, const std::vector<DetectedEntity>& found, OutputMode mode, const Pseudonymiser& pseudonymiser)
{
    const DetectionEngine engine({ returning(found) });
    const RedactionResult whole
        = TextRedactor().redact(text, engine.detect(DetectionInput::text(text)), mode, &pseudonymiser);
    const RedactionPlan plan = TextRedactor().plan(text, engine.detectHeld(text), mode, &pseudonymiser);

    EXPECT_EQ(writtenBy(plan, text), whole.redactedText);
    ASSERT_EQ(plan.tokenedRows.size(), whole.entities.size());
    for (std::size_t i = 0; i < whole.entities.size(); ++i) {
        const DetectedEntity made = plan.held.entity(plan.tokenedRows[i].row);
        EXPECT_EQ(made.locus, whole.entities[i].locus);
        EXPECT_EQ(made.value, whole.entities[i].value);
        EXPECT_EQ(made.type.identifier(), whole.entities[i].type.identifier());
        ASSERT_EQ(plan.tokens[plan.tokenedRows[i].token], whole.entities[i].tokenLabel) << i;
    }
}

} // namespace

TEST(TextRedactor, PlanOverHeldFindingsWritesWhatTheWholeRedactionMakes)
{
    const QString text
        = QString::fromUtf8("\U0001F468\u200D\U0001F469 Jose\u0301 Ruiz met Ann, Ann Lee and 0123456789.");
    const qsizetype jose = text.indexOf("Jose");
    const qsizetype digits = text.indexOf("0123");
    DetectedEntity renamed = finding(text, text.indexOf("Lee"), text.indexOf("Lee") + 3);
    renamed.value = QStringLiteral("Ann"); // a value that is not the text of its range
    const std::vector<DetectedEntity> found { finding(text, jose, jose + 4), at(text, "Ann"), at(text, "Ann", 20),
        renamed, finding(text, digits, digits + 6, 0.9, EntityType::Kind::mrn),
        finding(text, digits + 4, digits + 10, 0.8, EntityType::Kind::phone),
        at(text, "Ruiz", 0, EntityType::Kind::name, Disposition::flag) };
    const DetectionEngine engine({ returning(found) });
    const Pseudonymiser pseudonymiser(QByteArray(32, '\x07'), 8);

    for (const OutputMode mode : { OutputMode::redact, OutputMode::pseudonymise }) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        expectPlanWritesWhatTheWholeRedactionMakes(text, found, mode, pseudonymiser);
        const RedactionPlan plan = TextRedactor().plan(text, engine.detectHeld(text), mode, &pseudonymiser);

        // A sink that fails stops the writing.
        int writes = 0;
        EXPECT_FALSE(plan.writeUtf8(text, [&](const char*, std::size_t) { return ++writes < 1; }));
        EXPECT_EQ(writes, 1);
    }
}

// Many rows are given their tokens a part at a time: values met first in a
// later part, values shared by every part and values under two types still
// take the tokens of the whole redaction, numbered in order.
TEST(TextRedactor, PlanOverManyHeldFindingsGivesTheTokensOfTheWholeRedaction)
{
    QString text;
    std::vector<std::pair<qsizetype, EntityType::Kind>> spans;
    for (int k = 0; k < 40000; ++k) {
        const QString value = k % 3 == 0 ? QStringLiteral("v%1").arg(k % 40)
            : k % 3 == 1                 ? QStringLiteral("w%1").arg(k * 7 / 1000)
                                         : QStringLiteral("x%1").arg((40000 - k) % 500);
        text += QStringLiteral("at ");
        spans.push_back({ text.size(), k % 5 == 0 ? EntityType::Kind::mrn : EntityType::Kind::name });
        text += value + QStringLiteral(" .\n");
    }
    std::vector<DetectedEntity> found;
    for (const auto& [start, kind] : spans)
        found.push_back(finding(text, start, text.indexOf(u' ', start), 0.9, kind));
    const Pseudonymiser pseudonymiser(QByteArray(32, '\x07'), 8);
    for (const OutputMode mode : { OutputMode::redact, OutputMode::pseudonymise }) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        expectPlanWritesWhatTheWholeRedactionMakes(text, found, mode, pseudonymiser);
    }
}

// Many held rows are looked at a part at a time, each part keeping the rows
// that give a stretch: rows switched off anywhere, the first part included,
// rows out of order within parts, and parts in order each but not with one
// another (the second half of the text first) still give what the whole
// redaction of the same findings gives.
TEST(TextRedactor, PlanOverManyHeldRowsInAnyOrderGivesWhatTheWholeRedactionMakes)
{
    constexpr std::size_t kRows = 40000;
    QString text;
    std::vector<TextRange> ranges;
    for (std::size_t k = 0; k < kRows; ++k) {
        text += QStringLiteral("at ");
        const qsizetype start = text.size();
        text += QStringLiteral("v%1").arg(k % 300) + QStringLiteral(" .\n");
        ranges.push_back({ start, text.indexOf(u' ', start) });
    }
    const struct {
        const char* name;
        std::size_t offEvery; // every so many rows switched off, 0 for none
        std::function<std::size_t(std::size_t)> rangeOf; // the range each row takes
    } cases[] = {
        { "in order, some switched off", 7, [](std::size_t k) { return k; } },
        { "reversed in blocks", 11, [](std::size_t k) { return (k / 100) * 100 + 99 - k % 100; } },
        { "second half first", 0, [](std::size_t k) { return (k + kRows / 2) % kRows; } },
        { "second half first, some switched off", 5, [](std::size_t k) { return (k + kRows / 2) % kRows; } },
    };
    const Pseudonymiser pseudonymiser(QByteArray(32, '\x07'), 8);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto held = [&] {
            HeldFindings out { GraphemeIndex(text) };
            out.types() = { EntityType(EntityType::Kind::name), EntityType(EntityType::Kind::mrn) };
            for (std::size_t k = 0; k < kRows; ++k) {
                HeldFindings::Row row;
                row.id = QUuid(static_cast<uint>(k + 1), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
                row.confidence = 0.9;
                const TextRange range = ranges[c.rangeOf(k)];
                row.start = static_cast<std::uint32_t>(range.start);
                row.end = static_cast<std::uint32_t>(range.end);
                row.type = k % 4 == 0 ? 1 : 0;
                if (c.offEvery != 0 && k % c.offEvery == 0)
                    row.flags = 0;
                out.mutableRows().push_back(row);
            }
            return out;
        };
        const HeldFindings made = held();
        std::vector<DetectedEntity> entities;
        for (std::size_t i = 0; i < made.size(); ++i)
            entities.push_back(made.entity(i));
        for (const OutputMode mode : { OutputMode::redact, OutputMode::pseudonymise }) {
            SCOPED_TRACE(rawValue(mode).toStdString());
            const RedactionResult whole = TextRedactor().redact(text, entities, mode, &pseudonymiser);
            const RedactionPlan plan = TextRedactor().plan(text, held(), mode, &pseudonymiser);
            EXPECT_EQ(writtenBy(plan, text), whole.redactedText);
            ASSERT_EQ(plan.tokenedRows.size(), whole.entities.size());
            for (std::size_t i = 0; i < whole.entities.size(); ++i) {
                const DetectedEntity row = plan.held.entity(plan.tokenedRows[i].row);
                ASSERT_EQ(row.id, whole.entities[i].id) << i;
                ASSERT_EQ(plan.tokens[plan.tokenedRows[i].token], whole.entities[i].tokenLabel) << i;
            }
        }
    }
}

// Many overlapping rows merge into the same unions with the same tokens on
// several cores as on one: rows start together by threes (the earliest of a
// tie gives the token), and long rows reach over many others. Where the rows
// are cut into two parts lies inside a long row in one case, and splits the
// tie that ends a union in the other.
TEST(TextRedactor, ManyOverlappingRowsMergeAlikeOnOneCoreAndOnSeveral)
{
    // Rows enough for two parts, cut inside a tie.
    constexpr std::size_t kWords = 47000;
    QString text;
    std::vector<qsizetype> wordAt;
    for (std::size_t k = 0; k < kWords; ++k) {
        wordAt.push_back(text.size());
        text += QStringLiteral("w%1 ").arg(k % 700);
    }
    wordAt.push_back(text.size());
    const struct {
        const char* name;
        std::size_t (*longWords)(std::size_t k);
    } cases[] = {
        { "cut inside a long row", [](std::size_t k) { return 200 + k % 7000; } },
        { "cut inside a tie that ends a union", [](std::size_t k) { return 200 + k % 300; } },
    };
    const auto held = [&](std::size_t (*longWords)(std::size_t)) {
        HeldFindings out { GraphemeIndex(text) };
        out.types() = { EntityType(EntityType::Kind::name), EntityType(EntityType::Kind::mrn) };
        std::uint32_t id = 0;
        const auto add = [&](std::size_t from, std::size_t words, std::uint16_t type) {
            HeldFindings::Row row;
            row.id = QUuid(++id, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
            row.start = static_cast<std::uint32_t>(wordAt[from]);
            row.end = static_cast<std::uint32_t>(wordAt[std::min(kWords, from + words)] - 1);
            row.type = type;
            out.mutableRows().push_back(row);
        };
        for (std::size_t k = 0; k < kWords; k += 4) {
            add(k, 1 + k % 6, 0);
            add(k, 1 + (k / 4) % 2, 1);
            add(k, 2, 0);
            if (k % 1000 == 0)
                add(k, longWords(k), 0);
        }
        return out;
    };
    for (const auto& c : cases)
        for (const OutputMode mode : { OutputMode::redact, OutputMode::pseudonymise }) {
            SCOPED_TRACE(std::string(c.name) + ", " + rawValue(mode).toStdString());
            const Pseudonymiser pseudonymiser(QByteArray(32, '\x07'), 8);
            const RedactionPlan serial
                = onOneCore([&] { return TextRedactor().plan(text, held(c.longWords), mode, &pseudonymiser); });
            const RedactionPlan parallel = TextRedactor().plan(text, held(c.longWords), mode, &pseudonymiser);
            EXPECT_EQ(serial.tokens, parallel.tokens);
            ASSERT_EQ(serial.replacements.size(), parallel.replacements.size());
            EXPECT_LT(serial.replacements.size(), serial.tokenedRows.size() / 4);
            for (std::size_t i = 0; i < serial.replacements.size(); ++i) {
                ASSERT_EQ(serial.replacements[i].start, parallel.replacements[i].start) << i;
                ASSERT_EQ(serial.replacements[i].end, parallel.replacements[i].end) << i;
                ASSERT_EQ(serial.replacements[i].token, parallel.replacements[i].token) << i;
            }
            ASSERT_EQ(serial.tokenedRows.size(), parallel.tokenedRows.size());
            for (std::size_t i = 0; i < serial.tokenedRows.size(); ++i) {
                ASSERT_EQ(serial.tokenedRows[i].row, parallel.tokenedRows[i].row) << i;
                ASSERT_EQ(serial.tokenedRows[i].token, parallel.tokenedRows[i].token) << i;
            }
        }
}

TEST(TextRedactor, NoTwoValuesShareAPseudonymWithinARun)
{
    // 200,000 distinct values, each written twice. At 4 digits most pseudonyms
    // collide with another; at the width the application uses a few pairs do.
    QString text;
    std::vector<QString> values;
    for (int i = 0; i < 200000; ++i)
        values.push_back(QStringLiteral("%1-%2-%3")
                             .arg(100 + i / 10000 % 800, 3, 10, QLatin1Char('0'))
                             .arg(i / 100 % 100, 2, 10, QLatin1Char('0'))
                             .arg(i % 10000, 4, 10, QLatin1Char('0')));
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    for (int pass = 0; pass < 2; ++pass)
        for (const QString& value : values) {
            spans.emplace_back(text.size(), text.size() + value.size());
            text += value + u'\n';
        }
    const EntityType ssn = EntityType::Kind::ssn;
    for (const int width : { 4, 8 }) {
        SCOPED_TRACE(width);
        const Pseudonymiser pseudonymiser(QByteArray(32, '\x5a'), width);
        // Both ways a plan is made: from findings, and from held rows (which
        // give the tokens on several threads for this many rows).
        std::vector<DetectedEntity> entities;
        HeldFindings held { GraphemeIndex(text) };
        held.types().push_back(ssn);
        for (const auto& [start, end] : spans) {
            entities.push_back(finding(text, start, end, 0.9, ssn));
            HeldFindings::Row row;
            row.start = std::uint32_t(start);
            row.end = std::uint32_t(end);
            held.mutableRows().push_back(row);
        }
        const RedactionResult fromEntities
            = TextRedactor().redact(text, entities, OutputMode::pseudonymise, &pseudonymiser);
        const RedactionPlan fromRows
            = TextRedactor().plan(text, std::move(held), OutputMode::pseudonymise, &pseudonymiser);
        const QStringList lines = fromEntities.redactedText.split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), qsizetype(2 * values.size()));
        ASSERT_EQ(fromRows.tokenedRows.size(), spans.size());

        QHash<QString, QString> valueOf;
        std::size_t longer = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const QString& token = lines[qsizetype(i)];
            ASSERT_EQ(lines[qsizetype(i + values.size())], token) << "one value, one pseudonym";
            EXPECT_EQ(fromRows.tokens[fromRows.tokenedRows[i].token], token);
            const auto seen = valueOf.constFind(token);
            ASSERT_TRUE(seen == valueOf.cend())
                << token.toStdString() << " given to " << seen->toStdString() << " and " << values[i].toStdString();
            valueOf.insert(token, values[i]);
            // A pseudonym that collided with none keeps its form.
            const QString usual = pseudonymiser.token(values[i], ssn);
            if (token.size() > usual.size()) {
                EXPECT_TRUE(token.startsWith(usual)) << token.toStdString();
                ++longer;
            } else {
                EXPECT_EQ(token, usual);
            }
        }
        EXPECT_EQ(fromEntities.lengthenedPseudonyms, longer);
        EXPECT_EQ(fromRows.lengthenedPseudonyms, longer);
        if (width == 4) {
            EXPECT_GT(longer, values.size() / 2);
        }
    }
}

// In a JSON text a token in place of a bare value is written as a string, the
// whole value replaced; inside strings and outside JSON nothing changes.
TEST(TextRedactor, WritesTokensForBareJsonValuesAsStrings)
{
    struct Case {
        QString text;
        QString value;
        QString expected;
    };
    const std::vector<Case> cases {
        { R"({"mrn":4471234})", "4471234", R"({"mrn":"[NAME_1]"})" },
        { R"({"mrn": 4471234 , "n":[1,2]})", "4471234", R"({"mrn": "[NAME_1]" , "n":[1,2]})" },
        { R"([4471234, true])", "4471234", R"(["[NAME_1]", true])" },
        { "{\"a\":1}\n{\"dob\":19610304}\n", "19610304", "{\"a\":1}\n{\"dob\":\"[NAME_1]\"}\n" },
        // A part of a number: the whole number goes.
        { R"({"mrn":884471234})", "4471234", R"({"mrn":"[NAME_1]"})" },
        // Inside a string, after a comma or an escaped quote.
        { R"({"note":"call, 4471234"})", "4471234", R"({"note":"call, [NAME_1]"})" },
        { R"({"note":"say \", 4471234"})", "4471234", R"({"note":"say \", [NAME_1]"})" },
        // Not JSON, or not a value's place.
        { "Call 4471234 today", "4471234", "Call [NAME_1] today" },
        { "{ call 4471234 }", "4471234", "{ call [NAME_1] }" },
        // A chat whose lines open with their time starts like an array.
        { "[10:04] Jo: ok it says\n[10:04] Jo: 4471234\n", "4471234",
            "[10:04] Jo: ok it says\n[10:04] Jo: [NAME_1]\n" },
        { "[INFO] user: 4471234\n", "4471234", "[INFO] user: [NAME_1]\n" },
        // An instrument's log opens with its time: a number with no comma or bracket after it.
        { "[2025-11-19 04:12:33.118] sid=4471234\n", "4471234", "[2025-11-19 04:12:33.118] sid=[NAME_1]\n" },
        { "[1732000000 ] sid 4471234\n", "4471234", "[1732000000 ] sid [NAME_1]\n" },
        // Numbers that open an array: a sign, a fraction, an exponent.
        { R"([-4.5e-3, 4471234])", "4471234", R"([-4.5e-3, "[NAME_1]"])" },
        // A leading zero is no JSON number, yet the document is JSON.
        { R"({"ssn": [031449187]})", "031449187", R"({"ssn": ["[NAME_1]"]})" },
    };
    for (const Case& c : cases) {
        const RedactionResult r = redact(c.text, { at(c.text, c.value) });
        EXPECT_EQ(r.redactedText, c.expected) << c.text.toStdString();
        const RedactionPlan plan = TextRedactor().plan(c.text, { at(c.text, c.value) }, OutputMode::redact, nullptr);
        QByteArray written;
        ASSERT_TRUE(plan.writeUtf8(c.text, [&](const char* bytes, std::size_t size) {
            written.append(bytes, qsizetype(size));
            return true;
        }));
        EXPECT_EQ(QString::fromUtf8(written), c.expected) << "written from the plan: " << c.text.toStdString();
    }
}

// Values read alike (a no-break space or fullwidth digits folded) share a
// token; as two keys of one object they would come out as one key, and a
// reader would keep one of them. Each key written otherwise is given a token
// of its own, the same wherever it stands; a value keeps the shared token.
TEST(TextRedactor, JsonKeysWrittenOtherwiseNeverComeOutAsOne)
{
    const QString nbsp = QString(QChar(0x00A0));
    const QString fullwidth = QString::fromUtf8("\uFF14\uFF14\uFF17\uFF11\uFF12\uFF13\uFF14");
    const QString text = QStringLiteral(R"({"Okafor, Chidi": 1, "Okafor,%1Chidi": 2, "4471234": 3, "%2": 4,)"
                                        R"( "list": [{"Okafor,%1Chidi": 5}], "note": "Okafor,%1Chidi"})")
                             .arg(nbsp, fullwidth);
    auto folded = [&](const QString& written, qsizetype from, EntityType type, const QString& value) {
        DetectedEntity f = at(text, written, from, std::move(type));
        f.value = value;
        return f;
    };
    const QString otherKey = QStringLiteral("Okafor,%1Chidi").arg(nbsp);
    const qsizetype list = text.indexOf("list");
    const std::vector<DetectedEntity> found { at(text, "Okafor, Chidi"),
        folded(otherKey, 0, EntityType::Kind::name, "Okafor, Chidi"), at(text, "4471234", 0, EntityType::Kind::mrn),
        folded(fullwidth, 0, EntityType::Kind::mrn, "4471234"),
        folded(otherKey, list, EntityType::Kind::name, "Okafor, Chidi"),
        folded(otherKey, text.indexOf("note"), EntityType::Kind::name, "Okafor, Chidi") };

    const RedactionResult r = redact(text, found);
    EXPECT_EQ(r.redactedText,
        R"({"[NAME_1]": 1, "[NAME_2]": 2, "[MRN_1]": 3, "[MRN_2]": 4, "list": [{"[NAME_2]": 5}], "note": "[NAME_1]"})");
    // The report names the token each finding now has.
    EXPECT_EQ(
        tokens(r), (std::vector<QString> { "[NAME_1]", "[NAME_2]", "[MRN_1]", "[MRN_2]", "[NAME_2]", "[NAME_1]" }));

    const Pseudonymiser pseudonymiser(QByteArray(32, '\x07'), 8);
    for (const OutputMode mode : { OutputMode::redact, OutputMode::pseudonymise }) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        const RedactionResult whole = redact(text, found, mode, &pseudonymiser);
        const QJsonObject object = QJsonDocument::fromJson(whole.redactedText.toUtf8()).object();
        EXPECT_EQ(object.size(), 6) << whole.redactedText.toStdString();
        expectPlanWritesWhatTheWholeRedactionMakes(text, found, mode, pseudonymiser);
    }
}
