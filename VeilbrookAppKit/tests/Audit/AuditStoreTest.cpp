/*
 * Runs the audit store as a whole against a temporary folder, with key and anchor held in memory,
 * and checks what starting, recording, clearing and closing leave behind. Within a test the stores
 * share the folder and, unless another is passed in, the anchor, so closing one store and opening
 * the next plays a restart; files or anchor are altered in between. A separate AuditPersistence
 * then reads the result from disk. When the log found at start contradicts the anchor or cannot be
 * trusted, new entries are still taken but the anchor stays frozen until the trail is cleared.
 */
#include "VeilbrookAppKit/AuditStore.h"

#include "Support/AuditTestSupport.h"
#include "VeilbrookAppKit/AesGcm.h"
#include "VeilbrookAppKit/InMemoryAuditAnchor.h"
#include "VeilbrookAppKit/Sha256.h"
#include "VeilbrookKit/SecretKeyStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// Counts how often the anchor is consulted. The count goes up before the read is passed on, so a
// read that fails is counted as well.
class CountingAnchor : public InMemoryAuditAnchor {
public:
    using InMemoryAuditAnchor::InMemoryAuditAnchor;
    AnchorReading read() override
    {
        ++reads;
        return InMemoryAuditAnchor::read();
    }
    int reads = 0;
};

class AuditStoreTest : public ::testing::Test {
protected:
    // Without an anchor argument the store gets the fixture's own, so what it writes is still
    // there for the next store.
    std::unique_ptr<AuditStore> open(std::shared_ptr<AuditAnchorStore> withAnchor = nullptr,
        QByteArray key = auditKey(), QString user = QStringLiteral("Ada Lovelace"))
    {
        // The clock lambda reads the fixture's now at each call, so a test can move the time of a
        // store that is already open. The user name is copied into its lambda and stays fixed.
        return std::make_unique<AuditStore>(
            std::make_shared<InMemoryKeyStore>(key), dir.path(), withAnchor ? withAnchor : anchor, nullptr,
            [this] { return now; }, [user] { return user; });
    }
    AuditEntry recordCopy(AuditStore& store)
    {
        // The clock moves on a minute first, so entries recorded one after the other get
        // different, rising times.
        now = now.addSecs(60);
        return store.record(AuditAction::copy, AuditMedia::text, DetectionTier::deterministic, OutputMode::redact,
            { { QStringLiteral("name"), 1 } }, sha256Hex(QStringLiteral("input")));
    }
    QString path(const char* name = AuditPersistence::fileName) const
    {
        return dir.filePath(QString::fromLatin1(name));
    }
    // Reads with the standard key and the fixture's anchor, even when the store under test was
    // opened with others.
    AuditPersistence files() const { return AuditPersistence(dir.path(), auditKey(), anchor); }
    // In each call below, verified is the opposite of unknown. The three flags between them name
    // the trouble with the file; they are all false when the doubt comes from the chain, the
    // anchor or the marker.
    void expectFlags(const AuditStore& store, bool unknown, bool locked, bool torn, bool unopenable, bool verified)
    {
        EXPECT_EQ(store.integrityUnknown(), unknown);
        EXPECT_EQ(store.isLockedOnDisk(), locked);
        EXPECT_EQ(store.isTornOnDisk(), torn);
        EXPECT_EQ(store.isUnopenableOnDisk(), unopenable);
        EXPECT_EQ(store.isVerified(), verified);
    }
    // Checks the full result of a clear: one entry that records the clearing itself, starting a
    // new chain at sequence 0, anchored, written to a sealed file and with no marker left.
    void expectClearedLog(const AuditStore& store)
    {
        const auto entries = store.log()->entries();
        // A failed ASSERT leaves this helper only; the test that called it goes on.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].action(), QStringLiteral("cleared"));
        EXPECT_EQ(entries[0].tier(), QStringLiteral("n/a"));
        EXPECT_EQ(entries[0].inputType(), QStringLiteral("text"));
        EXPECT_EQ(entries[0].outputMode(), QStringLiteral("redact"));
        EXPECT_EQ(entries[0].sequence(), 0);
        EXPECT_EQ(entries[0].previousHash(), AuditLog::genesis);
        // There is no input to fingerprint when a log is cleared, so the hash of a fixed text
        // fills the field.
        EXPECT_EQ(entries[0].inputFingerprint(), sha256Hex(QStringLiteral("audit:cleared")));
        // The clearing entry names no user, although the store was opened with one.
        EXPECT_FALSE(entries[0].user());
        EXPECT_EQ(anchor->read().hash, entries[0].entryHash());
        const auto state = files().load();
        ASSERT_EQ(state.kind, AuditFileState::Kind::sealed);
        EXPECT_EQ(state.log->entries(), entries);
        EXPECT_FALSE(files().hasUnfinishedWrite());
    }

    QTemporaryDir dir;
    std::shared_ptr<InMemoryAuditAnchor> anchor = std::make_shared<InMemoryAuditAnchor>(std::nullopt, false);
    QDateTime now = at("2025-01-31T14:25:30Z");
};

} // namespace

TEST_F(AuditStoreTest, FirstStartIsVerifiedAndTheFirstEntryCreatesTheFile)
{
    auto store = open();
    // With neither a file nor an anchored head there is nothing that could disagree, so the first
    // start counts as verified.
    expectFlags(*store, false, false, false, false, true);
    EXPECT_EQ(store->log()->count(), 0u);
    // Opening alone does not create the file; the first recorded entry does.
    EXPECT_FALSE(QFileInfo::exists(path()));

    const AuditEntry entry = store->record(AuditAction::export_, AuditMedia::image, DetectionTier::foundationModel,
        OutputMode::pseudonymise, { { QStringLiteral("face"), 2 } }, QStringLiteral("in"), QStringLiteral("out"),
        QStringLiteral("/home/ada/Pictures/redacted.png"),
        RedactionSource { RedactionSource::Kind::window, QStringLiteral("Editor") });
    EXPECT_EQ(entry.action(), QStringLiteral("export"));
    EXPECT_EQ(entry.inputType(), QStringLiteral("image"));
    EXPECT_EQ(entry.tier(), QStringLiteral("foundationModel"));
    EXPECT_EQ(entry.outputMode(), QStringLiteral("pseudonymise"));
    EXPECT_EQ(entry.timestamp(), now);
    EXPECT_EQ(entry.user(), QStringLiteral("Ada Lovelace"));
    // The store was given a full path and keeps its last part, so the folders do not end up in the
    // trail.
    EXPECT_EQ(entry.sourceName(), QStringLiteral("redacted.png"));
    EXPECT_EQ(entry.sourceKind(), QStringLiteral("window"));
    EXPECT_EQ(entry.sourceApp(), QStringLiteral("Editor"));
    EXPECT_EQ(anchor->read().hash, entry.entryHash());
    EXPECT_EQ(files().load().log->entries(), std::vector<AuditEntry> { entry });
    EXPECT_FALSE(files().hasUnfinishedWrite());
    expectFlags(*store, false, false, false, false, true);

    // The first store is still open here. The second can see the entry because it was written when
    // it was recorded and not held back until exit.
    auto reopened = open();
    expectFlags(*reopened, false, false, false, false, true);
    EXPECT_EQ(reopened->log()->entries(), std::vector<AuditEntry> { entry });
}

TEST_F(AuditStoreTest, EmptyUserNameAndNoSourceLeaveTheFieldsOut)
{
    auto store = open(nullptr, auditKey(), QString());
    const AuditEntry entry = recordCopy(*store);
    // The store turns an empty user name into an absent field and does not record an empty text.
    EXPECT_FALSE(entry.user());
    EXPECT_FALSE(entry.sourceName());
    EXPECT_FALSE(entry.sourceKind());
    EXPECT_FALSE(entry.sourceApp());
    EXPECT_FALSE(entry.outputFingerprint());
}

TEST_F(AuditStoreTest, OlderFormsAreMigratedWithoutMovingTheAnchor)
{
    const auto legacy = sampleLog(2);
    const std::vector<std::pair<const char*, QByteArray>> forms = {
        { "plain",
            "[" + AuditLog::recordJson(legacy->entries()[0]) + "," + AuditLog::recordJson(legacy->entries()[1]) + "]" },
        { "sealed whole log", legacy->encrypted(auditKey()) },
    };
    for (const auto& [name, bytes] : forms) {
        SCOPED_TRACE(name);
        writeAll(path(), bytes);
        // The anchor is set to the head of the old log, so the chain can be confirmed before and
        // after the conversion.
        anchor->write(legacy->headHash());
        {
            auto store = open();
            expectFlags(*store, false, false, false, false, true);
            EXPECT_EQ(store->log()->entries(), legacy->entries());
        }
        // Migration changes how the entries are packed and not the entries, so their hashes stay
        // the same and the anchored head still fits.
        EXPECT_EQ(anchor->read().hash, legacy->headHash());
        const auto state = files().load();
        ASSERT_EQ(state.kind, AuditFileState::Kind::sealed);
        EXPECT_EQ(state.log->entries(), legacy->entries());
        // This start reads the new form, which shows that the converted file stands on its own.
        auto again = open();
        expectFlags(*again, false, false, false, false, true);
    }
}

TEST_F(AuditStoreTest, EmptyOlderLogLeavesNoTornFileBehind)
{
    // Converting an empty log would leave the magic alone, and a file like that loads as
    // unreadable. The old file is therefore moved aside, and the next start finds none.
    for (const QByteArray& bytes : { QByteArray("[]"), AesGcm::seal("[]", auditKey()) }) {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        // The entry recorded at the end of the previous round moved the anchor; a leftover head
        // would make the next empty log look as if entries were missing.
        anchor = std::make_shared<InMemoryAuditAnchor>(std::nullopt, false);
        writeAll(path(), bytes);
        {
            auto store = open();
            expectFlags(*store, false, false, false, false, true);
        }
        EXPECT_FALSE(QFileInfo::exists(path()));
        EXPECT_EQ(readAll(path(AuditPersistence::corruptName)), bytes);
        auto again = open();
        expectFlags(*again, false, false, false, false, true);
        // The first entry after that creates a proper sealed file, as on a first start.
        recordCopy(*again);
        EXPECT_EQ(files().load().kind, AuditFileState::Kind::sealed);
        expectFlags(*again, false, false, false, false, true);
    }
}

TEST_F(AuditStoreTest, TornFileIsSetAsideAndNewEntriesGoToAFreshFile)
{
    const auto log = sampleLog(3);
    // Five bytes cut from the end tear the third record and leave the first two readable.
    const QByteArray torn = auditFile(sealedBodies(*log, auditKey())).chopped(5);
    writeAll(path(), torn);
    auto store = open();
    expectFlags(*store, true, false, true, false, false);
    EXPECT_EQ(store->log()->count(), 2u);
    EXPECT_EQ(readAll(path()), torn); // nothing is touched before there is something to write

    recordCopy(*store);
    // The new file takes the two recovered entries along with the new one, so it holds 3, and the
    // torn bytes are kept under the side name.
    EXPECT_EQ(store->log()->count(), 3u);
    EXPECT_EQ(readAll(path(AuditPersistence::corruptName)), torn);
    const auto fresh = files().load();
    ASSERT_EQ(fresh.kind, AuditFileState::Kind::sealed);
    EXPECT_EQ(fresh.log->entries(), store->log()->entries());
    EXPECT_EQ(anchor->read().hash, std::nullopt); // frozen
    // The file on disk is whole by now, yet the flags still tell that this run began with a torn
    // one; clearing is what resets them.
    expectFlags(*store, true, false, true, false, false);

    const QByteArray freshBytes = readAll(path());
    store->clear();
    expectFlags(*store, false, false, false, false, true);
    EXPECT_EQ(readAll(path(AuditPersistence::corruptName)), torn);
    // Clearing also keeps the file it replaces. The plain side name is already taken by the torn
    // file, so this one gets .2.
    EXPECT_EQ(readAll(path(AuditPersistence::corruptName) + QStringLiteral(".2")), freshBytes);
    expectClearedLog(*store);
}

TEST_F(AuditStoreTest, FileUnderAnotherKeyIsLockedAndClearingMovesItAside)
{
    const auto log = sampleLog(2);
    const QByteArray foreign = auditFile(sealedBodies(*log, auditKey('z')));
    writeAll(path(), foreign);
    // The anchor matches the log in the file, so the key is the single thing that does not fit.
    anchor->write(log->headHash());
    auto store = open();
    expectFlags(*store, true, true, false, false, false);
    EXPECT_EQ(store->log()->count(), 0u);
    recordCopy(*store);
    // A store that cannot read the file must not add to it: its entry stays in memory and the
    // locked bytes are left as they were.
    EXPECT_EQ(readAll(path()), foreign);
    EXPECT_EQ(anchor->read().hash, log->headHash()); // frozen
    EXPECT_TRUE(files().hasUnfinishedWrite()); // the next start knows the file lacks an entry

    store->clear();
    expectFlags(*store, false, false, false, false, true);
    // The locked file is kept in full, so whoever has its key can still open it after the clear.
    EXPECT_EQ(readAll(path(AuditPersistence::corruptName)), foreign);
    expectClearedLog(*store);
}

TEST_F(AuditStoreTest, UnopenableFileIsMovedAsideNotReplacedByClear)
{
    // The inner folder makes this one non-empty, so it cannot simply be replaced by a file. It
    // also shows later that the contents moved along.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("audit.json/inner")));
    auto store = open();
    expectFlags(*store, true, false, false, true, false);
    recordCopy(*store);
    // Recording neither fails loudly nor touches what stands in the file's place.
    EXPECT_TRUE(QFileInfo(path()).isDir());

    store->clear();
    expectFlags(*store, false, false, false, false, true);
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("audit.json.corrupt/inner"))).isDir());
    expectClearedLog(*store);
}

TEST_F(AuditStoreTest, DeletedFileWithAnAnchoredHeadStaysUnverifiedUntilCleared)
{
    {
        auto store = open();
        recordCopy(*store);
        recordCopy(*store);
    }
    // The head is copied out before the file is deleted, to compare it after further entries.
    const QString head = *anchor->read().hash;
    QFile::remove(path());
    {
        auto store = open();
        // A missing file alone would look like a first start. The anchored head is what shows that
        // there used to be a log.
        expectFlags(*store, true, false, false, false, false);
        ASSERT_TRUE(store->chainBreak());
        EXPECT_EQ(store->chainBreak()->reason, AuditChainBreak::Reason::head);
        recordCopy(*store);
        // Had the new entry been anchored, the next start would find a one-entry log that fits its
        // anchor, and the deletion would no longer show.
        EXPECT_EQ(anchor->read().hash, head);
        EXPECT_EQ(files().load().log->count(), 1u);
    }
    // The doubt outlasts a restart, since the file with its single entry still does not lead to
    // the anchored head.
    auto store = open();
    expectFlags(*store, true, false, false, false, false);
    store->clear();
    expectFlags(*store, false, false, false, false, true);
}

TEST_F(AuditStoreTest, TruncatedLogWithAnIntactAnchorIsDetected)
{
    {
        auto store = open();
        for (int i = 0; i < 3; ++i)
            recordCopy(*store);
    }
    // Cut exactly after the second record: the file itself reads cleanly.
    const auto entries = files().load().log->entries();
    AuditLog firstTwo({ entries[0], entries[1] });
    // The shortened log is sealed with the right key, so neither decryption nor the links between
    // its entries can reveal the cut.
    writeAll(path(), auditFile(sealedBodies(firstTwo, auditKey())));
    auto store = open();
    EXPECT_EQ(store->log()->count(), 2u);
    expectFlags(*store, true, false, false, false, false);
    // Entries 0 and 1 are sound. Position 2, one past the last of them, says that the fault lies
    // at the end, where the anchored head should have been reached.
    EXPECT_EQ(store->chainBreak(), (AuditChainBreak { 2, AuditChainBreak::Reason::head }));
}

TEST_F(AuditStoreTest, TamperedEntryInTheMiddleFailsVerificationAtItsPosition)
{
    {
        auto store = open();
        for (int i = 0; i < 4; ++i)
            recordCopy(*store);
    }
    auto entries = files().load().log->entries();
    AuditEntryCore changed = entries[1].core();
    changed.entityCounts[QStringLiteral("name")] = 0;
    // The content changes but the old hash is kept, so computing the hash again gives a different
    // value. Since the file is sealed with the right key, it still opens.
    entries[1] = AuditEntry(changed, entries[1].entryHash());
    writeAll(path(), auditFile(sealedBodies(AuditLog(entries), auditKey())));

    auto store = open();
    expectFlags(*store, true, false, false, false, false);
    EXPECT_EQ(store->chainBreak(), (AuditChainBreak { 1, AuditChainBreak::Reason::entryHash }));
    const QString head = *anchor->read().hash;
    recordCopy(*store);
    EXPECT_EQ(anchor->read().hash, head); // never re-anchored over a broken chain
}

TEST_F(AuditStoreTest, AnchorReadErrorIsNotTakenForAMissingAnchor)
{
    {
        auto store = open();
        recordCopy(*store);
        recordCopy(*store);
    }
    const QString head = *anchor->read().hash;
    // The file loses its last entry while the keyring is locked.
    const auto entries = files().load().log->entries();
    writeAll(path(), auditFile(sealedBodies(AuditLog({ entries[0] }), auditKey())));
    // From here on the anchor's head exists but cannot be read, which has to be kept apart from an
    // anchor that holds nothing.
    anchor->setFailReads(true);

    auto store = open();
    expectFlags(*store, true, false, false, false, false);
    recordCopy(*store);
    anchor->setFailReads(false);
    // If the failed read had counted as a missing head, the store would have accepted the
    // shortened log and anchored its own new entry over the only evidence of the loss.
    EXPECT_EQ(anchor->read().hash, head); // the real head was not overwritten
    // Recording still goes on in the file: the one entry left in it and the new one make 2.
    EXPECT_EQ(files().load().log->count(), 2u);
    EXPECT_FALSE(store->isVerified());
}

TEST_F(AuditStoreTest, RefusedAnchorWriteLeavesTheTrailUnconfirmedButNotFrozen)
{
    {
        auto store = open();
        recordCopy(*store);
    }
    const QString head = *anchor->read().hash;
    {
        // This anchor knows the right head, so the start is verified; the trouble begins when the
        // next entry is to be anchored.
        auto refusing = std::make_shared<InMemoryAuditAnchor>(head, true);
        auto store = open(refusing);
        expectFlags(*store, false, false, false, false, true);
        recordCopy(*store);
        expectFlags(*store, true, false, false, false, false);
    }
    EXPECT_TRUE(files().hasUnfinishedWrite());
    // The refusing anchor was a separate object, so the fixture's anchor is one entry behind the
    // file.
    EXPECT_EQ(anchor->read().hash, head);

    // The file holds the anchored entry and one more: the head is anchored
    // again instead of freezing the chain, and the marker keeps it unconfirmed.
    auto store = open();
    expectFlags(*store, true, false, false, false, false);
    EXPECT_FALSE(store->chainBreak());
    EXPECT_EQ(anchor->read().hash, store->log()->headHash());
    const AuditEntry next = recordCopy(*store);
    // Later entries move the anchor as usual, which is what sets this case apart from a broken
    // chain. The flags stay unconfirmed until the clear removes the marker.
    EXPECT_EQ(anchor->read().hash, next.entryHash());

    store->clear();
    expectFlags(*store, false, false, false, false, true);
    EXPECT_FALSE(files().hasUnfinishedWrite());
}

TEST_F(AuditStoreTest, AFileReplacedBehindTheStoreIsSetAsideBeforeTheNextWrite)
{
    auto store = open();
    recordCopy(*store);
    const QByteArray foreign = "not an audit file, written by someone else";
    // These bytes do not start with the magic, so a plain append would be refused.
    writeAll(path(), foreign);

    recordCopy(*store); // rewrites the whole log, keeping the foreign bytes
    EXPECT_EQ(readAll(path(AuditPersistence::corruptName)), foreign);
    const auto state = files().load();
    ASSERT_EQ(state.kind, AuditFileState::Kind::sealed);
    // The first entry was lost from disk with the replaced file; it is here again because the
    // store writes from its log in memory.
    EXPECT_EQ(state.log->entries(), store->log()->entries());
    // The log in memory was whole all along, so the anchor is not frozen and moves to the new
    // head.
    EXPECT_EQ(anchor->read().hash, store->log()->headHash());
    expectFlags(*store, true, false, false, false, false); // stays unknown for this run

    recordCopy(*store); // appends again
    EXPECT_EQ(files().load().log->count(), 3u);
}

TEST_F(AuditStoreTest, EntriesThatMissedTheFileAreWrittenAtExit)
{
    const QString away = dir.path() + QStringLiteral(".away");
    {
        auto store = open();
        recordCopy(*store);
        // The folder cannot be written for a moment (a regular file in its
        // place stops even root).
        ASSERT_TRUE(QDir().rename(dir.path(), away));
        writeAll(dir.path(), "not a folder");
        recordCopy(*store);
        // The entry is kept in memory although its write failed, and the failure shows in the flag
        // and not as an exception.
        EXPECT_TRUE(store->integrityUnknown());
        // The folder must be back before the scope ends, because closing the store is what writes
        // the missing entry.
        ASSERT_TRUE(QFile::remove(dir.path()));
        ASSERT_TRUE(QDir().rename(away, dir.path()));
        // Still one entry while the store is open, which shows that the second reaches the file on
        // closing.
        EXPECT_EQ(files().load().log->count(), 1u);
    }
    const auto state = files().load();
    ASSERT_EQ(state.kind, AuditFileState::Kind::sealed);
    EXPECT_EQ(state.log->count(), 2u);
    EXPECT_EQ(anchor->read().hash, state.log->headHash());
}

TEST_F(AuditStoreTest, ARecordingRunSharesOneMarkerAndRemovesItOnlyWhenEveryEntryReachedTheFile)
{
    auto store = open();
    store->beginRecordingRun();
    // The run sets its marker at the start, before there is any entry.
    EXPECT_TRUE(files().hasUnfinishedWrite());
    recordCopy(*store);
    const AuditEntry last = recordCopy(*store);
    // Every entry is on disk and anchored while the run goes on.
    EXPECT_EQ(files().load().log->entries(), store->log()->entries());
    EXPECT_EQ(anchor->read().hash, last.entryHash());
    EXPECT_TRUE(files().hasUnfinishedWrite());
    {
        // What a start after a crash in the middle of the run finds: the
        // folder as it is now, in another place.
        QTemporaryDir crashed;
        // The anchor needs no copy: the store opened on this folder is given the same object.
        for (const char* name : { AuditPersistence::fileName, AuditPersistence::markerName })
            ASSERT_TRUE(QFile::copy(path(name), crashed.filePath(QString::fromLatin1(name))));
        AuditStore afterCrash(std::make_shared<InMemoryKeyStore>(auditKey()), crashed.path(), anchor);
        EXPECT_EQ(afterCrash.log()->entries(), store->log()->entries());
        EXPECT_FALSE(afterCrash.chainBreak());
        // The chain and the head agree, so the marker alone causes the doubt: the run had not
        // ended, and an entry might still have been on its way.
        EXPECT_TRUE(afterCrash.integrityUnknown());
    }
    store->endRecordingRun();
    EXPECT_FALSE(files().hasUnfinishedWrite());
    // The temporary store lives until this statement ends, so the reference passed to expectFlags
    // stays valid.
    expectFlags(*open(), false, false, false, false, true);

    // An entry that missed the file keeps the marker after the run.
    const QString away = dir.path() + QStringLiteral(".away");
    store->beginRecordingRun();
    ASSERT_TRUE(QDir().rename(dir.path(), away));
    writeAll(dir.path(), "not a folder");
    recordCopy(*store);
    ASSERT_TRUE(QFile::remove(dir.path()));
    ASSERT_TRUE(QDir().rename(away, dir.path()));
    // The folder is writable again by now, so a marker that remains is kept because of the missed
    // entry and not because it could not be removed.
    store->endRecordingRun();
    EXPECT_TRUE(files().hasUnfinishedWrite());

    // A marker that was there before the run is not the run's to remove.
    auto later = open();
    // The marker is written once more here, so this part does not depend on what the runs above
    // left behind.
    writeAll(path(AuditPersistence::markerName), {});
    later->beginRecordingRun();
    recordCopy(*later);
    later->endRecordingRun();
    EXPECT_TRUE(files().hasUnfinishedWrite());
}

TEST_F(AuditStoreTest, TemporariesOfKilledWritesAreSweptAtStart)
{
    {
        auto store = open();
        recordCopy(*store);
    }
    // The unfinished files of both kinds start with a dot and the log's own name, followed by a
    // changing ending.
    writeAll(path(".audit.json.k1LLed"), "half a rewrite");
    writeAll(path(".audit.json.gaps.Xy12Zq"), "3\n");
    // Another file's temporary in the same folder has a different start and must survive the
    // sweep.
    writeAll(path(".history.json.k1LLed"), "not the audit trail's");
    auto store = open();
    EXPECT_FALSE(QFileInfo::exists(path(".audit.json.k1LLed")));
    EXPECT_FALSE(QFileInfo::exists(path(".audit.json.gaps.Xy12Zq")));
    EXPECT_TRUE(QFileInfo::exists(path(".history.json.k1LLed")));
    // Leftover temporaries say nothing against the log itself, so the start is still verified.
    expectFlags(*store, false, false, false, false, true);
}

TEST_F(AuditStoreTest, WithoutADataFolderTheTrailLivesInMemoryOnly)
{
    QTemporaryDir home;
    writeAll(home.filePath(QStringLiteral("file")), "x");
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // The path leads through a regular file, so the folder cannot be created, not even by root.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("file/data"))));
    // With no folder given, the store looks for one through the environment. The variable is
    // restored right after construction so that later tests find their usual value.
    auto store = std::make_unique<AuditStore>(std::make_shared<InMemoryKeyStore>(auditKey()), std::nullopt, anchor);
    qputenv("XDG_DATA_HOME", saved);

    EXPECT_FALSE(store->persistence());
    expectFlags(*store, true, false, false, false, false);
    recordCopy(*store);
    // No file can say that it lacks the entry; the keyring's head does.
    EXPECT_EQ(anchor->read().hash, store->log()->headHash());
    // Clearing has no effect without a file: the entry left afterwards is still the copy and not a
    // record of the clearing.
    store->clear();
    EXPECT_EQ(store->log()->count(), 1u);
    EXPECT_EQ(store->log()->entries()[0].action(), QStringLiteral("copy"));
    EXPECT_TRUE(store->integrityUnknown());
}

TEST_F(AuditStoreTest, VerificationReadsTheAnchorOnlyAtLoad)
{
    auto counting = std::make_shared<CountingAnchor>(std::nullopt, false);
    auto store = open(counting);
    // The spy is attached after opening, so it counts changes made by recording and clearing and
    // not those of the load.
    QSignalSpy verified(store.get(), &AuditStore::isVerifiedChanged);
    for (int i = 0; i < 3; ++i) {
        recordCopy(*store);
        EXPECT_TRUE(store->isVerified());
    }
    store->clear();
    EXPECT_TRUE(store->isVerified());
    // The one read belongs to the load. After that the store answers from what it knows, and
    // neither the three entries nor the clear asks the anchor again.
    EXPECT_EQ(counting->reads, 1);
    // The store was verified before the clear and is verified after it, so there is no change to
    // announce.
    EXPECT_EQ(verified.count(), 0);
}

TEST_F(AuditStoreTest, FlagsNotifyOnlyWhenTheyChange)
{
    writeAll(path(), auditFile(sealedBodies(*sampleLog(2), auditKey())).chopped(3));
    auto store = open();
    QSignalSpy unknown(store.get(), &AuditStore::integrityUnknownChanged);
    QSignalSpy torn(store.get(), &AuditStore::isTornOnDiskChanged);
    QSignalSpy logs(store.get(), &AuditStore::logChanged);
    recordCopy(*store);
    recordCopy(*store);
    // The store started out unknown and torn, and recording changes neither, even though the first
    // entry replaces the torn file.
    EXPECT_EQ(unknown.count(), 0);
    store->clear();
    EXPECT_EQ(unknown.count(), 1);
    EXPECT_EQ(torn.count(), 1);
    // Two entries and a clear raise this once in total, so it is not a signal that comes with each
    // new entry.
    EXPECT_EQ(logs.count(), 1);
}

TEST_F(AuditStoreTest, ExportIsAPrettySortedArrayWithoutAbsentFields)
{
    // The empty user name makes the user an absent field, which the export must leave out.
    auto store = open(nullptr, auditKey(), QString());
    recordCopy(*store);
    store->record(AuditAction::redact, AuditMedia::video, DetectionTier::deterministic, OutputMode::redact, {},
        QStringLiteral("in"), QStringLiteral("out"), QStringLiteral("/tmp/clip.mov"));
    const auto data = store->exportData();
    ASSERT_TRUE(data);
    const auto json = nlohmann::json::parse(data->toStdString());
    ASSERT_TRUE(json.is_array());
    ASSERT_EQ(json.size(), 2u);
    EXPECT_FALSE(json[0].contains("user"));
    EXPECT_FALSE(json[0].contains("outputFingerprint"));
    EXPECT_EQ(json[1]["sourceName"], "clip.mov");
    // Reading the exported object back gives the same entry, so the export loses nothing, its hash
    // included.
    EXPECT_EQ(auditEntryFromJson(json[1]), store->log()->entries()[1]);

    const QString text = QString::fromUtf8(*data);
    // Pins the layout as text, which parsing would hide: two spaces per level and a space on both
    // sides of the colon.
    EXPECT_TRUE(text.startsWith(
        QStringLiteral("[\n  {\n    \"action\" : \"copy\",\n    \"entityCounts\" : {\n      \"name\" : 1\n    },")));
    // Starting at -1 also catches a missing key: indexOf then returns -1, which is not greater
    // than any earlier position.
    qsizetype last = -1;
    for (const char* key : { "action", "entityCounts", "entryHash", "inputFingerprint", "inputType", "outputMode",
             "previousHash", "sequence", "tier", "timestamp" }) {
        // The search finds the first occurrence of each key. The first entry has all of them, so
        // the order checked is that within one object.
        const qsizetype at = text.indexOf(QStringLiteral("\"%1\"").arg(QLatin1String(key)));
        EXPECT_GT(at, last) << key;
        last = at;
    }
}
