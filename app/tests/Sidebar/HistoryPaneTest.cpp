/*
 * Checks how HistoryPane turns stored sessions into rows and how actions on those rows reach the
 * store and the workspace. Tests put sessions into m_history with seed(), and the pane lists them
 * in the store's order. The selection lives in MainWindowState and not in the list: setting one id
 * there restores that session into the model and lights its row, and when the model moves on to
 * another session a single selection is dropped. Dialogs open without blocking, so tests fill them
 * in directly and run processEvents() before looking at the result.
 */
#include "Sidebar/HistoryPane.h"

#include "DesignSystem/ElidedLabel.h"
#include "DesignSystem/EmptyStateView.h"
#include "Foundation/MainWindowState.h"
#include "Support/WorkspaceTestSupport.h"
#include "VeilbrookAppKit/HistoryCipher.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/AppPaths.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace veilbrook::test {
namespace {

class HistoryPaneTest : public WorkspaceTest {
protected:
    // The pane takes its time from m_now, so ages are counted from the fixture's clock and not
    // from the real one. Sessions that should be subject to the retention period on opening must
    // be seeded before this call, as it applies the period once.
    std::unique_ptr<HistoryPane> makePane(WorkspaceModel& model)
    {
        auto pane = std::make_unique<HistoryPane>(model, m_state, *m_defaults);
        pane->setClock([this] { return m_now; });
        pane->resize(340, 600);
        // What appearing on screen does.
        pane->applyRetention();
        return pane;
    }

    // Stores a session daysAgo days before m_now and returns a copy, which a test can alter and
    // upsert() again under the same id. An image session uses one small red picture as both
    // thumbnail and source and counts as final output. A text session gets no subtitle, which the
    // test for the dash relies on.
    HistorySession seed(const std::optional<QString>& name, bool image, int daysAgo = 0)
    {
        HistorySession session;
        session.id = QUuid::createUuid();
        session.date = m_now.addDays(-daysAgo);
        session.name = name;
        session.isImage = image;
        if (image) {
            session.thumbnail = solidPicture(Qt::red, 20, 10);
            session.sourceImage = session.thumbnail;
            session.isFinalOutput = true;
            session.subtitle = QStringLiteral("1 redacted");
        } else {
            session.text = QStringLiteral("[NAME_1] text");
        }
        m_history->upsert(session);
        return session;
    }

    // Returns the label's whole text, even where the row paints a shortened one. The row must
    // exist in the list.
    static QString title(const HistoryPane& pane, int row)
    {
        QWidget* widget = pane.list()->itemWidget(pane.list()->item(row));
        return widget->findChild<QLabel*>(QStringLiteral("rowTitle"))->text();
    }

    // Takes the menu over and deletes it, so the caller must not use the pointer again.
    static QStringList menuTexts(QMenu* menu)
    {
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << action->text();
        delete menu;
        return texts;
    }

    MainWindowState m_state;
};

TEST_F(HistoryPaneTest, LongNamesEndInAnEllipsisAndTheListNeverScrollsSideways)
{
    auto model = makeModel();
    seed(std::nullopt, false, 1);
    const QString name = QStringLiteral("Discharge summary for the cardiology follow-up visit with the Holter results");
    HistorySession session = seed(name, true);
    session.subtitle = QStringLiteral("12 redacted · names, dates of birth, record numbers and phone numbers");
    // The id is unchanged, so this replaces the session just seeded and the list still has two
    // rows.
    m_history->upsert(session);
    auto pane = makePane(*model);
    pane->show();
    // Row widths and shortened texts are settled only when the window has been laid out on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    QListWidget* list = pane->list();
    ASSERT_EQ(list->count(), 2);
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    // A hidden scroll bar can still have a range and be moved by the wheel. A maximum of 0 means
    // that there is nowhere to scroll to.
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    QWidget* row = list->itemWidget(list->item(0));
    EXPECT_LE(row->geometry().right(), list->viewport()->width());
    // The time stays in view at the row's end.
    auto* time = row->findChild<QLabel*>(QStringLiteral("rowTime"));
    // The label's own rectangle starts at 0, so its right corner has to be mapped into the
    // viewport before the two can be compared.
    EXPECT_LE(time->mapTo(list->viewport(), time->rect().topRight()).x(), list->viewport()->width());
    for (const char* labelName : { "rowTitle", "rowSubtitle" }) {
        auto* label = row->findChild<ElidedLabel*>(QString::fromLatin1(labelName));
        ASSERT_NE(label, nullptr) << labelName;
        // shownText() is what fits into the label, while text() keeps the full name, as the check
        // of the title below confirms.
        EXPECT_TRUE(label->shownText().endsWith(QStringLiteral("…"))) << label->shownText().toStdString();
    }
    EXPECT_EQ(title(*pane, 0), name);
    // The pane asks for no more than the left column's width.
    EXPECT_LE(pane->minimumSizeHint().width(), 260);
}

TEST_F(HistoryPaneTest, AnEmptyHistoryShowsItsPlaceholderAndNoEraseButton)
{
    auto model = makeModel();
    auto pane = makePane(*model);
    EXPECT_TRUE(pane->emptyState()->isVisibleTo(pane.get()));
    EXPECT_EQ(pane->emptyState()->title(), QStringLiteral("No history yet"));
    EXPECT_FALSE(pane->trashButton()->isVisibleTo(pane.get()));
    EXPECT_FALSE(pane->progressRow()->isVisibleTo(pane.get()));
    EXPECT_TRUE(pane->bannerText().isEmpty());
    EXPECT_EQ(pane->retentionButton()->text(), QStringLiteral("3d"));

    // The pane already exists at this point, so it has to notice the new session by itself.
    seed(QStringLiteral("One"), false);
    EXPECT_TRUE(pane->list()->isVisibleTo(pane.get()));
    EXPECT_TRUE(pane->trashButton()->isVisibleTo(pane.get()));
}

TEST_F(HistoryPaneTest, RetentionAppliesTheStoredPeriodAndCountsZeroAsThreeDays)
{
    // The two ages lie on either side of the period that the stored value leads to. A stored 0
    // counts as 3 days, so an age of 2 is kept and 4 is removed; 90 keeps 89 and removes 91. The
    // case of -1 also tries the limit itself: an age of exactly 3 days is still kept.
    struct Case {
        int stored;
        int keptAge;
        int removedAge;
        QString label;
    };
    const Case cases[] = { { 0, 2, 4, QStringLiteral("3d") }, { -1, 3, 4, QStringLiteral("3d") },
        { 7, 6, 8, QStringLiteral("7d") }, { 90, 89, 91, QStringLiteral("90d") } };
    auto model = makeModel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // The cases share one store, so what the last one kept must go before the count of 1 can
        // hold.
        m_history->clear();
        m_defaults->setValue(stored::settingHistoryRetentionDays, c.stored);
        const HistorySession kept = seed(std::nullopt, false, c.keptAge);
        seed(std::nullopt, false, c.removedAge);
        auto pane = makePane(*model);
        ASSERT_EQ(m_history->sessions().size(), 1u);
        EXPECT_EQ(m_history->sessions()[0].id, kept.id);
        EXPECT_EQ(pane->retentionButton()->text(), c.label);
    }

    // Choosing a shorter period applies it at once.
    auto pane = makePane(*model);
    // The last case left 90 in the defaults, so five days is well within the period until
    // setRetentionDays(3) makes it too old. The new period must also be written back, or the next
    // start would return to 90.
    m_history->clear();
    seed(std::nullopt, false, 5);
    pane->setRetentionDays(3);
    EXPECT_TRUE(m_history->sessions().empty());
    EXPECT_EQ(m_defaults->integerValue(stored::settingHistoryRetentionDays, 0), 3);
}

TEST_F(HistoryPaneTest, RowsShowNameOrKindADashForNoSubtitleAndTheDateForOlderSessions)
{
    auto model = makeModel();
    // Added as image, text, letter and listed the other way round. The last two carry the same
    // date, so among equals the one added later comes first.
    seed(std::nullopt, true, 1);
    seed(std::nullopt, false);
    seed(QStringLiteral("Letter"), true);
    auto pane = makePane(*model);
    ASSERT_EQ(pane->list()->count(), 3);
    EXPECT_EQ(title(*pane, 0), QStringLiteral("Letter"));
    EXPECT_EQ(title(*pane, 1), QStringLiteral("Text"));
    EXPECT_EQ(title(*pane, 2), QStringLiteral("Image"));
    QWidget* textRow = pane->list()->itemWidget(pane->list()->item(1));
    EXPECT_EQ(textRow->findChild<QLabel*>(QStringLiteral("rowSubtitle"))->text(), QStringLiteral("—"));

    // The real time will do here: rowTime() is given both moments, and only their distance in days
    // decides the form.
    const QDateTime today = QDateTime::currentDateTime();
    const QString timeOnly = HistoryPane::rowTime(today, today);
    const QString withDate = HistoryPane::rowTime(today.addDays(-2), today);
    EXPECT_EQ(timeOnly, QLocale().toString(today.time(), QLocale::ShortFormat));
    EXPECT_TRUE(withDate.startsWith(QLocale().toString(today.addDays(-2).date(), QLocale::ShortFormat)));
    // Two days earlier at the same time of day, so the dated form must end with exactly the text
    // used for today.
    EXPECT_TRUE(withDate.endsWith(timeOnly));
}

TEST_F(HistoryPaneTest, SelectingOneSessionRestoresItButNotTheOneBeingEditedOrSeveral)
{
    auto model = makeModel();
    const HistorySession first = seed(QStringLiteral("First"), false);
    const HistorySession second = seed(QStringLiteral("Second"), true);
    auto pane = makePane(*model);

    m_state.setHistorySelection({ first.id });
    EXPECT_EQ(model->current().id, first.id);
    EXPECT_EQ(model->redactedText(), first.text);
    // Row 1, because the second session was added later and stands above it.
    EXPECT_TRUE(pane->list()->item(1)->isSelected());

    // Several selected: nothing more is restored.
    m_state.setHistorySelection({ first.id, second.id });
    EXPECT_EQ(model->current().id, first.id);

    // The session being edited is not replaced by its stored copy.
    typeAndDetect(*model, QStringLiteral("Bob typed"));
    // Typing gave the workspace a session of its own, with an id that neither seeded session has.
    const auto editing = model->current().id;
    ASSERT_TRUE(editing);
    m_state.setHistorySelection({ *editing });
    EXPECT_EQ(model->inputText(), QStringLiteral("Bob typed"));

    // An identifier the store does not hold restores nothing.
    m_state.setHistorySelection({ QUuid::createUuid() });
    EXPECT_EQ(model->current().id, editing);

    // A click on a row selects and restores it.
    m_state.setHistorySelection({});
    // visualItemRect() answers in the viewport's coordinates, so the click is sent to the viewport
    // and not to the list.
    const QRect rect = pane->list()->visualItemRect(pane->list()->item(0));
    pane->show();
    QTest::mouseClick(pane->list()->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(m_state.historySelection(), QSet<QUuid> { second.id });
    EXPECT_EQ(model->current().id, second.id);
    // seed() marks image sessions as final output, and restoring has to bring that state back too.
    EXPECT_TRUE(model->isFinalized());
}

TEST_F(HistoryPaneTest, AFailedRestoreRaisesTheWindowAlertOnce)
{
    auto model = makeModel();
    HistorySession broken = seed(QStringLiteral("Broken"), true);
    // An image session without its source picture can still be listed by its thumbnail, but there
    // is nothing to open in the workspace.
    broken.sourceImage.reset();
    m_history->upsert(broken);
    auto pane = makePane(*model);
    int alerts = 0;
    // Counts only changes that leave an error standing; a change back to none adds 0. The same
    // failure reported twice would give 2.
    QObject::connect(&m_state, &MainWindowState::exportErrorChanged, [&] { alerts += m_state.exportError() ? 1 : 0; });
    pane->restoreSession(broken.id);
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(m_state.exportError(), QString::fromUtf8(WorkspaceModel::restoreUnreadable));
}

TEST_F(HistoryPaneTest, TheContextMenuActsOnTheSelectionOnlyWhenTheClickedRowIsPartOfIt)
{
    auto model = makeModel();
    const HistorySession a = seed(QStringLiteral("A"), true);
    const HistorySession b = seed(QStringLiteral("B"), false);
    const HistorySession c = seed(QStringLiteral("C"), false);
    const HistorySession d = seed(QStringLiteral("D"), true);
    auto pane = makePane(*model);
    // The selection is a set and has no order of its own, so the targets take theirs from the
    // store: a, b and c were added in turn and come back as c, b, a.
    m_state.setHistorySelection({ a.id, b.id, c.id });

    // The clicked row b is one of the three selected, so saving and deleting speak for all three.
    // Restore and Rename carry no number.
    EXPECT_EQ(menuTexts(pane->contextMenu(b.id, pane.get())),
        (QStringList { QStringLiteral("Restore"), QStringLiteral("Rename…"), QStringLiteral("Save 3 Selected…"),
            QStringLiteral("Delete 3 Selected") }));
    // In the store's order, newest first.
    EXPECT_EQ(pane->menuTargets(b.id), (std::vector<QUuid> { c.id, b.id, a.id }));
    // Row d lies outside the selection, so the menu is about d alone and the three selected rows
    // are left out of it.
    EXPECT_EQ(menuTexts(pane->contextMenu(d.id, pane.get())),
        (QStringList {
            QStringLiteral("Restore"), QStringLiteral("Rename…"), QStringLiteral("Save…"), QStringLiteral("Delete") }));
    EXPECT_EQ(pane->menuTargets(d.id), std::vector<QUuid> { d.id });
}

TEST_F(HistoryPaneTest, DeletingEmptiesTheWorkspaceOnlyForTheSessionBeingEditedAndClearsTheSelection)
{
    auto model = makeModel();
    const HistorySession other = seed(QStringLiteral("Other"), false);
    typeAndDetect(*model, QStringLiteral("Alice typed"));
    // Reads the id without a check, so typeAndDetect() must have given the workspace a session by
    // now.
    const QUuid editing = *model->current().id;
    auto pane = makePane(*model);

    m_state.setHistorySelection({ other.id, editing });
    // Only one of the two selected sessions is deleted, yet the whole selection goes. The typed
    // text stays, because the deleted session is not the one being edited.
    pane->deleteSessions({ other.id });
    EXPECT_EQ(model->inputText(), QStringLiteral("Alice typed"));
    EXPECT_TRUE(m_state.historySelection().isEmpty());

    // Now the edited session itself is deleted. Its text and id must leave the workspace too, or
    // the editor would go on with a session the store no longer has.
    pane->deleteSessions({ editing });
    EXPECT_TRUE(model->inputText().isEmpty());
    EXPECT_FALSE(model->current().id);
    EXPECT_TRUE(m_history->sessions().empty());
    EXPECT_TRUE(pane->emptyState()->isVisibleTo(pane.get()));
}

TEST_F(HistoryPaneTest, RenameTrimsAndABlankNameFallsBackToTheKind)
{
    auto model = makeModel();
    const HistorySession image = seed(QStringLiteral("Old"), true);
    auto pane = makePane(*model);

    // Returns with the dialog still open, which is what lets the test reach the field and close
    // the dialog itself.
    pane->startRename(image.id);
    ASSERT_TRUE(pane->renameDialog());
    EXPECT_EQ(pane->renameField()->text(), QStringLiteral("Old"));
    EXPECT_EQ(pane->renameField()->placeholderText(), QStringLiteral("Name"));
    // Blanks on both sides and a line break at the end, all of which must be gone from the stored
    // name.
    pane->renameField()->setText(QStringLiteral("  New name \n"));
    QTest::keyClick(pane->renameField(), Qt::Key_Return);
    // Lets whatever closing the dialog has queued run before the pane is asked about it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane->renameDialog());
    EXPECT_EQ(m_history->sessions()[0].name, QStringLiteral("New name"));
    EXPECT_EQ(title(*pane, 0), QStringLiteral("New name"));

    pane->startRename(image.id);
    pane->renameField()->setText(QStringLiteral("   "));
    pane->renameDialog()->accept();
    QCoreApplication::processEvents();
    // Only blanks were entered, so the stored name is absent and not an empty string. The row can
    // then show the kind, as it does for a session that never had a name.
    EXPECT_FALSE(m_history->sessions()[0].name);
    EXPECT_EQ(title(*pane, 0), QStringLiteral("Image"));

    // Cancel keeps the name.
    pane->startRename(image.id);
    pane->renameField()->setText(QStringLiteral("Ignored"));
    pane->renameDialog()->reject();
    QCoreApplication::processEvents();
    // The name was already absent before this dialog opened, so "Ignored" must not have reached
    // the store.
    EXPECT_FALSE(m_history->sessions()[0].name);
}

TEST_F(HistoryPaneTest, ReturnRenamesOnlyOneSelectedSessionWithNoRenameOpen)
{
    auto model = makeModel();
    const HistorySession a = seed(QStringLiteral("A"), true);
    const HistorySession b = seed(QStringLiteral("B"), true);
    auto pane = makePane(*model);
    // No row and then two rows: neither tells which session to rename. With one row the answer is
    // yes, until its rename dialog is open; a second Return then can't start another.
    EXPECT_FALSE(pane->returnStartsRename());
    m_state.setHistorySelection({ a.id, b.id });
    EXPECT_FALSE(pane->returnStartsRename());
    m_state.setHistorySelection({ a.id });
    EXPECT_TRUE(pane->returnStartsRename());
    pane->startRename(a.id);
    EXPECT_FALSE(pane->returnStartsRename());
    pane->renameDialog()->reject();
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane->returnStartsRename());
}

TEST_F(HistoryPaneTest, ReturnTypedInTheEditorStaysALineBreakWithASessionSelected)
{
    auto model = makeModel();
    const HistorySession a = seed(QStringLiteral("A"), true);
    // Pane and editor share one window, so a Return shortcut that covered the whole window would
    // be caught here. Both are children of the window and are deleted with it.
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* pane = new HistoryPane(*model, m_state, *m_defaults, &window);
    auto* editor = new QPlainTextEdit(&window);
    layout->addWidget(pane);
    layout->addWidget(editor);
    window.show();
    window.activateWindow();
    // Key focus needs an active window; without one the key press below would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    m_state.setHistorySelection({ a.id });

    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_Return);
    // The line break shows that the key reached the editor, and the missing dialog that the pane
    // did not act on it as well.
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("\n"));
    EXPECT_FALSE(pane->renameDialog());
}

TEST_F(HistoryPaneTest, TheProgressRowShowsForMoreThanOneItemAndCancelOnlyForAFolderBatch)
{
    auto model = makeModel();
    auto pane = makePane(*model);
    // Sets the progress numbers directly, so no import has to run. With 0 of 1 there is a single
    // item and no row; with 1 of 3 the row reads "Redacting 1 of 3…".
    WorkspaceModelTestAccess::setBulkImport(*model, std::pair { 0, 1 });
    EXPECT_FALSE(pane->progressRow()->isVisibleTo(pane.get()));
    WorkspaceModelTestAccess::setBulkImport(*model, std::pair { 1, 3 });
    EXPECT_TRUE(pane->progressRow()->isVisibleTo(pane.get()));
    EXPECT_EQ(pane->progressLabel()->text(), QStringLiteral("Redacting 1 of 3…"));
    EXPECT_FALSE(pane->cancelButton()->isVisibleTo(pane.get()));

    // The same progress numbers as before: only the running folder batch makes the cancel button
    // appear.
    model->folderBatch().setRunning(true);
    EXPECT_TRUE(pane->cancelButton()->isVisibleTo(pane.get()));
    pane->cancelButton()->click();
    EXPECT_TRUE(model->folderBatch().cancelled());

    WorkspaceModelTestAccess::setBulkImport(*model, std::nullopt);
    EXPECT_FALSE(pane->progressRow()->isVisibleTo(pane.get()));
}

TEST_F(HistoryPaneTest, EraseAllAsksFirstAndKeepsTheOpenSession)
{
    auto model = makeModel();
    seed(QStringLiteral("A"), true);
    seed(QStringLiteral("B"), false);
    // The typed text is kept as a session too, which with the two seeded ones makes the three
    // named on the erase button.
    typeAndDetect(*model, QStringLiteral("Alice here"));
    const auto editing = model->current().id;
    auto pane = makePane(*model);

    // The click returns while the question is still open, and nothing has been erased yet.
    pane->trashButton()->click();
    QMessageBox* confirmation = pane->eraseConfirmation();
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(confirmation->text(), QStringLiteral("Erase all history?"));
    EXPECT_EQ(confirmation->informativeText(),
        QStringLiteral("Clears every redaction kept in history (the last 3 days). Can't be undone."));
    // Found by its text, which also checks the count. With any other wording the pointer stays
    // null and the assertion stops the test before the click.
    QPushButton* erase = nullptr;
    for (QAbstractButton* button : confirmation->buttons())
        if (button->text() == QStringLiteral("Erase 3 redactions"))
            erase = qobject_cast<QPushButton*>(button);
    ASSERT_TRUE(erase);
    erase->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_history->sessions().empty());
    // The store is empty, but the workspace keeps both the id and the text of the session that is
    // open.
    EXPECT_EQ(model->current().id, editing);
    EXPECT_EQ(model->inputText(), QStringLiteral("Alice here"));
}

TEST_F(HistoryPaneTest, AStoreWithoutItsKeyShowsTheEncryptionBanner)
{
    m_history = std::make_unique<HistoryStore>();
    // Passing no key is how the store learns that the key could not be read.
    m_history->adoptKey(std::nullopt);
    // Made after the store was replaced, so that model and pane work on the one without a key.
    auto model = makeModel();
    auto pane = makePane(*model);
    EXPECT_EQ(pane->bannerText(),
        QStringLiteral("History isn't being saved. Its encryption key couldn't be read from the keyring."));
}

TEST_F(HistoryPaneTest, AnUnreadableHistorySaysWhereItIsKeptAndThatAChangedKeyringIsTheLikelyCause)
{
    const QString file = AppPaths::appDataDir() + QStringLiteral("/history.json");
    QDir().mkpath(AppPaths::appDataDir());
    QFile sealed(file);
    ASSERT_TRUE(sealed.open(QIODevice::WriteOnly));
    // The content is a valid empty list, properly sealed; only the key differs from the one in
    // m_keys. What fails is therefore the opening of the seal and not the reading of the list.
    sealed.write(HistoryCipher(QByteArray(32, '\x31')).seal("[]")); // another keyring's key
    sealed.close();
    m_history = std::make_unique<HistoryStore>(*m_keys);
    // The file is read here and not on construction of the pane, so the reset has to be known
    // before the pane is made.
    m_history->load();
    ASSERT_TRUE(m_history->historyWasReset());
    auto model = makeModel();
    auto pane = makePane(*model);
    EXPECT_EQ(pane->bannerText(),
        QStringLiteral("Earlier history couldn't be read and was set aside. New redactions save normally."));
    const QString help = pane->bannerHelp();
    // The help names the full path of the file set aside, so that a user can find it.
    EXPECT_TRUE(help.contains(file + QStringLiteral(".corrupt"))) << help.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral("keyring changed"))) << help.toStdString();
    // The file was neither removed nor cut short, so the help must not give either as the reason.
    EXPECT_FALSE(help.contains(QStringLiteral("deleted"))) << help.toStdString();
    EXPECT_FALSE(help.contains(QStringLiteral("interrupted write"))) << help.toStdString();
}

TEST_F(HistoryPaneTest, TheHighlightFollowsTheSessionOnScreenAndGoesWhenItMovesOn)
{
    auto model = makeModel();
    const HistorySession first = seed(QStringLiteral("First"), false);
    auto pane = makePane(*model);
    m_state.setHistorySelection({ first.id });
    ASSERT_EQ(model->current().id, first.id);
    EXPECT_TRUE(pane->list()->item(0)->isSelected());

    // Another session on screen (a new redaction, then new input): the old
    // row is no longer lit.
    model->clear();
    // The new text gets a session id of its own, so the selected row no longer stands for what is
    // on screen.
    typeAndDetect(*model, QStringLiteral("Call Dana Whitcombe today"));
    ASSERT_NE(model->current().id, first.id);
    EXPECT_TRUE(m_state.historySelection().isEmpty());
    for (int row = 0; row < pane->list()->count(); ++row)
        EXPECT_FALSE(pane->list()->item(row)->isSelected()) << row;

    // Several rows chosen for an action stay chosen.
    const HistorySession second = seed(QStringLiteral("Second"), true);
    // A selection of two was never a sign of what is on screen, so clearing the workspace must
    // leave it alone.
    m_state.setHistorySelection({ first.id, second.id });
    model->clear();
    EXPECT_EQ(m_state.historySelection(), (QSet<QUuid> { first.id, second.id }));
}

TEST_F(HistoryPaneTest, ADocumentsThumbnailShowsTheWrittenTopOfItsFirstPage)
{
    // A letter-sized page: wide margins, a few dark lines of text near the top.
    QImage page(1224, 1584, QImage::Format_RGBA8888_Premultiplied);
    // 1224 by 1584 is 8.5 by 11 inches at 144 pixels to the inch.
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        // Six bars, 18 high and 40 apart, fill the page from y = 180 to 398. Even ones end at x =
        // 850 and odd ones at 1000, so the right edge is uneven, as in real text.
        for (int line = 0; line < 6; ++line)
            painter.fillRect(150, 180 + line * 40, 700 + (line % 2) * 150, 18, Qt::black);
    }
    const QImage top = HistoryPane::writtenTop(page, QSize(46, 34));
    ASSERT_FALSE(top.isNull());
    // The page is 1224 wide, so a result below 1100 shows that some of the margin was cut away.
    EXPECT_LT(top.width(), 1100);
    // The cell shows ink, not a blank stretch of paper.
    const QImage cell = top.scaled(46, 34, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_Grayscale8);
    int dark = 0;
    for (int y = 0; y < cell.height(); ++y)
        for (int x = 0; x < cell.width(); ++x)
            dark += cell.pixelColor(x, y).lightness() < 200 ? 1 : 0;
    // A cell of 46 by 34 has 1564 pixels, so more than 156 of them must be dark.
    EXPECT_GT(dark, 46 * 34 / 10);
    // A blank page is shown as it is.
    QImage blank(200, 300, QImage::Format_RGBA8888_Premultiplied);
    blank.fill(Qt::white);
    // With no ink there is nothing to crop to, and the picture keeps its full 200 by 300.
    EXPECT_EQ(HistoryPane::writtenTop(blank, QSize(46, 34)).size(), blank.size());
}

} // namespace
} // namespace veilbrook::test
