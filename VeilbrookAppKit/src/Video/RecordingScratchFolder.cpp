/*
 * Keeps recording files in one cache subfolder: each function builds its handle through folder(),
 * so creating, sweeping and removing all work on the same place.
 */
#include "VeilbrookAppKit/RecordingScratchFolder.h"

#include "VeilbrookPlatform/ScratchFolder.h"

namespace veilbrook {

namespace {

ScratchFolder folder()
{
    return { ScratchFolder::Base::cache, QStringLiteral("RecordingScratch") };
}

} // namespace

QString RecordingScratchFolder::directory()
{
    return folder().directory();
}

QString RecordingScratchFolder::createFile()
{
    return folder().createFile(QStringLiteral(".mov"));
}

void RecordingScratchFolder::sweep()
{
    folder().sweep();
}

bool RecordingScratchFolder::remove(const QString& path)
{
    return folder().remove(path);
}

} // namespace veilbrook
