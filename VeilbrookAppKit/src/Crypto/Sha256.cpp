/*
 * Hashes bytes with SHA-256 through OpenSSL and returns the digest as 64 lower-case hex digits;
 * text is hashed as its UTF-8 bytes, and a failing digest call throws.
 */
#include "VeilbrookAppKit/Sha256.h"

#include <openssl/evp.h>

namespace veilbrook {

QString sha256Hex(const QByteArray& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex());
}

QString sha256Hex(const QString& text)
{
    return sha256Hex(text.toUtf8());
}

} // namespace veilbrook
