/*
 * Checks that RedactionPlan::writeUtf8, which hands its output to a sink in pieces, produces the
 * same bytes as encoding the whole redaction at once. One long generated text feeds both tests,
 * each run with the default threading and again through onOneCore. The sink's return value steers
 * the writing: true asks for more, false ends it and makes writeUtf8 return false.
 */
#include "VeilbrookKit/RedactionPlan.h"

#include "Support/DetectorSupport.h"
#include "VeilbrookKit/TextRedactor.h"

#include <gtest/gtest.h>

using namespace veilbrook;
using namespace veilbrook::testing;

namespace {

// The bytes `plan` writes over `text`, and how many writes handed them over.
struct Written {
    QByteArray bytes;
    int writes = 0;
};

Written written(const RedactionPlan& plan, const QString& text)
{
    Written out;
    // This sink accepts every piece, so writeUtf8 has to report success.
    EXPECT_TRUE(plan.writeUtf8(text, [&](const char* bytes, std::size_t size) {
        out.bytes.append(bytes, qsizetype(size));
        ++out.writes;
        return true;
    }));
    return out;
}

// A text long enough to be encoded a slice per core, of every width of
// character (surrogate pairs too), with a finding in each line.
struct LongText {
    QString text;
    std::vector<DetectedEntity> findings;
};

LongText longText()
{
    LongText made;
    const QString line = QString::fromUtf8("Ann Lee saw Jos\u00E9 at \u6771\u4EAC \U0001F3E5 ward 7, id 1234567;\n");
    // The size counts UTF-16 units, so lines are added until there are at least 4,718,592 of them.
    for (int k = 0; made.text.size() < (qsizetype(9) << 19); ++k) {
        const qsizetype at = made.text.size();
        made.text += line;
        made.findings.push_back(finding(made.text, at, at + 7));
        const qsizetype id = made.text.lastIndexOf(QStringLiteral("1234567"));
        // The end moves with k, covering 7, 6 or 5 digits of the id, so some findings stop inside
        // the number.
        made.findings.push_back(finding(made.text, id, id + 7 - k % 3, 0.9, EntityType::Kind::mrn));
        // Units 20 to 26 of the line run from the first CJK character to the "w" of "ward". This
        // finding is added after the id's though it starts earlier, so the list is not in text
        // order.
        if (k % 5 == 0) // one across the pair and what follows it
            made.findings.push_back(finding(made.text, at + 20, at + 27, 0.9, EntityType::Kind::address));
    }
    return made;
}

} // namespace

TEST(RedactionPlan, WritesTheUtf8OfTheWholeRedactionOnOneCoreAndOnSeveral)
{
    const LongText made = longText();
    const Pseudonymiser pseudonymiser(QByteArray(32, '\x07'), 8);
    for (const OutputMode mode : { OutputMode::redact, OutputMode::pseudonymise }) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        const QByteArray whole
            = TextRedactor().redact(made.text, made.findings, mode, &pseudonymiser).redactedText.toUtf8();
        // The plan gets a copy, since the findings are needed again for the second mode.
        const RedactionPlan plan
            = TextRedactor().plan(made.text, std::vector<DetectedEntity>(made.findings), mode, &pseudonymiser);
        const Written several = written(plan, made.text);
        // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of both texts.
        EXPECT_TRUE(several.bytes == whole);
        EXPECT_GT(several.writes, 1); // never held whole
        const Written one = onOneCore([&] { return written(plan, made.text); });
        EXPECT_TRUE(one.bytes == whole);
        EXPECT_GT(one.writes, 1);
    }
}

TEST(RedactionPlan, ASinkThatFailsStopsTheWritingOfALongText)
{
    const LongText made = longText();
    const RedactionPlan plan
        = TextRedactor().plan(made.text, std::vector<DetectedEntity>(made.findings), OutputMode::redact);
    for (const bool oneCore : { false, true }) {
        SCOPED_TRACE(oneCore ? "one core" : "several cores");
        int writes = 0;
        // The sink accepts the first piece and refuses the second (2 < 2 is false), so a count of
        // exactly 2 shows that nothing more is handed over after the refusal.
        const auto write
            = [&] { return plan.writeUtf8(made.text, [&](const char*, std::size_t) { return ++writes < 2; }); };
        EXPECT_FALSE(oneCore ? onOneCore(write) : write());
        EXPECT_EQ(writes, 2);
    }
}
