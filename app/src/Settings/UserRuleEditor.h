#pragma once

#include "Settings/UserRulePatternProbe.h"
#include "VeilbrookKit/UserRule.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace veilbrook {

// The sheet in which the user writes or edits a rule: name, pattern, whether
// letter case is ignored, and a sample the pattern is tried on live, 0.2 s
// after the last change, off the GUI thread. Save is possible only while the
// verdict shown belongs to the pattern in the field and says it is valid and
// fast enough. The sheet stores nothing: it hands the rule to `onSave` and
// closes when that reports it saved.
class UserRuleEditor : public QDialog {
    Q_OBJECT
public:
    using OnSave = std::function<bool(const UserRule&)>;

    static inline const QString initialSample = QStringLiteral("Reference ZX40213 was filed today.");
    static constexpr int quietMilliseconds = 200;

    UserRuleEditor(std::optional<UserRule> rule, OnSave onSave, QWidget* parent = nullptr);
    ~UserRuleEditor() override;

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* patternField() const { return m_pattern; }
    QCheckBox* caseSwitch() const { return m_case; }
    QPlainTextEdit* sampleField() const { return m_sample; }
    QPushButton* saveButton() const { return m_save; }
    QLabel* statusLabel() const { return m_status; }
    const UserRulePatternCheck& check() const { return m_check; }

    // The status line's text for a verdict.
    static QString statusText(const UserRulePatternCheck& check);

    void save();

signals:
    // A verdict reached the screen.
    void checked();

private:
    void scheduleCheck();
    void runCheck();
    void showCheck();
    void updateSave();

    std::optional<UserRule> m_rule;
    OnSave m_onSave;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_pattern = nullptr;
    QCheckBox* m_case = nullptr;
    QPlainTextEdit* m_sample = nullptr;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_save = nullptr;
    QTimer* m_quiet = nullptr;
    UserRulePatternCheck m_check;
    // The pattern and flag the verdict shown belongs to.
    std::optional<std::pair<QString, bool>> m_checkedFor;
    quint64 m_generation = 0;
    std::shared_ptr<std::stop_source> m_running;
};

} // namespace veilbrook
