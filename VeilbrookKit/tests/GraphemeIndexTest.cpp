#include "VeilbrookKit/GraphemeIndex.h"

#include <gtest/gtest.h>

using namespace veilbrook;

TEST(GraphemeIndex, ConvertsBothWaysAcrossClusters)
{
    // flag (two regional indicators, 4 code units), "a", CRLF (one cluster), "b"
    const QString text = QString::fromUtf8("\U0001F1EC\U0001F1E7a\r\nb");
    const GraphemeIndex index(text);
    EXPECT_EQ(index.count(), 4);
    EXPECT_EQ(index.graphemeOffset(4), 1);
    EXPECT_EQ(index.graphemeOffset(2), 0);    // inside the flag, between its two scalars: rounds down
    EXPECT_FALSE(index.graphemeOffset(1));     // splits a surrogate pair
    EXPECT_FALSE(index.graphemeOffset(-1));
    EXPECT_FALSE(index.graphemeOffset(text.size() + 1));
    EXPECT_EQ(index.utf16Offset(3), text.size() - 1);
    EXPECT_EQ(index.utf16Range(1, 2), (TextRange{4, 7}));
    EXPECT_FALSE(index.utf16Range(3, 2));
}

TEST(GraphemeIndex, AsciiIsOneClusterPerCodeUnit)
{
    const GraphemeIndex index(QStringLiteral("hello"));
    EXPECT_EQ(index.count(), 5);
    EXPECT_EQ(index.offsets({1, 4}), (TextOffsets{1, 3}));
    EXPECT_EQ(GraphemeIndex(QString()).count(), 0);
}
