#pragma once

#include <QString>

namespace veilbrook {

// A private folder for files that must not outlive their use: raw
// recordings, plain copies of saved clips while they play, a clip on the
// clipboard, the file of a drag or of a share. The folder is this user's own
// (0700, never a link, made 0700 again when found otherwise), the files made
// in it 0600, and removal never follows a link out of it. Holds only its
// path; callable from any thread.
class ScratchFolder {
public:
    // Where a named scratch folder lives: in the cache folder (the one that
    // carries the backup-exclusion mark) or in the per-session temporary
    // folder.
    enum class Base { cache, temporary };

    ScratchFolder(Base base, QString name);
    // A scratch folder at a path of the caller's choosing.
    static ScratchFolder at(QString path);

    // The folder, resolved afresh on every call: created 0700 with its
    // missing parents, checked to be a folder (not a link) of this user, made
    // 0700 again. Throws FileError.
    QString directory() const;

    // A new empty file "<UUID><suffix>" (upper-case UUID) in the folder,
    // created exclusively with mode 0600, for a writer to replace. Throws
    // FileError.
    QString createFile(const QString& suffix) const;

    // A new folder `name` in the folder, created exclusively with mode 0700.
    // Throws FileError (also when the name is taken).
    QString createFolder(const QString& name) const;

    // Removes everything in the folder, hidden items and subfolders included,
    // without following links out of it. Never fails: what cannot be removed
    // is left as it is.
    void sweep() const;

    // Removes the entry at `path` (a file or link itself, a folder with all it
    // holds) when it lies directly inside the folder once links in its
    // folder's path are resolved; answers false, leaving it, for anything
    // else. A missing entry is not an error (true).
    bool remove(const QString& path) const;

private:
    ScratchFolder() = default;

    Base m_base = Base::cache;
    QString m_name;
    QString m_path;
};

} // namespace veilbrook
