#include "Text/PhoneNumberRecognizer.h"

#include "Text/PhoneMetadata.h"
#include "Text/PhoneNationalShape.h"
#include "Text/PhoneRunReader.h"
#include "Text/PhoneValidity.h"
#include "Text/TextTokens.h"

#include <QLocale>

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace veilbrook::detect {
namespace {

using namespace phone;
using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberMatcher;
using i18n::phonenumbers::PhoneNumberUtil;

constexpr int kMinDigits = 7;
constexpr int kMaxDigits = 15;
// A run holding no number is read again from its words until this many in a row find none, each time over
// at most this many units: more than the longest number with its separators and an extension.
constexpr int kRereadWords = 16;
constexpr qsizetype kRereadReach = 96;

// Words that, right before or after a number, say it is a phone number.
constexpr std::array<const char*, 34> kCues = { "phone", "telephone", "tel", "ph", "mobile", "mob", "cell", "cellphone",
    "fax", "desk", "office", "home", "work", "direct", "call", "calling", "text", "sms", "whatsapp", "dial", "ring",
    "reach", "contact", "answering", "messages", "pager", "hotline", "helpline", "landline", "telefon", "phones",
    "tele", "voicemail", "registered" };

bool wordCharAt(const QString& s, qsizetype i)
{
    return i >= 0 && i < s.size() && (s.at(i).isLetterOrNumber() || s.at(i) == u'_');
}

// Whether a lower-cased word equals the ASCII word w.
bool lowerEquals(QStringView lower, std::string_view w)
{
    if (lower.size() != qsizetype(w.size()))
        return false;
    for (std::size_t k = 0; k < w.size(); ++k)
        if (lower[qsizetype(k)].unicode() != char16_t(uchar(w[k])))
            return false;
    return true;
}

// The same words in Spanish, French, German, Italian and Portuguese.
constexpr std::u16string_view kLanguageCues[]
    = { u"teléfono", u"telefono", u"tfno", u"tlfno", u"tlf", u"telf", u"móvil", u"movil", u"fijo", u"contacto",
          u"téléphone", u"télephone", u"tél", u"portable", u"telefon", u"handy", u"mobil", u"rufnummer",
          u"telefonnummer", u"cellulare", u"recapito", u"telefone", u"telemóvel", u"celular", u"contato" };

bool isCue(QStringView w)
{
    // Most words have no cue's length, first and last letter.
    static const WordShapes shapes = [] {
        WordShapes out;
        for (const auto cue : kLanguageCues)
            out.add(cue);
        for (const char* cue : kCues)
            out.add(QString::fromLatin1(cue).toStdU16String());
        return out;
    }();
    if (w.isEmpty() || !shapes.mayHold(std::size_t(w.size()), w.front().unicode(), w.back().unicode()))
        return false;
    for (const auto cue : kLanguageCues)
        if (w == QStringView(cue.data(), qsizetype(cue.size())))
            return true;
    return std::any_of(kCues.begin(), kCues.end(), [&](const char* c) { return lowerEquals(w, c); });
}

// Whether the word `word` of the text, lower-cased, is one that `cue` accepts.
// A word of ASCII letters is lower-cased in place, any other through a string.
template <typename Cue> bool lowerWordIs(QStringView word, const Cue& cue)
{
    std::array<char16_t, 16> lower;
    if (word.size() > qsizetype(lower.size())
        || std::any_of(word.begin(), word.end(), [](QChar c) { return c.unicode() >= 0x80; }))
        return cue(QStringView(word.toString().toLower()));
    for (qsizetype k = 0; k < word.size(); ++k) {
        const char16_t u = word[k].unicode();
        lower[size_t(k)] = u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
    }
    return cue(QStringView(lower.data(), word.size()));
}

// Whether one of the words of the text just before start is a cue: up to
// three on the same line, or on the line before when only a label ends it
// ("Phone:\n0123…").
bool cueBefore(const QString& s, qsizetype start)
{
    constexpr int count = 3;
    int words = 0;
    qsizetype i = start;
    int lineBreaks = 0;
    const qsizetype limit = std::max<qsizetype>(0, start - 40);
    while (i > limit && words < count) {
        const QChar c = s.at(i - 1);
        if (isLineBreak(c)) {
            if (++lineBreaks > 1 || words > 0)
                break;
            --i;
            continue;
        }
        if (!c.isLetter()) {
            --i;
            continue;
        }
        qsizetype b = i;
        while (b > limit && s.at(b - 1).isLetter())
            --b;
        if (lowerWordIs(QStringView(s).sliced(b, i - b), [](QStringView w) { return isCue(w); }))
            return true;
        ++words;
        i = b;
    }
    return false;
}

// Whether the word just after end is one that names the kind of line.
bool cueAfter(const QString& s, qsizetype end)
{
    qsizetype i = end;
    while (i < s.size() && (s.at(i) == u' ' || s.at(i) == u'-' || s.at(i) == u'(' || s.at(i) == u','))
        ++i;
    qsizetype e = i;
    while (e < s.size() && s.at(e).isLetter())
        ++e;
    return lowerWordIs(QStringView(s).sliced(i, e - i), [](QStringView after) {
        return after == u"office" || after == u"fax" || after == u"mobile" || after == u"home" || after == u"work"
            || after == u"cell" || after == u"phone" || after == u"tel";
    });
}

bool hasCue(const QString& s, const Run& r)
{
    return cueBefore(s, r.start) || cueAfter(s, r.extEnd);
}

// Four dot-separated groups of at most three digits, each at most 255: an IP
// address ("981.33.40.00" is a Spanish phone number).
bool looksLikeIpAddress(QStringView v)
{
    int parts = 0;
    qsizetype k = 0;
    for (;;) {
        int value = 0;
        qsizetype digits = 0;
        while (k < v.size() && v[k] != u'.') {
            if (!isAsciiDigit(v[k]) || ++digits > 3)
                return false;
            value = value * 10 + (v[k].unicode() - u'0');
            ++k;
        }
        if (digits == 0 || value > 255 || ++parts > 4)
            return false;
        if (k == v.size())
            return parts == 4;
        ++k; // past the dot
    }
}

// Whether `count` ASCII digits start at `at` in v.
bool digitsAt(QStringView v, qsizetype at, qsizetype count)
{
    if (at < 0 || at + count > v.size())
        return false;
    for (qsizetype k = at; k < at + count; ++k)
        if (!isAsciiDigit(v.at(k)))
            return false;
    return true;
}

// How many ASCII digits end just before `end` in v, at most `most`.
qsizetype digitsBefore(QStringView v, qsizetype end, qsizetype most)
{
    qsizetype count = 0;
    while (count < most && end - count > 0 && isAsciiDigit(v.at(end - count - 1)))
        ++count;
    return count;
}

// A clock time of four digits, "0000" to "2359" or "2400".
bool clockTime(QStringView v, qsizetype at)
{
    if (!digitsAt(v, at, 4))
        return false;
    const int hours = (v.at(at).unicode() - u'0') * 10 + (v.at(at + 1).unicode() - u'0');
    const int minutes = (v.at(at + 2).unicode() - u'0') * 10 + (v.at(at + 3).unicode() - u'0');
    return (hours <= 23 && minutes <= 59) || (hours == 24 && minutes == 0);
}

// The figures of a clinical note that a run of digits reads as, where no word
// of contact stands beside it: a shift or time range of two clock times
// ("0700-1900", "(2000-0800)"), a value with a decimal point before a slash
// (blood gases "7.33/46/80/24", blood counts "7.9/23.8"), ranges on both sides
// of a slash (blood pressures "118-142/62-78"), and a number followed by a
// bracket the run does not close ("1480 (2340 on admit)"). A phone number is
// written with none of these; what the phone library's matcher finds in such a
// run is still reported.
bool clinicalFigures(const QString& s, const Run& run)
{
    QStringView v = QStringView(s).mid(run.start, run.end - run.start);
    if (v.startsWith(u'('))
        v = v.mid(1);
    if (v.endsWith(u')'))
        v.chop(1);
    if (v.size() == 9 && clockTime(v, 0) && (v.at(4) == u'-' || v.at(4) == u'\u2013') && clockTime(v, 5))
        return true;
    for (qsizetype k = 0; k < v.size(); ++k) {
        if (v.at(k) != u'/')
            continue;
        // "7.33/", "7.9/": one or two digits, a point, one or two digits.
        const qsizetype fraction = digitsBefore(v, k, 3);
        if (fraction >= 1 && fraction <= 2 && k - fraction - 1 >= 0 && v.at(k - fraction - 1) == u'.') {
            const qsizetype whole = digitsBefore(v, k - fraction - 1, 3);
            if (whole >= 1 && whole <= 2)
                return true;
        }
        // "118-142/62": a range of two or three digits on each side, then the slash.
        const qsizetype high = digitsBefore(v, k, 4);
        if (high >= 2 && high <= 3 && k - high - 1 >= 0 && v.at(k - high - 1) == u'-') {
            const qsizetype low = digitsBefore(v, k - high - 1, 4);
            if (low >= 2 && low <= 3 && k + 1 < v.size() && isAsciiDigit(v.at(k + 1)))
                return true;
        }
    }
    const qsizetype bracket = v.indexOf(u'(');
    return bracket > 0 && !v.mid(bracket).contains(u')') && (run.end >= s.size() || s.at(run.end) != u')');
}

// Countries whose national numbers are commonly written with a trunk "0" or
// an area code in brackets; a number grouped that way is checked against them.
constexpr std::array<const char*, 40> kNationalRegions = { "GB", "IE", "DE", "AT", "CH", "FR", "BE", "NL", "LU", "IT",
    "SE", "FI", "HU", "RO", "BG", "TR", "RU", "UA", "AU", "NZ", "ZA", "IN", "PK", "BR", "AR", "MX", "JP", "KR", "CN",
    "TW", "TH", "MY", "ID", "PH", "IL", "EG", "NG", "KE", "CO", "PE" };

// How many numbers one text may have checked against every country; past it,
// the grouping alone decides, so a long list of numbers stays fast.
constexpr int kCheckBudget = 64;

bool validSomewhere(const std::string& number)
{
    const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
    for (const char* region : kNationalRegions) {
        PhoneNumber parsed;
        if (util.Parse(number, region, &parsed) == PhoneNumberUtil::NO_PARSING_ERROR && validInRegion(parsed, region))
            return true;
    }
    return false;
}

// Whether a number written with "+" is a possible number of its country.
bool possibleAbroad(const std::string& international)
{
    const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
    PhoneNumber parsed;
    return util.Parse(international, "ZZ", &parsed) == PhoneNumberUtil::NO_PARSING_ERROR
        && util.IsPossibleNumber(parsed);
}

// The North American grouping "555-867-5309", "555.867.5309", "555 867 5309"
// (one separator throughout) or "(555) 867-5309", optionally after "1-": a
// phone number by its shape alone, even where the area code is unassigned, as
// in the fictional numbers of examples and training notes.
bool northAmericanShape(QStringView v)
{
    auto digits = [&](qsizetype at, qsizetype count) {
        if (at + count > v.size())
            return false;
        for (qsizetype k = at; k < at + count; ++k)
            if (!isAsciiDigit(v.at(k)))
                return false;
        return true;
    };
    if (v.size() >= 2 && v.at(0) == u'1' && (v.at(1) == u'-' || v.at(1) == u' ' || v.at(1) == u'.'))
        v = v.mid(2);
    if (v.size() == 12 && digits(0, 3) && digits(4, 3) && digits(8, 4)) {
        const QChar sep = v.at(3);
        return (sep == u'-' || sep == u'.' || sep == u' ') && v.at(7) == sep;
    }
    const bool bracketed = v.size() >= 13 && v.at(0) == u'(' && digits(1, 3) && v.at(4) == u')';
    if (!bracketed)
        return false;
    QStringView rest = v.mid(5);
    if (rest.startsWith(u' '))
        rest = rest.mid(1);
    return rest.size() == 8 && digits(0, 3) && (rest.at(3) == u'-' || rest.at(3) == u'.') && digits(4, 4);
}

// The countries whose numbers a paragraph in a language is likely to hold.
// Positions are asked in order: *first is the first span that does not end
// at or before the last one asked, and the spans before it are not read again.
std::vector<const char*> regionsAt(const std::vector<LanguageSpan>& languages, qsizetype at, std::size_t* first)
{
    while (*first < languages.size() && languages[*first].end <= at)
        ++*first;
    for (auto it = languages.begin() + qsizetype(*first); it != languages.end(); ++it) {
        const LanguageSpan& span = *it;
        if (at < span.start || at >= span.end)
            continue;
        switch (span.language) {
        case Language::spanish:
            return { "ES" };
        case Language::french:
            return { "FR", "BE", "CH", "LU" };
        case Language::german:
            return { "DE", "AT", "CH" };
        case Language::italian:
            return { "IT", "CH" };
        case Language::portuguese:
            return { "PT", "BR" };
        case Language::english:
            break;
        }
        break;
    }
    return {};
}

} // namespace

PhoneNumberRecognizer::PhoneNumberRecognizer(std::string region, std::vector<LanguageSpan> languages)
    : m_region(std::move(region))
    , m_languages(std::move(languages))
{
}

std::string PhoneNumberRecognizer::defaultRegion()
{
    const QString name = QLocale::system().name(); // "en_GB"
    const qsizetype underscore = name.indexOf(u'_');
    if (underscore > 0) {
        const std::string region = name.mid(underscore + 1, 2).toUpper().toStdString();
        if (supportedRegion(region))
            return region;
    }
    return "US";
}

void PhoneNumberRecognizer::prepare(const std::string& region)
{
    // The matcher's patterns are compiled for the first matcher made.
    const PhoneNumberMatcher matcher(
        *PhoneNumberUtil::GetInstance(), std::string(), region, PhoneNumberMatcher::VALID, 16);
    NationalShape::forRegion(region);
}

std::vector<DataDetectorMatch> PhoneNumberRecognizer::find(const QString& s) const
{
    std::vector<DataDetectorMatch> out;
    RunReader& reader = RunReader::shared();
    const qsizetype n = s.size();
    int checks = 0;
    std::size_t firstSpan = 0; // see regionsAt
    const char16_t* const text = QStringView(s).utf16();

    // Whether the run holds a phone number; those it holds are added to `out`. With `libraryOnly`, only as
    // the phone library's matcher finds them, not on the checks that take a whole run.
    const auto numbersIn = [&](const Run& run, bool libraryOnly) {
        if (run.digits < kMinDigits || run.digits > kMaxDigits || wordCharAt(s, run.extEnd)
            || (run.extEnd == run.end && run.end < n && s.at(run.end) == u'@'))
            return false;
        const QStringView number = QStringView(s).mid(run.start, run.end - run.start);
        if (looksLikeIpAddress(number))
            return false;
        // One UTF-16 unit per byte, so the matcher's offsets are offsets into the run.
        std::string ascii;
        ascii.reserve(size_t(run.extEnd - run.start));
        for (qsizetype k = run.start; k < run.extEnd; ++k)
            ascii.push_back(asciiOf(s.at(k)));

        bool matched = false;
        for (const auto& [start, length] : reader.matches(ascii, m_region)) {
            out.push_back({ DataDetectorMatch::Kind::phoneNumber, run.start + start, length, std::nullopt });
            matched = true;
        }
        if (matched)
            return true;
        // In a paragraph of another language: the national formats of its countries.
        for (const char* region : regionsAt(m_languages, run.start, &firstSpan)) {
            for (const auto& [start, length] : reader.matches(ascii, region)) {
                out.push_back({ DataDetectorMatch::Kind::phoneNumber, run.start + start, length, std::nullopt });
                matched = true;
            }
            if (matched)
                return true;
        }
        if (libraryOnly || (clinicalFigures(s, run) && !hasCue(s, run)))
            return false;

        bool accept = (hasCue(s, run) && run.groups <= 6) || northAmericanShape(number);
        // Written for dialling from abroad ("+44 …", "00 44 …", "001-…"): any country.
        if (!accept && (run.plus || s.at(run.start) == u'0')) {
            std::string international(ascii.data(), size_t(run.end - run.start));
            if (!run.plus && international.rfind("00", 0) == 0)
                international.replace(0, 2, "+");
            if (international.front() == '+')
                accept = reader.checked('+', international, possibleAbroad);
        }
        if (!accept && run.groups >= 2 && run.digits >= 8 && run.digits <= 13) {
            const QChar first = s.at(run.start);
            const bool nationalShape = first == u'0' || run.parens;
            if (nationalShape)
                accept = checks++ >= kCheckBudget
                    || reader.checked('0', std::string(ascii.data(), size_t(run.end - run.start)), validSomewhere);
        }
        if (accept)
            out.push_back({ DataDetectorMatch::Kind::phoneNumber, run.start, run.extEnd - run.start, std::nullopt });
        return accept;
    };

    qsizetype i = 0;
    while (i < n) {
        // Most characters start no run.
        i = nextRunStart(text, i, n);
        if (i == n)
            break;
        if (!startsRunAt(s, i) || wordCharAt(s, i - 1)) {
            ++i;
            continue;
        }
        Run run;
        if (!scanRun(s, i, &run, n)) {
            ++i;
            continue;
        }
        i = std::max(run.extEnd, i + 1);
        if (numbersIn(run, false) || run.digits <= kMinDigits)
            continue;
        // A phone number may start such a run and another number follow it ("(415) 555-0132 2269"): the run
        // is read again up to each of its spaces while that part could still be one number. A part cut short
        // is taken only where the phone library finds a number in it.
        qsizetype from = run.start + 1; // where its later words are read again from
        for (qsizetype k = run.start + 1; k < run.end; ++k) {
            if (!isSpaceInRun(s.at(k - 1)) || isSpaceInRun(s.at(k)))
                continue;
            Run head;
            if (!scanRun(s, run.start, &head, k) || head.digits > kMaxDigits)
                break;
            if (numbersIn(head, true)) {
                from = head.extEnd;
                break;
            }
        }
        // A number written just before a phone number, with only a space between them, joins it into one
        // run that holds no number as a whole ("DOB 03/04/1961 (415) 555-0132", "MRN 12345678 (415)
        // 555-0132"). Such a run is read again from each word in it, each time no further than a phone
        // number reaches. A reading that finds a number goes on after it; one that finds none counts, and
        // so many in a row end the run's reading, which keeps the work on any run a bounded multiple of its
        // length.
        int missed = 0;
        for (qsizetype k = from; k < run.end && missed < kRereadWords; ++k) {
            if (!isSpaceInRun(s.at(k - 1)) || !startsRunAt(s, k))
                continue;
            Run word;
            if (scanRun(s, k, &word, std::min(n, k + kRereadReach)) && numbersIn(word, false)) {
                k = std::max(k, word.extEnd - 1);
                missed = 0;
            } else {
                ++missed;
            }
        }
    }
    return out;
}

} // namespace veilbrook::detect
