/*
 * Covers the list of applications the user keeps out of captures, from its stored JSON text to the
 * windows that get hidden. Each case starts with empty settings in a temporary folder, fills them
 * through add and remove or with raw text, and then reads the result. Desktop entries written to
 * the same folder link a window class to an application identifier and name. Text that cannot be
 * read is kept apart from an empty list: it must survive later changes, and it hides no other
 * application.
 */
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
    // Returns the raw text instead of going through ExcludedApps::read, so that the cases can
    // compare exactly what was written.
    QString stored() const { return m_defaults.stringValue(stored::settingExcludedApps); }

    // Writes one desktop entry into the apps folder, which the cases pass on as the place to
    // search. The file is closed, and so flushed, when f goes out of scope.
    void desktopFile(const QString& name, const QByteArray& body)
    {
        QDir().mkpath(m_dir.filePath("apps"));
        QFile f(m_dir.filePath("apps/" + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body);
    }

    // Has to stay above m_defaults, whose initialiser uses its path; members are initialised in
    // the order of declaration.
    QTemporaryDir m_dir;
    UserDefaults m_defaults { m_dir.filePath("settings.json") };
};

} // namespace

TEST_F(ExcludedAppsTest, StoredFormsReadWholeOrNotAtAll)
{
    // The first member of the expected value marks an unreadable list. One bad element spoils the
    // whole list, unknown keys are ignored, and a value that is not text counts as nothing stored
    // rather than as damage.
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
        // Clears the value of the row before, so that a row without a value really finds none.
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
    // The identifier decides what counts as a duplicate: beta.id is already listed, so this call
    // changes nothing and the name stays "beta".
    ExcludedApps::add(m_defaults, { "beta.id", "Renamed" });
    EXPECT_EQ(stored(), R"([{"bundleID":"alpha.id","name":"Alpha"},{"bundleID":"beta.id","name":"beta"}])");
    // Removing an identifier that is not listed leaves both entries in place.
    ExcludedApps::remove(m_defaults, "none");
    EXPECT_EQ(ExcludedApps::read(m_defaults).list.size(), 2u);
    ExcludedApps::remove(m_defaults, "alpha.id");
    EXPECT_EQ(stored(), R"([{"bundleID":"beta.id","name":"beta"}])");
}

TEST_F(ExcludedAppsTest, AnUnreadableListIsNeverOverwritten)
{
    const QString damaged = R"([{"bundleID":"x"}])";
    m_defaults.setValue(stored::settingExcludedApps, damaged);
    // Neither call may write here: saving a list built from nothing would wipe out the text that
    // could not be read.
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
    // The last argument is this process's id, which drops the window with process 99; "listed" is
    // dropped because it is stored already. ChatApp finds its entry through StartupWMClass and
    // takes the file name without its suffix as identifier. The entry marked Hidden=true is passed
    // over, so that window goes by its class and not by "Ghost". The result is sorted by name,
    // with one item for both ChatApp processes.
    const auto offered = ExcludedApps::candidates(m_defaults, windows, { m_dir.filePath("apps") }, 99);
    const std::vector<ExcludedApp> expected { { "org.example.Chat", "Chat" }, { "Hidden", "Hidden" },
        { "recorder", "Screen Recorder" }, { "xclock", "xclock" } };
    EXPECT_EQ(offered, expected);
}

TEST_F(ExcludedAppsTest, HiddenIdentifiersAreTheStoredOnesAndThisApplication)
{
    EXPECT_EQ(ExcludedApps::hiddenBundleIDs(m_defaults), QSet<QString> { ExcludedApps::ownBundleID });
    ExcludedApps::add(m_defaults, { "org.example.Chat", "Chat" });
    EXPECT_EQ(ExcludedApps::hiddenBundleIDs(m_defaults),
        (QSet<QString> { ExcludedApps::ownBundleID, QStringLiteral("org.example.Chat") }));
    // With an unreadable list the set falls back to this application alone, as with an empty one.
    m_defaults.setValue(stored::settingExcludedApps, QJsonValue(R"([{"bundleID":"x"}])"));
    EXPECT_EQ(ExcludedApps::hiddenBundleIDs(m_defaults), QSet<QString> { ExcludedApps::ownBundleID });
}

TEST_F(ExcludedAppsTest, HiddenWindowsAreThisProcesssAndThoseOfHiddenApplicationsFrontToBack)
{
    desktopFile(
        "org.example.Chat.desktop", "[Desktop Entry]\nType=Application\nName=Chat\nStartupWMClass=ChatWindow\n");
    // Builds a window whose owner has the given class and, as its second name, the same text in
    // lower case.
    const auto window = [](std::uint32_t id, const char* wmClass, std::uint32_t pid, bool own) {
        ScreenWindow w;
        w.windowID = id;
        w.owner = ScreenApplication { pid, QString::fromLatin1(wmClass), QString::fromLatin1(wmClass).toLower(), own };
        return w;
    };
    ShareableContent content;
    content.windows = {
        window(1, "VeilBrook", 50, true), // an overlay of this process
        window(2, "ChatWindow", 60, false), // matched through its desktop entry
        window(3, "XTerm", 70, false), // excluded by its class, without an entry
        window(4, "Editor", 80, false), window(5, "ChatWindow", 61, false), // a second process of the same application
    };
    // A window without an owner cannot be matched to any application, so 6 appears in none of the
    // results below.
    content.windows.push_back(ScreenWindow { 6, {}, {}, {}, std::nullopt, false }); // no owner known
    const QStringList folders { m_dir.filePath("apps") };

    // With nothing stored, window 1 is hidden just because its owner is this process.
    EXPECT_EQ(ExcludedApps::hiddenWindows(m_defaults, content, folders), (std::vector<std::uint32_t> { 1 }));
    ExcludedApps::add(m_defaults, { "org.example.Chat", "Chat" });
    ExcludedApps::add(m_defaults, { "XTerm", "XTerm" });
    // The stored identifier org.example.Chat stands for the class ChatWindow, which takes in
    // windows 2 and 5 although their processes, 60 and 61, differ. The result keeps the order of
    // the windows, not that of the list, and the editor's window 4 stays visible.
    EXPECT_EQ(ExcludedApps::hiddenWindows(m_defaults, content, folders), (std::vector<std::uint32_t> { 1, 2, 3, 5 }));

    // An unreadable list hides nothing of others, but this process's windows still.
    m_defaults.setValue(stored::settingExcludedApps, QJsonValue("not json"));
    EXPECT_EQ(ExcludedApps::hiddenWindows(m_defaults, content, folders), (std::vector<std::uint32_t> { 1 }));
}
