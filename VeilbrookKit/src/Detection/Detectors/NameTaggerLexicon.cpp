#include "Detection/Detectors/NameTaggerLexicon.h"

#include "Core/PackedResource.h"
#include "Detection/Detectors/ClinicalVocabulary.h"
#include "VeilbrookKit/CommonNameDetector.h"
#include "VeilbrookKit/Error.h"
#include "VeilbrookKit/Resources.h"
#include "VeilbrookPlatform/Parallel.h"

#include <QFile>
#include <QFileInfo>

#include <exception>
#include <mutex>

namespace veilbrook {

namespace {

QString listPath(const char* name)
{
    return resourcePath(QStringLiteral("name-tagger/") + QLatin1String(name));
}

// The lexicon packed at build time, which is also the record of the lists
// that ship: lists it was not made from were changed, cut short or emptied
// since the build, and are refused rather than used. Nothing when no pack was
// built (a library test's own resource folder).
std::shared_ptr<const NameLexicon> mappedPack(std::uint64_t digest)
{
    const QString path = nameTaggerPackPath();
    if (!QFileInfo::exists(path))
        return nullptr;
    if (const auto mapped = MappedFile::open(path))
        if (auto lexicon = NameLexicon::fromPack(mapped, mapped->data(), mapped->size(), digest))
            return lexicon;
    throw resourceChangedSinceBuild("name tagger's word lists", resourcePath(QStringLiteral("name-tagger")));
}

} // namespace

std::vector<std::pair<QString, NameLexicon::Kind>> nameTaggerLists()
{
    std::vector<std::pair<QString, NameLexicon::Kind>> lists {
        { listPath("given-names-ambiguous.txt"), NameLexicon::ambiguousGivenName },
        { listPath("surnames.txt"), NameLexicon::surname },
        { listPath("common-words.txt"), NameLexicon::commonWord },
        { listPath("places.txt"), NameLexicon::place },
        { listPath("proper-nouns.txt"), NameLexicon::properNoun },
        { listPath("rare-words.txt"), NameLexicon::rareWord },
    };
    for (const QString& name : ClinicalVocabulary::resourceNames())
        lists.emplace_back(resourcePath(name), NameLexicon::clinical);
    return lists;
}

QString nameTaggerPackPath()
{
    return resourcePath(QStringLiteral("name-tagger/lexicon.pack"));
}

std::uint64_t nameTaggerSourceDigest()
{
    ResourceDigest digest;
    for (const auto& [path, kind] : nameTaggerLists())
        digest.addFile(path);
    digest.addFile(resourcePath(QStringLiteral("given-names.json")));
    return digest.value();
}

std::shared_ptr<NameLexicon> buildNameTaggerLexicon()
{
    auto lexicon = std::make_shared<NameLexicon>();
    lexicon->reserve(270000); // the shipped lists hold about 260,000 words
    // Resolved here, before another thread looks for a resource too: the
    // first look-up fills the application's cached path.
    const auto lists = nameTaggerLists();
    // An entry's kinds do not depend on the order words are added in, so the
    // given names are decoded on another thread while the word lists are
    // read; a broken given-names list is still reported first. Where no
    // thread can be started they are decoded here, after the lists.
    auto givenNames = startAside([] { return &CommonNameDetector::names(); }, WithoutThread::runWhenTaken);
    std::exception_ptr listError;
    try {
        for (const auto& [path, kind] : lists)
            lexicon->addFile(path, kind);
    } catch (const Error&) {
        listError = std::current_exception();
    }
    for (const QString& name : *givenNames.get())
        lexicon->add(name, NameLexicon::givenName);
    if (listError)
        std::rethrow_exception(listError);
    lexicon->indexMisspellings();
    return lexicon;
}

std::shared_ptr<const NameLexicon> loadNameTaggerLexicon()
{
    // Loaded once a process: the name and the facility detectors both read
    // it, and checking the pack reads every list whole. A load that fails is
    // tried again by the next caller, which meets the same failure.
    static std::mutex loading;
    static std::shared_ptr<const NameLexicon> loaded;
    const std::lock_guard lock(loading);
    if (!loaded) {
        if (auto packed = mappedPack(nameTaggerSourceDigest()))
            loaded = std::move(packed);
        else
            loaded = buildNameTaggerLexicon();
    }
    return loaded;
}

const NameLexicon* nameTaggerLexiconIfReadable()
{
    static const std::shared_ptr<const NameLexicon> loaded = []() -> std::shared_ptr<const NameLexicon> {
        try {
            return loadNameTaggerLexicon();
        } catch (const std::exception&) {
            return nullptr;
        }
    }();
    return loaded.get();
}

} // namespace veilbrook
