#pragma once

// The runs of digits phone numbers are written in: where one starts, how far
// it reaches, and what the phone library's matcher finds in it.

#include "Text/SharedAnswers.h"
#include "Text/TextTokens.h"

#include <QChar>
#include <QString>
#include <QStringView>

#include <bit>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veilbrook::detect::phone {

inline bool isSeparator(QChar c)
{
    switch (c.unicode()) {
    case ' ':
    case '-':
    case '.':
    case '/':
    case 0xA0:
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
    case 0x202F:
        return true;
    default:
        return false;
    }
}

// A space a run may hold, which parts two words of it.
inline bool isSpaceInRun(QChar c)
{
    return c == u' ' || c == u'\u00A0' || c == u'\u202F';
}

inline char asciiOf(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return char(u);
    if (u == 0xA0 || u == 0x202F)
        return ' ';
    return '-';
}

struct Run {
    qsizetype start;
    qsizetype end; // end of the number itself
    qsizetype extEnd; // end including an extension
    int digits;
    int groups;
    bool plus;
    bool parens;
};

// A run of digits with phone separators, brackets and an optional extension, read no further than `limit`.
inline bool scanRun(const QString& s, qsizetype i, Run* run, qsizetype limit)
{
    const qsizetype n = limit;
    run->start = i;
    run->plus = false;
    run->parens = false;
    run->digits = 0;
    run->groups = 0;
    if (s.at(i) == u'+') {
        run->plus = true;
        ++i;
    }
    qsizetype lastDigitEnd = -1;
    int separatorRun = 0;
    int open = 0;
    while (i < n) {
        const QChar c = s.at(i);
        if (isAsciiDigit(c)) {
            ++run->groups;
            while (i < n && isAsciiDigit(s.at(i))) {
                ++run->digits;
                ++i;
            }
            lastDigitEnd = i;
            separatorRun = 0;
            continue;
        }
        if (c == u'(') {
            if (open > 0)
                break;
            ++open;
            run->parens = true;
        } else if (c == u')') {
            if (open == 0)
                break;
            --open;
        } else if (!isSeparator(c)) {
            break;
        }
        if (++separatorRun > 3)
            break;
        ++i;
    }
    if (lastDigitEnd < 0)
        return false;
    run->end = lastDigitEnd;
    if (open > 0 && lastDigitEnd < n && s.at(lastDigitEnd) == u')')
        run->end = lastDigitEnd + 1;
    run->extEnd = run->end;
    // Extension: "x12", " ext. 12", " #12"
    qsizetype j = run->end;
    while (j < n && s.at(j) == u' ')
        ++j;
    // An extension starts with "e", "x" or "#" in some case; most runs have
    // none of them after.
    const char16_t after = j < n ? s.at(j).unicode() : u' ';
    if (after < 0x80 && (after | 0x20) != u'e' && (after | 0x20) != u'x' && after != u'#')
        return true;
    const QStringView rest = QStringView(s).mid(j, 12);
    qsizetype k = -1;
    if (rest.startsWith(u"ext", Qt::CaseInsensitive)) {
        k = j + 3;
        if (rest.startsWith(u"extension", Qt::CaseInsensitive))
            k = j + 9;
        if (k < n && s.at(k) == u'.')
            ++k;
    } else if (rest.startsWith(u"x", Qt::CaseInsensitive) || rest.startsWith(u"#")) {
        k = j + 1;
    }
    if (k > 0) {
        while (k < n && s.at(k) == u' ')
            ++k;
        qsizetype d = k;
        while (d < n && isAsciiDigit(s.at(d)))
            ++d;
        if (d > k && d - k <= 6 && (d == n || !s.at(d).isLetterOrNumber()))
            run->extEnd = d;
    }
    return true;
}

// A character a run starts with: "(", "+" or a digit.
inline bool startsRunUnit(char16_t c)
{
    return char16_t(c - u'0') < 10 || c == u'+' || c == u'(';
}

// Whether a run starts at `i`: at a digit, or at "+" or "(" before a digit, or at "(+".
inline bool startsRunAt(const QString& s, qsizetype i)
{
    const qsizetype n = s.size();
    const QChar c = s.at(i);
    return isAsciiDigit(c) || ((c == u'+' || c == u'(') && i + 1 < n && isAsciiDigit(s.at(i + 1)))
        || (c == u'(' && i + 2 < n && s.at(i + 1) == u'+');
}

// The first unit at or after i that is "(", "+" or a digit, or n.
inline qsizetype nextRunStart(const char16_t* units, qsizetype i, qsizetype n)
{
#if defined(__SSE2__)
    // Eight units at a time: a digit is a unit that, less '0', lies below 10
    // read as an unsigned number.
    const __m128i zero = _mm_set1_epi16(u'0');
    const __m128i nine = _mm_set1_epi16(9);
    const __m128i plus = _mm_set1_epi16(u'+');
    const __m128i open = _mm_set1_epi16(u'(');
    const __m128i none = _mm_setzero_si128();
    while (i + 8 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i digit = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(v, zero), nine), none);
        const __m128i start = _mm_or_si128(digit, _mm_or_si128(_mm_cmpeq_epi16(v, plus), _mm_cmpeq_epi16(v, open)));
        const int mask = _mm_movemask_epi8(start);
        if (mask != 0)
            return i + std::countr_zero(unsigned(mask)) / 2;
        i += 8;
    }
#endif
    while (i < n && !startsRunUnit(units[i]))
        ++i;
    return i;
}

// What the phone library's matcher finds in a run read in one region, as
// offsets into the run.
using RunMatches = std::vector<std::pair<int, int>>;

// Reads runs with the phone library's matcher. A text often repeats a number
// (a signature under every message, a number quoted back), and a long text is
// read in chunks on several threads, so what was read is kept across calls
// and threads. What the matcher finds depends on the run and the region alone
// (its leniency and tries are fixed below, the library's metadata does not
// change), so the region is part of the key and nothing else needs to be. The
// library's checks a run the matcher turns down falls back on are kept the
// same way.
class RunReader {
public:
    static RunReader& shared();

    RunMatches matches(const std::string& ascii, const std::string& region);

    // What `check` says of a number, kept by `kind` ('+' for possibleAbroad,
    // '0' for validSomewhere): both depend on the number alone.
    bool checked(char kind, const std::string& number, bool (*check)(const std::string&));

private:
    SharedAnswers<RunMatches> m_seen;
    SharedAnswers<bool> m_checked;
};

} // namespace veilbrook::detect::phone
