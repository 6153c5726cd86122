#include "VeilbrookAppKit/ExcludedApps.h"

#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

class ExcludedAppsTest : public ::testing::Test {
protected:
    QString stored() const { return m_defaults.stringValue(stored::settingExcludedApps); }

    void desktopFile(const QString& name, const QByteArray& body)
    {
        QDir().mkpath(m_dir.filePath("apps"));
        QFile f(m_dir.filePath("apps/" + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body);
    }

    QTemporaryDir m_dir;
    UserDefaults m_defaults { m_dir.filePath("settings.json") };
};

} // namespace

TEST_F(ExcludedAppsTest, StoredFormsReadWholeOrNotAtAll)
{
    const struct {
        std::optional<QJsonValue> value;
        ExcludedApps::Stored expected;
    } rows[] = {
        { std::nullopt, {} },
        { QJsonValue("[]"), {} },
        { QJsonValue(42), {} }, // not text: nothing stored
        { QJsonValue(R"([{"bundleID":"a","name":"A","extra":1}])"), { false, { { "a", "A" } } } },
        { QJsonValue(R"([{"bundleID":"x"}])"), { true, {} } },
        { QJsonValue(R"([{"bundleID":"x","name":3}])"), { true, {} } },
        { QJsonValue(R"({"bundleID":"x","name":"X"})"), { true, {} } },
        { QJsonValue("not json"), { true, {} } },
    };
    for (const auto& row : rows) {
        m_defaults.remove(stored::settingExcludedApps);
        if (row.value)
            m_defaults.setValue(stored::settingExcludedApps, *row.value);
        EXPECT_EQ(ExcludedApps::read(m_defaults), row.expected)
            << (row.value ? row.value->toString().toStdString() : "");
    }
}

TEST_F(ExcludedAppsTest, AddingSortsByNameIgnoringCaseAndKeepsTheFirstName)
{
    ExcludedApps::add(m_defaults, { "beta.id", "beta" });
    ExcludedApps::add(m_defaults, { "alpha.id", "Alpha" });
    ExcludedApps::add(m_defaults, { "beta.id", "Renamed" });
    EXPECT_EQ(stored(), R"([{"bundleID":"alpha.id","name":"Alpha"},{"bundleID":"beta.id","name":"beta"}])");
    ExcludedApps::remove(m_defaults, "none");
    EXPECT_EQ(ExcludedApps::read(m_defaults).list.size(), 2u);
    ExcludedApps::remove(m_defaults, "alpha.id");
    EXPECT_EQ(stored(), R"([{"bundleID":"beta.id","name":"beta"}])");
}

TEST_F(ExcludedAppsTest, AnUnreadableListIsNeverOverwritten)
{
    const QString damaged = R"([{"bundleID":"x"}])";
    m_defaults.setValue(stored::settingExcludedApps, damaged);
    ExcludedApps::add(m_defaults, { "a", "A" });
    ExcludedApps::remove(m_defaults, "x");
    EXPECT_EQ(stored(), damaged);
}

TEST_F(ExcludedAppsTest, CandidatesAreRunningApplicationsNamedByTheirDesktopEntries)
{
    desktopFile("org.example.Chat.desktop", "[Desktop Entry]\nType=Application\nName=Chat\nStartupWMClass=ChatApp\n");
    desktopFile("recorder.desktop", "[Desktop Entry]\nType=Application\nName=Screen Recorder\n");
    desktopFile("hidden.desktop", "[Desktop Entry]\nType=Application\nName=Ghost\nHidden=true\n");
    ExcludedApps::add(m_defaults, { "listed", "Listed" });
    const std::vector<RunningWindow> windows {
        { "ChatApp", "chat", 10 }, { "ChatApp", "chat", 11 }, // a second process of the same application
        { "Recorder", "recorder", 12 }, { "xclock", "xclock", 13 }, // no desktop entry: named by its class
        { "listed", "listed", 14 }, { "Hidden", "hidden", 15 }, { "Own", "own", 99 }, // this process
    };
    const auto offered = ExcludedApps::candidates(m_defaults, windows, { m_dir.filePath("apps") }, 99);
    const std::vector<ExcludedApp> expected { { "org.example.Chat", "Chat" }, { "Hidden", "Hidden" },
        { "recorder", "Screen Recorder" }, { "xclock", "xclock" } };
    EXPECT_EQ(offered, expected);
}
