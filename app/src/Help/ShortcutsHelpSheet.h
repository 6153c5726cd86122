#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;

namespace veilbrook {

class UserDefaults;

// Teaches the user to call the two redaction actions over D-Bus: what each
// takes and returns, a command for each to copy, and how to put a shortcut
// of their own on one. Reads the redact-clipboard binding in force when
// built; holds no state and changes no setting. Return closes it.
class ShortcutsHelpSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 560;

    explicit ShortcutsHelpSheet(UserDefaults& defaults, QWidget* parent = nullptr);

    // The commands shown, ready to paste into a terminal.
    static QString textExample();
    static QString imageExample();
    // The worked example's sentence for the binding shown ("Ctrl+Alt+R"), or
    // for none when the redact-clipboard shortcut is unbound.
    static QString workedExample(const QString& binding);

    // The binding in force for the redact-clipboard shortcut, as Qt writes
    // it; empty when unbound.
    static QString redactClipboardBinding(UserDefaults& defaults);

private:
    QWidget* exampleBlock(const QString& title, const QString& caption, const QString& command, const QString& name);
};

} // namespace veilbrook
