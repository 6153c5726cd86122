/*
 * Checks that strings copied into one ValueBlock outlive the block object, end in a NUL and can be
 * changed without disturbing each other. Both tests get their strings from cut, which sizes the
 * block, copies the parts in order and destroys the block before it returns.
 */
#include "Detection/ValueBlock.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace veilbrook;

namespace {

// Values cut from one text, the block gone before they are read.
std::vector<QString> cut(const QString& text, const std::vector<std::pair<qsizetype, qsizetype>>& parts)
{
    qsizetype units = 0;
    for (const auto& [start, length] : parts)
        units += length;
    // Total length and part count are fixed before the first copy. The first test asks for 3 + 3 +
    // 0 + 8 + 1 = 15 units in 5 parts.
    std::optional<ValueBlock> block(std::in_place, units, qsizetype(parts.size()));
    std::vector<QString> values;
    const auto* data = reinterpret_cast<const char16_t*>(text.utf16());
    for (const auto& [start, length] : parts)
        values.push_back(block->copy(data + start, length));
    block.reset();
    return values;
}

TEST(ValueBlockTest, ValuesReadAsTheirPartsAndEndInNul)
{
    const QString text = QStringLiteral("Ana Zo\u00eb 555-0100 x");
    // Covers an empty part that shares its start with a filled one, and a last part that ends
    // exactly where the text does.
    const std::vector<std::pair<qsizetype, qsizetype>> parts { { 0, 3 }, { 4, 3 }, { 4, 0 }, { 8, 8 }, { 17, 1 } };
    const std::vector<QString> values = cut(text, parts);
    ASSERT_EQ(values.size(), parts.size());
    for (std::size_t k = 0; k < parts.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(values[k], text.mid(parts[k].first, parts[k].second));
        EXPECT_EQ(values[k].utf16()[values[k].size()], 0);
    }
}

TEST(ValueBlockTest, ChangingOneValueLeavesTheOthers)
{
    const QString text = QStringLiteral("alpha beta gamma");
    std::vector<QString> values = cut(text, { { 0, 5 }, { 6, 4 }, { 11, 5 } });
    // Growing past the original 5 units must not write over the value copied next.
    values[0].append(QStringLiteral(" and more than fits"));
    values[1][0] = u'B';
    EXPECT_EQ(values[0], QStringLiteral("alpha and more than fits"));
    EXPECT_EQ(values[1], QStringLiteral("Beta"));
    EXPECT_EQ(values[2], QStringLiteral("gamma"));
    // The last one standing may be changed in place: nothing else reads the block.
    values.erase(values.begin(), values.begin() + 2);
    values[0].append(QStringLiteral("!"));
    EXPECT_EQ(values[0], QStringLiteral("gamma!"));
}

} // namespace
