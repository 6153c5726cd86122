/*
 * Walks a folder tree and sorts its files into those the document decoder supports and those
 * passed over with a reason. Two methods of one walk object call each other, one listing a folder
 * and the other judging each entry, and both add to the same lists. Subfolders that cannot be
 * listed are reported beside the skipped files, while a failure at the root becomes the error of
 * the whole scan. Both result lists are finally ordered by resolved path.
 */
#include "VeilbrookKit/FolderEnumerator.h"

#include "VeilbrookKit/DocumentDecoder.h"

#include <QDir>
#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace veilbrook {

namespace {

// A location's path with every symbolic link resolved and "." and ".."
// removed, without a trailing "/". A path that does not resolve (a broken
// link) is only cleaned.
QString resolvedPath(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    QString p = canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
    // The length test keeps the root folder "/" from being reduced to nothing.
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

// Stable sort by resolved path, compared as plain UTF-16 text.
template <class List, class Path> void sortByResolvedPath(List& list, Path path)
{
    // Each path is resolved once, up front, because resolving asks the file system and a sort
    // compares items many times. The index leads back to the item.
    std::vector<std::pair<QString, qsizetype>> keys;
    for (qsizetype i = 0; i < static_cast<qsizetype>(list.size()); ++i)
        keys.emplace_back(resolvedPath(path(list[i])), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    List sorted;
    for (const auto& key : keys)
        sorted.push_back(list[key.second]);
    list = std::move(sorted);
}

QString describe(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// State of one scan. The resolved root and the excluded prefixes must be set before directory() is
// first called.
struct Walk {
    QString rootResolved;
    QString rootPrefix;
    QStringList excludedPrefixes;
    int excludedCount = 0;
    QStringList accepted;
    std::vector<SkippedFile> skipped;
    std::vector<SkippedFile> unreadable; // the error callback's contents
    std::optional<QString> rootFailure;

    // Judges one entry; the order of the tests decides its outcome. lstat describes the entry
    // itself and stat what it leads to, which tells a real folder from a link to one.
    void entry(const QString& path)
    {
        struct stat link;
        const QByteArray native = QFile::encodeName(path);
        const bool haveLink = ::lstat(native.constData(), &link) == 0;
        const bool isSymlink = haveLink && S_ISLNK(link.st_mode);
        struct stat target;
        const bool haveTarget = ::stat(native.constData(), &target) == 0;

        // Folders are entered before the exclusions are looked at, so an excluded folder is still
        // walked and its entries are counted one by one.
        if (haveLink && S_ISDIR(link.st_mode)) {
            directory(path);
            return;
        }
        // A link to a folder is not followed (as a file manager's walk would not).
        if (isSymlink && haveTarget && S_ISDIR(target.st_mode))
            return;

        const QString resolved = resolvedPath(path);
        // The closing "/" on both sides makes whole names match: excluding "/a/out" catches
        // "/a/out/x.txt" and "/a/out" itself, but not "/a/outer.txt".
        for (const QString& prefix : excludedPrefixes)
            if ((resolved + QLatin1Char('/')).startsWith(prefix)) {
                ++excludedCount;
                return;
            }
        if (isSymlink && !resolved.startsWith(rootPrefix)) {
            skipped.push_back({ path, QStringLiteral("a shortcut to a file outside this folder") });
            return;
        }
        // Links to files inside the folder are passed over: the file itself
        // is met on its own, and is redacted once.
        if (isSymlink)
            return;
        // Pipes, sockets and devices are passed over without a report.
        if (haveLink && !S_ISREG(link.st_mode))
            return;
        const QString ext = QFileInfo(path).suffix().toLower();
        // Tested before the decoder's own check, so these extensions are reported as skipped even
        // if the decoder supports them.
        if (DocumentDecoder::richTextExtensions().contains(ext)) {
            skipped.push_back({ path, FolderEnumerator::richTextReason() });
            return;
        }
        if (DocumentDecoder::supports(path)) {
            accepted.append(path);
            return;
        }
        skipped.push_back({ path, FolderEnumerator::reasonForUnsupported(path) });
    }

    // Lists one folder and walks its entries; a folder that cannot be listed
    // is reported and the walk goes on.
    void directory(const QString& path)
    {
        DIR* dir = ::opendir(QFile::encodeName(path).constData());
        if (!dir) {
            // Saved at once, since resolving the path below may change errno.
            const int error = errno;
            if (resolvedPath(path) == rootResolved)
                rootFailure = describe(error);
            else
                unreadable.push_back({ path, QStringLiteral("could not be read (%1)").arg(describe(error)) });
            return;
        }
        // All names are gathered and the handle closed before any entry is walked, so deep nesting
        // does not pile up open folders.
        QStringList names;
        while (dirent* e = ::readdir(dir)) {
            const QString name = QFile::decodeName(e->d_name);
            if (name.startsWith(QLatin1Char('.')))
                continue; // hidden, and "." and ".."
            names.append(name);
        }
        ::closedir(dir);
        names.sort();
        const QString base = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
        for (const QString& name : names)
            entry(base + name);
    }
};

} // namespace

QString FolderEnumerator::richTextReason()
{
    return QStringLiteral(
        "Word, RTF and HTML keep their formatting only on Capture \u25B8 Redact Document to File\u2026");
}

QString FolderEnumerator::reasonForUnsupported(const QString& path)
{
    // Only what follows the last dot counts: "notes.tar.GZ" is reported as ".gz".
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext.isEmpty())
        return QStringLiteral("no file extension, so VeilBrook cannot tell what it holds");
    return QStringLiteral("VeilBrook does not read .") + ext + QStringLiteral(" files");
}

FolderScan FolderEnumerator::scan(const QString& root, const QStringList& excluding)
{
    // A root ending in "/" has no file name, so for "/home/docs/" the name "docs" comes from QDir.
    const QString rootName = QFileInfo(root).fileName().isEmpty() ? QDir(root).dirName() : QFileInfo(root).fileName();
    FolderScan result;

    struct stat st;
    // stat follows links, so a root that is itself a link to a folder is accepted, unlike links
    // met during the walk.
    if (::stat(QFile::encodeName(root).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        result.error = rootName + QStringLiteral(" could not be opened, so nothing was looked at");
        return result;
    }

    Walk walk;
    walk.rootResolved = resolvedPath(root);
    walk.rootPrefix = walk.rootResolved + QLatin1Char('/');
    for (const QString& excluded : excluding)
        walk.excludedPrefixes.append(resolvedPath(excluded) + QLatin1Char('/'));
    // Starts with directory() because entry() would pass over a linked root.
    walk.directory(root);

    result.accepted = walk.accepted;
    result.skipped = walk.skipped;
    // Excluded entries are summed up in one line under the first excluded location, such as "1
    // file" or "3 files".
    if (!excluding.isEmpty() && walk.excludedCount >= 1)
        result.skipped.push_back({ excluding.front(),
            QString::number(walk.excludedCount) + QStringLiteral(" file")
                + (walk.excludedCount == 1 ? QString() : QStringLiteral("s"))
                + QStringLiteral(" already in this folder were not looked at") });
    result.skipped.insert(result.skipped.end(), walk.unreadable.begin(), walk.unreadable.end());

    // Items with equal resolved paths keep the order in which they were added.
    sortByResolvedPath(result.accepted, [](const QString& p) -> const QString& { return p; });
    sortByResolvedPath(result.skipped, [](const SkippedFile& f) -> const QString& { return f.url; });
    if (walk.rootFailure)
        result.error = rootName + QStringLiteral(" could not be read (") + *walk.rootFailure
            + QStringLiteral("), so nothing was looked at");
    return result;
}

} // namespace veilbrook
