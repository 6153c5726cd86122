/*
 * Builds the errors about custom rules: each factory sets the kind and composes the user's
 * message, while the constructor keeps the rule and the underlying text apart from that message.
 */
#include "VeilbrookKit/UserRuleError.h"

namespace veilbrook {

UserRuleError::UserRuleError(Kind kind, QString rule, QString underlying, const QString& message)
    : Error(message.toStdString())
    , m_kind(kind)
    , m_rule(std::move(rule))
    , m_underlying(std::move(underlying))
{
}

UserRuleError UserRuleError::invalidPattern(const QString& rule, const QString& underlying)
{
    return UserRuleError(Kind::invalidPattern, rule, underlying,
        QStringLiteral("Custom rule '") + rule + QStringLiteral("' is not a valid pattern \u2014 ") + underlying);
}

// endPass may hand in several names joined by commas, so `rule` is not necessarily a single rule's
// name.
UserRuleError UserRuleError::timedOut(const QString& rule)
{
    return UserRuleError(Kind::timedOut, rule, {},
        QStringLiteral("Custom rule '") + rule
            + QStringLiteral("' took too long to run, so nothing was redacted. Simplify the pattern "
                             "or switch it off."));
}

} // namespace veilbrook
