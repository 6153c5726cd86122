#pragma once

#include "VeilbrookKit/EntityType.h"

#include <QByteArray>
#include <QString>

namespace veilbrook {

// Stable keyed pseudonyms: prefix, "_" and the first `width` upper-case hex
// digits of HMAC-SHA256(value UTF-8) under a 256-bit key.
class Pseudonymiser {
public:
    Pseudonymiser(QByteArray key, int width);

    const QByteArray& key() const { return m_key; }
    int width() const { return m_width; }

    QString token(const QString& value, const EntityType& type) const;

private:
    QByteArray m_key;
    int m_width;
};

} // namespace veilbrook
