/*
 * Checks the rules by which a text's redacted output may still be used, on values set by hand with
 * no detection running. A finished detection is held against the present mode, categories, key and
 * withholding. A redaction under way is tracked by the mark handed out when it began, and output
 * is offered depending on the shown input, the processed input and whether a redaction is pending.
 * The cases are mostly tables, and where a row needs a road it builds a fresh one, so no state
 * carries over.
 */
#include "Workspace/TextRoad.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace veilbrook;

namespace {

// The second argument is the same for both, so the key bytes alone tell the two apart.
const Pseudonymiser keyA(QByteArray(32, 'a'), 8);
const Pseudonymiser keyB(QByteArray(32, 'b'), 8);

// A detection made in `mode` with `disabled`, with a redaction unless
// `withheld`, keyed with `key` when given.
TextDetection madeWith(OutputMode mode, const QString& disabled, bool withheld, const Pseudonymiser* key)
{
    // A withheld detection is one whose redaction stays unset, and a missing key likewise leaves
    // its field unset rather than empty.
    TextDetection detection;
    detection.mode = mode;
    detection.disabledCategories = disabled;
    if (key)
        detection.pseudonymKey = key->key();
    if (!withheld)
        detection.redaction = TextRedaction {};
    return detection;
}

} // namespace

TEST(TextRoad, ADetectionsRedactionHoldsOnlyUnderTheModeCategoriesKeyAndWithholdingOfNow)
{
    const QString none;
    const QString names = QStringLiteral("names");
    struct Case {
        std::string name;
        TextDetection detection;
        OutputMode mode;
        QString disabled;
        bool withheld;
        const Pseudonymiser* current;
        bool holds;
    };
    // Most failing rows change one condition between the making and now, so a row pins that
    // condition; `mode changed` keeps keyA on both sides for this reason. `keys arrived since`
    // changes two: it was made withheld and without a key, and is asked about with keyA and
    // nothing withheld.
    const std::vector<Case> cases {
        { "all as it was", madeWith(OutputMode::redact, none, false, nullptr), OutputMode::redact, none, false, nullptr,
            true },
        { "mode changed", madeWith(OutputMode::pseudonymise, none, false, &keyA), OutputMode::redact, none, false,
            &keyA, false },
        { "categories changed", madeWith(OutputMode::redact, none, false, nullptr), OutputMode::redact, names, false,
            nullptr, false },
        { "withheld now", madeWith(OutputMode::pseudonymise, none, false, &keyA), OutputMode::pseudonymise, none, true,
            &keyA, false },
        { "keys arrived since", madeWith(OutputMode::pseudonymise, none, true, nullptr), OutputMode::pseudonymise, none,
            false, &keyA, false },
        { "same key", madeWith(OutputMode::pseudonymise, none, false, &keyA), OutputMode::pseudonymise, none, false,
            &keyA, true },
        { "another key", madeWith(OutputMode::pseudonymise, none, false, &keyA), OutputMode::pseudonymise, none, false,
            &keyB, false },
        { "key dropped since", madeWith(OutputMode::pseudonymise, none, false, &keyA), OutputMode::pseudonymise, none,
            false, nullptr, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextRoad::madeUnder(c.detection, c.mode, c.disabled, c.withheld, c.current), c.holds);
    }
}

TEST(TextRoad, ARedactionUnderWayAppliesOnlyWhileNeitherTheFindingsNorTheOutputWereSetSince)
{
    struct Case {
        std::string name;
        std::function<void(TextRoad&)> since;
        bool stillAwaits;
    };
    // With `another redaction begun` a redaction is still pending, but the older mark no longer
    // matches, so a late result of the first cannot pass for the second's. A changed input leaves
    // the mark valid; offersOutput() is what holds back the output of an outdated input.
    const std::vector<Case> cases {
        { "nothing since", [](TextRoad&) {}, true },
        { "new findings", [](TextRoad& road) { road.setFindings({}); }, false },
        { "an output set", [](TextRoad& road) { road.dropPendingRedaction(); }, false },
        { "another redaction begun", [](TextRoad& road) { road.beginPendingRedaction(); }, false },
        { "the input changed", [](TextRoad& road) { road.setInput(QStringLiteral("other")); }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextRoad road;
        // The caller keeps the mark and asks with it later; the pending flag alone could not tell
        // two redactions apart.
        const quint64 mark = road.beginPendingRedaction();
        EXPECT_TRUE(road.redactionPending());
        c.since(road);
        EXPECT_EQ(road.stillAwaits(mark), c.stillAwaits);
    }

    TextRoad road;
    // The return value tells whether there was anything to drop: false on a new road, true after a
    // begin.
    EXPECT_FALSE(road.dropPendingRedaction());
    road.beginPendingRedaction();
    EXPECT_TRUE(road.dropPendingRedaction());
    EXPECT_FALSE(road.redactionPending());
}

TEST(TextRoad, OffersOutputOnlyOfTheInputShownWithNoRedactionUnderWay)
{
    struct Case {
        std::string name;
        QString input;
        QString processed;
        QString redacted;
        bool pending;
        bool final;
        bool offers;
    };
    const QString text = QStringLiteral("Alice called");
    const QString redacted = QStringLiteral("[NAME] called");
    // Output needs a redacted text, nothing pending, and an input equal to the processed one:
    // `Alice called again` against `Alice called` fails the last. The final flag waives that
    // comparison, so a restored text is offered although its input is empty.
    const std::vector<Case> cases {
        { "output of the input", text, text, redacted, false, false, true },
        { "no output", text, text, QString(), false, false, false },
        { "a redaction under way", text, text, redacted, true, false, false },
        { "the input awaits its detection", QStringLiteral("Alice called again"), text, redacted, false, false, false },
        { "a final text restored with an empty input", QString(), text, redacted, false, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextRoad road;
        road.setInput(c.input);
        road.setProcessedInput(c.processed);
        road.setRedacted(c.redacted);
        // Begun after the setters, so that none of them comes between the begin and the question.
        if (c.pending)
            road.beginPendingRedaction();
        EXPECT_EQ(road.offersOutput(c.final), c.offers);
    }
}

TEST(TextRoad, SettersTellWhetherTheyChangedAnything)
{
    TextRoad road;
    // A new road's input is empty already, so setting an empty string changes nothing.
    EXPECT_FALSE(road.setInput(QString()));
    EXPECT_TRUE(road.setInput(QStringLiteral("a")));
    EXPECT_FALSE(road.setInput(QStringLiteral("a")));
    EXPECT_TRUE(road.setRedacted(QStringLiteral("b")));
    EXPECT_FALSE(road.setRedacted(QStringLiteral("b")));
    EXPECT_TRUE(road.setTokenRanges({ TextRange { 0, 1 } }));
    // A separately built list with the same range: the comparison is by value.
    EXPECT_FALSE(road.setTokenRanges({ TextRange { 0, 1 } }));
    // Built once and passed twice, because a second createUuid() would give another key and so a
    // real change.
    const QHash<QUuid, QString> tokens { { QUuid::createUuid(), QStringLiteral("[NAME]") } };
    EXPECT_TRUE(road.setTokens(tokens));
    EXPECT_FALSE(road.setTokens(tokens));
    EXPECT_TRUE(road.setProcessedInput(QStringLiteral("a")));
    EXPECT_FALSE(road.setProcessedInput(QStringLiteral("a")));
}
