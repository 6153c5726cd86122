/*
 * Derives tokens from a keyed HMAC-SHA-256, so the same value, key, width and type prefix give the
 * same token.
 */
#include "VeilbrookKit/Pseudonymiser.h"

#include <QMessageAuthenticationCode>

#include <algorithm>

namespace veilbrook {

// The width counts hex digits: 1 becomes 2, and above 64 the whole digest is used.
Pseudonymiser::Pseudonymiser(QByteArray key, int width)
    : m_key(std::move(key))
    , m_width(std::max(width, 2))
{
}

QString Pseudonymiser::token(const QString& value, const EntityType& type) const
{
    const QByteArray hex
        = QMessageAuthenticationCode::hash(value.toUtf8(), m_key, QCryptographicHash::Sha256).toHex().toUpper();
    return type.tokenPrefix() + QLatin1Char('_')
        + QString::fromLatin1(hex.left(std::min<qsizetype>(m_width, hex.size())));
}

} // namespace veilbrook
