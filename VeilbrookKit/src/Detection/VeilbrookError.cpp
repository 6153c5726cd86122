/*
 * Turns a failure's kind and details into one message for the base Error, and keeps the parts
 * beside it.
 */
#include "VeilbrookKit/VeilbrookError.h"

namespace veilbrook {

namespace {
std::string describe(VeilbrookError::Kind kind, const QString& rule, const QString& underlying)
{
    if (kind == VeilbrookError::Kind::rulesetMissing)
        return "rules resource missing";
    return ("invalid pattern in rule " + rule + ": " + underlying).toStdString();
}
} // namespace

// The base is initialised before the members, so the message is built while both strings are still
// whole; only then are they moved from.
VeilbrookError::VeilbrookError(Kind kind, QString rule, QString underlying)
    : Error(describe(kind, rule, underlying))
    , m_kind(kind)
    , m_rule(std::move(rule))
    , m_underlying(std::move(underlying))
{
}

VeilbrookError VeilbrookError::invalidPattern(const QString& rule, const QString& underlying)
{
    return VeilbrookError(Kind::invalidPattern, rule, underlying);
}

VeilbrookError VeilbrookError::rulesetMissing()
{
    // Both strings stay empty: the message for this kind reads neither.
    return VeilbrookError(Kind::rulesetMissing, {}, {});
}

} // namespace veilbrook
