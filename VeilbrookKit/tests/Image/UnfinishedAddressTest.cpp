#include "VeilbrookKit/UnfinishedAddress.h"

#include <gtest/gtest.h>

using namespace veilbrook;

// The start of an address at the end of a line, as a picture of it being typed
// shows it; ordinary lines with a number in them are left alone.
TEST(UnfinishedAddress, FindsTheStartOfAnAddressBeingTypedAtALinesEnd)
{
    struct Case {
        const char* text;
        const char* covered; // "" for nothing
    };
    const std::vector<Case> cases {
        { "pt lives at 8806 Old M", "8806 Old M" }, { "Pt lives at 8806 Old Mill", "8806 Old Mill" },
        { "note\nAddress: 41 Birch", "41 Birch" }, { "moved to 12B Harbour Vi  ", "12B Harbour Vi" },
        { "4417 Tamarack", "4417 Tamarack" }, // a field being filled
        { "pt lives at 8806 Old M\nnext line", "8806 Old M" },
        { "lives at 8806 old m", "" }, // no capital: not a street name
        { "BP 120 Stable", "" }, // no word tells an address
        { "Chapter 3 Results", "" }, { "lives at 8806 Old Mill Rd apt 4 today", "" }, // not at the line's end
        { "ref 2024-8806 Old", "" }, // part of a longer number
        { "12 Old", "" }, // short and alone: a count, not a house
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const auto found = unfinishedAddresses(text);
        if (QByteArray(c.covered).isEmpty()) {
            EXPECT_TRUE(found.empty()) << c.text;
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << c.text;
        const TextRange range = found.front().locus.range();
        EXPECT_EQ(text.mid(range.start, range.length()), QString::fromUtf8(c.covered)) << c.text;
        EXPECT_EQ(found.front().type, EntityType(EntityType::Kind::address));
    }
}
