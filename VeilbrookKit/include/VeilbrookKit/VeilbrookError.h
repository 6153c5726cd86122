#pragma once

#include "VeilbrookKit/Error.h"

#include <QString>

namespace veilbrook {

// The detection library's general error. Carries no sentence for the user:
// callers that show something word it themselves.
class VeilbrookError : public Error {
public:
    enum class Kind { invalidPattern, rulesetMissing };

    // A rule of the rules resource did not compile.
    static VeilbrookError invalidPattern(const QString& rule, const QString& underlying);
    // The rules resource is not where the library's resources are.
    static VeilbrookError rulesetMissing();

    Kind kind() const { return m_kind; }
    const QString& rule() const { return m_rule; }
    const QString& underlying() const { return m_underlying; }

private:
    VeilbrookError(Kind kind, QString rule, QString underlying);

    Kind m_kind;
    QString m_rule;
    QString m_underlying;
};

} // namespace veilbrook
