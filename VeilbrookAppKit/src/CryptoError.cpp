/*
 * Gives each kind of encryption error a fixed message for the Error base class and stores the kind
 * beside it.
 */
#include "VeilbrookAppKit/CryptoError.h"

namespace veilbrook {

namespace {

const char* describe(CryptoError::Kind kind)
{
    switch (kind) {
    case CryptoError::Kind::incorrectParameterSize: return "The encrypted data is too short.";
    case CryptoError::Kind::authenticationFailure: return "The encrypted data could not be authenticated.";
    case CryptoError::Kind::underlyingFailure: return "The encryption library failed.";
    }
    // Reached only by a value outside the listed kinds, which then still gets a message.
    return "The encryption library failed.";
}

} // namespace

CryptoError::CryptoError(Kind kind)
    : Error(describe(kind))
    , m_kind(kind)
{
}

} // namespace veilbrook
