/*
 * Manages the user's custom redaction rules: a list to edit, starter packs, and import and export.
 * Edits go to the rule store, whose change signals rebuild the rows or the footer, and the reload
 * callback then lets the rest of the application pick up the new rules. Imports from the dialog, a
 * drop or the router meet in importFile(), and starter packs join them in apply(). Files are read
 * through runInBackground(), and the outcome is kept in two messages that the footer shows.
 * Because a rebuild deletes widgets at once, actions started by a row's own button that change the
 * store are delayed.
 */
#include "Settings/RulesSettingsTab.h"

#include "DesignSystem/Controls.h"
#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/SystemSymbol.h"
#include "Foundation/AppRouter.h"
#include "Foundation/BackgroundWork.h"
#include "Foundation/FileEgress.h"
#include "Settings/SettingsForm.h"
#include "Settings/UserRuleEditor.h"
#include "VeilbrookKit/Resources.h"
#include "VeilbrookKit/UserRuleStore.h"
#include "VeilbrookPlatform/AtomicFile.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace veilbrook {

namespace {

const QColor orange(0xE0, 0x7B, 0x00);
const QColor green(0x2E, 0x9E, 0x44);

const QString rulesFilter = QStringLiteral("Rules files (*.veilbrookrules *.json)");

// Runs the dialog modally and gives nothing when the user cancels, which callers take as a request
// to do nothing.
std::optional<QString> pickOpenWithDialog(QWidget* parent)
{
    QFileDialog dialog(parent, QStringLiteral("Import Rules"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({ rulesFilter, QStringLiteral("JSON (*.json)") });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

std::optional<QString> pickSaveWithDialog(QWidget* parent)
{
    QFileDialog dialog(parent, QStringLiteral("Export Rules"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({ rulesFilter, QStringLiteral("JSON (*.json)") });
    // Added when the user types a name without an extension, so "mine" is saved as
    // "mine.veilbrookrules", which the import accepts again.
    dialog.setDefaultSuffix(QStringLiteral("veilbrookrules"));
    dialog.selectFile(QStringLiteral("custom-rules.veilbrookrules"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

// The ending for a count: nothing for 1, and "s" for other numbers, 0 included.
QString plural(qint64 count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

} // namespace

// The first text is the menu label. The second is the file name without its extension, so
// "GDPR-EU" leads to starter-rules/GDPR-EU.json in importPreset().
const std::array<RulesSettingsTab::StarterPack, 7>& RulesSettingsTab::starterPacks()
{
    static const std::array<StarterPack, 7> table { {
        { "US healthcare", "USHealthcare" },
        { "Developer secrets", "DeveloperSecrets" },
        { "Contact info", "ContactInfo" },
        { "GDPR (EU)", "GDPR-EU" },
        { "CCPA (US)", "CCPA-US" },
        { "Financial", "Financial" },
        { "Infrastructure", "Infra" },
    } };
    return table;
}

// Builds the fixed parts once and leaves the changing parts to rebuildRows() and rebuildFooter().
// The store's load() is not called here but each time the tab is shown.
RulesSettingsTab::RulesSettingsTab(AppRouter& router, std::function<void()> reloadUserRules, QWidget* parent)
    : QWidget(parent)
    , m_router(router)
    , m_reload(std::move(reloadUserRules))
    , m_store(UserRuleStorageLocation::isolated(UserRuleStorageLocation::fallback()))
    , m_pickOpen(pickOpenWithDialog)
    , m_pickSave(pickSaveWithDialog)
{
    setObjectName(QStringLiteral("rulesTab"));
    setFixedHeight(480);
    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 0);
    column->setSpacing(8);

    auto* group = new QGroupBox(QStringLiteral("Custom rules"), this);
    auto* groupColumn = new QVBoxLayout(group);
    auto* scroll = new QScrollArea(group);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    // Rows and footer have layouts of their own, so either can be emptied and refilled without
    // touching the other.
    m_rows = new QVBoxLayout();
    m_rows->setSpacing(8);
    contentColumn->addLayout(m_rows);
    m_footer = new QVBoxLayout();
    m_footer->setSpacing(6);
    contentColumn->addSpacing(8);
    contentColumn->addLayout(m_footer);
    contentColumn->addStretch(1);
    scroll->setWidget(content);
    groupColumn->addWidget(scroll);
    column->addWidget(group, 1);

    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(0, 12, 0, 12);
    auto* add = new QPushButton(SystemSymbol::icon(QStringLiteral("plus")), QStringLiteral("Add Rule"), this);
    auto* presets = new QToolButton(this);
    presets->setText(QStringLiteral("Starter Presets"));
    presets->setIcon(SystemSymbol::icon(QStringLiteral("shippingbox")));
    presets->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    presets->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(presets);
    for (const StarterPack& pack : starterPacks()) {
        const QString label = QString::fromUtf8(pack.label);
        const QString resource = QString::fromUtf8(pack.resource);
        // The label and resource are captured as copies, since the loop's strings are gone by the
        // time the user picks an entry.
        menu->addAction(label, this, [this, label, resource] { importPreset(label, resource); });
    }
    presets->setMenu(menu);
    auto* importButton = new QPushButton(
        SystemSymbol::icon(QStringLiteral("square.and.arrow.down")), QStringLiteral("Import\u2026"), this);
    m_export = new QPushButton(
        SystemSymbol::icon(QStringLiteral("square.and.arrow.up")), QStringLiteral("Export\u2026"), this);
    bar->addWidget(add);
    bar->addWidget(presets);
    bar->addStretch(1);
    bar->addWidget(importButton);
    bar->addWidget(m_export);
    column->addLayout(bar);

    connect(add, &QPushButton::clicked, this, &RulesSettingsTab::addRule);
    connect(importButton, &QPushButton::clicked, this, &RulesSettingsTab::importFromFile);
    connect(m_export, &QPushButton::clicked, this, &RulesSettingsTab::exportToFile);
    // Each of these signals concerns what the rows display: the rules themselves and the warnings
    // beside them.
    for (auto signal : { &UserRuleStoreModel::rulesChanged, &UserRuleStoreModel::rejectedChanged,
             &UserRuleStoreModel::timedOutOnImportChanged })
        connect(&m_store, signal, this, &RulesSettingsTab::rebuildRows);
    // These concern only the footer. The import messages are members of this class with no signal
    // of their own, so code that changes them has to call rebuildFooter() itself.
    for (auto signal : { &UserRuleStoreModel::fileUnreadableChanged, &UserRuleStoreModel::saveErrorChanged,
             &UserRuleStoreModel::locationChanged })
        connect(&m_store, signal, this, &RulesSettingsTab::rebuildFooter);
    // A request that arrives while the tab is hidden stays in the router until showEvent() looks
    // for it. For a visible tab the handling waits for the event loop, so it does not change the
    // router in the middle of the router's own signal.
    connect(&m_router, &AppRouter::importRulesRequestChanged, this, [this] {
        if (isVisible())
            QTimer::singleShot(0, this, &RulesSettingsTab::handlePendingImportRequest);
    });
    rebuildRows();
    rebuildFooter();
}

void RulesSettingsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Loading on every show picks up rules that were changed outside this tab since it was last
    // visible.
    m_store.load();
    // Runs after this event has returned, and thus after the load above, so the import works on
    // the loaded rules. With the tab as its context, the call is dropped if the tab is destroyed
    // first.
    QTimer::singleShot(0, this, &RulesSettingsTab::handlePendingImportRequest);
}

// Throws away every row and builds the list again from the store, so no row has to be matched with
// its earlier state.
void RulesSettingsTab::rebuildRows()
{
    // takeAt() hands over the layout item, and deleting that item does not delete its widget, so
    // both are deleted here. The widget goes at once, which is why this must not run inside a
    // signal handler of one of these rows' own buttons.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto& rules = m_store.rules();
    m_export->setEnabled(!rules.empty());
    m_export->setToolTip(
        rules.empty() ? QStringLiteral("No rules to export yet") : QStringLiteral("Save your rules to a file"));
    if (rules.empty()) {
        auto* empty = new QLabel(QStringLiteral("No custom rules yet. Add one to redact a pattern the built-in rules "
                                                "don't know about \u2014 an internal customer code, a ticket number, "
                                                "a study id."),
            this);
        empty->setObjectName(QStringLiteral("emptyRules"));
        empty->setWordWrap(true);
        empty->setFont(DesignFonts::callout());
        DesignPalette::setForeground(empty, DesignPalette::secondary());
        m_rows->addWidget(empty);
        return;
    }
    for (const UserRule& rule : rules) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("ruleRow"));
        // Ties the row widget to its rule, since names and patterns need not be unique.
        row->setProperty("ruleID", rule.id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* text = new QVBoxLayout();
        text->setSpacing(2);
        auto* name = new QLabel(rule.name, row);
        // Names and patterns are the user's own text. Left to detect the format itself, a QLabel
        // could take a pattern such as "<b>x</b>" for markup and hide the tags.
        name->setTextFormat(Qt::PlainText);
        auto* pattern = new QLabel(rule.pattern, row);
        pattern->setTextFormat(Qt::PlainText);
        pattern->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont mono = DesignFonts::monospacedBody();
        mono.setPointSizeF(DesignFonts::caption().pointSizeF());
        pattern->setFont(mono);
        DesignPalette::setForeground(pattern, DesignPalette::secondary());
        text->addWidget(name);
        text->addWidget(pattern);
        // A rejected rule shows the store's reason. The "too slow" notice appears only when there
        // is no such reason, so a row has at most one warning.
        const auto rejected = m_store.rejected().find(rule.id);
        if (rejected != m_store.rejected().end())
            text->addWidget(
                SettingsForm::notice(QStringLiteral("exclamationmark.triangle.fill"), rejected->second, orange, row));
        else if (m_store.timedOutOnImport().contains(rule.id))
            text->addWidget(SettingsForm::notice(QStringLiteral("tortoise.fill"),
                QStringLiteral("Too slow to run safely \u2014 edit it to re-check, or turn it off."), orange, row));
        line->addLayout(text, 1);

        auto* enabled = new QCheckBox(row);
        enabled->setObjectName(QStringLiteral("enabled"));
        enabled->setChecked(rule.isEnabled);
        enabled->setAccessibleName(QStringLiteral("Apply ") + rule.name);
        enabled->setToolTip(
            rule.isEnabled ? QStringLiteral("Applied to new redactions") : QStringLiteral("Kept, but not applied"));
        auto* edit = iconButton(
            QStringLiteral("pencil"), QStringLiteral("Edit this rule"), QStringLiteral("Edit ") + rule.name, row);
        edit->setObjectName(QStringLiteral("edit"));
        auto* remove = iconButton(
            QStringLiteral("trash"), QStringLiteral("Delete this rule"), QStringLiteral("Delete ") + rule.name, row);
        remove->setObjectName(QStringLiteral("delete"));
        line->addWidget(enabled, 0, Qt::AlignTop);
        line->addWidget(edit, 0, Qt::AlignTop);
        line->addWidget(remove, 0, Qt::AlignTop);
        // The handlers keep the id and not the rule, because the loop's reference points into the
        // store's list, which may have changed by the time of a click. Each handler looks the rule
        // up again.
        const QUuid id = rule.id;
        // Queued: each of these rebuilds the rows, the clicked button among them.
        connect(enabled, &QCheckBox::clicked, this,
            [this, id](bool on) { QTimer::singleShot(0, this, [this, id, on] { setRuleEnabled(id, on); }); });
        // Needs no delay, since opening the editor leaves the rows as they are.
        connect(edit, &QToolButton::clicked, this, [this, id] { editRule(id); });
        connect(remove, &QToolButton::clicked, this,
            [this, id] { QTimer::singleShot(0, this, [this, id] { deleteRule(id); }); });
        m_rows->addWidget(row);
    }
}

// Rebuilds the messages below the list, with problems first, then the last success, then two
// standing notes. After a partly successful import the error and the report appear together.
void RulesSettingsTab::rebuildFooter()
{
    while (QLayoutItem* item = m_footer->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QString warn = QStringLiteral("exclamationmark.triangle.fill");
    if (m_store.fileUnreadable())
        m_footer->addWidget(SettingsForm::notice(warn,
            QStringLiteral("Your saved rules file couldn't be read, so none are being applied. Saving a rule will "
                           "set it aside and start fresh."),
            orange, this));
    if (m_store.saveError())
        m_footer->addWidget(SettingsForm::notice(
            warn, QStringLiteral("Couldn't save your rules \u2014 ") + *m_store.saveError(), orange, this));
    if (m_importError)
        m_footer->addWidget(SettingsForm::notice(warn, *m_importError, orange, this));
    if (m_importReport)
        m_footer->addWidget(
            SettingsForm::notice(QStringLiteral("checkmark.circle.fill"), *m_importReport, green, this));
    m_footer->addWidget(SettingsForm::footer(m_store.location().isShared()
            ? QStringLiteral("These rules apply in VeilBrook and in the veilbrook command-line tool.")
            : QStringLiteral(
                "These rules apply in VeilBrook only. The veilbrook command-line tool can't see them in this build."),
        this));
    m_footer->addWidget(
        SettingsForm::footer(QStringLiteral("Matches are removed and replaced with [CUSTOM_1], [CUSTOM_2], and so on. "
                                            "Turn the whole set off under Redaction \u25B8 Your custom rules."),
            this));
}

// Opens the editor for a given rule, or for a new one when there is none. While an editor is open,
// further requests are ignored, so two editors cannot hold differing copies of one rule.
void RulesSettingsTab::openEditor(std::optional<UserRule> rule)
{
    if (m_editor)
        return;
    m_editor = new UserRuleEditor(
        std::move(rule), [this](const UserRule& r) { return saveFromEditor(r); }, this);
    // The dialog destroys itself when closed. The check above relies on m_editor reading as null
    // from then on, so that the next editor can open.
    m_editor->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, unlike exec(), so a saved rule comes back through the callback given
    // to the editor.
    m_editor->open();
}

void RulesSettingsTab::addRule()
{
    openEditor(std::nullopt);
}

void RulesSettingsTab::editRule(const QUuid& id)
{
    for (const UserRule& rule : m_store.rules())
        if (rule.id == id) {
            // The editor gets the rule as it is in the store now. If the id is no longer there,
            // nothing opens.
            openEditor(rule);
            return;
        }
}

// The editor calls this to save and learns from the result whether the store took the rule. The
// reload happens only after a successful save, as otherwise there is nothing new to pick up.
bool RulesSettingsTab::saveFromEditor(const UserRule& rule)
{
    const bool saved = m_store.upsert(rule);
    if (saved && m_reload)
        m_reload();
    return saved;
}

void RulesSettingsTab::setRuleEnabled(const QUuid& id, bool enabled)
{
    for (const UserRule& rule : m_store.rules())
        if (rule.id == id) {
            // The change is made in a copy and handed back through upsert(). That call can alter
            // the list being looped over, so the function returns right after it and does not
            // touch the loop again.
            UserRule copy = rule;
            copy.isEnabled = enabled;
            m_store.upsert(copy);
            if (m_reload)
                m_reload();
            return;
        }
}

void RulesSettingsTab::deleteRule(const QUuid& id)
{
    // The removal comes before the reload, so that the reload sees the list without this rule.
    m_store.remove(id);
    if (m_reload)
        m_reload();
}

// The common end of a failed import or export. The earlier success text is dropped so that it does
// not stand beside the new error, and importFinished is emitted here too, so a listener hears of
// failures as well as successes.
void RulesSettingsTab::fail(const QString& text)
{
    m_importReport.reset();
    m_importError = text;
    rebuildFooter();
    emit importFinished();
}

void RulesSettingsTab::importFromFile()
{
    // An unset picker counts as a cancelled dialog.
    const std::optional<QString> path = m_pickOpen ? m_pickOpen(this) : std::nullopt;
    if (path && !path->isEmpty())
        importFile(*path);
}

void RulesSettingsTab::importFile(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // The reading blocks, so it is kept apart from the widgets: the first function has only a copy
    // of the path, and the second one updates the tab with the result.
    runInBackground(
        this, [path] { return RulesFileReader::read(path); },
        [this, name](const RulesFileReader::Result& result) {
            // An empty error text is the sign of success. The rules are not looked at otherwise.
            if (!result.error.isEmpty()) {
                fail(result.error);
                return;
            }
            apply(result, name);
        });
}

// Hands decoded rules to the store and turns the outcome into footer messages. With 3 of 5 rules
// added from "a.json", the error begins "2 of 5 rules from a.json couldn't be added" and the
// report says "Imported 3 of 5 rules from a.json."
void RulesSettingsTab::apply(const RulesFileReader::Result& decoded, const QString& source)
{
    m_store.importRules(decoded.rules, static_cast<int>(decoded.total), m_reload,
        [this, source, guard = QPointer<RulesSettingsTab>(this)](const UserRuleStoreModel::ImportOutcome& outcome) {
            // The outcome may arrive after the tab has been destroyed. The guard is then null, and
            // no member may be touched.
            if (!guard)
                return;
            if (outcome.added < outcome.total)
                m_importError = QString::number(outcome.total - outcome.added) + QStringLiteral(" of ")
                    + QString::number(outcome.total) + QStringLiteral(" rules from ") + source
                    + QStringLiteral(" couldn't be added") + QStringLiteral(" \u2014 ")
                    + (outcome.saveError ? *outcome.saveError : QStringLiteral("the file may have a malformed entry"));
            else
                m_importError.reset();
            // The ending follows the total and not the number added: "1 of 1 rule", but "1 of 2
            // rules".
            m_importReport = QStringLiteral("Imported ") + QString::number(outcome.added) + QStringLiteral(" of ")
                + QString::number(outcome.total) + QStringLiteral(" rule") + plural(outcome.total)
                + QStringLiteral(" from ") + source + QLatin1Char('.');
            rebuildFooter();
            emit importFinished();
        });
}

void RulesSettingsTab::importPreset(const QString& label, const QString& resource)
{
    const QString path = resourcePath(QStringLiteral("starter-rules/") + resource + QStringLiteral(".json"));
    // Checked before any background work starts, so that a missing pack gets a message of its own
    // instead of a read error.
    if (!QFileInfo(path).isFile()) {
        fail(QStringLiteral("The ") + label + QStringLiteral(" starter pack is missing from this build."));
        return;
    }
    runInBackground(
        this,
        [path] {
            RulesFileReader::Result result;
            try {
                const std::optional<QByteArray> data = readFileIfExists(path);
                // Covers a file that disappears after the check above. Throwing sends it the same
                // way as a decoding failure, so both end up in the error text below.
                if (!data)
                    throw FileError("The file is missing.");
                UserRuleStore::DecodeResult decoded = UserRuleStore::decodeDetailed(*data);
                result.rules = std::move(decoded.rules);
                result.total = decoded.total;
            } catch (const std::exception& e) {
                // The exception becomes plain text here, inside the background function, and
                // travels to the tab as part of the result.
                result.error = QString::fromUtf8(e.what());
            }
            return result;
        },
        [this, label](const RulesFileReader::Result& result) {
            if (!result.error.isEmpty()) {
                fail(QStringLiteral("Couldn't add the ") + label + QStringLiteral(" starter pack \u2014 ")
                    + result.error);
                return;
            }
            apply(result, label);
        });
}

void RulesSettingsTab::exportToFile()
{
    // Nothing is written when the user cancels or the picker gives an empty path.
    const std::optional<QString> path = m_pickSave ? m_pickSave(this) : std::nullopt;
    if (!path || path->isEmpty())
        return;
    const auto& rules = m_store.rules();
    try {
        // Encoding and writing are in one try block, so a failure of either leads to the same
        // message and skips the success text below.
        FileEgress::write(*path, UserRuleStore::exportData(rules));
    } catch (const std::exception& e) {
        fail(QStringLiteral("Couldn't export your rules \u2014 ") + QString::fromUtf8(e.what()));
        return;
    }
    // The footer has one set of messages for import and export, so an error left from an earlier
    // attempt is cleared before the success is shown.
    m_importError.reset();
    m_importReport = QStringLiteral("Exported ") + QString::number(rules.size()) + QStringLiteral(" rule")
        + plural(static_cast<qint64>(rules.size())) + QStringLiteral(" to ") + QFileInfo(*path).fileName()
        + QLatin1Char('.');
    rebuildFooter();
    emit importFinished();
}

// Takes a waiting request from the router and imports its file. It can be queued by both
// showEvent() and the router's signal, so it has to cope with finding nothing to do.
void RulesSettingsTab::handlePendingImportRequest()
{
    const std::optional<ImportRulesRequest> request = m_router.importRulesRequest();
    if (!request)
        return;
    // A request with the id handled last is not imported a second time.
    if (m_lastHandledImportRequestID == request->id)
        return;
    // The id is noted and the router cleared before the import starts, so a further queued call
    // finds no request. The request itself stays usable, because it is a local copy.
    m_lastHandledImportRequestID = request->id;
    m_router.setImportRulesRequest(std::nullopt);
    // Only files on this computer are read.
    if (!request->url.isLocalFile()) {
        fail(QStringLiteral("Couldn't import ") + request->url.fileName()
            + QStringLiteral(" \u2014 only files on this computer can be imported."));
        return;
    }
    importFile(request->url.toLocalFile());
}

// Accepts anything that carries URLs, so that a drop can follow. What the URL points to is
// examined only in dropEvent() and, for the file's name and contents, by the reader.
void RulesSettingsTab::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void RulesSettingsTab::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Only the first item counts, and only a file on this computer.
    if (urls.front().isLocalFile())
        importFile(urls.front().toLocalFile());
}

} // namespace veilbrook
