/*
 * Checks how edits move through text held as styled runs, first on StyledText itself and then
 * through AttributedRedactor, which swaps findings for their tokens. A seeded random comparison
 * holds replaceEach to the result of single replace calls. The redactor tests feed findings over a
 * shared three-run letter or a text of their own and compare what comes out. A last test tallies
 * findings by type.
 */
#include "VeilbrookKit/StyledText.h"

#include "VeilbrookKit/AttributedRedactor.h"
#include "VeilbrookKit/EntityCounts.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

// Offsets are UTF-16 units with the end left out: 5 to 15 is "John Smith" in letter(). A token of
// nullopt makes a finding that has no label to put in its place.
DetectedEntity finding(
    const QString& type, qsizetype start, qsizetype end, std::optional<QString> token, bool enabled = true)
{
    DetectedEntity e = DetectedEntity::make(
        EntityType::fromIdentifier(type), QString(), 0.9, DetectionSource::regex, Locus::text({ start, end }));
    e.tokenLabel = std::move(token);
    e.isEnabled = enabled;
    return e;
}

// "Dear " plain, "John Smith" bold, ", hi" plain.
StyledText letter()
{
    return StyledText({ { "Dear ", 0 }, { "John Smith", 1 }, { ", hi", 2 } });
}

} // namespace

TEST(StyledText, ReplacementAcrossRunsKeepsEmptiedRunsAndTakesTheGivenStyle)
{
    StyledText text({ { "ab", 0 }, { "cd", 1 }, { "ef", 2 } });
    // The four units from 1 are "b", "cd" and "e". The X joins the first run, the middle run stays
    // as an empty one, and only "f" is left of the last.
    text.replace(1, 4, QStringLiteral("X"), 0);
    EXPECT_EQ(text.string(), QStringLiteral("aXf"));
    ASSERT_EQ(text.runs().size(), 3u);
    EXPECT_EQ(text.runs()[0].text, QStringLiteral("aX"));
    EXPECT_EQ(text.runs()[1].text, QString());
    EXPECT_EQ(text.attributesAt(2), 2);
}

TEST(StyledText, ReplacingEachAtOnceGivesWhatReplacingOneAfterAnotherGives)
{
    // Random texts of runs, some empty, and random edits that do not
    // overlap: some of no length, some spanning several runs, some at the
    // very end. Made one after another from the end, each in the style at
    // its place, they must give the same runs as made all at once.
    QRandomGenerator random(11);
    for (int round = 0; round < 400; ++round) {
        std::vector<StyledRun> runs;
        const int count = random.bounded(1, 8);
        for (int i = 0; i < count; ++i) {
            QString text;
            const int size = random.bounded(0, 6);
            for (int c = 0; c < size; ++c)
                text += QChar(u'a' + random.bounded(26));
            runs.push_back({ text, random.bounded(4) - 1 });
        }
        const StyledText original(runs);
        std::vector<StyledText::Edit> edits;
        qsizetype at = 0;
        while (at <= original.length() && random.bounded(3) != 0) {
            at += random.bounded(0, 4);
            if (at > original.length())
                break;
            // Cutting the length to what remains keeps the edit inside the text; at the very end
            // it becomes 0.
            const qsizetype length = std::min<qsizetype>(random.bounded(0, 7), original.length() - at);
            edits.push_back({ at, length, QStringLiteral("[T%1]").arg(edits.size()) });
            at += length;
        }

        StyledText oneByOne = original;
        // Going from the last edit to the first keeps the offsets of those still to come valid, as
        // each edit shifts only what follows it.
        for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
            // The style is read before the replacement, which may empty the run it comes from.
            const int style = oneByOne.attributesAt(edit->location);
            oneByOne.replace(edit->location, edit->length, edit->text, style);
        }
        StyledText atOnce = original;
        atOnce.replaceEach(edits);
        ASSERT_EQ(atOnce.runs(), oneByOne.runs()) << "round " << round << ": " << original.string().toStdString();
        ASSERT_EQ(atOnce.length(), oneByOne.string().size());
    }
}

TEST(AttributedRedactor, TokenTakesTheStyleOfTheIdentifiersFirstCharacterAndTheArgumentIsUnchanged)
{
    const StyledText original = letter();
    const StyledText out = AttributedRedactor::apply({ finding("name", 5, 15, QStringLiteral("[NAME_1]")) }, original);
    EXPECT_EQ(out.string(), QStringLiteral("Dear [NAME_1], hi"));
    EXPECT_EQ(out.runs()[1].text, QStringLiteral("[NAME_1]"));
    EXPECT_EQ(out.runs()[1].style, 1);
    EXPECT_EQ(original, letter());
}

TEST(AttributedRedactor, SkipsFindingsThatAreOffUntokenedOverlappingOrBeyondTheText)
{
    const std::vector<DetectedEntity> findings {
        finding("name", 5, 9, QStringLiteral("[NAME_1]")), // John
        finding("name", 7, 15, QStringLiteral("[NAME_2]")), // overlaps the next one placed first
        finding("name", 10, 15, QStringLiteral("[NAME_3]")), // Smith
        finding("phone", 0, 4, QStringLiteral("[PHONE_1]"), false), // switched off
        finding("email", 0, 4, std::nullopt), // no token
        finding("url", 15, 40, QStringLiteral("[URL_1]")), // past the end
    };
    // The letter is 19 units long, so 15 to 40 reaches past it. The two placed tokens leave the
    // space at 9 between them.
    const StyledText out = AttributedRedactor::apply(findings, letter());
    EXPECT_EQ(out.string(), QStringLiteral("Dear [NAME_1] [NAME_3], hi"));
}

TEST(AttributedRedactor, PlacesFindingsByUserPerceivedCharacters)
{
    // An emoji with a modifier is two clusters' worth of UTF-16 but one character.
    const QString family = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ");
    // The emoji and its modifier take four units and the space one, so "Ann" starts at 5 although
    // only two characters stand before it.
    StyledText text({ { family + QStringLiteral("Ann"), 0 } });
    const qsizetype start = family.size();
    const StyledText out
        = AttributedRedactor::apply({ finding("name", start, start + 3, QStringLiteral("[NAME_1]")) }, text);
    EXPECT_EQ(out.string(), family + QStringLiteral("[NAME_1]"));
}

TEST(EntityCounts, CountsEveryFindingByTypeIdentifier)
{
    // Neither a missing token nor being switched off keeps a finding out of the tally.
    const auto counts = entityCounts({ finding("name", 0, 1, std::nullopt), finding("name", 2, 3, std::nullopt, false),
        finding("phone", 4, 5, std::nullopt) });
    EXPECT_EQ(counts, (std::map<QString, std::int64_t> { { "name", 2 }, { "phone", 1 } }));
}
