#include "VeilbrookKit/CommonNameDetector.h"

#include "Core/Logging.h"
#include "Core/PackedResource.h"
#include "Core/UnicodeCase.h"
#include "Detection/Detectors/ClinicalVocabulary.h"
#include "Detection/Detectors/Eponyms.h"
#include "Detection/Detectors/GivenNameWords.h"
#include "Detection/LanguageSupport.h"
#include "Detection/LineChunks.h"
#include "Detection/ValueBlock.h"
#include "VeilbrookKit/Resources.h"

#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>

#include <algorithm>
#include <functional>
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
        // The names as packed at build time, from exactly these bytes: the
        // pack is the record of the list that ships, so a list it was not made
        // from (changed, cut short or emptied since) is refused.
        const QString packPath = resourcePath(QStringLiteral("given-names.pack"));
        if (QFileInfo::exists(packPath)) {
            try {
                ResourceDigest digest;
                digest.addFile(path);
                if (const auto pack = MappedFile::open(packPath))
                    if (auto packed = PackedWordSet::open(pack, pack->data(), pack->size(), digest.value())) {
                        out.packed = std::move(packed);
                        return out;
                    }
                out.error = resourceChangedSinceBuild("given-names list", path).what();
            } catch (const Error& e) {
                out.error = e.what();
            }
            qCWarning(lcNames) << "given names unavailable, no given name will be found:" << out.error.c_str();
            return out;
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

// Full Unicode lower case. A word below U+0250 takes the quick way into
// `ascii`, a unit at a time (there full lower case, told no language, maps
// each unit but U+0130 to one unit, as the simple mapping does); any other
// word goes into `other`. Both are reused from word to word, and `ascii` only
// ever grows. `hash` becomes the hash of the lower-cased word.
QStringView lowerCased(QStringView word, std::u16string& ascii, QString& other, PackedWordHash& hash)
{
    const auto n = std::size_t(word.size());
    if (ascii.size() < n)
        ascii.resize(n);
    const char16_t* in = word.utf16();
    char16_t* out = ascii.data();
    PackedWordHash h;
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t u = in[i];
        if (u >= 0x80 && u < 0x250 && u != 0x130) {
            const auto lower = static_cast<char16_t>(u_tolower(u));
            out[i] = lower;
            h.add(lower);
            continue;
        }
        if (u >= 0x80) {
            other = fullLowercase(word.toString());
            h = PackedWordHash();
            for (const QChar c : std::as_const(other))
                h.add(c.unicode());
            hash = h;
            return other;
        }
        const char16_t lower = u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
        out[i] = lower;
        h.add(lower);
    }
    hash = h;
    return QStringView(out, qsizetype(n));
}

// The lower case of a plain ASCII word into `ascii`, as lowerCased gives it:
// its units are letters, apostrophes and hyphens, and this bit lowers the
// letters only.
QStringView plainLowerCased(QStringView word, std::u16string& ascii)
{
    const auto n = std::size_t(word.size());
    if (ascii.size() < n)
        ascii.resize(n);
    const char16_t* in = word.utf16();
    for (std::size_t i = 0; i < n; ++i)
        ascii[i] = char16_t(in[i] | 0x20);
    return QStringView(ascii.data(), qsizetype(n));
}

bool listedIn(const LoadedNames& loaded, QStringView lowerCased, const PackedWordHash& hash)
{
    return loaded.packed ? loaded.packed->contains(lowerCased, hash) : loaded.names.contains(lowerCased.toString());
}

// In a paragraph of another language a listed given name counts only when
// written with a capital and when it is no ordinary word there ("rosa",
// "Dolores", "Paz"); the name tagger judges those by their context.
bool ordinaryThere(const std::vector<LanguageSpan>& foreign, qsizetype at, QStringView word, QStringView lower)
{
    // The spans follow one another without overlapping (as foreignSpans gives them): the one holding `at`,
    // if any, is the first ending past it.
    const auto span
        = std::partition_point(foreign.begin(), foreign.end(), [&](const LanguageSpan& s) { return s.end <= at; });
    if (span == foreign.end() || at < span->start)
        return false;
    if (!word.at(0).isUpper())
        return true;
    const auto words = LanguageSupport::vocabulary(span->language);
    return words && words->kinds(std::u16string_view(lower.utf16(), std::size_t(lower.size()))) != 0;
}

// Whether a word written in lower case is a function word of one of the other languages ("merci", "bien").
bool otherLanguageWord(QStringView word, QStringView lower)
{
    return std::all_of(word.begin(), word.end(), [](QChar c) { return !c.isUpper(); })
        && LanguageSupport::otherLanguageFunctionWord(std::u16string_view(lower.utf16(), std::size_t(lower.size())));
}

// "some ive", "the bea": a word written in lower case right after an article or a quantifier is a thing,
// not a person.
bool afterArticle(QStringView text, qsizetype start, QStringView word)
{
    if (!std::all_of(word.begin(), word.end(), [](QChar c) { return !c.isUpper(); }))
        return false;
    qsizetype end = start;
    while (end > 0 && start - end < 2 && text[end - 1] == u' ')
        --end;
    if (end == start)
        return false;
    qsizetype from = end;
    while (from > 0 && end - from < 6 && text[from - 1].isLetter())
        --from;
    if (from == end || (from > 0 && text[from - 1].isLetterOrNumber()))
        return false;
    const QStringView before = text.sliced(from, end - from);
    for (const char16_t* article :
        { u"the", u"a", u"an", u"some", u"any", u"no", u"every", u"each", u"this", u"that", u"these", u"those" })
        if (before.compare(QStringView(article), Qt::CaseInsensitive) == 0)
            return true;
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
    std::u16string ascii;
    QString other;
    PackedWordHash hash;
    for (const auto& [key, value] : doc.items())
        for (const auto& entry : value)
            names.insert(lowerCased(QString::fromStdString(entry.get<std::string>()), ascii, other, hash).toString());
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
    return detectLineLocal(input, stop, std::bind_front(&CommonNameDetector::detectText, this));
}

void CommonNameDetector::detectInBlocks(
    const DetectionInput& input, std::stop_token stop, const FindingBlocks& keep) const
{
    detectLineLocal(input, stop, std::bind_front(&CommonNameDetector::detectText, this), keep);
}

WholeTextDetect CommonNameDetector::lineLocal() const
{
    return std::bind_front(&CommonNameDetector::detectText, this);
}

std::vector<DetectedEntity> CommonNameDetector::detectText(const QString& whole, std::stop_token stop) const
{
    const QString* text = &whole;
    const LoadedNames& names = usableNames();
    // Clinical shorthand that is also a given name ("MAE", "PERL", "Neo gtt") is left to the name tagger,
    // which takes it for a name only after a title. Without the clinical list every given name is found.
    bool clinical = true;
    try {
        ClinicalVocabulary::contains(QStringView());
    } catch (const Error&) {
        clinical = false;
    }
    GivenNameWords words(*text);
    const std::vector<LanguageSpan> foreign = LanguageSupport::foreignSpans(*text);
    std::vector<DetectedEntity> findings;
    std::u16string asciiLower;
    QString otherLower;
    PackedWordHash hash;
    std::vector<TextRange> found; // in text order
    qsizetype foundUnits = 0;
    // A word of the list, lower-cased: a name unless clinical shorthand or an ordinary word where it stands.
    const auto listed = [&](TextRange range, QStringView word, QStringView lower) __attribute__((noinline))
    {
        if ((clinical && ClinicalVocabulary::contains(lower))
            || (!foreign.empty() && ordinaryThere(foreign, range.start, word, lower))
            || afterArticle(*text, range.start, word)
            || ClinicalVocabulary::beforeTimeOrDose(*text, range.start, range.end)
            || ClinicalVocabulary::namesParameterOrLanguage(*text, range.start, range.end)
            || Eponyms::isEponymOrFrameHead(*text, range, true) || otherLanguageWord(word, lower))
            return;
        found.push_back(range);
        foundUnits += range.length() + 1;
    };
    int untilStopCheck = 4096;
    // Read once here, not again for each word.
    const QChar* const textUnits = text->constData();
    const PackedWordSet* const packed = names.packed ? &*names.packed : nullptr;
    words.forEach([&](TextRange range, const GivenNameWords::Plain& plain) __attribute__((always_inline)) {
        if (--untilStopCheck == 0) {
            untilStopCheck = 4096;
            throwIfStopped(stop);
        }
        const QStringView word(textUnits + range.start, range.length());
        // Most words are no name: a plain one is looked up as it stands, and
        // lowered only once found.
        if (plain.ascii && packed) {
            if (plain.lowerStart != 0 && !packed->mayHoldAscii(plain.lowerStart, std::size_t(word.size())))
                return true;
            if (packed->containsLowerOf(
                    word, plain.lowerStart != 0 ? GivenNameWords::lowerHashOf(word) : plain.lowerHash))
                listed(range, word, plainLowerCased(word, asciiLower));
            return true;
        }
        const QStringView lower = lowerCased(word, asciiLower, otherLower, hash);
        if (listedIn(names, lower, hash))
            listed(range, word, lower);
        return true;
    });
    if (found.empty())
        return findings;
    // The names are copied into one block.
    ValueBlock block(foundUnits - qsizetype(found.size()), qsizetype(found.size()));
    findings.reserve(found.size());
    const auto* units = reinterpret_cast<const char16_t*>(text->utf16());
    const EntityType type(EntityType::Kind::name);
    // Made in place, as DetectedEntity::make makes them.
    for (const TextRange& range : found)
        findings.emplace_back(DetectedEntity::newId(), type, block.copy(units + range.start, range.length()), 0.5,
            DetectionSource::nlTagger, Locus::text(range), std::nullopt, Disposition::redact);
    return findings;
}

} // namespace veilbrook
