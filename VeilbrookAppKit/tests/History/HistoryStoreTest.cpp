/*
 * Checks what the history store holds in memory, what it seals into history.json, and how it
 * behaves when that file cannot be read, decoded or replaced. A typical test fills a store with
 * upsert, which changes memory only, calls save, and then reads the result through a second
 * store's load or by opening the file with the test key. Renaming a known session, remove, clear
 * and a retention pass that expires something write the file themselves. Stores within a test
 * share just the disk and the key, so changing m_key between two of them stands for a keyring that
 * was reset.
 */
#include "Support/HistoryTestSupport.h"
#include "VeilbrookPlatform/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

class HistoryStoreTest : public HistoryTest { };

mode_t modeOf(const QString& path)
{
    struct stat st { };
    // A failed stat leaves the struct zeroed and the result 0, which matches no mode expected
    // below.
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// A fixed clock lets retention limits be worked out to the second: three days back is 7 March
// 2026, 12:00:00 UTC.
const QDateTime kNow(QDate(2026, 3, 10), QTime(12, 0, 0), Qt::UTC);

} // namespace

TEST_F(HistoryStoreTest, FirstLaunchIsEmptyAndTheFirstSaveCreatesPrivateFolderAndFile)
{
    auto store = makeStore();
    store->load();
    EXPECT_TRUE(store->sessions().empty());
    EXPECT_FALSE(store->saveFailed());
    EXPECT_FALSE(store->historyWasReset());
    EXPECT_FALSE(store->encryptionUnavailable());
    // A missing file counts as an empty history, and load does not create one.
    EXPECT_FALSE(QFile::exists(historyFile()));

    store->save();
    EXPECT_FALSE(store->saveFailed());
    EXPECT_EQ(readStoredArray(), nlohmann::json::array());
    EXPECT_EQ(readAll(historyFile()).size(), 2 + 28); // the sealing of "[]"
    EXPECT_EQ(modeOf(historyFile()), 0600u);
    EXPECT_EQ(modeOf(dataDir()), 0700u);
    EXPECT_EQ(entries(dataDir()), QStringList({ "history.json" })); // no temporary left
}

TEST_F(HistoryStoreTest, SessionsComeBackNewestFirstInTheirOrder)
{
    auto store = makeStore();
    // Inserted as a, b, c and expected as c, b, a: each new session goes to the front, and the
    // file must keep that order.
    const HistorySession a = textSession("a"), b = imageSession(), c = documentSession(1);
    store->upsert(a);
    store->upsert(b);
    store->upsert(c);
    store->save();
    auto reader = makeStore();
    reader->load();
    ASSERT_EQ(reader->sessions().size(), 3u);
    EXPECT_EQ(reader->sessions()[0].id, c.id);
    EXPECT_EQ(reader->sessions()[1].id, b.id);
    EXPECT_EQ(reader->sessions()[2].id, a.id);
}

TEST_F(HistoryStoreTest, LoadSweepsTheTemporaryOfASaveThatWasKilled)
{
    auto store = makeStore();
    store->upsert(textSession("kept"));
    store->save();
    // A temporary is the target's name with a leading dot and a random ending. Load removes only
    // those made for history.json, since the others in this folder may belong to another writer.
    writeFile(dataDir() + "/.history.json.Xy12ab", "half a save");
    writeFile(dataDir() + "/.audit.json.Xy12ab", "not the history's");
    auto reader = makeStore();
    reader->load();
    EXPECT_EQ(reader->sessions().size(), 1u);
    EXPECT_FALSE(QFile::exists(dataDir() + "/.history.json.Xy12ab"));
    EXPECT_TRUE(QFile::exists(dataDir() + "/.audit.json.Xy12ab"));
}

TEST_F(HistoryStoreTest, UpsertPutsNewSessionsFirstAndReplacesInPlaceWithoutSaving)
{
    auto store = makeStore();
    QSignalSpy changed(store.get(), &HistoryStore::sessionsChanged);
    HistorySession a = textSession("a"), b = textSession("b");
    store->upsert(a);
    store->upsert(b);
    a.text = "a, edited";
    // The identifier is already known, so the session keeps its second place instead of moving to
    // the front, and the change is still signalled.
    store->upsert(a);
    ASSERT_EQ(store->sessions().size(), 2u);
    EXPECT_EQ(store->sessions()[0].id, b.id);
    EXPECT_EQ(store->sessions()[1].text, "a, edited");
    EXPECT_EQ(changed.count(), 3);
    EXPECT_FALSE(QFile::exists(historyFile()));
}

TEST_F(HistoryStoreTest, RenameTrimsClearsAndIgnoresUnknownIdentifiers)
{
    auto store = makeStore();
    const HistorySession s = textSession("t");
    store->upsert(s);

    // Nothing has been saved so far, so the mere existence of the file would give away a write.
    store->rename(QUuid::createUuid(), "nobody");
    EXPECT_FALSE(QFile::exists(historyFile())); // unknown: nothing written

    store->rename(s.id, "  Quarterly report \n");
    EXPECT_EQ(store->sessions()[0].name, "Quarterly report");
    EXPECT_EQ(readStoredArray().at(0).at("name"), "Quarterly report");

    // Only white space is left to trim, so the name becomes absent, and the JSON drops the key
    // instead of storing an empty string.
    store->rename(s.id, " \t\n ");
    EXPECT_FALSE(store->sessions()[0].name);
    EXPECT_FALSE(readStoredArray().at(0).contains("name"));
}

TEST_F(HistoryStoreTest, RemovingNothingStillRewritesTheFile)
{
    auto store = makeStore();
    store->upsert(textSession("kept"));
    store->save();
    // Each sealing uses a fresh nonce, so the bytes change on a rewrite even when the sessions are
    // the same. Comparing them therefore shows whether the file was written.
    const QByteArray before = readAll(historyFile());
    store->remove({ QUuid::createUuid() });
    EXPECT_NE(readAll(historyFile()), before);
    EXPECT_EQ(readStoredArray().size(), 1u);
}

TEST_F(HistoryStoreTest, RemoveAndClearDeleteTheSessionsAndTheirClips)
{
    auto store = makeStore();
    QDir().mkpath(videosDir());
    for (const char* name : { "A.mov", "B.mov", "loose.mov" })
        writeFile(videosDir() + "/" + name, "sealed");
    const HistorySession a = videoSession("A.mov"), b = videoSession("B.mov"), t = textSession("t");
    store->upsert(a);
    store->upsert(b);
    store->upsert(t);

    store->remove({ a.id });
    EXPECT_EQ(entries(videosDir()), QStringList({ "B.mov", "loose.mov" }));
    EXPECT_EQ(readStoredArray().size(), 2u);

    store->clear();
    EXPECT_TRUE(store->sessions().empty());
    EXPECT_EQ(readStoredArray(), nlohmann::json::array());
    EXPECT_EQ(entries(videosDir()), QStringList({ "loose.mov" })); // left for the next sweep
}

TEST_F(HistoryStoreTest, RetentionKeepsTheCutoffAndRemovesOlderSessionsWithTheirClips)
{
    auto store = makeStore();
    QDir().mkpath(videosDir());
    writeFile(videosDir() + "/old.mov", "sealed");
    // One second past the limit, at 11:59:59 on 7 March, expires, while the next session, at
    // exactly 12:00:00, stays: only dates strictly before the cutoff go.
    const HistorySession expired = videoSession("old.mov", kNow.addSecs(-3 * 86400 - 1));
    const HistorySession atCutoff = textSession("cutoff", kNow.addSecs(-3 * 86400));
    const HistorySession fresh = textSession("fresh", kNow);
    store->upsert(expired);
    store->upsert(atCutoff);
    store->upsert(fresh);

    store->applyRetention(3, kNow);
    ASSERT_EQ(store->sessions().size(), 2u);
    EXPECT_EQ(store->sessions()[0].id, fresh.id);
    EXPECT_EQ(store->sessions()[1].id, atCutoff.id);
    EXPECT_FALSE(QFile::exists(videosDir() + "/old.mov"));
    EXPECT_EQ(readStoredArray().size(), 2u);

    // Nothing expires: the file is not rewritten.
    const QByteArray before = readAll(historyFile());
    store->applyRetention(3, kNow);
    // Equal bytes prove that no save took place, as a new sealing would have changed them.
    EXPECT_EQ(readAll(historyFile()), before);
}

TEST_F(HistoryStoreTest, RetentionBelowOneDayCountsAsThreeDays)
{
    // Taken literally, 0 would put the cutoff at now and -5 in the future, and both sessions would
    // go. With three days, the one from four days ago goes and the one from two days ago stays.
    for (int days : { 0, -5 }) {
        auto store = makeStore();
        store->upsert(textSession("four days", kNow.addDays(-4)));
        store->upsert(textSession("two days", kNow.addDays(-2)));
        store->applyRetention(days, kNow);
        ASSERT_EQ(store->sessions().size(), 1u) << days;
        EXPECT_EQ(store->sessions()[0].text, "two days");
    }
}

TEST_F(HistoryStoreTest, WithoutAKeyNothingIsReadOrWritten)
{
    QDir().mkpath(dataDir());
    // The bytes would not open under any key, but without a key the store does not try, so they
    // are neither moved aside nor reported as a reset.
    writeFile(historyFile(), "some earlier history bytes, not to be touched");
    auto store = makeStoreWithoutKey();
    EXPECT_TRUE(store->encryptionUnavailable());
    store->load();
    EXPECT_TRUE(store->sessions().empty());
    EXPECT_FALSE(store->historyWasReset());
    store->upsert(textSession("memory only"));
    // The second attempt must fail like the first and still leave the file alone; the session
    // itself stays in memory.
    for (int i = 0; i < 2; ++i) {
        store->save();
        EXPECT_TRUE(store->saveFailed());
    }
    EXPECT_EQ(readAll(historyFile()), "some earlier history bytes, not to be touched");
    EXPECT_EQ(store->sessions().size(), 1u);
}

TEST_F(HistoryStoreTest, SaveWithoutADataFolderReportsFailure)
{
    // A plain file used as a folder in the path makes creating the data folder fail, even for the
    // super-user.
    writeFile(m_root.filePath("not-a-folder"), "x");
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.filePath("not-a-folder/data")));
    auto store = makeStore();
    store->load();
    // There was no history to set aside, so this is a failed save later on and not a reset now.
    EXPECT_FALSE(store->historyWasReset());
    store->upsert(textSession("t"));
    store->save();
    EXPECT_TRUE(store->saveFailed());
}

TEST_F(HistoryStoreTest, FailedWriteKeepsThePreviousFileAndSetsSaveFailed)
{
    auto store = makeStore();
    store->upsert(textSession("first"));
    store->save();
    const QByteArray before = readAll(historyFile());

    // A file-size limit makes the next, larger write fail, whoever runs the test.
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit returns an error that the store can handle; by
    // default the signal would end the test process.
    struct rlimit old { };
    ::getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    // Only the soft limit is lowered. An ordinary process could not raise a lowered hard limit
    // again, and every later test would be bound by it.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    store->upsert(textSession(QString(20000, QLatin1Char('x'))));
    store->save();
    ::setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_TRUE(store->saveFailed());
    EXPECT_EQ(readAll(historyFile()), before);
    // The part already written must be cleaned up, and not just kept away from the real file.
    EXPECT_EQ(entries(dataDir()), QStringList({ "history.json" }));
    // The large session is still in memory, so with the limit lifted the same save succeeds and
    // clears the flag.
    store->save();
    EXPECT_FALSE(store->saveFailed());
}

TEST_F(HistoryStoreTest, FlagsNotifyOnlyWhenTheyChange)
{
    auto store = makeStoreWithoutKey();
    QSignalSpy spy(store.get(), &HistoryStore::saveFailedChanged);
    store->save();
    // The flag is already set, so this second failure changes nothing and sends no signal.
    store->save();
    EXPECT_EQ(spy.count(), 1);
}

// A history that does not open or decode is set aside, never deleted, and
// the clips stay with it.
TEST_F(HistoryStoreTest, UnreadableHistoryIsMovedAsideAndTheClipsAreKept)
{
    // The base text for the damaged variants below, which each alter one piece of it. It names
    // CLIP.mov, so one clip in the folder belongs to the history being set aside.
    const QByteArray good = R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","date":"2025-01-31T09:15:00Z",)"
                            R"("subtitle":"s","regions":[],"style":"solid",)"
                            R"("gradientStart":{"red":0,"green":0,"blue":0,"alpha":1},)"
                            R"("gradientEnd":{"red":1,"green":1,"blue":1,"alpha":1},"backgroundID":"none",)"
                            R"("paddingRatio":0,"cornerRatio":0,"videoFilename":"CLIP.mov"}])";
    const HistoryCipher cipher(m_key);
    const QByteArray sealedGood = cipher.seal(good);
    // QByteArray::replace edits the copy in place and returns it. A search text that does not
    // occur would leave the JSON undamaged, so keep these strings in step with the text above.
    auto replaced = [&](const char* from, const char* to) {
        QByteArray json = good;
        return cipher.seal(json.replace(from, to));
    };
    // The bytes are the whole content of the history file. The first four cases fail when opened;
    // the others open and fail in decoding. In the case of two sessions, the brackets are cut off
    // the good array so that a broken session can follow the good one: one bad entry condemns the
    // whole file.
    struct Case {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        { "sealed under another key", HistoryCipher(QByteArray(32, '\x01')).seal(good) },
        { "truncated", sealedGood.left(sealedGood.size() - 1) },
        { "empty file", QByteArray() },
        { "shorter than a nonce and tag", QByteArray(27, 'x') },
        { "not JSON", cipher.seal("this is not json") },
        { "not an array", cipher.seal("{}") },
        { "missing subtitle", replaced(R"("subtitle":"s",)", "") },
        { "unknown style", replaced(R"("style":"solid")", R"("style":"Solid")") },
        { "malformed date", replaced("2025-01-31T09:15:00Z", "yesterday") },
        { "malformed identifier", replaced("E621E1F8-C36C", "E621E1F8XC36C") },
        { "wrong JSON type", replaced(R"("paddingRatio":0)", R"("paddingRatio":"0")") },
        { "one bad session of two", cipher.seal("[" + good.mid(1, good.size() - 2) + R"(,{"id":1}])") },
        { "malformed Base64", replaced(R"("backgroundID")", R"("imagePNG":"@@@@","backgroundID")") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the set-aside copy of the previous case, which would otherwise push this one to
        // history.json.corrupt.2.
        QDir(dataDir()).removeRecursively();
        QDir().mkpath(videosDir());
        writeFile(historyFile(), c.bytes);
        writeFile(videosDir() + "/CLIP.mov", "sealed clip");
        writeFile(videosDir() + "/other.mov", "another sealed clip");

        auto store = makeStore();
        QSignalSpy reset(store.get(), &HistoryStore::historyWasResetChanged);
        store->load();
        EXPECT_TRUE(store->sessions().empty());
        EXPECT_TRUE(store->historyWasReset());
        EXPECT_EQ(reset.count(), 1);
        EXPECT_FALSE(QFile::exists(historyFile()));
        EXPECT_EQ(readAll(dataDir() + "/history.json.corrupt"), c.bytes);
        // No session names other.mov, and an ordinary load would sweep it. With the history
        // unreadable, the store cannot know which clips are still wanted, so it keeps them all.
        EXPECT_EQ(entries(videosDir()), QStringList({ "CLIP.mov", "other.mov" }));

        store->upsert(textSession("new"));
        store->save();
        // The first successful save after a reset also clears the reset flag.
        EXPECT_FALSE(store->historyWasReset());
        EXPECT_FALSE(store->saveFailed());
        EXPECT_EQ(readStoredArray().size(), 1u);

        // The clips are kept while a set-aside history exists.
        auto next = makeStore();
        next->load();
        // The new history names neither clip, so only the set-aside copy protects them from the
        // sweep.
        EXPECT_EQ(entries(videosDir()), QStringList({ "CLIP.mov", "other.mov" }));
    }
}

TEST_F(HistoryStoreTest, SetAsideCopiesAreNumberedAndNeverReplaced)
{
    QDir().mkpath(dataDir());
    for (const char* damage : { "first", "second", "third" }) {
        writeFile(historyFile(), damage);
        // Plain words do not open as a sealed history, so each load moves the file aside. The
        // first takes the bare name, the second finds it in use and takes ".2", the third ".3".
        makeStore()->load();
    }
    EXPECT_EQ(readAll(dataDir() + "/history.json.corrupt"), "first");
    EXPECT_EQ(readAll(dataDir() + "/history.json.corrupt.2"), "second");
    EXPECT_EQ(readAll(dataDir() + "/history.json.corrupt.3"), "third");
}

TEST_F(HistoryStoreTest, ExistingFileThatCannotBeReadIsNeverReplaced)
{
    QDir().mkpath(dataDir());
    // A link to itself exists but cannot be opened, whoever runs the test.
    ASSERT_EQ(::symlink("history.json", QFile::encodeName(historyFile()).constData()), 0);
    auto store = makeStore();
    store->load();
    EXPECT_TRUE(store->sessions().empty());
    // A file that cannot be read may still be good, so it is not treated as damaged: it stays in
    // place, and saving is refused from then on.
    EXPECT_FALSE(store->historyWasReset());
    store->upsert(textSession("new"));
    store->save();
    EXPECT_TRUE(store->saveFailed());
    // Qt gives the target as an absolute path, which for this link is its own path. A save that
    // renamed a new file over it would have left no link.
    EXPECT_EQ(QFileInfo(historyFile()).symLinkTarget(), historyFile());
}

TEST_F(HistoryStoreTest, UnreadablePermissionsKeepTheFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the super-user";
    auto writer = makeStore();
    writer->upsert(textSession("precious"));
    writer->save();
    const QByteArray before = readAll(historyFile());
    // Takes away every permission from the file but not from its folder, so a rename over it would
    // still succeed. Only the store's own refusal keeps the old history.
    QFile::setPermissions(historyFile(), QFileDevice::Permissions());

    auto store = makeStore();
    store->load();
    store->upsert(textSession("new"));
    store->save();
    EXPECT_TRUE(store->saveFailed());
    // Read access must be back before the bytes can be compared.
    QFile::setPermissions(historyFile(), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(readAll(historyFile()), before);
}

TEST_F(HistoryStoreTest, KeyComesFromTheKeyringAccountOfTheHistory)
{
    // Outlives both stores below and stands for the keyring that persists between two starts.
    auto secrets = std::make_shared<InMemorySecretStore>();
    {
        KeychainKeyStore keys("com.quorvat.veilbrook.keys", secrets);
        HistoryStore store(keys);
        store.upsert(textSession("sealed under the keyring's key"));
        store.save();
    }
    // Nothing put a key there beforehand: the first use of the history created it, 32 bytes long,
    // under this account.
    const std::optional<QByteArray> key = secrets->read("com.quorvat.veilbrook.keys", "history-encryption");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 32);
    // readStoredArray opens the file with m_key, so it has to be the generated key from here on.
    m_key = *key;
    EXPECT_EQ(readStoredArray().at(0).at("text"), "sealed under the keyring's key");

    // The next start finds the same key and reads the history back.
    KeychainKeyStore keys("com.quorvat.veilbrook.keys", secrets);
    HistoryStore again(keys);
    again.load();
    ASSERT_EQ(again.sessions().size(), 1u);
    EXPECT_FALSE(again.historyWasReset());
}

TEST_F(HistoryStoreTest, AHistorySetAsideUnderAnotherKeyIsReadAgainWhenThatKeyComesBack)
{
    const HistorySession before = textSession("seen before the keyring was reset", kNow.addSecs(-3600));
    {
        // Each inner block is one run of the program; the store is gone at its end and only the
        // files carry over.
        auto store = makeStore();
        store->upsert(before);
        store->save();
    }
    const QByteArray original = readAll(historyFile());

    // A reset keyring hands out a new key: the history does not open and is
    // set aside byte for byte, and new sessions go to a new file.
    const QByteArray originalKey = m_key;
    // Must change before the next store is made, and the old key is kept so that it can return.
    m_key = QByteArray(32, '\x07');
    const HistorySession during = textSession("made under the new keyring", kNow);
    {
        auto store = makeStore();
        store->load();
        EXPECT_TRUE(store->historyWasReset());
        ASSERT_TRUE(store->setAsidePath());
        EXPECT_EQ(*store->setAsidePath(), dataDir() + "/history.json.corrupt");
        EXPECT_EQ(readAll(*store->setAsidePath()), original);
        store->upsert(during);
        store->save();
    }

    // The old keyring comes back: the set-aside history opens again and its
    // sessions return; the file of the other key is set aside in turn.
    m_key = originalKey;
    {
        auto store = makeStore();
        store->load();
        // Only the earlier session is back. The one made meanwhile sits in the file sealed under
        // the other key, which does not open now.
        ASSERT_EQ(store->sessions().size(), 1u);
        EXPECT_EQ(store->sessions()[0].id, before.id);
        EXPECT_EQ(store->sessions()[0].text, before.text);
        EXPECT_FALSE(QFile::exists(dataDir() + "/history.json.corrupt")) << "read again, and still kept aside";
        // The number is 2 because the first copy still held the bare name when this file was
        // moved.
        EXPECT_TRUE(QFile::exists(dataDir() + "/history.json.corrupt.2"));
        // Deleted once back, it stays deleted.
        store->remove({ before.id });
    }
    auto store = makeStore();
    store->load();
    // The set-aside copy was used up when its session returned, and the remaining one does not
    // open under this key, so nothing can bring the deleted session back.
    EXPECT_TRUE(store->sessions().empty());
}
