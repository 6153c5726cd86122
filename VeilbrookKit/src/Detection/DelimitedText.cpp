/*
 * Cuts tables and log-like text into lines, records and fields, and recognises two special line
 * forms. Places are given as offsets into the whole text, so results can be used as finding ranges
 * without adjustment. A table is cut first into lines or records, then each of these into fields,
 * and a field is trimmed last, because its quotes are needed to tell which delimiters belong to
 * it. The functions keep no state between calls except two constant word lists.
 */
#include "Detection/DelimitedText.h"

#include <QSet>

namespace veilbrook {

namespace {

bool isTrimmable(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('"') || c == QLatin1Char('\r');
}

// Space separators and tabs, but not line ends.
bool isBlank(QChar c)
{
    // The category also takes in spaces such as the no-break space, which isTrimmable does not.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

// "a\n\nb\n" gives 0 to 1, 2 to 2 and 3 to 4: an empty line in the middle is kept, and empty text
// gives no lines.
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

// With a comma as delimiter, a,"x\ny"\nb gives two records, 0 to 7 and 8 to 9, since the first
// line feed lies inside quotes. A quote that is never closed makes the rest of the text one
// record.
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
        // A quote after other characters, as in 12" pipe, is an ordinary character; if it opened a
        // value, the following lines would be drawn into this record.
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

// A doubled quote flips the state twice and so changes nothing. The last field is added after the
// loop, so there is one more field than there are cutting delimiters: a,"b,c", gives 0 to 1, 2 to
// 7 and an empty 8 to 8.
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

// Strips any run of these characters, in any mix, so a quoted value loses its quotes together with
// the spaces around them, and a field of only "" gives nothing.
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
    // Positions in the row count from the line's start, so line.start is added to each range
    // handed out. The tag is a view into the text and is valid only as long as the text is.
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
    // The length test above guarantees at least 16 characters, which covers the fixed positions
    // read here and the one at 15 where the value begins.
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
        // The last bracket closes the value, so a "]" inside it stays part of it. For "(0010,0010)
        // PN [Haldorsen^Ingeborg]" at the start of a text the value is 16 to 34. The "#" is then
        // looked for only after the bracket, as the value may hold one too.
        const qsizetype close = row.lastIndexOf(QLatin1Char(']'));
        if (close <= at)
            return std::nullopt;
        out.value = { line.start + at + 1, line.start + close };
        hash = row.indexOf(QLatin1Char('#'), close);
    } else {
        // A value without brackets is still accepted as an element, but its value range is left
        // empty.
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
        // The word must start with a letter and follow a space, so a line that ends in its
        // multiplicity, as in "#  18, 1", yields no keyword.
        if (start < end && row.at(start).isLetter() && start > hash + 1 && row.at(start - 1) == QLatin1Char(' '))
            out.keyword = { line.start + start, line.start + end };
    }
    return out;
}

std::optional<TextRange> userBeforeRole(const QString& text, qsizetype equals)
{
    constexpr qsizetype kLongestUser = 32;
    const qsizetype n = text.size();
    // At least two characters must follow the "=", the length of the shortest roles, "rw" and
    // "ro".
    if (equals <= 0 || equals + 2 >= n)
        return std::nullopt;
    auto userChar = [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-');
    };
    // The role: a word of its own after the "=".
    qsizetype end = equals + 1;
    while (end < n && end - equals <= 14 && text.at(end).isLetter())
        ++end;
    // The difference counts the "=" too, so a role may have at most 13 letters, just enough for
    // "administrator". A digit or underscore right after the word, as in "admin2", means it is not
    // a role of its own.
    if (end == equals + 1 || end - equals > 14 || (end < n && (text.at(end).isLetterOrNumber() || text.at(end) == '_')))
        return std::nullopt;
    const QString role = text.mid(equals + 1, end - equals - 1).toLower();
    // Built on the first call and only read afterwards; the language makes this initialisation
    // happen once even if several threads arrive together.
    static const QSet<QString> roles = [] {
        QSet<QString> words;
        for (const char* word : { "admin", "administrator", "root", "superuser", "owner", "reader", "writer", "editor",
                 "viewer", "guest", "member", "manager", "operator", "ops", "rw", "ro", "readonly", "readwrite", "dba",
                 "auditor", "maintainer", "developer", "contributor", "sysadmin" })
            words.insert(QString::fromLatin1(word));
        return words;
    }();
    if (!roles.contains(role))
        return std::nullopt;
    // The user: letters in lower case (digits, ".", "_", "-" inside) after
    // a blank, a separator or the start.
    qsizetype start = equals;
    // The walk may go one character past the limit, which is how a name of exactly 32 characters
    // is told from a longer one. In "user mtorvald=reader" it stops at the blank and gives 5 to
    // 13.
    while (start > 0 && equals - start <= kLongestUser && userChar(text.at(start - 1)))
        --start;
    if (start == equals || equals - start > kLongestUser || !text.at(start).isLetter())
        return std::nullopt;
    if (start > 0) {
        const QChar before = text.at(start - 1);
        // Any other character before the word rejects it: for "Jsmith=admin" the walk stops at the
        // capital, and "smith" must not be taken for the user; "?tab=admin" fails at the question
        // mark.
        if (!before.isSpace() && before != QLatin1Char(',') && before != QLatin1Char(';') && before != QLatin1Char('[')
            && before != QLatin1Char('(') && before != QLatin1Char('"') && before != QLatin1Char('\''))
            return std::nullopt;
    }
    // Needs no lower-casing, unlike the role, since the walk accepts no capitals. Words such as
    // "owner" and "member" are in both lists: before the "=" they are keys, after it roles.
    const QString key = text.mid(start, equals - start);
    static const QSet<QString> keyWords = [] {
        QSet<QString> words;
        for (const char* word : { "user", "username", "usr", "login", "role", "roles", "group", "groups", "grp", "perm",
                 "perms", "permission", "permissions", "access", "level", "mode", "scope", "type", "profile",
                 "privilege", "privileges", "priv", "rights", "right", "auth", "as", "account", "acct", "owner",
                 "default", "grant", "granted", "policy", "class", "kind", "status", "state", "category", "rank",
                 "tier", "uid", "gid", "name", "id", "member", "memberof", "ou", "cn", "dc", "o", "title", "position",
                 "job", "team", "dept", "department", "context", "realm", "domain", "tenant", "by", "from", "to",
                 "target", "subject", "principal", "actor", "identity", "persona", "usertype", "user_type",
                 "accounttype", "account_type", "user_role", "userrole", "view", "app_role", "db_role", "runas",
                 "run_as", "sudo", "su", "new_role", "old_role", "newrole", "oldrole", "requested", "effective" })
            words.insert(QString::fromLatin1(word));
        return words;
    }();
    if (keyWords.contains(key))
        return std::nullopt;
    return TextRange { start, equals };
}

} // namespace veilbrook
