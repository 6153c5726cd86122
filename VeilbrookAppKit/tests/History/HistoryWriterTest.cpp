/*
 * Checks that history writes run one after another in the order queued, that a later write of the
 * same file replaces one still waiting, and that finishing or destroying the writer waits for the
 * queue to empty. The first tests drive a HistoryWriter directly: a Gate job holds the writer so
 * that the queue's content is known, and a RunLog records order and thread. The later ones go
 * through a HistoryStore that writes aside. They look at its flags and at the disk after
 * finishWrites or the store's end, because until then both may lag behind the calls.
 */
#include "VeilbrookAppKit/HistoryWriter.h"

#include "Support/HistoryTestSupport.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// What the jobs ran, in order, and on which threads.
struct RunLog {
    // Guards both lists while jobs append to them. The tests read the lists without it, so they
    // first call finish() or use a writer that runs jobs on the calling thread.
    std::mutex mutex;
    QStringList names;
    std::vector<std::thread::id> threads;
    // The job keeps a pointer to this log, so it has to run before the log goes out of scope.
    HistoryWriter::Job job(const QString& name)
    {
        return [this, name] {
            std::lock_guard lock(mutex);
            names << name;
            threads.push_back(std::this_thread::get_id());
        };
    }
};

// A job that holds the writer until it is opened.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    // Neither flag is set back, so a gate holds only the first run of its job.
    bool entered = false;
    bool open = false;
    HistoryWriter::Job job()
    {
        return [this] {
            std::unique_lock lock(mutex);
            entered = true;
            changed.notify_all();
            // Waiting gives the mutex up, which lets waitEntered() and release() take it. The
            // condition also covers a gate opened before the job got here.
            changed.wait(lock, [this] { return open; });
        };
    }
    void waitEntered()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return entered; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// Jobs queued under this number count as writes of one file, so a waiting one can be replaced. The
// clip job is queued without a number and stays.
constexpr std::uint32_t historyFile = 1;

QByteArray randomBytes(qsizetype size)
{
    // A fixed seed gives the same bytes on every run.
    std::mt19937 gen(7);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = static_cast<char>(gen());
    return bytes;
}

} // namespace

TEST(HistoryWriter, RunsJobsInOrderOnOneThreadOfItsOwnAndTheLastWaitingWriteWins)
{
    HistoryWriter writer(HistoryWriter::Runs::aside);
    RunLog log;
    Gate gate;
    writer.enqueue(gate.job());
    // From here on the writer is busy with the gate, so whatever is queued next has to wait and
    // can be replaced.
    gate.waitEntered();
    // While the writer is held: two writes of the file in a row (the first is
    // replaced), a clip, then two more writes of the file (again one).
    writer.enqueue(log.job("file 1"), historyFile);
    writer.enqueue(log.job("file 2"), historyFile);
    writer.enqueue(log.job("clip"));
    writer.enqueue(log.job("file 3"), historyFile);
    writer.enqueue(log.job("file 4"), historyFile);
    EXPECT_FALSE(writer.isWriterThread());
    gate.release();
    // This has to follow release(): with the gate still closed it would wait forever.
    writer.finish();

    // A write queued before the clip is never moved after it, nor one after it before it.
    EXPECT_EQ(log.names, (QStringList { "file 2", "clip", "file 4" }));
    // Five logged jobs were queued and three ran, since file 2 took the place of file 1 and file 4
    // that of file 3.
    ASSERT_EQ(log.threads.size(), 3u);
    for (const auto& id : log.threads) {
        EXPECT_EQ(id, log.threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

TEST(HistoryWriter, FinishAndTheEndWaitForEveryJobQueued)
{
    std::atomic<int> done = 0;
    auto slow = [&done] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ++done;
    };
    {
        HistoryWriter writer(HistoryWriter::Runs::aside);
        // Queued without a file number, so the second job does not replace the first and both are
        // counted.
        writer.enqueue(slow);
        writer.enqueue(slow);
        writer.finish();
        EXPECT_EQ(done, 2);
        writer.enqueue(slow);
    }
    // The third job was queued with no finish() after it, so the count reaches 3 because the
    // writer's destructor waits.
    EXPECT_EQ(done, 3);
}

TEST(HistoryWriter, AWriterThatRunsWhereQueuedRunsEachJobAtOnceHere)
{
    HistoryWriter writer(HistoryWriter::Runs::whereQueued);
    RunLog log;
    writer.enqueue(log.job("file 1"), historyFile);
    writer.enqueue(log.job("file 2"), historyFile);
    // Both writes of the file appear, because the first has ended before the second is queued and
    // nothing waits to be replaced.
    EXPECT_EQ(log.names, (QStringList { "file 1", "file 2" }));
    EXPECT_EQ(log.threads.front(), std::this_thread::get_id());
    EXPECT_TRUE(writer.isWriterThread());
}

namespace {

class HistoryWrittenAside : public HistoryTest {
protected:
    std::unique_ptr<HistoryStore> makeAsideStore()
    {
        auto store = makeStore();
        store->writeAside();
        return store;
    }
};

} // namespace

TEST_F(HistoryWrittenAside, AWriteQueuedJustBeforeTheEndIsCompleteAndOpens)
{
    auto store = makeAsideStore();
    std::vector<QUuid> ids;
    for (int i = 0; i < 6; ++i) {
        HistorySession session = imageSession();
        // The hue runs from 0 to 250 in steps of 50, so the six pictures differ.
        session.thumbnail = solidImage(900, 700, QColor::fromHsv(i * 50, 200, 200));
        ids.push_back(session.id);
        store->upsert(session);
    }
    store->save();
    // What termination does: the process ends once the writer is done.
    store->finishWrites();
    EXPECT_FALSE(store->hasUnsavedChanges());
    EXPECT_FALSE(store->saveFailed());
    store->upsert(textSession("the last words"));
    store->save();
    store.reset(); // the store's end waits as well

    // A second store reads what reached the disk: six images and one text, with the session added
    // last at the front.
    auto reader = makeStore();
    reader->load();
    ASSERT_EQ(reader->sessions().size(), 7u);
    EXPECT_EQ(reader->sessions().front().text, "the last words");
    EXPECT_FALSE(reader->historyWasReset());
}

TEST_F(HistoryWrittenAside, AClipRemovedWhileItIsBeingSealedIsGoneAfterItsSealing)
{
    auto store = makeAsideStore();
    QDir().mkpath(m_root.filePath("export"));
    const QString source = writeFile(m_root.filePath("export/clip.mov"), randomBytes(HistoryCipher::chunkSize * 8));
    bool kept = false;
    // A null exception_ptr means the sealing succeeded, which turns kept true. The callback writes
    // to a local variable, so kept is read only after finishWrites().
    store->writeEncryptedSidecar(source, "CAFE.mov", [&kept](std::exception_ptr failure) { kept = !failure; });
    HistorySession session = videoSession("CAFE.mov");
    store->upsert(session);
    store->save();
    // The sealing may still be waiting or running here. If the removal did not queue behind it,
    // the sealing would put the clip back after its deletion.
    store->remove({ session.id });
    store->finishWrites();

    EXPECT_TRUE(kept);
    EXPECT_FALSE(QFile::exists(source));
    // Sealed, then removed: in the order asked for, whatever the sealing took.
    EXPECT_FALSE(QFile::exists(videosDir() + "/CAFE.mov"));
    EXPECT_EQ(entries(videosDir()), QStringList());
    EXPECT_EQ(readStoredArray(), nlohmann::json::array());
    EXPECT_FALSE(store->saveFailed());
}

TEST_F(HistoryWrittenAside, TheFlagsFollowTheWriteOnceItHasEnded)
{
    auto store = makeAsideStore();
    // With neither thumbnail nor source image this session cannot be stored, which makes the save
    // fail.
    HistorySession unstorable = imageSession();
    unstorable.thumbnail.reset();
    unstorable.sourceImage.reset();
    store->upsert(textSession("kept"));
    store->upsert(unstorable);
    store->save();
    store->finishWrites();
    EXPECT_TRUE(store->saveFailed());
    // The failing session does not take the other one with it: "kept" is on disk.
    EXPECT_EQ(readStoredArray().size(), 1u);

    // No save() follows, as the removal itself leads to a write, and its success clears both
    // flags.
    store->remove({ unstorable.id });
    store->finishWrites();
    EXPECT_FALSE(store->saveFailed());
    EXPECT_FALSE(store->hasUnsavedChanges());
}
