#pragma once

#include "Settings/RulesFileReader.h"
#include "Settings/UserRuleEditor.h"
#include "Settings/UserRuleStoreModel.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace veilbrook {

class AppRouter;

// The Rules tab: the user's own pattern rules with their problems, adding,
// editing, switching and deleting them, where they apply, and bringing rules
// in (a file, a drop, a file opened with the application, a starter pack) and
// out (a file). Detection is rebuilt through `reloadUserRules` after every
// change that reaches the rules file.
class RulesSettingsTab : public QWidget {
    Q_OBJECT
public:
    struct StarterPack {
        const char* label;
        const char* resource;
    };
    static const std::array<StarterPack, 7>& starterPacks();

    // Asks the user for a file to open or a place to save; nothing when cancelled.
    using PickOpen = std::function<std::optional<QString>(QWidget* parent)>;
    using PickSave = std::function<std::optional<QString>(QWidget* parent)>;

    RulesSettingsTab(AppRouter& router, std::function<void()> reloadUserRules, QWidget* parent = nullptr);

    UserRuleStoreModel& store() { return m_store; }
    const std::optional<QString>& importReport() const { return m_importReport; }
    const std::optional<QString>& importError() const { return m_importError; }
    // The editor sheet open, if any.
    UserRuleEditor* editor() const { return m_editor; }
    QPushButton* exportButton() const { return m_export; }

    // Tests replace the panels.
    void setOpenPicker(PickOpen pick) { m_pickOpen = std::move(pick); }
    void setSavePicker(PickSave pick) { m_pickSave = std::move(pick); }

    void addRule();
    void editRule(const QUuid& id);
    void setRuleEnabled(const QUuid& id, bool enabled);
    void deleteRule(const QUuid& id);

    void importFromFile();
    // Checks and reads the file off the GUI thread, then merges it.
    void importFile(const QString& path);
    void importPreset(const QString& label, const QString& resource);
    void exportToFile();
    void handlePendingImportRequest();

signals:
    // An import or export ended with its texts set.
    void importFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void apply(const RulesFileReader::Result& decoded, const QString& source);
    void fail(const QString& text);
    void openEditor(std::optional<UserRule> rule);
    bool saveFromEditor(const UserRule& rule);
    void rebuildRows();
    void rebuildFooter();

    AppRouter& m_router;
    std::function<void()> m_reload;
    UserRuleStoreModel m_store;
    std::optional<QString> m_importReport;
    std::optional<QString> m_importError;
    std::optional<QUuid> m_lastHandledImportRequestID;
    PickOpen m_pickOpen;
    PickSave m_pickSave;
    QPointer<UserRuleEditor> m_editor;
    QVBoxLayout* m_rows = nullptr;
    QVBoxLayout* m_footer = nullptr;
    QPushButton* m_export = nullptr;
};

} // namespace veilbrook
