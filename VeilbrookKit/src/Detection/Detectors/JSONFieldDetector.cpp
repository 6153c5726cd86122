#include "VeilbrookKit/JSONFieldDetector.h"

#include "Core/IcuRegex.h"
#include "VeilbrookKit/DelimitedFieldDetector.h"

#include <unicode/uchar.h>

namespace veilbrook {

namespace {

// A double-quoted key of 1 to 64 ASCII letters, digits, "_", " ", "." or "-",
// then a colon with optional white space around it.
const IcuPattern& keyPattern()
{
    static const IcuPattern pattern = compileIcuPattern(QString::fromUtf8(R"re("([A-Za-z0-9_ .-]{1,64})"\s*:\s*)re"));
    return pattern;
}

// A double-quoted string (group 1, its content) or a plain number (group 2).
const IcuPattern& scalarPattern()
{
    static const IcuPattern pattern
        = compileIcuPattern(QString::fromUtf8(R"re("([^"\\]*(?:\\.[^"\\]*)*)"|(-?[0-9]+(?:\.[0-9]+)?))re"));
    return pattern;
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

bool hasNumericValue(char32_t cp)
{
    return u_getNumericValue(UChar32(cp)) != U_NO_NUMERIC_VALUE;
}

struct StringEnd {
    std::optional<TextRange> content; // nothing when the text ends first
    qsizetype next; // where scanning goes on
};

// From the position of an opening quote: the content range up to the first
// unescaped closing quote.
StringEnd endOfString(qsizetype quote, const QString& text)
{
    const qsizetype start = quote + 1;
    qsizetype i = start;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\')) {
            i += 2;
            continue;
        }
        if (c == QLatin1Char('"'))
            return { TextRange { start, i }, i + 1 };
        ++i;
    }
    return { std::nullopt, text.size() };
}

// The strings and numbers directly inside the array that opens at `bracket`;
// nothing at all when the array is not closed.
std::vector<TextRange> elements(qsizetype bracket, const QString& text)
{
    std::vector<TextRange> ranges;
    int depth = 0;
    qsizetype i = bracket + 1;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == QLatin1Char(']')) {
            if (depth == 0)
                return ranges;
            --depth;
            ++i;
        } else if (c == QLatin1Char('}')) {
            --depth;
            ++i;
        } else if (c == QLatin1Char('[') || c == QLatin1Char('{')) {
            ++depth;
            ++i;
        } else if (c == QLatin1Char('"')) {
            const StringEnd end = endOfString(i, text);
            if (!end.content)
                return {};
            if (depth == 0)
                ranges.push_back(*end.content);
            i = end.next;
        } else {
            qsizetype width = 1;
            const char32_t cp = codePointAt(text, i, &width);
            if (depth == 0 && (cp == U'-' || hasNumericValue(cp))) {
                const qsizetype start = i;
                i += width;
                while (i < text.size()) {
                    const char32_t next = codePointAt(text, i, &width);
                    if (next != U'-' && next != U'.' && !hasNumericValue(next))
                        break;
                    i += width;
                }
                ranges.push_back({ start, i });
            } else {
                i += width;
            }
        }
    }
    return {};
}

// The scalar that starts exactly at `start`: a string's content or a number.
std::optional<TextRange> anchoredScalar(icu::RegexMatcher& matcher, qsizetype start, qsizetype end)
{
    if (start >= end)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    matcher.region(start, end, status);
    if (U_FAILURE(status) || !matcher.lookingAt(status) || U_FAILURE(status))
        return std::nullopt;
    for (int group : { 1, 2 }) {
        const int64_t s = matcher.start64(group, status);
        if (U_SUCCESS(status) && s >= 0)
            return TextRange { static_cast<qsizetype>(s), static_cast<qsizetype>(matcher.end64(group, status)) };
    }
    return std::nullopt;
}

} // namespace

std::vector<DetectedEntity> JSONFieldDetector::detect(const DetectionInput& input, std::stop_token stop) const
{
    const QString* textPtr = input.textValue();
    if (!textPtr || textPtr->isEmpty() || !keyPattern() || !scalarPattern())
        return {};
    const QString& text = *textPtr;
    IcuUText keyText(text);
    IcuUText scalarText(text);
    auto keys = makeIcuMatcher(*keyPattern(), keyText);
    auto scalars = makeIcuMatcher(*scalarPattern(), scalarText);
    if (!keys || !scalars)
        return {};

    std::vector<DetectedEntity> findings;
    UErrorCode status = U_ZERO_ERROR;
    while (keys->find(status) && U_SUCCESS(status)) {
        throwIfStopped(stop);
        const auto keyStart = static_cast<qsizetype>(keys->start64(1, status));
        const auto keyEnd = static_cast<qsizetype>(keys->end64(1, status));
        const auto valueStart = static_cast<qsizetype>(keys->end64(status));
        if (U_FAILURE(status))
            break;
        const auto& columns = DelimitedFieldDetector::columns();
        const auto column = columns.find(DelimitedFieldDetector::normalise(text.mid(keyStart, keyEnd - keyStart)));
        if (column == columns.end() || valueStart >= text.size())
            continue;

        std::vector<TextRange> values;
        if (text.at(valueStart) == QLatin1Char('['))
            values = elements(valueStart, text);
        else if (auto scalar = anchoredScalar(*scalars, valueStart, text.size()))
            values.push_back(*scalar);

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
    return findings;
}

} // namespace veilbrook
