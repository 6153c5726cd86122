#include "VeilbrookAppKit/DecryptedVideoScratch.h"

#include "VeilbrookPlatform/AppPaths.h"
#include "VeilbrookPlatform/AtomicFile.h"

#include <QDir>
#include <QFileInfo>

namespace veilbrook {

QString DecryptedVideoScratch::directory()
{
    // The cache folder carries the backup-exclusion mark.
    const QString dir = AppPaths::ensureCacheDir() + QStringLiteral("/DecryptedVideoScratch");
    makeDirectories(dir, 0700);
    return dir;
}

void DecryptedVideoScratch::sweepOrphans()
{
    QString dir;
    try {
        dir = directory();
    } catch (const Error&) {
        return;
    }
    const QFileInfoList items
        = QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& item : items) {
        if (item.isDir() && !item.isSymLink())
            QDir(item.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(item.absoluteFilePath());
    }
}

} // namespace veilbrook
