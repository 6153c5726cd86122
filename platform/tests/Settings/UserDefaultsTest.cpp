/*
 * Checks that settings written to a JSON file keep their types across a reload, that an unparsable
 * file is kept under another name, and that the data and cache folders follow the XDG variables.
 * Each test works in its own QTemporaryDir, which is deleted when the test ends.
 */
#include "VeilbrookPlatform/UserDefaults.h"

#include "VeilbrookPlatform/AppPaths.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veilbrook;

TEST(UserDefaults, KeepsJsonTypesAndPersists)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cfg/settings.json");
    {
        // The inner scope destroys this object first, so the second one below has to load what was
        // stored.
        UserDefaults d(path);
        QSignalSpy spy(&d, &UserDefaults::changed);
        EXPECT_TRUE(d.setValue("veilbrook.menuBarIconEnabled", false));
        EXPECT_TRUE(d.setValue("veilbrook.historyRetentionDays", 7));
        EXPECT_TRUE(d.setValue("veilbrook.historyRetentionDays", 7)); // equal write: no signal
        EXPECT_EQ(spy.count(), 2);
    }
    UserDefaults reread(path);
    EXPECT_TRUE(reread.value("veilbrook.menuBarIconEnabled").isBool());
    // The fallback is the opposite of the stored value, so a lost key would come back as true and
    // fail.
    EXPECT_FALSE(reread.boolValue("veilbrook.menuBarIconEnabled", true));
    EXPECT_EQ(reread.integerValue("veilbrook.historyRetentionDays", 3), 7);
    EXPECT_TRUE(reread.boolValue("veilbrook.missing", true));
    EXPECT_TRUE(reread.remove("veilbrook.historyRetentionDays"));
    EXPECT_EQ(reread.integerValue("veilbrook.historyRetentionDays", 3), 3);
}

TEST(UserDefaults, ADamagedFileIsMovedAsideNotLost)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{not json");
    f.close();
    UserDefaults d(path);
    EXPECT_FALSE(d.contains("x"));
    EXPECT_TRUE(QFile::exists(dir.filePath("settings.json.corrupt")));
    EXPECT_TRUE(d.setValue("x", "y"));
}

TEST(AppPaths, FollowTheXdgVariables)
{
    QTemporaryDir dir;
    // Environment variables belong to the whole process, so both are unset at the end; otherwise
    // later tests would be pointed at a deleted folder.
    qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
    qputenv("XDG_CACHE_HOME", dir.filePath("cache").toUtf8());
    EXPECT_EQ(AppPaths::appDataDir(), dir.filePath("data/VeilBrook"));
    EXPECT_EQ(AppPaths::groupContainer(), dir.filePath("data/K7RQ2M9XVD.group.com.quorvat.veilbrook"));
    EXPECT_TRUE(QFile::exists(AppPaths::ensureCacheDir() + "/CACHEDIR.TAG"));
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
}
