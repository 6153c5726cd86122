#pragma once

#include "VeilbrookAppKit/UserRuleStorageLocation.h"
#include "VeilbrookKit/UserRule.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace veilbrook {

// The user's rules as the rules file holds them, behind the Rules tab: the
// rules in file order, which enabled ones do not compile, which imported ones
// proved too slow, where the file lives, the last save failure and whether
// the file could not be read. Every change is written to the file first; the
// list changes only after the write succeeded. GUI thread only.
class UserRuleStoreModel : public QObject {
    Q_OBJECT
public:
    struct ImportOutcome {
        int added = 0; // 0 when the save failed
        int total = 0; // as given
        std::optional<QString> saveError;
        friend bool operator==(const ImportOutcome&, const ImportOutcome&) = default;
    };

    // How the folder is resolved at each load; tests pass their own.
    using Resolve = std::function<UserRuleStorageLocation()>;

    explicit UserRuleStoreModel(UserRuleStorageLocation location, Resolve resolve = {}, QObject* parent = nullptr);

    // The sample imported rules are timed on: one 259-character sentence and
    // a line feed, twice (520 characters).
    static const QString& importProbeSample();

    const std::vector<UserRule>& rules() const { return m_rules; }
    const std::map<QUuid, QString>& rejected() const { return m_rejected; }
    const QSet<QUuid>& timedOutOnImport() const { return m_timedOut; }
    const UserRuleStorageLocation& location() const { return m_location; }
    const std::optional<QString>& saveError() const { return m_saveError; }
    bool fileUnreadable() const { return m_fileUnreadable; }

    // Resolves the location and reads the file.
    void load();
    // Replaces the rule with the same identifier in place, or appends it.
    bool upsert(const UserRule& rule);
    // Removes every rule with that identifier; writes the file even when none was there.
    void remove(const QUuid& id);
    // Writes the list; on success it becomes the model's list.
    bool save(const std::vector<UserRule>& rules);
    // Merges the rules by identifier (later ones win), writes the file, calls
    // `reload` once whether or not the write succeeded, then, after a
    // successful write, times each enabled imported rule on the sample off the
    // GUI thread, one after another, and flags the ones too slow. `done`
    // receives the outcome once the probes are over (at once after a failed
    // write).
    void importRules(const std::vector<UserRule>& rules, int total, const std::function<void()>& reload,
        std::function<void(ImportOutcome)> done);

signals:
    void rulesChanged();
    void rejectedChanged();
    void timedOutOnImportChanged();
    void locationChanged();
    void saveErrorChanged();
    void fileUnreadableChanged();

private:
    void refreshRejected();
    void probeNext(
        std::shared_ptr<std::vector<UserRule>> pending, ImportOutcome outcome, std::function<void(ImportOutcome)> done);

    Resolve m_resolve;
    std::vector<UserRule> m_rules;
    std::map<QUuid, QString> m_rejected;
    QSet<QUuid> m_timedOut;
    UserRuleStorageLocation m_location;
    std::optional<QString> m_saveError;
    bool m_fileUnreadable = false;
};

} // namespace veilbrook
