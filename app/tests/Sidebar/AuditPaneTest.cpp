/*
 * Drives an AuditPane over an AuditStore and checks which rows, banner, footer and buttons it
 * shows for each condition of the log on disk. Entries go in through record(), and the pane is
 * expected to follow the store without a refresh call. Tests that need a damaged, locked or
 * unopenable log first put a store on a folder of their own into m_audit, then make the model and
 * then the pane, as each is built on the one before. Failed saves are reported through the shared
 * MainWindowState.
 */
#include "Sidebar/AuditPane.h"

#include "DesignSystem/EmptyStateView.h"
#include "Foundation/MainWindowState.h"
#include "Support/WorkspaceTestSupport.h"
#include "VeilbrookAppKit/AuditEntry.h"
#include "VeilbrookAppKit/AuditLog.h"
#include "VeilbrookAppKit/InMemoryAuditAnchor.h"
#include "VeilbrookKit/SecretKeyStore.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QToolButton>

namespace veilbrook::test {
namespace {

class AuditPaneTest : public WorkspaceTest {
protected:
    // The save prompt is replaced by a lambda that notes the suggested name and answers with
    // m_savePath, so no file dialog opens. It captures the fixture, which has to outlive the pane.
    std::unique_ptr<AuditPane> makePane(WorkspaceModel& model)
    {
        auto pane = std::make_unique<AuditPane>(model, m_state);
        pane->setSavePrompt([this](const QString& suggested, const QString&) -> std::optional<QString> {
            m_suggested = suggested;
            return m_savePath;
        });
        return pane;
    }

    // Moves the fixture's clock before recording, since entries are stamped from m_now. Tests can
    // so give entries any time, even one earlier than the entry before; the clock stays where the
    // last call put it.
    void record(const QDateTime& at, const std::optional<QString>& artifact = std::nullopt)
    {
        m_now = at;
        m_audit->record(AuditAction::copy, AuditMedia::text, DetectionTier::deterministic, OutputMode::redact,
            { { QStringLiteral("name"), 2 } }, QStringLiteral("in"), QStringLiteral("out"), artifact);
    }

    MainWindowState m_state;
    // Empty until a test sets it, which the pane sees as a cancelled dialog.
    std::optional<QString> m_savePath;
    QString m_suggested;
};

TEST_F(AuditPaneTest, AnEmptyLogShowsItsPlaceholderWithoutDownloadOrClear)
{
    auto model = makeModel();
    auto pane = makePane(*model);
    // isVisibleTo() tells whether a widget would show if the pane did. isVisible() would be false
    // for all of them, as the pane is never put on screen here.
    EXPECT_TRUE(pane->emptyState()->isVisibleTo(pane.get()));
    EXPECT_EQ(pane->emptyState()->title(), QStringLiteral("No audit entries"));
    EXPECT_FALSE(pane->downloadButton()->isVisibleTo(pane.get()));
    EXPECT_FALSE(pane->clearButton()->isVisibleTo(pane.get()));
    EXPECT_TRUE(pane->bannerText().isEmpty());
    // Without entries there is no time range to put into the name.
    EXPECT_EQ(pane->auditFileName(), QStringLiteral("veilbrook-audit.json"));
}

TEST_F(AuditPaneTest, EntriesAreListedNewestFirstUnderAnIntactChainFooter)
{
    auto model = makeModel();
    auto pane = makePane(*model);
    const QDateTime start(QDate(2025, 1, 31), QTime(14, 25, 30), Qt::UTC);
    record(start);
    record(start.addDays(3), m_root.filePath(QStringLiteral("out/report.pdf")));

    ASSERT_EQ(pane->list()->count(), 2);
    const auto entries = m_audit->log()->entries();
    // The store keeps entries oldest first and the list turns them round, so row 0 is entries[1].
    // Each of these rows carries its entry's hash under Qt::UserRole, which ties it to the entry
    // whatever its text says.
    EXPECT_EQ(pane->list()->item(0)->data(Qt::UserRole).toString(), entries[1].entryHash());
    // The artifact was given as a full path; the row shows just its last part, in curly quotes.
    EXPECT_TRUE(pane->list()->item(0)->text().endsWith(QStringLiteral("saved as \u201Creport.pdf\u201D")))
        << pane->list()->item(0)->text().toStdString();
    EXPECT_FALSE(pane->list()->item(1)->text().contains(QStringLiteral("saved as")));
    EXPECT_FALSE(pane->list()->item(0)->toolTip().isEmpty());
    EXPECT_EQ(pane->footerText()->text(), QStringLiteral("Hash chain intact"));
    EXPECT_EQ(pane->footerCount()->text(), QStringLiteral("2"));
    EXPECT_TRUE(pane->downloadButton()->isVisibleTo(pane.get()));
    EXPECT_TRUE(pane->clearButton()->isVisibleTo(pane.get()));
    // The name holds the first and last entry times in UTC without colons: 31 January 14:25:30
    // plus three days is 3 February 14:25:30.
    EXPECT_EQ(pane->auditFileName(), QStringLiteral("veilbrook-audit_2025-01-31T142530Z_to_2025-02-03T142530Z.json"));
}

TEST_F(AuditPaneTest, DownloadWritesTheWholeLogAndReportsAFailedWriteByName)
{
    auto model = makeModel();
    auto pane = makePane(*model);
    const QDateTime start(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    // Recorded as 09:01:00, 09:00:00 and 09:00:30, so the order of recording is not the order of
    // time. The range in the file name has to come from the smallest and largest times; taken from
    // the first and last entries it would run from 090100Z to 090030Z.
    record(start.addSecs(60));
    record(start);
    record(start.addSecs(30));

    m_savePath = m_root.filePath(QStringLiteral("audit-export.json"));
    pane->downloadAudit();
    EXPECT_EQ(m_suggested, QStringLiteral("veilbrook-audit_2026-03-01T090000Z_to_2026-03-01T090100Z.json"));
    QFile file(*m_savePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonDocument json = QJsonDocument::fromJson(file.readAll());
    ASSERT_TRUE(json.isArray());
    EXPECT_EQ(json.array().size(), pane->footerCount()->text().toInt());
    // Still the three recorded above: saving a copy adds no entry of its own.
    EXPECT_EQ(m_audit->log()->entries().size(), 3u) << "the download is not audited";
    EXPECT_FALSE(m_state.exportError());

    // The folder "missing" is not there, so the file can't be created in it.
    m_savePath = m_root.filePath(QStringLiteral("missing/audit.json"));
    pane->downloadAudit();
    ASSERT_TRUE(m_state.exportError());
    // Only the start is compared, since the reason after the colon is not fixed by this test.
    EXPECT_TRUE(m_state.exportError()->startsWith(QStringLiteral("Couldn\u2019t save the audit log: ")))
        << m_state.exportError()->toStdString();

    // A cancelled panel says nothing.
    m_state.setExportError(std::nullopt);
    // The empty optional is the prompt's answer for a cancelled dialog. The error from the failed
    // save was removed first, or the check below would still find it.
    m_savePath.reset();
    pane->downloadAudit();
    EXPECT_FALSE(m_state.exportError());
}

TEST_F(AuditPaneTest, ClearLeavesOneLogClearedRowWithoutAsking)
{
    auto model = makeModel();
    auto pane = makePane(*model);
    record(m_now);
    record(m_now.addSecs(5));
    // When click() returns the log is already cleared, so no question can have come in between.
    // One row is left instead of none because the clearing is itself an entry.
    pane->clearButton()->click();
    ASSERT_EQ(pane->list()->count(), 1);
    EXPECT_TRUE(pane->list()->item(0)->text().startsWith(QStringLiteral("Log cleared")))
        << pane->list()->item(0)->text().toStdString();
    EXPECT_EQ(pane->footerCount()->text(), QStringLiteral("1"));
}

TEST_F(AuditPaneTest, AnUnopenableFileNeverOffersClearEvenWithEntries)
{
    // A folder where the log file should be cannot be opened as one.
    const QString folder = m_root.filePath(QStringLiteral("audit-unopenable"));
    ASSERT_TRUE(QDir().mkpath(QDir(folder).filePath(QStringLiteral("audit.json"))));
    m_audit = std::make_unique<AuditStore>(
        m_keys, folder, std::make_shared<InMemoryAuditAnchor>(std::nullopt, false), nullptr, [this] { return m_now; },
        [] { return QString(); });
    // Makes sure of the setup first, so that a failure further down is about the pane and not
    // about the store.
    ASSERT_TRUE(m_audit->isUnopenableOnDisk());
    auto model = makeModel();
    auto pane = makePane(*model);
    EXPECT_EQ(pane->bannerText(), QStringLiteral("The audit log on disk couldn't be opened."));
    EXPECT_FALSE(pane->clearButton()->isVisibleTo(pane.get()));

    // The new entry gives the download something to write, but it must not bring back the clear
    // button, which depends on the file as well as on the number of entries.
    record(m_now);
    EXPECT_TRUE(pane->downloadButton()->isVisibleTo(pane.get()));
    EXPECT_FALSE(pane->clearButton()->isVisibleTo(pane.get()));
    EXPECT_EQ(pane->bannerText(), QStringLiteral("The audit log on disk couldn't be opened."));
    // Neither opening the store nor recording may put a file in place of the folder.
    EXPECT_TRUE(QFileInfo(QDir(folder).filePath(QStringLiteral("audit.json"))).isDir());
}

TEST_F(AuditPaneTest, ATornLogSaysItIsSetAsideAndThatEntriesGoOnBeingSaved)
{
    const QString folder = m_root.filePath(QStringLiteral("audit-torn"));
    // Opens a new store on the same folder and keys, as a restart of the app would.
    auto open = [&] {
        m_audit = std::make_unique<AuditStore>(
            m_keys, folder, std::make_shared<InMemoryAuditAnchor>(std::nullopt, false), nullptr,
            [this] { return m_now; }, [] { return QString(); });
    };
    open();
    record(m_now);
    // An assignment in open() builds the new store before it destroys the old one. Dropping the
    // old one here makes sure that it is gone while the file is altered and when it is read again.
    m_audit.reset();
    QFile file(QDir(folder).filePath(QStringLiteral("audit.json")));
    ASSERT_TRUE(file.open(QIODevice::Append));
    // One byte after the last whole entry is too little to be another, so the log reads as cut off
    // inside an entry.
    file.write("\x5a", 1);
    file.close();
    open();
    ASSERT_TRUE(m_audit->isTornOnDisk());
    auto model = makeModel();
    auto pane = makePane(*model);
    EXPECT_EQ(pane->bannerText(), QStringLiteral("The audit log on disk stops part-way through an entry."));
    // The help has to tell both halves: the old file is kept, and new entries still reach the
    // disk. The text for a log that isn't being saved must not appear here.
    EXPECT_TRUE(pane->bannerHelp().contains(QStringLiteral("moved aside exactly as it is")));
    EXPECT_TRUE(pane->bannerHelp().contains(QStringLiteral("goes on being saved")));
    EXPECT_FALSE(pane->bannerHelp().contains(QStringLiteral("aren't being saved")));
    record(m_now);
    // Checked after a further record(), by which time the damaged file must have been set aside
    // under this name.
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("audit.json.corrupt"))));
}

TEST_F(AuditPaneTest, AnUnconfirmedTrailIsNotCalledBrokenButATamperedOneIs)
{
    const QString folder = m_root.filePath(QStringLiteral("audit-gap"));
    // Shared by every store that open() makes here, so it carries its value from one to the next.
    // The last step relies on that when it changes the anchor behind the store's back.
    auto anchor = std::make_shared<InMemoryAuditAnchor>(std::nullopt, false);
    auto open = [&] {
        m_audit = std::make_unique<AuditStore>(
            m_keys, folder, anchor, nullptr, [this] { return m_now; }, [] { return QString(); });
    };
    open();
    record(m_now);
    record(m_now);
    m_audit.reset();
    // What a write killed part-way leaves behind.
    QFile marker(QDir(folder).filePath(QStringLiteral("audit.json.unsynced")));
    // The marker is left empty: that it exists is enough.
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    open();
    {
        // Model and pane end with this block, before open() replaces the store they were made on.
        auto model = makeModel();
        auto pane = makePane(*model);
        EXPECT_EQ(pane->footerText()->text(), QStringLiteral("Hash chain intact, entries may be missing"));
        // Where the write stopped, above the newest entry, a row says so.
        ASSERT_EQ(pane->list()->count(), 3);
        // Three rows for two entries: the extra one is a notice, so it can't be selected and the
        // footer doesn't count it.
        EXPECT_EQ(pane->list()->item(0)->text(), QStringLiteral("Entries may be missing here"));
        EXPECT_FALSE(pane->list()->item(0)->flags() & Qt::ItemIsSelectable);
        EXPECT_EQ(pane->footerCount()->text(), QStringLiteral("2"));
    }
    // The anchor moved on without the file: an entry was cut off the end.
    anchor->write(QString(64, QLatin1Char('f')));
    // The value just written belongs to neither entry in the file, so the file no longer ends
    // where the anchor says. That is evidence against the trail, unlike the marker, which only
    // left its end in doubt.
    open();
    auto model = makeModel();
    auto pane = makePane(*model);
    EXPECT_EQ(pane->footerText()->text(), QStringLiteral("Hash chain broken"));
}

namespace {
// A keyring that does not answer: locked, or not running.
class UnansweringKeyStore : public SecretKeyStore {
public:
    // Throws instead of returning an empty key, so that "no answer" can be told from "no key".
    QByteArray key(const QString&) override { throw KeyStoreError::unexpectedStatus(-25308); }
};
// Goes with the key store above: a read brings no value and sets the reading's flag, and a write
// reports failure. With an ordinary in-memory anchor, half of the keyring would still seem to
// answer.
class UnansweringAnchor : public AuditAnchorStore {
public:
    AnchorReading read() override { return { std::nullopt, true }; }
    bool write(const QString&) override { return false; }
};
} // namespace

TEST_F(AuditPaneTest, ALockedKeyringIsToldApartFromALostKeyWithoutClearOrAnEmptyLog)
{
    const QString folder = m_root.filePath(QStringLiteral("audit-locked"));
    m_audit = std::make_unique<AuditStore>(
        m_keys, folder, std::make_shared<InMemoryAuditAnchor>(std::nullopt, false), nullptr, [this] { return m_now; },
        [] { return QString(); });
    // Puts real entries on disk, so that showing an empty log afterwards would be wrong.
    for (int i = 0; i < 3; ++i)
        record(m_now);
    // The same folder again, now with a key store and an anchor that both fail to answer.
    m_audit = std::make_unique<AuditStore>(
        std::make_shared<UnansweringKeyStore>(), folder, std::make_shared<UnansweringAnchor>(), nullptr,
        [this] { return m_now; }, [] { return QString(); });
    auto model = makeModel();
    auto pane = makePane(*model);
    EXPECT_EQ(pane->bannerText(),
        QStringLiteral("The audit log can't be opened: the keyring is locked or not running. Unlock it."));
    // Clearing would throw away entries that can be read again once the keyring is unlocked, so
    // neither the help nor a button may offer it.
    EXPECT_FALSE(pane->bannerHelp().contains(QStringLiteral("clear the log")));
    EXPECT_FALSE(pane->clearButton()->isVisibleTo(pane.get()));
    EXPECT_FALSE(pane->emptyState()->isVisibleTo(pane.get())) << "a shut log shown as an empty one";
    EXPECT_TRUE(pane->lockedState()->isVisibleTo(pane.get()));
    EXPECT_NE(pane->footerText()->text(), QStringLiteral("Hash chain broken"));

    // An entry made while the log is shut can be downloaded, but it doesn't bring the clear button
    // back.
    record(m_now);
    EXPECT_FALSE(pane->clearButton()->isVisibleTo(pane.get()));
    EXPECT_TRUE(pane->downloadButton()->isVisibleTo(pane.get()));
    // A third state beside intact and broken: without the key nothing can be said either way.
    EXPECT_EQ(pane->footerText()->text(), QStringLiteral("Hash chain can't be checked"));

    // A key that is gone is still told as such.
    m_audit = std::make_unique<AuditStore>(
        std::make_shared<InMemoryKeyStore>(QByteArray(32, 'z')), folder,
        std::make_shared<InMemoryAuditAnchor>(std::nullopt, false), nullptr, [this] { return m_now; },
        [] { return QString(); });
    // This key store does answer, but its key is not the one that sealed the entries. Unlocking
    // can't help here, so the banner is another one and clear is offered.
    auto lost = makeModel();
    auto lostPane = makePane(*lost);
    EXPECT_EQ(lostPane->bannerText(),
        QStringLiteral("The audit log on disk was sealed with a key this computer no longer has."));
    EXPECT_TRUE(lostPane->clearButton()->isVisibleTo(lostPane.get()));
}

TEST_F(AuditPaneTest, ASessionThatLeavesNoTraceSaysItIsNotAudited)
{
    QTemporaryDir root;
    const QByteArray savedState = qgetenv("XDG_STATE_HOME");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    QFile blocker(root.filePath(QStringLiteral("state")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folders would be stops even root
    blocker.close();
    // Both variables now name a regular file, so no folder can be made below either of them.
    qputenv("XDG_STATE_HOME", QFile::encodeName(blocker.fileName()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(blocker.fileName()));
    const QString parent = root.filePath(QStringLiteral("parent"));
    m_audit = std::make_unique<AuditStore>(
        m_keys, QDir(parent).filePath(QStringLiteral("VeilBrook")),
        std::make_shared<InMemoryAuditAnchor>(std::nullopt, true), nullptr, [this] { return m_now; },
        [] { return QString(); });
    // The parent becomes a file only after the store was built on it. Opening therefore finds
    // nothing wrong and the banner stays empty until the first record() has nowhere to write.
    QFile notAFolder(parent);
    ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
    notAFolder.close();
    auto model = makeModel();
    auto pane = makePane(*model);
    EXPECT_TRUE(pane->bannerText().isEmpty());
    record(m_now);
    EXPECT_EQ(pane->bannerText(), QStringLiteral("What you do now isn't being audited."));
    qputenv("XDG_STATE_HOME", savedState);
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    // qgetenv() returns a null array for an unset variable and an empty one for a variable set to
    // nothing. qputenv() would turn the first into the second, so a variable that was unset is
    // removed again.
    if (savedState.isNull())
        qunsetenv("XDG_STATE_HOME");
    if (savedRuntime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
}

TEST_F(AuditPaneTest, TheTeamInfoPopoverOffersTheContactLink)
{
    auto model = makeModel();
    auto pane = makePane(*model);
    pane->show();
    pane->infoButton()->click();
    // The popover is looked up after the click, and the label inside it by object name, since the
    // pane has no accessor for it in use here.
    ASSERT_TRUE(pane->teamInfo());
    auto* link = pane->teamInfo()->findChild<QLabel*>(QStringLiteral("auditContactLink"));
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->text().contains(QStringLiteral("mailto:veilbrook@quorvat.com?subject=Team%20audit%20log")));
    EXPECT_EQ(pane->teamInfo()->width(), 290);
}

} // namespace
} // namespace veilbrook::test
