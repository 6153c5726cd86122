#include "VeilbrookKit/Pseudonymiser.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>

namespace veilbrook {

Pseudonymiser::Pseudonymiser(QByteArray key, int width)
    : m_key(std::move(key))
    , m_width(std::max(width, 2))
{
}

QString Pseudonymiser::token(const QString& value, const EntityType& type) const
{
    const QByteArray utf8 = value.toUtf8();
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    HMAC(EVP_sha256(), m_key.constData(), static_cast<int>(m_key.size()),
        reinterpret_cast<const unsigned char*>(utf8.constData()), static_cast<size_t>(utf8.size()), mac, &macLength);
    const QByteArray hex
        = QByteArray(reinterpret_cast<const char*>(mac), static_cast<qsizetype>(macLength)).toHex().toUpper();
    return type.tokenPrefix() + QLatin1Char('_')
        + QString::fromLatin1(hex.left(std::min<qsizetype>(m_width, hex.size())));
}

} // namespace veilbrook
