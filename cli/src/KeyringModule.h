#pragma once

#include <cstdint>

namespace veilbrook::cli {

// The tool reaches the keyring through a module beside its programs, loaded
// only when a form pseudonymises: the forms that redact start without the
// keyring's libraries (the Secret Service client and the stack under it) and
// without the cryptography library.
inline constexpr const char* keyringModuleName = "veilbrook-keyring.so";

// The module's one entry point, by name and type. It writes the user's
// pseudonymisation key (made and stored on first use) into `key` and its
// length into `length`, and answers 0; otherwise it answers the keyring's
// status code (SecretStoreError) and writes nothing.
inline constexpr const char* readPseudonymKeyName = "veilbrookReadPseudonymKey";
using ReadPseudonymKey = std::int32_t (*)(unsigned char* key, std::int32_t capacity, std::int32_t* length);

} // namespace veilbrook::cli
