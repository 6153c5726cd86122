#pragma once

#include "VeilbrookKit/Error.h"

namespace veilbrook {

// A failure of AES-GCM sealing or opening. The causes are kept apart only as
// far as callers need them: sealed data too short to hold a nonce and a tag,
// a tag that does not verify (wrong key or altered bytes, not told apart), or
// a failure of the cryptographic library itself.
class CryptoError : public Error {
public:
    enum class Kind { incorrectParameterSize, authenticationFailure, underlyingFailure };

    explicit CryptoError(Kind kind);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

} // namespace veilbrook
