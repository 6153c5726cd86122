/*
 * Decides whether the user's rules live in the shared container or in the app's own data folder.
 * The shared place is chosen only if a container exists and holds, or has just received, whatever
 * rules the app's own folder has. Any failure on the way falls back to the app's folder, so
 * existing rules stay in use.
 */
#include "VeilbrookAppKit/UserRuleStorageLocation.h"

#include "VeilbrookKit/CLIUsageLog.h"
#include "VeilbrookKit/UserRuleStore.h"
#include "VeilbrookPlatform/AppPaths.h"
#include "VeilbrookPlatform/AtomicFile.h"

#include <QDir>
#include <QFileInfo>

namespace veilbrook {

QString UserRuleStorageLocation::fallback()
{
    return AppPaths::appDataDir();
}

UserRuleStorageLocation UserRuleStorageLocation::resolve()
{
    return resolve(CLIUsageLog::containerForApp());
}

UserRuleStorageLocation UserRuleStorageLocation::resolve(const std::optional<QString>& container)
{
    if (!container)
        return isolated(fallback());
    if (adoptIsolatedRules(*container))
        return shared(*container);
    return isolated(fallback());
}

bool UserRuleStorageLocation::adoptIsolatedRules(const QString& container)
{
    const QString isolatedFile = QDir(fallback()).filePath(UserRuleStore::fileName);
    const QString sharedFile = QDir(container).filePath(UserRuleStore::fileName);
    // Any file-system object at a path counts as present, a dangling link included.
    const auto exists = [](const QString& path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); };
    if (!exists(isolatedFile))
        return true;
    // Rules already in the container win; the two files are neither merged nor overwritten.
    if (exists(sharedFile))
        return true;
    try {
        makeDirectories(container);
        const auto data = readFileIfExists(isolatedFile);
        // The path can count as present and still give no data, as a dangling link does; false
        // keeps the app's own folder in use.
        if (!data)
            return false;
        // This is a copy: the file in the app's folder stays where it is.
        writeFileAtomically(sharedFile, *data);
    } catch (const FileError&) {
        return false;
    }
    return true;
}

} // namespace veilbrook
