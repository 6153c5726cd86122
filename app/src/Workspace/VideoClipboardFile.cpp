/*
 * Names the clips offered on the clipboard and deletes them: each object removes its file when
 * destroyed, and removeOthers sweeps up matching files left in the folder.
 */
#include "Workspace/VideoClipboardFile.h"

#include "VeilbrookKit/Json.h"
#include "VeilbrookPlatform/AppPaths.h"
#include "VeilbrookPlatform/AtomicFile.h"
#include "VeilbrookPlatform/ScratchFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <utility>

namespace veilbrook {

namespace {

const QString prefix = QStringLiteral("veilbrook-");
const QString suffix = QStringLiteral(".mov");

} // namespace

VideoClipboardFile::VideoClipboardFile(QString path)
    : m_path(std::move(path))
{
}

VideoClipboardFile::~VideoClipboardFile()
{
    QFile::remove(m_path);
}

QString VideoClipboardFile::folder()
{
    return ScratchFolder(ScratchFolder::Base::temporary, QStringLiteral("Clipboard")).directory();
}

QString VideoClipboardFile::freshPath()
{
    return QDir(folder()).filePath(prefix + uuidString(QUuid::createUuid()) + suffix);
}

void VideoClipboardFile::removeOthers(const QString& keep)
{
    QString path;
    try {
        path = folder();
    } catch (const FileError&) {
        // Without the folder there is nothing to sweep, so the error ends here.
        return;
    }
    // Only file names are compared, so the folder part of keep does not matter; an empty keep
    // spares no clip.
    const QString kept = QFileInfo(keep).fileName();
    const QStringList names = QDir(path).entryList({ prefix + QLatin1Char('*') + suffix }, QDir::Files | QDir::Hidden);
    for (const QString& name : names)
        if (name != kept)
            ScratchFolder::at(path).remove(QDir(path).filePath(name));
}

} // namespace veilbrook
