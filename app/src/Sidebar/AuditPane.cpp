/*
 * Shows the audit log as a list, newest entry first, with a banner above for what keeps entries
 * from being read or saved and a footer below for the state of the hash chain. The pane keeps no
 * copy of the log: the store's signals run refresh, which reads the store again and rebuilds
 * banner, buttons, list and footer together. An entry's list item carries its text twice, as
 * joined lines and as separate parts under a custom role, and the row delegate draws from the
 * parts.
 */
#include "Sidebar/AuditPane.h"

#include "DesignSystem/Controls.h"
#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/EmptyStateView.h"
#include "DesignSystem/PaneHeaderBar.h"
#include "DesignSystem/SystemSymbol.h"
#include "Foundation/MainWindowState.h"
#include "Sidebar/PaneBanner.h"
#include "VeilbrookAppKit/AuditEntry.h"
#include "VeilbrookAppKit/AuditLog.h"
#include "VeilbrookAppKit/AuditPresentation.h"
#include "VeilbrookAppKit/AuditStore.h"
#include "Workspace/WorkspaceModel.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace veilbrook {

namespace {

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    DesignPalette::setForeground(line, DesignPalette::divider());
    return line;
}

// The row's parts: action label, subject, time, then its further lines.
constexpr int kLinesRole = Qt::UserRole + 1;
// Set on the row that stands where entries may be missing.
constexpr int kGapRole = Qt::UserRole + 2;

// Converts to local time first, so an entry logged late in the evening UTC can show the next day's
// date to a user further east. Both halves use the default locale's short format.
QString entryTime(const QDateTime& timestamp)
{
    const QDateTime local = timestamp.toLocalTime();
    const QLocale locale;
    return locale.toString(local.date(), QLocale::ShortFormat) + u' '
        + locale.toString(local.time(), QLocale::ShortFormat);
}

// Draws an audit row as its lines: the action in semibold with the subject
// and the time on the first, then the summary, the breakdown and the saved
// name in the secondary and tertiary colours, each on one line.
class AuditRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int padding = 4;
    static constexpr int spacing = 2;

    // Must agree with paint on padding, spacing and line height, or lines are cut off or leave a
    // gap. The first three parts share one line, so five parts make 5 - 2 = 3 lines: with a line
    // height of 14 that is 2 * 4 + 3 * 14 + 2 * 2 = 54 pixels. An item with fewer than three parts
    // still gets the height of one line.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QStringList lines = index.data(kLinesRole).toStringList();
        const int lineHeight = QFontMetrics(captionSmall()).height();
        const int count = static_cast<int>(std::max<qsizetype>(1, lines.size() - 2));
        return { option.rect.width(), 2 * padding + count * lineHeight + (count - 1) * spacing };
    }

    // Works in two passes: the style draws the item's background, then the parts are drawn over it
    // by hand. The parts come in the order action, subject, time, and then one for each further
    // line.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // The item's text holds the lines joined together; left in, the style would draw it
        // underneath the hand-drawn ones.
        background.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, background.widget);
        const QStringList lines = index.data(kLinesRole).toStringList();
        // Parts 0 to 2 are read below without a check, so an item that lacks them gets its
        // background only.
        if (lines.size() < 3)
            return;
        painter->save();
        const QRect area = option.rect.adjusted(12, padding, -12, -padding);
        const QFont small = captionSmall();
        const int lineHeight = QFontMetrics(small).height();
        const bool selected = option.state & QStyle::State_Selected;
        // On a selected row the texts take the highlighted-text colour, which the palette pairs
        // with the highlight behind them.
        const QColor secondary = selected ? option.palette.highlightedText().color() : DesignPalette::secondary();
        const QColor tertiary = selected ? option.palette.highlightedText().color() : DesignPalette::tertiary();

        // First line: action, subject, and the time at the trailing edge.
        QFont action = DesignFonts::caption();
        action.setWeight(QFont::DemiBold);
        QRect line(area.left(), area.top(), area.width(), lineHeight);
        painter->setFont(small);
        painter->setPen(tertiary);
        const int timeWidth = QFontMetrics(small).horizontalAdvance(lines[2]);
        painter->drawText(line, Qt::AlignRight | Qt::AlignVCenter, lines[2]);
        QRect leading = line.adjusted(0, 0, -(timeWidth + 6), 0);
        painter->setFont(action);
        painter->setPen(selected ? option.palette.highlightedText().color() : DesignPalette::primary());
        const QString actionText = QFontMetrics(action).elidedText(lines[0], Qt::ElideRight, leading.width());
        painter->drawText(leading, Qt::AlignLeft | Qt::AlignVCenter, actionText);
        // The subject starts 6 pixels after the action as drawn, so the elided text is measured
        // and not the full one. A long action can use up the line and leave a negative width here,
        // which the max below turns into 0.
        leading.setLeft(leading.left() + QFontMetrics(action).horizontalAdvance(actionText) + 6);
        painter->setFont(small);
        painter->setPen(secondary);
        painter->drawText(leading, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(small).elidedText(lines[1], Qt::ElideRight, std::max(0, leading.width())));

        for (int i = 3; i < lines.size(); ++i) {
            line.translate(0, lineHeight + spacing);
            painter->setPen(i == 3 ? secondary : tertiary);
            // A saved name is cut in the middle so that its ending, such as a file extension,
            // stays readable. The test goes by the prefix that rowLines puts before the name, so
            // the two texts must change together.
            const Qt::TextElideMode elide
                = lines[i].startsWith(QStringLiteral("saved as")) ? Qt::ElideMiddle : Qt::ElideRight;
            painter->drawText(
                line, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(small).elidedText(lines[i], elide, line.width()));
        }
        painter->restore();
    }
};

} // namespace

AuditPane::AuditPane(WorkspaceModel& workspace, MainWindowState& state, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_state(state)
{
    // The default prompt, used until setSavePrompt replaces it. An empty path from the dialog
    // means it was cancelled and becomes nullopt. When the platform names no documents folder, the
    // dialog starts in the home folder.
    m_savePrompt = [this](const QString& suggested, const QString& filter) -> std::optional<QString> {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString chosen = QFileDialog::getSaveFileName(
            window(), QString(), QDir(documents.isEmpty() ? QDir::homePath() : documents).filePath(suggested), filter);
        return chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen);
    };

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    m_bannerBox = new QWidget(this);
    auto* bannerStack = new QVBoxLayout(m_bannerBox);
    bannerStack->setContentsMargins(0, 0, 0, 0);
    bannerStack->setSpacing(0);
    m_banner = new QLabel(m_bannerBox);
    bannerStack->addWidget(makePaneBanner(m_banner, m_bannerBox));
    bannerStack->addWidget(divider(m_bannerBox));
    stack->addWidget(m_bannerBox);

    auto* header = new PaneHeaderBar(QStringLiteral("Audit log"), this);
    m_info = iconButton(QStringLiteral("info.circle"), QString(), QStringLiteral("Team audit log"), header);
    m_info->setObjectName(QStringLiteral("auditInfoButton"));
    connect(m_info, &QToolButton::clicked, this, &AuditPane::showTeamInfo);
    header->trailingLayout()->addWidget(m_info);
    m_download = iconButton(QStringLiteral("square.and.arrow.down"), QStringLiteral("Download the audit log (JSON)"),
        QStringLiteral("Download the audit log (JSON)"), header);
    m_download->setObjectName(QStringLiteral("auditDownloadButton"));
    connect(m_download, &QToolButton::clicked, this, &AuditPane::downloadAudit);
    header->trailingLayout()->addWidget(m_download);
    m_clear = iconButton(
        QStringLiteral("trash"), QStringLiteral("Clear the audit log"), QStringLiteral("Clear the audit log"), header);
    m_clear->setObjectName(QStringLiteral("auditClearButton"));
    connect(m_clear, &QToolButton::clicked, this, [this] { audit().clear(); });
    header->trailingLayout()->addWidget(m_clear);
    stack->addWidget(header);

    // Three pages share this place: no entries, log shut by the keyring, and the list with its
    // footer. refresh picks one, so the footer is on screen only along with entries.
    m_body = new QStackedWidget(this);
    m_empty = new EmptyStateView(QStringLiteral("checklist"), QStringLiteral("No audit entries"),
        QStringLiteral("Every copy or export is logged here — counts + fingerprints only, never PHI."),
        DesignPalette::secondary(), m_body);
    m_body->addWidget(m_empty);
    m_locked = new EmptyStateView(QStringLiteral("lock"), QStringLiteral("Audit log locked"),
        QStringLiteral("Its entries can't be read or saved until the keyring is unlocked."), DesignPalette::secondary(),
        m_body);
    m_body->addWidget(m_locked);
    auto* listBox = new QWidget(m_body);
    auto* listStack = new QVBoxLayout(listBox);
    listStack->setContentsMargins(0, 0, 0, 0);
    listStack->setSpacing(0);
    m_list = new QListWidget(listBox);
    m_list->setObjectName(QStringLiteral("auditList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFont(captionSmall());
    m_list->setWordWrap(false);
    m_list->setTextElideMode(Qt::ElideMiddle);
    // Rows have different numbers of lines, so the size of one can't stand for the others.
    m_list->setUniformItemSizes(false);
    // The view does not take ownership of a delegate, so the list is also made its parent.
    m_list->setItemDelegate(new AuditRowDelegate(m_list));
    listStack->addWidget(m_list, 1);
    listStack->addWidget(divider(listBox));
    m_footer = new QWidget(listBox);
    auto* footerLine = new QHBoxLayout(m_footer);
    footerLine->setContentsMargins(12, 7, 12, 7);
    footerLine->setSpacing(6);
    m_footerSymbol = new QLabel(m_footer);
    footerLine->addWidget(m_footerSymbol);
    m_footerText = new QLabel(m_footer);
    m_footerText->setFont(captionSmall());
    DesignPalette::setForeground(m_footerText, DesignPalette::secondary());
    footerLine->addWidget(m_footerText);
    footerLine->addStretch(1);
    m_footerCount = new QLabel(m_footer);
    m_footerCount->setObjectName(QStringLiteral("auditCount"));
    m_footerCount->setFont(captionSmall());
    DesignPalette::setForeground(m_footerCount, DesignPalette::secondary());
    footerLine->addWidget(m_footerCount);
    listStack->addWidget(m_footer);
    m_body->addWidget(listBox);
    stack->addWidget(m_body, 1);

    AuditStore& store = audit();
    // One slot serves them all, since refresh reads the whole state again whichever signal fired.
    // The loop deduces a single pointer type from the list, so a signal added here needs the same
    // signature as the others.
    for (const auto signal : { &AuditStore::logChanged, &AuditStore::entriesChanged, &AuditStore::isVerifiedChanged,
             &AuditStore::isLockedOnDiskChanged, &AuditStore::isTornOnDiskChanged,
             &AuditStore::isUnopenableOnDiskChanged, &AuditStore::integrityUnknownChanged,
             &AuditStore::isUntracedChanged, &AuditStore::isKeyUnavailableChanged, &AuditStore::opened })
        connect(&store, signal, this, &AuditPane::refresh);
    // The signals only report later changes, so the first filling is done by hand.
    refresh();
}

AuditPane::~AuditPane() = default;

// Asked of the workspace on each use and not stored. The constructor connects to the store it
// finds then, so the workspace has to keep the same one for as long as the pane lives.
AuditStore& AuditPane::audit() const
{
    return m_workspace.audit();
}

// Builds the item's plain text; refresh takes the first line apart for drawing and reuses the
// others. The first two lines are there for each entry, while the breakdown and the saved name
// come only when the entry has them, so a row has two to four lines.
QStringList AuditPane::rowLines(const AuditEntry& entry)
{
    // The sum over all entity types, for the summary line: counts of 3 and 2 give 5, and an entry
    // without counts gives 0.
    std::int64_t total = 0;
    for (const auto& [type, count] : entry.entityCounts())
        total += count;
    QStringList lines;
    lines << QStringLiteral("%1  %2  ·  %3")
                 .arg(AuditPresentation::actionLabel(entry.action()), AuditPresentation::subjectLabel(entry),
                     entryTime(entry.timestamp()));
    lines << AuditPresentation::summaryLine(entry, total);
    if (const auto breakdown = AuditPresentation::breakdown(entry))
        lines << *breakdown;
    if (entry.sourceName())
        lines << QStringLiteral("saved as \u201C%1\u201D").arg(*entry.sourceName());
    return lines;
}

// Starts over from the store, so it needs no record of what changed. The list is emptied and
// filled again, which also drops the selected row.
void AuditPane::refresh()
{
    const AuditStore& store = audit();
    const std::vector<AuditEntry> entries = store.log()->entries();
    const bool any = !entries.empty();
    refreshBanner();

    // Without entries there is nothing to download, even when the file on disk holds a log that
    // can't be read. Clearing is offered more widely: a locked or torn file may be cleared
    // although no entry is shown.
    m_download->setVisible(any);
    // Clearing an unopenable file could overwrite a trail nobody has read:
    // it is not offered until the file can be opened. Nor while the keyring
    // keeps the key: the log is whole, only shut.
    m_clear->setVisible((any || store.isLockedOnDisk() || store.isTornOnDisk()) && !store.isUnopenableOnDisk()
        && !store.isKeyUnavailable());

    // A log the keyring keeps shut is not an empty one.
    m_body->setCurrentWidget(any ? m_list->parentWidget() : store.isKeyUnavailable() ? m_locked : m_empty);
    m_list->clear();
    // Newest first; a gap stands above the entry it comes before.
    const std::vector<std::size_t>& gaps = store.possibleGaps();
    // Fills the same parts role as an entry's row, with the label in place of the action and with
    // subject and time empty, so the delegate draws it as an ordinary single line. Leaving out
    // ItemIsSelectable means the row can be seen but not selected.
    auto addGapRow = [&] {
        const QString label = QStringLiteral("Entries may be missing here");
        auto* item = new QListWidgetItem(label, m_list);
        item->setData(kLinesRole, QStringList { label, QString(), QString() });
        item->setData(kGapRole, true);
        item->setFlags(Qt::ItemIsEnabled);
        item->setToolTip(QStringLiteral("A write was cut short here, or damaged bytes stood here and were set aside "
                                        "as audit.json.corrupt: entries may be missing between the rows above and "
                                        "below. Everything else still links up."));
    };
    // The decrement sits inside the test, so the unsigned index stops at 0 and an empty log makes
    // no pass. Position i + 1 is the gap just after entry i in time, so its row goes in before
    // entry i's. With three entries and gaps at 1 and 3 the rows are gap, entry 2, entry 1, gap,
    // entry 0.
    for (std::size_t i = entries.size(); i-- > 0;) {
        if (std::find(gaps.begin(), gaps.end(), i + 1) != gaps.end())
            addGapRow();
        const auto it = entries.begin() + static_cast<std::ptrdiff_t>(i);
        const QStringList lines = rowLines(*it);
        auto* item = new QListWidgetItem(lines.join(u'\n'), m_list);
        // The first of the joined lines is replaced by action, subject and time as separate parts,
        // because the delegate places each on its own; mid(1) then adds the summary and whatever
        // follows it.
        QStringList parts { AuditPresentation::actionLabel(it->action()), AuditPresentation::subjectLabel(*it),
            entryTime(it->timestamp()) };
        parts << lines.mid(1);
        item->setData(kLinesRole, parts);
        // Ties the row to its entry by hash; gap rows leave this role unset.
        item->setData(Qt::UserRole, it->entryHash());
        item->setToolTip(AuditPresentation::tooltip(*it));
    }
    // Position 0 lies before the oldest entry, and the loop can't reach it because it looks at i +
    // 1. An empty log gets no gap row.
    if (any && std::find(gaps.begin(), gaps.end(), 0) != gaps.end())
        addGapRow();

    const bool verified = store.isVerified();
    // Unconfirmed is not broken: every link holds, but a write was cut off or
    // failed, so entries may be missing where it stopped. Nor is a chain that
    // could not be checked this session (no keyring, no file): "broken" is
    // said only of a break found in this session.
    const bool unconfirmed = !verified && store.chainHolds();
    // The four outcomes are tried in order: verified, unconfirmed, broken, and otherwise
    // unchecked. A chain with neither a hold nor a break on record ends in the last one, so a
    // check that could not be made does not read as a break.
    const bool broken = !verified && !unconfirmed && store.chainBreak().has_value();
    m_footerSymbol->setPixmap(verified
            ? SystemSymbol::pixmap(QStringLiteral("checkmark.seal.fill"), 12, QColor(52, 199, 89))
            : SystemSymbol::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 12, QColor(255, 149, 0)));
    m_footerText->setText(verified ? QStringLiteral("Hash chain intact")
            : unconfirmed          ? QStringLiteral("Hash chain intact, entries may be missing")
            : broken               ? QStringLiteral("Hash chain broken")
                                   : QStringLiteral("Hash chain can't be checked"));
    // Counts entries and not list rows, which may include gaps.
    m_footerCount->setText(QString::number(entries.size()));
    if (verified) {
        m_footer->setToolTip(
            QStringLiteral("Each entry is cryptographically linked to the one before it (a hash chain), and the "
                           "last link is held in the keyring. \"Intact\" means no entry has been altered, removed, "
                           "or reordered since it was written, and none were cut off the end — the log is "
                           "tamper-evident."));
    } else if (unconfirmed) {
        m_footer->setToolTip(
            QStringLiteral("Every entry is still linked to the one before it, and the last link matches the "
                           "keyring: nothing shows signs of being altered, removed or reordered. But a write was cut "
                           "short or couldn't be saved — a crash, a full disk, a locked keyring — or damaged bytes "
                           "were set aside, so entries may be missing where that happened. Anything changed after "
                           "that would still show as a break."));
    } else if (broken) {
        m_footer->setToolTip(
            QStringLiteral("The log can no longer be trusted as tamper-evident: an entry was altered, removed, "
                           "reordered, or cut off the end since it was written."));
    } else {
        m_footer->setToolTip(
            QStringLiteral("The links couldn't be checked this session: the keyring or the file on disk couldn't be "
                           "read or written. Nothing shows an entry was altered, but nothing vouches for the log "
                           "either."));
    }
}

// Shows at most one message, for the first condition that holds in the order below, so a state
// further down stays unmentioned while a higher one lasts. With no condition met the text stays
// empty and the whole box, divider included, is hidden.
void AuditPane::refreshBanner()
{
    const AuditStore& store = audit();
    QString text;
    QString help;
    if (store.isUntraced()) {
        text = QStringLiteral("What you do now isn't being audited.");
        help = QStringLiteral("Audit entries can't be saved — the audit folder can't be written — and no note that "
                              "they're missing could be kept either: not in the folder, not in the keyring, not in "
                              "your state folder. The entries below will be gone when you quit, with nothing on disk "
                              "to say so. Free the disk or fix the folder's permissions, and unlock the keyring.");
    } else if (store.isKeyUnavailable()) {
        text = QStringLiteral("The audit log can't be opened: the keyring is locked or not running. Unlock it.");
        help = QStringLiteral("VeilBrook seals audit.json with a key kept in your keyring, and the keyring didn't hand "
                              "it over — it's locked, or no keyring is running. Nothing is wrong with the log: it's "
                              "been left untouched, and nothing in it is lost. Unlock the keyring (or start it) and "
                              "restart VeilBrook to see the entries. Until then new entries aren't being saved.");
    } else if (store.isLockedOnDisk()) {
        text = QStringLiteral("The audit log on disk was sealed with a key this computer no longer has.");
        help = QStringLiteral("audit.json is encrypted under a key that's gone — a reset keyring, a restored backup, "
                              "or a different computer. It's been left untouched rather than overwritten, so nothing "
                              "in it is lost if that key comes back. New entries aren't being saved until you clear "
                              "the log and start a new one.");
    } else if (store.isTornOnDisk()) {
        text = QStringLiteral("The audit log on disk stops part-way through an entry.");
        help = QStringLiteral("audit.json ends mid-record or is damaged, which is what a write interrupted by a "
                              "crash or a power cut, or a failing disk, leaves behind. The key is fine, so this is "
                              "not one to wait out — the entries before that point are intact. With the next entry "
                              "the damaged file is moved aside exactly as it is, as audit.json.corrupt (or "
                              ".corrupt.2, and so on, if one is already there), and the log goes on being saved in a "
                              "fresh audit.json.");
    } else if (store.isUnopenableOnDisk()) {
        text = QStringLiteral("The audit log on disk couldn't be opened.");
        help = QStringLiteral("The system wouldn't hand over audit.json — most often file permissions, sometimes a "
                              "disk error or another program holding it. Nothing is known about what it holds, so "
                              "it's been left alone and new entries aren't being saved. Clearing isn't offered: the "
                              "file has to be made readable first.");
    } else if (store.integrityUnknown() && store.log()->entries().empty()) {
        // Reached only when there are no entries to show, which is why the help speaks of the pane
        // below. With rows on screen the footer tells the state of the log instead.
        text = QStringLiteral("The audit log couldn't be read, or an entry didn't reach it.");
        help = QStringLiteral("The log on disk couldn't be loaded, or an entry the app showed you was never saved — "
                              "possibly in an earlier session. That is not the same as an empty log — don't read the "
                              "pane below as “nothing has happened”.");
    }
    m_banner->setText(text);
    m_bannerBox->setToolTip(help);
    m_bannerBox->setVisible(!text.isEmpty());
}

QString AuditPane::bannerText() const
{
    // isHidden asks whether the box itself was hidden, while isVisible would also be false
    // whenever the pane or its window is not on screen. The text can thus be read from a pane that
    // was never shown.
    return m_bannerBox->isHidden() ? QString() : m_banner->text();
}

QString AuditPane::bannerHelp() const
{
    return m_bannerBox->isHidden() ? QString() : m_bannerBox->toolTip();
}

QString AuditPane::auditFileName() const
{
    return AuditPresentation::auditFileName(audit().log()->entries());
}

void AuditPane::downloadAudit()
{
    // The data is taken before the dialog opens, so the file holds the log as it stood at the
    // click, without entries added while the user picks a place. A log that can't be exported is
    // reported without asking for a path.
    const auto data = audit().exportData();
    if (!data) {
        m_state.setExportError(QStringLiteral("Couldn’t read the audit log to save it."));
        return;
    }
    const auto path = m_savePrompt(auditFileName(), QStringLiteral("JSON (*.json)"));
    // nullopt and an empty path both count as a cancel, since a replaced prompt may return either.
    if (!path || path->isEmpty())
        return;
    if (const auto failure = writeDescribed(*data, *path, QStringLiteral("the audit log")))
        m_state.setExportError(*failure);
}

// Acts as a toggle. The popup deletes itself on close, also when a click outside closes it, and
// m_teamInfo is a QPointer that turns null then, so the next call builds a new one.
void AuditPane::showTeamInfo()
{
    if (m_teamInfo) {
        m_teamInfo->close();
        return;
    }
    m_teamInfo = new QFrame(this, Qt::Popup);
    m_teamInfo->setObjectName(QStringLiteral("auditTeamInfo"));
    m_teamInfo->setAttribute(Qt::WA_DeleteOnClose);
    m_teamInfo->setFrameShape(QFrame::StyledPanel);
    // With the width fixed, adjustSize only has to find the height that the wrapped body needs.
    m_teamInfo->setFixedWidth(290);
    auto* stack = new QVBoxLayout(m_teamInfo);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(8);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(6);
    auto* symbol = new QLabel(m_teamInfo);
    symbol->setPixmap(SystemSymbol::pixmap(QStringLiteral("person.2.badge.gearshape"), 16, DesignPalette::primary()));
    titleRow->addWidget(symbol);
    auto* title = new QLabel(QStringLiteral("Team audit log"), m_teamInfo);
    QFont headline = DesignFonts::callout();
    headline.setBold(true);
    title->setFont(headline);
    titleRow->addWidget(title, 1);
    stack->addLayout(titleRow);
    auto* body = new QLabel(m_teamInfo);
    body->setTextFormat(Qt::MarkdownText);
    body->setText(QStringLiteral("This log lives only on this computer. A shared, tamper-evident **team audit log** — "
                                 "centralized across your organization, with retention and export controls — is on "
                                 "the roadmap."));
    body->setWordWrap(true);
    body->setFont(DesignFonts::callout());
    stack->addWidget(body);
    stack->addWidget(divider(m_teamInfo));
    auto* interested = new QLabel(QStringLiteral("Interested? We'd love to hear from you."), m_teamInfo);
    interested->setFont(DesignFonts::caption());
    DesignPalette::setForeground(interested, DesignPalette::secondary());
    stack->addWidget(interested);
    const QString address = QString::fromLatin1(contactAddress);
    // One arg call fills the lowest marker, %1. The %20 sequences are encoded spaces that arg
    // would also take for markers, so a second call on this string would damage the subject.
    const QUrl mail(QStringLiteral("mailto:%1?subject=Team%20audit%20log").arg(address));
    if (mail.isValid()) {
        auto* link = new QLabel(m_teamInfo);
        link->setObjectName(QStringLiteral("auditContactLink"));
        link->setTextFormat(Qt::RichText);
        // Both values go in through a single arg call, so the %20 inside the first is not searched
        // for markers in turn. Escaping keeps characters such as & from being read as HTML.
        link->setText(QStringLiteral("<a href=\"%1\">✉ %2</a>")
                          .arg(mail.toString(QUrl::FullyEncoded).toHtmlEscaped(), address.toHtmlEscaped()));
        link->setOpenExternalLinks(true);
        link->setFont(DesignFonts::callout());
        stack->addWidget(link);
    }
    m_teamInfo->adjustSize();
    // Centres the popup under the button once adjustSize has settled its size. For a button 24
    // wide and the popup's 290, x is 12 - 145 = -133 from the button's left edge, and y is the
    // button's height.
    const QPoint below = m_info->mapToGlobal(QPoint(m_info->width() / 2 - m_teamInfo->width() / 2, m_info->height()));
    m_teamInfo->move(below);
    m_teamInfo->show();
}

} // namespace veilbrook
