#include "Detection/Detectors/ClinicalVocabulary.h"

#include "Core/PackedResource.h"
#include "Core/UnicodeCase.h"
#include "VeilbrookKit/Error.h"
#include "VeilbrookKit/Resources.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

namespace {

// Whether a clock time or a dose follows the word ending at `end`.
bool timeOrDoseAfter(QStringView text, qsizetype end)
{
    const qsizetype n = text.size();
    if (end + 1 >= n || text[end] != u' ' || !text[end + 1].isDigit())
        return false;
    qsizetype at = end + 1;
    while (at < n && at - end <= 8 && (text[at].isDigit() || text[at] == u'.'))
        ++at;
    // A full stop after the number ends the sentence.
    if (text[at - 1] == u'.')
        --at;
    const qsizetype digits = at - end - 1;
    if (at < n && text[at].isLetterOrNumber()) {
        // A unit written onto the number ("4mg", "0.5mcg").
        qsizetype unitEnd = at;
        while (unitEnd < n && unitEnd - at < 6 && text[unitEnd].isLetter())
            ++unitEnd;
        if (unitEnd < n && text[unitEnd].isLetterOrNumber())
            return false;
        const QStringView unit = text.sliced(at, unitEnd - at);
        for (const char16_t* u : { u"mg", u"mcg", u"g", u"gm", u"ml", u"cc", u"meq", u"u", u"units", u"l" })
            if (unit.compare(QStringView(u), Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    // A clock time of four digits, "2200", "0730".
    if (digits == 4 && text[end + 1] <= u'2')
        return true;
    // A number, then a unit or a route as the next word.
    if (at + 1 >= n || text[at] != u' ')
        return false;
    qsizetype wordEnd = at + 1;
    while (wordEnd < n && wordEnd - at <= 6 && text[wordEnd].isLetter())
        ++wordEnd;
    if (wordEnd < n && text[wordEnd].isLetterOrNumber())
        return false;
    const QStringView next = text.sliced(at + 1, wordEnd - at - 1);
    for (const char16_t* u : { u"mg", u"mcg", u"g", u"gm", u"ml", u"cc", u"meq", u"u", u"units", u"iv", u"po", u"pr",
             u"sq", u"sc", u"im", u"ivp", u"tabs", u"puffs" })
        if (next.compare(QStringView(u), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

bool ClinicalVocabulary::beforeTimeOrDose(QStringView text, qsizetype start, qsizetype end)
{
    const QStringView word = text.sliced(start, end - start);
    if (!std::all_of(word.begin(), word.end(), [](QChar c) { return !c.isUpper(); }))
        return false;
    return timeOrDoseAfter(text, end);
}

bool ClinicalVocabulary::beforeDoseOrForm(QStringView text, qsizetype start, qsizetype end)
{
    const qsizetype n = text.size();
    if (start < 0 || end + 1 >= n || start >= end || text[end] != u' ')
        return false;
    if (text[end + 1].isDigit()) {
        qsizetype at = end + 1;
        while (at < n && at - end <= 6 && text[at].isDigit())
            ++at;
        // A strength of two numbers, "25/100", "50/200".
        if (at + 1 < n && text[at] == u'/' && text[at + 1].isDigit())
            return true;
        // A dose, as a word in lower case takes it.
        return timeOrDoseAfter(text, end);
    }
    // The next word, of two to seven ASCII letters, lower-cased.
    char16_t next[8];
    qsizetype length = 0;
    for (qsizetype at = end + 1; at < n; ++at) {
        const char16_t c = text[at].unicode();
        if (c < 0x80 && ((c | 0x20) >= u'a' && (c | 0x20) <= u'z')) {
            if (length == 7)
                return false;
            next[length++] = char16_t(c | 0x20);
            continue;
        }
        if (text[at].isLetterOrNumber())
            return false;
        break;
    }
    if (length < 2)
        return false;
    static const QSet<QString> forms = [] {
        QSet<QString> out;
        for (const char* form :
            { "cr", "xr", "xl", "er", "sr", "odt", "gel", "drops", "cream", "patch", "inhaler", "spray", "tablets",
                "tabs", "bottle", "prn", "iv", "po", "nocte", "tds", "bd", "tid", "bid", "qid", "qds", "daily" })
            out.insert(QString::fromLatin1(form));
        return out;
    }();
    return forms.contains(QString::fromRawData(reinterpret_cast<const QChar*>(next), length));
}

namespace {

// The word of ASCII letters (and hyphens within it) that ends at `end`, past one to two blanks before `end`; empty
// when there is none.
QStringView asciiWordBefore(QStringView text, qsizetype end, qsizetype* startOut = nullptr)
{
    qsizetype p = end;
    while (p > 0 && end - p < 2 && text[p - 1] == u' ')
        --p;
    if (p == end)
        return {};
    qsizetype from = p;
    while (from > 0 && p - from < 16 && text[from - 1].unicode() < 0x80 && text[from - 1].isLetter())
        --from;
    if (from > 0 && text[from - 1].isLetterOrNumber())
        return {};
    if (startOut)
        *startOut = from;
    return text.sliced(from, p - from);
}

// The word of ASCII letters that starts after one to two blanks from `end`; empty when there is none.
QStringView asciiWordAfter(QStringView text, qsizetype end, qsizetype* endOut = nullptr)
{
    qsizetype p = end;
    while (p < text.size() && p - end < 2 && text[p] == u' ')
        ++p;
    if (p == end)
        return {};
    qsizetype to = p;
    while (to < text.size() && to - p < 16 && text[to].unicode() < 0x80 && text[to].isLetter())
        ++to;
    if (to < text.size() && text[to].isLetterOrNumber())
        return {};
    if (endOut)
        *endOut = to;
    return text.sliced(p, to - p);
}

// Whether `word` is one of `words` (lower-case ASCII), in any letter case: told by its size first.
bool oneOf(QStringView word, std::initializer_list<std::u16string_view> words)
{
    if (word.isEmpty())
        return false;
    for (const std::u16string_view w : words) {
        if (std::size_t(word.size()) != w.size())
            continue;
        bool same = true;
        for (std::size_t k = 0; k < w.size() && same; ++k) {
            const char16_t u = word[qsizetype(k)].unicode();
            same = (u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u) == w[k];
        }
        if (same)
            return true;
    }
    return false;
}

bool prescribingVerb(QStringView word)
{
    return oneOf(word,
        { u"started", u"start", u"starting", u"restarted", u"restart", u"resumed", u"resume", u"continue", u"continued",
            u"taking", u"takes", u"take", u"took", u"prescribed", u"suggested", u"stopped", u"stop", u"held", u"hold",
            u"avoid", u"switched", u"changed", u"trial", u"increased", u"reduced", u"weaned", u"treated",
            u"commenced" });
}

bool stoppingVerb(QStringView word)
{
    return oneOf(word,
        { u"stopped", u"restarted", u"continued", u"discontinued", u"held", u"alternating", u"discussed", u"weaned",
            u"started", u"resumed" });
}

// Whether the drug-shaped word at `start`..`end` is placed by a verb before or after it.
bool drugVerbAround(QStringView text, qsizetype start, qsizetype end)
{
    qsizetype from = start;
    QStringView before = asciiWordBefore(text, start, &from);
    if (oneOf(before, { u"the", u"on", u"from", u"with" })) {
        // "taking the Aleve", "started on Aleve", "switched from Calpol", "treated with Pabrinex".
        before = asciiWordBefore(text, from, &from);
    } else if (oneOf(before, { u"to" })) {
        // "switched from Calpol to Nurofen": the verb before "from" and the drug before this one.
        asciiWordBefore(text, from, &from);
        before = oneOf(asciiWordBefore(text, from, &from), { u"from" }) ? asciiWordBefore(text, from, &from)
                                                                        : QStringView();
    }
    if (prescribingVerb(before))
        return true;
    qsizetype to = end;
    QStringView after = asciiWordAfter(text, end, &to);
    if (oneOf(after, { u"was", u"is", u"were", u"being" }))
        after = asciiWordAfter(text, to, &to);
    return stoppingVerb(after);
}

// Whether the word at `start`..`end` is a capitalised word of the clinical lists: a drug or a brand.
bool listedDrug(QStringView text, qsizetype start, qsizetype end)
{
    if (end - start < 3 || end - start > 24 || !text[start].isUpper())
        return false;
    // Lower-cased in place: a drug's name is short, and one beyond ASCII is read as none.
    char16_t lower[24];
    for (qsizetype k = start; k < end; ++k) {
        const char16_t u = text[k].unicode();
        if (u >= 0x80)
            return false;
        lower[k - start] = u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
    }
    try {
        return ClinicalVocabulary::contains(QStringView(lower, end - start));
    } catch (const Error&) {
        return false;
    }
}

} // namespace

bool ClinicalVocabulary::inDrugContext(QStringView text, qsizetype start, qsizetype end)
{
    if (start < 0 || end > text.size() || end - start < 3 || !text[start].isUpper())
        return false;
    if (drugVerbAround(text, start, end))
        return true;
    // In a list: a neighbour across a comma, "and", "or" or a slash that is a listed drug, or that a verb places
    // ("Calpol and Nurofen alternating").
    const auto blanksAfter = [&](qsizetype p) {
        const qsizetype from = p;
        while (p < text.size() && p - from < 2 && text[p] == u' ')
            ++p;
        return p;
    };
    const auto blanksBefore = [&](qsizetype p) {
        const qsizetype from = p;
        while (p > 0 && from - p < 2 && text[p - 1] == u' ')
            --p;
        return p;
    };
    const auto letterRunAfter = [&](qsizetype p) {
        qsizetype to = p;
        while (to < text.size() && to - p < 24 && text[to].isLetter())
            ++to;
        return std::pair { p, to };
    };
    const auto letterRunBefore = [&](qsizetype p) {
        qsizetype from = p;
        while (from > 0 && p - from < 24 && text[from - 1].isLetter())
            --from;
        return std::pair { from, p };
    };
    const auto conjunction = [&](std::pair<qsizetype, qsizetype> w) {
        return oneOf(text.sliced(w.first, w.second - w.first), { u"and", u"or" });
    };
    // The word after: past a comma or a slash, or past "and" or "or".
    std::pair<qsizetype, qsizetype> after { end, end };
    {
        qsizetype p = end;
        const bool mark = p < text.size() && (text[p] == u',' || text[p] == u'/');
        if (mark)
            ++p;
        p = blanksAfter(p);
        auto w = letterRunAfter(p);
        if (w.second > w.first && conjunction(w))
            w = letterRunAfter(blanksAfter(w.second));
        else if (!mark)
            w = { end, end };
        after = w;
    }
    // The word before: past a comma or a slash, or past "and" or "or" and a comma before it.
    std::pair<qsizetype, qsizetype> before { start, start };
    {
        qsizetype p = blanksBefore(start);
        const bool mark = p > 0 && (text[p - 1] == u',' || text[p - 1] == u'/');
        if (mark) {
            before = letterRunBefore(blanksBefore(p - 1));
        } else {
            const auto w = letterRunBefore(p);
            if (w.second > w.first && conjunction(w)) {
                p = blanksBefore(w.first);
                if (p > 0 && text[p - 1] == u',')
                    --p;
                before = letterRunBefore(p);
            }
        }
    }
    for (const auto& [from, to] : { after, before })
        if (to - from >= 3 && (listedDrug(text, from, to) || drugVerbAround(text, from, to)))
            return true;
    return false;
}

bool ClinicalVocabulary::namesParameter(QStringView text, qsizetype start, qsizetype end)
{
    if (start < 0 || end >= text.size() || start >= end || text.at(end) != u'=')
        return false;
    for (qsizetype i = start; i < end; ++i)
        if (!text.at(i).isLetterOrNumber() && text.at(i) != u'_')
            return false;
    const QChar before = start > 0 ? text.at(start - 1) : QChar(u' ');
    return before.isSpace() || before == u'?' || before == u'&' || before == u';';
}

bool ClinicalVocabulary::namesLanguage(QStringView text, qsizetype start, qsizetype end)
{
    if (start < 1 || end > text.size() || end - start < 2 || end - start > 3 || text.at(start - 1) != u'=')
        return false;
    if (end < text.size() && text.at(end).isLetterOrNumber())
        return false;
    qsizetype key = start - 1;
    while (key > 0 && key > start - 12 && text.at(key - 1).isLetter())
        --key;
    const QStringView name = text.sliced(key, start - 1 - key);
    for (const char16_t* language : { u"lang", u"language", u"locale", u"hl", u"lng" })
        if (name.compare(QStringView(language), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool ClinicalVocabulary::statesAge(QStringView text, qsizetype at)
{
    const qsizetype n = text.size();
    const qsizetype digits = at;
    while (at < n && at - digits <= 3 && text[at].isDigit())
        ++at;
    if (at == digits || at - digits > 3)
        return false;
    if (at < n && (text[at] == u' ' || text[at] == u'-'))
        ++at;
    // The unit: letters, slashes and full stops, six units at most, lower-cased without the full stops.
    char16_t unit[7] = {};
    int length = 0;
    qsizetype end = at;
    for (; end < n && end - at < 7; ++end) {
        const char16_t c = text[end].unicode();
        if (c == u'.')
            continue;
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (!letter && c != u'/')
            break;
        if (length == 6)
            return false;
        unit[length++] = letter ? char16_t(c | 0x20) : c;
    }
    if (end < n && text[end].isLetterOrNumber())
        return false;
    const std::u16string_view read(unit, std::size_t(length));
    return read == u"yo" || read == u"y/o" || read == u"yr" || read == u"yrs" || read == u"year" || read == u"years";
}

} // namespace veilbrook
