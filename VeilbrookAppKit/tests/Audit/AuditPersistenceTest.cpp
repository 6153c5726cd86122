/*
 * Checks how the audit trail is kept on disk: an eight-byte magic, then records that each hold a
 * four-byte big-endian length and a sealed body. The tests write entries or hand-made bytes into a
 * temporary folder, load them through a newly built AuditPersistence and compare the resulting
 * state, the file's bytes and the anchored hash. A successful append puts the record into the file
 * first and then moves the anchor, while a marker stays behind when a write does not finish. The
 * last two tests work as a pair, with one running in a child process that the other kills.
 */
#include "VeilbrookAppKit/AuditPersistence.h"

#include "Support/AuditTestSupport.h"
#include "VeilbrookAppKit/AesGcm.h"
#include "VeilbrookAppKit/InMemoryAuditAnchor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <iostream>

using namespace veilbrook;
using namespace veilbrook::test;
using Kind = AuditFileState::Kind;

namespace {

// Each call of store() builds a new object, so nothing an instance remembers can help a later
// step; what carries over is the folder and the shared anchor, as between two runs of the program.
class AuditPersistenceTest : public ::testing::Test {
protected:
    // Passing std::nullopt gives a store without a key, which can still look at the file but
    // cannot open or seal records.
    AuditPersistence store(std::optional<QByteArray> key = auditKey()) const
    {
        return AuditPersistence(dir.path(), std::move(key), anchor);
    }
    QString path(const char* name = AuditPersistence::fileName) const
    {
        return dir.filePath(QString::fromLatin1(name));
    }
    bool exists(const char* name) const { return QFileInfo::exists(path(name)); }

    QTemporaryDir dir;
    std::shared_ptr<InMemoryAuditAnchor> anchor = std::make_shared<InMemoryAuditAnchor>(std::nullopt, false);
};

} // namespace

TEST_F(AuditPersistenceTest, FirstAppendCreatesMagicAndOneRecordAndAnchorsIt)
{
    // A missing file is the empty state. A file that exists with zero bytes is a different case
    // and counts as damaged, as the table further down shows.
    EXPECT_EQ(store().load().kind, Kind::empty);
    const auto log = sampleLog(1);
    const AuditEntry entry = log->entries().front();
    ASSERT_TRUE(store().append(entry, true));

    const QByteArray file = readAll(path());
    EXPECT_TRUE(file.startsWith("VEILAUD1"));
    // The casts to quint8 matter where char is signed: a length byte of 0x80 or more would turn
    // negative and fill the higher bits with ones.
    const quint32 length
        = (quint8(file[8]) << 24) | (quint8(file[9]) << 16) | (quint8(file[10]) << 8) | quint8(file[11]);
    // The 12 bytes taken off are the magic (8) and the length field (4), so the length counts the
    // sealed body alone.
    EXPECT_EQ(qsizetype(length), file.size() - 12);
    EXPECT_EQ(anchor->read().hash, entry.entryHash());
    EXPECT_FALSE(store().hasUnfinishedWrite());
    // The log must not be readable by the group or by others, whatever the umask of the process.
    EXPECT_EQ(QFileInfo(path()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    const auto state = store().load();
    ASSERT_EQ(state.kind, Kind::sealed);
    EXPECT_EQ(state.log->entries(), log->entries());
}

TEST_F(AuditPersistenceTest, AppendAddsOneRecordWithoutTouchingTheOthers)
{
    const auto log = sampleLog(4);
    const auto entries = log->entries();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(store().append(entries[i], true));
    const QByteArray before = readAll(path());
    ASSERT_TRUE(store().append(entries[3], true));
    const QByteArray after = readAll(path());
    // Comparing the old bytes as a prefix also shows that no earlier record was sealed again,
    // since a new nonce would have changed it.
    EXPECT_TRUE(after.startsWith(before));
    const QByteArray record = after.mid(before.size());
    const quint32 length
        = (quint8(record[0]) << 24) | (quint8(record[1]) << 16) | (quint8(record[2]) << 8) | quint8(record[3]);
    EXPECT_EQ(qsizetype(length), record.size() - 4);
    const auto state = store().load();
    ASSERT_EQ(state.kind, Kind::sealed);
    EXPECT_EQ(state.log->entries(), entries);
    EXPECT_TRUE(store().verify(*state.log));
    // These three entries form a sound chain by themselves. The anchor holds the hash of the
    // fourth, so the shorter log must not pass.
    EXPECT_FALSE(store().verify(AuditLog({ entries[0], entries[1], entries[2] })));
    // The same log passed a moment ago; an anchor that cannot be read has to count as not
    // verified, not as nothing to compare with.
    anchor->setFailReads(true);
    EXPECT_FALSE(store().verify(*state.log));
}

TEST_F(AuditPersistenceTest, DamagedFilesMapToTheirStates)
{
    const auto log = sampleLog(3);
    const auto bodies = sealedBodies(*log, auditKey());
    const QByteArray good = auditFile(bodies);
    // Byte 20 lies behind the 12-byte nonce, inside the ciphertext. The length field stays right,
    // so this one box fails to open while the reader still finds the start of the next.
    auto flipped = [&](int record) {
        auto b = bodies;
        b[record][20] = char(b[record][20] ^ 0x01);
        return auditFile(b);
    };
    QByteArray longLength = auditFile({ bodies[0], bodies[1] });
    // Of the 40 bytes kept, 4 are the length and 36 belong to the body, so the length promises
    // more than the file holds.
    longLength += AuditPersistence::framed(bodies[2]).value().left(40);
    QByteArray shortLength = auditFile({ bodies[0], bodies[1] });
    // 0x1b is 27, one less than the nonce (12) and tag (16) need. All 27 bytes are present, so the
    // length itself is what is refused. The explicit size 4 keeps the leading zero bytes, which
    // would otherwise end the string.
    shortLength += QByteArray("\x00\x00\x00\x1b", 4) + QByteArray(27, 'x');

    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<QByteArray> key;
        Kind kind;
        // Zero covers both a state without a log and a log without entries.
        std::size_t entries;
        bool movedAside;
        // The first entry read: past a damaged first record, the second.
        std::size_t first = 0;
    };
    // A file that offers nothing recognisable is moved aside as damaged, while one with readable
    // records or a whole magic stays in place. VEILAUD2 before three good records still gives
    // three entries, but VEILAU alone gives none. Without a key, plain JSON can still be read and
    // sealed forms are reported as locked.
    const std::vector<Case> cases = {
        { "intact", good, auditKey(), Kind::sealed, 3, false },
        { "last body one byte short", good.chopped(1), auditKey(), Kind::unreadable, 2, false },
        { "cut inside a length field", auditFile({ bodies[0], bodies[1] }) + QByteArray("\x00\x00", 2), auditKey(),
            Kind::unreadable, 2, false },
        { "last length below 28", shortLength, auditKey(), Kind::unreadable, 2, false },
        { "record longer than the file", longLength, auditKey(), Kind::unreadable, 2, false },
        { "magic only", AuditPersistence::magic(), auditKey(), Kind::unreadable, 0, false },
        // Damage, not another key: the later boxes open with this key.
        // The records after a damaged one are read on.
        { "flipped byte in the first box", flipped(0), auditKey(), Kind::unreadable, 2, false, 1 },
        { "flipped byte in the second box", flipped(1), auditKey(), Kind::unreadable, 2, false },
        { "flipped byte in the third box", flipped(2), auditKey(), Kind::unreadable, 2, false },
        { "first record under another key", good, auditKey('z'), Kind::lockedSealed, 0, false },
        { "no key", good, std::nullopt, Kind::lockedSealed, 0, false },
        { "damaged magic", QByteArray("VEILAUD2") + good.mid(8), auditKey(), Kind::unreadable, 3, false },
        { "empty file", QByteArray(), auditKey(), Kind::damaged, 0, true },
        { "stray bytes", QByteArray("garbage"), auditKey(), Kind::damaged, 0, true },
        { "magic prefix cut short", QByteArray("VEILAU"), auditKey(), Kind::damaged, 0, true },
        { "plain JSON array",
            "[" + AuditLog::recordJson(log->entries()[0]) + "," + AuditLog::recordJson(log->entries()[1]) + "]",
            auditKey(), Kind::plaintext, 2, false },
        { "plain JSON array without key", "[" + AuditLog::recordJson(log->entries()[0]) + "]", std::nullopt,
            Kind::plaintext, 1, false },
        { "older sealed whole log", log->encrypted(auditKey()), auditKey(), Kind::sealedLegacy, 3, false },
        { "older sealed whole log without key", log->encrypted(auditKey()), std::nullopt, Kind::lockedSealed, 0,
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A side file left by an earlier case would push the next one to the name ending in .2,
        // and the check on corruptName would then read the wrong bytes.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        writeAll(path(), c.bytes);
        const auto state = store(c.key).load();
        EXPECT_EQ(state.kind, c.kind);
        EXPECT_EQ(state.log ? state.log->count() : 0u, c.entries);
        if (state.log && c.entries > 0) {
            // With the first box damaged, the first entry in the state is the second of the
            // sample, hence the index from the case instead of 0.
            EXPECT_EQ(state.log->entries()[0], log->entries()[c.first]);
        }
        EXPECT_EQ(exists(AuditPersistence::fileName), !c.movedAside);
        if (c.movedAside)
            EXPECT_EQ(readAll(path(AuditPersistence::corruptName)), c.bytes);
        else
            EXPECT_EQ(readAll(path()), c.bytes); // loading never changes the file
    }
}

// The first side name has no number and counting starts at 2, so with two names taken the file
// becomes audit.json.corrupt.3.
TEST_F(AuditPersistenceTest, MovedAsideFilesTakeTheNextFreeNumberAndReplaceNothing)
{
    writeAll(path("audit.json.corrupt"), "one");
    writeAll(path("audit.json.corrupt.2"), "two");
    writeAll(path(), "xyz");
    EXPECT_EQ(store().load().kind, Kind::damaged);
    EXPECT_EQ(readAll(path("audit.json.corrupt")), QByteArray("one"));
    EXPECT_EQ(readAll(path("audit.json.corrupt.2")), QByteArray("two"));
    EXPECT_EQ(readAll(path("audit.json.corrupt.3")), QByteArray("xyz"));
}

TEST_F(AuditPersistenceTest, EveryTakenSideNameLeavesTheFileInPlace)
{
    writeAll(path("audit.json.corrupt"), "taken");
    // Together with the unnumbered name this takes 1000 names. The search for a free one ends
    // there, and the file is left where it is instead of replacing an older copy.
    for (int n = 2; n <= 1000; ++n)
        writeAll(dir.filePath(QStringLiteral("audit.json.corrupt.%1").arg(n)), "taken");
    writeAll(path(), "xyz");
    EXPECT_EQ(store().load().kind, Kind::unopenable);
    EXPECT_EQ(readAll(path()), QByteArray("xyz"));
}

TEST_F(AuditPersistenceTest, FileThatCannotBeReadIsUnopenableAndStays)
{
    // A folder under the file's name cannot be read as a file even by root, whom permission bits
    // would not stop.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("audit.json"))); // exists, read fails
    EXPECT_EQ(store().load().kind, Kind::unopenable);
    EXPECT_TRUE(QFileInfo(path()).isDir());
    EXPECT_FALSE(exists(AuditPersistence::corruptName));
    EXPECT_TRUE(store().holdsForeignFile());
}

TEST_F(AuditPersistenceTest, AppendToAFileWithoutTheMagicChangesNothing)
{
    // At 43 bytes this is longer than the magic and a length field, so the refusal rests on the
    // content and not on the size.
    const QByteArray foreign = QByteArray("[]\n") + QByteArray(40, ' ');
    writeAll(path(), foreign);
    EXPECT_TRUE(store().holdsForeignFile());
    EXPECT_FALSE(store().append(sampleLog(1)->entries()[0], true));
    EXPECT_EQ(readAll(path()), foreign);
    EXPECT_FALSE(anchor->read().hash);
}

TEST_F(AuditPersistenceTest, RefusedAnchorLeavesTheRecordAndTheMarker)
{
    const auto entries = sampleLog(2)->entries();
    // The first argument is the hash the anchor starts with; true as the second makes it refuse
    // writes while reads still work.
    auto refusing = std::make_shared<InMemoryAuditAnchor>(std::nullopt, true);
    AuditPersistence failing(dir.path(), auditKey(), refusing);
    // False does not mean here that the file lacks the entry: the record was already written when
    // the anchor refused, and it is not taken out again. Appending the same entry once more would
    // duplicate it.
    EXPECT_FALSE(failing.append(entries[0], true));
    EXPECT_TRUE(failing.hasUnfinishedWrite());
    EXPECT_EQ(store().load().log->count(), 1u);

    // A later write that succeeds leaves the marker it found.
    EXPECT_TRUE(store().append(entries[1], true));
    EXPECT_TRUE(store().hasUnfinishedWrite());
    EXPECT_EQ(anchor->read().hash, entries[1].entryHash());
    store().forgetUnfinishedWrite();
    EXPECT_FALSE(store().hasUnfinishedWrite());
    store().forgetUnfinishedWrite(); // no file: ignored
}

TEST_F(AuditPersistenceTest, WritesWithoutAKeyFailAndLeaveTheFileAndTheMarker)
{
    const auto log = sampleLog(1);
    ASSERT_TRUE(store().rewrite(*log, true, false));
    const QByteArray before = readAll(path());
    // Both writes need the key for sealing, so without one they must fail before the existing file
    // is touched.
    EXPECT_FALSE(store(std::nullopt).append(log->entries()[0], true));
    EXPECT_FALSE(store(std::nullopt).rewrite(*log, true, false));
    EXPECT_EQ(readAll(path()), before);
    EXPECT_TRUE(store().hasUnfinishedWrite());
}

TEST_F(AuditPersistenceTest, RewriteSealsEveryEntryAfreshAndCanKeepTheOldBytes)
{
    const auto log = sampleLog(3);
    ASSERT_TRUE(store().rewrite(*log, true, false));
    const QByteArray first = readAll(path());
    ASSERT_TRUE(store().rewrite(*log, false, false));
    const QByteArray second = readAll(path());
    // Each record is its JSON plus 28 bytes, so equal entries give equal lengths and the offsets
    // found in the first file fit the second.
    EXPECT_EQ(first.size(), second.size());
    // The walk starts behind the 8-byte magic and moves on by the length field (4) and the body
    // each time.
    for (qsizetype offset = 8; offset < first.size();) {
        const quint32 length = (quint8(first[offset]) << 24) | (quint8(first[offset + 1]) << 16)
            | (quint8(first[offset + 2]) << 8) | quint8(first[offset + 3]);
        // Equal bodies would mean that a record was copied over instead of being sealed under a
        // new nonce.
        EXPECT_NE(first.mid(offset + 4, length), second.mid(offset + 4, length));
        offset += 4 + length;
    }
    EXPECT_EQ(store().load().log->entries(), log->entries());
    EXPECT_FALSE(exists(AuditPersistence::corruptName));

    ASSERT_TRUE(store().rewrite(*sampleLog(1), true, true));
    // With true as the third argument the replaced file is kept under the side name; the two
    // rewrites before passed false and left none.
    EXPECT_EQ(readAll(path(AuditPersistence::corruptName)), second);
    EXPECT_EQ(store().load().log->count(), 1u);
    EXPECT_EQ(anchor->read().hash, sampleLog(1)->headHash());
}

TEST_F(AuditPersistenceTest, RewriteOfAnEmptyLogIsTheMagicAlone)
{
    AuditLog empty;
    ASSERT_TRUE(store().rewrite(empty, true, false));
    EXPECT_EQ(readAll(path()), AuditPersistence::magic());
    // An empty log has no last entry, so its head is genesis, the value that a first entry names
    // as its previous hash.
    EXPECT_EQ(anchor->read().hash, AuditLog::genesis);
    const auto state = store().load();
    // A log cut off right behind its magic has the same bytes as an emptied one, so the state is
    // unreadable with an empty log and not sealed.
    EXPECT_EQ(state.kind, Kind::unreadable);
    EXPECT_EQ(state.log->count(), 0u);
}

TEST_F(AuditPersistenceTest, FailedAppendIsCutBackToTheOldLength)
{
    const auto entries = sampleLog(2)->entries();
    ASSERT_TRUE(store().append(entries[0], true));
    const QByteArray before = readAll(path());

    // A file-size limit a few bytes past the end makes the write fail half-way,
    // as a full disk would.
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Once it is ignored, a write past the limit fails with
    // an error that append can handle.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = saved;
    // Ten bytes leave room for the length field and six bytes of the body. Only the soft limit is
    // lowered, so it can be raised again without privileges.
    tight.rlim_cur = static_cast<rlim_t>(before.size() + 10);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    // The result is stored and checked later because the limit and the signal handler hold for the
    // whole process; an assertion that returned at this point would leave both in force for later
    // tests.
    const bool appended = store().append(entries[1], true);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(appended);
    EXPECT_EQ(readAll(path()), before);
    // The anchor moves after the record is complete, so a failed write leaves it on the entry that
    // is still the last in the file.
    EXPECT_EQ(anchor->read().hash, entries[0].entryHash());
    EXPECT_TRUE(store().hasUnfinishedWrite());
}

// Run by the test below in a child process: appends entries until killed and
// reports each confirmed one on standard output.
TEST(AuditAppenderChild, AppendsUntilKilled)
{
    // The parent test sets this variable for its child. In an ordinary run it is unset and the
    // loop below is skipped.
    const QString folder = qEnvironmentVariable("VEILBROOK_AUDIT_CHILD_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of AuditPersistence.KilledAppenderLosesNoConfirmedEntry";
    AuditPersistence store(folder, auditKey(), std::make_shared<InMemoryAuditAnchor>(std::nullopt, false));
    AuditLog log;
    for (int i = 0; i < 100000; ++i) {
        const AuditEntry entry = appendSample(log, at("2025-03-07T14:05:09Z").addSecs(i));
        if (!store.append(entry, true))
            break;
        // The number is printed after append has returned true, so a printed entry is a confirmed
        // one. std::endl flushes; without it the lines could sit in the pipe's buffer and be lost
        // with the process.
        std::cout << entry.sequence() << std::endl;
    }
}

TEST_F(AuditPersistenceTest, KilledAppenderLosesNoConfirmedEntry)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VEILBROOK_AUDIT_CHILD_DIR"), dir.path());
    child.setProcessEnvironment(env);
    // The child is this same test program, with the filter narrowing it to the appending test.
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=AuditAppenderChild.AppendsUntilKilled") });
    ASSERT_TRUE(child.waitForStarted());
    qint64 confirmed = -1;
    while (confirmed < 30 && child.state() == QProcess::Running) {
        if (!child.canReadLine() && !child.waitForReadyRead(10000))
            break;
        while (child.canReadLine()) {
            bool ok = false;
            // The child's output also holds the test framework's own lines, such as those starting
            // with a bracket. They do not parse as a number and are passed over.
            const qint64 n = child.readLine().trimmed().toLongLong(&ok);
            if (ok)
                confirmed = n;
        }
    }
    // On Unix this sends SIGKILL, so the child gets no chance to finish a write or tidy up.
    child.kill();
    child.waitForFinished();
    ASSERT_GE(confirmed, 30);

    const auto state = store().load();
    // The kill may land inside a record. The torn tail then makes the file unreadable as a whole,
    // but the records before it still load.
    ASSERT_TRUE(state.kind == Kind::sealed || state.kind == Kind::unreadable);
    const auto entries = state.log->entries();
    // Sequences start at 0, so a confirmed 30 means at least 31 entries. There may be more,
    // written but not yet reported.
    ASSERT_GE(qint64(entries.size()), confirmed + 1);
    // The child's anchor lived in its memory and is gone, so the chain is checked without an
    // expected head.
    EXPECT_TRUE(AuditLog(entries).verifyIntegrity(std::nullopt));
}
