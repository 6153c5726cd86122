#include "Text/DateRecognizer.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace veilbrook::detect {
namespace {

using Kind = Token::Kind;

constexpr int kWeekday = CalendarWords::englishWeekday;
constexpr int kWeekdayAbbreviation = CalendarWords::englishWeekdayAbbreviation;

class Parser {
public:
    Parser(const TextTokens& t, const CalendarWords& words)
        : t(t)
        , m_words(words)
    {
    }

    // Month number (1 to 12) of a month name or abbreviation, 0 otherwise.
    // Sets *end past a full stop that closes an abbreviation.
    int month(qsizetype i, qsizetype* end) const
    {
        const int code = calendarWord(i);
        if (code <= 0 || code > 24)
            return 0;
        const bool abbreviation = code > 12;
        *end = abbreviation && t.isPunct(i + 1, u'.') ? i + 2 : i + 1;
        return abbreviation ? code - 12 : code;
    }

    // A weekday, full or abbreviated (abbreviations only when allowed); sets *end.
    bool weekday(qsizetype i, bool allowAbbreviation, qsizetype* end) const
    {
        const int code = calendarWord(i);
        if (code == kWeekday) {
            *end = i + 1;
            return true;
        }
        if (code == kWeekdayAbbreviation && allowAbbreviation) {
            *end = t.isPunct(i + 1, u'.') ? i + 2 : i + 1;
            return true;
        }
        return false;
    }

    // 1 to 12: month names; 13 to 24: their abbreviations; kWeekday,
    // kWeekdayAbbreviation; 0 for any other word.
    int calendarWord(qsizetype i) const { return m_words.english(i); }

    // Whether a month name or abbreviation lies among tokens from to last.
    bool monthWithin(qsizetype from, qsizetype last) const { return monthIn(from, last + 1) >= 0; }

    // The first month name or abbreviation among tokens `from` to `to` (not included), or -1.
    qsizetype monthIn(qsizetype from, qsizetype to) const
    {
        for (qsizetype k = from; k < to; ++k)
            if (const int code = calendarWord(k); code >= 1 && code <= 24)
                return k;
        return -1;
    }

    // A day of the month, 1 to 31, with an optional ordinal ending; sets *end.
    bool day(qsizetype i, qsizetype* end) const
    {
        if (!t.isNumber(i) || t[i].size() > 2)
            return false;
        const int d = t.numberValue(i);
        if (d < 1 || d > 31)
            return false;
        qsizetype e = i + 1;
        if (t.isWord(e) && t[e].start == t[i].end && t.wordIs(e, { "st", "nd", "rd", "th" }))
            ++e;
        else if (t.isWord(e) && t[e].start == t[i].end)
            return false; // "3rdparty", "12kg"
        *end = e;
        return true;
    }

    // A year of four digits (or an apostrophe and two digits).
    bool year(qsizetype i, qsizetype* end) const
    {
        if (t.isNumber(i) && t[i].size() == 4) {
            const int y = t.numberValue(i);
            if (y < 1000 || y > 2999 || followedByWordChar(i))
                return false;
            *end = i + 1;
            return true;
        }
        if ((t.isPunct(i, u'\'') || t.isPunct(i, QChar(0x2019))) && t.isNumber(i + 1) && t[i + 1].size() == 2
            && t[i + 1].start == t[i].end && !followedByWordChar(i + 1)) {
            *end = i + 2;
            return true;
        }
        return false;
    }

    bool followedByWordChar(qsizetype i) const
    {
        return (t.isWord(i + 1) || t.isNumber(i + 1)) && t[i + 1].start == t[i].end;
    }

    bool precededByWordChar(qsizetype i) const
    {
        return (t.isWord(i - 1) || t.isNumber(i - 1)) && t[i - 1].end == t[i].start;
    }

    // Skips blanks and an optional comma between parts of a date.
    qsizetype gap(qsizetype i, bool allowComma = true) const
    {
        i = t.skipSpace(i);
        if (allowComma && t.isPunct(i, u','))
            i = t.skipSpace(i + 1);
        return i;
    }

    // hh:mm[:ss[.fff]] [am|pm] [zone], or h am/pm. Returns the end or -1.
    qsizetype time(qsizetype i, bool glued = false) const
    {
        if (!t.isNumber(i) || t[i].size() > 2 || (!glued && precededByWordChar(i)))
            return -1;
        const int h = t.numberValue(i);
        qsizetype e = i + 1;
        bool clock = false;
        if (t.isPunct(e, u':') && t.isNumber(e + 1) && t[e + 1].size() == 2 && t.numberValue(e + 1) < 60) {
            clock = true;
            e += 2;
            if (t.isPunct(e, u':') && t.isNumber(e + 1) && t[e + 1].size() == 2 && t.numberValue(e + 1) < 61) {
                e += 2;
                if (t.isPunct(e, u'.') && t.isNumber(e + 1))
                    e += 2;
            }
        }
        if (h > 24)
            return -1;
        const qsizetype meridiemEnd = meridiem(t.skipSpace(e));
        if (meridiemEnd > 0) {
            if (h > 12 || h == 0)
                return clock ? e : -1;
            e = meridiemEnd;
        } else if (!clock) {
            return -1;
        }
        const qsizetype z = zone(e);
        if (followedByWordChar(z - 1))
            return -1;
        return z;
    }

    qsizetype meridiem(qsizetype i) const
    {
        if (t.wordIs(i, { "am", "pm" }))
            return i + 1;
        if (t.wordIs(i, { "a", "p" }) && t.isPunct(i + 1, u'.') && t.wordIs(i + 2, { "m" })) {
            return t.isPunct(i + 3, u'.') ? i + 4 : i + 3;
        }
        return -1;
    }

    qsizetype zone(qsizetype e) const
    {
        if (t.wordIs(e, { "z" }) && t[e].start == t[e - 1].end)
            return e + 1;
        if ((t.isPunct(e, u'+') || t.isPunct(e, u'-')) && t.isNumber(e + 1) && t[e + 1].start == t[e].end) {
            if (t[e + 1].size() == 4)
                return e + 2;
            if (t[e + 1].size() == 2) {
                if (t.isPunct(e + 2, u':') && t.isNumber(e + 3) && t[e + 3].size() == 2)
                    return e + 4;
                return e + 2;
            }
        }
        const qsizetype s = t.skipSpace(e);
        if (t.wordIs(s, { "utc", "gmt", "est", "edt", "cst", "cdt", "mst", "mdt", "pst", "pdt", "bst", "cet", "cest" })
            && !followedByWordChar(s))
            return s + 1;
        return e;
    }

    // A time right after a date: " 10:30", "T10:30", ", 10:30 am", " at 10 pm".
    qsizetype attachTime(qsizetype e) const
    {
        if (t.wordIs(e, { "t" }) && t[e].start == t[e - 1].end) {
            const qsizetype r = time(e + 1, true);
            // "T" glued to the time as well.
            if (r > 0 && t[e + 1].start == t[e].end)
                return r;
        }
        qsizetype s = gap(e);
        if (t.wordIs(s, { "at" }))
            s = t.skipSpace(s + 1);
        const qsizetype r = time(s);
        return r > 0 ? r : e;
    }

    // Digits: y-m-d, d/m/y, m/d/y with one separator kind; m/yyyy. Returns end or -1.
    qsizetype numeric(qsizetype i) const
    {
        if (!t.isNumber(i))
            return -1;
        // Part of a longer run of numbers and separators (IP addresses, versions, phone numbers).
        if (precededByWordChar(i))
            return -1;
        if (t.isPunctOf(i - 1, u"/-.:") && t.isNumber(i - 2) && t[i - 2].end == t[i - 1].start
            && t[i - 1].end == t[i].start)
            return -1;
        if (!t.isPunctOf(i + 1, u"/-.") || t[i + 1].start != t[i].end)
            return -1;
        const QChar sep = t.text().at(t[i + 1].start);
        if (!t.isNumber(i + 2) || t[i + 2].start != t[i + 1].end)
            return -1;
        const qsizetype a = t[i].size(), b = t[i + 2].size();
        const int av = t.numberValue(i), bv = t.numberValue(i + 2);
        qsizetype e = -1;
        if (t.isPunct(i + 3, sep) && t.isNumber(i + 4) && t[i + 3].start == t[i + 2].end
            && t[i + 4].start == t[i + 3].end) {
            const qsizetype c = t[i + 4].size();
            const int cv = t.numberValue(i + 4);
            if (a == 4 && b <= 2 && c <= 2) {
                if (av >= 1000 && av <= 2999 && bv >= 1 && bv <= 12 && cv >= 1 && cv <= 31)
                    e = i + 5;
            } else if (a <= 2 && b <= 2 && (c == 4 || c == 2)) {
                const bool dayMonth = av >= 1 && av <= 31 && bv >= 1 && bv <= 12;
                const bool monthDay = av >= 1 && av <= 12 && bv >= 1 && bv <= 31;
                const bool yearOk = c == 2 || (cv >= 1000 && cv <= 2999);
                // "1.2.10" reads as a version: two-digit years with dots need two-digit parts, or a first
                // part that can only be a day ("21.5.21").
                const bool dottedShort = sep == u'.' && c == 2 && (a != 2 || b != 2) && !(a == 2 && av > 12);
                if ((dayMonth || monthDay) && yearOk && !dottedShort)
                    e = i + 5;
            }
            // Another separator and number after it: a longer number run, not a date.
            if (e > 0 && t.isPunctOf(e, u"/-.:") && t.isNumber(e + 1) && t[e].start == t[e - 1].end
                && t[e + 1].start == t[e].end)
                return -1;
        } else if (sep == u'/' && a <= 2 && b == 4 && av >= 1 && av <= 12 && bv >= 1900 && bv <= 2099) {
            e = i + 3;
            if (t.isPunctOf(e, u"/-.") && t.isNumber(e + 1) && t[e].start == t[e - 1].end)
                return -1;
        } else if (sep == u'/' && a <= 2 && b <= 2 && monthDay(i, av, bv)) {
            e = i + 3;
        }
        if (e < 0)
            return -1;
        // ISO 8601 glues its time on with a "T".
        if (followedByWordChar(e - 1) && !(t.wordIs(e, { "t" }) && t.isNumber(e + 1) && t[e + 1].start == t[e].end))
            return -1;
        return attachTime(e);
    }

    // "6/14", "since 10/9", "echo 4/91": a month and a day, or a month and a two-digit year, without the
    // year. Blood pressures, strengths, murmur grades, pain scores, fractions and doses share the shape: the
    // words around them, and for a fraction or score shape a word that announces a date, tell them apart.
    bool monthDay(qsizetype i, int m, int d) const
    {
        if (m < 1 || m > 12 || d < 1)
            return false;
        const bool day = d <= 31;
        if (!day && t[i + 2].size() != 2)
            return false;
        // Glued to more numbers or marks: "2+/4", "1/2-1", "5/5.5", "1/2%".
        if (t.valid(i - 1) && t[i - 1].end == t[i].start && t.isPunctOf(i - 1, u"#$+-=<>~^*/"))
            return false;
        const qsizetype after = i + 3;
        if (t.valid(after) && t[after].start == t[i + 2].end
            && (t.isPunctOf(after, u"/+%^*") || (t.isPunctOf(after, u".-,:") && t.isNumber(after + 1))))
            return false;
        if (ratioWordBefore(i) || ratioWordAfter(after))
            return false;
        static constexpr int scores[] = { 2, 3, 4, 5, 6, 8, 10 };
        const bool scoreShape = day && m <= d && std::find(std::begin(scores), std::end(scores), d) != std::end(scores);
        return !scoreShape || dateWordBefore(i) || dateWordNear(i);
    }

    // The word before a number, past blanks and a colon ("BP: 120/80").
    qsizetype wordBefore(qsizetype i) const
    {
        qsizetype j = i - 1;
        if (t.isSpace(j))
            --j;
        if (t.isPunct(j, u':') || t.isPunct(j, u'='))
            j = t.isSpace(j - 1) ? j - 2 : j - 1;
        return t.isWord(j) ? j : -1;
    }

    bool ratioWordBefore(qsizetype i) const
    {
        const qsizetype w = wordBefore(i);
        return w >= 0
            && t.wordIs(w,
                { "bp", "sbp", "dbp", "abp", "nbp", "nibp", "art", "cuff", "strength", "str", "motor", "power", "pain",
                    "cp", "ha", "score", "scale", "gcs", "murmur", "grade", "apgar", "apgars", "peep", "psv", "ps",
                    "cpap", "bipap", "epap", "ipap", "ie", "vent", "ratio", "day", "days", "dose", "doses", "x", "bcx",
                    "cultures", "culture", "bottles", "pupils", "perrl", "perrla", "perl", "dtrs", "reflexes", "tab",
                    "tabs", "take", "ns", "rate", "settings", "ac", "simv", "cmv", "prvc", "vt", "tv", "pulses",
                    "edema", "sem", "hsm", "rated", "rates", "of", "vision", "lochia", "fhr", "fetal", "leak",
                    "leaks" });
    }

    bool ratioWordAfter(qsizetype e) const
    {
        const qsizetype w = t.skipSpace(e);
        return t.isWord(w)
            && t.wordIs(w,
                { "strength", "str", "murmur", "sem", "hsm", "dm", "rub", "ns", "nss", "saline", "tab", "tabs",
                    "tablet", "tablets", "pill", "pills", "dose", "doses", "bottles", "bottle", "sets", "pain", "mg",
                    "mcg", "ml", "cc", "units", "u", "meq", "g", "gm", "mmol", "l", "lpm", "inch", "inches", "cm", "mm",
                    "mmhg", "scale", "score", "grade", "systolic", "diastolic", "holosystolic", "reflexes", "dtrs",
                    "pulses", "power", "motor", "times", "of", "split", "vision", "hearing", "strength", "amp", "amps",
                    "vial", "vials", "puffs", "drops", "gtts", "cup", "cups", "tsp", "tbsp" });
    }

    // A word that announces a date: "on 5/5", "since 1/2", "LBM 3/10".
    bool dateWordBefore(qsizetype i) const
    {
        const qsizetype w = wordBefore(i);
        return w >= 0 && dateWord(w);
    }

    // A word that announces a date a few words before it, in the same clause: "ADMITTED TO CCU 10/10",
    // "STARTED COUMADIN 10/10", "SEEN IN CLINIC 10/10". Only words and blanks lie between.
    bool dateWordNear(qsizetype i) const
    {
        qsizetype j = i - 1;
        for (int words = 0; words < 4 && t.valid(j);) {
            if (t.isSpace(j)) {
                --j;
                continue;
            }
            if (!t.isWord(j))
                return false;
            if (dateWord(j))
                return true;
            ++words;
            --j;
        }
        return false;
    }

    bool dateWord(qsizetype w) const
    {
        return t.wordIs(w,
            { "on", "since", "from", "until", "till", "thru", "through", "by", "dated", "date", "started", "start",
                "admitted", "admit", "adm", "seen", "last", "lbm", "lmp", "dc", "discharged", "transferred", "trans",
                "returned", "due", "scheduled", "sched", "appt", "visit", "dos", "doa", "dob", "surgery", "placed",
                "done", "performed", "echo", "cath", "ct", "mri", "cxr", "ekg", "biopsy", "born", "died", "expired",
                "before", "after", "til", "ending", "ended", "began", "hospitalized", "stopped", "held", "restarted",
                "resumed", "discontinued", "intubated", "extubated", "diagnosed", "transfused", "delivered",
                "clinic" });
    }

    // A four-digit year in a medical history: after a condition, a procedure or an abbreviation in capitals
    // ("MI 1989", "S/P CABG 1978, 1994", "lumpectomy 2018", "dx 2010"), or after another such year.
    bool historyBefore(qsizetype w) const
    {
        if (t.isPunct(w, u',') || t.wordIs(w, { "and" })) {
            qsizetype y = w - 1;
            if (t.isSpace(y))
                --y;
            return t.isNumber(y) && t[y].size() == 4 && t.numberValue(y) >= 1900 && t.numberValue(y) <= 2099;
        }
        if (!t.isWord(w))
            return false;
        if (t.wordIs(w, { "p" }) && t.isPunct(w - 1, u'/') && t.wordIs(w - 2, { "s" }))
            return true; // "s/p 2005"
        if (t.wordIs(w,
                { "hx", "dx", "history", "diagnosed", "placed", "performed", "repaired", "replaced", "removed",
                    "resected", "surgery", "repair", "replacement", "stent", "stents", "stented", "transplant",
                    "transplanted", "amputation", "fracture", "fx", "redo", "cabg", "mi", "cva", "stroke", "tia", "pci",
                    "ptca", "cath", "arrest", "ablation", "pacemaker", "implanted", "chemo", "chemotherapy",
                    "radiation", "xrt", "delivered", "delivery", "hospitalized", "hospitalization", "admission", "quit",
                    "sober" }))
            return true;
        const QStringView word = t.view(w);
        for (const char16_t* ending : { u"ectomy", u"otomy", u"ostomy", u"plasty", u"scopy", u"graphy", u"gram" })
            if (word.size() > 6 && word.endsWith(QStringView(ending), Qt::CaseInsensitive))
                return true;
        // An abbreviation in capitals that is no measurement: "MI", "CABG", "AVR", "TKR".
        return t.isUpperCase(w) && t[w].size() >= 2 && t[w].size() <= 6
            && !t.wordIs(w,
                { "hr", "rr", "bp", "sbp", "dbp", "map", "cvp", "uo", "na", "cl", "hco", "bun", "cr", "glu", "wbc",
                    "hgb", "hct", "plt", "plts", "inr", "ptt", "pt", "mg", "phos", "ca", "ck", "cpk", "ldh", "alt",
                    "ast", "ap", "tbili", "alb", "bnp", "trop", "lac", "fio", "peep", "vt", "tv", "rsbi", "io", "in",
                    "out", "ivf", "wt", "ht", "bmi", "temp", "sat", "sats", "ef", "gcs", "tf", "tfs", "ns", "lr",
                    "kcal", "ml", "cc", "mcg", "units", "id", "mrn", "rm", "room", "bed", "ext", "pager", "pg", "apt",
                    "suite", "ste", "unit", "floor", "box", "po", "iv", "no", "tel", "ph", "fax", "acct", "cpt", "icd",
                    "dx", "lot", "ref", "order", "ord", "qty", "amt", "vol", "dose", "ngt", "ogt", "ett", "cm", "mm",
                    "kg", "lb", "lbs", "oz", "sq", "im", "pr", "sl", "at", "to", "by", "of", "on", "or", "as", "up",
                    "is", "it", "if", "so", "be", "am", "pm", "hrs", "via", "per", "and", "the", "for", "off" });
    }

    // For a date ending before token `to` read as a day and the month at `monthAt`, with no number after the
    // month: the end of the date its month opens on its own, or -1.
    qsizetype dateFromMonthAfterDay(qsizetype monthAt, qsizetype to) const
    {
        for (qsizetype k = monthAt + 1; k < to; ++k)
            if (t.isKind(k, Token::Kind::number))
                return -1;
        return named(monthAt);
    }

    // "May-2021", "May-21", "Jan/2019": a year (or a day) glued to a month by a hyphen or a slash, at `e`
    // right after the month. Returns the end or -1.
    qsizetype yearGluedToMonth(qsizetype e) const
    {
        if (!t.isPunctOf(e, u"-/") || !t.isNumber(e + 1) || t[e].start != t[e - 1].end || t[e + 1].start != t[e].end)
            return -1;
        const qsizetype digits = t[e + 1].size();
        if ((digits != 2 && digits != 4) || followedByWordChar(e + 1))
            return -1;
        if (digits == 4 && (t.numberValue(e + 1) < 1000 || t.numberValue(e + 1) > 2999))
            return -1;
        // "May-21-2020": the day, then the year.
        if (digits == 2 && t.isPunct(e + 2, t.text().at(t[e].start)) && t.isNumber(e + 3)
            && t[e + 2].start == t[e + 1].end && t[e + 3].start == t[e + 2].end)
            return t[e + 3].size() == 4 || t[e + 3].size() == 2 ? e + 4 : -1;
        // Part of a longer run: "Jan-21-3", "May-21.5".
        if (t.isPunctOf(e + 2, u"-/.:") && t.isNumber(e + 3) && t[e + 2].start == t[e + 1].end)
            return -1;
        return e + 2;
    }

    // Month-name forms, optionally led by a weekday. Returns end or -1.
    qsizetype named(qsizetype i) const
    {
        qsizetype s = i;
        qsizetype e = -1;
        bool hadWeekday = false;
        if (weekday(i, true, &e)) {
            hadWeekday = true;
            s = gap(e);
            if (t.wordIs(s, { "the" }))
                s = t.skipSpace(s + 1);
        }
        qsizetype m = -1;
        // Month Day[,] [Year] | Month Year
        if (month(s, &e)) {
            const QStringView w = t.view(s);
            qsizetype d = -1;
            const qsizetype afterMonth = t.skipSpace(e);
            if (const qsizetype glued = yearGluedToMonth(e); glued > 0) {
                m = glued;
            } else if (afterMonth > e || t.isPunct(e, u'.')) {
                if (day(afterMonth, &d)) {
                    m = d;
                    qsizetype y = -1;
                    const qsizetype ys = gap(d);
                    if (year(ys, &y))
                        m = y;
                } else if (year(gap(e), &d)) {
                    m = d;
                }
            }
            // "May", "March" and "Sun" are ordinary words too; a bare month is never a date.
            (void)w;
            if (m < 0)
                return -1;
        } else if (day(s, &e)) {
            // Day [of] Month [Year]; "18. September 1995" writes the day with a full stop.
            const bool dotted = t.isPunct(e, u'.') && t[e].start == t[e - 1].end && t.isSpace(e + 1);
            qsizetype ms = t.skipSpace(dotted ? e + 1 : e);
            if (ms == e && !t.isPunct(e, u'-'))
                return -1;
            if (t.isPunct(ms, u'-'))
                ms = ms + 1;
            if (t.wordIs(ms, { "of" }))
                ms = t.skipSpace(ms + 1);
            qsizetype me = -1;
            if (!month(ms, &me))
                return -1;
            m = me;
            qsizetype y = -1;
            qsizetype ys = t.isPunct(me, u'-') ? me + 1 : gap(me);
            if (year(ys, &y))
                m = y;
            else if (dotted && (t[ms].size() == 3 || t.wordIs(ms, { "may", "march" })))
                return -1; // "counted to 18. May I", "step 3. March on": a sentence ends before the month
            else if (t[ms].size() == 3 && t.wordIs(ms, { "may", "mar", "jun", "jan" }) == false && !hadWeekday) {
                // "5 Dec" alone is fine; nothing to add.
            }
        } else {
            // A weekday alone names no day of the calendar ("seen Monday", "SAT"): no date.
            return -1;
        }
        return attachTime(m);
    }

    // A four-digit year after a word that makes it one.
    qsizetype cuedYear(qsizetype i) const
    {
        if (!t.isNumber(i) || t[i].size() != 4 || precededByWordChar(i))
            return -1;
        const int y = t.numberValue(i);
        if (y < 1900 || y > 2099)
            return -1;
        qsizetype e = i + 1;
        if (followedByWordChar(i))
            return -1;
        // Part of a longer number: "1984-12", "1984.5", "1984,000", "1984%".
        if (t.isPunctOf(e, u"-/.,:%") && t.isNumber(e + 1) && t[e].start == t[i].end)
            return -1;
        if (t.isPunct(e, u'%'))
            return -1;
        if (t.isPunctOf(i - 1, u"-/.,:$#") && t[i - 1].end == t[i].start)
            return -1;
        const qsizetype p = i - 1;
        if (!t.isSpace(p))
            return -1;
        const qsizetype w = p - 1;
        // "at 2030", and "until 2000" or "from 1930" in a note that writes
        // its times in four digits ("0700", "2300"): a time of day.
        if (y % 100 <= 59) {
            if (t.wordIs(w, { "at" }))
                return -1;
            if (t.wordIs(w, { "until", "till", "til", "from", "by", "around" }) && writesClockTimes())
                return -1;
        }
        if (t.wordIs(w,
                { "in", "since", "during", "until", "till", "before", "after", "from", "circa", "year", "early", "late",
                    "mid", "spring", "summer", "autumn", "fall", "winter", "by", "around" })) {
            return e;
        }
        if (historyBefore(w) && !unitAfter(e))
            return e;
        // "the Act of 2001", "Class of 1999", but not "a total of 2000".
        if (t.wordIs(w, { "of" }) && t.isSpace(w - 1) && t.isCapitalised(w - 2))
            return e;
        // "a 1999 Italian film"
        if (t.wordIs(w, { "a", "the" }) && t.isSpace(e) && t.isCapitalised(e + 1))
            return e;
        return -1;
    }

    // Whether the text writes a time of day as four digits that no year or
    // quantity takes: with a leading zero ("0700", "0030"), or an hour from
    // 21 to 23 after a word of time ("until 2300", "at 2145").
    bool writesClockTimes() const
    {
        if (m_clockTimes < 0) {
            m_clockTimes = 0;
            for (qsizetype k = t.nextOfKind(0, Kind::number); k < t.count(); k = t.nextOfKind(k + 1, Kind::number)) {
                if (t[k].size() != 4 || precededByWordChar(k) || followedByWordChar(k))
                    continue;
                const int v = t.numberValue(k);
                if (v % 100 > 59 || v >= 2400)
                    continue;
                if (t.text().at(t[k].start) == u'0'
                    || (v >= 2100 && t.isSpace(k - 1)
                        && t.wordIs(k - 2, { "at", "until", "till", "til", "from", "to", "by", "since" }))) {
                    m_clockTimes = 1;
                    break;
                }
            }
        }
        return m_clockTimes > 0;
    }

    // "1994 cc", "2000 units": a quantity, not a year.
    bool unitAfter(qsizetype e) const
    {
        const qsizetype w = t.skipSpace(e);
        return t.wordIs(w,
            { "cc", "ml", "mg", "mcg", "units", "u", "kcal", "cal", "g", "gm", "meq", "l", "mmol", "cells", "x", "mosm",
                "iu", "ng", "pg" });
    }

    // "MI '89", "REDO '97", "prostate CA'88": an apostrophe and two digits alone stand for a year, also
    // glued to a word (but not to a number: "5'10").
    qsizetype shortYear(qsizetype i) const
    {
        if (!(t.isPunct(i, u'\'') || t.isPunct(i, QChar(0x2019))) || !t.isNumber(i + 1) || t[i + 1].size() != 2
            || t[i + 1].start != t[i].end || followedByWordChar(i + 1)
            || (t.isNumber(i - 1) && t[i - 1].end == t[i].start))
            return -1;
        // "5'10\"", "'12'": heights and quoted numbers.
        if (t.valid(i + 2) && t[i + 2].start == t[i + 1].end && t.isPunctOf(i + 2, u"'\"\u2019\u201D"))
            return -1;
        return i + 2;
    }

    // "CABG 81, Redo CABG 84", "MI 92", "STOPPED SMOKING 62'": two digits after a procedure, a diagnosis
    // or a history word are a year, with an apostrophe after them if there is one. Doses, vitals, lab
    // values and ages share the shape: they follow other words ("HR 81", "Na 38", "age 84"), go on with a
    // mark ("BP 84/50", "K 3.8") or a unit ("stent 18 mm", "smoking 20 years").
    qsizetype historyShortYear(qsizetype i) const
    {
        if (!t.isNumber(i) || t[i].size() != 2 || !t.isSpace(i - 1) || precededByWordChar(i))
            return -1;
        qsizetype e = i + 1;
        if (t.valid(e) && t[e].start == t[i].end) {
            if (t.isPunct(e, u'\'') || t.isPunct(e, QChar(0x2019)))
                ++e;
            else if (t.isWord(e) || t.isNumber(e) || t.isPunctOf(e, u"/%:+-^*")
                || (t.isPunctOf(e, u".,") && t.isNumber(e + 1) && t[e + 1].start == t[e].end))
                return -1;
        }
        if (unitAfter(e) || quantityAfter(e))
            return -1;
        const qsizetype w = i - 2;
        if (historyWord(w))
            return e;
        // "CABG 81, 84": another year of the same list.
        if (t.isPunct(w, u',') || t.wordIs(w, { "and" })) {
            qsizetype y = w - 1;
            if (t.isSpace(y))
                --y;
            if (t.isNumber(y) && t[y].size() == 2 && t.isSpace(y - 1) && historyWord(y - 2))
                return e;
        }
        return -1;
    }

    // A word after which two digits are a year: a procedure, a diagnosis or a word of history.
    bool historyWord(qsizetype w) const
    {
        if (!t.isWord(w))
            return false;
        if (t.wordIs(w, { "p" }) && t.isPunct(w - 1, u'/') && t.wordIs(w - 2, { "s" }))
            return true; // "s/p 05"
        if (t.wordIs(w,
                { "hx", "dx", "history", "diagnosed", "redo", "cabg", "mi", "ami", "nstemi", "stemi", "cva", "tia",
                    "stroke", "pci", "ptca", "stent", "stents", "stented", "avr", "mvr", "tavr", "tavi", "tkr", "thr",
                    "tka", "tha", "orif", "appy", "chole", "ccy", "turp", "cea", "dvt", "arrest", "ablation",
                    "pacemaker", "ppm", "aicd", "cath", "transplant", "transplanted", "amputation", "fracture", "fx",
                    "surgery", "repair", "replacement", "replaced", "removed", "bypass", "chemo", "chemotherapy", "xrt",
                    "radiation", "smoking", "quit", "sober", "etoh", "hospitalized", "hospitalization" }))
            return true;
        const QStringView word = t.view(w);
        for (const char16_t* ending : { u"ectomy", u"otomy", u"ostomy", u"plasty", u"scopy", u"graphy" })
            if (word.size() > 6 && word.endsWith(QStringView(ending), Qt::CaseInsensitive))
                return true;
        return false;
    }

    // "20 years", "40 pack", "12 weeks ago": a count, not a year.
    bool quantityAfter(qsizetype e) const
    {
        const qsizetype w = t.skipSpace(e);
        return t.wordIs(w,
            { "years", "year", "yrs", "yr", "y", "yo", "pack", "packs", "ppd", "py", "pk", "cigs", "cigarettes", "per",
                "a", "days", "day", "d", "weeks", "week", "wks", "wk", "months", "month", "mos", "mo", "hours", "hrs",
                "hr", "min", "mins", "minutes", "times", "ago", "bpm", "beats", "lb", "lbs", "kg", "mm", "cm", "fr",
                "french", "gauge", "ga", "percent", "pts", "patients", "vessel", "vessels", "grafts", "drinks", "beers",
                "oz" });
    }

private:
    const TextTokens& t;
    const CalendarWords& m_words;
    mutable int m_clockTimes = -1; // writesClockTimes(), once known
};

} // namespace

std::vector<DataDetectorMatch> DateRecognizer::find(const TextTokens& t) const
{
    return find(t, CalendarWords(t));
}

std::vector<DataDetectorMatch> DateRecognizer::find(const TextTokens& t, const CalendarWords& words) const
{
    std::vector<DataDetectorMatch> out;
    const Parser p(t, words);
    // Only a number, a month or weekday word, or the apostrophe right before
    // the number of a short year ("'98") starts a date: the scan goes from
    // one of them to the next, the next number and the next such word each
    // found once as it passes them.
    const qsizetype n = t.count();
    const std::vector<std::uint32_t>& calendar = words.englishWords();
    std::size_t nextWord = 0;
    qsizetype number = -1;
    qsizetype i = 0;
    while (i < n) {
        if (number < i)
            number = t.nextOfKind(i, Token::Kind::number);
        while (nextWord < calendar.size() && qsizetype(calendar[nextWord]) < i)
            ++nextWord;
        const qsizetype word = nextWord < calendar.size() ? qsizetype(calendar[nextWord]) : n;
        const qsizetype from = i;
        i = std::min(number, word);
        if (number < n && number - 1 >= from && number - 1 < word && t.isKind(number - 1, Token::Kind::punct))
            i = number - 1;
        if (i >= n)
            break;
        const Token::Kind kind = t.kindAt(i);
        qsizetype e = -1;
        if (kind == Token::Kind::number) {
            // A numeric date goes on with a mark; one that starts with its
            // day has its month within six tokens; a cued year has four digits.
            const qsizetype digits = t[i].size();
            if (t.isKind(i + 1, Token::Kind::punct))
                e = p.numeric(i);
            if (e < 0 && digits <= 2 && p.monthWithin(i + 1, i + 6))
                e = p.named(i);
            if (e < 0 && digits == 4)
                e = p.cuedYear(i);
            if (e < 0 && digits == 2)
                e = p.historyShortYear(i);
        } else if (kind == Token::Kind::word && p.calendarWord(i) != 0 && !p.precededByWordChar(i)) {
            // Only a weekday or a month starts a date with a word.
            e = p.named(i);
        } else if (kind == Token::Kind::punct) {
            e = p.shortYear(i);
        }
        if (e > i) {
            const qsizetype start = t[i].start;
            out.push_back({ DataDetectorMatch::Kind::date, start, t[e - 1].end - start, std::nullopt });
            // "Box 12 March 4, 1961": a day and a month without a year, where the month opens a longer date
            // of its own. Both are reported; where they overlap, the longer is kept.
            if (const qsizetype monthAt = kind == Token::Kind::number ? p.monthIn(i + 1, e) : -1; monthAt >= 0) {
                const qsizetype later = p.dateFromMonthAfterDay(monthAt, e);
                if (later > e) {
                    out.push_back({ DataDetectorMatch::Kind::date, t[monthAt].start,
                        t[later - 1].end - t[monthAt].start, std::nullopt });
                    e = later;
                }
            }
            i = e;
        } else {
            ++i;
        }
    }
    return out;
}

} // namespace veilbrook::detect
