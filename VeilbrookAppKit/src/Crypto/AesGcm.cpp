/*
 * Encrypts and authenticates byte arrays with AES-256-GCM through OpenSSL. A sealed body is the
 * nonce, then the ciphertext, as long as the plaintext, then the tag; seal() writes this layout
 * and open() takes it apart by the same sizes, so the two must change together. Failures are
 * thrown as CryptoError, and plaintext is returned only after its tag has been verified.
 */
#include "VeilbrookAppKit/AesGcm.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

namespace veilbrook {
namespace AesGcm {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext()
{
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        throw CryptoError(CryptoError::Kind::failure, "cannot create a cipher context");
    return ctx;
}

void requireKey(const QByteArray& key)
{
    if (key.size() != keySize)
        throw CryptoError(CryptoError::Kind::failure, "the key is not 256 bits long");
}

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}
// data() detaches a shared buffer, so writing through this pointer doesn't change other copies of
// the array.
unsigned char* bytes(QByteArray& data)
{
    return reinterpret_cast<unsigned char*>(data.data());
}

} // namespace

QByteArray seal(const QByteArray& plaintext, const QByteArray& key)
{
    requireKey(key);
    QByteArray out(overhead + plaintext.size(), Qt::Uninitialized);
    unsigned char* nonce = bytes(out);
    unsigned char* cipher = nonce + nonceSize;
    unsigned char* tag = cipher + plaintext.size();
    // Each call draws a new nonce, because repeating one under the same key breaks GCM.
    if (RAND_bytes(nonce, nonceSize) != 1)
        throw CryptoError(CryptoError::Kind::failure, "the secure random source failed");

    auto ctx = newContext();
    int len = 0;
    // The cipher is chosen first without key or nonce, since the nonce length has to be set before
    // the nonce is passed in.
    bool ok = EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) == 1
        && EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), nonce) == 1;
    // EVP lengths are int: feed large inputs in chunks.
    for (qsizetype done = 0; ok && done < plaintext.size();) {
        // One chunk is at most 1 GiB, so 2.5 GiB go in as 1, 1 and 0.5. Empty plaintext skips the
        // loop and yields just nonce and tag.
        const int chunk = static_cast<int>(std::min<qsizetype>(plaintext.size() - done, 1 << 30));
        ok = EVP_EncryptUpdate(ctx.get(), cipher + done, &len, bytes(plaintext) + done, chunk) == 1;
        done += chunk;
    }
    // The tag can be read only once the final call has completed it.
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), cipher + plaintext.size(), &len) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagSize, tag) == 1;
    if (!ok)
        throw CryptoError(CryptoError::Kind::failure, "sealing failed");
    return out;
}

QByteArray open(const QByteArray& body, const QByteArray& key)
{
    // Checked before any arithmetic, so that the ciphertext size below can't become negative; a
    // body of exactly the overhead holds empty plaintext.
    if (body.size() < overhead)
        throw CryptoError(CryptoError::Kind::incorrectSize, "the sealed body is too short");
    requireKey(key);
    const qsizetype cipherSize = body.size() - overhead;
    const unsigned char* nonce = bytes(body);
    const unsigned char* cipher = nonce + nonceSize;
    QByteArray tag = body.right(tagSize);
    QByteArray plain(cipherSize, Qt::Uninitialized);

    auto ctx = newContext();
    int len = 0;
    bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) == 1
        && EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), nonce) == 1;
    for (qsizetype done = 0; ok && done < cipherSize;) {
        const int chunk = static_cast<int>(std::min<qsizetype>(cipherSize - done, 1 << 30));
        ok = EVP_DecryptUpdate(ctx.get(), bytes(plain) + done, &len, cipher + done, chunk) == 1;
        done += chunk;
    }
    // The expected tag must be in place before the final call, which does the comparison.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagSize, bytes(tag)) == 1;
    if (!ok)
        throw CryptoError(CryptoError::Kind::failure, "opening failed");
    if (EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + cipherSize, &len) != 1) {
        // The bytes decrypted so far are unauthenticated, so they are overwritten before the error
        // leaves.
        plain.fill('\0');
        throw CryptoError(CryptoError::Kind::authenticationFailure, "authentication failed");
    }
    return plain;
}

} // namespace AesGcm
} // namespace veilbrook
