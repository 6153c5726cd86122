// What a damaged audit file leaves: every entry that still reads, a gap where
// the damage stood, and a chain that is "intact, entries may be missing" at
// every later start, with later tampering still found as a break at its place.
#include "Support/AuditTestSupport.h"
#include "Support/AuditTrailSupport.h"
#include "VeilbrookAppKit/AuditStore.h"
#include "VeilbrookAppKit/InMemoryAuditAnchor.h"
#include "VeilbrookAppKit/Sha256.h"
#include "VeilbrookKit/SecretKeyStore.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// Large enough that damage at entries 1, 3 or 10 still has many intact records after it, which
// must survive.
constexpr int kEntries = 40;

// Where each record of a file of `bodies` starts (its length field).
std::vector<qsizetype> recordOffsets(const std::vector<QByteArray>& bodies)
{
    std::vector<qsizetype> offsets;
    // The records begin after the 8-byte magic, and each takes a 4-byte length plus its body.
    // Bodies of 100 and 120 bytes start at 8 and 112, and a third would start at 236.
    qsizetype at = 8;
    for (const QByteArray& body : bodies) {
        offsets.push_back(at);
        at += 4 + body.size();
    }
    return offsets;
}

// Stores opened by one test share the folder, the anchor and the clock, so closing one and calling
// open() again acts as a restart of the app.
class AuditDamageTest : public ::testing::Test {
protected:
    std::unique_ptr<AuditStore> open()
    {
        return std::make_unique<AuditStore>(
            std::make_shared<InMemoryKeyStore>(auditKey()), dir.path(), anchor, nullptr,
            [this] {
                // Each call moves the clock on by a minute, so entries recorded in turn get
                // distinct, rising times.
                now = now.addSecs(60);
                return now;
            },
            [] { return QStringLiteral("Dr Ines Valcourt"); });
    }
    AuditEntry record(AuditStore& store, int n)
    {
        // The number goes into both the count and the hashed text, so entries made with different
        // numbers differ in content as well as in time.
        return store.record(AuditAction::copy, AuditMedia::text, DetectionTier::deterministic, OutputMode::redact,
            { { QStringLiteral("name"), n } }, sha256Hex(QStringLiteral("pt note %1").arg(n)));
    }
    QString path(const char* name = AuditPersistence::fileName) const
    {
        return dir.filePath(QString::fromLatin1(name));
    }
    std::vector<AuditEntry> onDisk() const
    {
        // Loads through a persistence object of its own, apart from any open store, so the result
        // is what the file holds. A load that yields no log counts as no entries.
        const auto state = AuditPersistence(dir.path(), auditKey(), anchor).load();
        return state.log ? state.log->entries() : std::vector<AuditEntry> {};
    }
    std::size_t exported(const AuditStore& store) const
    {
        return static_cast<std::size_t>(QJsonDocument::fromJson(store.exportData().value()).array().size());
    }
    // The pane's three states.
    static const char* shown(const AuditStore& store)
    {
        // The order of the tests matters: a chain that holds without being verified is the middle
        // state, and "broken" is left for a chain that does not hold.
        return store.isVerified() ? "intact" : store.chainHolds() ? "intact, entries may be missing" : "broken";
    }

    QTemporaryDir dir;
    std::shared_ptr<InMemoryAuditAnchor> anchor = std::make_shared<InMemoryAuditAnchor>(std::nullopt, false);
    QDateTime now = at("2026-11-02T08:15:00Z");
};

} // namespace

TEST_F(AuditDamageTest, EveryIntactEntryIsKeptAndTheDamageIsAGapNotABreakAtEveryLaterStart)
{
    // `kept` is how many of the kEntries entries must survive. `gaps` are places in the surviving
    // list, not original entry numbers; a gap equal to the number kept lies after the last
    // survivor.
    struct Row {
        const char* name;
        std::function<QByteArray(const QByteArray& file, const std::vector<QByteArray>& bodies)> damage;
        std::size_t kept;
        std::vector<std::size_t> gaps;
    };
    auto flip = [](QByteArray bytes, qsizetype at) {
        // XOR with a nonzero value is sure to change the byte, whatever it held.
        bytes[at] = char(bytes[at] ^ 0x5a);
        return bytes;
    };
    // Offsets count from the record's length field: +4 is the first byte of the nonce, and +4 + 40
    // lies beyond the 12-byte nonce, in the sealed data. A flip at +2 hits the third byte of the
    // big-endian length and throws it off by thousands, so the next record cannot be found by
    // trusting that length.
    const std::vector<Row> rows = {
        { "one flipped byte in the body of entry 1",
            [&](const QByteArray& f, const auto& b) { return flip(f, recordOffsets(b)[1] + 4 + 40); }, kEntries - 1,
            { 1 } },
        { "one flipped byte in the length of entry 1",
            [&](const QByteArray& f, const auto& b) { return flip(f, recordOffsets(b)[1] + 2); }, kEntries - 1, { 1 } },
        { "the nonce of entry 0 flipped",
            [&](const QByteArray& f, const auto& b) { return flip(f, recordOffsets(b)[0] + 4); }, kEntries - 1, { 0 } },
        { "entries 3 and 10 damaged",
            [&](const QByteArray& f, const auto& b) {
                // Losing entry 3 shifts the later ones down by one, so old entry 11 sits at index
                // 9. The loss of entry 10 is therefore the gap at 9, not 10.
                return flip(flip(f, recordOffsets(b)[3] + 30), recordOffsets(b)[10] + 30);
            },
            kEntries - 2, { 3, 9 } },
        { "garbage between entries 5 and 6",
            [&](const QByteArray& f, const auto& b) {
                QByteArray out = f;
                // The first four bytes read as a length of 256 but just 7 bytes of garbage follow,
                // so trusting that length would swallow 249 bytes of the record of entry 6. No
                // entry is lost here: all 40 are kept, with a gap at 6.
                return out.insert(recordOffsets(b)[6], QByteArray("\x00\x00\x01\x00garbage", 11));
            },
            kEntries, { 6 } },
        { "stray bytes after a clean log",
            [](const QByteArray& f, const auto&) { return f + QByteArray("\x5a\x01", 2); }, kEntries, { kEntries } },
        { "a damaged magic", [&](const QByteArray& f, const auto&) { return flip(f, 3); }, kEntries, { 0 } },
        { "the last entry cut short", [](const QByteArray& f, const auto&) { return f.chopped(7); }, kEntries - 1,
            { kEntries - 1 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs an empty folder and a new anchor, or the head left by the row before
        // would be held against the new log.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        anchor = std::make_shared<InMemoryAuditAnchor>(std::nullopt, false);
        {
            auto store = open();
            for (int i = 0; i < kEntries; ++i)
                record(*store, i);
        }
        const QByteArray healthy = readAll(path());
        // The rows use the bodies just to work out offsets, so the resealed bodies have to match
        // the file's in size, not byte for byte.
        const QByteArray damaged = row.damage(healthy, sealedBodies(AuditLog(onDisk()), auditKey()));
        writeAll(path(), damaged);

        std::size_t expected = row.kept;
        {
            auto store = open();
            // The damage must be told as a torn file and not as a locked one, since the key still
            // opens the other records.
            EXPECT_TRUE(store->isTornOnDisk());
            EXPECT_FALSE(store->isLockedOnDisk());
            EXPECT_EQ(store->log()->count(), expected) << "intact entries dropped after the damage";
            EXPECT_EQ(exported(*store), expected);
            EXPECT_EQ(store->possibleGaps(), row.gaps);
            EXPECT_STREQ(shown(*store), "intact, entries may be missing");
            record(*store, 100);
            ++expected;
            EXPECT_EQ(readAll(dir.filePath(QStringLiteral("audit.json.corrupt"))), damaged)
                << "the damaged bytes were not set aside exactly";
        }
        // The first start dealt with the damage, so the file no longer reads as torn, but the gap
        // has to be remembered. An entry is added at each start to show that the gap keeps its
        // place while the log grows.
        for (int start = 0; start < 3; ++start) {
            SCOPED_TRACE(start);
            auto store = open();
            EXPECT_FALSE(store->isTornOnDisk());
            EXPECT_FALSE(store->chainBreak()) << "a break shown for damage that was set aside";
            EXPECT_STREQ(shown(*store), "intact, entries may be missing");
            EXPECT_EQ(store->log()->count(), expected);
            EXPECT_EQ(exported(*store), expected);
            EXPECT_EQ(store->possibleGaps(), row.gaps);
            record(*store, 101 + start);
            ++expected;
            EXPECT_EQ(anchor->read().hash, store->log()->headHash()) << "the anchor no longer follows the log";
        }

        // Tampering after the damage is still a break at its place.
        const std::vector<AuditEntry> entries = onDisk();
        // The index arithmetic below relies on this size, so a mismatch ends the test here.
        ASSERT_EQ(entries.size(), expected);
        std::vector<QByteArray> bodies = sealedBodies(AuditLog(entries), auditKey());
        // The last entry but one goes, which lies past the gaps of every row. With 39 kept and 4
        // recorded since, expected is 43, so index 41 is removed and the last entry moves into its
        // place with a number that does not follow.
        const std::size_t removed = expected - 2;
        bodies.erase(bodies.begin() + static_cast<std::ptrdiff_t>(removed));
        writeAll(path(), auditFile(bodies));
        auto store = open();
        ASSERT_TRUE(store->chainBreak()) << "a deleted entry went unreported";
        EXPECT_EQ(store->chainBreak()->position, removed);
        EXPECT_STREQ(shown(*store), "broken");
    }
}

TEST_F(AuditDamageTest, AnAnchorAheadOfAFolderThatCouldNotBeWrittenIsAGapNotABreakForGood)
{
    QTemporaryDir root;
    // The variable points into the temporary root while the test runs. The old value is kept so
    // that the end of the test can put it back.
    const QByteArray savedState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(root.filePath(QStringLiteral("state"))));
    const QString parent = root.filePath(QStringLiteral("parent"));
    const QString folder = QDir(parent).filePath(QStringLiteral("VeilBrook"));
    auto openIn = [&] {
        return std::make_unique<AuditStore>(
            std::make_shared<InMemoryKeyStore>(auditKey()), folder, anchor, nullptr, [this] { return now; },
            [] { return QString(); });
    };
    {
        auto store = openIn();
        record(*store, 1);
        record(*store, 2);
        // The folder cannot be written; the keyring works and takes the head.
        ASSERT_TRUE(QDir().rename(parent, root.filePath(QStringLiteral("away"))));
        // A plain file now stands where the parent folder was, so the store cannot simply create
        // the folder again and write there.
        writeAll(parent, "not a folder");
        record(*store, 3);
        EXPECT_FALSE(store->isUntraced());
    }
    // The plain file has to go first, because the folder is renamed back to the same path.
    QFile::remove(parent);
    ASSERT_TRUE(QDir().rename(root.filePath(QStringLiteral("away")), parent));
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        auto store = openIn();
        EXPECT_FALSE(store->chainBreak()) << "a head the keyring holds for an entry that missed the file";
        EXPECT_STREQ(shown(*store), "intact, entries may be missing");
        // The file holds the first two entries, so the third, which reached the anchor alone, is a
        // gap at index 2. Entries recorded by these starts come after it, and the gap stays at 2.
        EXPECT_EQ(store->possibleGaps(), std::vector<std::size_t> { 2 });
        record(*store, 10 + start);
    }
    // Later tampering is a break again.
    {
        auto entries = AuditPersistence(folder, auditKey(), anchor).load().log->entries();
        // Two entries from before and three from the loop make five. Indices 3 and 4 both lie past
        // the gap at 2, so the gap does not excuse the swap and the break is found at 3.
        std::swap(entries[3], entries[4]);
        writeAll(QDir(folder).filePath(QStringLiteral("audit.json")),
            auditFile(sealedBodies(AuditLog(entries), auditKey())));
    }
    auto store = openIn();
    ASSERT_TRUE(store->chainBreak());
    EXPECT_EQ(store->chainBreak()->position, 3u);
    // qgetenv returns a null array for a variable that was not set, as opposed to one set to an
    // empty value, so the two cases are restored differently.
    if (savedState.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", savedState);
}

namespace {

// A keyring that does not answer: locked, or not running.
class UnansweringKeyStore : public SecretKeyStore {
public:
    QByteArray key(const QString&) override
    {
        // The status says that the keyring would not answer, not that it has no such key. The
        // store has to keep these two apart.
        throw KeyStoreError::unexpectedStatus(SecretStoreError::interactionNotAllowed);
    }
};

// Reading reports a failure instead of an empty anchor, and writing is refused, so the locked
// store can neither check its head nor move it.
class UnansweringAnchor : public AuditAnchorStore {
public:
    AnchorReading read() override { return { std::nullopt, true }; }
    bool write(const QString&) override { return false; }
};

} // namespace

TEST_F(AuditDamageTest, ALockedKeyringIsNotALostKeyAndItsGapFollowsTheEntriesOnDisk)
{
    {
        auto store = open();
        for (int i = 0; i < 3; ++i)
            record(*store, i);
    }
    // Taken before the locked store runs, to show that neither record() nor clear() changes a byte
    // of a log that could not be read.
    const QByteArray sealed = readAll(path());
    writeAll(path(AuditPersistence::gapsName), "1\n"); // a gap an earlier start recorded
    {
        AuditStore locked(std::make_shared<UnansweringKeyStore>(), dir.path(), std::make_shared<UnansweringAnchor>());
        EXPECT_TRUE(locked.isKeyUnavailable());
        EXPECT_FALSE(locked.isLockedOnDisk()) << "a locked keyring told as a key that is gone";
        EXPECT_TRUE(locked.integrityUnknown());
        record(locked, 3);
        EXPECT_TRUE(locked.possibleGaps().empty()) << "places in the unread log shown against this one";
        EXPECT_EQ(readAll(path()), sealed);
        // Clearing while the key is out of reach must not wipe or set aside the sealed entries, as
        // they can still be opened once the keyring answers.
        locked.clear();
        EXPECT_EQ(readAll(path()), sealed);
        EXPECT_FALSE(QFileInfo::exists(path(AuditPersistence::corruptName)));
    }
    // The keyring answers again: the three entries are there, and what missed
    // the file is a gap after them, not before them.
    auto store = open();
    EXPECT_FALSE(store->isKeyUnavailable());
    EXPECT_EQ(store->log()->count(), 3u);
    // The 1 comes from the gaps file written above. The 3 is the end of the three entries on disk,
    // where the entry recorded under the locked keyring is missing.
    EXPECT_EQ(store->possibleGaps(), (std::vector<std::size_t> { 1, 3 }));
    EXPECT_STREQ(shown(*store), "intact, entries may be missing");
}
