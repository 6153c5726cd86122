#include "Detection/DelimitedText.h"

namespace veilbrook {

namespace {

bool isTrimmable(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('"') || c == QLatin1Char('\r');
}

// Space separators and tabs, but not line ends.
bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

std::vector<DelimitedLine> delimitedLines(const QString& text)
{
    std::vector<DelimitedLine> lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (text.at(i) == QLatin1Char('\n')) {
            lines.push_back({ start, i });
            start = i + 1;
        }
    }
    if (start < n)
        lines.push_back({ start, n });
    return lines;
}

std::vector<DelimitedLine> delimitedRecords(const QString& text, QChar delimiter)
{
    std::vector<DelimitedLine> records;
    qsizetype start = 0;
    bool inQuotes = false;
    // Whether only spaces stand between the last delimiter and here: a quote
    // opens a quoted value only there.
    bool atFieldStart = true;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < n && text.at(i + 1) == QLatin1Char('"'))
                    ++i; // a doubled quote stands for one
                else
                    inQuotes = false;
            }
            continue;
        }
        if (c == QLatin1Char('"') && atFieldStart) {
            inQuotes = true;
        } else if (c == QLatin1Char('\n')) {
            records.push_back({ start, i });
            start = i + 1;
            atFieldStart = true;
        } else if (c == delimiter) {
            atFieldStart = true;
        } else if (c != QLatin1Char(' ')) {
            atFieldStart = false;
        }
    }
    if (start < n)
        records.push_back({ start, n });
    return records;
}

std::vector<TextRange> delimitedFields(const DelimitedLine& line, const QString& text, QChar delimiter)
{
    std::vector<TextRange> fields;
    bool inQuotes = false;
    qsizetype fieldStart = line.start;
    for (qsizetype i = line.start; i < line.end; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"'))
            inQuotes = !inQuotes;
        else if (c == delimiter && !inQuotes) {
            fields.push_back({ fieldStart, i });
            fieldStart = i + 1;
        }
    }
    fields.push_back({ fieldStart, line.end });
    return fields;
}

std::optional<TextRange> trimmedField(TextRange field, const QString& text)
{
    while (field.start < field.end && isTrimmable(text.at(field.start)))
        ++field.start;
    while (field.end > field.start && isTrimmable(text.at(field.end - 1)))
        --field.end;
    if (field.isEmpty())
        return std::nullopt;
    return field;
}

// Blank: only space separators and tabs. The carriage return that ends a line
// of a CR LF file does not make a blank line count as data (which would fail
// the whole table and leave its identifiers in place).
bool isBlankLine(const DelimitedLine& line, const QString& text)
{
    qsizetype end = line.end;
    if (end > line.start && text.at(end - 1) == QLatin1Char('\r'))
        --end;
    for (qsizetype i = line.start; i < end; ++i)
        if (!isBlank(text.at(i)))
            return false;
    return true;
}

std::optional<HeaderDumpLine> headerDumpLine(const DelimitedLine& line, const QString& text)
{
    const QStringView row = QStringView(text).sliced(line.start, line.end - line.start);
    auto hex = [&](qsizetype at) {
        const QChar c = row.at(at);
        return c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    };
    // "(gggg,eeee) VR [" opens it.
    if (row.size() < 16 || row.at(0) != QLatin1Char('(') || row.at(5) != QLatin1Char(',')
        || row.at(10) != QLatin1Char(')') || row.at(11) != QLatin1Char(' '))
        return std::nullopt;
    for (const qsizetype at : { 1, 2, 3, 4, 6, 7, 8, 9 })
        if (!hex(at))
            return std::nullopt;
    if (!row.at(12).isUpper() || !row.at(13).isUpper() || row.at(14) != QLatin1Char(' '))
        return std::nullopt;
    HeaderDumpLine out;
    out.tag = row.sliced(1, 9);
    out.representation = { line.start + 12, line.start + 14 };
    qsizetype at = 15;
    qsizetype hash = -1;
    if (row.at(at) == QLatin1Char('[')) {
        const qsizetype close = row.lastIndexOf(QLatin1Char(']'));
        if (close <= at)
            return std::nullopt;
        out.value = { line.start + at + 1, line.start + close };
        hash = row.indexOf(QLatin1Char('#'), close);
    } else {
        hash = row.indexOf(QLatin1Char('#'), at);
    }
    // "#  18, 1 PatientName": the keyword is the last word of the line.
    if (hash > 0) {
        qsizetype end = row.size();
        while (end > hash && row.at(end - 1).isSpace())
            --end;
        qsizetype start = end;
        while (start > hash && row.at(start - 1).isLetterOrNumber())
            --start;
        if (start < end && row.at(start).isLetter() && start > hash + 1 && row.at(start - 1) == QLatin1Char(' '))
            out.keyword = { line.start + start, line.start + end };
    }
    return out;
}

} // namespace veilbrook
