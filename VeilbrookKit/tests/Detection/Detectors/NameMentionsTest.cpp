// The name tagger's passes after its findings: the other mentions of a name it established, and places a cue points
// at, read wherever in the text they fall (at its very start and end, and across every alignment of the text's
// units).
#include "Detection/Detectors/NameMentions.h"

#include "Detection/Detectors/NameTaggerLexicon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veilbrook {
namespace {

DetectedEntity nameIn(const QString& text, const QString& name)
{
    const qsizetype at = text.indexOf(name);
    EXPECT_GE(at, 0) << name.toStdString();
    return DetectedEntity::make(EntityType(EntityType::Kind::name), name, 0.9, DetectionSource::nlTagger,
        Locus::text({ at, at + name.size() }));
}

// The values of the findings after the first `given`, in the order they were added.
std::vector<std::string> addedAfter(const std::vector<DetectedEntity>& found, std::size_t given)
{
    std::vector<std::string> out;
    for (std::size_t i = given; i < found.size(); ++i)
        out.push_back(found[i].value.toStdString());
    return out;
}

struct ScanCase {
    const char* text;
    std::vector<const char*> names; // the tagger's findings, each the first occurrence of its text
    std::vector<std::string> added;
};

class MentionScan : public ::testing::TestWithParam<ScanCase> { };

TEST_P(MentionScan, FindsEveryMentionAtEveryAlignment)
{
    const auto lexicon = loadNameTaggerLexicon();
    ASSERT_TRUE(lexicon);
    // Padding of every length up to two blocks of eight units moves each word across the blocks' edges.
    for (int pad = 0; pad <= 17; ++pad) {
        const QString text = QString(pad, u'.') + QString::fromUtf8(GetParam().text);
        std::vector<DetectedEntity> names;
        for (const char* n : GetParam().names)
            names.push_back(nameIn(text, QString::fromUtf8(n)));
        const std::size_t given = names.size();
        EXPECT_EQ(addedAfter(withNameMentions(std::move(names), text, *lexicon, {}), given), GetParam().added)
            << "padding " << pad << ": " << GetParam().text;
    }
}

INSTANTIATE_TEST_SUITE_P(Words, MentionScan,
    ::testing::Values(
        // Any case, with a log-in's digits; never inside a longer word, after digits or glued to a letter beyond
        // ASCII; the last word of the text too.
        ScanCase { "Dr Quillfeather came. Seen by QUILLFEATHER and quillfeather2 today; xquillfeather, "
                   "Ñquillfeather, quillfeatherÑ, 2quillfeather. Quillfeather",
            { "Quillfeather" }, { "QUILLFEATHER", "quillfeather2", "Quillfeather" } },
        // A name with letters beyond ASCII, its mention in capitals.
        ScanCase { "Dr Ñúñezca saw her; ÑÚÑEZCA again, ñúñezcaa no", { "Ñúñezca" }, { "ÑÚÑEZCA" } },
        // A word ends at a unit beyond ASCII that is no letter (a dash, a no-break space) and runs on over a
        // combining mark.
        ScanCase { "Dr Quillfeather came; Quillfeather–Quillfeather QUILLFEATHER, quillfeathér no", { "Quillfeather" },
            { "Quillfeather", "Quillfeather", "QUILLFEATHER" } },
        // Words within a long finding are the finding's, the last of them too; the same words after it are
        // mentions.
        ScanCase { "Dr Quillfeather-Brightwater came. Brightwater, then Quillfeather.", { "Quillfeather-Brightwater" },
            { "Brightwater", "Quillfeather" } },
        // Nothing established: nothing added.
        ScanCase { "the quillfeather was seen", {}, {} }));

// The findings come as the passes hand them in, runs of them each in the text's order, or in no order at all: in any
// order they cover their words, and exactly the mentions no finding covers are added.
TEST(MentionOrder, FindingsInAnyOrderCoverTheirWords)
{
    const auto lexicon = loadNameTaggerLexicon();
    ASSERT_TRUE(lexicon);
    const QString line = QStringLiteral("Dr Quillfeather saw pt. ");
    constexpr int kLines = 150;
    QString text;
    for (int k = 0; k < kLines; ++k)
        text += line;
    const auto at = [&](int k) { return qsizetype(k) * line.size() + 3; };
    // Every line's name is found but every third's.
    std::vector<int> found;
    for (int k = 0; k < kLines; ++k)
        if (k % 3 != 0)
            found.push_back(k);
    std::vector<int> reversed(found.rbegin(), found.rend());
    std::vector<int> twoRuns; // the second half, then the first
    twoRuns.insert(twoRuns.end(), found.begin() + std::ptrdiff_t(found.size() / 2), found.end());
    twoRuns.insert(twoRuns.end(), found.begin(), found.begin() + std::ptrdiff_t(found.size() / 2));
    std::vector<int> fiveRuns; // by the remainder of their line's number, each remainder in order
    for (int r = 0; r < 5; ++r)
        for (const int k : found)
            if (k % 5 == r)
                fiveRuns.push_back(k);
    std::vector<std::string> expected;
    for (int k = 0; k < kLines; k += 3)
        expected.push_back("Quillfeather");
    for (const auto* order : { &found, &reversed, &twoRuns, &fiveRuns }) {
        std::vector<DetectedEntity> names;
        for (const int k : *order)
            names.push_back(DetectedEntity::make(EntityType(EntityType::Kind::name), QStringLiteral("Quillfeather"),
                0.9, DetectionSource::nlTagger, Locus::text({ at(k), at(k) + 12 })));
        const std::size_t given = names.size();
        const std::vector<DetectedEntity> all = withNameMentions(std::move(names), text, *lexicon, {});
        EXPECT_EQ(addedAfter(all, given), expected);
        for (std::size_t i = given; i < all.size(); ++i)
            EXPECT_EQ(all[i].locus.range().start, at(3 * int(i - given)));
    }
}

class PlaceScan : public ::testing::TestWithParam<ScanCase> { };

TEST_P(PlaceScan, FindsEveryCuedPlaceAtEveryAlignment)
{
    for (int pad = 0; pad <= 17; ++pad) {
        const QString text = QString(pad, u'.') + QString::fromUtf8(GetParam().text);
        EXPECT_EQ(addedAfter(withCuedPlaces({}, text), 0), GetParam().added)
            << "padding " << pad << ": " << GetParam().text;
    }
}

INSTANTIATE_TEST_SUITE_P(Cues, PlaceScan,
    ::testing::Values(ScanCase { "She lives in Mobile, moved to Twin Falls from Reading. LIVES IN Boston. "
                                 "Florence, SC and at home, Reading",
                          {}, { "Mobile", "Twin Falls", "Boston", "Florence", "Reading" } },
        ScanCase { "lives in", {}, {} }, ScanCase { "Normal, IL 61761", {}, { "Normal" } },
        ScanCase { "Salem, MD", {}, {} },
        // The cue within the last eight units of the text.
        ScanCase { "Normal, IL", {}, { "Normal" } }, ScanCase { "lives in Bath", {}, { "Bath" } },
        ScanCase { "Salem, MD 21801", {}, { "Salem" } }));

} // namespace
} // namespace veilbrook
