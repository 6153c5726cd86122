/*
 * Checks which folder is chosen for the user's rules: the shared container or the isolated folder
 * of the app. Resolution may also copy an existing isolated file into the container, so the tests
 * look both at the returned location and at the files left on disk. The fixture redirects the data
 * home before each test, which keeps real rules out of reach.
 */
#include "VeilbrookAppKit/UserRuleStorageLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace veilbrook;

namespace {

// Points the XDG data home at a fresh folder for one test.
class UserRuleStorageLocationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
    }
    void TearDown() override
    {
        // An empty saved value is treated as unset; the XDG specification gives both the same
        // meaning.
        if (m_saved.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_saved);
    }

    QString isolatedFolder() const { return m_home.filePath(QStringLiteral("VeilBrook")); }
    QString container() const { return m_home.filePath(QStringLiteral("group/container")); }

    // The assertion leaves only this helper, not the calling test, which carries on after a
    // recorded failure. The file is closed when it goes out of scope, so the data is on disk on
    // return.
    static void write(const QString& path, const QByteArray& data)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        // A missing file and an empty one both read as an empty array, so the tests compare with
        // text that is not empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_home;
    QByteArray m_saved;
};

} // namespace

TEST_F(UserRuleStorageLocationTest, FallbackIsTheAppDataFolderAndIsNotCreated)
{
    EXPECT_EQ(UserRuleStorageLocation::fallback(), isolatedFolder());
    EXPECT_EQ(UserRuleStorageLocation::resolve(std::nullopt), UserRuleStorageLocation::isolated(isolatedFolder()));
    // Asking for a location must not leave an empty folder behind.
    EXPECT_FALSE(QFileInfo::exists(isolatedFolder()));
}

TEST_F(UserRuleStorageLocationTest, ContainerWithoutAnIsolatedFileIsUsedAsIs)
{
    EXPECT_EQ(UserRuleStorageLocation::resolve(container()), UserRuleStorageLocation::shared(container()));
    EXPECT_FALSE(QFileInfo::exists(container())) << "nothing to adopt: the folder is not created";
}

TEST_F(UserRuleStorageLocationTest, IsolatedRulesAreCopiedIntoTheContainerOnce)
{
    const QString isolatedFile = isolatedFolder() + QStringLiteral("/custom-rules.json");
    const QString sharedFile = container() + QStringLiteral("/custom-rules.json");
    write(isolatedFile, "old rules");
    EXPECT_EQ(UserRuleStorageLocation::resolve(container()), UserRuleStorageLocation::shared(container()));
    EXPECT_EQ(read(sharedFile), QByteArray("old rules"));
    EXPECT_EQ(read(isolatedFile), QByteArray("old rules")) << "copied, never moved";

    // Later changes live in the container; a second resolution copies nothing.
    write(sharedFile, "new rules");
    // The isolated file is changed too, so that a repeated copy would show up as "stale rules" in
    // the container.
    write(isolatedFile, "stale rules");
    EXPECT_EQ(UserRuleStorageLocation::resolve(container()), UserRuleStorageLocation::shared(container()));
    EXPECT_EQ(read(sharedFile), QByteArray("new rules"));
}

TEST_F(UserRuleStorageLocationTest, FailedCopyFallsBackToTheIsolatedFolder)
{
    // Root may write into a folder whatever its mode, so the copy would succeed and the test would
    // prove nothing.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    write(isolatedFolder() + QStringLiteral("/custom-rules.json"), "rules");
    QDir().mkpath(container());
    // Mode 0500 lets the owner list and enter the folder but not create files in it. The container
    // therefore exists, yet the copy fails, and the isolated folder has to be used because the
    // rules are still there.
    ASSERT_EQ(::chmod(QFile::encodeName(container()).constData(), 0500), 0);
    EXPECT_EQ(UserRuleStorageLocation::resolve(container()), UserRuleStorageLocation::isolated(isolatedFolder()));
    ::chmod(QFile::encodeName(container()).constData(), 0700);
}

TEST_F(UserRuleStorageLocationTest, ContainerThatCannotBeMadeFallsBackToTheIsolatedFolder)
{
    write(isolatedFolder() + QStringLiteral("/custom-rules.json"), "rules");
    write(m_home.filePath(QStringLiteral("blocker")), "a file, not a folder");
    // No folder can be made below a regular file, even by root, so this case needs no skip.
    const QString impossible = m_home.filePath(QStringLiteral("blocker/container"));
    EXPECT_EQ(UserRuleStorageLocation::resolve(impossible), UserRuleStorageLocation::isolated(isolatedFolder()));
}

TEST_F(UserRuleStorageLocationTest, EqualityComparesCaseAndFolder)
{
    const QString u = QStringLiteral("/x");
    EXPECT_EQ(UserRuleStorageLocation::shared(u), UserRuleStorageLocation::shared(u));
    EXPECT_FALSE(UserRuleStorageLocation::shared(u) == UserRuleStorageLocation::isolated(u));
    EXPECT_FALSE(UserRuleStorageLocation::shared(u) == UserRuleStorageLocation::shared(QStringLiteral("/y")));
}

TEST_F(UserRuleStorageLocationTest, ResolveUsesTheSharedFolderUnderTheDataHome)
{
    // Without an argument the container is derived from the data home. It counts as shared
    // although nothing has created the folder yet.
    const auto location = UserRuleStorageLocation::resolve();
    EXPECT_TRUE(location.isShared());
    EXPECT_EQ(location.folder(), m_home.filePath(QStringLiteral("K7RQ2M9XVD.group.com.quorvat.veilbrook")));
}
