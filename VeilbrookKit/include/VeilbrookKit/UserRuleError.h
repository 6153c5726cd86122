#pragma once

#include "VeilbrookKit/Error.h"

#include <QString>

namespace veilbrook {

// A failure caused by one of the user's own rules. what() is the sentence shown to the user.
class UserRuleError : public Error {
public:
    enum class Kind { invalidPattern, timedOut };

    // "Custom rule '<rule>' is not a valid pattern — <underlying>"
    static UserRuleError invalidPattern(const QString& rule, const QString& underlying);
    // `rule` names every rule of the pass that ran out of time, sorted and joined with ", ".
    static UserRuleError timedOut(const QString& rule);

    Kind kind() const { return m_kind; }
    const QString& rule() const { return m_rule; }
    const QString& underlying() const { return m_underlying; }
    QString errorDescription() const { return QString::fromUtf8(what()); }

    friend bool operator==(const UserRuleError& a, const UserRuleError& b)
    {
        return a.m_kind == b.m_kind && a.m_rule == b.m_rule && a.m_underlying == b.m_underlying;
    }

private:
    UserRuleError(Kind kind, QString rule, QString underlying, const QString& message);

    Kind m_kind;
    QString m_rule;
    QString m_underlying;
};

} // namespace veilbrook
