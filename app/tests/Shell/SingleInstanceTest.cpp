/*
 * Runs several SingleInstance objects against one temporary folder and checks which becomes
 * primary, hands its files over or gives up. The folder of the lock file decides who competes with
 * whom; the socket names differ on purpose, so a hand-over works only if the later launch finds
 * the first one's socket by something other than its own name. The last test repeats the contest
 * with two real app processes on two private X displays that share their data folder but not their
 * runtime folder.
 */
#include "Shell/SingleInstance.h"

#include "VeilbrookTestSupport/PrivateDisplaySupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

namespace veilbrook::test {
namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    // The subfolder is not created here, so start() usually meets a lock path whose folder does
    // not exist yet. Equal folder names make two instances rivals; another name gives an
    // independent lock.
    QString lock(const char* folder = "data") const
    {
        return QDir(m_dir.filePath(QString::fromLatin1(folder))).filePath(QStringLiteral("instance.lock"));
    }
    QString socket(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // Made anew for each test; removing it takes the lock files with it.
    QTemporaryDir m_dir;
};

TEST_F(SingleInstanceTest, ALaterLaunchWithTheSameDataFolderHandsItsFilesOverWhateverItsSocketName)
{
    SingleInstance first(lock(), socket("first"));
    ASSERT_EQ(first.start({}), SingleInstance::Launch::primary);
    EXPECT_TRUE(first.isSoleInstance());
    QSignalSpy files(&first, &SingleInstance::filesReceived);
    QSignalSpy activated(&first, &SingleInstance::activationRequested);

    // Another display or session: its own socket name, the same data folder.
    SingleInstance second(lock(), socket("second"));
    EXPECT_EQ(second.start({ QStringLiteral("/tmp/notes.txt") }, 2000), SingleInstance::Launch::handedOff);
    EXPECT_FALSE(second.isSoleInstance());
    // The files may arrive while second.start() is still running. wait() then sees no further
    // signal and returns false, and the count covers that case.
    ASSERT_TRUE(files.wait(5000) || files.count() == 1);
    EXPECT_EQ(files.at(0).at(0).toStringList(), QStringList { QStringLiteral("/tmp/notes.txt") });
    EXPECT_EQ(activated.count(), 1);
}

TEST_F(SingleInstanceTest, AnotherDataFolderRunsItsOwnInstanceAndAFreedLockIsTakenAgain)
{
    // Held by pointer so that it can be destroyed in the middle of the test.
    auto first = std::make_unique<SingleInstance>(lock(), socket("first"));
    ASSERT_EQ(first->start({}), SingleInstance::Launch::primary);
    SingleInstance elsewhere(lock("other-data"), socket("other"));
    EXPECT_EQ(elsewhere.start({}), SingleInstance::Launch::primary);
    EXPECT_TRUE(elsewhere.isSoleInstance());

    // Destroying the primary frees the lock. The next instance uses the same lock path, so it can
    // be primary only if nothing of the first still blocks it.
    first.reset();
    SingleInstance next(lock(), socket("next"));
    EXPECT_EQ(next.start({}, 2000), SingleInstance::Launch::primary);
    EXPECT_TRUE(next.isSoleInstance());
}

TEST_F(SingleInstanceTest, AnInstanceThatHoldsTheLockButDoesNotAnswerIsNotJoinedByASecond)
{
    // The lock held, no socket announced: a hung or half-started instance.
    const int fd = [&] {
        // O_CREAT makes the file but not its folder.
        QDir().mkpath(QFileInfo(lock()).absolutePath());
        return ::open(QFile::encodeName(lock()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    }();
    ASSERT_GE(fd, 0);
    // A flock() lock belongs to the open file description and not to the process, so it also
    // stands against a later open of the same path in this process. One test process can therefore
    // play both sides.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    SingleInstance late(lock(), socket("late"));
    QElapsedTimer waited;
    waited.start();
    EXPECT_EQ(late.start({}, 300), SingleInstance::Launch::failed);
    EXPECT_LT(waited.elapsed(), 5000);
    EXPECT_FALSE(late.isSoleInstance());
    ::close(fd);
}

TEST_F(SingleInstanceTest, WithoutADataFolderItRunsButIsNeverSureItIsAlone)
{
    // A regular file where the data folder should be.
    QFile blocker(m_dir.filePath(QStringLiteral("data")));
    // A path below a regular file can't be created even by root, whom permission bits would not
    // stop.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SingleInstance instance(lock(), socket("lockless"));
    // The two answers are separate: primary means that the app may run, while isSoleInstance()
    // stays false because no lock could be taken.
    EXPECT_EQ(instance.start({}), SingleInstance::Launch::primary);
    EXPECT_FALSE(instance.isSoleInstance()) << "the launch sweep would run beside another instance";
}

// Two windows of one user on two X displays (a remote session beside a local
// one): the second must not start a second writer of the same audit trail.
TEST(SingleInstanceDisplays, ASecondWindowOnAnotherDisplayWithTheSameHomeHandsOverAndLeaves)
{
    PrivateDisplay one;
    PrivateDisplay two;
    if (!one.failure().isEmpty() || !two.failure().isEmpty())
        GTEST_SKIP() << "no private X display: " << one.failure().toStdString() << two.failure().toStdString();
    QTemporaryDir home;
    auto env = QProcessEnvironment::systemEnvironment();
    // A platform forced on the test run, such as offscreen, would keep the app off the displays
    // named in DISPLAY.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (const char* name : { "data", "config", "cache", "tmp", "runtime" })
        QDir().mkpath(home.filePath(QString::fromLatin1(name)));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("TMPDIR"), home.filePath(QStringLiteral("tmp")));

    auto first = std::make_unique<QProcess>();
    auto firstEnv = env;
    firstEnv.insert(QStringLiteral("DISPLAY"), one.name());
    firstEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    first->setProcessEnvironment(firstEnv);
    first->start(QString::fromUtf8(VEILBROOK_APP_PATH), {});
    ASSERT_TRUE(first->waitForStarted(10000));
    // Running once it names its socket in the lock file.
    const QString lockFile = home.filePath(QStringLiteral("data/VeilBrook/instance.lock"));
    // The lock file can exist before anything is written to it, so only content counts.
    const auto announced = [&] {
        QFile file(lockFile);
        return file.open(QIODevice::ReadOnly) && !file.readAll().isEmpty();
    };
    // At most 400 rounds of 50 ms, about 20 seconds, cut short if the process ends early.
    for (int i = 0; i < 400 && !announced() && first->state() == QProcess::Running; ++i)
        QTest::qWait(50);
    ASSERT_TRUE(announced()) << first->readAllStandardError().toStdString();

    // The other session: another display and no shared runtime folder.
    QProcess second;
    auto secondEnv = env;
    secondEnv.insert(QStringLiteral("DISPLAY"), two.name());
    secondEnv.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    second.setProcessEnvironment(secondEnv);
    second.start(QString::fromUtf8(VEILBROOK_APP_PATH), {});
    // A launch that became a second primary would keep running and time out here.
    ASSERT_TRUE(second.waitForFinished(15000)) << "a second writer of the same data folder started";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
    // The app must be gone before its home folder is removed, so a polite request is followed by a
    // kill.
    first->terminate();
    if (!first->waitForFinished(10000)) {
        first->kill();
        first->waitForFinished(5000);
    }
}

} // namespace
} // namespace veilbrook::test
