/*
 * Builds one name lexicon from the word lists in the source tree and hands the same read-only
 * instance to each caller. The first call reads the lists, indexes misspellings and publishes the
 * result; later calls only return the pointer.
 */
#include "Support/NameLexiconSupport.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

#include <mutex>

namespace veilbrook::testing {

std::shared_ptr<const NameLexicon> shippedNameLexicon()
{
    static std::shared_ptr<const NameLexicon> shared;
    static std::once_flag once;
    // Callers that arrive during the first build wait here, so returning the pointer needs no
    // lock. If the build throws, say on malformed JSON, the flag stays unset and the next call
    // tries again.
    std::call_once(once, [] {
        const QDir dir(QStringLiteral(VEILBROOK_SOURCE_DIR "/VeilbrookKit/resources"));
        auto lexicon = std::make_shared<NameLexicon>();
        QFile given(dir.filePath(QStringLiteral("given-names.json")));
        if (given.open(QIODevice::ReadOnly)) {
            const auto doc = nlohmann::json::parse(given.readAll().toStdString());
            // The file maps groups to arrays of names; the group itself is ignored, so the names
            // all get the same class.
            for (const auto& [group, names] : doc.items())
                for (const auto& name : names)
                    lexicon->add(QString::fromStdString(name.get<std::string>()), NameLexicon::givenName);
        }
        const auto file
            = [&dir](const char* name) { return dir.filePath(QStringLiteral("name-tagger/") + QLatin1String(name)); };
        lexicon->addFile(file("given-names-ambiguous.txt"), NameLexicon::ambiguousGivenName);
        lexicon->addFile(file("surnames.txt"), NameLexicon::surname);
        lexicon->addFile(file("common-words.txt"), NameLexicon::commonWord);
        lexicon->addFile(file("places.txt"), NameLexicon::place);
        lexicon->addFile(file("proper-nouns.txt"), NameLexicon::properNoun);
        lexicon->addFile(file("rare-words.txt"), NameLexicon::rareWord);
        lexicon->addFile(file("clinical-abbreviations.txt"), NameLexicon::clinical);
        lexicon->addFile(file("clinical-terms.txt"), NameLexicon::clinical);
        lexicon->addFile(file("clinical-shorthand.txt"), NameLexicon::clinical);
        lexicon->addFile(file("clinical-medical.txt"), NameLexicon::clinical);
        // Runs after the last list, so that the index is built over the full vocabulary.
        lexicon->indexMisspellings();
        shared = std::move(lexicon);
    });
    return shared;
}

} // namespace veilbrook::testing
