/*
 * Keeps private folders for short-lived files, readable by this user alone. The methods that
 * create, sweep or remove entries first call directory(), which makes the folder if needed and
 * checks its owner and mode each time. Deletion goes through removeEntry(), which works relative
 * to open folder descriptors, so a path renamed meanwhile does not redirect it. Creation reports
 * failures as FileError, while sweep() and remove() swallow an Error from directory().
 */
#include "VeilbrookPlatform/ScratchFolder.h"

#include "VeilbrookPlatform/AppPaths.h"
#include "VeilbrookPlatform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace veilbrook {

namespace {

// Deeper than anything the application makes; what lies below is left.
constexpr int maxDepth = 32;
// Names read from one folder in one pass; a sweep of more takes further passes.
constexpr size_t maxNamesPerPass = 100000;

// Closes its descriptor on every way out of a scope. It cannot be copied, since two owners would
// close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// The names in a folder (without "." and ".."), at most maxNamesPerPass.
std::vector<std::string> namesIn(int folder)
{
    std::vector<std::string> names;
    // Opening "." anew gives the listing its own read position and leaves the caller's descriptor
    // untouched.
    Descriptor copy(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (copy.get() < 0)
        return names;
    DIR* dir = ::fdopendir(copy.get());
    if (!dir)
        return names;
    // After fdopendir succeeds, closedir closes the descriptor; without the release it would be
    // closed twice.
    copy.release();
    while (names.size() < maxNamesPerPass) {
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Removes one entry of `folder`: a link or file itself, a folder with all it
// holds. Links are never followed.
void removeEntry(int folder, const std::string& name, int depth)
{
    struct stat info { };
    // Looks at the entry itself, so a link to a folder counts as a link and is unlinked below.
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(info.st_mode)) {
        ::unlinkat(folder, name.c_str(), 0);
        return;
    }
    // Entries directly in the scratch folder have depth 0, so folders at depths 0 to 31 are
    // opened. One at depth 32 is not, and goes only if it is already empty, because AT_REMOVEDIR
    // refuses a folder with contents.
    if (depth < maxDepth) {
        // O_NOFOLLOW makes the open fail if a link has taken the folder's place since the check
        // above.
        Descriptor inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (inner.get() >= 0) {
            for (std::vector<std::string> names = namesIn(inner.get()); !names.empty();) {
                for (const std::string& child : names)
                    removeEntry(inner.get(), child, depth + 1);
                std::vector<std::string> left = namesIn(inner.get());
                if (left.size() >= names.size())
                    break; // nothing more goes: leave the rest
                names = std::move(left);
            }
        }
    }
    ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
}

// Resolves links and ".." so two spellings of one folder compare equal. The result is empty if the
// path does not exist, which remove() relies on to refuse it.
QString canonical(const QString& path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QString() : resolved;
}

} // namespace

ScratchFolder::ScratchFolder(Base base, QString name)
    : m_base(base)
    , m_name(std::move(name))
{
}

// A path given here takes the place of base and name: directory() looks at those only while m_path
// is empty.
ScratchFolder ScratchFolder::at(QString path)
{
    ScratchFolder folder;
    folder.m_path = std::move(path);
    return folder;
}

QString ScratchFolder::directory() const
{
    QString dir = m_path;
    if (dir.isEmpty()) {
        // The cache folder carries the backup-exclusion mark.
        const QString base = m_base == Base::cache ? AppPaths::ensureCacheDir() : AppPaths::temporaryDir();
        dir = base + QLatin1Char('/') + m_name;
    }
    // Only a missing parent is created; the mode of an existing one is left alone.
    const QString parent = QFileInfo(dir).absolutePath();
    if (!QFileInfo(parent).isDir())
        makeDirectories(parent, 0700);
    const QByteArray encoded = QFile::encodeName(dir);
    // An existing entry is accepted for now; the checks below decide whether it is usable.
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        throw FileError("cannot create the folder " + dir.toStdString() + ": " + std::strerror(errno), errno);
    struct stat info { };
    // lstat rather than stat, so a link is refused even when it leads to a proper folder.
    if (::lstat(encoded.constData(), &info) != 0)
        throw FileError("cannot read the folder " + dir.toStdString() + ": " + std::strerror(errno), errno);
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        throw FileError("the folder " + dir.toStdString() + " is not a folder of this user");
    // Compares the special bits as well as the permissions. A folder found with 0755 is set to
    // 0700, and one already at 0700 needs no call.
    if ((info.st_mode & 07777) != 0700 && ::chmod(encoded.constData(), 0700) != 0)
        throw FileError("cannot make the folder " + dir.toStdString() + " private: " + std::strerror(errno), errno);
    return dir;
}

// Returns the path of a new, empty file with mode at most 0600, which the caller opens again to
// fill. The suffix is appended as it stands, so an extension must bring its own dot.
QString ScratchFolder::createFile(const QString& suffix) const
{
    const QString dir = directory();
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString path
            = dir + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + suffix;
        // O_EXCL makes the name check and the creation one step: a taken name, even a dangling
        // link, gives EEXIST and the next attempt draws a new UUID. Other errors end the loop at
        // once.
        const int fd
            = ::open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            throw FileError("cannot create a file in " + dir.toStdString() + ": " + std::strerror(errno), errno);
    }
    throw FileError("cannot create a file in " + dir.toStdString() + ": every name was taken");
}

QString ScratchFolder::createFolder(const QString& name) const
{
    const QString path = directory() + QLatin1Char('/') + name;
    // A slash or ".." would lead out of the scratch folder, and an empty name or "." would mean
    // the folder itself.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QStringLiteral(".")
        || name == QStringLiteral(".."))
        throw FileError("not a folder name: " + name.toStdString(), EINVAL);
    // Unlike directory(), this treats an existing folder as an error, so a returned path is newly
    // made.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0)
        throw FileError("cannot create the folder " + path.toStdString() + ": " + std::strerror(errno), errno);
    return path;
}

// Removes what the folder holds and keeps the folder itself. Entries that cannot be removed are
// left without a report.
void ScratchFolder::sweep() const
{
    QString dir;
    try {
        dir = directory();
    } catch (const Error&) {
        return;
    }
    Descriptor folder(::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0)
        return;
    for (std::vector<std::string> names = namesIn(folder.get()); !names.empty();) {
        for (const std::string& name : names)
            removeEntry(folder.get(), name, 0);
        std::vector<std::string> left = namesIn(folder.get());
        if (left.size() >= names.size())
            return;
        names = std::move(left);
    }
}

// Accepts only direct children of the scratch folder: with the folder at /a/b, /a/b/c passes and
// /a/b/c/d is refused. True means the path was accepted and removal was tried; removeEntry()
// returns no result.
bool ScratchFolder::remove(const QString& path) const
{
    QString dir;
    try {
        dir = canonical(directory());
    } catch (const Error&) {
        return false;
    }
    const QFileInfo item(path);
    // The last part is empty for a path ending in a slash, and such a path is refused.
    const QString name = item.fileName();
    if (dir.isEmpty() || path.isEmpty() || name.isEmpty() || name == QStringLiteral(".")
        || name == QStringLiteral(".."))
        return false;
    // Only the parent is resolved. Resolving the whole path would follow a link in the last place
    // and point at its target instead of the link.
    const QString parent = canonical(item.absolutePath());
    if (parent != dir)
        return false;
    Descriptor folder(::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0)
        return false;
    removeEntry(folder.get(), QFile::encodeName(name).toStdString(), 0);
    return true;
}

} // namespace veilbrook
