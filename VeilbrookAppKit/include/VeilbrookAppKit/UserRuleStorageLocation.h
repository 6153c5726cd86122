#pragma once

#include <QString>

#include <optional>

namespace veilbrook {

// Which folder holds the user's rules file "custom-rules.json": the folder
// shared with the command-line tool, or the application's own data folder
// when the shared one cannot be had. Decided afresh by every caller.
class UserRuleStorageLocation {
public:
    enum class Kind { shared, isolated };

    static UserRuleStorageLocation shared(QString folder) { return { Kind::shared, std::move(folder) }; }
    static UserRuleStorageLocation isolated(QString folder) { return { Kind::isolated, std::move(folder) }; }

    Kind kind() const { return m_kind; }
    bool isShared() const { return m_kind == Kind::shared; }
    // The folder of either case.
    const QString& folder() const { return m_folder; }

    // Equal when the same case and the same folder.
    friend bool operator==(const UserRuleStorageLocation&, const UserRuleStorageLocation&) = default;

    // The shared folder when it is available and an older isolated rules file
    // could be brought into it (or there was none to bring); the isolated
    // folder otherwise. Never fails; may create the shared folder and copy
    // one file.
    static UserRuleStorageLocation resolve();
    // The same with the shared folder given (nothing: unavailable).
    static UserRuleStorageLocation resolve(const std::optional<QString>& container);

    // The application's own folder; not created here.
    static QString fallback();

    // Copies the isolated rules file into `container` once, when the container
    // has none. True when the container may be used.
    static bool adoptIsolatedRules(const QString& container);

private:
    UserRuleStorageLocation(Kind kind, QString folder)
        : m_kind(kind)
        , m_folder(std::move(folder))
    {
    }

    Kind m_kind;
    QString m_folder;
};

} // namespace veilbrook
