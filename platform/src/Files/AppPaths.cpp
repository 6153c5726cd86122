/*
 * Works out the folders for data, cache, settings and temporary files from the XDG variables, with
 * fallbacks under the home folder. Some functions only build a path; groupContainer,
 * ensureCacheDir and temporaryDir also create the folder. Nothing is remembered, so each call
 * reads the environment again.
 */
#include "VeilbrookPlatform/AppPaths.h"

#include "VeilbrookPlatform/AtomicFile.h"

#include <QDir>
#include <QFile>

namespace veilbrook::AppPaths {

namespace {

QString xdg(const char* variable, const char* fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    // Relative values are invalid by the XDG rules and ignored.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackUnderHome));
}

} // namespace

QString dataHome()
{
    return xdg("XDG_DATA_HOME", ".local/share");
}
QString appDataDir()
{
    return dataHome() + QStringLiteral("/VeilBrook");
}
QString cacheDir()
{
    return xdg("XDG_CACHE_HOME", ".cache") + QStringLiteral("/VeilBrook");
}
QString configDir()
{
    return xdg("XDG_CONFIG_HOME", ".config") + QStringLiteral("/VeilBrook");
}
QString settingsFile()
{
    return configDir() + QStringLiteral("/settings.json");
}

std::optional<QString> groupContainer()
{
    const QString path = dataHome() + QLatin1Char('/') + QLatin1String(groupIdentifier);
    // A folder that cannot be made becomes an empty result here, while ensureCacheDir and
    // temporaryDir let the FileError through.
    try {
        makeDirectories(path, 0700);
    } catch (const FileError&) {
        return std::nullopt;
    }
    return path;
}

QString ensureCacheDir()
{
    const QString dir = cacheDir();
    makeDirectories(dir, 0700);
    const QString tag = dir + QStringLiteral("/CACHEDIR.TAG");
    // The tag is a courtesy: failing to write it is ignored. Backup tools recognise it by its
    // exact first line.
    if (!QFile::exists(tag)) {
        QFile f(tag);
        if (f.open(QIODevice::WriteOnly))
            f.write("Signature: 8a477f597d28d172789f06886806bc55\n"
                    "# This file marks VeilBrook's cache folder; backup tools may skip it.\n");
    }
    return dir;
}

QString temporaryDir()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString dir = (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QDir(runtime).exists())
        ? runtime + QStringLiteral("/VeilBrook")
        : ensureCacheDir() + QStringLiteral("/tmp");
    makeDirectories(dir, 0700);
    // makeDirectories leaves the mode of an existing folder alone, so access is narrowed to the
    // owner here in either case.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir;
}

} // namespace veilbrook::AppPaths
