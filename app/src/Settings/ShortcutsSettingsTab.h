#pragma once

#include "VeilbrookAppKit/HotKeyAction.h"
#include "VeilbrookAppKit/HotKeyBindings.h"

#include <QWidget>

#include <map>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace veilbrook {

class HotKeyCenter;
class UserDefaults;

// One action's row: its shortcut on a button that records a new one from the
// keyboard, a button that removes it, and the last refusal or the notice that
// another program holds the shortcut.
class HotKeyRecorderRow : public QWidget {
    Q_OBJECT
public:
    HotKeyRecorderRow(HotKeyAction action, UserDefaults& defaults, HotKeyCenter* center, QWidget* parent = nullptr);
    ~HotKeyRecorderRow() override;

    HotKeyAction action() const { return m_action; }
    bool isRecording() const { return m_recording; }
    const std::optional<QString>& warning() const { return m_warning; }
    QPushButton* recordButton() const { return m_record; }
    QToolButton* removeButton() const { return m_remove; }
    // The notice shown under the row; empty when none.
    QString notice() const;

    void startRecording();
    void stopRecording();
    // Redraws from the stored bindings and the centre's registrations.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void handle(const QKeyEvent& event);
    void saveOverride(const HotKeySpec& spec);
    void clearBinding();
    void applyStored();

    HotKeyAction m_action;
    UserDefaults& m_defaults;
    HotKeyCenter* m_center;
    bool m_recording = false;
    std::optional<QString> m_warning;
    QPushButton* m_record = nullptr;
    QToolButton* m_remove = nullptr;
    QWidget* m_notice = nullptr;
    QLabel* m_noticeText = nullptr;
};

// The Shortcuts tab: one recorder row per action, and Restore Defaults.
class ShortcutsSettingsTab : public QWidget {
    Q_OBJECT
public:
    // `center` registers the stored bindings after each change; may be nullptr.
    ShortcutsSettingsTab(UserDefaults& defaults, HotKeyCenter* center, QWidget* parent = nullptr);

    HotKeyRecorderRow* row(HotKeyAction action) const { return m_rows.at(action); }
    QPushButton* restoreButton() const { return m_restore; }

private:
    void refresh();

    UserDefaults& m_defaults;
    HotKeyCenter* m_center;
    std::map<HotKeyAction, HotKeyRecorderRow*> m_rows;
    QPushButton* m_restore = nullptr;
};

} // namespace veilbrook
