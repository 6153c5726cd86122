#include "Names/CueTable.h"

#include "VeilbrookPlatform/NameLexicon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace veilbrook::nametagging {
namespace {

std::uint32_t cuesOf(const CueTable& table, std::u16string_view word)
{
    return table.find(word, NameLexicon::hash(word));
}

// The tagger's cue words, each with every cue it carries: words listed under several cues carry them all, and a
// word is found only lower-cased, as written in the lists.
TEST(CueTable, GivesEachListedWordEveryCueItCarries)
{
    const struct {
        std::u16string_view word;
        std::uint32_t cues;
    } cases[] = {
        { u"dr", title | abbreviation | streetWord },
        { u"st", particle | abbreviation | streetWord },
        { u"sr", title | abbreviation | nameSuffix },
        { u"son", relation | weakBefore | labelWord },
        { u"told", weakBefore | verbAfter | speechVerb | giveVerb },
        { u"of", placePreposition | functionWord | orgJoin },
        { u"and", functionWord | conjunction | orgJoin },
        { u"may", functionWord | calendar },
        { u"fianc\u00e9", relation | weakBefore },
        { u"i\u2019m", strongBefore },
        { u"hospital", orgWord },
        { u"strasse", streetWord },
        { u"son-in-law", relation | weakBefore },
        { u"english-speaking", demonym },
        { u"mary", 0 },
        { u"Dr", 0 },
        { u"", 0 },
        { u"grandmotherly", 0 },
        { u"averyveryverylongwordthatnocueis", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(cuesOf(cueTable(), c.word), c.cues) << std::u16string(c.word).size();
}

// Words added under one cue after another carry every cue they were added under; a word is told from the others
// by its letters, not its hash alone, and a word longer than every word added is never found.
TEST(CueTable, MergesTheCuesOfAWordAddedMoreThanOnce)
{
    CueTable table;
    table.add(title, { u"dr", u"prof" });
    table.add(abbreviation, { u"dr", u"inc" });
    table.add(streetWord, { u"dr" });
    EXPECT_EQ(cuesOf(table, u"dr"), title | abbreviation | streetWord);
    EXPECT_EQ(cuesOf(table, u"prof"), std::uint32_t(title));
    EXPECT_EQ(cuesOf(table, u"inc"), std::uint32_t(abbreviation));
    EXPECT_EQ(table.find(u"dx", NameLexicon::hash(u"dr")), 0u);
    EXPECT_EQ(cuesOf(table, u"profs"), 0u);
    EXPECT_EQ(cuesOf(CueTable(), u"dr"), 0u);
}

} // namespace
} // namespace veilbrook::nametagging
