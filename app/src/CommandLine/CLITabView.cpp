/*
 * Shows the logged command-line runs in three panes: a history list with the logging switch, the
 * usage guide, and the details of the chosen run. CLIHistoryStore holds the data; its signals make
 * the view rebuild the list, the switch and the details, while user actions go to the store first.
 * The selection is kept as a run's id, so it survives a rebuild of the list. A flag,
 * m_updatingList, marks the view's own changes to the list so they are not taken for the user's
 * choice. The store is read from disk when the view is shown, not when it is constructed.
 */
#include "CommandLine/CLITabView.h"

#include "CommandLine/CLIGuide.h"
#include "CommandLine/CLIHistoryStore.h"
#include "DesignSystem/Controls.h"
#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/EmptyStateView.h"
#include "DesignSystem/PaneHeaderBar.h"
#include "DesignSystem/SystemSymbol.h"
#include "VeilbrookKit/EntityType.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace veilbrook {

namespace {

// Tint of the shield in the footer under the list.
const QColor kGreen(0x2E, 0x9E, 0x44);

// Item data written by refreshHistory() and read by UsageRowDelegate. Starting at Qt::UserRole
// keeps the values clear of the roles Qt uses itself.
enum RowRole { idRole = Qt::UserRole, symbolRole, labelRole, summaryRole, timeRole };

QString timeOfDay(const QDateTime& timestamp)
{
    // Timestamps are converted to local time before formatting, here and in dateAndTime().
    return QLocale::system().toString(timestamp.toLocalTime().time(), QLocale::ShortFormat);
}

QString dateAndTime(const QDateTime& timestamp)
{
    const QDateTime local = timestamp.toLocalTime();
    const QLocale locale = QLocale::system();
    // The locale's long time without its zone: hours, minutes and seconds.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // In Qt's time formats "t" stands for the time zone. "HH:mm:ss t" becomes "HH:mm:ss " here,
    // and trimmed() below removes the space left over.
    timeFormat.remove(QLatin1Char('t'));
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(local.time(), timeFormat.trimmed());
}

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Set before the text, so that no label made here is ever read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    DesignPalette::setForeground(label, color);
    return label;
}

// One run in the list: its command's symbol, label and summary, and its time
// of day at the trailing edge.
class UsageRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        const int lines = QFontMetrics(labelFont()).height() + 1 + QFontMetrics(DesignFonts::caption2()).height();
        return { option.rect.width(), lines + 2 * 2 + 8 };
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The style draws just the row's background and selection. Text and icon are cleared from
        // a copy of the option, or they would be drawn a second time beneath the ones painted
        // below.
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        background.icon = QIcon();
        QStyle* style = background.widget ? background.widget->style() : nullptr;
        // Without a widget there is no style to ask, and the row is painted with no background.
        if (style)
            style->drawControl(QStyle::CE_ItemViewItem, &background, painter, background.widget);

        const bool selected = option.state & QStyle::State_Selected;
        // A selected row takes its colours from the palette's highlighted text, to stay readable
        // on the highlight. The summary and the time are weaker shades of the same colour.
        const QColor primary = selected ? option.palette.color(QPalette::HighlightedText) : DesignPalette::primary();
        QColor secondary = primary;
        secondary.setAlphaF(selected ? 0.85f : 0.65f);
        QColor tertiary = primary;
        tertiary.setAlphaF(selected ? 0.75f : 0.45f);

        const QRect area = option.rect.adjusted(8, 2 + 4, -8, -2 - 4);
        painter->save();
        const int symbolSize = QFontMetrics(DesignFonts::title3()).height();
        const QPixmap symbol
            = SystemSymbol::pixmap(index.data(symbolRole).toString(), symbolSize, selected ? primary : secondary);
        // A column of fixed width, so the labels line up from row to row whatever the symbol's
        // shape.
        const QRect symbolBox(area.left(), area.top(), 24, area.height());
        // The pixmap's size is in device pixels, and dividing by the ratio gives logical ones: 32
        // pixels at ratio 2 are drawn 16 wide. The result is then centred in the column.
        painter->drawPixmap(QRect(QPoint(0, 0), symbol.size() / symbol.devicePixelRatio())
                                .translated(symbolBox.center() - QPoint(symbolSize / 2, symbolSize / 2)),
            symbol);

        const QString time = index.data(timeRole).toString();
        painter->setFont(DesignFonts::caption2());
        // The time is measured first and keeps its full width; the label and the summary share
        // what remains and are shortened if need be.
        const int timeWidth = QFontMetrics(DesignFonts::caption2()).horizontalAdvance(time);
        painter->setPen(tertiary);
        painter->drawText(QRect(area.right() - timeWidth, area.top(), timeWidth, area.height()),
            Qt::AlignVCenter | Qt::AlignRight, time);

        // QRect::right() is the last pixel inside the rectangle, so 1 is added to reach the edge,
        // then a gap of 8. A column starting at 8 ends at 31, and the text starts at 40.
        const int textLeft = symbolBox.right() + 1 + 8;
        // In a very narrow row the remainder could be negative, so it is held at zero.
        const int textWidth = std::max(0, area.right() - timeWidth - 8 - textLeft);
        const QFontMetrics labelMetrics(labelFont());
        const QFontMetrics summaryMetrics(DesignFonts::caption2());
        const int blockHeight = labelMetrics.height() + 1 + summaryMetrics.height();
        // Centres the two lines as one block. At the height given by sizeHint() the block fills
        // the area exactly, and top equals area.top().
        const int top = area.top() + (area.height() - blockHeight) / 2;
        painter->setFont(labelFont());
        painter->setPen(primary);
        painter->drawText(QRect(textLeft, top, textWidth, labelMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
            labelMetrics.elidedText(index.data(labelRole).toString(), Qt::ElideRight, textWidth));
        painter->setFont(DesignFonts::caption2());
        painter->setPen(secondary);
        painter->drawText(QRect(textLeft, top + labelMetrics.height() + 1, textWidth, summaryMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter,
            summaryMetrics.elidedText(index.data(summaryRole).toString(), Qt::ElideRight, textWidth));
        // Returns the painter's font and pen to what they were, since the view goes on using it
        // for other rows.
        painter->restore();
    }

private:
    // Shared by sizeHint() and paint(), so the measured height and the drawn text can't drift
    // apart.
    static QFont labelFont()
    {
        QFont font = DesignFonts::caption();
        font.setWeight(QFont::Medium);
        return font;
    }
};

// A row of the details: the type's label, then "×" and the count, on a
// faint rounded background.
class CountRow : public QWidget {
public:
    CountRow(const QString& label, qint64 count, QWidget* parent)
        : QWidget(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 6, 10, 6);
        row->setSpacing(8);
        // A fixed-width bold face at the caption's size sets the type label apart from its count.
        QFont labelFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        labelFont.setPointSizeF(DesignFonts::caption().pointSizeF());
        labelFont.setWeight(QFont::DemiBold);
        auto* name = textLabel(label, labelFont, DesignPalette::primary(), this);
        name->setObjectName(QStringLiteral("countLabel"));
        row->addWidget(name);
        // Pushes the count to the trailing edge, so the numbers of several rows line up there.
        row->addStretch(1);
        auto* number = textLabel(QStringLiteral("\u00D7") + QString::number(count), DesignFonts::caption(),
            DesignPalette::secondary(), this);
        number->setObjectName(QStringLiteral("countValue"));
        row->addWidget(number);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QWidget::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = DesignPalette::primary();
        // The product is 0.052, just enough tint to make the row visible as a unit.
        fill.setAlphaF(0.65f * 0.08f);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(shape, fill);
    }
};

} // namespace

// --- Presentation -------------------------------------------------------------------

QString CLITabView::commandLabel(CLICommandKind command)
{
    // There is no default case, which lets a compiler warn when a new command kind is not handled.
    // A value outside the listed ones falls through to an empty label.
    switch (command) {
    case CLICommandKind::text:
        return QStringLiteral("Text");
    case CLICommandKind::image:
        return QStringLiteral("Image / PDF");
    case CLICommandKind::doc:
        return QStringLiteral("Document");
    case CLICommandKind::deid:
        return QStringLiteral("Medical de-id");
    }
    return {};
}

QString CLITabView::commandSymbol(CLICommandKind command)
{
    // The names are keys for SystemSymbol. A new command kind needs an entry here as well as in
    // commandLabel().
    switch (command) {
    case CLICommandKind::text:
        return QStringLiteral("text.alignleft");
    case CLICommandKind::image:
        return QStringLiteral("photo");
    case CLICommandKind::doc:
        return QStringLiteral("doc.text");
    case CLICommandKind::deid:
        return QStringLiteral("waveform.path.ecg");
    }
    return {};
}

QString CLITabView::modeWord(OutputMode mode)
{
    // Any mode other than pseudonymise reads as "Redact".
    return mode == OutputMode::pseudonymise ? QStringLiteral("Pseudonymise") : QStringLiteral("Redact");
}

QString CLITabView::summary(const CLIUsageRecord& record)
{
    // Three identifiers in a pseudonymised text give "3 redacted · Pseudonymise". A medical run
    // gives just "3 redacted", because the mode is left out for that command, as it is in the
    // details.
    QString text = QString::number(record.totalCount()) + QStringLiteral(" redacted");
    if (record.command != CLICommandKind::deid)
        text += QStringLiteral(" \u00B7 ") + modeWord(record.mode);
    return text;
}

QString CLITabView::totalLine(qint64 total)
{
    // Only a total of exactly 1 is singular: 0 gives "Redacted 0 identifiers".
    return QStringLiteral("Redacted ") + QString::number(total) + QStringLiteral(" identifier")
        + (total == 1 ? QString() : QStringLiteral("s"));
}

std::vector<std::pair<QString, qint64>> CLITabView::sortedCounts(const QMap<QString, qint64>& counts)
{
    std::vector<std::pair<QString, qint64>> pairs;
    pairs.reserve(static_cast<size_t>(counts.size()));
    for (auto it = counts.begin(); it != counts.end(); ++it)
        pairs.emplace_back(it.key(), it.value());
    // Largest count first, equal counts by identifier: email 2, phone 5, ssn 2 come out as phone,
    // email, ssn. Map keys are unique, so no two pairs tie completely and the order is the same
    // each time.
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second)
            return a.second > b.second;
        return a.first < b.first;
    });
    return pairs;
}

QString CLITabView::typeLabel(const QString& identifier)
{
    // Maps the stored identifier to its entity type and shows the prefix that type uses in tokens.
    return EntityType::fromIdentifier(identifier).tokenPrefix();
}

QString CLITabView::footerTooltip(int retentionDays)
{
    return QStringLiteral("The CLI log records which identifier TYPES were redacted and how many \u2014 never the "
                          "values, never the redacted output. Kept ")
        + QString::number(retentionDays) + QStringLiteral(" days.");
}

// --- The view -------------------------------------------------------------------------

CLITabView::CLITabView(CLIHistoryStore& store, int retentionDays, QWidget* parent)
    : CLITabView(store, retentionDays, nullptr, &CLIUsageLog::clearRecords, parent)
{
}

// The clearing function is passed in, so the deletion can be replaced without touching the view. A
// null guide makes the view build its own; a given one is adopted and from then on belongs to the
// view's widget tree.
CLITabView::CLITabView(CLIHistoryStore& store, int retentionDays, CLIGuideBody* guide, ClearLog clear, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_retentionDays(retentionDays)
    , m_clearLog(std::move(clear))
    , m_guide(guide)
{
    setObjectName(QStringLiteral("cliTab"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    split->setHandleWidth(1);
    layout->addWidget(split);

    QWidget* history = buildHistoryPane();
    history->setMinimumWidth(260);
    history->setMaximumWidth(420);
    split->addWidget(history);

    auto* guidePane = new QWidget(split);
    auto* guideColumn = new QVBoxLayout(guidePane);
    guideColumn->setContentsMargins(0, 0, 0, 0);
    guideColumn->setSpacing(0);
    guideColumn->addWidget(new PaneHeaderBar(QStringLiteral("How to use the CLI"), guidePane));
    if (!m_guide)
        m_guide = new CLIGuideBody(guidePane);
    // Changes nothing for a guide built just above, but moves one passed in from outside under
    // this pane, which then owns it.
    m_guide->setParent(guidePane);
    guideColumn->addWidget(m_guide, 1);
    guidePane->setMinimumWidth(380);
    split->addWidget(guidePane);

    QWidget* details = buildDetailsPane();
    details->setMinimumWidth(300);
    details->setMaximumWidth(460);
    split->addWidget(details);
    // Index 1 is the guide. It takes the extra width when the window grows, while the side panes
    // stay within their limits of 420 and 460.
    split->setStretchFactor(1, 1);
    split->setSizes({ 340, 480, 340 });

    // Connected after all three panes are built, because the handlers touch widgets from each. New
    // records can change the list, the chosen run and the hint in the empty details pane.
    connect(&m_store, &CLIHistoryStore::recordsChanged, this, [this] {
        refreshHistory();
        refreshDetails();
    });
    // The switch also decides which empty state the history shows, so the list side is refreshed
    // with it.
    connect(&m_store, &CLIHistoryStore::loggingEnabledChanged, this, [this] {
        refreshSwitch();
        refreshHistory();
    });
    // Shows what the store holds already. Reading from disk waits for showEvent().
    refreshSwitch();
    refreshHistory();
    refreshDetails();
}

QWidget* CLITabView::buildHistoryPane()
{
    auto* pane = new QWidget(this);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new PaneHeaderBar(QStringLiteral("Logs"), pane);
    m_switch = new QCheckBox(QStringLiteral("Log CLI runs"), header);
    m_switch->setObjectName(QStringLiteral("loggingSwitch"));
    m_switch->setAccessibleName(QStringLiteral("Log"));
    m_switch->setToolTip(
        QStringLiteral("Log CLI runs here \u2014 per-type counts only, never the data. Off by default."));
    // clicked is emitted for user actions and not for setChecked(), so refreshSwitch() can set the
    // box without starting another write.
    connect(m_switch, &QCheckBox::clicked, this, [this](bool on) {
        // The box has already flipped by now. If the write fails and the store's value ends up
        // unchanged, no signal arrives to flip it back, hence the direct call after it.
        m_store.setLogging(on);
        // A write that failed springs back to what the file says.
        refreshSwitch();
    });
    header->trailingLayout()->addWidget(m_switch);
    m_refresh = iconButton(
        QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh from disk"), QStringLiteral("Refresh logs"), header);
    m_refresh->setObjectName(QStringLiteral("refreshLogs"));
    // The lambda reads the retention at the time of the click, so a later setRetentionDays() is
    // respected.
    connect(m_refresh, &QToolButton::clicked, this, [this] { m_store.refresh(m_retentionDays); });
    header->trailingLayout()->addWidget(m_refresh);
    m_clear
        = iconButton(QStringLiteral("trash"), QStringLiteral("Clear the logs"), QStringLiteral("Clear logs"), header);
    m_clear->setObjectName(QStringLiteral("clearLogs"));
    connect(m_clear, &QToolButton::clicked, this, &CLITabView::clearLogs);
    header->trailingLayout()->addWidget(m_clear);
    column->addWidget(header);

    m_historyStack = new QStackedWidget(pane);
    const QColor tint = DesignPalette::secondary();
    // The indices carry meaning for refreshHistory(): 0 for no log folder, 1 for logging off, 2
    // for logging on with no runs.
    m_emptyStates[0] = new EmptyStateView(QStringLiteral("terminal"), QStringLiteral("Logs"),
        QStringLiteral("Logging turns on in a signed build of VeilBrook. Your CLI runs will appear here \u2014 counts "
                       "only, never the data."),
        tint, m_historyStack);
    m_emptyStates[1] = new EmptyStateView(QStringLiteral("terminal"), QStringLiteral("CLI logging is off"),
        QStringLiteral("Turn on Log above to keep a private, on-device record of your `veilbrook` runs \u2014 counts "
                       "only, never the data."),
        tint, m_historyStack);
    m_emptyStates[2] = new EmptyStateView(QStringLiteral("terminal"), QStringLiteral("No CLI runs yet"),
        QStringLiteral("Run `veilbrook` in your terminal and it'll show up here \u2014 per-type counts only, never the "
                       "text or output."),
        tint, m_historyStack);
    for (EmptyStateView* state : m_emptyStates)
        m_historyStack->addWidget(state);

    m_listBox = new QWidget(m_historyStack);
    auto* listColumn = new QVBoxLayout(m_listBox);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    m_list = new QListWidget(m_listBox);
    m_list->setObjectName(QStringLiteral("cliRuns"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Holds because sizeHint() ignores the row's data. A delegate with rows of different heights
    // would need this switched off.
    m_list->setUniformItemSizes(true);
    // setItemDelegate() does not take ownership, so the list is also made the delegate's parent.
    m_list->setItemDelegate(new UsageRowDelegate(m_list));
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // Ignores changes the view makes itself, and the null item reported when the list loses
        // its current row.
        if (m_updatingList || !item)
            return;
        setSelection(QUuid(item->data(idRole).toString()));
    });
    listColumn->addWidget(m_list, 1);

    m_footer = new RuledBar(RuledBar::Edge::top, m_listBox);
    m_footer->setObjectName(QStringLiteral("cliFooter"));
    auto* footerRow = new QHBoxLayout(m_footer);
    footerRow->setContentsMargins(12, 7, 12, 7);
    footerRow->setSpacing(6);
    auto* shield = new QLabel(m_footer);
    shield->setPixmap(
        SystemSymbol::pixmap(QStringLiteral("lock.shield"), QFontMetrics(DesignFonts::caption2()).height(), kGreen));
    footerRow->addWidget(shield);
    footerRow->addWidget(textLabel(
        QStringLiteral("Counts only \u2014 never PHI"), DesignFonts::caption2(), DesignPalette::secondary(), m_footer));
    footerRow->addStretch(1);
    // Starts empty; refreshHistory() fills in the number of runs.
    m_footerCount = textLabel(QString(), DesignFonts::caption2(), DesignPalette::secondary(), m_footer);
    m_footerCount->setObjectName(QStringLiteral("runCount"));
    footerRow->addWidget(m_footerCount);
    listColumn->addWidget(m_footer);
    m_historyStack->addWidget(m_listBox);
    column->addWidget(m_historyStack, 1);
    return pane;
}

// Makes a stack of two pages, the hint that no run is selected and a scroll area that stays empty
// until refreshDetails() gives it content.
QWidget* CLITabView::buildDetailsPane()
{
    auto* pane = new QWidget(this);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new PaneHeaderBar(QStringLiteral("Details"), pane));
    m_detailsStack = new QStackedWidget(pane);
    m_noRun = new EmptyStateView(QStringLiteral("sidebar.right"), QStringLiteral("No run selected"),
        QStringLiteral("Runs you log appear here."), DesignPalette::secondary(), m_detailsStack);
    m_detailsStack->addWidget(m_noRun);
    m_detailsScroll = new QScrollArea(m_detailsStack);
    m_detailsScroll->setObjectName(QStringLiteral("runDetails"));
    m_detailsScroll->setFrameShape(QFrame::NoFrame);
    m_detailsScroll->setWidgetResizable(true);
    m_detailsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_detailsStack->addWidget(m_detailsScroll);
    column->addWidget(m_detailsStack, 1);
    return pane;
}

void CLITabView::setRetentionDays(int days)
{
    if (days == m_retentionDays)
        return;
    m_retentionDays = days;
    m_footer->setToolTip(footerTooltip(m_retentionDays));
    // A visible tab applies the new retention at once. A hidden one needs nothing more, since
    // showEvent() refreshes with the stored value.
    if (isVisible())
        m_store.refresh(m_retentionDays);
}

void CLITabView::setSelection(const std::optional<QUuid>& id)
{
    // Stops repeated work when the id is the one already chosen.
    if (id == m_selection)
        return;
    m_selection = id;
    // setCurrentItem() emits currentItemChanged, which would lead back into this method. The flag
    // makes the handler ignore it.
    m_updatingList = true;
    QListWidgetItem* chosen = nullptr;
    if (m_selection)
        for (int row = 0; row < m_list->count() && !chosen; ++row)
            if (QUuid(m_list->item(row)->data(idRole).toString()) == *m_selection)
                chosen = m_list->item(row);
    // An id with no matching row leaves chosen null and nothing highlighted. m_selection still
    // keeps the id, but selectedRecord() finds no run and the details show their empty state.
    m_list->setCurrentItem(chosen);
    if (!chosen)
        m_list->clearSelection();
    m_updatingList = false;
    refreshDetails();
}

std::optional<CLIUsageRecord> CLITabView::selectedRecord() const
{
    if (!m_selection)
        return std::nullopt;
    // Looks the run up by id each time and returns a copy, so nothing points into the store's
    // vector, whose contents are replaced on a reload.
    for (const CLIUsageRecord& record : m_store.records())
        if (record.id == *m_selection)
            return record;
    return std::nullopt;
}

void CLITabView::clearLogs()
{
    // Without a folder nothing is deleted, and the call merely drops the selection.
    if (const auto folder = m_store.container()) {
        bool removed = true;
        try {
            m_clearLog(*folder);
        } catch (const std::exception&) {
            removed = false;
        }
        // After a failed deletion the list shows what is still on disk, not
        // an empty log the next refresh would contradict.
        if (removed)
            m_store.setRecords({});
        else
            m_store.refresh(m_retentionDays);
    }
    // Done last on either path, so the details close even if the deletion failed and the run is
    // still listed.
    setSelection(std::nullopt);
}

void CLITabView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Restoring a minimised window also sends a show event, a spontaneous one. Returning here
    // keeps the user's chosen run in that case.
    if (event->spontaneous())
        return;
    // Each showing of the section starts with no run chosen.
    setSelection(std::nullopt);
    // Comes after the selection is dropped, so that a rebuild caused by new records has no old run
    // to choose again.
    m_store.refresh(m_retentionDays);
}

void CLITabView::refreshSwitch()
{
    // With no log folder there is nowhere to store the setting, so the switch is hidden instead of
    // being shown off.
    m_switch->setVisible(m_store.isAvailable());
    m_switch->setChecked(m_store.loggingEnabled());
}

void CLITabView::refreshHistory()
{
    const auto& records = m_store.records();
    m_clear->setVisible(!records.empty());
    if (records.empty()) {
        // Availability is tested first: without a folder the result is 0 whatever the switch says.
        // With a folder, logging on gives 2 and logging off gives 1.
        const int state = !m_store.isAvailable() ? 0 : (m_store.loggingEnabled() ? 2 : 1);
        m_historyStack->setCurrentWidget(m_emptyStates[state]);
    } else {
        m_historyStack->setCurrentWidget(m_listBox);
    }

    // Clearing and refilling moves the current row several times over. While the flag is set, none
    // of that reaches setSelection().
    m_updatingList = true;
    m_list->clear();
    QListWidgetItem* chosen = nullptr;
    for (const CLIUsageRecord& record : records) {
        // An item built with the list as its parent appends itself, so the rows follow the store's
        // order, newest first.
        auto* item = new QListWidgetItem(m_list);
        const QString label = commandLabel(record.command);
        const QString line = summary(record);
        const QString time = timeOfDay(record.timestamp);
        // Stored as text and turned back into a QUuid wherever a row is compared with the
        // selection.
        item->setData(idRole, record.id.toString());
        item->setData(symbolRole, commandSymbol(record.command));
        item->setData(labelRole, label);
        item->setData(summaryRole, line);
        item->setData(timeRole, time);
        // The delegate paints the row itself and the item has no display text, so a screen reader
        // needs the parts joined here, such as "Text, 3 redacted · Redact, 14:05".
        item->setData(Qt::AccessibleTextRole, label + QStringLiteral(", ") + line + QStringLiteral(", ") + time);
        // Finds the chosen run again among the new items. If it has gone, no row is highlighted.
        if (m_selection && record.id == *m_selection)
            chosen = item;
    }
    m_list->setCurrentItem(chosen);
    if (!chosen)
        m_list->clearSelection();
    m_updatingList = false;
    m_footerCount->setText(QString::number(static_cast<qlonglong>(records.size())));
    m_footer->setToolTip(footerTooltip(m_retentionDays));
}

void CLITabView::refreshDetails()
{
    const auto record = selectedRecord();
    if (!record) {
        // The hint depends on whether there is anything to select: with an empty log it says where
        // runs will appear, otherwise it asks for a choice.
        m_noRun->setSubtitle(m_store.records().empty()
                ? QStringLiteral("Runs you log appear here.")
                : QStringLiteral("Select a CLI run to see which identifier types it redacted."));
        m_detailsStack->setCurrentWidget(m_noRun);
        // takeWidget() hands the old content to the caller, who must delete it. With no content it
        // returns null, and the delete does nothing.
        delete m_detailsScroll->takeWidget();
        return;
    }

    // Has no parent until setWidget() below adopts it. The new page is filled completely before
    // the old one is removed.
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    auto* heading = new QVBoxLayout();
    heading->setSpacing(4);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(6);
    auto* symbol = new QLabel(content);
    symbol->setPixmap(SystemSymbol::pixmap(
        commandSymbol(record->command), QFontMetrics(DesignFonts::headline()).height(), DesignPalette::primary()));
    titleRow->addWidget(symbol);
    titleRow->addWidget(
        textLabel(commandLabel(record->command), DesignFonts::headline(), DesignPalette::primary(), content));
    titleRow->addStretch(1);
    heading->addLayout(titleRow);
    heading->addWidget(
        textLabel(dateAndTime(record->timestamp), DesignFonts::caption(), DesignPalette::secondary(), content));
    if (record->command != CLICommandKind::deid)
        heading->addWidget(
            textLabel(modeWord(record->mode), DesignFonts::caption(), DesignPalette::secondary(), content));
    column->addLayout(heading);

    auto* rule = new QFrame(content);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    DesignPalette::setForeground(rule, DesignPalette::divider());
    column->addWidget(rule);

    QFont totalFont = DesignFonts::subheadline();
    totalFont.setWeight(QFont::DemiBold);
    // The total comes from the record and is shown even when there are no rows to break it down.
    column->addWidget(textLabel(totalLine(record->totalCount()), totalFont, DesignPalette::primary(), content));

    if (record->entityCounts.isEmpty()) {
        column->addWidget(textLabel(QStringLiteral("No per-type breakdown for this run."), DesignFonts::caption(),
            DesignPalette::secondary(), content));
    } else {
        auto* rows = new QVBoxLayout();
        rows->setSpacing(6);
        // Rows come in the order set by sortedCounts(), with identifiers turned into labels just
        // for display.
        for (const auto& [identifier, count] : sortedCounts(record->entityCounts))
            rows->addWidget(new CountRow(typeLabel(identifier), count, content));
        column->addLayout(rows);
    }

    auto* noteRow = new QHBoxLayout();
    noteRow->setSpacing(6);
    auto* shield = new QLabel(content);
    shield->setPixmap(SystemSymbol::pixmap(
        QStringLiteral("lock.shield"), QFontMetrics(DesignFonts::caption2()).height(), DesignPalette::secondary()));
    noteRow->addWidget(shield, 0, Qt::AlignTop);
    auto* note
        = textLabel(QStringLiteral("Types and counts only \u2014 the values and the redacted output are never stored."),
            DesignFonts::caption2(), DesignPalette::secondary(), content);
    // The note is the one label here that wraps; its stretch of 1 gives it the width left beside
    // the shield.
    note->setWordWrap(true);
    noteRow->addWidget(note, 1);
    column->addLayout(noteRow);
    column->addStretch(1);

    delete m_detailsScroll->takeWidget();
    // The scroll area becomes the owner. The content already has its layout, as QScrollArea
    // expects.
    m_detailsScroll->setWidget(content);
    m_detailsStack->setCurrentWidget(m_detailsScroll);
}

EmptyStateView* CLITabView::historyEmptyState() const
{
    // The cast gives null when the list page is showing, since that page is a plain QWidget.
    return qobject_cast<EmptyStateView*>(m_historyStack->currentWidget());
}

EmptyStateView* CLITabView::detailsEmptyState() const
{
    return m_detailsStack->currentWidget() == m_noRun ? m_noRun : nullptr;
}

QStringList CLITabView::detailTexts() const
{
    QStringList texts;
    // Returns an empty list while the hint is showing, and guards against a scroll area with no
    // content.
    if (m_detailsStack->currentWidget() != m_detailsScroll || !m_detailsScroll->widget())
        return texts;
    // The symbol and the shield are labels too, but hold a pixmap and no text, so the test for
    // empty text leaves them out.
    for (const QLabel* label : m_detailsScroll->widget()->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts;
}

} // namespace veilbrook
