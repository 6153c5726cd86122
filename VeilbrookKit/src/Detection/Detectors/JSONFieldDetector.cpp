#include "VeilbrookKit/JSONFieldDetector.h"

#include "Core/IcuRegex.h"
#include "Detection/StructuredText.h"
#include "VeilbrookKit/DelimitedFieldDetector.h"

#include <QSet>

#include <unicode/uchar.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <bit>
#include <unordered_map>

namespace veilbrook {

namespace {

// The scanner walks the text by hand: keys are found at quotes, string
// values are skipped escape by escape, and the strings and numbers of an
// array are gathered in the same walk that finds its closing bracket. Nested
// arrays met in that walk keep what they hold, so a later key whose value is
// one of them is answered without walking it again: the whole detection stays
// linear in the text, however the keys and arrays nest.

constexpr qsizetype maxKeyLength = 64;

// Keys are written in the languages of their records: "città", "Straße",
// "teléfono" (accents composed or as marks of their own).
bool isKeyChar(char16_t c)
{
    if (c >= 0x80) {
        const QChar q(c);
        return q.isLetter() || q.isMark();
    }
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u' '
        || c == u'.' || c == u'-';
}

char32_t codePointAt(const QString& text, qsizetype i, qsizetype* width)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        *width = 2;
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    }
    *width = 1;
    return c.unicode();
}

bool isWhiteSpace(const QString& text, qsizetype i, qsizetype* width)
{
    return u_isUWhiteSpace(static_cast<UChar32>(codePointAt(text, i, width)));
}

bool hasNumericValue(char32_t cp)
{
    return u_getNumericValue(UChar32(cp)) != U_NO_NUMERIC_VALUE;
}

struct Key {
    TextRange name; // between the quotes
    qsizetype valueStart; // after the colon and the white space that follows it
};

// A key starting at the quote `quote`: 1 to 64 key characters, a closing
// quote, optional white space, a colon and optional white space.
std::optional<Key> keyAt(const QString& text, qsizetype quote)
{
    const qsizetype n = text.size();
    qsizetype i = quote + 1;
    while (i < n && i - quote - 1 <= maxKeyLength && isKeyChar(text.at(i).unicode()))
        ++i;
    const qsizetype length = i - quote - 1;
    if (length < 1 || length > maxKeyLength || i >= n || text.at(i) != QLatin1Char('"'))
        return std::nullopt;
    const TextRange name { quote + 1, i };
    ++i;
    qsizetype width = 1;
    while (i < n && isWhiteSpace(text, i, &width))
        i += width;
    if (i >= n || text.at(i) != QLatin1Char(':'))
        return std::nullopt;
    ++i;
    while (i < n && isWhiteSpace(text, i, &width))
        i += width;
    return Key { name, i };
}

// The value scanned after a key could not be read to its end.
class Unscannable : public Error {
public:
    using Error::Error;
};

class Scanner {
public:
    explicit Scanner(const QString& text)
        : m_text(text)
        // Walking every character a few times over is the most a text of
        // ordinary JSON needs; beyond that the brackets are tangled on purpose.
        , m_budget(8 * text.size() + (1 << 16))
    {
    }

    // From an opening quote: the content range up to the first unescaped
    // closing quote, and the position after it. Throws when the text ends first.
    std::pair<TextRange, qsizetype> string(qsizetype quote)
    {
        const qsizetype n = m_text.size();
        qsizetype i = quote + 1;
        while (i < n) {
            const char16_t c = m_text.at(i).unicode();
            if (c == u'"') {
                spend(i - quote);
                return { TextRange { quote + 1, i }, i + 1 };
            }
            i += c == u'\\' ? 2 : 1;
        }
        throw Unscannable("a string value is not closed before the end of the text");
    }

    // A number at `start`: an optional minus, digits, and optionally a full
    // stop with digits. Empty when there is none.
    TextRange number(qsizetype start) const
    {
        const qsizetype n = m_text.size();
        qsizetype i = start;
        if (i < n && m_text.at(i) == QLatin1Char('-'))
            ++i;
        const qsizetype digits = i;
        while (i < n && m_text.at(i).unicode() >= u'0' && m_text.at(i).unicode() <= u'9')
            ++i;
        if (i == digits)
            return { start, start };
        if (i + 1 < n && m_text.at(i) == QLatin1Char('.') && m_text.at(i + 1).unicode() >= u'0'
            && m_text.at(i + 1).unicode() <= u'9') {
            i += 2;
            while (i < n && m_text.at(i).unicode() >= u'0' && m_text.at(i).unicode() <= u'9')
                ++i;
        }
        return { start, i };
    }

    // The strings and numbers directly inside the array that opens at
    // `bracket`; nested arrays and objects are passed over whole. Throws when
    // the text ends before the array closes.
    std::vector<TextRange> elements(qsizetype bracket)
    {
        if (auto known = m_closedArrays.find(bracket); known != m_closedArrays.end())
            return known->second;

        // Open brackets inside the array, innermost last. Each keeps what lies
        // directly inside it, and an array that closes with "]" is remembered.
        struct Open {
            qsizetype at;
            bool isArray;
            bool remembered; // the value of a key named like an identifier
            std::vector<TextRange> elements;
        };
        std::vector<Open> open;
        std::vector<TextRange> own;
        int depth = 0;
        const qsizetype n = m_text.size();
        qsizetype i = bracket + 1;
        // Who gathers an element found here: the innermost open array, or the
        // scanned array itself at its own level.
        auto gatherer = [&]() -> std::vector<TextRange>* {
            if (!open.empty())
                return open.back().remembered ? &open.back().elements : nullptr;
            return depth == 0 ? &own : nullptr;
        };
        while (i < n) {
            spend(1);
            const char16_t c = m_text.at(i).unicode();
            if (c == u']') {
                if (depth == 0) {
                    m_closedArrays.emplace(bracket, own);
                    return own;
                }
                --depth;
                if (!open.empty()) {
                    if (open.back().remembered)
                        m_closedArrays.emplace(open.back().at, std::move(open.back().elements));
                    open.pop_back();
                }
                ++i;
            } else if (c == u'}') {
                --depth;
                // An array closed by a brace is not remembered: scanned on its
                // own it would not end there.
                if (!open.empty())
                    open.pop_back();
                ++i;
            } else if (c == u'[' || c == u'{') {
                ++depth;
                open.push_back({ i, c == u'[', c == u'[' && isIdentifierValue(i), {} });
                ++i;
            } else if (c == u'"') {
                const auto [content, next] = string(i);
                if (auto* to = gatherer())
                    to->push_back(content);
                i = next;
            } else {
                qsizetype width = 1;
                const char32_t cp = codePointAt(m_text, i, &width);
                auto* to = gatherer();
                if (to && (cp == U'-' || hasNumericValue(cp))) {
                    const qsizetype start = i;
                    i += width;
                    while (i < n) {
                        const char32_t next = codePointAt(m_text, i, &width);
                        if (next != U'-' && next != U'.' && !hasNumericValue(next))
                            break;
                        i += width;
                    }
                    spend(i - start);
                    to->push_back({ start, i });
                } else {
                    i += width;
                }
            }
        }
        throw Unscannable("an array value is not closed before the end of the text");
    }

private:
    // Whether the bracket at `at` follows a key named like an identifier.
    bool isIdentifierValue(qsizetype at) const
    {
        qsizetype i = at;
        qsizetype width = 1;
        auto skipSpaceBack = [&] {
            while (i > 0) {
                const qsizetype before = i - 1 - (i >= 2 && m_text.at(i - 1).isLowSurrogate() ? 1 : 0);
                if (!isWhiteSpace(m_text, before, &width))
                    break;
                i = before;
            }
        };
        skipSpaceBack();
        if (i == 0 || m_text.at(i - 1) != QLatin1Char(':'))
            return false;
        --i;
        skipSpaceBack();
        if (i == 0 || m_text.at(i - 1) != QLatin1Char('"'))
            return false;
        const qsizetype end = --i;
        while (i > 0 && end - i < maxKeyLength && isKeyChar(m_text.at(i - 1).unicode()))
            --i;
        if (i == end || i == 0 || m_text.at(i - 1) != QLatin1Char('"'))
            return false;
        const auto& columns = DelimitedFieldDetector::columns();
        return columns.contains(DelimitedFieldDetector::normalise(m_text.mid(i, end - i)));
    }

    void spend(qsizetype steps)
    {
        m_budget -= steps;
        if (m_budget < 0)
            throw Unscannable("its brackets are nested in too tangled a way to be read in time");
    }

    const QString& m_text;
    qsizetype m_budget;
    std::unordered_map<qsizetype, std::vector<TextRange>> m_closedArrays;
};

// Record numbers in JSON are not named by their key alone: "id" holds a
// person's record number in a patient's object and a technical handle in a
// list of settings, and a coded identifier keeps its number under "value".
// One walk over the text follows its objects and arrays (tolerating prose
// around them and brackets that do not pair) and decides each "id" when its
// object closes, by what else the object held.

// Keys whose presence makes an object a person's record.
bool isPersonalKey(const QString& normalised)
{
    static const QSet<QString> more = [] {
        QSet<QString> set;
        for (const char* key : { "name", "names", "telecom", "gender", "sex", "email", "phone", "mobile", "contact",
                 "identifier", "identifiers", "patient", "person" })
            set.insert(QString::fromLatin1(key));
        return set;
    }();
    return more.contains(normalised) || DelimitedFieldDetector::columns().contains(normalised);
}

// The parts of a postal address as records name them ("line" an array of
// street lines).
bool isAddressPart(const QString& normalised)
{
    for (const char* part : { "line", "city", "district", "state", "postalcode", "text", "county" })
        if (normalised == QLatin1String(part))
            return true;
    return false;
}

// The kinds of record whose id is a person's.
bool isPersonResource(QStringView type)
{
    for (const char* person : { "Patient", "Person", "RelatedPerson", "Practitioner", "PractitionerRole" })
        if (type == QLatin1String(person))
            return true;
    return false;
}

// An id that an object holding no personal detail may keep: a UUID, a long
// hexadecimal digest, or a handle with fewer than four digits ("obs-1").
// Anything else, a record or account number above all, is covered.
bool isTechnicalId(QStringView value)
{
    static const IcuPattern uuid
        = compileIcuPattern(QStringLiteral("^(urn:uuid:)?[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-["
                                           "0-9A-Fa-f]{12}$|^[0-9A-Fa-f]{16,}$"));
    if (uuid && icuFinds(*uuid, value.toString()))
        return true;
    qsizetype digits = 0;
    for (const QChar c : value)
        if (c.isDigit())
            ++digits;
    return digits < 4;
}

class RecordIds {
public:
    RecordIds(const QString& text, std::stop_token stop)
        : m_text(text)
        , m_stop(std::move(stop))
    {
    }

    std::vector<DetectedEntity> find() &&
    {
        const qsizetype n = m_text.size();
        m_frames.push_back({}); // the text around any object: prose or a fragment
        qsizetype i = 0;
        qsizetype checked = 0;
        while (i < n) {
            if (i - checked >= (qsizetype(1) << 16)) {
                throwIfStopped(m_stop);
                checked = i;
            }
            const char16_t c = m_text.at(i).unicode();
            if (c == u'"') {
                const auto content = stringAt(i);
                if (!content)
                    break; // a string the text ends inside: the key scan reports it
                i = afterKey(*content);
            } else if (c == u'{' || c == u'[') {
                Frame frame;
                frame.isArray = c == u'[';
                frame.key = i == m_valueAt ? m_valueKey : m_frames.back().isArray ? m_frames.back().key : QString();
                m_frames.push_back(std::move(frame));
                ++i;
            } else if (c == u'}' || c == u']') {
                if (m_frames.size() > 1)
                    close();
                ++i;
            } else {
                i = nextMark(i + 1);
            }
        }
        while (!m_frames.empty())
            close();
        return std::move(m_found);
    }

private:
    struct Frame {
        bool isArray = false;
        QString key; // the key whose value the object or array is; arrays pass it to their elements
        bool personal = false;
        std::vector<TextRange> ids;
    };

    // The first quote, brace or bracket at or after `from`, or the end of
    // the text: the walk passes over every other character.
    qsizetype nextMark(qsizetype from) const
    {
        static constexpr auto marks = [] {
            std::array<bool, 128> table {};
            for (const char c : { '"', '{', '[', '}', ']' })
                table[std::size_t(c)] = true;
            return table;
        }();
        const auto* units = reinterpret_cast<const char16_t*>(m_text.utf16());
        const qsizetype n = m_text.size();
#if defined(__SSE2__)
        // Eight units at a time while none of them is a mark.
        const __m128i quote = _mm_set1_epi16(u'"');
        const __m128i openBrace = _mm_set1_epi16(u'{');
        const __m128i openBracket = _mm_set1_epi16(u'[');
        const __m128i closeBrace = _mm_set1_epi16(u'}');
        const __m128i closeBracket = _mm_set1_epi16(u']');
        for (; n - from >= 8; from += 8) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + from));
            const __m128i hit
                = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(block, quote), _mm_cmpeq_epi16(block, openBrace)),
                    _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(block, openBracket), _mm_cmpeq_epi16(block, closeBrace)),
                        _mm_cmpeq_epi16(block, closeBracket)));
            if (const int bits = _mm_movemask_epi8(hit); bits != 0)
                return from + std::countr_zero(static_cast<unsigned>(bits)) / 2;
        }
#endif
        while (from < n && !(units[from] < 128 && marks[units[from]]))
            ++from;
        return from;
    }

    // The content of the string that opens at `quote`, or nothing when the
    // text ends first.
    std::optional<TextRange> stringAt(qsizetype quote) const
    {
        const qsizetype n = m_text.size();
        for (qsizetype i = quote + 1; i < n; ++i) {
            const QChar c = m_text.at(i);
            if (c == QLatin1Char('"'))
                return TextRange { quote + 1, i };
            if (c == QLatin1Char('\\'))
                ++i;
        }
        return std::nullopt;
    }

    // The scalar value at `at`: a string's content or a number's characters;
    // empty for anything else.
    TextRange scalarAt(qsizetype at) const
    {
        const qsizetype n = m_text.size();
        if (at >= n)
            return { at, at };
        if (m_text.at(at) == QLatin1Char('"'))
            return stringAt(at).value_or(TextRange { at, at });
        qsizetype i = at;
        if (m_text.at(i) == QLatin1Char('-'))
            ++i;
        while (i < n && (m_text.at(i).isDigit() || m_text.at(i) == QLatin1Char('.')))
            ++i;
        return i > at && m_text.at(i - 1).isDigit() ? TextRange { at, i } : TextRange { at, at };
    }

    // After the string `content`: when it is a key, notes what its value
    // tells; returns where the walk goes on.
    qsizetype afterKey(const TextRange& content)
    {
        const qsizetype n = m_text.size();
        qsizetype i = content.end + 1;
        while (i < n && m_text.at(i).isSpace())
            ++i;
        if (i >= n || m_text.at(i) != QLatin1Char(':') || m_frames.back().isArray || content.isEmpty()
            || content.length() > maxKeyLength)
            return content.end + 1;
        ++i;
        while (i < n && m_text.at(i).isSpace())
            ++i;
        Frame& frame = m_frames.back();
        // A key that is itself a person's name is covered whole, its comma too.
        if (StructuredText::isNameKey(QStringView(m_text).sliced(content.start, content.length())))
            report(content, EntityType::Kind::name);
        const QString key = DelimitedFieldDetector::normalise(m_text.mid(content.start, content.length()));
        m_valueAt = i;
        m_valueKey = key;
        if (isPersonalKey(key))
            frame.personal = true;
        const TextRange value = scalarAt(i);
        const QStringView written = QStringView(m_text).sliced(value.start, value.length());
        if (key == QLatin1String("id")) {
            if (!value.isEmpty())
                frame.ids.push_back(value);
        } else if (key == QLatin1String("value")
            && (frame.key == QLatin1String("identifier") || frame.key == QLatin1String("identifiers"))) {
            report(value);
        } else if (key == QLatin1String("value") && frame.key == QLatin1String("telecom")) {
            report(value, written.contains(QLatin1Char('@')) ? EntityType::Kind::email : EntityType::Kind::phone);
        } else if (frame.key == QLatin1String("address") && isAddressPart(key)) {
            // "line" holds the street lines as an array of strings.
            if (i < n && m_text.at(i) == QLatin1Char('['))
                for (qsizetype j = i + 1; j < n && m_text.at(j) != QLatin1Char(']');) {
                    if (m_text.at(j) != QLatin1Char('"')) {
                        ++j;
                        continue;
                    }
                    const auto line = stringAt(j);
                    if (!line)
                        break;
                    report(*line, EntityType::Kind::address);
                    j = line->end + 1;
                }
            else
                report(value, EntityType::Kind::address);
        } else if (key == QLatin1String("text") && frame.key == QLatin1String("name")) {
            report(value, EntityType::Kind::name);
        } else if (key == QLatin1String("resourcetype")) {
            if (isPersonResource(written))
                frame.personal = true;
        } else if (key == QLatin1String("reference") || key == QLatin1String("fullurl")) {
            // "Patient/pat-77812", also at the end of an address: the
            // person's record number after the last slash.
            const qsizetype slash = written.lastIndexOf(QLatin1Char('/'));
            const qsizetype before = slash > 0 ? written.lastIndexOf(QLatin1Char('/'), slash - 1) + 1 : 0;
            if (slash > 0 && isPersonResource(written.sliced(before, slash - before)))
                report({ value.start + slash + 1, value.end });
        } else if (const qsizetype slash = written.indexOf(QLatin1Char('/'));
                   slash > 0 && i < n && m_text.at(i) == QLatin1Char('"')) {
            // A reference written as a plain string under any other key
            // ("subject": "Patient/p2"): the record number of a person is
            // covered as it is under "reference".
            const QStringView id = written.sliced(slash + 1);
            if (!id.isEmpty() && !id.contains(QLatin1Char('/')) && !id.contains(QLatin1Char(' '))
                && isPersonResource(written.first(slash)))
                report({ value.start + slash + 1, value.end });
        }
        return i;
    }

    void close()
    {
        Frame frame = std::move(m_frames.back());
        m_frames.pop_back();
        for (const TextRange& id : frame.ids)
            if (frame.personal || !isTechnicalId(QStringView(m_text).sliced(id.start, id.length())))
                report(id);
        // A record that holds a person's record holds a person's details.
        if (frame.personal && !m_frames.empty())
            m_frames.back().personal = true;
    }

    void report(const TextRange& range, EntityType type = EntityType::Kind::mrn)
    {
        if (range.isEmpty())
            return;
        m_found.push_back(DetectedEntity::make(std::move(type), m_text.mid(range.start, range.length()),
            DelimitedFieldDetector::confidence, DetectionSource::structuredField, Locus::text(range),
            Disposition::redact));
    }

    const QString& m_text;
    std::stop_token m_stop;
    std::vector<Frame> m_frames;
    std::vector<DetectedEntity> m_found;
    // The key whose value starts at `m_valueAt`.
    qsizetype m_valueAt = -1;
    QString m_valueKey;
};

} // namespace

std::vector<DetectedEntity> JSONFieldDetector::detect(const DetectionInput& input, std::stop_token stop) const
{
    const QString* textPtr = input.textValue();
    if (!textPtr || textPtr->isEmpty())
        return {};
    const QString& text = *textPtr;
    const auto& columns = DelimitedFieldDetector::columns();
    Scanner scanner(text);

    std::vector<DetectedEntity> findings;
    qsizetype from = 0;
    unsigned keys = 0;
    while ((from = text.indexOf(QLatin1Char('"'), from)) >= 0) {
        const auto key = keyAt(text, from);
        if (!key) {
            ++from;
            continue;
        }
        // The next key is looked for right after this one's colon, so keys
        // inside values (nested objects) are found too.
        from = key->valueStart;
        if (++keys % 1024 == 0)
            throwIfStopped(stop);
        const auto column
            = columns.find(DelimitedFieldDetector::normalise(text.mid(key->name.start, key->name.length())));
        if (column == columns.end() || key->valueStart >= text.size())
            continue;

        std::vector<TextRange> values;
        try {
            const QChar first = text.at(key->valueStart);
            if (first == QLatin1Char('['))
                values = scanner.elements(key->valueStart);
            else if (first == QLatin1Char('"'))
                values.push_back(scanner.string(key->valueStart).first);
            else
                values.push_back(scanner.number(key->valueStart));
        } catch (const Unscannable& e) {
            throw IncompleteDetection(std::string("the value of a JSON field named like an identifier could not be "
                                                  "read: ")
                    + e.what(),
                std::move(findings));
        }
        for (const auto& range : values) {
            if (range.isEmpty())
                continue;
            const QString value = text.mid(range.start, range.length());
            if (!DelimitedFieldDetector::reports(column->second, value))
                continue;
            findings.push_back(DetectedEntity::make(column->second.type, value, DelimitedFieldDetector::confidence,
                DetectionSource::structuredField, Locus::text(range), column->second.disposition));
        }
    }
    std::vector<DetectedEntity> ids = RecordIds(text, stop).find();
    findings.insert(findings.end(), std::make_move_iterator(ids.begin()), std::make_move_iterator(ids.end()));
    return findings;
}

} // namespace veilbrook
