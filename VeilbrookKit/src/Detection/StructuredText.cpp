#include "Detection/StructuredText.h"

#include "Detection/DelimitedText.h"
#include "Detection/Detectors/NameTaggerLexicon.h"
#include "Detection/SegmentedMessage.h"
#include "VeilbrookKit/DelimitedFieldDetector.h"
#include "VeilbrookKit/EntityDetector.h"

#include <QSet>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <exception>
#include <map>
#include <memory>
#include <string>

namespace veilbrook {

namespace {

// How far a reading goes between two looks at its stop token.
constexpr qsizetype kStopStride = qsizetype(1) << 16;

bool isJsonSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// Whether a string value names a code system, a coded concept, a kind of
// record or a definition: under "system" ("http://loinc.org",
// "urn:oid:2.16.840.1.113883.6.96"), "code" beside a "system",
// "resourceType" and "unit" of an object; a definition of the standard
// under "url" or in a "profile" list ("http://hl7.org/fhir/StructureDefinition/…").
bool isTerminologyValue(QStringView key, QStringView value, bool inObject)
{
    if (inObject && (key == u"system" || key == u"code" || key == u"resourceType" || key == u"unit"))
        return true;
    const bool definition = value.startsWith(u"http://hl7.org/") || value.startsWith(u"https://hl7.org/")
        || value.startsWith(u"http://terminology.hl7.org/");
    return definition && ((inObject && key == u"url") || key == u"profile");
}

// The words of a name written surname first (see StructuredText::isNameKey).
bool isNameWord(QStringView word, bool initialAllowed)
{
    if (word.isEmpty() || !word.front().isUpper())
        return false;
    qsizetype letters = 0;
    for (const QChar c : word) {
        if (c.isLetter())
            ++letters;
        else if (c != QLatin1Char('\'') && c != QChar(0x2019) && c != QLatin1Char('-') && c != QLatin1Char('.'))
            return false;
    }
    if (word.endsWith(QLatin1Char('.')) && word.size() > 2)
        return false;
    return letters >= 2 || (initialAllowed && letters == 1);
}

bool isNameParticle(QStringView word)
{
    for (const char* particle : { "van", "von", "der", "den", "de", "del", "della", "da", "di", "du", "la", "le", "ten",
             "ter", "bin", "ibn", "al", "el" })
        if (word == QLatin1String(particle))
            return true;
    return false;
}

bool isTitleWord(QStringView word)
{
    for (const char* title : { "last", "first", "middle", "name", "names", "surname", "given", "family", "forename",
             "nachname", "vorname", "nom", "prenom", "apellido", "nombre", "cognome", "nome" })
        if (word.compare(QLatin1String(title), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The words of `text` between runs of blanks, or nothing when it holds more
// than `most`.
std::optional<std::vector<QStringView>> words(QStringView text, std::size_t most)
{
    std::vector<QStringView> out;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i).isSpace()) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < text.size() && !text.at(i).isSpace())
            ++i;
        if (out.size() == most)
            return std::nullopt;
        out.push_back(text.sliced(start, i - start));
    }
    return out;
}

// A key as written with the escapes of JSON decoded ("Okafor,\u00a0Chidi");
// an escape it cannot read stays as written.
QString unescapedKey(QStringView key)
{
    QString out;
    out.reserve(key.size());
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= key.size()) {
            out += c;
            continue;
        }
        const QChar e = key.at(i + 1);
        bool ok = false;
        const ushort unit = e == QLatin1Char('u') && i + 5 < key.size() ? key.sliced(i + 2, 4).toUShort(&ok, 16) : 0;
        if (ok) {
            out += QChar(unit);
            i += 5;
            continue;
        }
        const qsizetype simple = QStringView(u"bfnrt\"/\\").indexOf(e);
        out += simple >= 0 ? QStringView(u"\b\f\n\r\t\"/\\").at(simple) : c;
        i += simple >= 0 ? 1 : 0;
    }
    return out;
}

// "Okafor, Chidi" (see StructuredText::isNameKey).
bool isSurnameFirstKey(QStringView key)
{
    const qsizetype comma = key.indexOf(QLatin1Char(','));
    if (comma <= 0 || comma + 1 >= key.size() || !key.at(comma + 1).isSpace() || key.at(comma - 1).isSpace()
        || key.front().isSpace() || key.back().isSpace() || key.indexOf(QLatin1Char(','), comma + 1) >= 0)
        return false;
    const auto surname = words(key.first(comma), 3);
    const auto given = words(key.sliced(comma + 1), 3);
    if (!surname || !given || surname->empty() || given->empty())
        return false;
    bool title = true;
    for (std::size_t i = 0; i < surname->size(); ++i) {
        const QStringView word = (*surname)[i];
        if (!isNameWord(word, false) && (i + 1 == surname->size() || !isNameParticle(word)))
            return false;
        title = title && isTitleWord(word);
    }
    for (const QStringView word : *given) {
        if (!isNameWord(word, true))
            return false;
        title = title && isTitleWord(word);
    }
    return !title;
}

// The name tagger's word lists; nothing when they cannot be read, and then
// the name detector fails the whole reading.
const NameLexicon* nameLexicon()
{
    return nameTaggerLexiconIfReadable();
}

// What the word lists tell of one word of a key.
struct KeyWord {
    bool given = false; // a given name that is no ordinary word ("Maria")
    bool ambiguousGiven = false; // a given name that is also a word ("Grace", "Max")
    bool surname = false;
    bool ordinary = false; // a word, a place or a term ("Pressure", "Hill")
    // A word the lists do not hold ("Nwosu").
    bool unlisted() const { return !given && !ambiguousGiven && !surname && !ordinary; }
    // A listed surname that is no ordinary word ("Okafor", not "Hill").
    bool plainSurname() const { return surname && !ordinary; }
};

KeyWord readKeyWord(const NameLexicon& lexicon, QStringView word)
{
    std::u16string lower;
    NameLexicon::lowerInto(word, lower);
    const std::uint8_t kinds = lexicon.kinds(lower);
    KeyWord out;
    out.given = kinds & NameLexicon::givenName;
    out.ambiguousGiven = kinds & NameLexicon::ambiguousGivenName;
    out.surname = kinds & NameLexicon::surname;
    out.ordinary = kinds
        & (NameLexicon::commonWord | NameLexicon::place | NameLexicon::properNoun | NameLexicon::rareWord
            | NameLexicon::clinical);
    return out;
}

// "Chidi Okafor", "MARIA J. SANTOS", "Santos Maria" (see StructuredText::isNameKey).
bool isNameInOrderKey(QStringView key)
{
    if (key.isEmpty() || !key.front().isUpper() || key.back().isSpace())
        return false;
    const auto all = words(key, 4);
    if (!all || all->size() < 2)
        return false;
    for (std::size_t i = 0; i < all->size(); ++i) {
        const QStringView word = (*all)[i];
        const bool inner = i > 0 && i + 1 < all->size();
        if (!isNameWord(word, inner) || isTitleWord(word))
            return false;
    }
    const NameLexicon* lexicon = nameLexicon();
    if (!lexicon)
        return false;
    const KeyWord first = readKeyWord(*lexicon, all->front());
    const KeyWord last = readKeyWord(*lexicon, all->back());
    // A given name beside a surname or an unlisted word, either way round;
    // a given name that is also a word only beside a word that is nothing
    // but a surname ("Max Price" stays); an unlisted word before a surname
    // that is nothing else.
    auto beside = [](const KeyWord& given, const KeyWord& other) {
        return (given.given && (other.surname || other.unlisted()))
            || (given.ambiguousGiven && (other.plainSurname() || other.unlisted()));
    };
    return beside(first, last) || beside(last, first) || (first.unlisted() && last.plainSurname());
}

// A key that is itself data: a person's name ("Quillan, Marisol") or a
// number of four digits or more, as exports keyed by patient write them.
bool isDataKey(QStringView key)
{
    qsizetype digits = 0;
    bool commaName = false; // "Surname, Given"
    for (qsizetype i = 0; i < key.size(); ++i) {
        digits += key.at(i).isDigit() ? 1 : 0;
        if (i > 1 && key.at(i).isUpper() && key.at(i - 1) == QLatin1Char(' ') && key.at(i - 2) == QLatin1Char(','))
            commaName = true;
    }
    if (digits >= 4 || (commaName && !key.isEmpty() && key.front().isUpper()))
        return true;
    return StructuredText::isNameKey(key);
}

// A name in the camel case of program code: a capital after a small letter
// inside it ("GatewayError", "ChartService"), never only its first.
bool isCamelCase(QStringView name)
{
    for (qsizetype i = 2; i < name.size(); ++i)
        if (name.at(i).isUpper() && name.at(i - 1).isLower() && name.at(i - 2).isLower())
            return true;
    return false;
}

// Adds `more` (in text order) to `labels` (in text order, apart), joining
// those that overlap, so that the labels stay in order and apart.
void mergeLabels(std::vector<TextRange>& labels, std::vector<TextRange> more)
{
    if (more.empty())
        return;
    labels.insert(labels.end(), more.begin(), more.end());
    std::sort(labels.begin(), labels.end(), [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
    std::vector<TextRange> joined;
    joined.reserve(labels.size());
    for (const TextRange& label : labels) {
        if (!joined.empty() && label.start < joined.back().end)
            joined.back().end = std::max(joined.back().end, label.end);
        else
            joined.push_back(label);
    }
    labels = std::move(joined);
}

// Headers of columns that hold codes of a terminology, or of a study's
// sites and arms.
bool isCodeColumn(const QString& normalised)
{
    for (const char* header : { "ndc", "ndccode", "cpt", "cptcode", "hcpcs", "procedurecode", "icd", "icd10",
             "icd10code", "icd9", "dx", "dxcode", "diagnosiscode", "loinc", "loinccode", "snomed", "snomedcode",
             "snomedct", "rxnorm", "rxcui", "atc", "ops", "code", "site", "siteid", "sitecode", "arm" })
        if (normalised == QLatin1String(header))
            return true;
    return false;
}

// A value with the shape of a code: letters, digits, and full stops or
// hyphens between them, no longer than a code is.
bool isCode(QStringView value)
{
    if (value.isEmpty() || value.size() > 20 || !value.front().isLetterOrNumber() || !value.back().isLetterOrNumber())
        return false;
    return std::all_of(value.begin(), value.end(), [](QChar c) {
        return (c.unicode() < 128 && c.isLetterOrNumber()) || c == QLatin1Char('.') || c == QLatin1Char('-');
    });
}

// What is left at the ends of a finding's part outside the labels: white
// space and the punctuation between keys, values and cells.
bool isLabelEdge(QChar c)
{
    switch (c.unicode()) {
    case u'"':
    case u':':
    case u',':
    case u'{':
    case u'}':
    case u'[':
    case u']':
        return true;
    default:
        return c.isSpace();
    }
}

TextRange trimmedPart(TextRange part, const QString& text)
{
    while (part.start < part.end && isLabelEdge(text.at(part.start)))
        ++part.start;
    while (part.end > part.start && isLabelEdge(text.at(part.end - 1)))
        --part.end;
    return part;
}

// The content of a value without the spaces at its ends.
TextRange trimmedValue(TextRange value, const QString& text)
{
    while (value.start < value.end && text.at(value.start).isSpace())
        ++value.start;
    while (value.end > value.start && text.at(value.end - 1).isSpace())
        --value.end;
    return value;
}

bool holdsLetter(const TextRange& range, const QString& text)
{
    for (qsizetype i = range.start; i < range.end; ++i)
        if (text.at(i).isLetter())
            return true;
    return false;
}

bool holdsDigit(const TextRange& range, const QString& text)
{
    for (qsizetype i = range.start; i < range.end; ++i)
        if (text.at(i).isDigit())
            return true;
    return false;
}

// Ranges of the text in order, merged where they meet.
class Cover {
public:
    explicit Cover(std::vector<TextRange> ranges)
    {
        std::sort(
            ranges.begin(), ranges.end(), [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
        for (const TextRange& r : ranges) {
            if (r.isEmpty())
                continue;
            if (!m_ranges.empty() && r.start <= m_ranges.back().end)
                m_ranges.back().end = std::max(m_ranges.back().end, r.end);
            else
                m_ranges.push_back(r);
        }
    }

    // Whether every letter and digit of `range` is covered.
    bool coversWords(const TextRange& range, const QString& text) const
    {
        for (qsizetype i = range.start; i < range.end; ++i) {
            if (!text.at(i).isLetterOrNumber())
                continue;
            auto after = std::upper_bound(
                m_ranges.begin(), m_ranges.end(), i, [](qsizetype at, const TextRange& r) { return at < r.start; });
            if (after == m_ranges.begin())
                return false;
            const TextRange& r = *(after - 1);
            if (i >= r.end)
                return false;
            i = r.end - 1; // the rest of this range is covered
        }
        return true;
    }

    bool touches(const TextRange& range) const
    {
        auto after = std::upper_bound(
            m_ranges.begin(), m_ranges.end(), range.start, [](qsizetype at, const TextRange& r) { return at < r.end; });
        return after != m_ranges.end() && after->start < range.end;
    }

private:
    std::vector<TextRange> m_ranges;
};

// The longest key of a machine's "key=value" or "key: value".
constexpr qsizetype kMostKey = 40;
// How far into its line a syslog line's program ends, at most.
constexpr qsizetype kSyslogHead = 200;

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isKeyChar(QChar c)
{
    return isAsciiLetter(c) || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.');
}

// What may stand before a key: a blank, a separator of fields or pairs, a
// bracket or a quote. Not the marks of a URL's query: a web address is one
// finding as a whole.
bool isKeyEdge(QChar c)
{
    switch (c.unicode()) {
    case u';':
    case u',':
    case u'[':
    case u'(':
    case u'{':
    case u'"':
    case u'\'':
    case u'|':
    case u'<':
        return true;
    default:
        return c.isSpace();
    }
}

// A key as machines write one: in lower case, in capitals, or in camel case
// with no two capitals together (but for a closing "ID"); never the mixed
// case of a random token ("YWJjZGVm").
bool isKeyShaped(QStringView key)
{
    bool lower = false;
    bool upper = false;
    bool capitalsTogether = false;
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        if (c.isUpper()) {
            upper = true;
            if (i > 0 && key.at(i - 1).isUpper() && !(i == key.size() - 1 && c == QLatin1Char('D')))
                capitalsTogether = true;
        } else if (c.isLower()) {
            lower = true;
        }
    }
    return !(lower && upper) || !capitalsTogether;
}

// Whether a camel-case word ends in a word that names a field.
bool endsInKeyWord(QStringView word)
{
    qsizetype hump = word.size();
    while (hump > 1 && !(word.at(hump - 1).isUpper() && word.at(hump - 2).isLower()))
        --hump;
    if (hump <= 1)
        return false;
    const QStringView last = word.sliced(hump - 1);
    for (const char* key : { "Number", "Id", "ID", "Name", "Only", "Token", "Key", "Type", "Code", "Address", "Host",
             "User", "Time", "Date", "Level", "Status", "Count", "Size", "Path", "Url", "URL", "Agent", "Version",
             "Mode", "State", "Domain" })
        if (last == QLatin1String(key))
            return true;
    return false;
}

// The program a syslog line names after its time and host, in the line's
// own places; empty when the line is no such line.
TextRange syslogProgram(QStringView row)
{
    qsizetype i = 0;
    const qsizetype n = row.size();
    auto digits = [&](qsizetype most) {
        qsizetype k = 0;
        while (i < n && k < most && row.at(i).isDigit()) {
            ++i;
            ++k;
        }
        return k;
    };
    auto is = [&](char c) {
        if (i < n && row.at(i) == QLatin1Char(c)) {
            ++i;
            return true;
        }
        return false;
    };
    if (is('<') && (digits(3) == 0 || !is('>')))
        return {};
    if (i + 3 <= n && isAsciiLetter(row.at(i))) {
        // Every month starts with one of these capitals, and a small letter.
        if (!QStringView(u"JFMASOND").contains(row.at(i)) || !row.at(i + 1).isLower())
            return {};
        static const char* months[]
            = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
        const QStringView month = row.sliced(i, 3);
        if (std::none_of(
                std::begin(months), std::end(months), [&](const char* m) { return month == QLatin1String(m); }))
            return {};
        i += 3;
        if (!is(' '))
            return {};
        is(' ');
        if (digits(2) == 0 || !is(' ') || digits(2) != 2 || !is(':') || digits(2) != 2 || !is(':') || digits(2) != 2)
            return {};
    } else {
        if (digits(4) != 4 || !is('-') || digits(2) != 2 || !is('-') || digits(2) != 2 || !is('T'))
            return {};
        while (i < n && !row.at(i).isSpace())
            ++i;
    }
    if (!is(' '))
        return {};
    const qsizetype host = i;
    while (i < n && i - host <= 255 && !row.at(i).isSpace())
        ++i;
    if (i == host || !is(' '))
        return {};
    const qsizetype start = i;
    bool letter = false;
    while (i < n && i - start <= 64
        && (row.at(i).isLetterOrNumber() || row.at(i) == QLatin1Char('_') || row.at(i) == QLatin1Char('-')
            || row.at(i) == QLatin1Char('.') || row.at(i) == QLatin1Char('/'))) {
        letter = letter || row.at(i).isLetter();
        ++i;
    }
    const qsizetype end = i;
    if (end == start || !letter)
        return {};
    if (is('[') && (digits(10) == 0 || !is(']')))
        return {};
    return is(':') ? TextRange { start, end } : TextRange {};
}

// The places of "=", "(", ";" and ":" in a text, each mark's in order.
struct KeyMarks {
    std::vector<qsizetype> equals;
    std::vector<qsizetype> opens;
    std::vector<qsizetype> semicolons;
    std::vector<qsizetype> colons;
};

// The four marks are looked for together, eight units at a step where the instructions are at hand.
KeyMarks keyMarksOf(const QString& text)
{
    KeyMarks out;
    const auto* units = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    const auto put = [&](qsizetype at) {
        switch (units[at]) {
        case u'=':
            out.equals.push_back(at);
            break;
        case u'(':
            out.opens.push_back(at);
            break;
        case u';':
            out.semicolons.push_back(at);
            break;
        case u':':
            out.colons.push_back(at);
            break;
        default:
            break;
        }
    };
    qsizetype i = 0;
#if defined(__SSE2__)
    for (; n - i >= 8; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(u'=')), _mm_cmpeq_epi16(v, _mm_set1_epi16(u'('))),
            _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(u';')), _mm_cmpeq_epi16(v, _mm_set1_epi16(u':'))));
        // Two bits for each unit found.
        for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1) {
            const int bit = std::countr_zero(mask);
            mask &= ~(1u << bit);
            put(i + bit / 2);
        }
    }
#endif
    for (; i < n; ++i)
        put(i);
    return out;
}

} // namespace

std::optional<StructuredText> StructuredText::of(const QString& text, std::stop_token stop)
{
    if (text.isEmpty())
        return std::nullopt;
    if (auto message = SegmentedMessage::of(text, stop)) {
        StructuredText out(text);
        out.m_labels = message->structure();
        return out;
    }
    // The keys a machine writes beside its values stay in whatever else the
    // text is.
    std::vector<TextRange> keys = machineKeys(text, stop);
    auto withKeys = [&](std::optional<StructuredText> found) -> std::optional<StructuredText> {
        if (!keys.empty()) {
            if (!found)
                found = StructuredText(text);
            mergeLabels(found->m_labels, std::move(keys));
        }
        return found;
    };
    if (auto json = ofJson(text, stop)) {
        // A log of JSON lines may name classes of code in its values
        // ("exception": "billing.gateway.GatewayError: ..."): those written in
        // the camel case of code stay too.
        if (auto code = ofCodeNames(text, stop)) {
            std::vector<TextRange> classes;
            for (const TextRange& label : code->m_labels)
                if (isCamelCase(QStringView(text).sliced(label.start, label.length())))
                    classes.push_back(label);
            mergeLabels(json->m_labels, std::move(classes));
        }
        return withKeys(std::move(json));
    }
    if (auto table = ofTable(text, stop))
        return withKeys(std::move(table));
    return withKeys(ofCodeNames(text, stop));
}

std::vector<TextRange> StructuredText::machineKeys(const QString& text, std::stop_token stop)
{
    std::vector<TextRange> keys;
    const qsizetype n = text.size();
    const QStringView view(text);
    // The places of the marks the keys stand before.
    auto placesOf = [&](QChar mark) {
        std::vector<qsizetype> places;
        for (qsizetype at = text.indexOf(mark); at >= 0; at = text.indexOf(mark, at + 1))
            places.push_back(at);
        throwIfStopped(stop);
        return places;
    };
    // The four marks most keys stand before are found together.
    const KeyMarks marks = keyMarksOf(text);
    throwIfStopped(stop);
    const std::vector<qsizetype>& equals = marks.equals;
    const std::vector<qsizetype>& opens = marks.opens;
    const std::vector<qsizetype>& semicolons = marks.semicolons;
    const std::vector<qsizetype>& colons = marks.colons;
    // "user=jdoe", "sessionId=...", "; Path=/", "CN=...": a word
    // of letters (with "_", "-" and "." inside, never a digit) just before a
    // single "=", in lower case, in capitals or in camel case, after a blank,
    // a separator or the start. A run of "=" is an operator or the padding
    // of an encoded token.
    for (const qsizetype eq : equals) {
        if ((eq + 1 < n && text.at(eq + 1) == QLatin1Char('=')) || (eq > 0 && text.at(eq - 1) == QLatin1Char('=')))
            continue;
        qsizetype start = eq;
        while (start > 0 && eq - start <= kMostKey && isKeyChar(text.at(start - 1)))
            --start;
        if (start == eq || eq - start > kMostKey || (start > 0 && !isKeyEdge(text.at(start - 1))))
            continue;
        if (!isAsciiLetter(text.at(start)) && text.at(start) != QLatin1Char('_'))
            continue;
        // A capitalised word after a blank and another capitalised word may
        // be the end of a name ("Roll call: Alice Mwangi=present"): it is no
        // key, so that a name found over both stays whole.
        if (text.at(start).isUpper() && start >= 3 && text.at(start - 1) == QLatin1Char(' ')
            && text.at(start - 2).isLetter()) {
            qsizetype word = start - 1;
            while (word > 0 && start - word <= kMostKey && text.at(word - 1).isLetter())
                --word;
            if (text.at(word).isUpper())
                continue;
        }
        if (isKeyShaped(view.sliced(start, eq - start)) && !userBeforeRole(text, eq))
            keys.push_back({ start, eq + 1 });
    }
    // A function of a library in snake case before its arguments:
    // "pam_unix(sshd:session)".
    for (const qsizetype open : opens) {
        if (open == 0)
            continue;
        qsizetype start = open;
        bool underscore = false;
        while (start > 0 && open - start <= kMostKey) {
            const QChar c = text.at(start - 1);
            if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                    || c == QLatin1Char('_')))
                break;
            underscore = underscore || c == QLatin1Char('_');
            --start;
        }
        if (!underscore || start == open || open - start > kMostKey || text.at(start) < QLatin1Char('a')
            || text.at(start) > QLatin1Char('z') || text.at(open - 1) == QLatin1Char('_')
            || (start > 0 && !isKeyEdge(text.at(start - 1))))
            continue;
        keys.push_back({ start, open });
        // Its arguments are the service and the step it serves, words of the
        // system: "(sudo:auth)", "(sshd:session)".
        qsizetype end = open + 1;
        while (end < n && end - open <= kMostKey
            && (isAsciiLetter(text.at(end)) || text.at(end).isDigit() || text.at(end) == QLatin1Char('-')
                || text.at(end) == QLatin1Char('_') || text.at(end) == QLatin1Char(':')))
            ++end;
        if (end < n && end - open <= kMostKey && end > open + 1 && text.at(end) == QLatin1Char(')')
            && view.sliced(open + 1, end - open - 1).contains(QLatin1Char(':')))
            keys.push_back({ open + 1, end });
    }
    // The flags of a cookie, which stand after a ";" alone: "; HttpOnly".
    for (const qsizetype semi : semicolons) {
        qsizetype start = semi + 1;
        while (start < n && start - semi <= 2 && text.at(start) == QLatin1Char(' '))
            ++start;
        qsizetype end = start;
        while (end < n && end - start <= kMostKey && isAsciiLetter(text.at(end)))
            ++end;
        if (end < n && !isKeyEdge(text.at(end)) && text.at(end) != QLatin1Char(';'))
            continue;
        const QStringView word = view.sliced(start, end - start);
        for (const char* flag : { "HttpOnly", "Secure", "Partitioned" })
            if (word.compare(QLatin1String(flag), Qt::CaseInsensitive) == 0)
                keys.push_back({ start, end });
    }
    // A key in camel case before a colon, as logs and dumps write one:
    // "SerialNumber: 0x1a", "sessionId: ...". One that starts in capitals
    // ends in a word of keys, so that a surname in camel case ("McDonald:")
    // stays a name. "mailto:" before an address is a scheme, no part of it.
    // Lines of a contact or calendar card ("BEGIN:VCARD", "BEGIN:VEVENT")
    // start with the name of their property ("BDAY:", "DTSTART;TZID=...:",
    // "ATTENDEE;CN=...:").
    bool card = false;
    for (const qsizetype colon : colons) {
        if (colon == 0 || (colon + 1 < n && text.at(colon + 1) == QLatin1Char(':')))
            continue;
        qsizetype start = colon;
        while (start > 0 && colon - start <= kMostKey && isAsciiLetter(text.at(start - 1)))
            --start;
        if (start == colon || colon - start > kMostKey)
            continue;
        const QStringView word = view.sliced(start, colon - start);
        if (word.size() == 6 && word.compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0) {
            if (colon + 1 < n && !text.at(colon + 1).isSpace()
                && (start == 0 || !text.at(start - 1).isLetterOrNumber()))
                keys.push_back({ start, colon + 1 });
            continue;
        }
        if (start > 0 && !isKeyEdge(text.at(start - 1)))
            continue;
        if (word.size() == 5 && colon + 1 < n
            && (text.at(colon + 1) == QLatin1Char('V') || text.at(colon + 1) == QLatin1Char('v'))
            && word.compare(QLatin1String("BEGIN"), Qt::CaseInsensitive) == 0)
            card = true;
        if (isCamelCase(word) && isKeyShaped(word) && (word.front().isLower() || endsInKeyWord(word)))
            keys.push_back({ start, colon });
    }
    // A syslog line names its program after its time and host, before a
    // colon near the line's start: "Nov  4 03:14:25 gw02 sudo: ...",
    // "2025-02-03T09:14:07+01:00 web02 nginx[12]: ...". Each line is read
    // once, at its first colon before a blank (those of the time come
    // before digits).
    qsizetype lastLine = -1;
    for (const qsizetype colon : colons) {
        if (colon + 1 < n && text.at(colon + 1) != QLatin1Char(' '))
            continue;
        qsizetype line = colon;
        while (line > 0 && colon - line < kSyslogHead && text.at(line - 1) != QLatin1Char('\n'))
            --line;
        if ((line > 0 && text.at(line - 1) != QLatin1Char('\n')) || line == lastLine)
            continue;
        lastLine = line;
        if (const TextRange program = syslogProgram(view.sliced(line, colon + 1 - line)); !program.isEmpty())
            keys.push_back({ line + program.start, line + program.end });
    }
    // The lines of a card start with the name of their property.
    if (card) {
        std::vector<qsizetype> breaks = placesOf(QLatin1Char('\n'));
        breaks.push_back(n);
        qsizetype line = 0;
        for (const qsizetype next : breaks) {
            const QStringView row = view.sliced(line, next - line);
            qsizetype end = 0;
            while (end < row.size() && end <= kMostKey
                && (isAsciiLetter(row.at(end))
                    || (end > 0 && (row.at(end).isDigit() || row.at(end) == QLatin1Char('-')))))
                ++end;
            if (end > 0 && end <= kMostKey && end < row.size()
                && (row.at(end) == QLatin1Char(':') || row.at(end) == QLatin1Char(';')))
                keys.push_back({ line, line + end });
            line = next + 1;
        }
    }
    // The label of a form's field, at the start of its line or after a run
    // of blanks, before its colon and a blank: "Anschrift: ...",
    // "Versichertennr.: ...", "Coll: 10/30/2025". A word the tables name as
    // a column, or one of the few a lab slip writes, that the word lists do
    // not hold as an ordinary word alone; one they also hold as a name
    // ("Rand", "Coll") only before a value that starts with a digit.
    QString lower;
    for (const qsizetype colon : colons) {
        if (colon + 1 >= n || (text.at(colon + 1) != QLatin1Char(' ') && text.at(colon + 1) != QLatin1Char('\t')))
            continue;
        // A security id that names no one but a role of the system itself
        // ("Security ID:\t\tS-1-5-18"): a user's has its domain's numbers.
        if (colon + 6 < n && text.at(colon - 1) == QLatin1Char('D')) {
            qsizetype value = colon + 1;
            while (value < n && value - colon <= 4
                && (text.at(value) == QLatin1Char(' ') || text.at(value) == QLatin1Char('\t')))
                ++value;
            qsizetype end = value;
            while (end < n && end - value < 16
                && (text.at(end).isDigit() || text.at(end) == QLatin1Char('-') || text.at(end) == QLatin1Char('S')))
                ++end;
            const QStringView sid = view.sliced(value, end - value);
            for (const char16_t* known : { u"S-1-0-0", u"S-1-1-0", u"S-1-5-18", u"S-1-5-19", u"S-1-5-20", u"S-1-5-7",
                     u"S-1-5-32-544", u"S-1-5-32-545", u"S-1-5-32-546" })
                if (sid == QStringView(known) && (end == n || !text.at(end).isLetterOrNumber()))
                    keys.push_back({ value, end });
        }
        qsizetype end = colon;
        if (end > 0 && text.at(end - 1) == QLatin1Char('.'))
            --end;
        qsizetype start = end;
        while (start > 0 && end - start <= kMostKey && text.at(start - 1).isLetter())
            --start;
        if (start == end || end - start > kMostKey || !text.at(start).isUpper())
            continue;
        const bool lineStart = start == 0 || text.at(start - 1) == QLatin1Char('\n');
        const bool afterBlanks = start >= 2
            && (text.at(start - 1) == QLatin1Char('\t')
                || (text.at(start - 1) == QLatin1Char(' ') && text.at(start - 2).isSpace()));
        if (!lineStart && !afterBlanks)
            continue;
        const QStringView word = view.sliced(start, end - start);
        const NameLexicon* lexicon = nameLexicon();
        if (!lexicon)
            continue;
        const KeyWord read = readKeyWord(*lexicon, word);
        // An ordinary word ("Address", "Phone") no name tagger takes for a
        // name: the text is left as it is read.
        if (read.ordinary && !read.given && !read.ambiguousGiven && !read.surname)
            continue;
        lower.clear();
        for (const QChar c : word)
            lower.append(c.toLower());
        bool known = DelimitedFieldDetector::columns().contains(lower);
        for (const char* slip : { "coll", "collected", "recd", "received", "versichertennr", "versnr" })
            known = known || lower == QLatin1String(slip);
        if (!known)
            continue;
        if (read.given || read.ambiguousGiven || read.surname) {
            qsizetype value = colon + 1;
            while (value < n && (text.at(value) == QLatin1Char(' ') || text.at(value) == QLatin1Char('\t')))
                ++value;
            if (value >= n || !text.at(value).isDigit())
                continue;
        }
        keys.push_back({ start, colon });
    }
    throwIfStopped(stop);
    // The folders of a machine's own paths in a value ("tty=/dev/pts/3",
    // "cwd=/var/log"), and the top level of a cookie's domain
    // ("Domain=example.org").
    for (const qsizetype eq : equals) {
        if (eq + 1 < n && text.at(eq + 1) == QLatin1Char('/')) {
            for (qsizetype slash = eq + 1; slash < n && text.at(slash) == QLatin1Char('/');) {
                qsizetype end = slash + 1;
                while (
                    end < n && end - slash <= 8 && text.at(end) >= QLatin1Char('a') && text.at(end) <= QLatin1Char('z'))
                    ++end;
                if (end == slash + 1 || end - slash > 8)
                    break;
                const QStringView folder = view.sliced(slash + 1, end - slash - 1);
                bool machine = false;
                for (const char* own : { "dev", "pts", "tty", "usr", "bin", "sbin", "etc", "var", "log", "tmp", "proc",
                         "sys", "opt", "lib", "run", "mnt", "srv", "boot" })
                    machine = machine || folder == QLatin1String(own);
                if (!machine)
                    break;
                keys.push_back({ slash + 1, end });
                slash = end;
            }
            continue;
        }
        if (eq < 6 || view.sliced(eq - 6, 6).compare(u"Domain", Qt::CaseInsensitive) != 0)
            continue;
        qsizetype end = eq + 1;
        qsizetype dot = -1;
        while (end < n && end - eq <= 255
            && (text.at(end).isLetterOrNumber() || text.at(end) == QLatin1Char('.')
                || text.at(end) == QLatin1Char('-'))) {
            if (text.at(end) == QLatin1Char('.'))
                dot = end;
            ++end;
        }
        if (dot < 0 || dot + 1 >= end)
            continue;
        const QStringView top = view.sliced(dot + 1, end - dot - 1);
        for (const char* level : { "com", "org", "net", "edu", "gov", "local", "internal", "example" })
            if (top.compare(QLatin1String(level), Qt::CaseInsensitive) == 0)
                keys.push_back({ dot + 1, end });
    }
    // An image header dumped as text: each element's value representation
    // and its keyword ("(0008,0020) DA [...]  #  8, 1 StudyDate").
    for (const qsizetype open : opens) {
        if ((open > 0 && text.at(open - 1) != QLatin1Char('\n')) || open + 16 > n
            || text.at(open + 5) != QLatin1Char(',') || text.at(open + 10) != QLatin1Char(')'))
            continue;
        qsizetype end = text.indexOf(QLatin1Char('\n'), open);
        if (end < 0)
            end = n;
        if (const auto element = headerDumpLine({ open, end }, text)) {
            keys.push_back(element->representation);
            if (!element->keyword.isEmpty())
                keys.push_back(element->keyword);
        }
    }
    std::vector<TextRange> out;
    mergeLabels(out, std::move(keys));
    return out;
}

std::optional<StructuredText> StructuredText::ofJson(const QString& text, std::stop_token stop)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && isJsonSpace(text.at(i)))
        ++i;
    if (i == n || (text.at(i) != QLatin1Char('{') && text.at(i) != QLatin1Char('[')))
        return std::nullopt;

    StructuredText out(text);
    // Key paths by the path they extend and their key as written; the root is 0.
    std::map<std::pair<std::size_t, QString>, std::size_t> paths;
    out.m_columns.emplace_back();
    qsizetype values = 0;
    struct Open {
        bool isObject;
        std::size_t path;
        // A coding: the code of a terminology names a concept, never a person.
        bool hasSystem = false;
        std::vector<TextRange> codes;
    };
    std::vector<Open> open;
    enum class Expect { document, value, valueOrEnd, key, keyOrEnd, colon, commaOrEnd };
    Expect expect = Expect::document;
    std::size_t valuePath = 0;
    // The key whose value comes next, as written.
    QStringView valueKey;
    bool labelsInOrder = true;

    // The closing quote of the string that opens at `quote`, or -1.
    auto closingQuote = [&](qsizetype quote) -> qsizetype {
        for (qsizetype j = quote + 1; j < n; ++j) {
            if (text.at(j) == QLatin1Char('"'))
                return j;
            if (text.at(j) == QLatin1Char('\\'))
                ++j;
        }
        return -1;
    };
    auto afterValue = [&] {
        if (open.empty()) {
            expect = Expect::document;
            return;
        }
        expect = Expect::commaOrEnd;
    };
    auto close = [&] {
        if (open.back().hasSystem && !open.back().codes.empty()) {
            out.m_labels.insert(out.m_labels.end(), open.back().codes.begin(), open.back().codes.end());
            labelsInOrder = false;
        }
        open.pop_back();
        ++i;
        afterValue();
    };

    qsizetype checked = 0;
    for (;;) {
        while (i < n && isJsonSpace(text.at(i)))
            ++i;
        if (i == n)
            break;
        if (i - checked >= kStopStride) {
            throwIfStopped(stop);
            checked = i;
        }
        const QChar c = text.at(i);
        switch (expect) {
        case Expect::document:
            // One value after another (JSON lines), each an object or an array.
            if (c != QLatin1Char('{') && c != QLatin1Char('['))
                return std::nullopt;
            valuePath = 0;
            expect = Expect::value;
            continue;
        case Expect::valueOrEnd:
            if (c == QLatin1Char(']')) {
                close();
                continue;
            }
            [[fallthrough]];
        case Expect::value:
            if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
                if (open.size() >= std::size_t(maxDepth))
                    return std::nullopt;
                const bool isObject = c == QLatin1Char('{');
                open.push_back({ isObject, valuePath });
                expect = isObject ? Expect::keyOrEnd : Expect::valueOrEnd;
                ++i;
            } else if (c == QLatin1Char('"')) {
                const qsizetype end = closingQuote(i);
                if (end < 0)
                    return std::nullopt;
                const TextRange value = trimmedValue({ i + 1, end }, text);
                const QStringView written = QStringView(text).sliced(i + 1, end - i - 1);
                if (!open.empty() && isTerminologyValue(valueKey, written, open.back().isObject)) {
                    // The code system of a coding and the kind of a resource
                    // stay as written, so that codes keep their meaning.
                    if (valueKey == u"system")
                        open.back().hasSystem = true;
                    if (valueKey == u"code")
                        open.back().codes.push_back({ i, end + 1 });
                    else if (qsizetype(out.m_labels.size()) < maxValues)
                        out.m_labels.push_back({ i, end + 1 });
                } else if (!value.isEmpty() && ++values <= maxValues)
                    out.m_columns[valuePath].push_back(value);
                i = end + 1;
                afterValue();
            } else {
                // A number or one of the three literals.
                const qsizetype start = i;
                while (i < n
                    && (text.at(i).isLetterOrNumber() || text.at(i) == QLatin1Char('-')
                        || text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('.')))
                    ++i;
                const QStringView word = QStringView(text).sliced(start, i - start);
                const bool literal = word == u"true" || word == u"false" || word == u"null";
                if (word.isEmpty() || (!literal && !word.front().isDigit() && word.front() != QLatin1Char('-')))
                    return std::nullopt;
                // A literal is no one's data, whatever its key ("owner":
                // null, "member": true): it stays as written.
                if (literal && qsizetype(out.m_labels.size()) < maxValues)
                    out.m_labels.push_back({ start, i });
                afterValue();
            }
            continue;
        case Expect::keyOrEnd:
            if (c == QLatin1Char('}')) {
                close();
                continue;
            }
            [[fallthrough]];
        case Expect::key: {
            if (c != QLatin1Char('"'))
                return std::nullopt;
            const qsizetype end = closingQuote(i);
            if (end < 0)
                return std::nullopt;
            if (qsizetype(out.m_labels.size()) >= maxValues)
                return std::nullopt;
            // A key that is data is found as any text is; the others stay.
            if (!isDataKey(QStringView(text).sliced(i + 1, end - i - 1)))
                out.m_labels.push_back({ i, end + 1 });
            const auto [at, added] = paths.try_emplace({ open.back().path, text.mid(i + 1, end - i - 1) }, 0);
            if (added) {
                at->second = out.m_columns.size();
                out.m_columns.emplace_back();
            }
            valuePath = at->second;
            valueKey = QStringView(text).sliced(i + 1, end - i - 1);
            i = end + 1;
            expect = Expect::colon;
            continue;
        }
        case Expect::colon:
            if (c != QLatin1Char(':'))
                return std::nullopt;
            ++i;
            expect = Expect::value;
            continue;
        case Expect::commaOrEnd:
            if (c == QLatin1Char(',')) {
                ++i;
                expect = open.back().isObject ? Expect::key : Expect::value;
                valuePath = open.back().path;
            } else if (c == (open.back().isObject ? QLatin1Char('}') : QLatin1Char(']'))) {
                close();
            } else {
                return std::nullopt;
            }
            continue;
        }
    }
    if (expect != Expect::document)
        return std::nullopt;
    if (!labelsInOrder)
        std::sort(out.m_labels.begin(), out.m_labels.end(),
            [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
    if (values > maxValues)
        out.m_columns.clear();
    return out;
}

std::optional<StructuredText> StructuredText::ofTable(const QString& text, std::stop_token stop)
{
    const qsizetype firstEnd = text.indexOf(QLatin1Char('\n'));
    if (firstEnd < 0 || firstEnd + 1 >= text.size())
        return std::nullopt;
    const DelimitedLine header { 0, firstEnd };
    for (const QChar delimiter : { QLatin1Char(','), QLatin1Char('\t'), QLatin1Char(';'), QLatin1Char('|') }) {
        const auto cells = delimitedFields(header, text, delimiter);
        // Prose holds a semicolon or a bar a line more often than a comma
        // table does.
        if (cells.size() < (delimiter == QLatin1Char(';') || delimiter == QLatin1Char('|') ? 3u : 2u))
            continue;
        // Every line of the table has the header's width; a line that does
        // not is prose, and the text is no table.
        StructuredText out(text);
        qsizetype values = 0;
        bool sameWidth = false;
        bool anyRow = false;
        // Records cut outside quotes first (a quoted value may hold a line
        // break), plain lines when those give rows of another width.
        for (const bool quoted : { true, false }) {
            const std::vector<DelimitedLine> lines = quoted ? delimitedRecords(text, delimiter) : delimitedLines(text);
            out.m_columns.assign(cells.size(), {});
            values = 0;
            sameWidth = true;
            anyRow = false;
            qsizetype checked = 0;
            for (std::size_t l = 1; l < lines.size() && sameWidth; ++l) {
                const DelimitedLine& line = lines[l];
                if (line.end - checked >= kStopStride) {
                    throwIfStopped(stop);
                    checked = line.end;
                }
                if (isBlankLine(line, text))
                    continue;
                const auto fields = delimitedFields(line, text, delimiter);
                if (fields.size() != cells.size()) {
                    sameWidth = false;
                    break;
                }
                anyRow = true;
                for (std::size_t column = 0; column < fields.size(); ++column) {
                    if (const auto value = trimmedField(fields[column], text); value && ++values <= maxValues)
                        out.m_columns[column].push_back(*value);
                    // The separator after the cell: a finding never runs
                    // from one cell into the next.
                    if (column + 1 < fields.size() && values <= maxValues)
                        out.m_labels.push_back({ fields[column].end, fields[column].end + 1 });
                }
            }
            if (sameWidth)
                break;
            out.m_labels.clear();
        }
        if (!sameWidth || !anyRow)
            continue;
        if (values > maxValues)
            out.m_columns.clear();
        const bool namesAColumn = std::any_of(cells.begin(), cells.end(), [&](const TextRange& cell) {
            return DelimitedFieldDetector::headerColumn(
                       DelimitedFieldDetector::normalise(text.mid(cell.start, cell.length())))
                != nullptr;
        });
        // The codes of a column of codes (drug, procedure, diagnosis codes)
        // stay as written.
        for (std::size_t column = 0; column < cells.size() && column < out.m_columns.size(); ++column)
            if (isCodeColumn(DelimitedFieldDetector::normalise(text.mid(cells[column].start, cells[column].length()))))
                for (const TextRange& value : out.m_columns[column])
                    if (isCode(QStringView(text).sliced(value.start, value.length())))
                        out.m_labels.push_back(value);
        if (namesAColumn) {
            // A header that names an identifier column is plainly a header:
            // its cells are labels.
            out.m_labels.push_back({ header.start, header.end });
        } else {
            for (const TextRange& cell : cells)
                out.m_firstRow.push_back(trimmedField(cell, text).value_or(TextRange { cell.start, cell.start }));
        }
        std::sort(out.m_labels.begin(), out.m_labels.end(),
            [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
        return out;
    }
    return std::nullopt;
}

std::optional<StructuredText> StructuredText::ofCodeNames(const QString& text, std::stop_token stop)
{
    // The qualified names of program code, as stack traces and application
    // logs print them: two or more lower-case package names, then a
    // capitalised class name and what follows it ("java.lang.IllegalStateException",
    // "com.example.chart.ChartService.load"). Never part of an address, a
    // path or an e-mail address.
    auto isLowerPart = [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || c == QLatin1Char('_');
    };
    auto isNamePart = [](QChar c) {
        return (c.unicode() < 128 && c.isLetterOrNumber()) || c == QLatin1Char('_') || c == QLatin1Char('$');
    };
    StructuredText out(text);
    QSet<QStringView> classes;
    const qsizetype n = text.size();
    qsizetype checked = 0;
    for (qsizetype dot = text.indexOf(QLatin1Char('.')); dot >= 0 && dot + 1 < n;
         dot = text.indexOf(QLatin1Char('.'), dot + 1)) {
        if (dot - checked >= kStopStride) {
            throwIfStopped(stop);
            checked = dot;
        }
        const QChar next = text.at(dot + 1);
        if (next < QLatin1Char('A') || next > QLatin1Char('Z'))
            continue;
        // Back over the package names.
        qsizetype start = dot;
        int packages = 0;
        while (start > 0 && isLowerPart(text.at(start - 1))) {
            qsizetype b = start;
            while (b > 0 && isLowerPart(text.at(b - 1)))
                --b;
            if (b == start || !text.at(b).isLower())
                break;
            ++packages;
            start = b;
            if (start > 1 && text.at(start - 1) == QLatin1Char('.') && isLowerPart(text.at(start - 2)))
                --start;
            else
                break;
        }
        if (packages < 2
            || (start > 0
                && (isNamePart(text.at(start - 1)) || text.at(start - 1) == QLatin1Char('.')
                    || text.at(start - 1) == QLatin1Char('@') || text.at(start - 1) == QLatin1Char('/')
                    || text.at(start - 1) == QLatin1Char(':') || text.at(start - 1) == QLatin1Char('-'))))
            continue;
        // On over the class name and its members.
        qsizetype end = dot + 1;
        for (;;) {
            while (end < n && isNamePart(text.at(end)))
                ++end;
            if (end + 1 < n && text.at(end) == QLatin1Char('.') && isNamePart(text.at(end + 1)))
                ++end;
            else
                break;
        }
        if (end < n && (text.at(end) == QLatin1Char('@') || text.at(end) == QLatin1Char('/')))
            continue;
        if (out.m_labels.empty() || out.m_labels.back().end <= start) {
            out.m_labels.push_back({ start, end });
            qsizetype classEnd = dot + 1;
            while (classEnd < end && isNamePart(text.at(classEnd)))
                ++classEnd;
            const QStringView className = QStringView(text).sliced(dot + 1, classEnd - dot - 1);
            if (isCamelCase(className))
                classes.insert(className);
        }
        dot = end - 1;
    }
    if (out.m_labels.empty())
        return std::nullopt;
    // A class named in full is the same class where a line names it alone
    // ("raise GatewayError(...)", "new ChartService()"), when its name is
    // written in the camel case of code, which no person's name is.
    if (!classes.isEmpty()) {
        std::vector<TextRange> alone;
        for (qsizetype i = 0; i < n;) {
            if (!text.at(i).isUpper()
                || (i > 0 && (isNamePart(text.at(i - 1)) || text.at(i - 1) == QLatin1Char('.')))) {
                ++i;
                continue;
            }
            qsizetype end = i + 1;
            while (end < n && isNamePart(text.at(end)))
                ++end;
            if (classes.contains(QStringView(text).sliced(i, end - i)))
                alone.push_back({ i, end });
            i = end;
        }
        mergeLabels(out.m_labels, std::move(alone));
    }
    return out;
}

bool StructuredText::reachesLabel(const TextRange& range) const
{
    const auto label = std::upper_bound(
        m_labels.begin(), m_labels.end(), range.start, [](qsizetype at, const TextRange& r) { return at < r.end; });
    return label != m_labels.end() && label->start < range.end;
}

std::vector<DetectedEntity> StructuredText::clipped(std::vector<DetectedEntity> findings) const
{
    const QString& text = *m_text;
    std::vector<DetectedEntity> out;
    out.reserve(findings.size());
    for (DetectedEntity& f : findings) {
        if (!f.locus.isText() || !reachesLabel(f.locus.range())) {
            out.push_back(std::move(f));
            continue;
        }
        // The parts of the finding outside the labels it reaches into.
        const TextRange range = f.locus.range();
        auto label = std::upper_bound(
            m_labels.begin(), m_labels.end(), range.start, [](qsizetype at, const TextRange& r) { return at < r.end; });
        qsizetype from = range.start;
        auto keepPart = [&](qsizetype end) {
            const TextRange part = trimmedPart({ from, end }, text);
            if (!part.isEmpty())
                out.emplace_back(DetectedEntity::newId(), f.type, text.mid(part.start, part.length()), f.confidence,
                    f.source, Locus::text(part), f.tokenLabel, f.disposition, f.isEnabled);
        };
        for (; label != m_labels.end() && label->start < range.end; ++label) {
            if (label->start > from)
                keepPart(label->start);
            from = std::max(from, label->end);
        }
        if (from < range.end)
            keepPart(range.end);
    }
    return out;
}

std::vector<DetectedEntity> StructuredText::namedColumns(
    std::vector<TextRange> names, std::vector<TextRange> found) const
{
    std::vector<DetectedEntity> added;
    if (m_columns.empty())
        return added;
    const QString& text = *m_text;
    const Cover nameCover(std::move(names));
    // The first line of a table whose header names no known column is a row
    // only when it does not read as a header: a cell with a digit, or a cell
    // a detector found.
    bool firstIsRow = false;
    if (!m_firstRow.empty()) {
        const Cover foundCover(std::move(found));
        firstIsRow = std::any_of(m_firstRow.begin(), m_firstRow.end(), [&](const TextRange& cell) {
            return cell.isEmpty() || holdsDigit(cell, text) || foundCover.touches(cell);
        });
    }
    std::vector<TextRange> missed;
    for (std::size_t column = 0; column < m_columns.size(); ++column) {
        std::size_t worded = 0;
        std::size_t named = 0;
        missed.clear();
        auto count = [&](const TextRange& value) {
            if (!holdsLetter(value, text))
                return;
            ++worded;
            if (nameCover.coversWords(value, text))
                ++named;
            else
                missed.push_back(value);
        };
        if (firstIsRow && column < m_firstRow.size() && !m_firstRow[column].isEmpty())
            count(m_firstRow[column]);
        for (const TextRange& value : m_columns[column])
            count(value);
        // Names in most of a column make it a column of names: its other
        // values are names a tagger did not know as such ("Bishop", "Hill").
        if (named < 2 || 2 * named < worded)
            continue;
        for (const TextRange& value : missed)
            added.push_back(DetectedEntity::make(EntityType::Kind::name, text.mid(value.start, value.length()),
                DelimitedFieldDetector::confidence, DetectionSource::structuredField, Locus::text(value)));
    }
    return added;
}

std::vector<DetectedEntity> StructuredText::applied(std::vector<DetectedEntity> findings) const
{
    std::vector<DetectedEntity> out = clipped(std::move(findings));
    std::vector<TextRange> names;
    std::vector<TextRange> found;
    for (const DetectedEntity& f : out) {
        if (!f.locus.isText())
            continue;
        found.push_back(f.locus.range());
        if (isName(f.type, f.disposition))
            names.push_back(f.locus.range());
    }
    std::vector<DetectedEntity> added = namedColumns(std::move(names), std::move(found));
    out.insert(out.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    return out;
}

bool StructuredText::isName(const EntityType& type, Disposition disposition)
{
    return type.kind() == EntityType::Kind::name && disposition == Disposition::redact;
}

bool StructuredText::isNameKey(QStringView key)
{
    // No name is this long; a longer key is not decoded.
    constexpr qsizetype longestName = 256;
    if (key.size() > longestName)
        return false;
    const QString decoded = key.contains(QLatin1Char('\\')) ? unescapedKey(key) : QString();
    const QStringView read = decoded.isNull() ? key : QStringView(decoded);
    return read.contains(QLatin1Char(',')) ? isSurnameFirstKey(read) : isNameInOrderKey(read);
}

} // namespace veilbrook
