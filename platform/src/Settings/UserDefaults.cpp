/*
 * Keeps settings as one JSON object in memory, loaded once at construction and written back whole
 * on each change. Readers copy a value out under m_lock and convert it outside the lock, falling
 * back to the caller's default when the stored type doesn't fit. Writers change the map and save
 * it under the same lock, then emit changed() after releasing it. If loading throws a FileError,
 * the object still works in memory but refuses to save.
 */
#include "VeilbrookPlatform/UserDefaults.h"

#include "VeilbrookPlatform/AppPaths.h"
#include "VeilbrookPlatform/AtomicFile.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>

namespace veilbrook {

Q_LOGGING_CATEGORY(lcDefaults, "com.quorvat.veilbrook.settings")

UserDefaults::UserDefaults(QString filePath, QObject* parent)
    : QObject(parent)
    , m_path(std::move(filePath))
{
    try {
        if (auto bytes = readFileIfExists(m_path)) {
            QJsonParseError error {};
            const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
            // An empty file or a top-level array also fails this test and counts as damaged;
            // m_values then stays empty.
            if (doc.isObject()) {
                m_values = doc.object();
            } else {
                // A damaged settings file is kept beside, never silently lost.
                qCWarning(lcDefaults) << "settings file is damaged; moving it aside";
                moveAsideNumbered(m_path, QFileInfo(m_path).fileName() + QStringLiteral(".corrupt"));
            }
        }
    } catch (const FileError& e) {
        qCWarning(lcDefaults) << "settings file cannot be read:" << e.what();
        // Also reached when moving a damaged file aside throws, so persistLocked() won't overwrite
        // the file still in place.
        m_fileUnreadable = true;
    }
}

UserDefaults& UserDefaults::standard()
{
    // Never deleted, so it remains usable while other static objects are being destroyed.
    static UserDefaults* instance = new UserDefaults(AppPaths::settingsFile());
    return *instance;
}

bool UserDefaults::contains(const QString& key) const
{
    std::lock_guard guard(m_lock);
    return m_values.contains(key);
}

QJsonValue UserDefaults::value(const QString& key) const
{
    std::lock_guard guard(m_lock);
    return m_values.value(key);
}

bool UserDefaults::boolValue(const QString& key, bool defaultValue) const
{
    const QJsonValue v = value(key);
    if (v.isBool())
        return v.toBool();
    if (v.isDouble())
        return v.toDouble() != 0;
    // Text is matched after trimming and lowering: " Yes " gives true, while "2" matches neither
    // list and gives the default, unlike the number 2.
    if (v.isString()) {
        const QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("yes") || s == QLatin1String("1"))
            return true;
        if (s == QLatin1String("false") || s == QLatin1String("no") || s == QLatin1String("0"))
            return false;
    }
    return defaultValue;
}

double UserDefaults::doubleValue(const QString& key, double defaultValue) const
{
    const QJsonValue v = value(key);
    if (v.isDouble())
        return v.toDouble();
    if (v.isBool())
        return v.toBool() ? 1 : 0;
    if (v.isString()) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (ok)
            return d;
    }
    return defaultValue;
}

qint64 UserDefaults::integerValue(const QString& key, qint64 defaultValue) const
{
    const QJsonValue v = value(key);
    // Returning early keeps the default exact: passed through double, 9007199254740993 would come
    // back as 9007199254740992.
    if (v.isUndefined() || v.isNull())
        return defaultValue;
    const double d = doubleValue(key, static_cast<double>(defaultValue));
    // The limit lies just inside the qint64 range of about 9.22e18, since casting a double beyond
    // that range is undefined. Fractions are cut toward zero, so 2.9 gives 2.
    if (d >= 9.2e18 || d <= -9.2e18)
        return defaultValue;
    return static_cast<qint64>(d);
}

QString UserDefaults::stringValue(const QString& key, const QString& defaultValue) const
{
    const QJsonValue v = value(key);
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble());
    return defaultValue;
}

bool UserDefaults::setValue(const QString& key, const QJsonValue& newValue)
{
    bool written = false;
    {
        std::lock_guard guard(m_lock);
        // A missing key reads as Undefined, so contains() is needed to tell it from a stored
        // value. An unchanged value causes neither a write nor a signal.
        if (m_values.value(key) == newValue && m_values.contains(key))
            return true;
        m_values.insert(key, newValue);
        written = persistLocked();
    }
    // Emitted outside the lock so a directly connected slot can call value() again. It is sent
    // even when saving failed, because the value in memory has changed.
    emit changed(key);
    return written;
}

bool UserDefaults::remove(const QString& key)
{
    bool written = false;
    {
        std::lock_guard guard(m_lock);
        if (!m_values.contains(key))
            return true;
        m_values.remove(key);
        written = persistLocked();
    }
    emit changed(key);
    return written;
}

// The caller must hold m_lock, since this reads m_values without taking it.
bool UserDefaults::persistLocked()
{
    // A file that exists but could not be read is never replaced.
    if (m_fileUnreadable)
        return false;
    try {
        // The directory has to exist before the write; both modes give access to the owner alone.
        makeDirectories(QFileInfo(m_path).absolutePath(), 0700);
        writeFileAtomically(m_path, QJsonDocument(m_values).toJson(QJsonDocument::Indented), 0600);
        return true;
    } catch (const FileError& e) {
        qCWarning(lcDefaults) << "settings cannot be saved:" << e.what();
        return false;
    }
}

} // namespace veilbrook
