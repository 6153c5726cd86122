#include "Detection/Detectors/ClinicalVocabulary.h"

#include "Core/PackedResource.h"
#include "Core/UnicodeCase.h"
#include "VeilbrookKit/Error.h"
#include "VeilbrookKit/Resources.h"

#include <QFile>
#include <QFileInfo>

#include <optional>
#include <string>

namespace veilbrook {

namespace {

struct Loaded {
    // The words read in place from the pack made at build time, or else read
    // from the lists.
    std::optional<PackedWordSet> packed;
    QSet<QString> words;
    std::string error;
};

const Loaded& loaded()
{
    static const Loaded out = [] {
        Loaded l;
        try {
            // The pack made at build time is the record of the lists that
            // ship: lists it was not made from are refused.
            const QString packPath = ClinicalVocabulary::packPath();
            if (QFileInfo::exists(packPath)) {
                if (const auto pack = MappedFile::open(packPath))
                    l.packed
                        = PackedWordSet::open(pack, pack->data(), pack->size(), ClinicalVocabulary::sourceDigest());
                if (!l.packed)
                    throw resourceChangedSinceBuild("clinical word lists", resourcePath(QStringLiteral("name-tagger")));
            } else {
                l.words = ClinicalVocabulary::readLists();
            }
        } catch (const Error& e) {
            l.packed.reset();
            l.words.clear();
            l.error = e.what();
        }
        return l;
    }();
    return out;
}

const Loaded& usable()
{
    const Loaded& l = loaded();
    if (!l.error.empty())
        throw Error(l.error);
    return l;
}

} // namespace

QStringList ClinicalVocabulary::resourceNames()
{
    return { QStringLiteral("name-tagger/clinical-abbreviations.txt"), QStringLiteral("name-tagger/clinical-terms.txt"),
        QStringLiteral("name-tagger/clinical-shorthand.txt"), QStringLiteral("name-tagger/clinical-medical.txt") };
}

QString ClinicalVocabulary::packPath()
{
    return resourcePath(QStringLiteral("name-tagger/clinical-words.pack"));
}

std::uint64_t ClinicalVocabulary::sourceDigest()
{
    ResourceDigest digest;
    for (const QString& name : resourceNames())
        digest.addFile(resourcePath(name));
    return digest.value();
}

QSet<QString> ClinicalVocabulary::readLists()
{
    QSet<QString> words;
    for (const QString& name : resourceNames()) {
        const QString path = resourcePath(name);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw Error("the clinical word list is missing: " + path.toStdString());
        const QByteArray bytes = file.readAll();
        if (file.error() != QFile::NoError)
            throw Error("the clinical word list cannot be read: " + path.toStdString());
        bool any = false;
        for (const QByteArray& raw : bytes.split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (!line.isEmpty() && !line.startsWith(u'#')) {
                words.insert(fullLowercase(line));
                any = true;
            }
        }
        if (!any)
            throw Error("the clinical word list holds no word: " + path.toStdString());
    }
    return words;
}

const QSet<QString>& ClinicalVocabulary::words()
{
    const Loaded& l = usable();
    if (!l.packed)
        return l.words;
    // Made from the pack only for a caller that wants the whole set.
    static const QSet<QString> unpacked = l.packed->toSet();
    return unpacked;
}

bool ClinicalVocabulary::contains(QStringView lowerCased)
{
    const Loaded& l = usable();
    return l.packed ? l.packed->contains(lowerCased) : l.words.contains(lowerCased.toString());
}

} // namespace veilbrook
