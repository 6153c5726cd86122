/*
 * Finds dates by starting from the calendar words listed for a token list and reading outward from
 * each: left for a day and weekday, right for a year. The helpers pass token indices around, and
 * only the push into the result turns them into text offsets. The end of the last match is carried
 * through the walk and blocks a word lying before it, which works only if the listed words come in
 * text order.
 */
#include "Text/LocalDateRecognizer.h"

#include <string>
#include <string_view>

namespace veilbrook::detect {
namespace {

constexpr int kWeekday = CalendarWords::localWeekday;
constexpr int kYearCue = CalendarWords::localYearCue;

// Small words that may follow a bare year without making it a quantity.
bool mayFollowYear(QStringView lower)
{
    static const std::u16string_view allowed[]
        = { u"y", u"e", u"o", u"u", u"et", u"ou", u"und", u"oder", u"en", u"in", u"a", u"à", u"al", u"el", u"la", u"le",
              u"il", u"lo", u"der", u"die", u"das", u"con", u"mit", u"avec", u"com", u"por", u"par", u"pour", u"para",
              u"per", u"se", u"si", u"fue", u"ha", u"hat", u"wurde", u"tras", u"nach", u"après", u"dopo", u"após",
              u"cuando", u"quand", u"als", u"quando", u"sin", u"sans", u"ohne", u"senza", u"sem", u"hasta", u"jusqu'en",
              u"bis", u"fino", u"até", u"no", u"na", u"em", u"de", u"del", u"du", u"des", u"di", u"da", u"do" };
    const std::u16string_view w(reinterpret_cast<const char16_t*>(lower.utf16()), size_t(lower.size()));
    for (const auto a : allowed)
        if (w == a)
            return true;
    return false;
}

// Keeps references only, so the tokens and calendar words must outlive it. Its helpers often probe
// neighbours such as i - 1 unchecked, so the token tests have to cope with an index outside the
// list.
class Parser {
public:
    Parser(const TextTokens& t, const CalendarWords& words)
        : t(t)
        , m_words(words)
    {
    }

    int code(qsizetype i) const { return m_words.local(i); }

    bool glued(qsizetype a, qsizetype b) const { return t.valid(a) && t.valid(b) && t[a].end == t[b].start; }

    // A day of the month ending at token `last` (its number and any ordinal
    // mark: "3", "3.", "1er", "1º", "1.º", "1°"); returns the number's index or -1.
    qsizetype dayBefore(qsizetype last) const
    {
        qsizetype i = last;
        if (t.isPunct(i, u'º') || t.isPunct(i, u'°')
            || (t.isWord(i) && (t.wordIs(i, { "er", "o", "a" }) || t.view(i) == u"º" || t.view(i) == u"ª"))) {
            if (!glued(i - 1, i))
                return -1;
            --i;
            if (t.isPunct(i, u'.') && glued(i - 1, i))
                --i;
        } else if (t.isPunct(i, u'.') && glued(i - 1, i)) {
            --i; // "3. Juni"
        }
        // Longer numbers stop here, before any conversion: "2011 junio" yields no day.
        if (!t.isNumber(i) || t[i].size() > 2)
            return -1;
        const int d = t.numberValue(i);
        if (d < 1 || d > 31)
            return -1;
        // Not the tail of a longer number or date ("12.3", "1/3").
        if (t.valid(i - 1) && glued(i - 1, i) && !t.isSpace(i - 1) && !t.isPunct(i - 1, u'(') && !t.isNewline(i - 1))
            return -1;
        return i;
    }

    bool yearAt(qsizetype i) const
    {
        if (!t.isNumber(i) || t[i].size() != 4)
            return false;
        const int y = t.numberValue(i);
        if (y < 1000 || y > 2999)
            return false;
        // Letters or digits stuck to the number make it something else, as in "2000m".
        if (t.valid(i + 1) && glued(i, i + 1) && (t.isWord(i + 1) || t.isNumber(i + 1)))
            return false;
        if (t.isPunct(i + 1, u'.') && t.isNumber(i + 2) && glued(i + 1, i + 2))
            return false; // "2011.5"
        return true;
    }

    // Skips blanks and one of the small words that join a month to its year or day.
    qsizetype joinWord(qsizetype i) const
    {
        // Passes at most one comma and then one small word, in that order. From the blank in
        // "junio de 2011" the steps lead over "de" to 2011.
        i = t.skipSpace(i);
        if (t.isPunct(i, u','))
            i = t.skipSpace(i + 1);
        if (t.wordIs(i, { "de", "del", "do", "di" }))
            i = t.skipSpace(i + 1);
        return i;
    }

    // Backwards over blanks and "de"/"del"; returns the token before them.
    qsizetype joinWordBefore(qsizetype i) const
    {
        // Works leftwards from the month like joinWord, but passes no comma, so "3, junio" gives
        // no day.
        i = i - 1;
        if (t.isSpace(i))
            --i;
        if (t.wordIs(i, { "de", "del", "di" })) {
            --i;
            if (t.isSpace(i))
                --i;
        }
        return i;
    }

    // A weekday (and a comma) before the token at `start`.
    qsizetype weekdayBefore(qsizetype start) const
    {
        // Falls back to start itself when no weekday is found, so the caller can use the result
        // either way.
        qsizetype i = start - 1;
        if (t.isSpace(i))
            --i;
        if (t.isPunct(i, u',')) {
            --i;
            if (t.isSpace(i))
                --i;
        }
        // "segunda-feira": a hyphenated weekday is two words and a hyphen.
        if (t.isWord(i) && t.wordIs(i, { "feira" }) && t.isPunct(i - 1, u'-') && t.isWord(i - 2)) {
            // Such a weekday is looked up as one lower-case string, "segunda-feira", and the match
            // then begins at the first of its three tokens.
            const QString joined = t.view(i - 2).toString().toLower() + QStringLiteral("-feira");
            if (CalendarWords::localCodeOfLower(joined.toStdU16String()) != 0)
                return i - 2;
        }
        return code(i) == kWeekday ? i : start;
    }

    void find(std::vector<DataDetectorMatch>& out) const
    {
        qsizetype lastEnd = -1;
        // Only a listed word starts a date.
        for (const std::uint32_t listed : m_words.localWords()) {
            const qsizetype i = listed;
            const int c = code(i);
            // Codes 1 to 12 are full month names, 13 to 24 abbreviated ones, which need more
            // evidence below.
            if (c >= 1 && c <= 24) {
                if (t[i].start < lastEnd)
                    continue;
                const bool abbreviated = c > 12;
                qsizetype monthEnd = i + 1;
                // The point belongs to the abbreviation; stepping over it lets the year be found
                // in "3 ene. 2019".
                if (abbreviated && t.isPunct(i + 1, u'.'))
                    monthEnd = i + 2;
                // A day before: "3 de junio", "le 3 juin", "3. Juni", "03-ene-2019".
                qsizetype first = -1;
                bool numeric = false;
                // When no day stands before the separator, numeric stays false and the year is
                // looked for as in running text.
                if ((t.isPunct(i - 1, u'-') || t.isPunct(i - 1, u'/')) && glued(i - 1, i)) {
                    first = dayBefore(i - 2);
                    numeric = first >= 0;
                } else {
                    first = dayBefore(joinWordBefore(i));
                }
                // A year after: "de 2011", "2011", "-2019".
                qsizetype yearIndex = -1;
                if (numeric) {
                    // The separator must be the same on both sides of the month: "03-ene-2019"
                    // gets its year, "03-ene/2019" does not.
                    if (t.isPunct(monthEnd, t.view(i - 1).at(0)) && yearAt(monthEnd + 1)
                        && glued(monthEnd, monthEnd + 1))
                        yearIndex = monthEnd + 1;
                } else {
                    const qsizetype y = joinWord(monthEnd);
                    if (yearAt(y))
                        yearIndex = y;
                }
                if (first < 0 && yearIndex < 0)
                    continue;
                if (abbreviated && (first < 0 || yearIndex < 0))
                    continue; // "mar", "set", "gen" are words too
                qsizetype start = first >= 0 ? weekdayBefore(first) : i;
                // An index one past the last token. For "lunedì 4 marzo 2024" start is the weekday
                // and end lies behind the year, giving offset 0 and length 19.
                qsizetype end = yearIndex >= 0 ? yearIndex + 1 : (abbreviated ? monthEnd : i + 1);
                out.push_back(
                    { DataDetectorMatch::Kind::date, t[start].start, t[end - 1].end - t[start].start, std::nullopt });
                lastEnd = t[end - 1].end;
                continue;
            }
            if (c == kYearCue) {
                // "desde 2009", "en el año 2011", "seit 2005", "im Jahr 2005", "nel 2012", "em 2018".
                qsizetype y = t.skipSpace(i + 1);
                if (!yearAt(y) || t[y].start < lastEnd)
                    continue;
                // The range is narrower than in yearAt because no month backs the number up:
                // "desde 1500" gives nothing.
                const int value = t.numberValue(y);
                if (value < 1900 || value > 2099)
                    continue;
                const qsizetype next = t.skipSpace(y + 1);
                // A word after the year may make it a count, so "desde 2009 personas" is dropped
                // while "desde 2009 hasta" passes, as does a year before punctuation.
                if (t.isWord(next) && t.isSpace(y + 1) && !mayFollowYear(t.view(next).toString().toLower()))
                    continue;
                // Only the year is reported; the cue word stays outside the match.
                out.push_back({ DataDetectorMatch::Kind::date, t[y].start, t[y].size(), std::nullopt });
                lastEnd = t[y].end;
            }
        }
    }

private:
    const TextTokens& t;
    const CalendarWords& m_words;
};

} // namespace

std::vector<DataDetectorMatch> LocalDateRecognizer::find(const TextTokens& tokens) const
{
    // The temporary calendar words live until the call returns, which is as long as Parser needs
    // them.
    return find(tokens, CalendarWords(tokens));
}

std::vector<DataDetectorMatch> LocalDateRecognizer::find(const TextTokens& tokens, const CalendarWords& words) const
{
    std::vector<DataDetectorMatch> out;
    Parser(tokens, words).find(out);
    return out;
}

} // namespace veilbrook::detect
