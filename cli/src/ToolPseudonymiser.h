#pragma once

#include "VeilbrookKit/OutputMode.h"
#include "VeilbrookKit/Pseudonymiser.h"

#include <optional>

namespace veilbrook::cli {

// The keyed pseudonymiser of the user's key in the keyring, for
// --mode pseudonymise; nothing in redact mode. Throws when the key cannot be
// read.
std::optional<Pseudonymiser> toolPseudonymiser(OutputMode mode);

// The sentence shown when the key cannot be read.
const char* pseudonymKeyUnavailable();

} // namespace veilbrook::cli
