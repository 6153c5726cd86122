/*
 * Lists the redactions held by the workspace's history store and lets the user open, rename, save,
 * delete or erase them. Store signals rebuild the list, while the selection lives in the window
 * state and is kept equal to the list's own; one flag keeps the pane's own changes from echoing
 * back. A selection of exactly one session opens it in the workspace, and a second flag protects
 * that selection while the restore runs. Menu actions and the rename dialog hold session ids,
 * since the store may change before they act.
 */
#include "Sidebar/HistoryPane.h"

#include "DesignSystem/Controls.h"
#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/ElidedLabel.h"
#include "DesignSystem/EmptyStateView.h"
#include "DesignSystem/PaneHeaderBar.h"
#include "DesignSystem/SystemSymbol.h"
#include "Foundation/MainWindowState.h"
#include "Sidebar/PaneBanner.h"
#include "VeilbrookAppKit/HistorySession.h"
#include "VeilbrookAppKit/HistoryStore.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"
#include "Workspace/WorkspaceFolderBatch.h"
#include "Workspace/WorkspaceModel.h"

#include <QActionGroup>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace veilbrook {

namespace {

// In logical pixels; thumbnailFor multiplies by the device pixel ratio, so at 1.5 the pixmap is 69
// by 51.
constexpr int kThumbWidth = 46;
constexpr int kThumbHeight = 34;
const int kRetentionChoices[] = { 3, 7, 30, 90 };
// Set on a row's title by makeRow and read by eventFilter, which learns from it which session was
// double-clicked.
const char* const kSessionProperty = "veilbrookSession";

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    DesignPalette::setForeground(line, DesignPalette::divider());
    return line;
}

// The folder the file dialogs open in.
QString startFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

} // namespace

HistoryPane::HistoryPane(WorkspaceModel& workspace, MainWindowState& state, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_state(state)
    , m_defaults(defaults)
{
    // This prompt and the folder prompt below both turn a cancelled dialog into nullopt.
    m_savePrompt = [this](const QString& suggested, const QString& filter) -> std::optional<QString> {
        const QString chosen = QFileDialog::getSaveFileName(
            window(), QStringLiteral("Save"), QDir(startFolder()).filePath(suggested), filter);
        return chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen);
    };
    m_folderPrompt = [this]() -> std::optional<QString> {
        QFileDialog dialog(window(), QStringLiteral("Choose a folder for the redacted images."), startFolder());
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Save Here"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().front();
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

    auto* header = new PaneHeaderBar(QStringLiteral("Redactions"), this);
    m_retention = new QToolButton(header);
    m_retention->setObjectName(QStringLiteral("retentionMenu"));
    m_retention->setAutoRaise(true);
    m_retention->setPopupMode(QToolButton::InstantPopup);
    m_retention->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_retention->setIcon(SystemSymbol::icon(QStringLiteral("clock")));
    m_retention->setFont(DesignFonts::caption());
    m_retention->setToolTip(QStringLiteral("How long redactions are kept before auto-clearing"));
    auto* menu = new QMenu(m_retention);
    menu->addSection(QStringLiteral("Keep for"));
    auto* choices = new QActionGroup(menu);
    choices->setExclusive(true);
    for (const int days : kRetentionChoices) {
        QAction* action = menu->addAction(QStringLiteral("%1 days").arg(days));
        action->setCheckable(true);
        action->setData(days);
        choices->addAction(action);
        // Only stores the setting; the tick, the button's text and the pruning follow from the
        // UserDefaults::changed handler below.
        connect(action, &QAction::triggered, this, [this, days] { setRetentionDays(days); });
    }
    m_retention->setMenu(menu);
    header->trailingLayout()->addWidget(m_retention);
    m_trash
        = iconButton(QStringLiteral("trash"), QStringLiteral("Clear history"), QStringLiteral("Clear history"), header);
    m_trash->setObjectName(QStringLiteral("clearHistoryButton"));
    connect(m_trash, &QToolButton::clicked, this, &HistoryPane::confirmErase);
    header->trailingLayout()->addWidget(m_trash);
    stack->addWidget(header);

    m_progressRow = new QWidget(this);
    auto* progressStack = new QVBoxLayout(m_progressRow);
    progressStack->setContentsMargins(0, 0, 0, 0);
    progressStack->setSpacing(0);
    auto* progress = new QWidget(m_progressRow);
    auto* progressLine = new QHBoxLayout(progress);
    progressLine->setContentsMargins(12, 8, 12, 8);
    progressLine->setSpacing(8);
    auto* spinner = new QProgressBar(progress);
    // A range of 0 to 0 turns the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(16, 8);
    progressLine->addWidget(spinner);
    m_progressLabel = new QLabel(progress);
    m_progressLabel->setFont(DesignFonts::caption());
    DesignPalette::setForeground(m_progressLabel, DesignPalette::secondary());
    progressLine->addWidget(m_progressLabel);
    progressLine->addStretch(1);
    m_cancel = new QToolButton(progress);
    m_cancel->setAutoRaise(true);
    m_cancel->setText(QStringLiteral("Cancel"));
    m_cancel->setToolTip(
        QStringLiteral("Stop after the file being redacted now. Files already written stay where they are."));
    connect(m_cancel, &QToolButton::clicked, this, [this] { m_workspace.folderBatch().setCancelled(true); });
    progressLine->addWidget(m_cancel);
    progressStack->addWidget(progress);
    progressStack->addWidget(divider(m_progressRow));
    stack->addWidget(m_progressRow);

    m_body = new QStackedWidget(this);
    m_empty = new EmptyStateView(QStringLiteral("clock"), QStringLiteral("No history yet"),
        QStringLiteral("Past redactions appear here. Drop files to redact in bulk."), DesignPalette::secondary(),
        m_body);
    m_body->addWidget(m_empty);
    m_list = new QListWidget(m_body);
    m_list->setObjectName(QStringLiteral("historyList"));
    // Several rows can be selected for the menu's Save and Delete; only a selection of one opens a
    // session.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_body->addWidget(m_list);
    stack->addWidget(m_body, 1);

    connect(m_list, &QListWidget::itemSelectionChanged, this, &HistoryPane::listSelectionChanged);
    connect(m_list, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QListWidgetItem* item = m_list->itemAt(at);
        if (!item)
            return;
        // popup returns at once, so the menu outlives this handler and has to delete itself when
        // it closes. A click below the last row finds no item and opens nothing.
        QMenu* menu = contextMenu(item->data(Qt::UserRole).toUuid(), this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_list->viewport()->mapToGlobal(at));
    });
    // Return renames while the list has the focus (after a click on a row);
    // a window-wide key would take the line breaks typed elsewhere.
    m_list->installEventFilter(this);

    HistoryStore& store = history();
    connect(&store, &HistoryStore::sessionsChanged, this, &HistoryPane::rebuildList);
    connect(&store, &HistoryStore::sessionsChanged, this, &HistoryPane::refreshHeader);
    connect(&store, &HistoryStore::encryptionUnavailableChanged, this, &HistoryPane::refreshBanner);
    connect(&store, &HistoryStore::saveFailedChanged, this, &HistoryPane::refreshBanner);
    connect(&store, &HistoryStore::historyWasResetChanged, this, &HistoryPane::refreshBanner);
    connect(&m_workspace, &WorkspaceModel::bulkImportChanged, this, &HistoryPane::refreshProgress);
    connect(&m_workspace.folderBatch(), &WorkspaceFolderBatch::runningChanged, this, &HistoryPane::refreshProgress);
    connect(&m_state, &MainWindowState::historySelectionChanged, this, &HistoryPane::stateSelectionChanged);
    // The one row highlighted is the session on screen: when the workspace
    // moves on to another (new input, a document opened, a clear), the
    // highlight goes rather than pointing at a session no longer shown.
    connect(&m_workspace, &WorkspaceModel::currentChanged, this, [this] {
        if (m_restoring)
            return; // the restore passes through other sessions on its way
        // A selection of several is left alone, as it does not stand for the session on screen.
        const QSet<QUuid>& ids = m_state.historySelection();
        if (ids.size() == 1 && m_workspace.current().id != *ids.begin())
            m_state.setHistorySelection({});
    });
    // Reacts to the stored value, whoever changed it, so the menu and any other writer of the
    // setting take the same path. Other keys are ignored.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == stored::settingHistoryRetentionDays) {
            refreshHeader();
            applyRetention();
        }
    });

    rebuildList();
    refreshBanner();
    refreshHeader();
    refreshProgress();
}

HistoryPane::~HistoryPane() = default;

HistoryStore& HistoryPane::history() const
{
    return m_workspace.history();
}

// UTC unless a clock was put in its place; the rows turn times local only for display.
QDateTime HistoryPane::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

// Any value below 1, which includes a setting never stored (read as 0), gives the store's default.
// The upper limit is applied in 64 bits before the cast, so 5,000,000,000 becomes 1,000,000
// instead of overflowing an int.
int HistoryPane::retentionDays() const
{
    const qint64 days = m_defaults.integerValue(stored::settingHistoryRetentionDays, 0);
    if (days < 1)
        return HistoryStore::defaultRetentionDays;
    return static_cast<int>(std::min<qint64>(days, 1'000'000));
}

void HistoryPane::setRetentionDays(int days)
{
    m_defaults.setValue(stored::settingHistoryRetentionDays, days);
}

void HistoryPane::applyRetention()
{
    history().applyRetention(retentionDays(), now());
}

// A linear search that returns a pointer into the store's own list. Use it at once: a change to
// the sessions can make it invalid, which is why the menu and the rename dialog keep ids. Null
// means the session is no longer there.
const HistorySession* HistoryPane::session(const QUuid& id) const
{
    for (const HistorySession& session : history().sessions())
        if (session.id == id)
            return &session;
    return nullptr;
}

// MARK: - Banner, header and progress

void HistoryPane::refreshBanner()
{
    const HistoryStore& store = history();
    QString text;
    QString help;
    // The first condition that holds wins, so the two cases where nothing is being saved come
    // before the one that concerns earlier history only.
    if (store.encryptionUnavailable()) {
        text = QStringLiteral("History isn't being saved. Its encryption key couldn't be read from the keyring.");
        help = QStringLiteral("VeilBrook encrypts history.json with a key stored in your keyring, and never writes it "
                              "unencrypted. That key couldn't be fetched — check the keyring for a blocked or "
                              "corrupted “com.quorvat.veilbrook.keys” item. Export anything you need now.");
    } else if (store.saveFailed()) {
        text = QStringLiteral("History isn't being saved. What's here may not come back after you quit.");
        help = QStringLiteral("Writing to history.json failed — check available disk space. Export anything you need "
                              "now.");
    } else if (store.historyWasReset()) {
        text = QStringLiteral("Earlier history couldn't be read and was set aside. New redactions save normally.");
        // The help names the set-aside file only when the store has a path for it; otherwise it
        // says the file stayed in place.
        const QString kept = store.setAsidePath() ? QStringLiteral("It's been kept exactly as it was, as %1")
                                                        .arg(QDir::toNativeSeparators(*store.setAsidePath()))
                                                  : QStringLiteral("It's been left in place exactly as it was");
        help = QStringLiteral("history.json existed but couldn't be decrypted — most often because the keyring "
                              "changed (it was reset, restored from a backup, or came from another computer), so the "
                              "key that sealed it isn't the one this computer has now; or it predates this version, "
                              "or was damaged. ")
            + kept
            + QStringLiteral(" — nothing in it is lost. If the keyring that sealed it comes back, VeilBrook reads it "
                             "again at the next start and its redactions return to this list; nothing you redact "
                             "from here is affected.");
    }
    m_banner->setText(text);
    m_bannerBox->setToolTip(help);
    m_bannerBox->setVisible(!text.isEmpty());
}

QString HistoryPane::bannerText() const
{
    // isHidden looks at the box's own flag, so the answer does not depend on the pane being on
    // screen.
    return m_bannerBox->isHidden() ? QString() : m_banner->text();
}

QString HistoryPane::bannerHelp() const
{
    return m_bannerBox->isHidden() ? QString() : m_bannerBox->toolTip();
}

void HistoryPane::refreshHeader()
{
    const int days = retentionDays();
    m_retention->setText(QStringLiteral("%1d").arg(days));
    // A stored value that is none of the choices, such as 14, shows as 14d with no entry ticked.
    // The menu's section title is an action too, but not a checkable one, and is passed over.
    for (QAction* action : m_retention->menu()->actions())
        if (action->isCheckable())
            action->setChecked(action->data().toInt() == days);
    m_trash->setVisible(!history().sessions().empty());
}

void HistoryPane::refreshProgress()
{
    // The pair is the file being worked on and the total; a total of 1 shows no row. The cancel
    // button sits in this row but needs a running folder batch as well, so another bulk import
    // shows its progress without it.
    const auto& progress = m_workspace.bulkImport();
    const bool shown = progress && progress->second > 1;
    m_progressRow->setVisible(shown);
    if (shown)
        m_progressLabel->setText(QStringLiteral("Redacting %1 of %2…").arg(progress->first).arg(progress->second));
    m_cancel->setVisible(m_workspace.folderBatch().running());
}

// MARK: - List

QString HistoryPane::rowTitle(const HistorySession& session)
{
    if (session.name)
        return *session.name;
    return session.isImage ? QStringLiteral("Image") : QStringLiteral("Text");
}

// now is passed in so that the rows of one rebuild are judged against the same moment. Both dates
// are compared in local time: a session from 23:30 shows its date after midnight, even if it is
// only an hour old.
QString HistoryPane::rowTime(const QDateTime& date, const QDateTime& now)
{
    const QDateTime local = date.toLocalTime();
    const QLocale locale;
    const QString time = locale.toString(local.time(), QLocale::ShortFormat);
    // Sessions are kept for up to 90 days: only today's go by their time alone.
    if (local.date() == now.toLocalTime().date())
        return time;
    return locale.toString(local.date(), QLocale::ShortFormat) + u' ' + time;
}

// Finds the box around the pixels that differ from the paper, then keeps its top in the cell's
// proportions. A 1600 by 2200 page is searched at 400 by 550, factor 4. Print at x 50 to 349 and y
// 40 to 499 gives the corners (46 * 4, 36 * 4) = (184, 144) and (354 * 4, 504 * 4) = (1416, 2016),
// a box 1233 wide. For a 46 by 34 cell the height becomes ceil(1233 * 34 / 46) = 912.
QImage HistoryPane::writtenTop(const QImage& page, QSize cell)
{
    // A null image has no pixel to read, and a cell of width 0 would divide by zero below.
    if (page.isNull() || cell.isEmpty())
        return page;
    // Looked for on a small copy: a few hundred pixels across are enough to
    // find where the margins end.
    const QImage small = page.width() > 400 ? page.scaledToWidth(400, Qt::FastTransformation) : page;
    // The scan reads each line as QRgb values, which needs a format of 32 bits per pixel.
    const QImage probe = small.convertToFormat(QImage::Format_RGB32);
    // The top left pixel stands for the paper. A pixel counts as written when its three channel
    // differences add up to more than 48: on white, a grey of 240 gives 45 and is ignored, while
    // 238 gives 51 and counts.
    const QRgb paper = probe.pixel(0, 0);
    const auto differs = [paper](QRgb c) {
        return std::abs(qRed(c) - qRed(paper)) + std::abs(qGreen(c) - qGreen(paper)) + std::abs(qBlue(c) - qBlue(paper))
            > 48;
    };
    // The bounds start inside out, so the first written pixel sets all four, and a page without
    // one leaves right below left for the test after the loop.
    int left = probe.width();
    int right = -1;
    int top = probe.height();
    int bottom = -1;
    for (int y = 0; y < probe.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(probe.constScanLine(y));
        for (int x = 0; x < probe.width(); ++x) {
            if (!differs(line[x]))
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < left || bottom < top)
        return page; // a blank page shows as it is
    const double factor = double(page.width()) / probe.width();
    const int margin = 4;
    // QRect takes both corners as inside the box. The margin is 4 pixels of the small copy, so 16
    // on a page four times as wide, and may reach past the page's edges, which the intersection
    // cuts back.
    QRect written(QPoint(int((left - margin) * factor), int((top - margin) * factor)),
        QPoint(int((right + margin + 1) * factor), int((bottom + margin + 1) * factor)));
    written = written.intersected(page.rect());
    // The top of the written part, in the cell's proportions.
    const int height
        = std::min(written.height(), int(std::ceil(written.width() * double(cell.height()) / cell.width())));
    written.setHeight(std::max(height, 1));
    return page.copy(written);
}

// Cached by session id together with the image's cacheKey, which changes when the image does, so a
// new thumbnail replaces the old pixmap while an ordinary rebuild of the list scales nothing.
// rebuildList drops the pixmaps of sessions that are gone. An empty result makes makeRow show a
// symbol instead.
QPixmap HistoryPane::thumbnailFor(const HistorySession& session)
{
    if (!session.thumbnail || session.thumbnail->isNull())
        return {};
    const qint64 key = session.thumbnail->cacheKey();
    const auto cached = m_thumbnails.constFind(session.id);
    if (cached != m_thumbnails.constEnd() && cached->first == key)
        return cached->second;
    const qreal ratio = devicePixelRatioF();
    const QSize cell(qRound(kThumbWidth * ratio), qRound(kThumbHeight * ratio));
    // A document's page is mostly margin: its written part is shown, from
    // the top, so the cell shows words rather than a blank middle.
    const QImage shown
        = session.pages && !session.pages->empty() ? writtenTop(*session.thumbnail, cell) : *session.thumbnail;
    // Fills the cell keeping its proportions; the overflow is cut off.
    const QImage scaled = shown.scaled(cell, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap pixmap(cell);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is altered and copied.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(cell)), 4 * ratio, 4 * ratio);
        painter.setClipPath(clip);
        // The scaled image covers the cell, so centring gives the side that sticks out a negative
        // offset. A 200 by 100 image for a 46 by 34 cell is scaled by 0.34 to 68 by 34 and drawn
        // at x = (46 - 68) / 2 = -11, losing 11 pixels on either side.
        painter.drawImage(
            QPointF((cell.width() - scaled.width()) / 2.0, (cell.height() - scaled.height()) / 2.0), scaled);
    }
    // Set only after painting, which works in device pixels; set earlier, the painter would scale
    // its coordinates by the ratio as well.
    pixmap.setDevicePixelRatio(ratio);
    m_thumbnails.insert(session.id, { key, pixmap });
    return pixmap;
}

// The title is the one label that takes mouse events, since eventFilter needs the double clicks on
// it; it carries the session's id as a property for that.
QWidget* HistoryPane::makeRow(const HistorySession& session, const QDateTime& now)
{
    auto* row = new QWidget(m_list);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 2, 8, 2);
    line->setSpacing(8);

    auto* thumb = new QLabel(row);
    thumb->setFixedSize(kThumbWidth, kThumbHeight);
    thumb->setAlignment(Qt::AlignCenter);
    QColor cellColour = DesignPalette::secondary();
    cellColour.setAlphaF(0.12f);
    thumb->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,%4); border-radius: 4px;")
                             .arg(cellColour.red())
                             .arg(cellColour.green())
                             .arg(cellColour.blue())
                             .arg(cellColour.alphaF()));
    const QPixmap pixmap = thumbnailFor(session);
    if (!pixmap.isNull())
        thumb->setPixmap(pixmap);
    else
        thumb->setPixmap(SystemSymbol::pixmap(QStringLiteral("doc.text"), 20, DesignPalette::secondary()));
    line->addWidget(thumb);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    // Titles and first lines longer than the pane end in an ellipsis: the
    // list never scrolls sideways nor widens the window.
    auto* title = new ElidedLabel(rowTitle(session), Qt::ElideRight, row);
    title->setObjectName(QStringLiteral("rowTitle"));
    QFont titleFont = DesignFonts::caption();
    titleFont.setWeight(QFont::Medium);
    title->setFont(titleFont);
    title->setProperty(kSessionProperty, session.id);
    // A double click on the title renames; the list still sees the clicks.
    title->installEventFilter(this);
    texts->addWidget(title);
    auto* subtitle
        = new ElidedLabel(session.subtitle.isEmpty() ? QStringLiteral("—") : session.subtitle, Qt::ElideRight, row);
    subtitle->setObjectName(QStringLiteral("rowSubtitle"));
    subtitle->setFont(captionSmall());
    DesignPalette::setForeground(subtitle, DesignPalette::secondary());
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);

    auto* time = new QLabel(row);
    time->setObjectName(QStringLiteral("rowTime"));
    time->setText(rowTime(session.date, now));
    time->setFont(captionSmall());
    DesignPalette::setForeground(time, DesignPalette::tertiary());
    line->addWidget(time);
    // The labels never take the clicks meant for the list's selection.
    for (QLabel* label : std::initializer_list<QLabel*> { thumb, subtitle, time })
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return row;
}

// Starts over on each change of the store. The flag is up while rows are cleared and selected
// again: otherwise clearing would report an empty selection, and listSelectionChanged would wipe
// the one in the window state from which the new rows are selected.
void HistoryPane::rebuildList()
{
    const auto& sessions = history().sessions();
    m_body->setCurrentWidget(sessions.empty() ? static_cast<QWidget*>(m_empty) : m_list);
    m_syncingSelection = true;
    m_list->clear();
    QSet<QUuid> present;
    const QDateTime moment = now();
    for (const HistorySession& session : sessions) {
        present.insert(session.id);
        auto* item = new QListWidgetItem(m_list);
        item->setData(Qt::UserRole, session.id);
        QWidget* row = makeRow(session, moment);
        // An item widget does not size its item, so the row's size is handed over here.
        item->setSizeHint(row->sizeHint());
        m_list->setItemWidget(item, row);
        if (m_state.historySelection().contains(session.id))
            item->setSelected(true);
    }
    m_syncingSelection = false;
    // erase returns the next iterator, so the loop moves on whether a pixmap is kept or dropped.
    for (auto it = m_thumbnails.begin(); it != m_thumbnails.end();)
        it = present.contains(it.key()) ? std::next(it) : m_thumbnails.erase(it);
    // Sessions that left the store leave the selection.
    QSet<QUuid> kept = m_state.historySelection();
    kept.intersect(present);
    if (kept != m_state.historySelection()) {
        // The rows already match, so the flag spares stateSelectionChanged from setting them
        // again. Its last step still runs: when a single selected session is left and it is not
        // the current one, it is opened.
        m_syncingSelection = true;
        m_state.setHistorySelection(kept);
        m_syncingSelection = false;
    }
}

void HistoryPane::listSelectionChanged()
{
    // Leaves out the changes the pane makes itself. A user's change goes to the window state,
    // whose signal then runs stateSelectionChanged and may open a session.
    if (m_syncingSelection)
        return;
    QSet<QUuid> ids;
    for (QListWidgetItem* item : m_list->selectedItems())
        ids.insert(item->data(Qt::UserRole).toUuid());
    m_state.setHistorySelection(ids);
}

void HistoryPane::stateSelectionChanged()
{
    const QSet<QUuid>& ids = m_state.historySelection();
    // The flag is raised round the loop because the list reports a change as rows are set one by
    // one, and listSelectionChanged would write a half-made selection back.
    if (!m_syncingSelection) {
        m_syncingSelection = true;
        for (int i = 0; i < m_list->count(); ++i) {
            QListWidgetItem* item = m_list->item(i);
            item->setSelected(ids.contains(item->data(Qt::UserRole).toUuid()));
        }
        m_syncingSelection = false;
    }
    // One session selected opens it, unless it is the one being edited: an
    // adopted capture or the session just opened is never replaced by its
    // stored copy.
    if (ids.size() == 1 && m_workspace.current().id != *ids.begin())
        restoreSession(*ids.begin());
}

// MARK: - Actions

void HistoryPane::restoreSession(const QUuid& id)
{
    const HistorySession* found = session(id);
    if (!found)
        return;
    // Makes the currentChanged handler leave the selection alone until the workspace has arrived
    // at the chosen session.
    m_restoring = true;
    m_workspace.restore(*found);
    m_restoring = false;
    if (const auto failure = m_workspace.restoreFailure())
        m_state.setExportError(*failure);
}

// A click inside a selection of several acts on all of it, a click elsewhere on that row alone.
// With A, B and C selected, a menu on B covers all three and one on D covers only D. The targets
// are gathered in the store's order, since the selection is a set and has none.
std::vector<QUuid> HistoryPane::menuTargets(const QUuid& clicked) const
{
    const QSet<QUuid>& selected = m_state.historySelection();
    if (!selected.contains(clicked) || selected.size() <= 1)
        return { clicked };
    std::vector<QUuid> targets;
    for (const HistorySession& session : history().sessions())
        if (selected.contains(session.id))
            targets.push_back(session.id);
    return targets;
}

// Restore and Rename act on the clicked row even when several are selected; Save and Delete act on
// all targets. Those are fixed when the menu is built, so a later change of selection does not
// alter them.
QMenu* HistoryPane::contextMenu(const QUuid& clicked, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const std::vector<QUuid> targets = menuTargets(clicked);
    const auto count = static_cast<qsizetype>(targets.size());
    connect(menu->addAction(QStringLiteral("Restore")), &QAction::triggered, this,
        [this, clicked] { restoreSession(clicked); });
    connect(menu->addAction(QStringLiteral("Rename…")), &QAction::triggered, this,
        [this, clicked] { startRename(clicked); });
    const QString saveText = count == 1 ? QStringLiteral("Save…") : QStringLiteral("Save %1 Selected…").arg(count);
    connect(menu->addAction(saveText), &QAction::triggered, this, [this, targets] {
        // Looked up only now, so a session that left the store since the menu opened is skipped.
        // Copies are passed on because the store may change while the save dialogs run.
        std::vector<HistorySession> sessions;
        for (const QUuid& id : targets)
            if (const HistorySession* found = session(id))
                sessions.push_back(*found);
        saveSessions(sessions);
    });
    const QString deleteText = count == 1 ? QStringLiteral("Delete") : QStringLiteral("Delete %1 Selected").arg(count);
    QAction* remove = menu->addAction(deleteText);
    remove->setObjectName(QStringLiteral("destructive"));
    connect(remove, &QAction::triggered, this, [this, targets] { deleteSessions(targets); });
    return menu;
}

void HistoryPane::saveSessions(const std::vector<HistorySession>& targets)
{
    const SessionSaver saver(m_savePrompt, m_folderPrompt);
    if (const auto failure = saver.save(targets))
        m_state.setExportError(*failure);
}

void HistoryPane::deleteSessions(const std::vector<QUuid>& targets)
{
    QSet<QUuid> ids;
    for (const QUuid& id : targets)
        ids.insert(id);
    m_workspace.deleteSessions(ids);
    // Drops the whole selection, even when the deleted row was outside it: deleting D through its
    // menu also deselects A and B.
    m_state.setHistorySelection({});
}

void HistoryPane::confirmErase()
{
    if (m_eraseConfirmation)
        return;
    const auto count = static_cast<qsizetype>(history().sessions().size());
    m_eraseConfirmation = new QMessageBox(QMessageBox::Warning, QStringLiteral("Erase all history?"),
        QStringLiteral("Erase all history?"), QMessageBox::NoButton, this);
    m_eraseConfirmation->setObjectName(QStringLiteral("eraseHistoryConfirmation"));
    m_eraseConfirmation->setInformativeText(
        QStringLiteral("Clears every redaction kept in history (the last %1 days). Can't be undone.")
            .arg(retentionDays()));
    // The number is counted when the question opens, while the click clears whatever the store
    // holds by then.
    QPushButton* erase = m_eraseConfirmation->addButton(
        QStringLiteral("Erase %1 redactions").arg(count), QMessageBox::DestructiveRole);
    m_eraseConfirmation->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    m_eraseConfirmation->setWindowModality(Qt::WindowModal);
    m_eraseConfirmation->setAttribute(Qt::WA_DeleteOnClose);
    // open returns without waiting for an answer, so the erasing hangs on this button's click;
    // Cancel leaves the history as it is.
    connect(erase, &QPushButton::clicked, this, [this] { history().clear(); });
    m_eraseConfirmation->open();
}

// Demands exactly one selected session and no open rename, which lets eventFilter take the first
// id without a check of its own.
bool HistoryPane::returnStartsRename() const
{
    if (m_renameDialog || m_state.historySelection().size() != 1)
        return false;
    // Return in the text being typed is a line break, not a rename.
    const QWidget* focus = QApplication::focusWidget();
    // A read-only text view takes no line breaks and does not stand in the way, whereas a line
    // edit does in either case. With no focus widget the casts give null and the rename goes
    // ahead.
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(focus); edit && !edit->isReadOnly())
        return false;
    if (const auto* edit = qobject_cast<const QTextEdit*>(focus); edit && !edit->isReadOnly())
        return false;
    if (qobject_cast<const QLineEdit*>(focus))
        return false;
    return true;
}

void HistoryPane::startRename(const QUuid& id)
{
    const HistorySession* found = session(id);
    if (!found || m_renameDialog)
        return;
    // open does not wait for the dialog, so the id is kept here for finishRename; by then the
    // session may have moved within the store or left it.
    m_renameTarget = id;
    m_renameDialog = new QDialog(this);
    m_renameDialog->setObjectName(QStringLiteral("renameDialog"));
    m_renameDialog->setWindowTitle(QStringLiteral("Rename"));
    m_renameDialog->setAttribute(Qt::WA_DeleteOnClose);
    m_renameDialog->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(m_renameDialog);
    auto* title = new QLabel(QStringLiteral("Rename"), m_renameDialog);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    m_renameField = new QLineEdit(m_renameDialog);
    m_renameField->setPlaceholderText(QStringLiteral("Name"));
    m_renameField->setText(found->name.value_or(QString()));
    m_renameField->selectAll();
    layout->addWidget(m_renameField);
    auto* buttons = new QDialogButtonBox(m_renameDialog);
    QPushButton* save = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    save->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, m_renameDialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, m_renameDialog, &QDialog::reject);
    // finished follows Save, Cancel and Escape alike, so the pending target is cleared whichever
    // way the dialog ends.
    connect(
        m_renameDialog, &QDialog::finished, this, [this](int result) { finishRename(result == QDialog::Accepted); });
    m_renameDialog->open();
    m_renameField->setFocus();
}

// Takes the pending id out before it renames, so a repeated call finds nothing to do. The field
// can still be read because deletion on close is deferred; its pointer is dropped afterwards, as
// the dialog takes the field with it. The text is passed on as typed, an empty one included.
void HistoryPane::finishRename(bool save)
{
    const auto target = m_renameTarget;
    m_renameTarget.reset();
    if (save && target && m_renameField)
        m_workspace.renameSession(*target, m_renameField->text());
    m_renameField = nullptr;
}

void HistoryPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Sessions that aged out while the pane was hidden go when it appears.
    applyRetention();
}

// Watches the list and the title of each row. Return without a modifier starts a rename and is
// swallowed, so the list does not act on it too. A double click on a title starts one as well but
// is passed on by returning false; the list has no id property, so double clicks reaching it fall
// through.
bool HistoryPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier
            && returnStartsRename()) {
            startRename(*m_state.historySelection().begin());
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        const QVariant id = watched->property(kSessionProperty);
        if (id.isValid()) {
            startRename(id.toUuid());
            return false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace veilbrook
