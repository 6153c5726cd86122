#pragma once

#include <QString>

namespace veilbrook {

// The cache folder that holds raw, unredacted screen recordings and the
// intermediate movies of a video export. Private to this user (the folder
// 0700, its files 0600), marked as a cache that backups skip, and emptied at
// every launch, so nothing recorded in one run of the application survives
// into the next. Stateless; callable from any thread. A named ScratchFolder.
class RecordingScratchFolder {
public:
    RecordingScratchFolder() = delete;

    // "<cache>/RecordingScratch", created 0700 (an existing folder is made
    // 0700 again) in the cache folder that carries CACHEDIR.TAG; resolved
    // afresh on every call. Throws FileError.
    static QString directory();

    // A new empty file "<UUID>.mov" in the folder, created exclusively with
    // mode 0600, for a writer to replace. Throws FileError.
    static QString createFile();

    // Removes everything in the folder, hidden items and subfolders included,
    // without following links out of it. Never fails: what cannot be removed
    // is left as it is.
    static void sweep();

    // Removes the file or link at `path` when it lies inside the folder once
    // links in its folder's path are resolved; answers false, leaving it, for
    // anything outside. A missing file is not an error (true).
    static bool remove(const QString& path);
};

} // namespace veilbrook
