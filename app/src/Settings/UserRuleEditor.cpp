/*
 * Builds the modal rule sheet and ties its fields to a delayed pattern check that runs in the
 * background. An edit of the pattern, the case box or the sample restarts a quiet timer; when it
 * fires, runCheck copies the inputs to a worker, and the verdict comes back through showCheck to
 * the status line and the Save button. m_generation decides whether a returning verdict is still
 * wanted, while m_checkedFor ties the displayed verdict to the pattern and case flag it was made
 * for. Saving goes through the callback given to the constructor, and the sheet closes only when
 * that returns true.
 */
#include "Settings/UserRuleEditor.h"

#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/SystemSymbol.h"
#include "Foundation/BackgroundWork.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace veilbrook {

namespace {

const QColor orange(0xE0, 0x7B, 0x00);
const QColor green(0x2E, 0x9E, 0x44);

} // namespace

// Fills the fields before connecting their signals, so loading an existing rule starts no checks.
// The explicit showCheck and scheduleCheck at the end then give the first status and start the
// first check for both new and edited rules.
UserRuleEditor::UserRuleEditor(std::optional<UserRule> rule, OnSave onSave, QWidget* parent)
    : QDialog(parent)
    , m_rule(std::move(rule))
    , m_onSave(std::move(onSave))
{
    setObjectName(QStringLiteral("ruleEditor"));
    setWindowTitle(m_rule ? QStringLiteral("Edit rule") : QStringLiteral("New rule"));
    setModal(true);
    setFixedWidth(460);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* title = new QLabel(windowTitle(), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    column->addWidget(title);

    auto* group = new QGroupBox(this);
    auto* rows = new QFormLayout(group);
    m_name = new QLineEdit(group);
    m_name->setPlaceholderText(QStringLiteral("Customer ID"));
    m_pattern = new QLineEdit(group);
    m_pattern->setPlaceholderText(QStringLiteral("CUST-\\d{5}"));
    m_pattern->setFont(DesignFonts::monospacedBody());
    m_case = new QCheckBox(QStringLiteral("Ignore capital letters"), group);
    m_sample = new QPlainTextEdit(group);
    // Tab moves on to the next control instead of inserting a tab character into the sample.
    m_sample->setTabChangesFocus(true);
    const int line = QFontMetrics(m_sample->font()).lineSpacing();
    // The height is bounded by the font's line spacing: at 16 pixels a line, the box stays between
    // 42 and 74 pixels.
    m_sample->setMinimumHeight(line * 2 + 10);
    m_sample->setMaximumHeight(line * 4 + 10);
    rows->addRow(QStringLiteral("Name"), m_name);
    rows->addRow(QStringLiteral("Pattern"), m_pattern);
    rows->addRow(m_case);
    rows->addRow(QStringLiteral("Sample text"), m_sample);
    column->addWidget(group);

    auto* statusRow = new QHBoxLayout();
    m_statusIcon = new QLabel(this);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    statusRow->addWidget(m_statusIcon, 0, Qt::AlignTop);
    statusRow->addWidget(m_status, 1);
    column->addLayout(statusRow);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Push buttons in a dialog are auto-default, so a focused Cancel would otherwise take the
    // Enter key from Save.
    cancel->setAutoDefault(false);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    m_quiet = new QTimer(this);
    m_quiet->setSingleShot(true);
    m_quiet->setInterval(quietMilliseconds);
    // A precise timer keeps the short delay to about a millisecond; the default coarse type may
    // drift by five percent.
    m_quiet->setTimerType(Qt::PreciseTimer);
    connect(m_quiet, &QTimer::timeout, this, &UserRuleEditor::runCheck);

    if (m_rule) {
        m_name->setText(m_rule->name);
        m_pattern->setText(m_rule->pattern);
        m_case->setChecked(m_rule->caseInsensitive);
    }
    m_sample->setPlainText(initialSample);

    connect(m_name, &QLineEdit::textChanged, this, &UserRuleEditor::updateSave);
    connect(m_pattern, &QLineEdit::textChanged, this, &UserRuleEditor::scheduleCheck);
    connect(m_case, &QCheckBox::toggled, this, &UserRuleEditor::scheduleCheck);
    connect(m_sample, &QPlainTextEdit::textChanged, this, &UserRuleEditor::scheduleCheck);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &UserRuleEditor::save);
    showCheck();
    scheduleCheck();
}

// Only asks a running check to stop; it doesn't wait for the worker, which holds its own share of
// the stop source.
UserRuleEditor::~UserRuleEditor()
{
    if (m_running)
        m_running->request_stop();
}

// Drops whatever check is running and restarts the single-shot timer, so a burst of edits leads to
// one check, 200 ms after the last. Typing three letters 100 ms apart gives a single check of all
// three. The closing updateSave disables Save at once if the pattern or flag no longer matches the
// verdict, without waiting for the timer.
void UserRuleEditor::scheduleCheck()
{
    // A newer change makes the running check's verdict worthless.
    ++m_generation;
    if (m_running)
        m_running->request_stop();
    m_running.reset();
    m_quiet->start();
    updateSave();
}

void UserRuleEditor::runCheck()
{
    // The number taken here is what the result must still match. If this run takes 6 and an edit
    // then raises the counter to 7, the late verdict for 6 is dropped.
    const quint64 generation = ++m_generation;
    // The source is shared with the worker, so its token stays usable after scheduleCheck resets
    // m_running.
    auto stop = std::make_shared<std::stop_source>();
    m_running = stop;
    // Widgets may be read only on the GUI thread, so the worker gets copies of their values.
    const QString pattern = m_pattern->text();
    const bool caseInsensitive = m_case->isChecked();
    const QString sample = m_sample->toPlainText();
    runInBackground(
        this,
        [pattern, caseInsensitive, sample, stop] {
            return UserRulePatternProbe::check(pattern, caseInsensitive, sample, stop->get_token());
        },
        [this, generation, pattern, caseInsensitive](const UserRulePatternCheck& result) {
            // A stop request alone is not enough: the check may have finished before it saw the
            // request, and a stopped check still returns a verdict.
            if (generation != m_generation)
                return;
            m_running.reset();
            m_check = result;
            // Records the copies that were checked, not the fields' present text, because
            // updateSave compares the two.
            m_checkedFor = std::make_pair(pattern, caseInsensitive);
            showCheck();
            emit checked();
        });
}

QString UserRuleEditor::statusText(const UserRulePatternCheck& check)
{
    switch (check.kind) {
    case UserRulePatternCheck::Kind::empty:
        return QStringLiteral("Type a pattern to see what it would remove.");
    case UserRulePatternCheck::Kind::invalid:
        return check.reason;
    case UserRulePatternCheck::Kind::tooSlow:
        return QStringLiteral("This pattern is too slow to run safely and would be abandoned part-way through a "
                              "document.");
    case UserRulePatternCheck::Kind::ok:
        if (check.matches == 0)
            return QStringLiteral("Valid, but it doesn't match the sample text.");
        // One match reads "Matches 1 time in the sample."; three read "Matches 3 times in the
        // sample."
        return QStringLiteral("Matches %1 time%2 in the sample.")
            .arg(check.matches)
            .arg(check.matches == 1 ? QString() : QStringLiteral("s"));
    }
    return {};
}

// Draws m_check as icon, colour and text, then recomputes Save, since a new verdict can allow or
// forbid it. A valid pattern with no matches gets the neutral colour rather than a warning, and
// can still be saved.
void UserRuleEditor::showCheck()
{
    QString symbol;
    QColor color;
    switch (m_check.kind) {
    case UserRulePatternCheck::Kind::empty:
        symbol = QStringLiteral("info.circle");
        color = DesignPalette::secondary();
        break;
    case UserRulePatternCheck::Kind::invalid:
        symbol = QStringLiteral("exclamationmark.triangle.fill");
        color = orange;
        break;
    case UserRulePatternCheck::Kind::tooSlow:
        symbol = QStringLiteral("tortoise.fill");
        color = orange;
        break;
    case UserRulePatternCheck::Kind::ok:
        symbol = m_check.matches == 0 ? QStringLiteral("questionmark.circle") : QStringLiteral("checkmark.circle.fill");
        color = m_check.matches == 0 ? DesignPalette::secondary() : green;
        break;
    }
    m_status->setText(statusText(m_check));
    DesignPalette::setForeground(m_status, color);
    m_statusIcon->setPixmap(SystemSymbol::pixmap(symbol, 14, color));
    updateSave();
}

void UserRuleEditor::updateSave()
{
    // The verdict counts only for the pattern it was made for: a pattern typed
    // since then has not been checked yet.
    const bool current
        = m_checkedFor && m_checkedFor->first == m_pattern->text() && m_checkedFor->second == m_case->isChecked();
    // Zero matches don't block saving; only the kind counts. A name of spaces alone counts as
    // empty, in line with the trimming in save.
    m_save->setEnabled(
        !m_name->text().trimmed().isEmpty() && current && m_check.kind == UserRulePatternCheck::Kind::ok);
}

// Callable from outside as well as from the button, so it recomputes the button's state and
// refuses when Save is disabled.
void UserRuleEditor::save()
{
    updateSave();
    if (!m_save->isEnabled())
        return;
    // An edited rule keeps its identifier and enabled state, so the receiver can replace it in
    // place; a new one gets a fresh identifier and starts enabled. The pattern is not trimmed,
    // because spaces can be part of it.
    const UserRule rule(m_rule ? m_rule->id : QUuid::createUuid(), m_name->text().trimmed(), m_pattern->text(),
        m_rule ? m_rule->isEnabled : true, m_case->isChecked());
    // When the callback is empty or returns false, the sheet stays open with the user's input
    // intact.
    if (m_onSave && m_onSave(rule))
        accept();
}

} // namespace veilbrook
