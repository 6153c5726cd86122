#include "Detection/Detectors/Eponyms.h"

#include "Core/Logging.h"
#include "VeilbrookKit/Resources.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <initializer_list>

namespace veilbrook {

namespace {

QSet<QString> setOf(std::initializer_list<const char*> words)
{
    QSet<QString> out;
    for (const char* w : words)
        out.insert(QString::fromUtf8(w));
    return out;
}

// Words that make the name before them an eponym, in any list or none ("Addison disease", "Tinel sign").
const QSet<QString>& diseaseWords()
{
    static const QSet<QString> words = setOf({ "disease", "diseases", "syndrome", "syndromes", "sign", "signs",
        "reflex", "phenomenon", "triad", "maneuver", "manoeuvre", "test", "fracture", "fractures", "palsy", "score",
        "scores", "scale", "classification", "criteria", "staging", "sarcoma", "lymphoma", "tumor", "tumour", "ulcer",
        "aneurysm", "anomaly", "contracture", "deformity", "dystrophy", "encephalopathy", "diverticulum", "murmur",
        "law", "procedure", "operation", "thyroiditis", "esophagus", "oesophagus", "neuroma", "neuralgia", "disorder",
        "ataxia", "chorea", "dementia", "disease's", "syndrom", "krankheit", "zeichen", "fraktur", "klassifikation",
        "skala", "stadium", "lähmung", "trias", "phänomen", "handgriff", "kriterien" });
    return words;
}

// Words after a listed eponym that make it one ("Kerley lines", "Virchow node", "Hurthle cells").
const QSet<QString>& structureWords()
{
    static const QSet<QString> words = setOf({ "line", "lines", "node", "nodes", "cell", "cells", "body", "bodies",
        "type", "grade", "stage", "index", "point", "pouch", "duct", "canal", "space", "tube", "catheter", "approach",
        "incision", "repair", "position", "block", "cast", "splint", "rule", "rules", "ratio", "cyst", "spot", "spots",
        "nodules", "node's", "ring", "rings", "angle", "triangle", "ligament", "area", "zone", "class", "tear",
        "lesion", "lesions", "esophagus", "maneuvre", "gastritis", "hernia", "pattern", "criterion" });
    return words;
}

// Head nouns before "of", "de", "di" that make the name after them an eponym ("ligament of Treitz", "maladie de
// Horton", "síndrome de Cushing"), in the five languages.
const QSet<QString>& headNouns()
{
    static const QSet<QString> words = setOf({ "disease", "syndrome", "sign", "ligament", "angle", "ampulla", "canal",
        "duct", "pouch", "space", "triangle", "tetralogy", "circle", "loop", "islets", "islands", "crypts", "node",
        "bundle", "organ", "fracture", "classification", "criteria", "score", "scale", "test", "maneuver", "manoeuvre",
        "law", "sphincter", "valve", "foramen", "fossa", "membrane", "glands", "gland", "plexus", "tubercle", "nucleus",
        "corpuscles", "layer", "cells", "operation", "procedure", "maladie", "signe", "manœuvre", "échelle",
        "ligamento", "enfermedad", "síndrome", "sindrome", "signo", "prueba", "maniobra", "clasificación", "escala",
        "fractura", "criterios", "doença", "sinal", "teste", "manobra", "classificação", "fratura", "critérios",
        "malattia", "morbo", "segno", "manovra", "legamento", "classificazione", "scala", "frattura", "criteri",
        "punteggio", "classification", "fracture", "triade", "tríada", "tríade", "triade", "signes", "úlcera", "ulcère",
        "tumeur", "tumor", "tumore", "linfoma", "lymphome", "sarcome", "sarcoma", "anomalie", "anomalía", "anomalia",
        "reflejo", "réflexe", "riflesso", "reflexo", "syndrom" });
    return words;
}

const QSet<QString>& prepositions()
{
    static const QSet<QString> words
        = setOf({ "of", "de", "di", "du", "des", "del", "della", "da", "do", "d'", "von", "nach" });
    return words;
}

const QSet<QString>& titles()
{
    static const QSet<QString> words = setOf({ "dr", "mr", "mrs", "ms", "miss", "mx", "prof", "sr", "sra", "rev", "dra",
        "herr", "frau", "mme", "mlle", "sig", "sigra", "dott", "dssa", "srta", "doctor", "doctora", "docteur",
        "dottore", "dottoressa", "doutor", "doutora", "professor", "nurse", "sister" });
    return words;
}

const QSet<QString>& listed()
{
    static const QSet<QString> words = [] {
        QSet<QString> out;
        for (const QString& name : Eponyms::resourceNames()) {
            QFile file(resourcePath(name));
            if (!file.open(QIODevice::ReadOnly)) {
                qCWarning(lcNames) << "an eponym list is missing; only eponyms in a frame are told";
                continue;
            }
            for (const QByteArray& raw : file.readAll().split('\n')) {
                const QString line = QString::fromUtf8(raw).trimmed();
                if (!line.isEmpty() && !line.startsWith(u'#'))
                    out.insert(line.toLower());
            }
        }
        return out;
    }();
    return words;
}

bool isWordUnit(QChar c)
{
    return c.isLetter() || c.isMark();
}

// The word of letters that starts at `at`, or an empty range.
TextRange wordAt(QStringView text, qsizetype at)
{
    qsizetype end = at;
    while (end < text.size() && isWordUnit(text[end]))
        ++end;
    return { at, end };
}

// The word of letters that ends at `end`, or an empty range.
TextRange wordBefore(QStringView text, qsizetype end)
{
    qsizetype start = end;
    while (start > 0 && isWordUnit(text[start - 1]))
        --start;
    return { start, end };
}

// Where the blanks (spaces and tabs, one to three) from `at` end; `at` itself when there are none.
qsizetype afterBlanks(QStringView text, qsizetype at)
{
    qsizetype p = at;
    while (p < text.size() && p - at < 3 && (text[p] == u' ' || text[p] == u'\t' || text[p] == QChar(0xA0)))
        ++p;
    return p;
}

qsizetype beforeBlanks(QStringView text, qsizetype at)
{
    qsizetype p = at;
    while (p > 0 && at - p < 3 && (text[p - 1] == u' ' || text[p - 1] == u'\t' || text[p - 1] == QChar(0xA0)))
        --p;
    return p;
}

// The word at `r` lower-cased, in a string whose room is reused from call to call on each thread (every name
// finding is read here).
const QString& lowerOf(QStringView text, TextRange r)
{
    thread_local QString lowered;
    const QStringView word = text.sliced(r.start, r.length());
    lowered.resize(word.size());
    QChar* units = lowered.data();
    for (qsizetype k = 0; k < word.size(); ++k) {
        const char16_t u = word[k].unicode();
        if (u >= 0x80 || QChar::isLowSurrogate(u) || QChar::isHighSurrogate(u))
            return lowered = word.toString().toLower();
        units[k] = QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u);
    }
    return lowered;
}

bool isRomanOrLetter(QStringView word)
{
    if (word.size() == 1)
        return word[0].isUpper();
    return word.size() <= 4
        && std::all_of(word.begin(), word.end(), [](QChar c) { return c == u'I' || c == u'V' || c == u'X'; });
}

bool titledBefore(QStringView text, qsizetype start)
{
    qsizetype p = beforeBlanks(text, start);
    if (p > 0 && text[p - 1] == u'.')
        --p;
    const TextRange prev = wordBefore(text, p);
    return prev.length() >= 2 && prev.length() <= 10 && titles().contains(lowerOf(text, prev));
}

// The frames after the name that ends at `end`; `listedName` tells, when asked, whether the name is a listed eponym.
template <typename Listed> bool frameAfter(QStringView text, qsizetype end, Listed listedName)
{
    qsizetype p = end;
    // A possessive ending the finding leaves outside it.
    if (p + 1 < text.size() && (text[p] == u'\'' || text[p] == QChar(0x2019)) && (text[p + 1] == u's'))
        p += 2;
    // "Cushing-Syndrom", "Guillain-Barré syndrome".
    if (p + 1 < text.size() && text[p] == u'-' && isWordUnit(text[p + 1])) {
        const TextRange part = wordAt(text, p + 1);
        if (diseaseWords().contains(lowerOf(text, part)))
            return true;
        if (!text[part.start].isUpper())
            return false;
        p = part.end;
    }
    const qsizetype at = afterBlanks(text, p);
    if (at == p || at >= text.size())
        return false;
    if (text[at].isDigit())
        return listedName();
    const TextRange next = wordAt(text, at);
    if (next.length() == 0 || next.length() > 16)
        return false;
    // Only a listed eponym takes a letter or a numeral; no frame word is shorter than three letters.
    if (next.length() < 3 && !listedName())
        return false;
    if (next.length() >= 3 && diseaseWords().contains(lowerOf(text, next)))
        return true;
    if (!listedName())
        return false;
    if (structureWords().contains(lowerOf(text, next)))
        return true;
    // "Hinchey II", "Child B", "Kerley B lines": a stage letter or a Roman numeral standing alone, or any letter
    // before a structure word ("kerley b lines").
    const QStringView word = text.sliced(next.start, next.length());
    // A letter with a full stop is an initial ("Valentine S. Yermakov").
    if (word.size() == 1 && next.end < text.size() && text[next.end] == u'.')
        return false;
    if (word.size() == 1) {
        const TextRange after = wordAt(text, afterBlanks(text, next.end));
        if (after.length() > 0 && structureWords().contains(lowerOf(text, after)))
            return true;
    }
    return isRomanOrLetter(word) && (next.end >= text.size() || !isWordUnit(text[next.end]));
}

// The frames before the name that starts at `start`.
bool frameBefore(QStringView text, qsizetype start)
{
    qsizetype p = beforeBlanks(text, start);
    if (p == start)
        return false;
    const TextRange prev = wordBefore(text, p);
    if (prev.length() < 2 || prev.length() > 6)
        return false;
    const QString& lower = lowerOf(text, prev);
    if (lower == u"morbus")
        return true;
    if (!prepositions().contains(lower))
        return false;
    // "maladie de la …" is no eponym frame; "enfermedad de Addison", "ligament of Treitz" are.
    qsizetype q = beforeBlanks(text, prev.start);
    if (q == prev.start)
        return false;
    const TextRange head = wordBefore(text, q);
    return head.length() > 0 && headNouns().contains(lowerOf(text, head));
}

// Whether the finding at `range` stands in an eponym's frame, title or none.
bool framed(QStringView text, TextRange range, bool person);

} // namespace

QStringList Eponyms::resourceNames()
{
    return { QStringLiteral("name-tagger/eponyms.txt"), QStringLiteral("name-tagger/eponyms-medical.txt") };
}

bool Eponyms::isEponym(QStringView text, TextRange range, bool person)
{
    if (range.start < 0 || range.end > text.size() || range.length() < 2)
        return false;
    // A title before the name makes it a person's, whatever frame stands around it: asked last, once a frame is.
    return framed(text, range, person) && !titledBefore(text, range.start);
}

namespace {

bool framed(QStringView text, TextRange range, bool person)
{
    const QStringView value = text.sliced(range.start, range.length());
    if (value.contains(u' ') && !person)
        return false;
    if (value.contains(u' ') || value.contains(u'-')) {
        // A name of several words (or a hyphenated one) that holds a disease, sign or head word ("Crohn Disease",
        // "Cushing-Syndrom", "signe de Babinski", "enfermedad de Addison en tratamiento"), a name after such a frame
        // ("Morbus Addison", "de Horton" after "maladie"), or a listed eponym in its frame ("R. Kerley B lines").
        for (qsizetype at = range.start; at < range.end;) {
            const TextRange word = wordAt(text, at);
            if (word.length() == 0) {
                ++at;
                continue;
            }
            const QString& lower = lowerOf(text, word);
            if (diseaseWords().contains(lower) || headNouns().contains(lower) || lower == u"morbus")
                return true;
            const bool isListed = word.length() >= 3 && listed().contains(lower);
            if (frameBefore(text, word.start))
                return true;
            if (isListed && frameAfter(text, word.end, [] { return true; }))
                return true;
            at = word.end;
        }
        if (value.contains(u' '))
            return false;
    }
    TextRange stem = range;
    if (value.endsWith(u"'s") || value.endsWith(u"\u2019s"))
        stem.end -= 2;
    const auto isListed = [&] { return listed().contains(lowerOf(text, stem)); };
    return frameAfter(text, range.end, isListed) || frameBefore(text, range.start);
}

} // namespace

} // namespace veilbrook
