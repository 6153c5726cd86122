#pragma once

#include "VeilbrookPlatform/RunningWindows.h"
#include "VeilbrookPlatform/ScreenSource.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace veilbrook {

class UserDefaults;

// An application the user keeps out of every capture and recording,
// identified by its desktop-entry id (or, without one, its window class).
struct ExcludedApp {
    QString bundleID;
    QString name;
    friend bool operator==(const ExcludedApp&, const ExcludedApp&) = default;
};

// The list of excluded applications, kept only in the setting
// "veilbrook.excludedApps" as a compact JSON array text of
// {"bundleID", "name"} objects, sorted by name ignoring case.
namespace ExcludedApps {

struct Stored {
    // Something is stored that does not decode as a whole.
    bool unreadable = false;
    std::vector<ExcludedApp> list;
    friend bool operator==(const Stored&, const Stored&) = default;
};

// Nothing stored (or a value that is not text) reads as an empty list.
Stored read(const UserDefaults& defaults);
// Adds the application unless it is listed already; an unreadable list is
// left as it is.
void add(UserDefaults& defaults, const ExcludedApp& app);
// Removes every entry of that identifier and writes the rest; an unreadable
// list is left as it is.
void remove(UserDefaults& defaults, const QString& bundleID);

// The desktop-entry id of this application.
inline const QString ownBundleID = QStringLiteral("com.quorvat.veilbrook");

// Applications with a window on screen that the user may still exclude: one
// per application, named by its desktop entry where one matches the window's
// class, never this application or one already listed; sorted by name.
std::vector<ExcludedApp> candidates(const UserDefaults& defaults, const std::vector<RunningWindow>& windows,
    const QStringList& applicationFolders, std::uint32_t ownPid);
// The same for the windows of the X display and the desktop's application folders.
std::vector<ExcludedApp> candidates(const UserDefaults& defaults);

// The identifiers of the stored applications (an unreadable list counts as
// empty) and this application's own.
QSet<QString> hiddenBundleIDs(const UserDefaults& defaults);

// The windows of `content` no display-wide capture may show: those of this
// process and those whose application is hidden, front to back.
std::vector<std::uint32_t> hiddenWindows(
    const UserDefaults& defaults, const ShareableContent& content, const QStringList& applicationFolders);
std::vector<std::uint32_t> hiddenWindows(const UserDefaults& defaults, const ShareableContent& content);

} // namespace ExcludedApps

} // namespace veilbrook
