// The keyring module of the command-line tool (see KeyringModule.h): the only
// code of the tool that links the Secret Service client.
#include "KeyringModule.h"

#include "VeilbrookKit/SecretKeyStore.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/SecretServiceProbe.h"
#include "VeilbrookPlatform/SecretStore.h"

#include <algorithm>
#include <type_traits>

extern "C" __attribute__((visibility("default"))) std::int32_t veilbrookReadPseudonymKey(
    unsigned char* key, std::int32_t capacity, std::int32_t* length)
{
    using namespace veilbrook;
    // Only an open keyring is asked: a missing Secret Service would be started
    // and a locked one would prompt, either of which can hold a terminal for
    // minutes. The tool fails at once instead.
    switch (probeSecretService()) {
    case SecretServiceState::unlocked:
        break;
    case SecretServiceState::locked:
        return SecretStoreError::interactionNotAllowed;
    case SecretServiceState::absent:
    case SecretServiceState::unknown:
        return SecretStoreError::notAvailable;
    }
    try {
        KeychainKeyStore keys(stored::keyService);
        const QByteArray stored = keys.key(stored::pseudonymKeyAccount);
        if (stored.size() > capacity)
            return SecretStoreError::ioError;
        std::copy(stored.begin(), stored.end(), key);
        *length = static_cast<std::int32_t>(stored.size());
        return 0;
    } catch (const KeyStoreError& e) {
        return e.status() != 0 ? e.status() : SecretStoreError::notAvailable;
    } catch (const std::exception&) {
        return SecretStoreError::notAvailable;
    }
}

static_assert(std::is_same_v<decltype(&veilbrookReadPseudonymKey), veilbrook::cli::ReadPseudonymKey>);
