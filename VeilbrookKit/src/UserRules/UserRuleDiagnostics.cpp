/*
 * Gathers the names of rules that ran out of time and turns them into one error when a pass ends.
 * Each timeout goes into a set shared by the whole collector and into the set of one or more open
 * passes. Passes on a thread form a chain through m_outer, which recordTimeout walks to find those
 * that belong to its collector. endPass clears the shared set, then throws if the given pass holds
 * names of its own. The collector's m_lock guards all these sets.
 */
#include "VeilbrookKit/UserRuleDiagnostics.h"

#include <QStringList>

namespace veilbrook {

namespace {
// The innermost pass record open on this thread.
thread_local UserRuleDiagnostics::Pass* t_innermostPass = nullptr;

std::vector<QString> sorted(const std::set<QString, ScalarOrder>& names)
{
    return { names.begin(), names.end() };
}
} // namespace

bool ScalarOrder::operator()(const QString& a, const QString& b) const
{
    // UTF-16 order differs from scalar order only where a surrogate meets a
    // code unit from U+E000 up; compare code points there.
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a.at(i).unicode();
        const char16_t y = b.at(i).unicode();
        if (x == y)
            continue;
        const bool xs = QChar::isSurrogate(x);
        const bool ys = QChar::isSurrogate(y);
        // U+FF5E against U+1F600 compares 0xFF5E with the surrogate 0xD83D; ys is true, so U+FF5E
        // sorts first although its unit is larger.
        if (xs != ys)
            return ys; // a surrogate starts a scalar above U+FFFF
        return x < y;
    }
    return a.size() < b.size();
}

void UserRuleDiagnostics::recordTimeout(const QString& rule)
{
    std::lock_guard guard(m_lock);
    m_timedOut.insert(rule);
    // Nested passes on the same collector all receive the name, so an outer pass reports what
    // timed out in an inner one.
    bool attributed = false;
    for (Pass* pass = t_innermostPass; pass; pass = pass->m_outer)
        if (pass->m_collector == this) {
            pass->m_names.insert(rule);
            attributed = true;
        }
    // A thread with no pass on this collector gives no hint which pass the work belongs to, so
    // every open one is charged and the timeout is not lost.
    if (!attributed)
        for (Pass* pass : m_openPasses)
            pass->m_names.insert(rule);
}

std::vector<QString> UserRuleDiagnostics::timedOutRules() const
{
    std::lock_guard guard(m_lock);
    return sorted(m_timedOut);
}

std::vector<QString> UserRuleDiagnostics::drain()
{
    std::lock_guard guard(m_lock);
    std::vector<QString> names = sorted(m_timedOut);
    m_timedOut.clear();
    return names;
}

void UserRuleDiagnostics::endPass(const Pass& pass)
{
    // Clearing comes before the possible throw, so the shared set is emptied on both outcomes; the
    // pass keeps its own names.
    drain();
    const std::vector<QString> own = pass.timedOutRules();
    if (own.empty())
        return;
    QStringList names(own.begin(), own.end());
    throw UserRuleError::timedOut(names.join(QStringLiteral(", ")));
}

UserRuleDiagnostics::Pass::Pass(const UserRuleDiagnostics& collector)
    : m_collector(&collector)
    , m_outer(t_innermostPass)
{
    std::lock_guard guard(collector.m_lock);
    collector.m_openPasses.insert(this);
    t_innermostPass = this;
}

// Restoring m_outer is right only when passes end on the thread that opened them, innermost first.
UserRuleDiagnostics::Pass::~Pass()
{
    std::lock_guard guard(m_collector->m_lock);
    m_collector->m_openPasses.erase(this);
    t_innermostPass = m_outer;
}

std::vector<QString> UserRuleDiagnostics::Pass::timedOutRules() const
{
    std::lock_guard guard(m_collector->m_lock);
    return sorted(m_names);
}

} // namespace veilbrook
