/*
 * Composes gdbus command lines for the two redaction actions and shows them in a dialog with copy
 * buttons. The static functions make the texts without needing a window; the constructor puts them
 * into two blocks made by exampleBlock() and adds a worked example that names the user's own
 * clipboard shortcut. The user defaults are read during construction and not kept, so a shortcut
 * changed later does not alter an open sheet.
 */
#include "Help/ShortcutsHelpSheet.h"

#include "Automation/ShortcutsActions.h"
#include "Automation/VeilbrookShortcuts.h"
#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/HotKeyDisplay.h"
#include "VeilbrookAppKit/HotKeyBindings.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace veilbrook {

namespace {

// Plain text format keeps Qt from reading a caption as HTML; wrapping lets it grow downwards
// within the sheet's fixed width.
QLabel* wrapped(const QString& text, const QFont& font, QWidget* parent, bool secondary)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    if (secondary)
        DesignPalette::setForeground(label, DesignPalette::secondary());
    return label;
}

// The start of every command: the bus, the name, the object.
QString callPrefix(const QString& extraOptions)
{
    // Ends in a dot so that the caller adds just the method name. Extra options bring their own
    // leading space: " --timeout 120" gives "--session --timeout 120 --dest", and none leaves no
    // double space. Passing the four values in one arg call keeps a "%1" inside a value from being
    // replaced in turn.
    return QStringLiteral("gdbus call --session%1 --dest %2 --object-path %3 --method %4.")
        .arg(extraOptions, VeilbrookShortcuts::serviceName(), VeilbrookShortcuts::objectPath(),
            VeilbrookShortcuts::interfaceName());
}

} // namespace

QString ShortcutsHelpSheet::textExample()
{
    // The double quotes are for the shell, which then passes the text with its spaces as one
    // argument.
    return callPrefix(QString()) + QStringLiteral("RedactText \"Jane Doe, jane@example.com\"");
}

// The shell turns the file into an array as the command runs. od prints each byte in decimal,
// without offsets, and -v stops it from folding repeated lines into an asterisk, which would lose
// bytes. tr makes each run of spaces and newlines one comma, and sed drops the comma at either
// end: bytes 137 and 80 become " 137  80", then ",137,80,", then "[137,80]". The timeout is in
// seconds.
QString ShortcutsHelpSheet::imageExample()
{
    // The bytes go as a list of numbers; a picture read by a program with a
    // D-Bus library goes as it is.
    return callPrefix(QStringLiteral(" --timeout 120"))
        + QStringLiteral("RedactImage \"[$(od -An -v -tu1 scan.png | tr -s ' \\n' ',' | sed 's/^,//; s/,$//')]\" "
                         "scan.png");
}

QString ShortcutsHelpSheet::workedExample(const QString& binding)
{
    // Without a binding the menu command's name stands in for the keys. "Ctrl+Alt+R" gives "same
    // as Ctrl+Alt+R, but yours to remap."
    const QString same = binding.isEmpty() ? QStringLiteral("same as Redact Text & Copy Clipboard")
                                           : QStringLiteral("same as %1").arg(binding);
    return QStringLiteral("A script reads the clipboard, calls RedactText and copies the answer back. Give it a "
                          "hotkey in your desktop's keyboard settings, and pressing it scrubs your clipboard in "
                          "place — %1, but yours to remap.")
        .arg(same);
}

QString ShortcutsHelpSheet::redactClipboardBinding(UserDefaults& defaults)
{
    const HotKeyBindingMap bindings = HotKeyBindings::effective(defaults.stringValue(stored::settingHotkeys));
    const auto it = bindings.find(HotKeyAction::redactClipboard);
    // Unbound gives an empty string, which workedExample() takes as its sign to name the command
    // instead.
    if (it == bindings.end())
        return {};
    // Qt's native spelling is preferred; a key that has no Qt shortcut is spelled from its
    // modifiers and key name.
    if (const auto shortcut = HotKeyDisplay::keyboardShortcut(it->second))
        return shortcut->toString(QKeySequence::NativeText);
    return HotKeyDisplay::symbols(it->second.modifiers) + HotKeyDisplay::keyName(it->second);
}

// Makes one titled command with its button. The name becomes the box's object name, and the
// button's with "Copy" added: "textExample" and "textExampleCopy".
QWidget* ShortcutsHelpSheet::exampleBlock(
    const QString& title, const QString& caption, const QString& command, const QString& name)
{
    auto* block = new QWidget(this);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* heading = new QLabel(title, block);
    heading->setTextFormat(Qt::PlainText);
    QFont headingFont = DesignFonts::callout();
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    layout->addWidget(heading);
    layout->addWidget(wrapped(caption, DesignFonts::callout(), block, true));

    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    auto* box = new QPlainTextEdit(command, block);
    box->setObjectName(name);
    box->setReadOnly(true);
    box->setFont(DesignFonts::monospacedBody());
    // Paths and the byte pipeline have long stretches without spaces, so lines may break at any
    // character. The breaks are for display and are not part of the text.
    box->setWordWrapMode(QTextOption::WrapAnywhere);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Room for four lines: a line spacing of 17 gives 80 pixels, and longer commands scroll. It
    // measures the box's font, so the font must be set first.
    box->setFixedHeight(QFontMetrics(box->font()).lineSpacing() * 4 + 12);
    box->setAccessibleName(title + QStringLiteral(" command"));
    // Return stays the Done button's.
    box->setFocusPolicy(Qt::ClickFocus);
    row->addWidget(box, 1);
    auto* copy = new QPushButton(QStringLiteral("Copy"), block);
    copy->setObjectName(name + QStringLiteral("Copy"));
    // Keeps Return with the Done button even after this one was clicked.
    copy->setAutoDefault(false);
    copy->setToolTip(QStringLiteral("Copy the command"));
    // The lambda holds its own copy of the command, since the reference passed in ends with the
    // constructor. Text selected in the box makes no difference: the whole command is copied.
    connect(copy, &QPushButton::clicked, this, [command] { QGuiApplication::clipboard()->setText(command); });
    row->addWidget(copy, 0, Qt::AlignTop);
    layout->addLayout(row);
    return block;
}

ShortcutsHelpSheet::ShortcutsHelpSheet(UserDefaults& defaults, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("shortcutsHelpSheet"));
    setWindowTitle(QStringLiteral("Automate with D-Bus"));
    setFixedWidth(sheetWidth);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(12);

    auto* heading = new QLabel(QStringLiteral("Automate with D-Bus"), this);
    QFont headingFont = DesignFonts::title2();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    stack->addWidget(heading);
    stack->addWidget(wrapped(QStringLiteral("VeilBrook offers its redaction as two D-Bus actions, so scripts and "
                                            "automation tools can scrub text and images from anywhere on this "
                                            "computer without opening the app. They answer while VeilBrook runs, "
                                            "and keep, copy or save nothing of what they are given."),
        DesignFonts::callout(), this, true));

    // The headings are the actions' own titles, so they follow a renamed action.
    stack->addWidget(exampleBlock(RedactPHIIntent::title(), QStringLiteral("Takes text in, returns scrubbed text."),
        textExample(), QStringLiteral("textExample")));
    stack->addWidget(exampleBlock(RedactImageIntent::title(),
        QStringLiteral("Takes an image file's bytes and name, returns a redacted PNG with its name. A shell passes "
                       "small pictures this way; a program with a D-Bus library passes any size."),
        imageExample(), QStringLiteral("imageExample")));

    auto* worked = new QWidget(this);
    worked->setObjectName(QStringLiteral("workedExample"));
    worked->setAttribute(Qt::WA_StyledBackground, true);
    // The selector is the object name set above, so the grey box and its round corners apply to
    // this widget and not to the labels inside. The alpha of 26 out of 255 is about a tenth, which
    // lets the window colour through.
    worked->setStyleSheet(
        QStringLiteral("#workedExample { background: rgba(128, 128, 128, 26); border-radius: 8px; }"));
    auto* workedLayout = new QVBoxLayout(worked);
    workedLayout->setContentsMargins(10, 10, 10, 10);
    workedLayout->setSpacing(4);
    auto* workedTitle = new QLabel(QStringLiteral("Worked example"), worked);
    QFont workedFont = DesignFonts::callout();
    workedFont.setWeight(QFont::DemiBold);
    workedTitle->setFont(workedFont);
    workedLayout->addWidget(workedTitle);
    QLabel* workedText = wrapped(workedExample(redactClipboardBinding(defaults)), DesignFonts::callout(), worked, true);
    workedText->setObjectName(QStringLiteral("workedExampleText"));
    workedLayout->addWidget(workedText);
    stack->addWidget(worked);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("doneButton"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(done);
    stack->addLayout(buttons);
    // With the focus here from the start, and the command boxes taking it by click alone, Return
    // closes the sheet at once.
    done->setFocus();
}

} // namespace veilbrook
