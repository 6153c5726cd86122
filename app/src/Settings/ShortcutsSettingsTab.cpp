/*
 * Shows a row for each hot key action and records a new combination straight from the keyboard.
 * The rows share one stored text of overrides laid over the defaults; a row reads it afresh in
 * `refresh` and rewrites it in `saveOverride` and `clearBinding`. While a row records, it filters
 * the application's events and the center's registrations are released, so `startRecording` has to
 * be paired with `stopRecording`, which puts them back. A press goes from `eventFilter` to
 * `handle`, then into the store, and `applyStored` makes the center take up the result.
 */
#include "Settings/ShortcutsSettingsTab.h"

#include "DesignSystem/Controls.h"
#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/HotKeyDisplay.h"
#include "DesignSystem/SystemSymbol.h"
#include "Settings/HotKeyRecording.h"
#include "Settings/SettingsForm.h"
#include "VeilbrookAppKit/HotKeyCenter.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace veilbrook {

namespace {

const QColor orange(0xE0, 0x7B, 0x00);

} // namespace

// `center` may be null: the row then still shows and stores bindings, but registers nothing and
// reports no failed registration.
HotKeyRecorderRow::HotKeyRecorderRow(HotKeyAction action, UserDefaults& defaults, HotKeyCenter* center, QWidget* parent)
    : QWidget(parent)
    , m_action(action)
    , m_defaults(defaults)
    , m_center(center)
{
    setObjectName(rawValue(action));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* line = new QHBoxLayout();
    line->setSpacing(6);
    auto* label = new QLabel(HotKeyRecording::title(action), this);
    m_record = new QPushButton(this);
    m_record->setObjectName(QStringLiteral("record"));
    // The recorder takes the keys itself; the button must not take Space or Return.
    m_record->setAutoDefault(false);
    m_remove = iconButton(QStringLiteral("xmark.circle.fill"), QStringLiteral("Remove this shortcut"),
        QStringLiteral("Remove the shortcut of ") + HotKeyRecording::title(action), this);
    m_remove->setObjectName(QStringLiteral("remove"));
    line->addWidget(label, 1);
    line->addWidget(m_record);
    line->addWidget(m_remove);
    column->addLayout(line);
    m_notice = SettingsForm::notice(QStringLiteral("exclamationmark.triangle.fill"), QString(), orange, this);
    m_noticeText = m_notice->findChild<QLabel*>(QStringLiteral("noticeText"));
    column->addWidget(m_notice);

    connect(m_record, &QPushButton::clicked, this, [this] { m_recording ? stopRecording() : startRecording(); });
    connect(m_remove, &QToolButton::clicked, this, &HotKeyRecorderRow::clearBinding);
    if (m_center)
        connect(m_center, &HotKeyCenter::unavailableChanged, this, &HotKeyRecorderRow::refresh);
    refresh();
}

HotKeyRecorderRow::~HotKeyRecorderRow()
{
    if (m_recording)
        qApp->removeEventFilter(this);
}

// Asks `isHidden`, not `isVisible`, so a notice is reported even while the window or tab around it
// isn't shown.
QString HotKeyRecorderRow::notice() const
{
    return m_notice->isHidden() ? QString() : m_noticeText->text();
}

void HotKeyRecorderRow::refresh()
{
    const HotKeyBindingMap bindings = HotKeyBindings::effective(m_defaults.stringValue(stored::settingHotkeys));
    const auto bound = bindings.find(m_action);
    if (m_recording)
        m_record->setText(QStringLiteral("Type shortcut\u2026"));
    else if (bound != bindings.end())
        m_record->setText(HotKeyDisplay::symbols(bound->second.modifiers) + HotKeyDisplay::keyName(bound->second));
    else
        m_record->setText(QStringLiteral("Record Shortcut"));
    m_remove->setVisible(bound != bindings.end() && !m_recording);
    QString text;
    // The line holds one text, and the refusal of a typed combination goes before a failed
    // registration.
    if (m_warning)
        text = *m_warning;
    else if (m_center && m_center->unavailable().contains(m_action))
        text = QStringLiteral("In use by another app \u2014 VeilBrook couldn't register it. Pick a different "
                              "combination.");
    m_noticeText->setText(text);
    m_notice->setVisible(!text.isEmpty());
}

void HotKeyRecorderRow::startRecording()
{
    m_warning.reset();
    if (!m_recording) {
        // Every key press of the application's windows comes here first and
        // goes no further while the row records.
        qApp->installEventFilter(this);
        // The desktop hands a grabbed combination to its grab, not to the
        // window: the grabs are let go while the user types.
        if (m_center)
            m_center->removeAllRegistrations();
    }
    m_recording = true;
    refresh();
}

// Does nothing when the row isn't recording, so `hideEvent` can call it at any time without
// registering the shortcuts again.
void HotKeyRecorderRow::stopRecording()
{
    if (!m_recording)
        return;
    qApp->removeEventFilter(this);
    // Cleared before the center registers again, because `unavailableChanged` may call `refresh`,
    // which would still show the typing prompt.
    m_recording = false;
    if (m_center)
        m_center->applyStoredBindings();
    refresh();
}

// A row hidden while recording, for instance when another tab is chosen, would go on swallowing
// the application's keys with the global shortcuts released.
void HotKeyRecorderRow::hideEvent(QHideEvent* event)
{
    stopRecording();
    QWidget::hideEvent(event);
}

bool HotKeyRecorderRow::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_recording)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Keeps menu and window shortcuts from acting on the press.
        event->accept();
        return true;
    case QEvent::KeyPress:
        handle(static_cast<const QKeyEvent&>(*event));
        return true;
    // Swallowed like the press, so the focused widget doesn't get a release without its press.
    case QEvent::KeyRelease:
        return true;
    // Mouse events pass, so a click on the record button can still end the recording.
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void HotKeyRecorderRow::handle(const QKeyEvent& event)
{
    const HotKeyModifiers mods = HotKeyRecording::modifiers(event.modifiers());
    const std::optional<std::uint32_t> key = HotKeyRecording::keyCode(event);
    if (!key)
        return; // a modifier alone, or a key without a number
    // Escape and Backspace are special only without modifiers; with one held they are candidates
    // like other keys and go on to the refusal check.
    if (mods.isEmpty() && *key == HotKeyRecording::escapeKeyCode) {
        stopRecording();
        return;
    }
    if (mods.isEmpty() && *key == HotKeyRecording::backspaceKeyCode) {
        stopRecording();
        clearBinding();
        return;
    }
    const HotKeySpec candidate { *key, mods };
    const HotKeyBindingMap bindings = HotKeyBindings::effective(m_defaults.stringValue(stored::settingHotkeys));
    // A refused press stores nothing and recording goes on, so the user can try again at once. The
    // warning stays until a new recording starts or a binding is saved or cleared.
    if (const auto refused = HotKeyRecording::refusal(candidate, m_action, bindings)) {
        m_warning = *refused;
        refresh();
        return;
    }
    // Registers the old bindings again for a moment; `saveOverride` then stores the new keys and
    // applies them. Ending first also lets its redraw show the keys instead of the prompt.
    stopRecording();
    saveOverride(candidate);
}

void HotKeyRecorderRow::saveOverride(const HotKeySpec& spec)
{
    HotKeyOverrideMap overrides = HotKeyBindings::overrides(m_defaults.stringValue(stored::settingHotkeys));
    // Only differences from the default are kept: typing the default combination erases the entry,
    // and the action follows its default again.
    const auto fallback = HotKeyBindings::defaultsByAction().find(m_action);
    if (fallback != HotKeyBindings::defaultsByAction().end() && fallback->second == spec)
        overrides.erase(m_action);
    else
        overrides[m_action] = spec;
    m_warning.reset();
    m_defaults.setValue(stored::settingHotkeys, HotKeyBindings::encodeOverrides(overrides));
    applyStored();
}

void HotKeyRecorderRow::clearBinding()
{
    HotKeyOverrideMap overrides = HotKeyBindings::overrides(m_defaults.stringValue(stored::settingHotkeys));
    // An empty value is stored instead of erasing the entry, because a missing entry means the
    // default and the removed shortcut would come back.
    overrides[m_action] = std::nullopt;
    m_warning.reset();
    m_defaults.setValue(stored::settingHotkeys, HotKeyBindings::encodeOverrides(overrides));
    applyStored();
}

void HotKeyRecorderRow::applyStored()
{
    if (m_center)
        m_center->applyStoredBindings();
    refresh();
}

ShortcutsSettingsTab::ShortcutsSettingsTab(UserDefaults& defaults, HotKeyCenter* center, QWidget* parent)
    : QWidget(parent)
    , m_defaults(defaults)
    , m_center(center)
{
    setObjectName(QStringLiteral("shortcutsTab"));
    setFixedHeight(400);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    QFormLayout* rows = nullptr;
    auto* group = SettingsForm::section(QStringLiteral("Global shortcuts"), &rows, this);
    for (const HotKeyAction action : allHotKeyActions) {
        auto* row = new HotKeyRecorderRow(action, m_defaults, m_center, group);
        rows->addRow(row);
        m_rows[action] = row;
    }
    rows->addRow(SettingsForm::footer(QStringLiteral("These work in any app \u2014 no extra permissions. Click a "
                                                     "shortcut and press the new keys; Esc cancels, Backspace removes "
                                                     "the shortcut."),
        group));
    column->addWidget(group);
    auto* restoreRow = new QHBoxLayout();
    m_restore = new QPushButton(QStringLiteral("Restore Defaults"), this);
    m_restore->setAutoDefault(false);
    restoreRow->addWidget(m_restore);
    restoreRow->addStretch(1);
    column->addLayout(restoreRow);
    column->addStretch(1);

    connect(m_restore, &QPushButton::clicked, this, [this] {
        // The rows share this one text, so a single write covers them all. The center applies it
        // before the redraw, which reads its failed registrations.
        m_defaults.setValue(stored::settingHotkeys, QString());
        if (m_center)
            m_center->applyStoredBindings();
        refresh();
    });
    // The rows don't listen to the store themselves; this connection redraws them when the text
    // changes, here or elsewhere.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == stored::settingHotkeys)
            refresh();
    });
    refresh();
}

void ShortcutsSettingsTab::refresh()
{
    const QString raw = m_defaults.stringValue(stored::settingHotkeys);
    // "{}" is a set of overrides with no entries, so there is nothing to restore.
    m_restore->setEnabled(!raw.isEmpty() && raw != QLatin1String("{}"));
    for (const auto& [action, row] : m_rows)
        row->refresh();
}

} // namespace veilbrook
