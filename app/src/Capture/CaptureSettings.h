#pragma once

#include "VeilbrookPlatform/UserDefaults.h"

#include <QJsonValue>
#include <QString>

namespace veilbrook {

// A switch of the capture and recording settings: a stored boolean, anything
// else (missing, a number, text) reading as `fallback`.
inline bool storedSwitch(const UserDefaults& defaults, const QString& key, bool fallback)
{
    const QJsonValue value = defaults.value(key);
    return value.isBool() ? value.toBool() : fallback;
}

} // namespace veilbrook
