#include "Detection/Detectors/ClinicalVocabulary.h"

#include "Core/UnicodeCase.h"
#include "VeilbrookKit/Error.h"
#include "VeilbrookKit/Resources.h"

#include <QFile>

#include <string>

namespace veilbrook {

namespace {

struct Loaded {
    QSet<QString> words;
    std::string error;
};

const Loaded& loaded()
{
    static const Loaded out = [] {
        Loaded l;
        for (const QString& name : ClinicalVocabulary::resourceNames()) {
            const QString path = resourcePath(name);
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                l.error = "the clinical word list is missing: " + path.toStdString();
                l.words.clear();
                return l;
            }
            while (!file.atEnd()) {
                const QString line = QString::fromUtf8(file.readLine()).trimmed();
                if (!line.isEmpty() && !line.startsWith(u'#'))
                    l.words.insert(fullLowercase(line));
            }
        }
        return l;
    }();
    return out;
}

} // namespace

QStringList ClinicalVocabulary::resourceNames()
{
    return { QStringLiteral("name-tagger/clinical-abbreviations.txt"),
        QStringLiteral("name-tagger/clinical-terms.txt") };
}

const QSet<QString>& ClinicalVocabulary::words()
{
    const Loaded& l = loaded();
    if (!l.error.empty())
        throw Error(l.error);
    return l.words;
}

} // namespace veilbrook
