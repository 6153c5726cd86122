/*
 * Shows the findings of a text or a picture as sortable rows with switches, and keeps the
 * interface responsive when there are many. Model changes go through scheduleRefresh, which merges
 * them into one queued refresh; that retires the old rows, rebuilds the header and works out an
 * order, on the thread pool for long lists. buildRows then adds rows a slice at a time, driven by
 * a zero-interval timer, while a second timer deletes the retired ones. m_order holds indexes into
 * the model's current findings, so a change drops it, and m_generation marks late background
 * results as stale. The accessors call flush first, so they see a finished list.
 */
#include "Inspector/FindingsList.h"

#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/ElidedLabel.h"
#include "DesignSystem/Percent.h"
#include "DesignSystem/SystemSymbol.h"
#include "Foundation/BackgroundWork.h"
#include "Inspector/TypeBadgeButton.h"
#include "VeilbrookKit/GraphemeIndex.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"
#include "Workspace/FindingsListModel.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace veilbrook {

namespace {

// The monospaced family at caption size, so that values and percentages match the height of the
// text around them.
QFont monospacedCaption()
{
    QFont font = DesignFonts::monospacedBody();
    font.setPointSizeF(DesignFonts::caption().pointSizeF());
    return font;
}

QFont monospacedCaption2()
{
    QFont font = DesignFonts::monospacedBody();
    font.setPointSizeF(DesignFonts::caption2().pointSizeF());
    return font;
}

QString finalizedNote()
{
    return QStringLiteral("Finalized redaction — reopen the source file to edit the existing boxes. You can still add "
                          "new redactions and export.");
}

} // namespace

// The order is complete before the first element is moved, and it names each index once, so no
// moved-from finding is read.
std::vector<DetectedEntity> FindingsList::displayedEntities(
    std::vector<DetectedEntity> findings, bool isImage, const QString& analysedText, SortField field, bool ascending)
{
    std::vector<DetectedEntity> ordered;
    ordered.reserve(findings.size());
    for (const std::size_t i : displayOrder(findings, isImage, analysedText, field, ascending))
        ordered.push_back(std::move(findings[i]));
    return ordered;
}

// Runs both steps on the calling thread. refresh takes them apart for long lists, with sortKeys on
// the interface thread and the sorting on the pool.
std::vector<std::size_t> FindingsList::displayOrder(const std::vector<DetectedEntity>& findings, bool isImage,
    const QString& analysedText, SortField field, bool ascending)
{
    return displayOrder(sortKeys(findings, isImage, analysedText, field), field, ascending);
}

// Copies just what the chosen field needs into a value that stands apart from the findings, so the
// sorting can run on another thread while the model changes. Exactly one of the three vectors is
// filled, with one entry per finding; displayOrder takes the number of findings from it.
FindingsList::SortKeys FindingsList::sortKeys(
    const std::vector<DetectedEntity>& findings, bool isImage, const QString& analysedText, SortField field)
{
    SortKeys keys;
    keys.isImage = isImage;
    switch (field) {
    case SortField::readingOrder:
        if (isImage) {
            // Regions of a picture have no text range and keep the order they came in. The empty
            // entries are there only to carry the count.
            keys.ranges.resize(findings.size());
            break;
        }
        keys.analysedText = analysedText;
        keys.ranges.reserve(findings.size());
        for (const auto& finding : findings)
            keys.ranges.push_back(
                finding.locus.isText() ? std::optional<TextRange>(finding.locus.range()) : std::nullopt);
        break;
    case SortField::type:
        keys.types.reserve(findings.size());
        for (const auto& finding : findings)
            keys.types.push_back(finding.type);
        break;
    case SortField::confidence:
        keys.confidences.reserve(findings.size());
        for (const auto& finding : findings)
            keys.confidences.push_back(finding.confidence);
        break;
    }
    return keys;
}

// Returns indexes into the findings, not findings. Sorting is always done ascending and then
// reversed if need be, so equal keys keep their incoming order ascending and have it reversed
// descending. Confidences 0.9, NaN, 0.5, 0.9 give 2, 0, 3, 1 ascending and 3, 0, 2, 1 descending:
// the NaN at index 1 stays last both ways.
std::vector<std::size_t> FindingsList::displayOrder(const SortKeys& keys, SortField field, bool ascending)
{
    // Only one vector is filled, so the largest size is the number of findings whatever the field.
    const std::size_t count = std::max({ keys.ranges.size(), keys.types.size(), keys.confidences.size() });
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::vector<std::size_t> unsortable;
    switch (field) {
    case SortField::readingOrder:
        if (!keys.isImage) {
            // One index of the text for every finding: the list of a long
            // text has thousands.
            const GraphemeIndex index(keys.analysedText);
            std::vector<qint64> starts(count, 0);
            for (std::size_t i = 0; i < count; ++i) {
                const auto offsets = keys.ranges[i] ? index.offsets(*keys.ranges[i]) : std::nullopt;
                // A finding without a range, or whose range yields no offsets, counts as starting
                // at 0 and so sorts to the front when ascending.
                starts[i] = offsets ? offsets->start : 0;
            }
            std::stable_sort(
                order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return starts[a] < starts[b]; });
        }
        break;
    case SortField::type: {
        // Each prefix is made once here instead of twice in every comparison.
        std::vector<QString> prefixes;
        prefixes.reserve(count);
        for (const auto& type : keys.types)
            prefixes.push_back(type.tokenPrefix());
        std::stable_sort(
            order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return prefixes[a] < prefixes[b]; });
        break;
    }
    case SortField::confidence: {
        const auto& confidences = keys.confidences;
        // A NaN compares false with everything, which breaks the strict ordering std::stable_sort
        // requires. Values that are not finite, infinities included, are therefore taken out
        // before the sort.
        const auto split = std::stable_partition(
            order.begin(), order.end(), [&](std::size_t i) { return std::isfinite(confidences[i]); });
        unsortable.assign(split, order.end());
        order.erase(split, order.end());
        std::stable_sort(
            order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return confidences[a] < confidences[b]; });
        break;
    }
    }
    if (!ascending)
        std::reverse(order.begin(), order.end());
    // Appended after the reversal, so findings without a usable confidence end the list in either
    // direction.
    order.insert(order.end(), unsortable.begin(), unsortable.end());
    return order;
}

// While a clip is pending, only boxes drawn by hand can be switched; the tooltip in makeRow gives
// the reader the reason. With no clip pending every switch works.
bool FindingsList::switchUsable(const DetectedEntity& finding, bool videoPending)
{
    return !videoPending || finding.source == DetectionSource::manual;
}

// The fixed parts are made once, in the order message, row box, overflow note, count. The header
// is not among them: rebuildHeader inserts it at position 1, right below the message, so the
// message has to stay first.
FindingsList::FindingsList(FindingsListModel& model, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_defaults(defaults)
{
    setObjectName(QStringLiteral("findingsList"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("findingsMessage"));
    m_message->setWordWrap(true);
    m_message->setFont(DesignFonts::caption());
    DesignPalette::setForeground(m_message, DesignPalette::secondary());
    m_layout->addWidget(m_message);

    m_rowBox = new QWidget(this);
    m_rowLayout = new QVBoxLayout(m_rowBox);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(6);
    m_layout->addWidget(m_rowBox);

    m_overflow = new QLabel(this);
    m_overflow->setObjectName(QStringLiteral("findingsOverflow"));
    m_overflow->setWordWrap(true);
    m_overflow->setFont(DesignFonts::caption2());
    DesignPalette::setForeground(m_overflow, DesignPalette::secondary());
    m_layout->addWidget(m_overflow);

    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("findingsCount"));
    m_count->setFont(DesignFonts::caption2());
    DesignPalette::setForeground(m_count, DesignPalette::secondary());
    m_layout->addWidget(m_count);

    // An interval of 0 fires each time the event loop has dealt with its waiting events, so input
    // and painting get their turn between two slices.
    m_buildTimer.setInterval(0);
    connect(&m_buildTimer, &QTimer::timeout, this, [this] { buildRows(false); });
    m_retireTimer.setInterval(0);
    connect(&m_retireTimer, &QTimer::timeout, this, &FindingsList::deleteRetiredSlice);

    m_model.observeFindings(this, [this] { scheduleRefresh(); });
    // The regions of a picture are not a text's rows: clearing a long text
    // empties them, and the rows it shows stay until its findings go.
    m_model.observeImageRegions(this, [this] {
        if (m_isImage || m_model.inputImage())
            scheduleRefresh();
    });
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        // The setting decides whether the header and the rows have a detector column, so a change
        // means building both anew. Other keys do not affect the list.
        if (key == stored::settingDevDetails)
            scheduleRefresh();
    });
    refresh();
}

// Pressing the current field flips the direction, and a new field starts ascending: Confidence
// twice gives ascending, then descending, and Type after that starts ascending again. The refresh
// runs directly, inside the click of a header button, which is why the old header may not be
// deleted on the spot.
void FindingsList::pressSortHeader(SortField field)
{
    if (m_sortField == field) {
        m_ascending = !m_ascending;
    } else {
        m_sortField = field;
        m_ascending = true;
    }
    refresh();
}

// Merges a burst of changes into one refresh: the first call queues it and later ones return early
// while m_pending is set. The work in progress is cancelled on every call all the same, because
// m_order would point into findings that have moved or gone.
void FindingsList::scheduleRefresh()
{
    // The order and the rows under way are of findings that changed.
    m_buildTimer.stop();
    m_ordering = false;
    // An ordering still on the thread pool cannot be recalled; the new number makes its result be
    // ignored when it arrives.
    ++m_generation;
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // flush may have done the refresh before this queued call gets its turn, and then
            // nothing is left to do.
            if (m_pending)
                refresh();
        },
        Qt::QueuedConnection);
}

// Brings the list to its final state without waiting for the event loop: runs a pending refresh,
// replaces an ordering under way with one made here, and builds the remaining rows in one go. On a
// long list this costs the time that slicing otherwise spreads out.
void FindingsList::flush()
{
    if (m_pending)
        refresh();
    if (m_ordering) {
        m_ordering = false;
        // The background result for the same findings may still arrive; with the number raised it
        // is dropped instead of building from a second order.
        ++m_generation;
        const auto& findings = m_isImage ? m_model.imageRegions() : m_model.entities();
        m_order = displayOrder(findings, m_isImage, m_model.processedInput(), m_sortField, m_ascending);
    }
    buildRows(true);
}

// The identifiers are in display order and stop at rowLimit, so on a long list they are not all
// findings.
QList<QUuid> FindingsList::rowIDs()
{
    flush();
    return m_rowIDs;
}

// Null while the list is empty, because the header goes away with the last finding. A refresh
// makes a new switch, so the pointer should not be kept across changes.
QCheckBox* FindingsList::allSwitch()
{
    flush();
    return m_allSwitch;
}

// Null for an unknown identifier and also for a finding beyond rowLimit, which has no row.
QWidget* FindingsList::row(const QUuid& id)
{
    flush();
    return m_rows.value(id);
}

QCheckBox* FindingsList::rowSwitch(const QUuid& id)
{
    QWidget* found = row(id);
    return found ? found->findChild<QCheckBox*>(QStringLiteral("findingSwitch")) : nullptr;
}

// isVisibleTo asks whether the label would show if this list did, so the answer does not depend on
// the window being on screen. message and countLine work the same way.
QString FindingsList::overflowNote()
{
    flush();
    return m_overflow->isVisibleTo(this) ? m_overflow->text() : QString();
}

// Finds the button by the object name sortHeader gives it, so the names in the two methods have to
// agree. Null while there is no header.
QToolButton* FindingsList::sortButton(SortField field)
{
    flush();
    if (!m_header)
        return nullptr;
    return m_header->findChild<QToolButton*>(
        field == SortField::type ? QStringLiteral("sortByType") : QStringLiteral("sortByConfidence"));
}

QString FindingsList::message()
{
    flush();
    return m_message->isVisibleTo(this) ? m_message->text() : QString();
}

QString FindingsList::countLine()
{
    flush();
    return m_count->isVisibleTo(this) ? m_count->text() : QString();
}

// Needs m_header to be set already, as the button is created as its child. The button shows the
// current sort: a fainter double chevron if the field is not the current one, else a single
// chevron up for ascending or down for descending. Nothing updates it later; each refresh makes
// new buttons.
QToolButton* FindingsList::sortHeader(SortField field, const QString& title, bool chevronLeading)
{
    auto* button = new QToolButton(m_header);
    button->setObjectName(field == SortField::type ? QStringLiteral("sortByType") : QStringLiteral("sortByConfidence"));
    button->setAutoRaise(true);
    button->setFont(DesignFonts::caption2());
    button->setText(title);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The icon normally comes before the text; reversing the layout direction puts it after.
    if (!chevronLeading)
        button->setLayoutDirection(Qt::RightToLeft);
    const bool current = m_sortField == field;
    QColor tint = DesignPalette::secondary();
    tint.setAlphaF(current ? 0.9F : 0.35F);
    const QString symbol = !current ? QStringLiteral("chevron.up.chevron.down")
        : m_ascending               ? QStringLiteral("chevron.up")
                                    : QStringLiteral("chevron.down");
    button->setIcon(SystemSymbol::icon(symbol, tint));
    button->setIconSize(QSize(7, 7));
    button->setProperty("chevron", symbol);
    button->setToolTip(
        field == SortField::type ? QStringLiteral("Sort by type") : QStringLiteral("Sort by confidence"));
    DesignPalette::setForeground(button, DesignPalette::secondary());
    connect(button, &QToolButton::clicked, this, [this, field] { pressSortHeader(field); });
    return button;
}

// The widest badge among the fixed kinds, but at least typeWidth. The header and every row use
// this same value, which keeps their columns in line, and it does not shift with the types that
// happen to be listed.
int FindingsList::typeColumnWidth()
{
    int width = typeWidth;
    for (const EntityType::Kind kind : EntityType::fixedKinds())
        width = std::max(width, TypeBadgeButton::widthFor(EntityType(kind).tokenPrefix()));
    return width;
}

// Replaces the header as a whole, since the sort chevrons, the state of the switch for all and the
// detector column may all have changed.
void FindingsList::rebuildHeader(bool devDetails)
{
    if (m_header) {
        m_header->hide();
        m_layout->removeWidget(m_header);
        // The press of a sort button in this very header may have led here, so it is only hidden
        // and taken out now, and deleted once control is back in the event loop.
        m_header->deleteLater();
    }
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("findingsHeader"));
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_allSwitch = new QCheckBox(m_header);
    m_allSwitch->setObjectName(QStringLiteral("allFindingsSwitch"));
    m_allSwitch->setFixedWidth(switchWidth);
    m_allSwitch->setToolTip(QStringLiteral("Enable or disable all"));
    m_allSwitch->setAccessibleName(QStringLiteral("Enable or disable all"));
    m_allSwitch->setChecked(m_model.allEnabled());
    // clicked reports user presses only, unlike toggled, so setting the state from the model does
    // not write back to it.
    connect(m_allSwitch, &QCheckBox::clicked, this, [this](bool on) { m_model.setAllEnabled(on); });
    row->addWidget(m_allSwitch, 0, Qt::AlignCenter);

    QToolButton* type = sortHeader(SortField::type, QStringLiteral("Type"), false);
    auto* typeColumn = new QWidget(m_header);
    typeColumn->setFixedWidth(typeColumnWidth());
    auto* typeLayout = new QHBoxLayout(typeColumn);
    typeLayout->setContentsMargins(0, 0, 0, 0);
    type->setParent(typeColumn);
    typeLayout->addWidget(type, 0, Qt::AlignLeft);
    row->addWidget(typeColumn);

    auto* original = new QLabel(QStringLiteral("Original text"), m_header);
    original->setFont(DesignFonts::caption2());
    DesignPalette::setForeground(original, DesignPalette::secondary());
    row->addWidget(original, 1);

    if (devDetails) {
        auto* detector = new QLabel(QStringLiteral("Detector"), m_header);
        detector->setObjectName(QStringLiteral("detectorHeader"));
        detector->setFont(DesignFonts::caption2());
        detector->setFixedWidth(detectorWidth);
        DesignPalette::setForeground(detector, DesignPalette::secondary());
        row->addWidget(detector);
    }

    // The full word where it fits beside its arrow, else the short one.
    const QFontMetrics metrics(DesignFonts::caption2());
    const QString full = QStringLiteral("Confidence");
    // The 7 is the icon's width set in sortHeader. A word 50 pixels wide needs 50 + 17 = 67, so it
    // is used if confidenceWidth is at least 67.
    const bool fits = metrics.horizontalAdvance(full) + 7 + 2 + 8 <= confidenceWidth;
    QToolButton* confidence = sortHeader(SortField::confidence, fits ? full : QStringLiteral("Conf."), true);
    auto* confidenceColumn = new QWidget(m_header);
    confidenceColumn->setFixedWidth(confidenceWidth);
    auto* confidenceLayout = new QHBoxLayout(confidenceColumn);
    confidenceLayout->setContentsMargins(0, 0, 0, 0);
    confidence->setParent(confidenceColumn);
    confidenceLayout->addWidget(confidence, 0, Qt::AlignRight);
    row->addWidget(confidenceColumn);

    m_layout->insertWidget(1, m_header);
}

// Builds a row as a snapshot of one finding: nothing in it follows later changes, which show up
// through a refresh with new rows. The column widths have to match those in rebuildHeader, or the
// headings no longer stand above their values.
QWidget* FindingsList::makeRow(const DetectedEntity& finding, bool isImage, bool devDetails, bool videoPending)
{
    auto* row = new QWidget(m_rowBox);
    row->setObjectName(QStringLiteral("findingRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    const bool usable = switchUsable(finding, videoPending);
    auto* toggle = new QCheckBox(row);
    toggle->setObjectName(QStringLiteral("findingSwitch"));
    toggle->setFixedWidth(switchWidth);
    toggle->setChecked(finding.isEnabled);
    toggle->setEnabled(usable);
    toggle->setToolTip(usable
            ? QStringLiteral("Cover this, or leave it in.")
            : QStringLiteral("Found on the clip, so it is covered on every frame it appears on. Draw a "
                             "box over anything else you want covered."));
    toggle->setAccessibleName(QStringLiteral("Redact ") + finding.type.tokenPrefix());
    // The handler keeps the identifier and not the finding, as the reference may no longer be
    // valid when the switch is pressed.
    const QUuid id = finding.id;
    connect(toggle, &QCheckBox::clicked, this, [this, id, isImage] {
        // The model flips the switch whatever the control reports.
        if (isImage)
            m_model.toggleImageRegion(id);
        else
            m_model.toggle(id);
    });
    layout->addWidget(toggle, 0, Qt::AlignCenter);

    auto* typeColumn = new QWidget(row);
    typeColumn->setFixedWidth(typeColumnWidth());
    auto* typeLayout = new QHBoxLayout(typeColumn);
    typeLayout->setContentsMargins(0, 0, 0, 0);
    auto* badge = new TypeBadgeButton(finding, typeColumn);
    connect(badge, &TypeBadgeButton::glossaryRequested, this, &FindingsList::glossaryRequested);
    typeLayout->addWidget(badge, 0, Qt::AlignLeft);
    layout->addWidget(typeColumn);

    auto* value = new ElidedLabel(finding.value.isEmpty() ? QStringLiteral("—") : finding.value, Qt::ElideMiddle, row);
    value->setObjectName(QStringLiteral("findingValue"));
    value->setFont(monospacedCaption());
    DesignPalette::setForeground(value, finding.isEnabled ? DesignPalette::primary() : DesignPalette::secondary());
    layout->addWidget(value, 1);

    // Marks findings that were flagged but are left in. Once such a finding is switched on it is
    // covered like the others, and the next build of its row has no mark.
    if (finding.disposition == Disposition::flag && !finding.isEnabled) {
        auto* kept = new QLabel(QStringLiteral("kept"), row);
        kept->setObjectName(QStringLiteral("keptMark"));
        QFont font = DesignFonts::caption2();
        font.setWeight(QFont::Medium);
        kept->setFont(font);
        QColor fill = DesignPalette::accent();
        fill.setAlphaF(0.15F);
        kept->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: %2; border-radius: 7px; padding: 1px 5px; }")
                .arg(DesignPalette::secondary().name(), fill.name(QColor::HexArgb)));
        kept->setToolTip(QStringLiteral("Found and left in — a procedure or diagnosis code is usually why the document "
                                        "is being shared. Tick to remove it."));
        kept->setAccessibleName(QStringLiteral("Kept in the document. Tick to remove it."));
        layout->addWidget(kept);
    }

    if (devDetails) {
        QString detector;
        // A region of a picture shows its detection source; a finding in text is looked up by its
        // identifier in the model's tokens.
        if (isImage)
            detector = rawValue(finding.source);
        else
            detector = m_model.tokensByID().value(finding.id);
        auto* cell = new QLabel(detector, row);
        cell->setObjectName(QStringLiteral("findingDetector"));
        cell->setFont(monospacedCaption2());
        cell->setFixedWidth(detectorWidth);
        DesignPalette::setForeground(cell, DesignPalette::tertiary());
        layout->addWidget(cell);
    }

    auto* confidence = new QLabel(Percent::text(finding.confidence), row);
    confidence->setObjectName(QStringLiteral("findingConfidence"));
    confidence->setFont(monospacedCaption());
    confidence->setFixedWidth(confidenceWidth);
    confidence->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(confidence);
    return row;
}

// Empties the list and everything that describes it. The lookups and the order are cleared first,
// so no accessor can hand out a row that is about to be deleted. An empty box is kept and reused.
void FindingsList::retireRows()
{
    m_buildTimer.stop();
    m_rows.clear();
    m_rowIDs.clear();
    m_order.clear();
    m_built = 0;
    if (m_rowLayout->isEmpty())
        return;
    // The box goes out of sight in one step; its rows go once control is
    // back in the event loop (a switch may be the one whose press led here),
    // a slice at a time.
    QWidget* old = m_rowBox;
    // The position is read before the box is removed, since afterwards indexOf would no longer
    // find it; the new box takes the same place between header and overflow note.
    const int at = m_layout->indexOf(old);
    old->hide();
    m_layout->removeWidget(old);
    m_rowBox = new QWidget(this);
    m_rowLayout = new QVBoxLayout(m_rowBox);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(6);
    m_layout->insertWidget(at, m_rowBox);
    m_retired.emplace_back(old);
    m_retireTimer.start();
}

// Runs from m_retireTimer and handles the oldest box first, one slice per tick. A box of 2 *
// rowSlice + 1 rows takes three ticks: two delete rowSlice rows each, and the third gives up the
// box with the last row in it. A further tick finds nothing left and stops the timer.
void FindingsList::deleteRetiredSlice()
{
    while (!m_retired.empty() && !m_retired.front())
        m_retired.erase(m_retired.begin());
    if (m_retired.empty()) {
        m_retireTimer.stop();
        return;
    }
    QWidget* box = m_retired.front();
    // Direct children only: these are the rows, and each deletes its own contents. A deeper search
    // would also return widgets that die with their row.
    const QList<QWidget*> rows = box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    if (rows.size() <= rowSlice) {
        m_retired.erase(m_retired.begin());
        box->deleteLater();
        return;
    }
    for (qsizetype i = 0; i < rowSlice; ++i)
        delete rows[i];
}

// Continues at m_built, so repeated calls add to the list instead of starting over. With all set
// it goes up to the limit in one call, otherwise by at most rowSlice rows; the timer stays on only
// while rows remain. For 2 * rowSlice + 1 findings within rowLimit, the first call and one tick
// build a full slice each, and the next tick builds the last row and stops.
void FindingsList::buildRows(bool all)
{
    // There is no order to build from yet; the background result calls this method again when it
    // arrives.
    if (m_ordering)
        return;
    const auto& findings = m_isImage ? m_model.imageRegions() : m_model.entities();
    const std::size_t wanted = std::min<std::size_t>(m_order.size(), rowLimit);
    const std::size_t until = all ? wanted : std::min(wanted, m_built + rowSlice);
    for (; m_built < until; ++m_built) {
        // The indexes refer to the model's current findings. If one lies past the end, building
        // stops here, and the timer with it, as m_built has not reached until.
        if (m_order[m_built] >= findings.size())
            break;
        const DetectedEntity& finding = findings[m_order[m_built]];
        QWidget* row = makeRow(finding, m_isImage, m_devDetails, m_videoPending);
        m_rowLayout->addWidget(row);
        m_rows.insert(finding.id, row);
        m_rowIDs.append(finding.id);
    }
    if (m_built < wanted && m_built == until)
        m_buildTimer.start();
    else
        m_buildTimer.stop();
}

// Starts the list over from the model's present state. A call made while another is running
// returns at once, so every way out has to clear m_refreshing, or the list would never refresh
// again.
void FindingsList::refresh()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    m_pending = false;
    m_ordering = false;
    ++m_generation;
    // These three are kept as members because later slices of rows use them: all rows of one build
    // then agree with the header and with the findings the order was made for.
    m_isImage = m_model.inputImage().has_value();
    m_devDetails = m_defaults.boolValue(stored::settingDevDetails, false);
    m_videoPending = m_model.isVideoPending();
    retireRows();

    if (m_model.totalCount() < 1) {
        m_message->setText(m_model.isFinalized() ? finalizedNote() : QStringLiteral("Nothing detected yet."));
        m_message->show();
        // Both pointers are cleared with the header, so allSwitch and sortButton return null
        // instead of a widget on its way out.
        if (m_header) {
            m_header->hide();
            m_layout->removeWidget(m_header);
            m_header->deleteLater();
            m_header = nullptr;
            m_allSwitch = nullptr;
        }
        m_rowBox->hide();
        m_overflow->hide();
        m_count->hide();
        m_refreshing = false;
        return;
    }
    m_message->hide();
    rebuildHeader(m_devDetails);
    const auto& findings = m_isImage ? m_model.imageRegions() : m_model.entities();
    m_rowBox->show();
    const std::size_t total = findings.size();
    // Rows are taken from the front of the sorted order, so which findings go unlisted depends on
    // the sort. With rowLimit + 40 findings the note says 40.
    if (total > std::size_t(rowLimit)) {
        m_overflow->setText(QStringLiteral("%1 more not listed — switch them by type or all at once.")
                                .arg(total - std::size_t(rowLimit)));
        m_overflow->show();
    } else {
        m_overflow->hide();
    }
    m_count->setText(QStringLiteral("%1 of %2 redacted").arg(m_model.enabledCount()).arg(m_model.totalCount()));
    m_count->show();
    if (total < backgroundOrderFrom) {
        m_order = displayOrder(findings, m_isImage, m_model.processedInput(), m_sortField, m_ascending);
        buildRows(false);
    } else {
        // Ordered on the thread pool; the rows are built when the order arrives.
        m_ordering = true;
        const quint64 generation = m_generation;
        // The keys are copied here, on the interface thread, so the pool never reads the model.
        auto keys = sortKeys(findings, m_isImage, m_model.processedInput(), m_sortField);
        // Taken before the keys are moved into the task, as they are empty afterwards; the count
        // is needed if the ordering fails.
        const std::size_t count = std::max({ keys.ranges.size(), keys.types.size(), keys.confidences.size() });
        runInBackground(
            this,
            [keys = std::move(keys), field = m_sortField, ascending = m_ascending] {
                return displayOrder(keys, field, ascending);
            },
            [this, generation, count](const Outcome<std::vector<std::size_t>>& outcome) {
                // m_ordering alone is not enough: after a quick second refresh it is true again
                // for the newer ordering, and only the number tells the older result apart.
                if (!m_ordering || generation != m_generation)
                    return;
                m_ordering = false;
                if (outcome.succeeded()) {
                    m_order = outcome.value();
                } else {
                    // Unordered rather than none: the list is still the findings'.
                    m_order.assign(count, 0);
                    std::iota(m_order.begin(), m_order.end(), std::size_t(0));
                }
                buildRows(false);
            });
    }
    m_refreshing = false;
}

} // namespace veilbrook
