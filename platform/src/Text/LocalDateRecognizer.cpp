#include "Text/LocalDateRecognizer.h"

#include <QVarLengthArray>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace veilbrook::detect {
namespace {

// Month names of Spanish, French, German, Italian and Portuguese (1 to 12),
// their abbreviations (13 to 24), weekdays (kWeekday), and the words that
// stand before a bare year ("desde 2009", "seit 2005", "nel 2012", kYearCue).
constexpr int kWeekday = 30;
constexpr int kYearCue = 31;

// Looks words up by view, without a string of their own.
struct ViewHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view word) const { return std::hash<std::u16string_view> {}(word); }
};

using WordCodes = std::unordered_map<std::u16string, int, ViewHash, std::equal_to<>>;

const WordCodes& words()
{
    static const WordCodes table = [] {
        WordCodes m;
        const std::initializer_list<std::initializer_list<const char16_t*>> months = {
            { u"enero", u"janvier", u"januar", u"jänner", u"gennaio", u"janeiro" },
            { u"febrero", u"février", u"fevrier", u"februar", u"febbraio", u"fevereiro" },
            { u"marzo", u"mars", u"märz", u"maerz", u"março", u"marco" },
            { u"abril", u"avril", u"aprile" },
            { u"mayo", u"mai", u"maggio", u"maio" },
            { u"junio", u"juin", u"juni", u"giugno", u"junho" },
            { u"julio", u"juillet", u"juli", u"luglio", u"julho" },
            { u"agosto", u"août", u"aout" },
            { u"septiembre", u"setiembre", u"septembre", u"settembre", u"setembro" },
            { u"octubre", u"octobre", u"oktober", u"ottobre", u"outubro" },
            { u"noviembre", u"novembre", u"novembro" },
            { u"diciembre", u"décembre", u"decembre", u"dezember", u"dicembre", u"dezembro" },
        };
        int month = 1;
        for (const auto& names : months) {
            for (const char16_t* name : names)
                m[name] = month;
            ++month;
        }
        const std::initializer_list<std::initializer_list<const char16_t*>> abbreviations = {
            { u"ene", u"janv", u"jän", u"gen" },
            { u"févr", u"fév", u"fevr", u"fev" },
            { u"mär", u"mrz" },
            { u"abr", u"avr" },
            { u"mag" },
            { u"giu" },
            { u"juil", u"lug" },
            { u"ago" },
            { u"set", u"sept" },
            { u"okt", u"ott", u"out" },
            {},
            { u"dic", u"déc", u"dez" },
        };
        month = 13;
        for (const auto& names : abbreviations) {
            for (const char16_t* name : names)
                m.emplace(name, month);
            ++month;
        }
        for (const char16_t* day : { u"lunes", u"martes", u"miércoles", u"jueves", u"viernes", u"sábado", u"domingo",
                 u"lundi", u"mardi", u"mercredi", u"jeudi", u"vendredi", u"samedi", u"dimanche", u"montag", u"dienstag",
                 u"mittwoch", u"donnerstag", u"freitag", u"samstag", u"sonntag", u"lunedì", u"martedì", u"mercoledì",
                 u"giovedì", u"venerdì", u"sabato", u"domenica", u"segunda-feira", u"terça-feira", u"quarta-feira",
                 u"quinta-feira", u"sexta-feira" })
            m[day] = kWeekday;
        for (const char16_t* cue : { u"desde", u"en", u"em", u"año", u"hasta", u"depuis", u"année", u"seit", u"jahr",
                 u"jahre", u"dal", u"nel", u"anno", u"dall'anno", u"ano", u"até" })
            m[cue] = kYearCue;
        return m;
    }();
    return table;
}

const WordShapes& shapes()
{
    static const WordShapes shapes = [] {
        WordShapes s;
        for (const auto& [word, code] : words())
            s.add(word);
        return s;
    }();
    return shapes;
}

// The code of a word lower-cased unit by unit, 0 for a word in no list.
int wordCode(QStringView word)
{
    QVarLengthArray<char16_t, 16> lower(word.size());
    std::transform(word.begin(), word.end(), lower.begin(), [](QChar c) { return lowerUnit(c); });
    const auto it = words().find(std::u16string_view(lower.data(), std::size_t(lower.size())));
    return it == words().end() ? 0 : it->second;
}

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

class Parser {
public:
    explicit Parser(const TextTokens& t)
        : t(t)
    {
    }

    int code(qsizetype i) const
    {
        if (!t.isWord(i))
            return 0;
        const QStringView word = t.view(i);
        if (word.size() < 3 || word.size() > 14)
            return 0;
        return shapes().mayHold(std::size_t(word.size()), lowerUnit(word.front()), lowerUnit(word.back()))
            ? wordCode(word)
            : 0;
    }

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
        if (t.valid(i + 1) && glued(i, i + 1) && (t.isWord(i + 1) || t.isNumber(i + 1)))
            return false;
        if (t.isPunct(i + 1, u'.') && t.isNumber(i + 2) && glued(i + 1, i + 2))
            return false; // "2011.5"
        return true;
    }

    // Skips blanks and one of the small words that join a month to its year or day.
    qsizetype joinWord(qsizetype i) const
    {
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
            const QString joined = t.view(i - 2).toString().toLower() + QStringLiteral("-feira");
            if (words().count(joined.toStdU16String()))
                return i - 2;
        }
        return code(i) == kWeekday ? i : start;
    }

    void find(std::vector<DataDetectorMatch>& out) const
    {
        qsizetype lastEnd = -1;
        for (qsizetype i = 0; i < t.count(); ++i) {
            if (!t.isWord(i))
                continue;
            const int c = code(i);
            if (c >= 1 && c <= 24) {
                if (t[i].start < lastEnd)
                    continue;
                const bool abbreviated = c > 12;
                qsizetype monthEnd = i + 1;
                if (abbreviated && t.isPunct(i + 1, u'.'))
                    monthEnd = i + 2;
                // A day before: "3 de junio", "le 3 juin", "3. Juni", "03-ene-2019".
                qsizetype first = -1;
                bool numeric = false;
                if ((t.isPunct(i - 1, u'-') || t.isPunct(i - 1, u'/')) && glued(i - 1, i)) {
                    first = dayBefore(i - 2);
                    numeric = first >= 0;
                } else {
                    first = dayBefore(joinWordBefore(i));
                }
                // A year after: "de 2011", "2011", "-2019".
                qsizetype yearIndex = -1;
                if (numeric) {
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
                const int value = t.numberValue(y);
                if (value < 1900 || value > 2099)
                    continue;
                const qsizetype next = t.skipSpace(y + 1);
                if (t.isWord(next) && t.isSpace(y + 1) && !mayFollowYear(t.view(next).toString().toLower()))
                    continue;
                out.push_back({ DataDetectorMatch::Kind::date, t[y].start, t[y].size(), std::nullopt });
                lastEnd = t[y].end;
            }
        }
    }

private:
    const TextTokens& t;
};

} // namespace

std::vector<DataDetectorMatch> LocalDateRecognizer::find(const TextTokens& tokens) const
{
    std::vector<DataDetectorMatch> out;
    Parser(tokens).find(out);
    return out;
}

} // namespace veilbrook::detect
