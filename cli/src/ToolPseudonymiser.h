#pragma once

#include "VeilbrookKit/Error.h"
#include "VeilbrookKit/OutputMode.h"
#include "VeilbrookKit/Pseudonymiser.h"

#include <QLatin1String>
#include <QString>

#include <exception>
#include <optional>

namespace veilbrook::cli {

// The keyring module beside the tool could not be loaded; what() names the
// module and the loader's reason.
class KeyringModuleError : public Error {
public:
    using Error::Error;
};

// The keyed pseudonymiser of the user's key in the keyring, for
// --mode pseudonymise; nothing in redact mode. Throws when the key cannot be
// read (KeyringModuleError when the keyring module cannot be loaded).
std::optional<Pseudonymiser> toolPseudonymiser(OutputMode mode);

// The sentence shown when toolPseudonymiser threw `error`, ending with what
// became of the work (`outcome`, such as "nothing was written").
QString pseudonymKeyUnavailable(const std::exception& error, QLatin1String outcome);

// toolPseudonymiser for the commands that write a file: false, after saying on
// standard error why the key could not be read and that nothing was written.
bool pseudonymiserForFile(OutputMode mode, std::optional<Pseudonymiser>& pseudonymiser);

} // namespace veilbrook::cli
