#include "Detection/Detectors/RuleScan.h"
#include "Support/RuleScanSupport.h"
#include "VeilbrookKit/RegexRulesetDetector.h"
#include "VeilbrookKit/Ruleset.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace veilbrook;
using veilbrook::testing::bundled;
using veilbrook::testing::findings;

TEST(RuleScanPack, APackOfOtherRulesOrDamagedBytesIsNotUsed)
{
    const auto& b = bundled();
    Ruleset other = b.ruleset;
    other.rules.pop_back();
    EXPECT_FALSE(RuleScan::fromPack(b.pack.constData(), static_cast<std::size_t>(b.pack.size()), other));
    for (const qsizetype cut : { qsizetype { 0 }, qsizetype { 7 }, qsizetype { 40 }, b.pack.size() - 1 })
        EXPECT_FALSE(RuleScan::fromPack(b.pack.constData(), static_cast<std::size_t>(cut), b.ruleset)) << cut;
    QByteArray damaged = b.pack;
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x5A);
    damaged[damaged.size() / 2 + 1] = static_cast<char>(damaged[damaged.size() / 2 + 1] ^ 0x5A);
    const RegexRulesetDetector fallback(other, b.pack);
    const auto found = findings(fallback, QStringLiteral("SSN 123-45-6789"));
    EXPECT_FALSE(found.empty()) << "a refused pack tries every rule everywhere";
    EXPECT_FALSE(RuleScan::fromPack(damaged.constData(), static_cast<std::size_t>(damaged.size()), b.ruleset));
}

// The database is the pack's tail, after its size: a byte damaged anywhere in it, header or body, and the pack is
// refused rather than handed to the scanner. The scanner's library checks only part of its database (not a few
// bytes of its header nor its last bytes), so the pack's own check of the whole is what refuses those.
TEST(RuleScanPack, ADatabaseDamagedAnywhereIsRefused)
{
    const auto& b = bundled();
    const QByteArray& pack = b.pack;
    ASSERT_TRUE(RuleScan::fromPack(pack.constData(), static_cast<std::size_t>(pack.size()), b.ruleset));
    std::uint64_t dbSize = 0;
    const qsizetype sizeAt = pack.size() - qsizetype(sizeof dbSize);
    qsizetype from = -1;
    // The size stands right before the database: found from the end.
    for (qsizetype at = sizeAt; at >= 0; --at) {
        std::memcpy(&dbSize, pack.constData() + at, sizeof dbSize);
        if (dbSize > 0 && qsizetype(dbSize) == pack.size() - at - qsizetype(sizeof dbSize)) {
            from = at + qsizetype(sizeof dbSize);
            break;
        }
    }
    ASSERT_GT(from, 0);
    std::vector<qsizetype> where;
    for (qsizetype k = 0; k < 256 && from + k < pack.size(); ++k)
        where.push_back(from + k);
    for (qsizetype at = from + 256; at < pack.size(); at += 4093)
        where.push_back(at);
    for (qsizetype k = 1; k <= 64; ++k)
        where.push_back(pack.size() - k);
    int accepted = 0;
    for (const qsizetype at : where) {
        QByteArray damaged = pack;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x21);
        if (RuleScan::fromPack(damaged.constData(), static_cast<std::size_t>(damaged.size()), b.ruleset)) {
            ADD_FAILURE() << "damage at database byte " << (at - from) << " of " << (pack.size() - from);
            ++accepted;
        }
    }
    EXPECT_EQ(accepted, 0);
}
