#include "Detection/Detectors/Eponyms.h"

#include "Core/Logging.h"
#include "Detection/Detectors/ClinicalVocabulary.h"
#include "VeilbrookKit/Resources.h"
#include "VeilbrookPlatform/Error.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace veilbrook {

namespace {

char16_t asciiLower(QChar c)
{
    const char16_t u = c.unicode();
    return u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
}

// The hash of a word with plain ASCII lower-cased; the rest is taken as it is.
std::size_t loweredHash(QStringView word, char16_t* allUnits = nullptr)
{
    std::uint64_t state = 0xcbf29ce484222325ull;
    char16_t all = 0;
    for (const QChar c : word) {
        all |= c.unicode();
        state = (state ^ asciiLower(c)) * 0x100000001b3ull;
    }
    if (allUnits)
        *allUnits = all;
    return std::size_t(state ^ (state >> 29));
}

// A word as it is written, read once for every set it is asked of: a word of plain ASCII is lower-cased unit by
// unit as it is hashed and compared, without a copy; any other is lower-cased whole first.
class AskedWord {
public:
    explicit AskedWord(QStringView written)
        : m_word(written)
    {
        char16_t all = 0;
        m_hash = loweredHash(written, &all);
        if (all >= 0x80) {
            m_lower = written.toString().toLower();
            m_word = m_lower;
            m_hash = loweredHash(m_word);
        }
    }
    AskedWord(const AskedWord&) = delete; // the word may point into the object itself
    AskedWord& operator=(const AskedWord&) = delete;
    QStringView word() const { return m_word; }
    std::size_t hash() const { return m_hash; }

private:
    QStringView m_word;
    QString m_lower;
    std::size_t m_hash = 0;
};

// Lower-case words, asked with words as they are written.
class WordSet {
public:
    // A word inserted twice is held twice, and found by the first.
    void insert(const QString& lower)
    {
        if (!lower.isEmpty()) {
            const char16_t first = lower[0].unicode();
            if (first < 0x80)
                m_firsts[first / 64] |= std::uint64_t { 1 } << (first % 64);
        }
        m_words.push_back(lower);
        if (m_words.size() * 2 > m_slots.size())
            rehash();
        else
            place(m_words.size() - 1);
    }

    bool contains(QStringView word) const { return mayHold(word) && contains(AskedWord(word)); }
    // False when no word of the set starts as `written` does, lower-cased,
    // which is told without reading the rest of it.
    bool mayHold(QStringView written) const
    {
        if (m_words.empty())
            return false;
        if (written.isEmpty())
            return true;
        const char16_t first = asciiLower(written[0]);
        return first >= 0x80 || ((m_firsts[first / 64] >> (first % 64)) & 1u) != 0;
    }
    bool contains(const AskedWord& asked) const
    {
        if (m_words.empty())
            return false;
        const QStringView word = asked.word();
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t slot = asked.hash() & mask;; slot = (slot + 1) & mask) {
            const std::uint32_t held = m_slots[slot];
            if (held == 0)
                return false;
            const QString& w = m_words[held - 1];
            if (w.size() == word.size()
                && std::equal(w.begin(), w.end(), word.begin(), [](QChar a, QChar b) { return a == asciiLower(b); }))
                return true;
        }
    }

private:
    std::vector<QString> m_words;
    std::vector<std::uint32_t> m_slots; // word index + 1; 0 is empty; at most half full
    // The ASCII units the words start with, a bit each.
    std::array<std::uint64_t, 2> m_firsts {};

    void place(std::size_t index)
    {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t slot = loweredHash(m_words[index]) & mask;
        while (m_slots[slot] != 0)
            slot = (slot + 1) & mask;
        m_slots[slot] = static_cast<std::uint32_t>(index + 1);
    }
    void rehash()
    {
        std::size_t size = 16;
        while (size < m_words.size() * 2)
            size *= 2;
        m_slots.assign(size, 0);
        for (std::size_t i = 0; i < m_words.size(); ++i)
            place(i);
    }
};

WordSet setOf(std::initializer_list<const char*> words)
{
    WordSet out;
    for (const char* w : words)
        out.insert(QString::fromUtf8(w));
    return out;
}

// Words that make the name before them an eponym, in any list or none ("Addison disease", "Tinel sign").
const WordSet& diseaseWords()
{
    static const WordSet words = setOf(
        { "disease", "diseases", "syndrome", "syndromes", "sign", "signs", "reflex", "phenomenon", "triad", "maneuver",
            "manoeuvre", "test", "fracture", "fractures", "palsy", "score", "scores", "scale", "classification",
            "criteria", "staging", "sarcoma", "lymphoma", "tumor", "tumour", "ulcer", "aneurysm", "anomaly",
            "contracture", "deformity", "dystrophy", "encephalopathy", "diverticulum", "murmur", "law", "procedure",
            "operation", "thyroiditis", "esophagus", "oesophagus", "neuroma", "neuralgia", "disorder", "ataxia",
            "chorea", "dementia", "disease's", "syndrom", "krankheit", "zeichen", "fraktur", "klassifikation", "skala",
            "stadium", "lähmung", "trias", "phänomen", "handgriff", "kriterien", "körperchen", "zyste", "zellen" });
    return words;
}

// Instruments, morphology and operations named after someone ("Kocher forceps", "Auer rods", "Nissen
// fundoplication", "Kocher incision"): the word before them is an eponym, in any list or none, but for a possessive,
// which makes them someone's own ("Dale's bypass", "Ann's incision").
const WordSet& namedThingWords()
{
    static const WordSet words = setOf({ "forceps", "retractor", "retractors", "clamp", "clamps", "scissors", "saw",
        "spoon", "bodies", "rods", "striae", "pigment", "plexus", "plexuses", "fundoplication", "gastrectomy",
        "oesophagectomy", "esophagectomy", "hemiarthroplasty", "arthroplasty", "anastomosis", "paresis", "chromosome",
        "protein", "repair", "bypass", "fistula", "rules", "manoeuvres", "maneuvers", "incision", "crisis" });
    return words;
}

// Devices that bedside notes call by a maker's or a place's name, of one word or two ("Salem sump", "Passy Muir
// valve", "Miami J collar"): the words before them name no person.
const WordSet& deviceWords()
{
    static const WordSet words = setOf({ "sump", "collar", "valve", "mask", "pump", "monitor", "tube" });
    return words;
}

// Devices named by one word only ("Hoyer lift", "Prevalon boots"): after two words these read as a verb or a thing
// of the person's ("Grace Mason lift").
const WordSet& oneWordDeviceWords()
{
    static const WordSet words = setOf({ "lift", "boots", "boot", "stockings", "hugger" });
    return words;
}

// Words after a listed eponym that make it one ("Kerley lines", "Virchow node", "Hurthle cells").
const WordSet& structureWords()
{
    static const WordSet words = setOf({ "line", "lines", "node", "nodes", "cell", "cells", "body", "bodies", "type",
        "grade", "stage", "index", "point", "pouch", "duct", "canal", "space", "tube", "catheter", "approach",
        "incision", "repair", "position", "block", "cast", "splint", "rule", "rules", "ratio", "cyst", "spot", "spots",
        "nodules", "node's", "ring", "rings", "angle", "triangle", "ligament", "area", "zone", "class", "tear",
        "lesion", "lesions", "esophagus", "maneuvre", "gastritis", "hernia", "pattern", "criterion", "wave", "waves",
        "membrane", "forceps", "retractor", "retractors", "clamp", "clamps", "scissors", "uterus", "delusion", "depth",
        "thickness", "hump", "scar", "pupil", "pupils" });
    return words;
}

// Head nouns before "of", "de", "di" that make the name after them an eponym ("ligament of Treitz", "maladie de
// Horton", "síndrome de Cushing"), in the five languages.
const WordSet& headNouns()
{
    static const WordSet words = setOf({ "disease", "syndrome", "sign", "ligament", "angle", "ampulla", "canal", "duct",
        "pouch", "space", "triangle", "tetralogy", "circle", "loop", "islets", "islands", "crypts", "node", "bundle",
        "organ", "fracture", "classification", "criteria", "score", "scale", "test", "maneuver", "manoeuvre", "law",
        "sphincter", "valve", "foramen", "fossa", "membrane", "glands", "gland", "plexus", "tubercle", "nucleus",
        "corpuscles", "layer", "cells", "operation", "procedure", "maladie", "signe", "manœuvre", "échelle",
        "ligamento", "enfermedad", "síndrome", "sindrome", "signo", "prueba", "maniobra", "clasificación", "escala",
        "fractura", "criterios", "doença", "sinal", "teste", "manobra", "classificação", "fratura", "critérios",
        "malattia", "morbo", "segno", "manovra", "legamento", "classificazione", "scala", "frattura", "criteri",
        "punteggio", "classification", "fracture", "triade", "tríada", "tríade", "triade", "signes", "úlcera", "ulcère",
        "tumeur", "tumor", "tumore", "linfoma", "lymphome", "sarcome", "sarcoma", "anomalie", "anomalía", "anomalia",
        "reflejo", "réflexe", "riflesso", "reflexo", "syndrom", "sonde", "sonda", "vesical", "vésicale", "vescicale",
        "corps", "cellules", "células", "cellule", "quiste", "cisti", "cisto", "kyste", "corpúsculos", "corpuscoli",
        "nodules", "nódulos", "noduli", "signo", "segni", "sinais" });
    return words;
}

const WordSet& prepositions()
{
    static const WordSet words
        = setOf({ "of", "de", "di", "du", "des", "del", "della", "da", "do", "d'", "von", "nach" });
    return words;
}

const WordSet& morbus()
{
    static const WordSet words = setOf({ "morbus" });
    return words;
}

const WordSet& titles()
{
    static const WordSet words = setOf({ "dr", "mr", "mrs", "ms", "miss", "mx", "prof", "sr", "sra", "rev", "dra",
        "herr", "frau", "mme", "mlle", "sig", "sigra", "dott", "dssa", "srta", "doctor", "doctora", "docteur",
        "dottore", "dottoressa", "doutor", "doutora", "professor", "nurse", "sister" });
    return words;
}

// The lines of a word list, lower-cased, into `out`: blank lines and comments
// are skipped. The file is decoded once and read line by line in place.
void addListLines(QFile& file, WordSet& out)
{
    const QString all = QString::fromUtf8(file.readAll());
    for (const QStringView raw : QStringView(all).tokenize(u'\n')) {
        const QStringView line = raw.trimmed();
        if (!line.isEmpty() && !line.startsWith(u'#'))
            out.insert(line.toString().toLower());
    }
}

const WordSet& listed()
{
    static const WordSet words = [] {
        WordSet out;
        for (const QString& name : Eponyms::resourceNames()) {
            QFile file(resourcePath(name));
            if (!file.open(QIODevice::ReadOnly)) {
                qCWarning(lcNames) << "an eponym list is missing; only eponyms in a frame are told";
                continue;
            }
            addListLines(file, out);
        }
        return out;
    }();
    return words;
}

// The hand-kept list alone: eponyms that notes write without a possessive, few of them common surnames.
const WordSet& keptByHand()
{
    static const WordSet words = [] {
        WordSet out;
        QFile file(resourcePath(Eponyms::resourceNames().front()));
        if (file.open(QIODevice::ReadOnly))
            addListLines(file, out);
        return out;
    }();
    return words;
}

bool isWordUnit(QChar c)
{
    // In ASCII only the letters, and no character is a mark: told without asking the character tables.
    const char16_t u = c.unicode();
    if (u < 0x80)
        return char16_t((u | 0x20) - u'a') < 26;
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

// The word at `r` as written: the word sets lower-case it as they read it.
QStringView wordOf(QStringView text, TextRange r)
{
    return text.sliced(r.start, r.length());
}

bool isRomanOrLetter(QStringView word)
{
    if (word.size() == 1)
        return word[0].isUpper();
    return word.size() <= 4
        && std::all_of(word.begin(), word.end(), [](QChar c) { return c == u'I' || c == u'V' || c == u'X'; });
}

// Words that take a number or a numeral after an eponym ("Hughes grade 4", "Clark level IV").
const WordSet& gradeWords()
{
    static const WordSet words = setOf({ "grade", "stage", "level", "class", "index" });
    return words;
}

// Whether the word at `word` is a grade, stage, level or class followed by its number or numeral ("grade 4", "level
// IV").
bool gradeWithNumber(QStringView text, TextRange word)
{
    if (word.length() < 4 || word.length() > 5 || !gradeWords().contains(wordOf(text, word)))
        return false;
    const qsizetype then = afterBlanks(text, word.end);
    if (then == word.end || then >= text.size())
        return false;
    if (text[then].isDigit())
        return true;
    const TextRange numeral = wordAt(text, then);
    QStringView written = wordOf(text, numeral);
    // "IIA", "IIIB": a numeral and its subclass letter.
    if (written.size() > 1 && written.back() >= u'A' && written.back() <= u'E')
        written.chop(1);
    return numeral.length() > 0 && isRomanOrLetter(written)
        && (numeral.end >= text.size() || !text[numeral.end].isLetterOrNumber());
}

// Whether `word` may stand between an eponym and its frame word ("Ottawa ankle rules", "Langhans giant cells"): a
// word of lower-case letters that reads as no verb or function word, which would make the capitalised word before it
// the subject of a sentence ("Rose has dementia", "Ann failed swallow test", "Tom to test").
bool middleOfFrame(QStringView word)
{
    if (word.size() < 3 || word.size() > 16)
        return false;
    for (const QChar c : word)
        if (!c.isLower())
            return false;
    if (word.endsWith(u"ed") || word.endsWith(u"ing"))
        return false;
    if (word.endsWith(u's') && !word.endsWith(u"sis") && !word.endsWith(u"us") && !word.endsWith(u"ss"))
        return false;
    static const WordSet functionWords = setOf({ "the", "and", "for", "with", "was", "had", "did", "got", "can", "may",
        "will", "not", "per", "but", "who", "now", "say", "see", "saw", "get", "off", "out", "from", "into", "onto",
        "does", "should", "would", "could", "must", "might", "shall", "also", "still", "then", "than", "that", "this",
        "too", "via", "after", "before", "over", "under", "about", "without", "need", "want", "like", "feel", "felt",
        "took", "take", "gave", "give", "made", "make", "went", "came", "come", "told", "tell", "knew", "know", "left",
        "kept", "keep", "seen", "done", "able", "unable", "all", "any", "some", "each", "both", "her", "his", "their",
        "our", "your", "its", "are", "were", "been", "being", "has", "have", "said", "says", "refuse", "declined" });
    return !functionWords.contains(word);
}

bool titledBefore(QStringView text, qsizetype start)
{
    qsizetype p = beforeBlanks(text, start);
    if (p > 0 && text[p - 1] == u'.')
        --p;
    const TextRange prev = wordBefore(text, p);
    return prev.length() >= 2 && prev.length() <= 10 && titles().contains(wordOf(text, prev));
}

// The frames after the name that ends at `end`; `listedName` tells, when asked, whether the name is a listed eponym.
// `alone`: the name is one word, which a device named by one word only may follow.
template <typename Listed> bool frameAfter(QStringView text, qsizetype end, Listed listedName, bool alone = true)
{
    qsizetype p = end;
    // A possessive ending the finding leaves outside it.
    const bool possessive
        = p + 1 < text.size() && (text[p] == u'\'' || text[p] == QChar(0x2019)) && (text[p + 1] == u's');
    if (possessive)
        p += 2;
    // "Cushing-Syndrom", "Guillain-Barré syndrome".
    if (p + 1 < text.size() && text[p] == u'-' && isWordUnit(text[p + 1])) {
        const TextRange part = wordAt(text, p + 1);
        if (diseaseWords().contains(wordOf(text, part)))
            return true;
        // "passy-muir valve".
        const TextRange then = wordAt(text, afterBlanks(text, part.end));
        if (then.start > part.end && then.length() >= 3 && deviceWords().contains(wordOf(text, then)))
            return true;
        if (!text[part.start].isUpper())
            return false;
        p = part.end;
    }
    const qsizetype at = afterBlanks(text, p);
    if (at == p || at >= text.size())
        return false;
    // A number stating an age is no stage or score: "FOREST, HUNTER 62 YO M" opens a note about someone.
    if (text[at].isDigit())
        return !ClinicalVocabulary::statesAge(text, at) && listedName();
    const TextRange next = wordAt(text, at);
    if (next.length() == 0 || next.length() > 16)
        return false;
    // Only a listed eponym takes a letter or a numeral; no frame word is shorter than three letters.
    if (next.length() < 3 && !listedName())
        return false;
    // The word after is read only when a set it is asked of may hold it.
    const QStringView nextWritten = wordOf(text, next);
    std::optional<AskedWord> nextWord;
    const auto asked = [&]() -> const AskedWord& {
        if (!nextWord)
            nextWord.emplace(nextWritten);
        return *nextWord;
    };
    if (next.length() >= 3
        && ((diseaseWords().mayHold(nextWritten) && diseaseWords().contains(asked()))
            || (deviceWords().mayHold(nextWritten) && deviceWords().contains(asked()))
            || (alone && oneWordDeviceWords().mayHold(nextWritten) && oneWordDeviceWords().contains(asked()))
            || (!possessive && namedThingWords().mayHold(nextWritten) && namedThingWords().contains(asked()))))
        return true;
    // The frames below that need no list read a name written with a capital.
    const auto capitalised = [&] {
        const TextRange name = wordBefore(text, end);
        return name.length() > 0 && text[name.start].isUpper();
    };
    // "Hughes grade 4", "Clark level IV", "Hoehn and Yahr stage 2": a grade, stage, level or class and its number
    // or numeral.
    if (gradeWithNumber(text, next) && capitalised())
        return true;
    // "Ottawa ankle rules", "Lewy body dementia", "Fuchs endothelial dystrophy": one word of lower case between the
    // name and its frame word, which is no verb of the person's ("Rose has dementia", "Ann passed swallow test").
    if (next.length() >= 3 && text[next.start].isLower()) {
        const TextRange then = wordAt(text, afterBlanks(text, next.end));
        const QStringView thenWritten = wordOf(text, then);
        if (then.start > next.end && then.length() >= 3
            && (diseaseWords().mayHold(thenWritten) || namedThingWords().mayHold(thenWritten)
                || gradeWords().mayHold(thenWritten) || structureWords().mayHold(thenWritten))
            && middleOfFrame(wordOf(text, next)) && capitalised()) {
            const AskedWord thenWord(thenWritten);
            if (diseaseWords().contains(thenWord) || (!possessive && namedThingWords().contains(thenWord))
                || gradeWithNumber(text, then) || (listedName() && structureWords().contains(thenWord)))
                return true;
        }
    }
    if (!listedName())
        return false;
    if (structureWords().mayHold(nextWritten) && structureWords().contains(asked()))
        return true;
    // "Hinchey II", "Child B", "Kerley B lines": a stage letter or a Roman numeral standing alone, or any letter
    // before a structure word ("kerley b lines").
    const QStringView word = text.sliced(next.start, next.length());
    // A letter with a full stop is an initial ("Valentine S. Yermakov"); one before a slash or a digit is shorthand
    // ("PT GRACE NOBLE S/P CABG", "NOBLE X3 DAYS").
    if (word.size() == 1 && next.end < text.size()
        && (text[next.end] == u'.' || text[next.end] == u'/' || text[next.end].isDigit()))
        return false;
    if (word.size() == 1) {
        const TextRange after = wordAt(text, afterBlanks(text, next.end));
        if (after.length() > 0 && structureWords().contains(wordOf(text, after)))
            return true;
        // "weber b ankle fracture": a disease or fracture word next or one word on, in any case.
        if (after.length() >= 3 && diseaseWords().contains(wordOf(text, after)))
            return true;
        if (after.length() > 0 && after.end > next.end) {
            const TextRange then = wordAt(text, afterBlanks(text, after.end));
            if (then.length() >= 3 && then.start > after.end && diseaseWords().contains(wordOf(text, then)))
                return true;
        }
    }
    return isRomanOrLetter(word) && (next.end >= text.size() || !isWordUnit(text[next.end]));
}

// "stadio 2 secondo Hoehn e Yahr", "estadio 2 de Hoehn y Yahr", "Stadium IIA nach Ann Arbor": a stage, grade or
// class, its number or numeral and a preposition before the name that starts at `start`, which names the system.
bool stagedBy(QStringView text, qsizetype start)
{
    static const WordSet by
        = setOf({ "de", "di", "da", "du", "nach", "secondo", "según", "segun", "selon", "segundo" });
    static const WordSet stages = setOf({ "stage", "stadio", "estadio", "estádio", "estágio", "stadium", "stade",
        "grade", "grado", "grau", "class", "classe", "clase", "type", "tipo" });
    const qsizetype p = beforeBlanks(text, start);
    if (p == start)
        return false;
    const TextRange preposition = wordBefore(text, p);
    if (preposition.length() < 2 || preposition.length() > 7 || !by.mayHold(wordOf(text, preposition))
        || !by.contains(wordOf(text, preposition)))
        return false;
    const qsizetype q = beforeBlanks(text, preposition.start);
    if (q == preposition.start)
        return false;
    // The number ("2", "1.5") or numeral with its letter ("IIA").
    qsizetype from = q;
    while (from > 0 && q - from < 5 && (text[from - 1].isDigit() || text[from - 1] == u'.' || text[from - 1].isUpper()))
        --from;
    if (from == q || (from > 0 && text[from - 1].isLetterOrNumber()))
        return false;
    const QStringView numeral = text.sliced(from, q - from);
    if (!numeral[0].isDigit() && numeral[0] != u'I' && numeral[0] != u'V')
        return false;
    const TextRange stage = wordBefore(text, beforeBlanks(text, from));
    return stage.length() >= 4 && stage.end < from && stages.contains(wordOf(text, stage));
}

// The frames before the name that starts at `start`.
bool frameBefore(QStringView text, qsizetype start)
{
    if (stagedBy(text, start))
        return true;
    qsizetype p = beforeBlanks(text, start);
    if (p == start)
        return false;
    const TextRange prev = wordBefore(text, p);
    if (prev.length() < 2 || prev.length() > 6)
        return false;
    if (!morbus().mayHold(wordOf(text, prev)) && !prepositions().mayHold(wordOf(text, prev)))
        return false;
    const AskedWord word(wordOf(text, prev));
    if (morbus().contains(word))
        return true;
    if (!prepositions().contains(word))
        return false;
    // "maladie de la …" is no eponym frame; "enfermedad de Addison", "ligament of Treitz" are.
    qsizetype q = beforeBlanks(text, prev.start);
    if (q == prev.start)
        return false;
    const TextRange head = wordBefore(text, q);
    return head.length() > 0 && headNouns().contains(wordOf(text, head));
}

// What may follow a classification named after two people: a class, type, grade or stage word, a disease or
// fracture word, a Roman numeral with or without a subclass letter ("II", "IIIB"), a class letter ("B"), or a number
// of one or two digits with or without a letter ("2", "3a") that no ordinary word follows ("3 times").
bool classAfter(QStringView text, qsizetype end)
{
    static const WordSet classWords = setOf({ "type", "types", "class", "grade", "stage", "group", "level",
        "classification", "fx", "fxs", "osteotomy", "osteotomies", "injury", "injuries", "pattern" });
    const qsizetype at = afterBlanks(text, end);
    if (at == end || at >= text.size())
        return false;
    if (text[at].isDigit()) {
        qsizetype p = at;
        while (p < text.size() && text[p].isDigit())
            ++p;
        if (p - at > 2)
            return false;
        if (p < text.size() && text[p].isLetter()) {
            if (p + 1 < text.size() && isWordUnit(text[p + 1]))
                return false;
            ++p;
        }
        const bool decimal = p + 1 < text.size() && text[p] == u'.' && text[p + 1].isDigit();
        if (p < text.size() && (text[p].isDigit() || text[p] == u'/' || text[p] == u':' || decimal))
            return false;
        const TextRange next = wordAt(text, afterBlanks(text, p));
        if (next.length() == 0)
            return true;
        const QStringView written = wordOf(text, next);
        if (!diseaseWords().mayHold(written) && !structureWords().mayHold(written) && !classWords.mayHold(written))
            return !text[next.start].isLower();
        const AskedWord word(written);
        return diseaseWords().contains(word) || structureWords().contains(word) || classWords.contains(word)
            || !text[next.start].isLower();
    }
    const TextRange next = wordAt(text, at);
    if (next.length() == 0 || next.length() > 16)
        return false;
    const QStringView word = wordOf(text, next);
    if (next.end < text.size() && text[next.end].isDigit())
        return false;
    if (next.length() >= 2 && (diseaseWords().mayHold(word) || classWords.mayHold(word))) {
        const AskedWord asked(word);
        if (diseaseWords().contains(asked) || classWords.contains(asked))
            return true;
    }
    // A letter with a full stop is an initial ("Salter Harris B. Jones").
    if (word.size() == 1)
        return word[0].isUpper() && (next.end >= text.size() || text[next.end] != u'.');
    qsizetype roman = 0;
    while (roman < word.size() && (word[roman] == u'I' || word[roman] == u'V' || word[roman] == u'X'))
        ++roman;
    return roman > 0 && roman <= 4 && word.size() - roman <= 1
        && (roman == word.size() || (word.back().isUpper() && word.back() <= u'D'));
}

// Whether `word` reads as clinical shorthand rather than a person's name: three letters or fewer, or a word of the
// clinical lists. A list that cannot be read counts the word as shorthand, which keeps a name a name.
bool isShorthand(QStringView word)
{
    if (word.size() <= 3)
        return true;
    // Lower-cased in place: shorthand is short, and a longer word is none.
    if (word.size() > 24)
        return false;
    char16_t lower[24];
    for (qsizetype k = 0; k < word.size(); ++k) {
        const char16_t u = word[k].unicode();
        if (u >= 0x80)
            return false;
        lower[k] = u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
    }
    try {
        return ClinicalVocabulary::contains(QStringView(lower, word.size()));
    } catch (const Error&) {
        return true;
    }
}

bool sameCaseStart(QStringView text, TextRange a, TextRange b)
{
    return text[a.start].isUpper() == text[b.start].isUpper();
}

// "Salter Harris II fracture", "salter harris type 2", "Le Fort 1 osteotomy": a classification named after two
// people and written as two words without their hyphen, one of them a listed eponym, the two in the same case and
// a class, type, grade, numeral or fracture word after them. The word at `word` is either of the two.
// `wordListed` tells, when asked, whether the word is a listed eponym.
template <typename Listed> bool pairedClassification(QStringView text, TextRange word, Listed wordListed)
{
    if (word.length() < 2)
        return false;
    // The word before it, one blank away: the pair's first word when listed.
    const qsizetype beforeGap = beforeBlanks(text, word.start);
    if (beforeGap + 1 == word.start) {
        const TextRange prev = wordBefore(text, beforeGap);
        if (prev.length() >= 2 && (prev.start == 0 || !text[prev.start - 1].isLetterOrNumber())
            && sameCaseStart(text, prev, word) && listed().contains(wordOf(text, prev)) && classAfter(text, word.end))
            return true;
    }
    // The word after it, one blank away: the pair's second word when this one is listed.
    const qsizetype afterGap = afterBlanks(text, word.end);
    if (afterGap != word.end + 1 || afterGap >= text.size())
        return false;
    // No name of a pair is shorter than three letters: "HUNTER IS A 62 YO M" is no classification "A".
    const TextRange next = wordAt(text, afterGap);
    if (next.length() < 3 || (next.end < text.size() && text[next.end].isDigit()))
        return false;
    if (!sameCaseStart(text, word, next) || !wordListed() || !classAfter(text, next.end))
        return false;
    // "HUNTER POD 1", "HOPE GCS 14", "HUNTER CIWA 16": a name before the shorthand of a score or a day is no pair.
    const QStringView partner = wordOf(text, next);
    return listed().contains(partner) || !isShorthand(partner);
}

// "Auerbach and Meissner plexuses", "Cullen and Grey Turner signs", "Hoehn and Yahr stage 2": the name that ends at
// `end` and one of one or two capitalised words after "and" (in any of the five languages) share the frame after
// the second. `listedName` tells, when asked, whether the first is a listed eponym.
template <typename Listed> bool coordinatedFrame(QStringView text, qsizetype end, Listed listedName)
{
    static const WordSet conjunctions = setOf({ "and", "or", "e", "y", "et", "und", "ou", "o" });
    const qsizetype at = afterBlanks(text, end);
    if (at == end || at >= text.size())
        return false;
    // Told by the first letter of the conjunction first: most names stand before none.
    const char16_t first = text[at].unicode() | 0x20;
    if (first != u'a' && first != u'o' && first != u'e' && first != u'y' && first != u'u')
        return false;
    const TextRange conjunction = wordAt(text, at);
    if (conjunction.length() == 0 || conjunction.length() > 3 || !conjunctions.contains(wordOf(text, conjunction)))
        return false;
    TextRange partner = wordAt(text, afterBlanks(text, conjunction.end));
    if (partner.start == conjunction.end || partner.length() < 3 || !text[partner.start].isUpper())
        return false;
    bool partnerListed = listed().contains(wordOf(text, partner));
    const TextRange second = wordAt(text, afterBlanks(text, partner.end));
    if (second.start > partner.end && second.length() >= 3 && text[second.start].isUpper()) {
        partnerListed = partnerListed || listed().contains(wordOf(text, second));
        partner = second;
    }
    return frameAfter(
        text, partner.end, [&] { return partnerListed || listedName(); }, false);
}

// "Marcus Gunn pupil", "Ivor Lewis oesophagectomy", "Bence Jones protein": the name that ends at `end` is the first
// word of an eponym of two when a capitalised word follows it, one blank away, that stands in a frame itself.
bool firstOfTwoWordEponym(QStringView text, qsizetype end)
{
    const qsizetype at = afterBlanks(text, end);
    if (at != end + 1 || at >= text.size() || !text[at].isUpper())
        return false;
    const TextRange next = wordAt(text, at);
    if (next.length() < 3 || next.length() > 16)
        return false;
    // A frame word is written in lower case, or a number follows: "John Smith," and "John Smith Jr" are told
    // before the sets are asked.
    if (next.end + 1 >= text.size() || text[next.end] != u' '
        || !(text[next.end + 1].isLower() || text[next.end + 1].isDigit()))
        return false;
    return frameAfter(
        text, next.end, [&] { return listed().contains(wordOf(text, next)); }, false);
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

bool Eponyms::isListedAlone(QStringView text, TextRange range)
{
    if (range.start < 0 || range.end > text.size() || range.length() < 3 || range.length() > 40)
        return false;
    QStringView value = text.sliced(range.start, range.length());
    if (value.size() >= 2 && value.back() == u's'
        && (value[value.size() - 2] == u'\'' || value[value.size() - 2] == u'\u2019'))
        value.chop(2);
    bool anyListed = false;
    qsizetype at = 0;
    while (at < value.size()) {
        const TextRange part = wordAt(value, at);
        if (part.length() == 0)
            return false;
        anyListed = anyListed || (part.length() >= 3 && listed().contains(wordOf(value, part)));
        at = part.end;
        if (at == value.size())
            break;
        // Only hyphens join the parts.
        if (value[at] != u'-' || at + 1 == value.size())
            return false;
        ++at;
    }
    return anyListed;
}

bool Eponyms::isKeptByHand(QStringView word)
{
    return keptByHand().contains(word);
}

bool Eponyms::framedAsListed(QStringView text, TextRange range)
{
    if (range.start < 0 || range.end > text.size() || range.length() < 3)
        return false;
    const qsizetype at = afterBlanks(text, range.end);
    if (at < text.size() && text[at].isDigit())
        return false;
    return frameAfter(text, range.end, [] { return true; }) && !titledBefore(text, range.start);
}

bool Eponyms::isFrameHead(QStringView text, TextRange range)
{
    if (range.start < 0 || range.end > text.size() || range.length() < 3 || range.length() > 16)
        return false;
    // Most words are told by the two units after them: a space, then the first letter of a preposition ("de",
    // "di", "du", "da", "do", "of", "von", "nach").
    if (range.end + 1 >= text.size() || text[range.end] != u' ')
        return false;
    const char16_t first = text[range.end + 1].unicode() | 0x20;
    if (first != u'd' && first != u'o' && first != u'v' && first != u'n')
        return false;
    const TextRange preposition = wordAt(text, range.end + 1);
    if (preposition.length() == 0 || !prepositions().contains(wordOf(text, preposition))
        || !headNouns().contains(text.sliced(range.start, range.length())))
        return false;
    const TextRange name = wordAt(text, afterBlanks(text, preposition.end));
    return name.start > preposition.end && name.length() >= 3 && listed().contains(wordOf(text, name))
        && !titledBefore(text, range.start);
}

namespace {

// Whether `value` holds the unit `u`: a name is a few units, read one by one.
bool holdsUnit(QStringView value, char16_t u)
{
    return std::find(value.utf16(), value.utf16() + value.size(), u) != value.utf16() + value.size();
}

bool framed(QStringView text, TextRange range, bool person)
{
    const QStringView value = text.sliced(range.start, range.length());
    const bool spaced = holdsUnit(value, u' ');
    // A place or an organisation of several words is one only as a staging system ("Ann Arbor stage IIA", "Stadium
    // II nach Ann Arbor").
    if (spaced && !person) {
        const TextRange next = wordAt(text, afterBlanks(text, range.end));
        return (next.start > range.end && gradeWithNumber(text, next)) || stagedBy(text, range.start);
    }
    if (spaced || holdsUnit(value, u'-')) {
        // A name of several words (or a hyphenated one) that holds a disease, sign or head word ("Crohn Disease",
        // "Cushing-Syndrom", "signe de Babinski", "enfermedad de Addison en tratamiento"), a name after such a frame
        // ("Morbus Addison", "de Horton" after "maladie"), or a listed eponym in its frame ("R. Kerley B lines").
        for (qsizetype at = range.start; at < range.end;) {
            const TextRange word = wordAt(text, at);
            if (word.length() == 0) {
                ++at;
                continue;
            }
            const AskedWord written(wordOf(text, word));
            if (diseaseWords().contains(written) || headNouns().contains(written) || morbus().contains(written)
                || deviceWords().contains(written) || (word.start > range.start && gradeWithNumber(text, word))
                || (word.start > range.start && namedThingWords().contains(written)))
                return true;
            const bool isListed = word.length() >= 3 && listed().contains(written);
            if (frameBefore(text, word.start))
                return true;
            const auto listedWord = [] { return true; };
            if (isListed && frameAfter(text, word.end, listedWord, false))
                return true;
            if (pairedClassification(
                    text, word, [&] { return word.length() >= 3 ? isListed : listed().contains(written); }))
                return true;
            at = word.end;
        }
        // "Dubin-Johnson pigment", "Marcus Gunn pupil": the frames that need no list, after the whole name; two
        // listed names joined by a hyphen before a class ("SALTER-HARRIS INJURY").
        if (frameAfter(
                text, range.end, [] { return false; }, false))
            return true;
        if (!spaced && classAfter(text, range.end)) {
            for (qsizetype at = range.start; at < range.end;) {
                const TextRange word = wordAt(text, at);
                if (word.length() >= 3 && listed().contains(wordOf(text, word)))
                    return true;
                at = std::max(word.end, at + 1);
            }
        }
        if (spaced) {
            const TextRange next = wordAt(text, afterBlanks(text, range.end));
            return next.start > range.end && next.length() >= 3 && deviceWords().contains(wordOf(text, next));
        }
    }
    TextRange stem = range;
    // A possessive, told by its two units.
    const qsizetype size = value.size();
    if (size >= 2 && value[size - 1] == u's' && (value[size - 2] == u'\'' || value[size - 2] == u'\u2019'))
        stem.end -= 2;
    // Looked up once, when first asked.
    std::optional<bool> stemListed;
    const auto isListed = [&] {
        if (!stemListed)
            stemListed = listed().contains(wordOf(text, stem));
        return *stemListed;
    };
    return frameAfter(text, range.end, isListed) || frameBefore(text, range.start)
        || pairedClassification(text, stem, isListed) || coordinatedFrame(text, range.end, isListed)
        || firstOfTwoWordEponym(text, range.end);
}

} // namespace

} // namespace veilbrook
