#include "ToolPseudonymiser.h"

#include "VeilbrookKit/SecretKeyStore.h"
#include "VeilbrookKit/StoredNames.h"

namespace veilbrook::cli {

namespace {

constexpr int pseudonymWidth = 8;

} // namespace

std::optional<Pseudonymiser> toolPseudonymiser(OutputMode mode)
{
    if (mode != OutputMode::pseudonymise)
        return std::nullopt;
    KeychainKeyStore keys(stored::keyService);
    return Pseudonymiser(keys.key(stored::pseudonymKeyAccount), pseudonymWidth);
}

const char* pseudonymKeyUnavailable()
{
    return "the pseudonymisation key could not be read from the keyring (is a Secret Service running and "
           "unlocked?); nothing was written";
}

} // namespace veilbrook::cli
