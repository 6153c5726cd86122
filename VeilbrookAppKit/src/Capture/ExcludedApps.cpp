/*
 * Keeps the list of apps to leave out of captures and works out which windows belong to them. The
 * list is a JSON string in the user defaults; add and remove read it, change it and write it back
 * whole. Windows are tied to apps through the desktop entries found in the application folders,
 * falling back to the window class. candidates and hiddenWindows must derive the id in the same
 * way, or an app picked from the first would not be recognised by the second.
 */
#include "VeilbrookAppKit/ExcludedApps.h"

#include "VeilbrookKit/Json.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <unistd.h>

#include <algorithm>
#include <map>

namespace veilbrook::ExcludedApps {

namespace {

using nlohmann::json;

// Caps on what is read of the desktop's application folders.
constexpr int maxDesktopFiles = 5000;
// Larger files are skipped unopened, not read in part.
constexpr qint64 maxDesktopFileBytes = 256 * 1024;

void sortByName(std::vector<ExcludedApp>& apps)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // A stable sort keeps apps whose names compare equal in their previous order.
    std::stable_sort(apps.begin(), apps.end(),
        [&](const ExcludedApp& a, const ExcludedApp& b) { return collator.compare(a.name, b.name) < 0; });
}

void save(UserDefaults& defaults, const std::vector<ExcludedApp>& apps)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // These two keys are the ones read() demands; changing one here makes stored lists unreadable
    // there.
    for (const ExcludedApp& app : apps)
        list.push_back(nlohmann::ordered_json { { "bundleID", toStd(app.bundleID) }, { "name", toStd(app.name) } });
    const QByteArray bytes = writeJsonBytes(list, JsonStyle { .pretty = false, .sortedKeys = false });
    defaults.setValue(stored::settingExcludedApps, QString::fromUtf8(bytes));
}

struct DesktopEntry {
    QString id;
    QString name;
    QString wmClass;
};

// The [Desktop Entry] group of a .desktop file: its name and window class;
// nothing for hidden entries and entries that are not applications.
std::optional<DesktopEntry> readDesktopEntry(const QString& path, const QString& id)
{
    QFile file(path);
    if (file.size() > maxDesktopFileBytes || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    DesktopEntry entry { id, {}, {} };
    bool inEntry = false;
    bool application = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine(4096)).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Later groups, such as desktop actions, can have a Name of their own; leaving the
            // group here keeps it from replacing the app's name.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without an equals sign and lines with nothing before it.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // Keys are compared whole, so a translated "Name[de]" is ignored and the plain name is
        // used.
        if (key == QLatin1String("Name"))
            entry.name = value;
        else if (key == QLatin1String("StartupWMClass"))
            entry.wmClass = value;
        else if (key == QLatin1String("Type"))
            application = value == QLatin1String("Application");
        else if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            return std::nullopt;
    }
    if (!application || entry.name.isEmpty())
        return std::nullopt;
    return entry;
}

// Desktop entries by id; an earlier folder wins, as the desktop reads them.
std::map<QString, DesktopEntry> desktopEntries(const QStringList& folders)
{
    std::map<QString, DesktopEntry> entries;
    int seen = 0;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        const QStringList files = dir.entryList({ QStringLiteral("*.desktop") }, QDir::Files | QDir::Readable);
        for (const QString& file : files) {
            // The count runs across all folders and includes duplicates and rejected files. At the
            // cap, the entries gathered so far are returned.
            if (++seen > maxDesktopFiles)
                return entries;
            // Drops the eight characters of ".desktop", so "org.example.Editor.desktop" has the id
            // "org.example.Editor".
            const QString id = file.chopped(8);
            if (entries.contains(id))
                continue;
            if (auto entry = readDesktopEntry(dir.filePath(file), id))
                entries.emplace(id, std::move(*entry));
        }
    }
    return entries;
}

// The entry of a window: by its declared window class, else by an id whose
// last part is the class or the instance.
const DesktopEntry* entryFor(const std::map<QString, DesktopEntry>& entries, const RunningWindow& window)
{
    // A declared class is tried over all entries first, so it beats a mere likeness of ids. Within
    // a pass the map's order by id decides. The result points into the map and is valid only while
    // the map lives.
    for (const auto& [id, entry] : entries)
        if (!entry.wmClass.isEmpty() && entry.wmClass.compare(window.wmClass, Qt::CaseInsensitive) == 0)
            return &entry;
    for (const auto& [id, entry] : entries) {
        // For the id "org.example.Editor" the last part is "Editor", which a window class of
        // "editor" matches, as case is ignored.
        const QString last = id.section(QLatin1Char('.'), -1);
        for (const QString& name : { window.wmClass, window.wmInstance })
            if (!name.isEmpty()
                && (id.compare(name, Qt::CaseInsensitive) == 0 || last.compare(name, Qt::CaseInsensitive) == 0))
                return &entry;
    }
    return nullptr;
}

} // namespace

Stored read(const UserDefaults& defaults)
{
    const QJsonValue value = defaults.value(stored::settingExcludedApps);
    // An absent setting, or one that is not a string, returns the same default state that a good
    // read starts from, so a later add can begin a new list.
    if (!value.isString())
        return {};
    const QByteArray bytes = value.toString().toUtf8();
    json root;
    try {
        root = json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const json::exception&) {
        return { .unreadable = true, .list = {} };
    }
    if (!root.is_array())
        return { .unreadable = true, .list = {} };
    Stored result;
    for (const json& element : root) {
        // One bad element makes the whole list unreadable. Returning only the good ones would let
        // the next add or remove save a shortened list over the stored text.
        if (!element.is_object())
            return { .unreadable = true, .list = {} };
        const auto id = element.find("bundleID");
        const auto name = element.find("name");
        if (id == element.end() || name == element.end() || !id->is_string() || !name->is_string())
            return { .unreadable = true, .list = {} };
        result.list.push_back({ fromStd(id->get<std::string>()), fromStd(name->get<std::string>()) });
    }
    return result;
}

void add(UserDefaults& defaults, const ExcludedApp& app)
{
    Stored stored = read(defaults);
    // An unreadable list is left as it is; saving now would replace it with one holding only this
    // app.
    if (stored.unreadable)
        return;
    // Only the id decides whether an app is already listed, so adding it under another name
    // changes nothing.
    if (std::any_of(
            stored.list.begin(), stored.list.end(), [&](const ExcludedApp& e) { return e.bundleID == app.bundleID; }))
        return;
    stored.list.push_back(app);
    sortByName(stored.list);
    save(defaults, stored.list);
}

void remove(UserDefaults& defaults, const QString& bundleID)
{
    Stored stored = read(defaults);
    if (stored.unreadable)
        return;
    // An unknown id removes nothing, but the list is still written back.
    std::erase_if(stored.list, [&](const ExcludedApp& e) { return e.bundleID == bundleID; });
    save(defaults, stored.list);
}

std::vector<ExcludedApp> candidates(const UserDefaults& defaults, const std::vector<RunningWindow>& windows,
    const QStringList& applicationFolders, std::uint32_t ownPid)
{
    // Starts with this app's own id and the stored ones, so neither is offered; ids found below
    // join them, so an app with several windows appears once.
    QSet<QString> taken { ownBundleID };
    const Stored stored = read(defaults);
    for (const ExcludedApp& app : stored.list)
        taken.insert(app.bundleID);
    const auto entries = desktopEntries(applicationFolders);
    std::vector<ExcludedApp> result;
    for (const RunningWindow& window : windows) {
        // A pid of 0 is never taken as our own, even if ownPid is 0 too.
        if (window.pid != 0 && window.pid == ownPid)
            continue;
        const DesktopEntry* entry = entryFor(entries, window);
        // Without a desktop entry the window class serves as both id and name; if that is empty,
        // the window is dropped below.
        ExcludedApp app { entry ? entry->id : window.wmClass, entry ? entry->name : window.wmClass };
        if (app.bundleID.isEmpty() || app.name.isEmpty() || taken.contains(app.bundleID))
            continue;
        taken.insert(app.bundleID);
        result.push_back(std::move(app));
    }
    sortByName(result);
    return result;
}

std::vector<ExcludedApp> candidates(const UserDefaults& defaults)
{
    // Supplies the live windows, the standard application folders and this process's pid to the
    // overload above, which takes them as arguments.
    return candidates(defaults, runningWindows(),
        QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation),
        static_cast<std::uint32_t>(::getpid()));
}

QSet<QString> hiddenBundleIDs(const UserDefaults& defaults)
{
    // This app's own id is in the set whatever the stored list holds.
    QSet<QString> hidden { ownBundleID };
    for (const ExcludedApp& app : read(defaults).list)
        hidden.insert(app.bundleID);
    return hidden;
}

std::vector<std::uint32_t> hiddenWindows(
    const UserDefaults& defaults, const ShareableContent& content, const QStringList& applicationFolders)
{
    const QSet<QString> hidden = hiddenBundleIDs(defaults);
    const auto entries = desktopEntries(applicationFolders);
    std::vector<std::uint32_t> result;
    for (const ScreenWindow& window : content.windows) {
        if (!window.owner)
            continue;
        const ScreenApplication& owner = *window.owner;
        // Windows of this process are hidden by the flag alone, before any lookup, so this works
        // even when no desktop entry matches them.
        if (owner.isThisProcess) {
            result.push_back(window.windowID);
            continue;
        }
        const RunningWindow running { owner.wmClass, owner.wmInstance, owner.pid };
        const DesktopEntry* entry = entryFor(entries, running);
        // Uses the entry's id or else the class, as candidates does. The set lookup is
        // case-sensitive, unlike the matching in entryFor.
        const QString id = entry ? entry->id : owner.wmClass;
        if (!id.isEmpty() && hidden.contains(id))
            result.push_back(window.windowID);
    }
    return result;
}

std::vector<std::uint32_t> hiddenWindows(const UserDefaults& defaults, const ShareableContent& content)
{
    return hiddenWindows(defaults, content, QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation));
}

} // namespace veilbrook::ExcludedApps
