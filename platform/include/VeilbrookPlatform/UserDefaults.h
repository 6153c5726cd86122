#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <mutex>

namespace veilbrook {

// The user's settings: one JSON object in a file, keys exactly as the
// application names them ("veilbrook.…"), values keeping their JSON type.
// Every change is written atomically and announced with `changed(key)`.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    explicit UserDefaults(QString filePath, QObject* parent = nullptr);

    // The application's settings file (AppPaths::settingsFile()).
    static UserDefaults& standard();

    const QString& filePath() const { return m_path; }

    bool contains(const QString& key) const;
    QJsonValue value(const QString& key) const; // Undefined when missing

    // Readers with the usual coercions: a bool reads numbers != 0 and the
    // texts "true"/"yes"/"1" as true; a number reads bools as 0/1 and numeric
    // texts; a missing or unreadable value gives the default.
    bool boolValue(const QString& key, bool defaultValue = false) const;
    double doubleValue(const QString& key, double defaultValue = 0) const;
    qint64 integerValue(const QString& key, qint64 defaultValue = 0) const;
    QString stringValue(const QString& key, const QString& defaultValue = {}) const;

    // Returns false when the file could not be written (the value is still
    // kept in memory for this run).
    bool setValue(const QString& key, const QJsonValue& value);
    bool remove(const QString& key);

signals:
    void changed(const QString& key);

private:
    bool persistLocked();

    const QString m_path;
    mutable std::mutex m_lock;
    QJsonObject m_values;
    bool m_fileUnreadable = false;
};

} // namespace veilbrook
