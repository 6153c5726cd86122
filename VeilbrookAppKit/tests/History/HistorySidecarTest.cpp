/*
 * Follows a video clip from a plain source file through sealing into the videos folder, opening as
 * a plain copy in the scratch folder, and the sweeps that clean both folders. The tests list the
 * folders and read the files directly, so leftovers, modes and bytes are checked on disk as well
 * as through the store. Refusals are told apart by exception: FileError carries an errno,
 * CryptoError a kind, and a missing key gives HistoryStoreError. What becomes of the source
 * depends on the outcome: it is gone after a successful write and after a missing key, but stays
 * when the name is refused.
 */
#include "Support/HistoryTestSupport.h"
#include "VeilbrookAppKit/DecryptedVideoScratch.h"
#include "VeilbrookKit/Json.h"
#include "VeilbrookPlatform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

class HistorySidecar : public HistoryTest {
protected:
    // Sources lie in their own folder, outside the ones whose listings are checked. Calls that use
    // the default name share one path, so two sources needed at once must have different names.
    QString plainClip(const QByteArray& bytes, const QString& name = "export.mov")
    {
        QDir().mkpath(m_root.filePath("export"));
        return writeFile(m_root.filePath("export/" + name), bytes);
    }
};

// The fixed seed gives the same bytes on every run, and the bytes do not repeat from chunk to
// chunk, so a swapped or doubled chunk would show in a comparison.
QByteArray clipBytes(qsizetype size)
{
    std::mt19937 gen(42);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = static_cast<char>(gen());
    return bytes;
}

mode_t modeOf(const QString& path)
{
    // The mask drops the file type but keeps setuid, setgid and sticky, so a stray special bit
    // also fails a comparison with 0600. After a failed stat the zeroed struct gives 0.
    struct stat st { };
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

} // namespace

TEST_F(HistorySidecar, SealedClipIs28BytesLongerOpensToFreshPrivateCopiesAndTheSourceIsGone)
{
    auto store = makeStore();
    // Larger than one chunk, so sealing and opening go chunk by chunk.
    const QByteArray clip = clipBytes(HistoryCipher::chunkSize * 2 + 12345);
    const QString source = plainClip(clip);
    store->writeEncryptedSidecar(source, "C0FFEE.mov");

    EXPECT_FALSE(QFile::exists(source));
    const QString sealed = videosDir() + "/C0FFEE.mov";
    // The clip needs at least three chunks but grows by 28 bytes once; a nonce and tag for each
    // chunk would add 84 or more.
    EXPECT_EQ(QFileInfo(sealed).size(), clip.size() + 28);
    EXPECT_EQ(HistoryCipher(m_key).open(readAll(sealed)), clip); // the layout: nonce, ciphertext, tag
    EXPECT_EQ(modeOf(sealed), 0600u);
    EXPECT_EQ(modeOf(videosDir()), 0700u);
    // The listing includes hidden files, so an exact match also shows that no temporary was left.
    EXPECT_EQ(entries(videosDir()), QStringList({ "C0FFEE.mov" }));

    const std::optional<QString> first = store->decryptedSidecarURL("C0FFEE.mov");
    const std::optional<QString> second = store->decryptedSidecarURL("C0FFEE.mov");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(QFileInfo(*first).absolutePath(), QFileInfo(scratchDir()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(*first).fileName().endsWith(".mov"));
    EXPECT_TRUE(parseUuid(QFileInfo(*first).completeBaseName()));
    // The name is new for each copy, so its case can only be checked against its own upper-case
    // form.
    EXPECT_EQ(QFileInfo(*first).completeBaseName(), QFileInfo(*first).completeBaseName().toUpper());
    EXPECT_EQ(readAll(*first), clip);
    EXPECT_EQ(readAll(*second), clip);
    EXPECT_EQ(modeOf(*first), 0600u);
    EXPECT_EQ(modeOf(scratchDir()), 0700u);
    EXPECT_FALSE(store->saveFailed());
}

TEST_F(HistorySidecar, TwoWritesOfTheSameClipDiffer)
{
    auto store = makeStore();
    store->writeEncryptedSidecar(plainClip("same clip"), "a.mov");
    // The first write removed its source, so the same path can be filled again. Key and plain
    // bytes are equal both times, and only a fresh nonce can make the sealed files differ.
    store->writeEncryptedSidecar(plainClip("same clip"), "b.mov");
    EXPECT_NE(readAll(videosDir() + "/a.mov"), readAll(videosDir() + "/b.mov"));
}

TEST_F(HistorySidecar, WritingWithoutAKeyDeletesTheSourceAndReportsIt)
{
    auto store = makeStoreWithoutKey();
    const QString source = plainClip("plain movie");
    QSignalSpy spy(store.get(), &HistoryStore::saveFailedChanged);
    EXPECT_THROW(store->writeEncryptedSidecar(source, "x.mov"), HistoryStoreError);
    // Nothing was sealed, yet the plain movie must not stay behind on disk.
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_TRUE(store->saveFailed());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(entries(videosDir()).isEmpty());
    EXPECT_FALSE(store->decryptedSidecarURL("x.mov")); // nothing, not a failure
}

TEST_F(HistorySidecar, MissingSourceFailsWithTheReadErrorAndLeavesSaveFailedAlone)
{
    auto store = makeStore();
    try {
        store->writeEncryptedSidecar(m_root.filePath("nothing-here.mov"), "x.mov");
        FAIL() << "wrote a clip from nothing";
    } catch (const FileError& e) {
        EXPECT_EQ(e.errnoValue(), ENOENT);
    }
    // Unlike a missing key, an unreadable source is reported by the exception alone.
    EXPECT_FALSE(store->saveFailed());
    EXPECT_TRUE(entries(videosDir()).isEmpty());
}

TEST_F(HistorySidecar, OpeningADamagedClipFailsAndLeavesNoPlainCopy)
{
    auto store = makeStore();
    store->writeEncryptedSidecar(plainClip(clipBytes(HistoryCipher::chunkSize + 99)), "d.mov");
    const QString sealed = videosDir() + "/d.mov";
    QByteArray bytes = readAll(sealed);
    // Flips one bit inside the first of two chunks. The tag stands at the end of the file, so the
    // damage is certain only after the whole clip has been read, when plain bytes could already
    // have been written out.
    bytes[HistoryCipher::chunkSize / 2] = static_cast<char>(bytes[HistoryCipher::chunkSize / 2] ^ 0x04);
    writeFile(sealed, bytes);
    try {
        store->decryptedSidecarURL("d.mov");
        FAIL() << "opened a damaged clip";
    } catch (const CryptoError& e) {
        EXPECT_EQ(e.kind(), CryptoError::Kind::authenticationFailure);
    }
    EXPECT_TRUE(entries(scratchDir()).isEmpty()); // not even a temporary

    // One byte short of the 28 that nonce and tag take, so the size is refused before any
    // authentication.
    writeFile(sealed, QByteArray(27, 'x'));
    try {
        store->decryptedSidecarURL("d.mov");
        FAIL() << "opened 27 bytes";
    } catch (const CryptoError& e) {
        EXPECT_EQ(e.kind(), CryptoError::Kind::incorrectSize);
    }
}

TEST_F(HistorySidecar, OpeningAMissingClipFailsWithTheReadError)
{
    // With a key an absent clip is an error; the store without a key returns nothing for a name
    // just as absent.
    auto store = makeStore();
    try {
        store->decryptedSidecarURL("absent.mov");
        FAIL() << "opened a missing clip";
    } catch (const FileError& e) {
        EXPECT_EQ(e.errnoValue(), ENOENT);
    }
}

// Names come from callers and from the history file: only one plain file
// name is ever joined to the videos folder.
TEST_F(HistorySidecar, NamesThatAreNotOnePlainFileNameAreRefusedEverywhere)
{
    // The folder must exist, or a path through ".." would fail to resolve by itself and the test
    // would prove nothing.
    QDir().mkpath(videosDir());
    const QString victim = writeFile(dataDir() + "/victim.mov", "not a clip of the history");
    const QString outside = writeFile(m_root.filePath("outside.mov"), "elsewhere");
    // The length 7 keeps the zero byte inside the name, which would otherwise end after "a". The
    // last entry is one character over the usual limit of 255 for a file name.
    const QStringList bad = { "../victim.mov", "../../outside.mov", "sub/x.mov", "/tmp/x.mov", "", ".", "..",
        ".hidden.mov", "x\\y.mov", QString::fromLatin1("a\0b.mov", 7), "é.mov", "a b.mov", QString(256, 'a') };
    auto store = makeStore();
    for (const QString& name : bad) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(HistoryStore::isValidSidecarName(name));
        const QString source = plainClip("plain");
        try {
            store->writeEncryptedSidecar(source, name);
            ADD_FAILURE() << "wrote";
        } catch (const FileError& e) {
            EXPECT_EQ(e.errnoValue(), EINVAL);
        }
        EXPECT_TRUE(QFile::exists(source));
        EXPECT_THROW(store->decryptedSidecarURL(name), FileError);
        // A session with a bad name is accepted here, so the name does reach the deleting code
        // below.
        store->upsert(videoSession(name));
    }
    store->clear();
    // Thirty days is past the three kept, so this session expires and its clip name comes up for
    // deletion.
    store->upsert(videoSession("../victim.mov", QDateTime::currentDateTimeUtc().addDays(-30)));
    store->applyRetention(3, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(readAll(victim), "not a clip of the history");
    EXPECT_EQ(readAll(outside), "elsewhere");
    EXPECT_TRUE(entries(videosDir()).isEmpty());
    for (const char* good : { "E621E1F8-C36C-495A-93FC-0C247A3E6E5F.mov", "clip_1.v2.mov" })
        EXPECT_TRUE(HistoryStore::isValidSidecarName(good)) << good;
}

TEST_F(HistorySidecar, LoadSweepsUnnamedMovClipsOnly)
{
    auto store = makeStore();
    // Saved first, because the fresh store below learns from the history file which clips are
    // named.
    store->upsert(videoSession("named.mov"));
    store->save();
    QDir().mkpath(videosDir());
    // The suffix must be exactly ".mov" in lower case, so LOUD.MOV and archive.mov.bak stay. A
    // temporary goes even when its clip, here named.mov, is kept.
    for (const char* name : { "named.mov", "orphan.mov", "LOUD.MOV", "notes.txt", "archive.mov.bak",
             ".named.mov.Ab12Cd", ".notes.txt.Ab12Cd" })
        writeFile(videosDir() + "/" + name, "x");

    makeStore()->load();
    // The hidden temporary of a clip whose writing never finished goes too.
    EXPECT_EQ(entries(videosDir()),
        QStringList({ ".notes.txt.Ab12Cd", "LOUD.MOV", "archive.mov.bak", "named.mov", "notes.txt" }));
}

TEST_F(HistorySidecar, LaunchEmptiesTheScratchFolderOfEverything)
{
    QDir().mkpath(scratchDir() + "/nested/deeper");
    writeFile(scratchDir() + "/A.mov", "plain");
    writeFile(scratchDir() + "/notes.txt", "x");
    writeFile(scratchDir() + "/.hidden", "x");
    writeFile(scratchDir() + "/nested/deeper/b.mov", "plain");
    const QString keep = writeFile(m_root.filePath("keep.txt"), "outside");
    // The link leads to the test root, which holds keep.txt; a sweep that walked through it would
    // delete that file.
    ASSERT_EQ(
        ::symlink(QFile::encodeName(m_root.path()).constData(), QFile::encodeName(scratchDir() + "/link").constData()),
        0);

    DecryptedVideoScratch::sweepOrphans();
    EXPECT_TRUE(entries(scratchDir()).isEmpty());
    EXPECT_EQ(readAll(keep), "outside"); // links are removed, not followed
    EXPECT_TRUE(QFile::exists(m_root.filePath("cache/VeilBrook/CACHEDIR.TAG")));
}
