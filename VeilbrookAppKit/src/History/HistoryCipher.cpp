/*
 * Seals and opens history data with AES-GCM under one key, whole in memory through AesGcm or as a
 * stream in chunks. A sealed stream is the nonce, then the ciphertext, then the tag; sealStream
 * emits them in that order, while openStream reads the tag first and then goes back to the start.
 * GcmOperation holds the cipher state between chunks: it takes a number of update calls, then the
 * one finish call that fits its direction.
 */
#include "VeilbrookAppKit/HistoryCipher.h"

#include <QIODevice>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>
#include <vector>

namespace veilbrook {

namespace {

// Owned by unique_ptr, the context is freed even when the GcmOperation constructor throws after
// creating it.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

[[noreturn]] void failUnderlying(const char* what)
{
    throw CryptoError(CryptoError::Kind::failure, what);
}

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// One AES-256-GCM operation fed in chunks, for inputs too large to hold whole.
class GcmOperation {
public:
    GcmOperation(const QByteArray& key, const unsigned char* nonce, bool encrypt)
        : m_context(EVP_CIPHER_CTX_new())
        , m_encrypt(encrypt)
    {
        // OpenSSL takes the key as a bare pointer, so a short key would be read past its end
        // without this test.
        if (!m_context || key.size() != AesGcm::keySize)
            failUnderlying("cannot set up the cipher");
        // No nonce length is passed, so OpenSSL reads GCM's default of 12 bytes from the pointer.
        const int ok = encrypt ? EVP_EncryptInit_ex(m_context.get(), EVP_aes_256_gcm(), nullptr, bytes(key), nonce)
                               : EVP_DecryptInit_ex(m_context.get(), EVP_aes_256_gcm(), nullptr, bytes(key), nonce);
        if (ok != 1)
            failUnderlying("cannot set up the cipher");
    }

    // GCM is a stream mode: the output is exactly as long as the input.
    void update(const char* input, qsizetype size, char* output)
    {
        while (size > 0) {
            // OpenSSL takes lengths as int, so larger input is split: 3 GiB goes in as three
            // blocks of 1073741823 bytes and one of 3.
            const int block = static_cast<int>(std::min<qsizetype>(size, INT_MAX / 2));
            int written = 0;
            auto* out = reinterpret_cast<unsigned char*>(output);
            const auto* in = reinterpret_cast<const unsigned char*>(input);
            const int ok = m_encrypt ? EVP_EncryptUpdate(m_context.get(), out, &written, in, block)
                                     : EVP_DecryptUpdate(m_context.get(), out, &written, in, block);
            if (ok != 1 || written != block)
                failUnderlying(m_encrypt ? "sealing failed" : "opening failed");
            input += block;
            output += block;
            size -= block;
        }
    }

    void finishSealing(unsigned char* tag)
    {
        int written = 0;
        unsigned char rest[16];
        // GCM holds no bytes back, so nothing may come out here; the tag can be fetched only after
        // this call.
        if (EVP_EncryptFinal_ex(m_context.get(), rest, &written) != 1 || written != 0)
            failUnderlying("sealing failed");
        if (EVP_CIPHER_CTX_ctrl(m_context.get(), EVP_CTRL_GCM_GET_TAG, HistoryCipher::tagSize, tag) != 1)
            throw HistoryCipherError(HistoryCipherError::Kind::combinedRepresentationUnavailable);
    }

    void finishOpening(const unsigned char* tag)
    {
        // The expected tag has to be in place before the final call, which does the comparison.
        if (EVP_CIPHER_CTX_ctrl(
                m_context.get(), EVP_CTRL_GCM_SET_TAG, HistoryCipher::tagSize, const_cast<unsigned char*>(tag))
            != 1)
            failUnderlying("opening failed");
        int written = 0;
        unsigned char rest[16];
        // A wrong key or a changed nonce, ciphertext or tag ends here, with a kind of its own
        // apart from library failures.
        if (EVP_DecryptFinal_ex(m_context.get(), rest, &written) != 1)
            throw CryptoError(CryptoError::Kind::authenticationFailure, "authentication failed");
    }

private:
    CipherContext m_context;
    bool m_encrypt;
};

// GCM breaks down if a nonce repeats under the same key, so each sealed stream draws a new random
// one.
void freshNonce(unsigned char* nonce)
{
    if (RAND_bytes(nonce, HistoryCipher::nonceSize) != 1)
        failUnderlying("the secure random source failed");
}

// Reads exactly `size` bytes or fails.
void readExactly(QIODevice& input, char* into, qsizetype size)
{
    while (size > 0) {
        // A device may return fewer bytes than asked for, hence the loop; reaching the end early
        // counts as a failure.
        const qint64 n = input.read(into, size);
        if (n <= 0)
            throw Error("The encrypted file could not be read.");
        into += n;
        size -= n;
    }
}

} // namespace

HistoryCipherError::HistoryCipherError(Kind)
    : Error("The sealed data has no combined form.")
    , m_kind(Kind::combinedRepresentationUnavailable)
{
}

HistoryCipher::HistoryCipher(QByteArray key)
    : m_key(std::move(key))
{
}

QByteArray HistoryCipher::seal(const QByteArray& plaintext) const
{
    return AesGcm::seal(plaintext, m_key);
}

QByteArray HistoryCipher::open(const QByteArray& sealed) const
{
    return AesGcm::open(sealed, m_key);
}

// The sink must append what it gets in call order and use the bytes before returning, because the
// next chunk overwrites the buffer. Empty input yields just the nonce and the tag. After a throw
// the sink holds an incomplete stream.
void HistoryCipher::sealStream(QIODevice& input, const Sink& output) const
{
    unsigned char nonce[nonceSize];
    freshNonce(nonce);
    GcmOperation gcm(m_key, nonce, true);
    output(reinterpret_cast<const char*>(nonce), nonceSize);

    std::vector<char> plain(chunkSize);
    std::vector<char> cipher(chunkSize);
    for (;;) {
        const qint64 n = input.read(plain.data(), chunkSize);
        if (n < 0)
            throw Error("The video could not be read.");
        if (n == 0) {
            // Zero bytes before the end means the device stalled; stopping quietly would seal a
            // shortened video under a valid tag.
            if (!input.atEnd())
                throw Error("The video could not be read.");
            break;
        }
        gcm.update(plain.data(), n, cipher.data());
        output(cipher.data(), n);
    }
    unsigned char tag[tagSize];
    gcm.finishSealing(tag);
    output(reinterpret_cast<const char*>(tag), tagSize);
}

// Plaintext reaches the sink before the tag is checked, so the caller must discard all of it if
// this throws.
void HistoryCipher::openStream(QIODevice& input, const Sink& output) const
{
    // The tag sits at the end, so both the size and seeking are needed, which sequential devices
    // lack.
    if (input.isSequential())
        throw Error("A sealed stream can only be opened from a file.");
    const qint64 total = input.size();
    // A total equal to the overhead is a sealed empty stream: the loop is skipped and just the tag
    // is checked.
    if (total < overhead)
        throw CryptoError(CryptoError::Kind::incorrectSize, "the sealed body is too short");
    qint64 remaining = total - overhead;

    unsigned char tag[tagSize];
    if (!input.seek(total - tagSize))
        throw Error("The encrypted file could not be read.");
    readExactly(input, reinterpret_cast<char*>(tag), tagSize);

    unsigned char nonce[nonceSize];
    // Reading the nonce last leaves the device at the first ciphertext byte, where the loop goes
    // on.
    if (!input.seek(0))
        throw Error("The encrypted file could not be read.");
    readExactly(input, reinterpret_cast<char*>(nonce), nonceSize);

    GcmOperation gcm(m_key, nonce, false);
    std::vector<char> cipher(chunkSize);
    std::vector<char> plain(chunkSize);
    while (remaining > 0) {
        // The cap by remaining keeps the last block from running into the tag.
        const qsizetype block = static_cast<qsizetype>(std::min<qint64>(remaining, chunkSize));
        readExactly(input, cipher.data(), block);
        gcm.update(cipher.data(), block, plain.data());
        output(plain.data(), block);
        remaining -= block;
    }
    gcm.finishOpening(tag);
}

} // namespace veilbrook
