/*
 * Keeps the rule list in step with the rules file and announces each part of its state through its
 * own signal. Changes are made on a copy of the list, which goes through save and becomes m_rules
 * only once written. Loading and saving both end in refreshRejected, which recomputes what depends
 * on the list. An import adds a chain of background probes after its save, each started from the
 * previous one's result on the GUI thread.
 */
#include "Settings/UserRuleStoreModel.h"

#include "Foundation/BackgroundWork.h"
#include "Foundation/PropertyAssign.h"
#include "Settings/UserRulePatternProbe.h"
#include "VeilbrookKit/UserRuleDetector.h"
#include "VeilbrookKit/UserRuleStore.h"

#include <QThread>

namespace veilbrook {

// Reads no file: the list stays empty until load or a successful save. An empty `resolve` is
// replaced by the standard lookup, so load can call m_resolve unconditionally.
UserRuleStoreModel::UserRuleStoreModel(UserRuleStorageLocation location, Resolve resolve, QObject* parent)
    : QObject(parent)
    , m_resolve(resolve ? std::move(resolve) : Resolve([] { return UserRuleStorageLocation::resolve(); }))
    , m_location(std::move(location))
{
}

const QString& UserRuleStoreModel::importProbeSample()
{
    // Built once on first use. Import probes call this from a worker, and C++ makes the
    // initialisation of a local static thread-safe.
    static const QString sample = [] {
        const QString line = QStringLiteral(
            "Contact Ida Lund at 415-555-0199, reference ZX40213, ticket TCK-88213, order 20394857, account "
            "4021-9981-2231, and MRN AB1029384 were logged on 2026-08-17 for review by the on-call analyst before "
            "being forwarded to the billing and compliance teams downstream.\n");
        return line + line;
    }();
    return sample;
}

void UserRuleStoreModel::load()
{
    Q_ASSERT(QThread::currentThread() == thread());
    // The location has to be renewed first, because the read below takes its folder from
    // m_location.
    assignAndNotify(this, &UserRuleStoreModel::locationChanged, m_location, m_resolve());
    const UserRuleStore::LoadResult result = UserRuleStore::loadDetailed(m_location.folder());
    assignAndNotify(this, &UserRuleStoreModel::rulesChanged, m_rules, result.rules);
    // A file that exists but cannot be read is as unusable as a damaged one:
    // the user is told, and the next save sets it aside.
    const bool unreadable = result.corrupt || result.problem == UserRuleStore::LoadResult::Problem::unreadable;
    assignAndNotify(this, &UserRuleStoreModel::fileUnreadableChanged, m_fileUnreadable, unreadable);
    refreshRejected();
}

bool UserRuleStoreModel::save(const std::vector<UserRule>& rules)
{
    Q_ASSERT(QThread::currentThread() == thread());
    try {
        UserRuleStore::save(rules, m_location.folder());
    } catch (const std::exception& e) {
        // A failed write changes only the error; the list and its flags still describe the last
        // good state.
        assignAndNotify(this, &UserRuleStoreModel::saveErrorChanged, m_saveError,
            std::optional<QString>(QString::fromUtf8(e.what())));
        return false;
    }
    assignAndNotify(this, &UserRuleStoreModel::rulesChanged, m_rules, rules);
    assignAndNotify(this, &UserRuleStoreModel::fileUnreadableChanged, m_fileUnreadable, false);
    // Has to follow the assignment of m_rules, which it reads.
    refreshRejected();
    assignAndNotify(this, &UserRuleStoreModel::saveErrorChanged, m_saveError, std::optional<QString>());
    return true;
}

// Works on a copy so that a failed write leaves m_rules untouched. With rules A, B, C, a changed B
// gives A, B, C in the same order, while an unknown D goes to the end.
bool UserRuleStoreModel::upsert(const UserRule& rule)
{
    std::vector<UserRule> copy = m_rules;
    const auto it = std::find_if(copy.begin(), copy.end(), [&](const UserRule& r) { return r.id == rule.id; });
    if (it != copy.end())
        *it = rule;
    else
        copy.push_back(rule);
    return save(copy);
}

void UserRuleStoreModel::remove(const QUuid& id)
{
    std::vector<UserRule> copy;
    for (const UserRule& rule : m_rules)
        if (rule.id != id)
            copy.push_back(rule);
    // The result is not passed on; a failed write shows up through saveError.
    save(copy);
}

// Recomputes the rejections by building a detector from the whole list, then drops slow flags
// whose rule is no longer in it. Flags are only removed here; probeNext is what adds them.
void UserRuleStoreModel::refreshRejected()
{
    const UserRuleDetector detector(m_rules, nullptr);
    std::map<QUuid, QString> rejected;
    for (const auto& entry : detector.rejected())
        rejected.emplace(entry.id, entry.reason); // the first reason of a repeated identifier
    assignAndNotify(this, &UserRuleStoreModel::rejectedChanged, m_rejected, std::move(rejected));
    QSet<QUuid> still;
    for (const UserRule& rule : m_rules)
        if (m_timedOut.contains(rule.id))
            still.insert(rule.id);
    assignAndNotify(this, &UserRuleStoreModel::timedOutOnImportChanged, m_timedOut, std::move(still));
}

void UserRuleStoreModel::importRules(const std::vector<UserRule>& rules, int total, const std::function<void()>& reload,
    std::function<void(ImportOutcome)> done)
{
    Q_ASSERT(QThread::currentThread() == thread());
    std::vector<UserRule> merged = m_rules;
    for (const UserRule& rule : rules) {
        const auto it = std::find_if(merged.begin(), merged.end(), [&](const UserRule& r) { return r.id == rule.id; });
        if (it != merged.end())
            *it = rule;
        else
            merged.push_back(rule);
    }
    // The whole import is one write, so it succeeds or fails as a unit.
    const bool saved = save(merged);
    if (reload)
        reload();
    if (!saved) {
        if (done)
            done(ImportOutcome { .added = 0, .total = total, .saveError = m_saveError });
        return;
    }
    auto pending = std::make_shared<std::vector<UserRule>>();
    for (const UserRule& rule : rules)
        if (rule.isEnabled)
            pending->push_back(rule);
    // probeNext takes rules from the back, so reversing A, B, C to C, B, A makes it probe A first.
    std::reverse(pending->begin(), pending->end());
    // `added` counts every rule handed in, including those that replaced an existing one and those
    // that are disabled.
    probeNext(
        std::move(pending), ImportOutcome { .added = static_cast<int>(rules.size()), .total = total }, std::move(done));
}

// Probes one rule, then calls itself from the result handler until `pending` is empty, so no two
// probes of one import overlap. If the import held no enabled rule, `done` runs before importRules
// returns.
void UserRuleStoreModel::probeNext(
    std::shared_ptr<std::vector<UserRule>> pending, ImportOutcome outcome, std::function<void(ImportOutcome)> done)
{
    if (pending->empty()) {
        if (done)
            done(outcome);
        return;
    }
    const UserRule rule = pending->back();
    pending->pop_back();
    runInBackground(
        this,
        [pattern = rule.pattern, caseInsensitive = rule.caseInsensitive] {
            return UserRulePatternProbe::check(pattern, caseInsensitive, importProbeSample());
        },
        [this, id = rule.id, pending, outcome, done = std::move(done)](const UserRulePatternCheck& check) mutable {
            QSet<QUuid> flags = m_timedOut;
            // The list may have changed while the worker ran, so the identifier is looked up again
            // in the present m_rules.
            const bool present
                = std::any_of(m_rules.begin(), m_rules.end(), [&](const UserRule& r) { return r.id == id; });
            // A rule deleted while it was probed gets no flag.
            if (check.kind == UserRulePatternCheck::Kind::tooSlow && present)
                flags.insert(id);
            else
                flags.remove(id);
            assignAndNotify(this, &UserRuleStoreModel::timedOutOnImportChanged, m_timedOut, std::move(flags));
            // Moving the captures on to the next step is why this lambda is mutable.
            probeNext(std::move(pending), outcome, std::move(done));
        });
}

} // namespace veilbrook
