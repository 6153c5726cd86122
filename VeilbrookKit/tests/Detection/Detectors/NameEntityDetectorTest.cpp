#include "VeilbrookKit/NameEntityDetector.h"

#include "VeilbrookKit/Error.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <utility>

namespace veilbrook {
namespace {

// Tags every occurrence of its listed phrases (letter case matters), and only
// inside the carrier sentence when a phrase is marked so. Records what it was asked.
class FakeTagger final : public NameTagger {
public:
    struct Entry {
        QString phrase;
        NameTag tag = NameTag::personalName;
        bool onlyInCarrier = false;
    };

    explicit FakeTagger(std::vector<Entry> entries)
        : m_entries(std::move(entries))
    {
    }

    std::vector<NameToken> tokens(QStringView text) const override
    {
        {
            std::lock_guard lock(m_mutex);
            m_seen.push_back(text.toString());
        }
        const bool carrier = text.startsWith(u"I spoke with ") && text.endsWith(u" yesterday.");
        std::vector<NameToken> out;
        for (const auto& e : m_entries) {
            if (e.onlyInCarrier && !carrier)
                continue;
            for (qsizetype from = 0;;) {
                const qsizetype at = text.indexOf(e.phrase, from);
                if (at < 0)
                    break;
                out.push_back({ at, e.phrase.size(), e.tag });
                from = at + e.phrase.size();
            }
        }
        std::stable_sort(
            out.begin(), out.end(), [](const NameToken& a, const NameToken& b) { return a.start < b.start; });
        return out;
    }

    std::vector<QString> seen() const
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    std::vector<Entry> m_entries;
    mutable std::mutex m_mutex;
    mutable std::vector<QString> m_seen;
};

struct Found {
    QString type;
    QString value;
    TextRange range;
    friend bool operator==(const Found&, const Found&) = default;
};

void PrintTo(const Found& f, std::ostream* os)
{
    *os << f.type.toStdString() << ":" << f.value.toStdString() << "@" << f.range.start << "-" << f.range.end;
}

std::vector<Found> run(std::vector<FakeTagger::Entry> entries, const QString& text)
{
    const NameEntityDetector detector(std::make_shared<FakeTagger>(std::move(entries)));
    std::vector<Found> out;
    for (const auto& f : detector.detect(DetectionInput::text(text), {})) {
        EXPECT_DOUBLE_EQ(f.confidence, 0.6);
        EXPECT_EQ(f.source, DetectionSource::nlTagger);
        EXPECT_EQ(f.disposition, Disposition::redact);
        EXPECT_TRUE(f.isEnabled);
        out.push_back({ f.type.tokenPrefix(), f.value, f.locus.range() });
    }
    return out;
}

using E = FakeTagger::Entry;

TEST(NameEntityDetector, MapsTagsToTypesAndIgnoresOtherTags)
{
    const QString text = QStringLiteral("Ann went to Oslo for Acme. Done");
    const auto found
        = run({ { QStringLiteral("Ann"), NameTag::personalName }, { QStringLiteral("Oslo"), NameTag::placeName },
                  { QStringLiteral("Acme"), NameTag::organizationName }, { QStringLiteral("Done"), NameTag::otherTag },
                  { QStringLiteral("went"), NameTag::none } },
            text);
    EXPECT_EQ(found,
        (std::vector<Found> { { QStringLiteral("NAME"), QStringLiteral("Ann"), { 0, 3 } },
            { QStringLiteral("PLACE"), QStringLiteral("Oslo"), { 12, 16 } },
            { QStringLiteral("ORG"), QStringLiteral("Acme"), { 21, 25 } } }));
}

// A user name built from a name and a year or a number leaves nothing of
// itself in clear; names among other words and in scripts without spaces are
// taken as they were found.
TEST(NameEntityDetector, ANameInsideAUserNameTakesTheWholeUserName)
{
    struct Case {
        QString text;
        QString phrase;
        NameTag tag;
        std::vector<Found> expected;
    };
    const auto name = QStringLiteral("NAME");
    const std::vector<Case> cases {
        { QStringLiteral("Portal login: jsmith1961 (locked)"), QStringLiteral("jsmith"), NameTag::personalName,
            { { name, QStringLiteral("jsmith1961"), { 14, 24 } } } },
        { QStringLiteral("Posted by 77_Mary_ann today"), QStringLiteral("Mary"), NameTag::personalName,
            { { name, QStringLiteral("77_Mary_ann"), { 10, 21 } } } },
        { QStringLiteral("Seen by Dr Okafor-Hale, 2 visits"), QStringLiteral("Okafor"), NameTag::personalName,
            { { name, QStringLiteral("Okafor"), { 11, 17 } } } },
        { QStringLiteral("Oslo2024 trip"), QStringLiteral("Oslo"), NameTag::placeName,
            { { QStringLiteral("PLACE"), QStringLiteral("Oslo"), { 0, 4 } } } },
        { QStringLiteral("患者王小明来了"), QStringLiteral("王小明"), NameTag::personalName,
            { { name, QStringLiteral("王小明"), { 2, 5 } } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(run({ { c.phrase, c.tag } }, c.text), c.expected);
    }
}

// The values of one text's findings share one block of memory: each must still read as a string of its own,
// ended where it ends, outlive the text and the other findings, and change alone.
TEST(NameEntityDetector, EachValueIsAStringOfItsOwn)
{
    std::vector<DetectedEntity> found;
    {
        const NameEntityDetector detector(std::make_shared<FakeTagger>(std::vector<FakeTagger::Entry> {
            { QStringLiteral("Ann") }, { QStringLiteral("Oslo"), NameTag::placeName }, { QStringLiteral("Bo") } }));
        QString text = QStringLiteral("Ann and Bo went to Oslo");
        found = detector.detect(DetectionInput::text(text), {});
        text.fill(u'x');
    }
    ASSERT_EQ(found.size(), 3u);
    const QString expected[] = { QStringLiteral("Ann"), QStringLiteral("Bo"), QStringLiteral("Oslo") };
    for (std::size_t k = 0; k < found.size(); ++k) {
        EXPECT_EQ(found[k].value, expected[k]);
        const char16_t* units = reinterpret_cast<const char16_t*>(found[k].value.utf16());
        EXPECT_EQ(units[found[k].value.size()], u'\0');
    }
    found[1].value.append(QStringLiteral("ris"));
    found[0].value[0] = u'E';
    EXPECT_EQ(found[0].value, QStringLiteral("Enn"));
    EXPECT_EQ(found[1].value, QStringLiteral("Boris"));
    EXPECT_EQ(found[2].value, QStringLiteral("Oslo"));
    found.erase(found.begin(), found.begin() + 2);
    QString last = found[0].value;
    found.clear();
    last.append(QStringLiteral(" and far beyond"));
    EXPECT_EQ(last, QStringLiteral("Oslo and far beyond"));
}

TEST(NameEntityDetector, ATitleCasedCopyFindsNamesWrittenInLowerCase)
{
    // The fake only knows the capitalised form; the value keeps the text's case.
    const auto found = run({ { QStringLiteral("Tessa Varnell") } }, QStringLiteral("tessa varnell called"));
    EXPECT_EQ(found, (std::vector<Found> { { QStringLiteral("NAME"), QStringLiteral("tessa varnell"), { 0, 13 } } }));
}

TEST(NameEntityDetector, CarriesTitleCasedRangesBackByCharacterNotByCodeUnit)
{
    // Upper-cased, "ǰ" becomes J and a combining caron: one character, two code units.
    const QString text = QStringLiteral("\u01F0ohn smith called");
    ASSERT_EQ(NameEntityDetector::titleCased(text), QStringLiteral("J\u030Cohn Smith Called"));
    const auto found = run({ { QStringLiteral("J\u030Cohn Smith") } }, text);
    EXPECT_EQ(found, (std::vector<Found> { { QStringLiteral("NAME"), QStringLiteral("\u01F0ohn smith"), { 0, 10 } } }));
}

TEST(NameEntityDetector, TitleCasesCharacterByCharacter)
{
    EXPECT_EQ(
        NameEntityDetector::titleCased(QStringLiteral("jane o'neil 3rd st")), QStringLiteral("Jane O'Neil 3rd St"));
    EXPECT_EQ(NameEntityDetector::titleCased(QStringLiteral("STRASSE ßad")), QStringLiteral("Strasse ßad"));
    EXPECT_EQ(NameEntityDetector::titleCased(QStringLiteral("e\u0301mile ZOË")), QStringLiteral("E\u0301mile Zoë"));
    EXPECT_EQ(NameEntityDetector::titleCased(QStringLiteral("x2y ½a")), QStringLiteral("X2y ½a"));
    EXPECT_EQ(NameEntityDetector::titleCased(QString()), QString());
    // ASCII beside other characters: a letter before a combining mark, line ends before and after
    // accented letters, a character outside the BMP, a combining mark at the very end.
    const std::pair<const char16_t*, const char16_t*> mixed[] = {
        { u"one\r\ntwo\nthree", u"One\r\nTwo\nThree" },
        { u"ae\u0301b AE\u0301B", u"Ae\u0301b Ae\u0301b" },
        { u"x\r\n\u00e9mile\r\n\u00c9MILE\u2028ana", u"X\r\n\u00c9mile\r\n\u00c9mile\u2028Ana" },
        { u"\U0001F600abc d\U0001F600e", u"\U0001F600Abc D\U0001F600E" },
        { u"2nd x\u0301", u"2nd X\u0301" },
        // A copy grown past the text's length by clusters mapped to more units, then plain ASCII.
        { u"\u01F0\u01F0ab \u01F0 cd", u"J\u030C\u01F0ab J\u030C Cd" },
    };
    for (const auto& [text, expected] : mixed)
        EXPECT_EQ(NameEntityDetector::titleCased(QString::fromUtf16(text)), QString::fromUtf16(expected))
            << QString::fromUtf16(text).toStdString();
}

TEST(NameEntityDetector, TitleCasesLongPlainRunsWithAnAccentedLetterAnywhere)
{
    // Plain ASCII is cased many units at a time; an accented letter, a combining mark, a line end or a copy
    // grown longer than the text may fall anywhere in such a stretch, and the casing must not depend on where.
    const auto expectedFor = [](const QString& text) {
        QString out;
        bool wordStart = true;
        for (const QChar c : text) {
            if (c.isMark()) { // one character with the one before it
                out += c;
                continue;
            }
            const bool letter = c.isLetter();
            out += letter ? (wordStart ? c.toUpper() : c.toLower()) : c;
            wordStart = !letter && !c.isDigit();
        }
        return out;
    };
    const QString plain = QStringLiteral("mrs ANNA-maria o'hara, 2nd visit 14b\r\nseen BY dr kowalski4 and xu li. ");
    for (qsizetype at = 0; at <= plain.size(); ++at) {
        for (const QString& inserted : { QStringLiteral("\u00e9"), QStringLiteral("\u00c9x"), QStringLiteral(" \u00e9"),
                 QStringLiteral("\u0301") }) {
            const QString text = plain.left(at) + inserted + plain.mid(at);
            EXPECT_EQ(NameEntityDetector::titleCased(text), expectedFor(text)) << at;
            // After a cluster that grows the copy by a unit.
            EXPECT_EQ(NameEntityDetector::titleCased(QStringLiteral("\u01F0 ") + text + text),
                QStringLiteral("J\u030C ") + expectedFor(text + text))
                << at;
        }
    }
}

TEST(NameEntityDetector, CarriesLinesIntoASentenceAndKeepsTwoWordNames)
{
    // The fake tags the names only inside the carrier sentence.
    const QString text = QStringLiteral("Intro\r\nTessa Varnell\r\nTessa\n\nRoom 4\u2028Ann Lee");
    const auto found = run({ { QStringLiteral("Tessa Varnell"), NameTag::personalName, true },
                               { QStringLiteral("Tessa"), NameTag::personalName, true },
                               { QStringLiteral("Ann Lee"), NameTag::placeName, true },
                               { QStringLiteral("spoke"), NameTag::personalName, true } },
        text);
    EXPECT_EQ(found, (std::vector<Found> { { QStringLiteral("NAME"), QStringLiteral("Tessa Varnell"), { 7, 20 } } }));
}

TEST(NameEntityDetector, CarriedLineNamesComeInLineOrder)
{
    const QString text = QStringLiteral("Bo Ek\nAl Fox and Cy Day");
    const auto found = run({ { QStringLiteral("Bo Ek"), NameTag::personalName, true },
                               { QStringLiteral("Al Fox"), NameTag::personalName, true },
                               { QStringLiteral("Cy Day"), NameTag::personalName, true } },
        text);
    EXPECT_EQ(found,
        (std::vector<Found> { { QStringLiteral("NAME"), QStringLiteral("Bo Ek"), { 0, 5 } },
            { QStringLiteral("NAME"), QStringLiteral("Al Fox"), { 6, 12 } },
            { QStringLiteral("NAME"), QStringLiteral("Cy Day"), { 17, 23 } } }));
}

TEST(NameEntityDetector, AnEqualRangeReplacesAndAPartialOverlapIsDropped)
{
    // As written: "Acme Lee" is an organisation. The title-cased copy tags the same range as a person and a
    // shorter part inside it; the carried line tags a range reaching past it.
    const QString text = QStringLiteral("acme Lee and co");
    auto tagger = std::make_shared<FakeTagger>(std::vector<E> {
        { QStringLiteral("acme Lee"), NameTag::organizationName },
        { QStringLiteral("Acme Lee"), NameTag::personalName },
        { QStringLiteral("Lee And"), NameTag::personalName },
        { QStringLiteral("Lee and co"), NameTag::personalName, true },
    });
    const NameEntityDetector detector(tagger);
    const auto first = detector.detect(DetectionInput::text(text), {});
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].type, EntityType(EntityType::Kind::name));
    EXPECT_EQ(first[0].value, QStringLiteral("acme Lee"));
    EXPECT_EQ(first[0].locus.range(), (TextRange { 0, 8 }));
}

TEST(NameEntityDetector, ALongerFindingSwallowsShorterOnes)
{
    const QString text = QStringLiteral("mary ann smith");
    const auto found
        = run({ { QStringLiteral("mary"), NameTag::personalName }, { QStringLiteral("ann"), NameTag::personalName },
                  { QStringLiteral("Mary Ann Smith"), NameTag::personalName } },
            text);
    EXPECT_EQ(found, (std::vector<Found> { { QStringLiteral("NAME"), QStringLiteral("mary ann smith"), { 0, 14 } } }));
}

struct FrameCase {
    const char* text;
    const char* tagged;
    bool kept;
};

class NonPersonFrames : public ::testing::TestWithParam<FrameCase> { };

TEST_P(NonPersonFrames, DropOneWordNamesInsideThemUnlessATitleOrAGivenNameSaysOtherwise)
{
    const auto& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    const auto found = run({ { QString::fromUtf8(c.tagged), NameTag::personalName } }, text);
    EXPECT_EQ(found.size(), c.kept ? 1u : 0u) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, NonPersonFrames,
    ::testing::Values(FrameCase { "History of Quellan's disease.", "Quellan", false },
        FrameCase { "Quellan\u2019s\tsyndrome", "Quellan", false },
        FrameCase { "Seen by Dr. Quellan's disease clinic", "Quellan", true },
        FrameCase { "Referred by Dr.\nQuellan's disease clinic", "Quellan", true },
        FrameCase { "Mary's disease", "Mary", true }, FrameCase { "Quellan's diseases", "Quellan", true },
        FrameCase { "Quellan's Disease", "Quellan", true },
        FrameCase { "Scored on the Marwick Mood Inventory-II today", "Marwick", false },
        FrameCase { "Scored on the Marwick Mood Inventory-II today", "Marwick Mood", true },
        FrameCase { "Scored on the Marwick-Mood Inventory today", "Marwick-Mood", true },
        FrameCase { "Anna Mood Inventory", "Mood", true }, FrameCase { "Marwick Mood Inventory", "Inventory", false },
        FrameCase { "the Mood Inventory", "Mood", true }, FrameCase { "Quellan's disease", "disease", false },
        // Frames on later lines, and none across a line break.
        FrameCase { "Seen today.\nHistory of Quellan's disease.", "Quellan", false },
        FrameCase { "Mood: low\r\nScored on the Marwick Mood Inventory-II today", "Marwick", false },
        FrameCase { "Quellan's\ndisease", "Quellan", true }, FrameCase { "Marwick Mood\nInventory", "Marwick", true },
        // A line holding frame words of both kinds, the first one found before the frame that drops the name.
        FrameCase { "Battery done, then Quellan's disease", "Quellan", false },
        FrameCase { "Quellan's disease; Marwick Mood Inventory", "Marwick", false },
        // Frames searched sixteen units at a time: within the first ones, across their ends, after units beyond
        // ASCII, on a line after one already listed, and in the few units left at the end.
        FrameCase { "Quellan's disease, first seen in the clinic last year", "Quellan", false },
        FrameCase { "Notes: a Quellan's disease, first seen in the clinic", "Quellan", false },
        FrameCase { "Notes: ab Quellan's disease, first seen in the clinic", "Quellan", false },
        FrameCase { "Notes: abcdef Quellan's disease, first seen in the clinic", "Quellan", false },
        FrameCase {
            "Caf\u00e9 \u011c\u8a3a \u00ff\u0100 Quellan's disease, first seen in the clinic", "Quellan", false },
        FrameCase { "Scored on the Anna Mood Inventory.\nMuch later, in the clinic: Quellan's disease, twice",
            "Quellan", false },
        FrameCase { "Seen in the clinic: Quellan's disease", "Quellan", false },
        FrameCase { "Seen in the clinic, Quellan's dis ease or diseaSe", "Quellan", true },
        // The frame read around the name: a typographic apostrophe, a tab, a hyphen and digits stand in it,
        // other punctuation ends it.
        FrameCase { "History of Quellan\u2019s disease.", "Quellan", false },
        FrameCase { "History of Quellan's\tdisease.", "Quellan", false },
        FrameCase { "Scored on the Marwick Mood Inventory-2 today", "2", false },
        FrameCase { "Quellan, then a disease", "Quellan", true },
        FrameCase { "Quellan\u00e9's disease", "Quellan\u00e9", true }));

// The stretch of units that may stand in a frame is read from a name eight units at a time: the frame is found
// wherever the block edges fall in it (names of several lengths, a typographic apostrophe and a tab or the
// plain ones), whatever number of such units stand before and after it up to a unit that may not stand in one,
// and a name with such a unit between it and the frame word is kept.
TEST(NameEntityDetector, FindsTheFrameAroundANameWhateverStandsBesideIt)
{
    const QString inFrame = QString::fromUtf16(u"aZ09 \t'-\u2019");
    const QString breakers = QString::fromUtf16(u".,:;/@[`{\u00e9\u2018\u00a0\n");
    const QString signs[][2]
        = { { QStringLiteral("'"), QStringLiteral(" ") }, { QString::fromUtf16(u"\u2019"), QStringLiteral("\t") } };
    int round = 0;
    for (qsizetype length = 2; length <= 9; ++length) {
        const QString name = QStringLiteral("Quellanxy").left(length);
        for (const auto& [apostrophe, space] : signs) {
            for (qsizetype before = 0; before <= 3; ++before) {
                for (qsizetype after = 0; after <= 12; ++after, ++round) {
                    QString fillBefore, fillAfter;
                    for (qsizetype k = 0; k < before; ++k)
                        fillBefore += inFrame.at((round + k) % inFrame.size());
                    for (qsizetype k = 0; k < after; ++k)
                        fillAfter += inFrame.at((round + 2 * k) % inFrame.size());
                    const QChar breaker = breakers.at(round % breakers.size());
                    const QString framed = breaker + fillBefore + u' ' + name + apostrophe + u's' + space
                        + QStringLiteral("disease ") + fillAfter + breaker;
                    EXPECT_TRUE(run({ { name } }, framed).empty()) << framed.toStdString();
                    const QString broken = breaker + fillBefore + u' ' + name + apostrophe + u's' + breaker
                        + QStringLiteral("disease ") + fillAfter + breaker;
                    EXPECT_EQ(run({ { name } }, broken).size(), 1u) << broken.toStdString();
                }
            }
        }
    }
}

TEST(NameEntityDetector, DropsPlacesAndOrganisationsInFramesTooButNeverOutsideThem)
{
    const QString text = QStringLiteral("Quellan's disease in Quellan");
    const auto found = run({ { QStringLiteral("Quellan"), NameTag::placeName } }, text);
    EXPECT_EQ(found, (std::vector<Found> { { QStringLiteral("PLACE"), QStringLiteral("Quellan"), { 21, 28 } } }));
}

TEST(NameEntityDetector, ImageInputAndEmptyTextAreNotTagged)
{
    auto tagger = std::make_shared<FakeTagger>(std::vector<E> { { QStringLiteral("x") } });
    const NameEntityDetector detector(tagger);
    QImage image(4, 4, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    EXPECT_TRUE(detector.detect(DetectionInput::image(SendableImage(image)), {}).empty());
    EXPECT_TRUE(detector.detect(DetectionInput::text(QString()), {}).empty());
    EXPECT_TRUE(tagger->seen().empty());
}

TEST(NameEntityDetector, TagsTheTextTheTitleCasedCopyAndEachLine)
{
    auto tagger = std::make_shared<FakeTagger>(std::vector<E> {});
    const NameEntityDetector detector(tagger);
    detector.detect(DetectionInput::text(QStringLiteral("ann lee\nBo Ek")), {});
    EXPECT_EQ(tagger->seen(),
        (std::vector<QString> { QStringLiteral("ann lee\nBo Ek"), QStringLiteral("Ann Lee\nBo Ek"),
            QStringLiteral("I spoke with ann lee yesterday."), QStringLiteral("I spoke with Bo Ek yesterday.") }));
    // Already title-cased: the copy is not tagged again.
    tagger = std::make_shared<FakeTagger>(std::vector<E> {});
    NameEntityDetector(tagger).detect(DetectionInput::text(QStringLiteral("Bo Ek")), {});
    EXPECT_EQ(tagger->seen().size(), 2u);
}

// A name of two words kept from a carried line holds a space, within a name run: a line whose runs hold none
// there is not carried, whatever else it holds. The fake gives the whole text as one run.
TEST(NameEntityDetector, CarriesOnlyTheLinesWhereARunHoldsASpace)
{
    auto tagger = std::make_shared<FakeTagger>(std::vector<E> {});
    NameEntityDetector(tagger).detect(
        DetectionInput::text(QStringLiteral("ann\n Bo\nCy\u00A0Day\r\nEd\tFox\n\nAl.Lee\nAl. Lee ")), {});
    EXPECT_EQ(tagger->seen(),
        (std::vector<QString> { QStringLiteral("ann\n Bo\nCy\u00A0Day\r\nEd\tFox\n\nAl.Lee\nAl. Lee "),
            QStringLiteral("Ann\n Bo\nCy\u00A0Day\r\nEd\tFox\n\nAl.Lee\nAl. Lee "),
            QStringLiteral("I spoke with  Bo yesterday."), QStringLiteral("I spoke with Al. Lee  yesterday.") }));
}

TEST(NameEntityDetector, StopsWhenCancelled)
{
    std::stop_source stop;
    stop.request_stop();
    const NameEntityDetector detector(std::make_shared<FakeTagger>(std::vector<E> {}));
    EXPECT_THROW(detector.detect(DetectionInput::text(QStringLiteral("Ann")), stop.get_token()), Cancelled);
}

TEST(NameEntityDetector, TheLibraryTaggerFindsNamesInProse)
{
    const NameEntityDetector detector;
    const QString text = QStringLiteral("Pt seen with her husband, David Okafor.\nfollow up with patricia desrosiers");
    std::vector<QString> names;
    for (const auto& f : detector.detect(DetectionInput::text(text), {}))
        if (f.type == EntityType(EntityType::Kind::name))
            names.push_back(f.value);
    EXPECT_EQ(names, (std::vector<QString> { QStringLiteral("David Okafor"), QStringLiteral("patricia desrosiers") }));
}

// A line is carried into the sentence once per thread and remembered by its text: read again, it gives its names
// at its own place, and nowhere else.
TEST(NameEntityDetector, ALineCarriedAgainGivesItsNamesAtItsOwnPlace)
{
    const NameEntityDetector detector;
    const QString line = QStringLiteral(">Ella H. Snider");
    const QString text = QStringLiteral("The weather was fine and the results were normal today.\n") + line
        + QStringLiteral("\n>Otc Markets\n") + line + QStringLiteral("\n");
    const qsizetype first = text.indexOf(line);
    const qsizetype second = text.lastIndexOf(line);
    ASSERT_NE(first, second);
    // Twice over, so that the first reading is remembered too.
    for (int round = 0; round < 2; ++round) {
        std::vector<std::pair<qsizetype, qsizetype>> names;
        for (const auto& f : detector.detect(DetectionInput::text(text), {}))
            if (f.type == EntityType(EntityType::Kind::name))
                names.emplace_back(f.locus.range().start, f.locus.range().end);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names,
            (std::vector<std::pair<qsizetype, qsizetype>> {
                { first + 1, first + line.size() }, { second + 1, second + line.size() } }))
            << "round " << round;
    }
}

} // namespace
} // namespace veilbrook
