/*
 * Locates a resource file by trying directories in order, from the environment's override through
 * places relative to the executable to a compiled-in path.
 */
#include "VeilbrookKit/Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace veilbrook {

namespace {

QString executableDir()
{
    // Qt knows this path only once an application object exists.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

} // namespace

QString resourcePath(const QString& fileName)
{
    QStringList candidates;
    const QString env = qEnvironmentVariable("VEILBROOK_RESOURCES");
    if (!env.isEmpty())
        candidates << QDir(env).filePath(fileName);
    const QString exe = executableDir();
    candidates << QDir(exe).filePath(QStringLiteral("resources/") + fileName)
               << QDir(exe).filePath(QStringLiteral("../share/veilbrook/resources/") + fileName)
               << QDir(QStringLiteral(VEILBROOK_SOURCE_RESOURCES)).filePath(fileName);
    for (const auto& c : candidates)
        if (QFileInfo::exists(c))
            return c;
    // Nothing was found, so the preferred path is returned; callers cannot assume it exists.
    return candidates.front();
}

} // namespace veilbrook
