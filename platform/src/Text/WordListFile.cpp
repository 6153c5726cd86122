#include "VeilbrookPlatform/WordListFile.h"

#include "VeilbrookPlatform/Error.h"

#include <QFile>

namespace veilbrook {

void readWordListFile(const QString& path, const std::function<void(QStringView)>& add)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error("The word list " + path.toStdString() + " cannot be read.");
    // Read and decoded whole, then taken a line at a time: far quicker at
    // start-up than a read or a string per line.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFile::NoError)
        throw Error("The word list " + path.toStdString() + " cannot be read.");
    const QString all = QString::fromUtf8(bytes);
    // A list without a word is a damaged one (an interrupted copy, a full
    // disk): what it held would silently go unfound.
    bool any = false;
    for (qsizetype at = 0; at <= all.size();) {
        qsizetype end = all.indexOf(u'\n', at);
        if (end < 0)
            end = all.size();
        const QStringView line = QStringView(all).sliced(at, end - at).trimmed();
        at = end + 1;
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        add(line);
        any = true;
    }
    if (!any)
        throw Error("The word list " + path.toStdString() + " holds no word.");
}

} // namespace veilbrook
