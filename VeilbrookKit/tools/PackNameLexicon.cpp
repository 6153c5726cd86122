// Build step: packs the name tagger's word lists and the given names into the
// binary lexicon that the tools map at start-up instead of reading the lists.
// Usage: veilbrook-pack-name-lexicon RESOURCES-FOLDER LEXICON-FILE GIVEN-NAMES-FILE CLINICAL-WORDS-FILE
#include "Core/PackedResource.h"
#include "Detection/Detectors/ClinicalVocabulary.h"
#include "Detection/Detectors/NameTaggerLexicon.h"
#include "VeilbrookKit/CommonNameDetector.h"
#include "VeilbrookKit/Error.h"
#include "VeilbrookKit/Resources.h"

#include <QFile>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    // The program name and four arguments.
    if (argc != 5) {
        std::fputs(
            "usage: veilbrook-pack-name-lexicon RESOURCES-FOLDER LEXICON-FILE GIVEN-NAMES-FILE CLINICAL-WORDS-FILE\n",
            stderr);
        return 2;
    }
    // The folder reaches the library only through this variable, so it must be set before the
    // calls below that look up resources.
    qputenv("VEILBROOK_RESOURCES", argv[1]);
    try {
        // All three packs are built in memory before an output is opened, so an exception while
        // building leaves existing files untouched. Each pack is stamped with a digest of its
        // source.
        const QByteArray lexicon = veilbrook::buildNameTaggerLexicon()->pack(veilbrook::nameTaggerSourceDigest());
        veilbrook::ResourceDigest namesDigest;
        namesDigest.addFile(veilbrook::resourcePath(QStringLiteral("given-names.json")));
        const QByteArray names
            = veilbrook::PackedWordSet::pack(veilbrook::CommonNameDetector::names(), namesDigest.value());
        const QByteArray clinical = veilbrook::PackedWordSet::pack(
            veilbrook::ClinicalVocabulary::readLists(), veilbrook::ClinicalVocabulary::sourceDigest());
        // The pairs hold pointers, so the packs are not copied. A failed write ends the run, and
        // files written before it stay in place.
        for (const auto& [bytes, path] :
            { std::pair { &lexicon, argv[2] }, std::pair { &names, argv[3] }, std::pair { &clinical, argv[4] } }) {
            QFile out(QString::fromLocal8Bit(path));
            // A short write counts as failure. The explicit flush brings out errors in buffered
            // data, which closing in the destructor could not report here.
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(*bytes) != bytes->size()
                || !out.flush()) {
                std::fprintf(stderr, "veilbrook-pack-name-lexicon: cannot write %s\n", path);
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "veilbrook-pack-name-lexicon: %s\n", e.what());
        return 1;
    }
    return 0;
}
