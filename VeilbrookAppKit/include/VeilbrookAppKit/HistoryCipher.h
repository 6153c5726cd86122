#pragma once

#include "VeilbrookAppKit/AesGcm.h"

#include <QByteArray>

#include <functional>

class QIODevice;

namespace veilbrook {

class HistoryCipherError : public Error {
public:
    enum class Kind { combinedRepresentationUnavailable };

    explicit HistoryCipherError(Kind kind);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// Seals and opens the saved history and its video clips with AES-256-GCM
// under one key. Sealed form: 12-byte random nonce, ciphertext (as long as the
// plaintext), 16-byte tag; no associated data, nothing else added.
class HistoryCipher {
public:
    static constexpr qsizetype nonceSize = AesGcm::nonceSize;
    static constexpr qsizetype tagSize = AesGcm::tagSize;
    static constexpr qsizetype overhead = AesGcm::overhead;

    // `key` must be 32 bytes; a key of another length fails every operation.
    explicit HistoryCipher(QByteArray key);

    const QByteArray& key() const { return m_key; }

    // Throws CryptoError.
    QByteArray seal(const QByteArray& plaintext) const;
    // Throws CryptoError: incorrectSize under 28 bytes (before any
    // decryption), authenticationFailure when the tag does not verify.
    QByteArray open(const QByteArray& sealed) const;

    // Receives output bytes; may throw to stop the operation.
    using Sink = std::function<void(const char* data, qsizetype size)>;

    // The same sealed form, produced in fixed-size chunks so that memory use
    // does not grow with the input. Reads `input` to its end. Throws
    // CryptoError, or whatever the sink throws; a read failure throws Error.
    void sealStream(QIODevice& input, const Sink& output) const;

    // Opens a sealed stream read from a random-access device (a file): the
    // nonce at its start, the tag at its end. Plaintext reaches `output` before
    // the tag has been checked, so the caller must discard it unless this
    // returns normally. Throws as open(), or Error when reading fails.
    void openStream(QIODevice& input, const Sink& output) const;

    static constexpr qsizetype chunkSize = 1 << 20;

private:
    QByteArray m_key;
};

} // namespace veilbrook
