#include "ToolPseudonymiser.h"

#include "VeilbrookKit/SecretKeyStore.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/SecretServiceProbe.h"
#include "VeilbrookPlatform/SecretStore.h"

namespace veilbrook::cli {

namespace {

constexpr int pseudonymWidth = 8;

} // namespace

std::optional<Pseudonymiser> toolPseudonymiser(OutputMode mode)
{
    if (mode != OutputMode::pseudonymise)
        return std::nullopt;
    // Only an open keyring is asked: a missing Secret Service would be started
    // and a locked one would prompt, either of which can hold a terminal for
    // minutes. The tool fails at once instead.
    switch (probeSecretService()) {
    case SecretServiceState::unlocked:
        break;
    case SecretServiceState::locked:
        throw KeyStoreError::unexpectedStatus(SecretStoreError::interactionNotAllowed);
    case SecretServiceState::absent:
    case SecretServiceState::unknown:
        throw KeyStoreError::unexpectedStatus(SecretStoreError::notAvailable);
    }
    KeychainKeyStore keys(stored::keyService);
    return Pseudonymiser(keys.key(stored::pseudonymKeyAccount), pseudonymWidth);
}

const char* pseudonymKeyUnavailable()
{
    return "the pseudonymisation key could not be read from the keyring (is a Secret Service running and "
           "unlocked?); nothing was written";
}

} // namespace veilbrook::cli
