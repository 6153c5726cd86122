#include "ToolPseudonymiser.h"

#include "VeilbrookKit/SecretKeyStore.h"

namespace veilbrook::cli {

namespace {

constexpr const char* keyService = "com.quorvat.veilbrook.keys";
constexpr const char* keyAccount = "pseudonym-hmac";
constexpr int pseudonymWidth = 8;

} // namespace

std::optional<Pseudonymiser> toolPseudonymiser(OutputMode mode)
{
    if (mode != OutputMode::pseudonymise)
        return std::nullopt;
    KeychainKeyStore keys(QString::fromLatin1(keyService));
    return Pseudonymiser(keys.key(QString::fromLatin1(keyAccount)), pseudonymWidth);
}

const char* pseudonymKeyUnavailable()
{
    return "the pseudonymisation key could not be read from the keyring (is a Secret Service running and "
           "unlocked?); nothing was written";
}

} // namespace veilbrook::cli
