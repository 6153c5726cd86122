#include "Detection/Detectors/NameMentions.h"

#include "Detection/LanguageSupport.h"

#include <QSet>

#include <algorithm>
#include <initializer_list>
#include <string>

namespace veilbrook {

namespace {

constexpr double kConfidence = 0.6;
constexpr std::uint8_t kNameKinds = NameLexicon::givenName | NameLexicon::ambiguousGivenName | NameLexicon::surname;

QSet<QString> setOf(std::initializer_list<const char*> words)
{
    QSet<QString> out;
    for (const char* w : words)
        out.insert(QString::fromUtf8(w));
    return out;
}

// Titles, labels and relation words that point at the name after them ("Dr KOVAC", "Caller: Hope",
// "daughter, joy", "Sister - Dawn").
const QSet<QString>& pointingWords()
{
    static const QSet<QString> words = setOf({ "dr", "mr", "mrs", "ms", "miss", "mx", "prof", "rev", "sr", "sra",
        "srta", "dra", "herr", "frau", "mme", "mlle", "sig", "dott", "name", "names", "patient", "pt", "caller",
        "contact", "kids", "children", "child", "son", "sons", "daughter", "daughters", "sister", "brother", "wife",
        "husband", "mother", "mom", "mum", "father", "dad", "spouse", "partner", "guardian", "nok", "from", "attn",
        "signed", "informant", "visitor", "friend", "niece", "nephew", "aunt", "uncle", "grandson", "granddaughter",
        "paciente", "nombre", "nom", "prénom", "patientin", "nome", "cognome", "apellido", "née", "nee", "geb",
        "geborene", "rn", "md", "author", "provider", "nurse", "doctor", "physician", "attending", "resident",
        "surname" });
    return words;
}

const QSet<QString>& particles()
{
    static const QSet<QString> words = setOf({ "da", "de", "del", "della", "der", "den", "di", "do", "dos", "das",
        "du", "la", "le", "van", "von", "y", "e", "bin", "ibn", "al", "el", "st", "ter", "ten", "jr", "sr", "ii",
        "iii", "iv", "md", "rn", "rrt", "np", "pa", "do", "phd", "dds" });
    return words;
}

bool isWordUnit(QChar c)
{
    return c.isLetter() || c.isMark();
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == QChar(0xA0);
}

// The words of letters of `value`.
std::vector<QStringView> wordsOf(QStringView value)
{
    std::vector<QStringView> out;
    qsizetype i = 0;
    while (i < value.size()) {
        if (!isWordUnit(value[i])) {
            ++i;
            continue;
        }
        const qsizetype from = i;
        while (i < value.size() && isWordUnit(value[i]))
            ++i;
        out.push_back(value.sliced(from, i - from));
    }
    return out;
}

std::uint8_t kindsOf(const NameLexicon& lexicon, QStringView word, std::u16string& scratch)
{
    NameLexicon::lowerInto(word, scratch);
    return lexicon.kinds(scratch);
}

// Whether a title, a label or a relation word points at the name starting at `start`: the word before it, with a
// full stop, a colon, a comma or a dash (and blanks) between.
bool pointedAt(const QString& text, qsizetype start)
{
    qsizetype p = start;
    while (p > 0 && start - p < 4 && isBlank(text[p - 1]))
        --p;
    if (p > 0 && (text[p - 1] == u'.' || text[p - 1] == u':' || text[p - 1] == u',' || text[p - 1] == u'-'
            || text[p - 1] == QChar(0x2013))) {
        --p;
        while (p > 0 && start - p < 8 && isBlank(text[p - 1]))
            --p;
    } else if (p == start) {
        return false;
    }
    qsizetype from = p;
    while (from > 0 && isWordUnit(text[from - 1]))
        --from;
    return from < p && pointingWords().contains(text.sliced(from, p - from).toLower());
}

struct Mentions {
    QSet<QString> words;
    qsizetype shortest = 1000;
    qsizetype longest = 0;

    void add(const QString& lower)
    {
        words.insert(lower);
        shortest = std::min(shortest, lower.size());
        longest = std::max(longest, lower.size());
    }
};

bool plainAscii(QStringView word)
{
    return std::all_of(word.begin(), word.end(), [](QChar c) { return c.unicode() < 0x80 && c.isLetter(); });
}

// Whether a lower-case word at `at` is an ordinary word of the other language its paragraph is in.
bool ordinaryThere(const std::vector<LanguageSpan>& foreign, qsizetype at, const QString& lower)
{
    const auto span
        = std::partition_point(foreign.begin(), foreign.end(), [&](const LanguageSpan& s) { return s.end <= at; });
    if (span == foreign.end() || at < span->start)
        return false;
    const auto words = LanguageSupport::vocabulary(span->language);
    return words && words->kinds(std::u16string_view(reinterpret_cast<const char16_t*>(lower.utf16()), std::size_t(lower.size()))) != 0;
}

// The mentions one established name makes.
void addMentions(const std::vector<QStringView>& words, const NameLexicon& lexicon, Mentions& out)
{
    std::u16string scratch;
    std::vector<QString> kept;
    for (const QStringView word : words) {
        const QString lower = word.toString().toLower();
        if (word.size() < 3 || particles().contains(lower) || pointingWords().contains(lower))
            continue;
        const std::uint8_t kinds = kindsOf(lexicon, word, scratch);
        if (kinds != 0 && !(kinds & kNameKinds))
            continue;
        out.add(lower);
        kept.push_back(lower);
    }
    // Log-in names: the surname with the given name's initial either way round, and the two run together.
    if (words.size() < 2 || kept.empty())
        return;
    const QString given = words.front().toString().toLower();
    const QString surname = words.back().toString().toLower();
    if (given.size() < 2 || surname.size() < 3 || !plainAscii(given) || !plainAscii(surname))
        return;
    out.add(surname + given.front());
    out.add(given.front() + surname);
    out.add(given + surname);
}

// The relation words and labels after which a comma, a colon or a dash sets off a name ("his daughter, joy,
// called", "Kids: Willow (7)", "Sister - Dawn, 52").
const QSet<QString>& settingOffWords()
{
    static const QSet<QString> words = setOf({ "son", "sons", "daughter", "daughters", "sister", "sisters", "brother",
        "brothers", "wife", "husband", "mother", "mom", "mum", "father", "dad", "spouse", "partner", "guardian",
        "niece", "nephew", "aunt", "uncle", "grandson", "granddaughter", "grandmother", "grandfather", "kids",
        "children", "child", "caller", "contact", "name", "patient", "pt", "friend", "neighbor", "neighbour",
        "girlfriend", "boyfriend", "fiance", "fiancee", "stepson", "stepdaughter", "cousin", "hcp", "poa", "nok",
        "visitor", "sibling", "siblings", "twin", "paciente", "hija", "hijo", "esposa", "esposo", "madre", "padre",
        "fille", "fils", "épouse", "mari", "tochter", "sohn", "ehefrau", "ehemann", "figlia", "figlio", "moglie",
        "marito", "filha", "filho", "esposa", "marido" });
    return words;
}

const QSet<QString>& maidenNameWords()
{
    static const QSet<QString> words = setOf({ "née", "nee", "geb", "geborene", "nata", "nacida" });
    return words;
}

// Whether a name may end at `at`: the end of the text or its line, a comma, a bracket, a semicolon or a number.
bool nameEndsAt(const QString& text, qsizetype at)
{
    qsizetype p = at;
    while (p < text.size() && isBlank(text[p]))
        ++p;
    if (p >= text.size())
        return true;
    const QChar c = text[p];
    return c == u',' || c == u'(' || c == u')' || c == u';' || c == u'\n' || c == u'\r' || c.isDigit()
        || (c == u'.' && (p + 1 >= text.size() || text[p + 1].isSpace()));
}

// The word of letters starting at `at` after blanks, or an empty range.
TextRange wordAfterBlanks(const QString& text, qsizetype at)
{
    qsizetype p = at;
    while (p < text.size() && p - at < 4 && isBlank(text[p]))
        ++p;
    qsizetype end = p;
    while (end < text.size() && isWordUnit(text[end]))
        ++end;
    return { p, end };
}

// Whether a word may be a name set off after a relation word or a label: a listed name, or a word of no list
// written with a capital.
bool settableName(const NameLexicon& lexicon, QStringView word, std::u16string& scratch)
{
    if (word.size() < 3 || particles().contains(word.toString().toLower()))
        return false;
    const std::uint8_t kinds = kindsOf(lexicon, word, scratch);
    // An ordinary word only when it is also a given name ("his daughter, joy,"), as after a relation word.
    if (kinds & (NameLexicon::clinical | NameLexicon::place | NameLexicon::commonWord))
        return (kinds & (NameLexicon::givenName | NameLexicon::ambiguousGivenName)) != 0;
    return (kinds & kNameKinds) || (kinds == 0 && word[0].isUpper());
}

// Names set off by a comma, a colon or a dash after a relation word or a label, and ending where a name may.
std::vector<DetectedEntity> setOffNames(const QString& text, const NameLexicon& lexicon)
{
    std::vector<DetectedEntity> out;
    std::u16string scratch;
    const EntityType type(EntityType::Kind::name);
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text[i];
        // "née HOLLOWAY", "geb. Krause": a maiden name after its word, with no sign between.
        if (c == u' ') {
            const qsizetype end = text[i - 1] == u'.' ? i - 1 : i;
            qsizetype from = end;
            while (from > 0 && isWordUnit(text[from - 1]))
                --from;
            if (from < end && end - from <= 8 && maidenNameWords().contains(text.sliced(from, end - from).toLower())) {
                const TextRange name = wordAfterBlanks(text, i);
                if (name.length() >= 2 && text[name.start].isUpper())
                    out.push_back(DetectedEntity::make(type, text.mid(name.start, name.length()), kConfidence,
                        DetectionSource::nlTagger, Locus::text(name)));
            }
            continue;
        }
        if (c != u',' && c != u':' && c != u'-' && c != QChar(0x2013))
            continue;
        qsizetype p = i;
        while (p > 0 && i - p < 3 && isBlank(text[p - 1]))
            --p;
        qsizetype from = p;
        while (from > 0 && isWordUnit(text[from - 1]))
            --from;
        if (from == p || p - from > 14 || !settingOffWords().contains(text.sliced(from, p - from).toLower()))
            continue;
        const TextRange first = wordAfterBlanks(text, i + 1);
        if (first.isEmpty() || !settableName(lexicon, QStringView(text).sliced(first.start, first.length()), scratch))
            continue;
        TextRange name = first;
        if (!nameEndsAt(text, first.end)) {
            // A second word: a surname or a word of no list with a capital, then where a name may end.
            const TextRange second = wordAfterBlanks(text, first.end);
            if (second.isEmpty() || second.start == first.end || !nameEndsAt(text, second.end))
                continue;
            const QStringView word = QStringView(text).sliced(second.start, second.length());
            const std::uint8_t kinds = kindsOf(lexicon, word, scratch);
            if (!((kinds & NameLexicon::surname) || (kinds == 0 && word[0].isUpper())) || (kinds & NameLexicon::clinical))
                continue;
            name.end = second.end;
        }
        out.push_back(DetectedEntity::make(
            type, text.mid(name.start, name.length()), kConfidence, DetectionSource::nlTagger, Locus::text(name)));
    }
    return out;
}

} // namespace

std::vector<DetectedEntity> withNameMentions(std::vector<DetectedEntity> names, const QString& text,
    const NameLexicon& lexicon, const std::vector<LanguageSpan>& foreign)
{
    // Set-off names that no finding covers yet join the findings first, and so establish their names too.
    {
        std::vector<TextRange> found;
        for (const DetectedEntity& f : names)
            if (f.locus.isText())
                found.push_back(f.locus.range());
        for (DetectedEntity& f : setOffNames(text, lexicon)) {
            const TextRange r = f.locus.range();
            if (std::none_of(found.begin(), found.end(), [&](const TextRange& t) { return t.overlaps(r); }))
                names.push_back(std::move(f));
        }
    }
    Mentions mentions;
    std::u16string scratch;
    std::vector<TextRange> taken;
    taken.reserve(names.size());
    // Name findings next to one another, with only blanks and a comma between ("Chen, Meiling"), read as one name.
    std::vector<TextRange> people;
    for (const DetectedEntity& f : names) {
        if (!f.locus.isText())
            continue;
        const TextRange r = f.locus.range();
        taken.push_back(r);
        if (f.type.kind() == EntityType::Kind::name && r.start >= 0 && r.end <= text.size() && !r.isEmpty())
            people.push_back(r);
    }
    std::sort(people.begin(), people.end(), [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
    std::vector<TextRange> joined;
    for (const TextRange& r : people) {
        if (!joined.empty() && r.start >= joined.back().end && r.start - joined.back().end <= 3) {
            const QStringView gap = QStringView(text).sliced(joined.back().end, r.start - joined.back().end);
            if (std::all_of(gap.begin(), gap.end(), [](QChar c) { return isBlank(c) || c == u','; })) {
                joined.back().end = std::max(joined.back().end, r.end);
                continue;
            }
        }
        joined.push_back(r);
    }
    for (const TextRange& r : joined) {
        const std::vector<QStringView> words = wordsOf(QStringView(text).sliced(r.start, r.length()));
        if (words.empty())
            continue;
        bool established = pointedAt(text, r.start);
        if (!established && words.size() >= 2) {
            // A given name and a surname, or a listed name that is no ordinary word.
            const std::uint8_t first = kindsOf(lexicon, words.front(), scratch);
            const std::uint8_t last = kindsOf(lexicon, words.back(), scratch);
            established = ((first & (NameLexicon::givenName | NameLexicon::ambiguousGivenName))
                              && (last & NameLexicon::surname))
                || std::any_of(words.begin(), words.end(),
                    [&](QStringView w) {
                        const std::uint8_t k = kindsOf(lexicon, w, scratch);
                        return (k & (NameLexicon::givenName | NameLexicon::surname)) && !(k & NameLexicon::commonWord);
                    })
                // Words of no list, none a misspelling, found together ("Okonjo, Adaeze").
                || std::all_of(words.begin(), words.end(), [&](QStringView w) {
                       return w.size() >= 2 && kindsOf(lexicon, w, scratch) == 0 && !lexicon.isMisspelling(scratch);
                   });
        }
        if (established)
            addMentions(words, lexicon, mentions);
    }
    if (mentions.words.isEmpty())
        return names;
    std::sort(taken.begin(), taken.end(), [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
    const auto overlapsTaken = [&](TextRange r) {
        auto it = std::partition_point(taken.begin(), taken.end(), [&](const TextRange& t) { return t.end <= r.start; });
        // Ranges sorted by start may still end out of order: look on while they start before `r` ends.
        for (; it != taken.end() && it->start < r.end; ++it)
            if (it->overlaps(r))
                return true;
        return false;
    };
    const EntityType type(EntityType::Kind::name);
    const qsizetype n = text.size();
    qsizetype i = 0;
    std::vector<DetectedEntity> added;
    while (i < n) {
        if (!isWordUnit(text[i])) {
            ++i;
            continue;
        }
        const qsizetype from = i;
        while (i < n && isWordUnit(text[i]))
            ++i;
        const qsizetype length = i - from;
        if (length < mentions.shortest || length > mentions.longest)
            continue;
        // A word glued to digits before it ("2Lpark") or to a word character after it is part of something else,
        // but for a log-in's digits and underscore ("parkl2").
        if (from > 0 && (text[from - 1].isDigit() || text[from - 1] == u'_'))
            continue;
        const QString lower = text.sliced(from, length).toLower();
        if (!mentions.words.contains(lower))
            continue;
        if (!foreign.empty() && lower == text.sliced(from, length) && ordinaryThere(foreign, from, lower))
            continue;
        qsizetype end = i;
        while (end < n && text[end].unicode() < 0x80 && (text[end].isDigit() || text[end] == u'_'))
            ++end;
        const TextRange r { from, end };
        if (overlapsTaken(r))
            continue;
        added.push_back(DetectedEntity::make(type, text.mid(from, end - from), kConfidence, DetectionSource::nlTagger,
            Locus::text(r)));
    }
    names.insert(names.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    return names;
}

} // namespace veilbrook
