#pragma once

#include <QString>

#include <optional>

namespace veilbrook {

// Where this system keeps its files on a freedesktop system. Each call reads
// the environment afresh, so tests can point XDG_* at temporary folders.
namespace AppPaths {

QString dataHome(); // $XDG_DATA_HOME or ~/.local/share
QString appDataDir(); // <dataHome>/VeilBrook
QString cacheDir(); // $XDG_CACHE_HOME/VeilBrook (or ~/.cache/VeilBrook)
QString configDir(); // $XDG_CONFIG_HOME/VeilBrook (or ~/.config/VeilBrook)
QString settingsFile(); // <configDir>/settings.json

// The folder shared by the application and the command-line tool; created
// 0700 on first call. Nothing when it cannot be created.
std::optional<QString> groupContainer();
inline constexpr const char* groupIdentifier = "K7RQ2M9XVD.group.com.quorvat.veilbrook";

// Private scratch for files handed to other programs (clipboard, drag-out):
// $XDG_RUNTIME_DIR/VeilBrook, else <cacheDir>/tmp; created 0700.
QString temporaryDir();

// Creates the cache folder (0700) with its CACHEDIR.TAG backup-exclusion mark.
QString ensureCacheDir();

} // namespace AppPaths
} // namespace veilbrook
