#include "Detection/LanguageSupport.h"

#include "Core/Logging.h"
#include "VeilbrookKit/Resources.h"
#include "VeilbrookPlatform/Error.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

namespace veilbrook {

namespace {

QString listPath(Language language, const char* name)
{
    return resourcePath(QStringLiteral("languages/") + languageCode(language) + u'/' + QLatin1String(name));
}

const LanguageIdentifier* identifier()
{
    static const std::unique_ptr<const LanguageIdentifier> loaded = []() -> std::unique_ptr<const LanguageIdentifier> {
        auto id = std::make_unique<LanguageIdentifier>();
        try {
            for (const Language language : kSupportedLanguages) {
                id->addFile(language, listPath(language, "stopwords.txt"));
                if (language != Language::english)
                    id->addFile(language, listPath(language, "form-words.txt"));
            }
        } catch (const Error& e) {
            qCWarning(lcNames) << "language identification unavailable, all text is read as English:" << e.what();
            return nullptr;
        }
        return id;
    }();
    return loaded.get();
}

// The languages of the texts being read. Several detectors ask for those of
// the same text (the whole of it, or the same chunk of a long one): the first
// asks the identifier and the others share its answer. The memo only shares
// texts with their callers: an entry goes once no one but the memo holds its
// text's block, so no text stays alive for it. The chunks of a long text are
// parts sharing the text's block, so their entries last while the text does:
// each stage that reads the chunks one after another finds the languages the
// first one asked for.
class SpanMemo {
public:
    std::vector<LanguageSpan> spans(const QString& text, const LanguageIdentifier& id)
    {
        // Characters the string does not own (raw data) may go at any time.
        if (!text.data_ptr().isMutable())
            return id.spans(text);
        std::shared_ptr<Entry> entry;
        {
            const std::lock_guard lock(m_lock);
            dropUnheld();
            // The same units of a block held by an entry are the same text:
            // a shared block is never changed in place.
            for (const std::shared_ptr<Entry>& e : m_entries)
                if (e->text.size() == text.size() && (e->text.constData() == text.constData() || e->text == text)) {
                    entry = e;
                    break;
                }
            if (!entry) {
                if (m_entries.size() >= kMaxEntries)
                    m_entries.erase(m_entries.begin());
                entry = std::make_shared<Entry>();
                entry->text = text;
                m_entries.push_back(entry);
            }
        }
        std::call_once(entry->once, [&] { entry->spans = id.spans(text); });
        return entry->spans;
    }

    // Drops the entries of texts that share the block of `text`.
    void forget(const QString& text)
    {
        const std::lock_guard lock(m_lock);
        std::erase_if(m_entries, [&](const std::shared_ptr<Entry>& e) { return e->text.isSharedWith(text); });
    }

private:
    // Entries whose block no one else holds: as many references to it as
    // entries that hold it.
    void dropUnheld()
    {
        std::vector<const void*> blocks;
        blocks.reserve(m_entries.size());
        for (const std::shared_ptr<Entry>& e : m_entries)
            blocks.push_back(e->text.data_ptr().d_ptr());
        std::sort(blocks.begin(), blocks.end());
        std::erase_if(m_entries, [&](const std::shared_ptr<Entry>& e) {
            const auto* block = e->text.data_ptr().d_ptr();
            const auto [first, last] = std::equal_range(blocks.begin(), blocks.end(), block);
            return block->ref_.loadRelaxed() <= last - first;
        });
    }

    // Texts read at once: the chunks of the longest text, at most.
    static constexpr std::size_t kMaxEntries = 1024;

    struct Entry {
        QString text;
        std::once_flag once;
        std::vector<LanguageSpan> spans;
    };
    std::mutex m_lock;
    std::vector<std::shared_ptr<Entry>> m_entries;
};

SpanMemo& spanMemo()
{
    static SpanMemo memo;
    return memo;
}

struct PerLanguage {
    std::once_flag once;
    std::shared_ptr<const LanguageVocabulary> vocabulary;
};

std::array<PerLanguage, kSupportedLanguages.size()>& perLanguage()
{
    static std::array<PerLanguage, kSupportedLanguages.size()> all;
    return all;
}

} // namespace

namespace LanguageSupport {

void forgetSpansOf(const QString& text)
{
    spanMemo().forget(text);
}

std::vector<LanguageSpan> spans(const QString& text)
{
    const LanguageIdentifier* id = identifier();
    if (!id || text.isEmpty())
        return text.isEmpty() ? std::vector<LanguageSpan> {}
                              : std::vector<LanguageSpan> { { 0, text.size(), Language::english } };
    return spanMemo().spans(text, *id);
}

std::vector<LanguageSpan> foreignSpans(const QString& text)
{
    std::vector<LanguageSpan> out;
    for (const LanguageSpan& span : spans(text))
        if (span.language != Language::english && vocabulary(span.language))
            out.push_back(span);
    return out;
}

std::shared_ptr<const LanguageVocabulary> vocabulary(Language language)
{
    if (language == Language::english)
        return nullptr;
    PerLanguage& slot = perLanguage()[static_cast<std::size_t>(language)];
    std::call_once(slot.once, [&] {
        auto words = std::make_shared<LanguageVocabulary>(language);
        try {
            words->addFile(listPath(language, "stopwords.txt"), LanguageVocabulary::functionWord);
            words->addFile(listPath(language, "form-words.txt"), LanguageVocabulary::functionWord);
            words->addFile(listPath(language, "ordinary-names.txt"), LanguageVocabulary::ordinaryName);
            slot.vocabulary = std::move(words);
        } catch (const Error& e) {
            qCWarning(lcNames) << "word lists unavailable, this language is read as English:" << languageCode(language)
                               << e.what();
        }
    });
    return slot.vocabulary;
}

bool otherLanguageFunctionWord(std::u16string_view lower)
{
    for (const Language language : kSupportedLanguages) {
        if (language == Language::english)
            continue;
        const auto words = vocabulary(language);
        if (words && (words->kinds(lower) & LanguageVocabulary::functionWord))
            return true;
    }
    return false;
}

std::shared_ptr<const NameTagger> tagger(Language language, std::shared_ptr<const NameLexicon> names)
{
    auto words = vocabulary(language);
    if (!words || !names)
        return nullptr;
    return std::make_shared<CuedNameTagger>(std::move(names), std::move(words));
}

} // namespace LanguageSupport

} // namespace veilbrook
