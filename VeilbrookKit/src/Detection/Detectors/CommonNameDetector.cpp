#include "VeilbrookKit/CommonNameDetector.h"

#include "Core/IcuRegex.h"
#include "Core/Logging.h"
#include "Core/PackedResource.h"
#include "Core/UnicodeCase.h"
#include "Detection/Detectors/ClinicalVocabulary.h"
#include "Detection/LanguageSupport.h"
#include "Detection/LineChunks.h"
#include "VeilbrookKit/Resources.h"

#include <QFile>

#include <nlohmann/json.hpp>
#include <unicode/regex.h>

#include <memory>
#include <optional>
#include <variant>

namespace veilbrook {

namespace {

struct LoadedNames {
    // The names read in place from the pack made at build time, or else
    // parsed from the resource.
    std::optional<PackedWordSet> packed;
    QSet<QString> names;
    std::string error; // set when the resource could not be used
};

const LoadedNames& loadedNames()
{
    static const LoadedNames loaded = [] {
        LoadedNames out;
        const QString path = resourcePath(QStringLiteral("given-names.json"));
        // The names as packed at build time, when packed from exactly these bytes.
        try {
            ResourceDigest digest;
            digest.addFile(path);
            if (const auto pack = MappedFile::open(resourcePath(QStringLiteral("given-names.pack"))))
                if (auto packed = PackedWordSet::open(pack, pack->data(), pack->size(), digest.value())) {
                    out.packed = std::move(packed);
                    return out;
                }
        } catch (const Error&) {
            // Unreadable: reported below, as the text itself is read.
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            out.error = "the given-names list is missing: " + path.toStdString();
            qCWarning(lcNames) << "given names unavailable, no given name will be found:" << out.error.c_str();
            return out;
        }
        try {
            out.names = CommonNameDetector::parseNames(file.readAll());
        } catch (const CommonNameDetector::ResourceError& e) {
            out.error = e.what();
        }
        if (!out.error.empty())
            qCWarning(lcNames) << "given names unavailable, no given name will be found:" << out.error.c_str();
        return out;
    }();
    return loaded;
}

const LoadedNames& usableNames()
{
    const LoadedNames& loaded = loadedNames();
    if (!loaded.error.empty())
        throw CommonNameDetector::ResourceError(loaded.error);
    return loaded;
}

// Full Unicode lower case; plain ASCII takes the quick way.
QString lowerCased(const QString& word)
{
    bool upper = false;
    for (const QChar c : word) {
        if (c.unicode() >= 0x80)
            return fullLowercase(word);
        upper = upper || (c.unicode() >= u'A' && c.unicode() <= u'Z');
    }
    if (!upper)
        return word;
    QString lower = word;
    for (QChar& c : lower)
        if (c.unicode() >= u'A' && c.unicode() <= u'Z')
            c = QChar(c.unicode() + 32);
    return lower;
}

const icu::RegexPattern* wordPattern()
{
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parse;
        std::unique_ptr<icu::RegexPattern> p(
            icu::RegexPattern::compile(icu::UnicodeString(u"\\b\\p{L}[\\p{L}'\\-]+\\b"), 0, parse, status));
        return U_SUCCESS(status) ? std::move(p) : nullptr;
    }();
    return pattern.get();
}

// In a paragraph of another language a listed given name counts only when
// written with a capital and when it is no ordinary word there ("rosa",
// "Dolores", "Paz"); the name tagger judges those by their context.
bool ordinaryThere(const std::vector<LanguageSpan>& foreign, qsizetype at, const QString& word, const QString& lower)
{
    for (const LanguageSpan& span : foreign) {
        if (at < span.start || at >= span.end)
            continue;
        if (!word.at(0).isUpper())
            return true;
        const auto words = LanguageSupport::vocabulary(span.language);
        return words && words->kinds(lower.toStdU16String()) != 0;
    }
    return false;
}

} // namespace

QSet<QString> CommonNameDetector::parseNames(const QByteArray& json)
{
    nlohmann::json doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        throw ResourceError("the given-names list is not a JSON object");
    std::size_t total = 0;
    for (const auto& [key, value] : doc.items()) {
        if (!value.is_array())
            throw ResourceError("the given-names list has a group that is not an array: " + key);
        for (const auto& entry : value)
            if (!entry.is_string())
                throw ResourceError("the given-names list has an entry that is not text in " + key);
        total += value.size();
    }
    QSet<QString> names;
    names.reserve(static_cast<qsizetype>(total));
    for (const auto& [key, value] : doc.items())
        for (const auto& entry : value)
            names.insert(lowerCased(QString::fromStdString(entry.get<std::string>())));
    return names;
}

const QSet<QString>& CommonNameDetector::names()
{
    const LoadedNames& loaded = usableNames();
    // Made from the pack only for a caller that wants the whole set.
    if (!loaded.packed)
        return loaded.names;
    static const QSet<QString> unpacked = loaded.packed->toSet();
    return unpacked;
}

bool CommonNameDetector::isListed(QStringView lowerCased)
{
    const LoadedNames& loaded = usableNames();
    return loaded.packed ? loaded.packed->contains(lowerCased) : loaded.names.contains(lowerCased.toString());
}

std::vector<DetectedEntity> CommonNameDetector::detect(const DetectionInput& input, std::stop_token stop) const
{
    const QString* text = input.textValue();
    if (!text || text->isEmpty())
        return {};
    return detectInLineChunks(
        *text, stop, [this](const QString& chunk, std::stop_token s) { return detectText(chunk, s); });
}

void CommonNameDetector::detectInBlocks(
    const DetectionInput& input, std::stop_token stop, const FindingBlocks& keep) const
{
    const QString* text = input.textValue();
    if (!text || text->isEmpty())
        return;
    detectInLineChunks(
        *text, stop, [this](const QString& chunk, std::stop_token s) { return detectText(chunk, s); }, keep);
}

std::vector<DetectedEntity> CommonNameDetector::detectText(const QString& whole, std::stop_token stop) const
{
    const QString* text = &whole;
    usableNames();
    // Clinical shorthand that is also a given name ("MAE", "PERL", "Neo gtt") is left to the name tagger,
    // which takes it for a name only after a title. Without the clinical list every given name is found.
    bool clinical = true;
    try {
        ClinicalVocabulary::contains(QStringView());
    } catch (const Error&) {
        clinical = false;
    }
    const icu::RegexPattern* pattern = wordPattern();
    if (!pattern)
        throw Error("the word pattern could not be compiled");
    const icu::UnicodeString subject(
        false, reinterpret_cast<const UChar*>(text->utf16()), static_cast<int32_t>(text->size()));
    UErrorCode status = U_ZERO_ERROR;
    const ReusedIcuMatcher reused(*pattern, subject);
    icu::RegexMatcher* matcher = reused.get();
    if (!matcher)
        throw Error("the regular-expression engine refused the text");
    const std::vector<LanguageSpan> foreign = LanguageSupport::foreignSpans(*text);
    std::vector<DetectedEntity> findings;
    int count = 0;
    while (matcher->find(status) && U_SUCCESS(status)) {
        if (++count % 4096 == 0)
            throwIfStopped(stop);
        const qsizetype start = matcher->start(status);
        const qsizetype end = matcher->end(status);
        if (U_FAILURE(status) || start < 0 || end > text->size() || end <= start)
            continue;
        const QString word = text->mid(start, end - start);
        const QString lower = lowerCased(word);
        if (!isListed(lower) || (clinical && ClinicalVocabulary::contains(lower))
            || (!foreign.empty() && ordinaryThere(foreign, start, word, lower)))
            continue;
        findings.push_back(DetectedEntity::make(
            EntityType::Kind::name, word, 0.5, DetectionSource::nlTagger, Locus::text({ start, end })));
    }
    if (U_FAILURE(status))
        throw Error("the regular-expression engine failed on the text");
    return findings;
}

} // namespace veilbrook
