#include "Detection/Detectors/RuleScan.h"
#include "Support/RuleScanSupport.h"
#include "VeilbrookKit/RegexRulesetDetector.h"
#include "VeilbrookKit/Ruleset.h"

#include <gtest/gtest.h>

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
