#pragma once

#include "VeilbrookKit/Error.h"

#include <QByteArray>

#include <cstdint>

namespace veilbrook {

// A failure of sealing or opening. `kind` tells a body of the wrong size from
// one that failed authentication (wrong key or altered bytes; the two cannot
// be told apart) and from any other failure of the cipher.
class CryptoError : public Error {
public:
    enum class Kind { incorrectSize, authenticationFailure, failure };
    CryptoError(Kind kind, const std::string& message)
        : Error(message)
        , m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// AES-256-GCM in the combined layout: 12-byte nonce, ciphertext (as long as
// the plaintext), 16-byte tag. No additional authenticated data is bound.
namespace AesGcm {

inline constexpr int keySize = 32;
inline constexpr int nonceSize = 12;
inline constexpr int tagSize = 16;
inline constexpr int overhead = nonceSize + tagSize; // the shortest body

// Seals under a fresh random nonce. Throws CryptoError.
QByteArray seal(const QByteArray& plaintext, const QByteArray& key);

// Opens a combined body. A body shorter than `overhead` is refused before any
// decryption (incorrectSize); a tag that does not match gives
// authenticationFailure. Throws CryptoError.
QByteArray open(const QByteArray& body, const QByteArray& key);

} // namespace AesGcm
} // namespace veilbrook
