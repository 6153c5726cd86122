#pragma once

#include <QString>
#include <QUuid>

namespace veilbrook {

// One of the user's own named pattern rules (ICU regular-expression syntax).
struct UserRule {
    QUuid id;
    QString name;
    QString pattern;
    bool isEnabled = true;
    bool caseInsensitive = false;

    UserRule(QUuid id, QString name, QString pattern, bool isEnabled, bool caseInsensitive)
        : id(id)
        , name(std::move(name))
        , pattern(std::move(pattern))
        , isEnabled(isEnabled)
        , caseInsensitive(caseInsensitive)
    {
    }

    friend bool operator==(const UserRule&, const UserRule&) = default;

    // Every user-rule finding is of the type other("custom") at this confidence.
    static inline const QString subtype = QStringLiteral("custom");
    static constexpr double confidence = 0.8;
};

} // namespace veilbrook
