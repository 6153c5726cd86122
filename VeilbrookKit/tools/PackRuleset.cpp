// Build step: writes the rules resource in the compact form that the tools
// read at start-up instead of decoding the JSON, stamped with the digest of
// the resource's bytes (the JSON stays the source).
// Usage: veilbrook-pack-ruleset RULESET-FILE PACK-FILE
#include "Core/PackedResource.h"
#include "RulesetPackTool.h"
#include "VeilbrookKit/Ruleset.h"

int main(int argc, char** argv)
{
    return veilbrook::tools::packRuleset(argc, argv, "veilbrook-pack-ruleset", [](const QByteArray& json) {
        veilbrook::ResourceDigest digest;
        digest.addBytes(json.constData(), static_cast<std::size_t>(json.size()));
        return veilbrook::Ruleset::decode(json).pack(digest.value());
    });
}
