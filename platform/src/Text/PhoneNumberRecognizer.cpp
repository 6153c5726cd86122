#include "Text/PhoneNumberRecognizer.h"

#include "Text/TextTokens.h"

#include <QLocale>

#include <phonenumbers/phonemetadata.pb.h>
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <bit>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The phone library's compiled metadata, exported by it but declared in no
// public header.
namespace i18n::phonenumbers {
const void* metadata_get();
int metadata_size();
} // namespace i18n::phonenumbers

namespace veilbrook::detect {
namespace {

using i18n::phonenumbers::PhoneMetadata;
using i18n::phonenumbers::PhoneMetadataCollection;
using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberMatch;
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

bool isSeparator(QChar c)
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
bool isSpaceInRun(QChar c)
{
    return c == u' ' || c == u'\u00A0' || c == u'\u202F';
}

char asciiOf(QChar c)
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
bool scanRun(const QString& s, qsizetype i, Run* run, qsizetype limit)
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
bool startsRunUnit(char16_t c)
{
    return char16_t(c - u'0') < 10 || c == u'+' || c == u'(';
}

// Whether a run starts at `i`: at a digit, or at "+" or "(" before a digit, or at "(+".
bool startsRunAt(const QString& s, qsizetype i)
{
    const qsizetype n = s.size();
    const QChar c = s.at(i);
    return isAsciiDigit(c) || ((c == u'+' || c == u'(') && i + 1 < n && isAsciiDigit(s.at(i + 1)))
        || (c == u'(' && i + 2 < n && s.at(i + 1) == u'+');
}

// The first unit at or after i that is "(", "+" or a digit, or n.
qsizetype nextRunStart(const char16_t* units, qsizetype i, qsizetype n)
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

// Countries whose national numbers are commonly written with a trunk "0" or
// an area code in brackets; a number grouped that way is checked against them.
constexpr std::array<const char*, 40> kNationalRegions = { "GB", "IE", "DE", "AT", "CH", "FR", "BE", "NL", "LU", "IT",
    "SE", "FI", "HU", "RO", "BG", "TR", "RU", "UA", "AU", "NZ", "ZA", "IN", "PK", "BR", "AR", "MX", "JP", "KR", "CN",
    "TW", "TH", "MY", "ID", "PH", "IL", "EG", "NG", "KE", "CO", "PE" };

// How many numbers one text may have checked against every country; past it,
// the grouping alone decides, so a long list of numbers stays fast.
constexpr int kCheckBudget = 64;

bool validInRegion(const PhoneNumber& number, const std::string& region);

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

// Reads the protocol-buffer wire format the phone library's metadata is
// stored in, one field at a time. Any damage ends the reading as failed.
class WireReader {
public:
    explicit WireReader(std::string_view bytes)
        : m_at(bytes.data())
        , m_end(bytes.data() + bytes.size())
    {
    }

    bool failed() const { return m_failed; }
    bool atEnd() const { return m_at == m_end; }

    // The next field's number and wire type; false at the end or on damage.
    bool next(uint32_t* field, uint32_t* wireType)
    {
        uint64_t tag = 0;
        if (m_failed || m_at == m_end || !varint(&tag))
            return false;
        *field = uint32_t(tag >> 3);
        *wireType = uint32_t(tag & 7);
        return true;
    }

    bool varint(uint64_t* value)
    {
        *value = 0;
        for (int shift = 0; shift < 64 && m_at != m_end; shift += 7) {
            const auto byte = uint8_t(*m_at++);
            *value |= uint64_t(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                return true;
        }
        return fail();
    }

    bool bytes(std::string_view* value)
    {
        uint64_t length = 0;
        if (!varint(&length) || length > uint64_t(m_end - m_at))
            return fail();
        *value = std::string_view(m_at, size_t(length));
        m_at += length;
        return true;
    }

    bool skip(uint32_t wireType)
    {
        uint64_t ignored = 0;
        std::string_view skipped;
        switch (wireType) {
        case 0:
            return varint(&ignored);
        case 1:
            return advance(8);
        case 2:
            return bytes(&skipped);
        case 5:
            return advance(4);
        default:
            return fail();
        }
    }

private:
    const char* m_at;
    const char* m_end;
    bool m_failed = false;

    bool advance(size_t count)
    {
        if (count > size_t(m_end - m_at))
            return fail();
        m_at += count;
        return true;
    }

    bool fail()
    {
        m_failed = true;
        return false;
    }
};

// One region of the phone library's metadata, as found by skimming it: the
// whole of it is parsed only for the few regions a shape is made for
// (parsing all of it costs as much as detecting a page).
struct RegionEntry {
    std::string id;
    int countryCode = 0;
    bool mainForCode = false;
    std::string_view bytes;
};

// Empty when the metadata cannot be read: then no region has a shape.
const std::vector<RegionEntry>& regionEntries()
{
    static const std::vector<RegionEntry> entries = [] {
        std::vector<RegionEntry> all;
        const auto* data = static_cast<const char*>(i18n::phonenumbers::metadata_get());
        const int size = i18n::phonenumbers::metadata_size();
        if (!data || size < 0)
            return all;
        WireReader collection(std::string_view(data, size_t(size)));
        uint32_t field = 0;
        uint32_t wireType = 0;
        while (collection.next(&field, &wireType)) {
            if (field != PhoneMetadataCollection::kMetadataFieldNumber || wireType != 2) {
                collection.skip(wireType);
                continue;
            }
            RegionEntry entry;
            if (!collection.bytes(&entry.bytes))
                break;
            WireReader region(entry.bytes);
            while (region.next(&field, &wireType)) {
                uint64_t value = 0;
                std::string_view text;
                if (field == PhoneMetadata::kIdFieldNumber && wireType == 2 && region.bytes(&text))
                    entry.id.assign(text);
                else if (field == PhoneMetadata::kCountryCodeFieldNumber && wireType == 0 && region.varint(&value))
                    entry.countryCode = int(int32_t(uint32_t(value)));
                else if (field == PhoneMetadata::kMainCountryForCodeFieldNumber && wireType == 0
                    && region.varint(&value))
                    entry.mainForCode = value != 0;
                else
                    region.skip(wireType);
            }
            if (region.failed())
                return std::vector<RegionEntry>();
            all.push_back(std::move(entry));
        }
        if (collection.failed())
            return std::vector<RegionEntry>();
        return all;
    }();
    return entries;
}

// Whether the phone library knows the region. It reads every region of its
// metadata but "ZZ", which stands for none, and "001", which stands for
// numbers of no country.
bool supportedRegion(const std::string& region)
{
    if (region == "ZZ" || region == "001")
        return false;
    const std::vector<RegionEntry>& entries = regionEntries();
    return std::any_of(entries.begin(), entries.end(), [&](const RegionEntry& e) { return e.id == region; });
}

// The region the phone library takes for numbers of a country code: of the
// regions of that code in the order of its metadata, the last one marked as
// the code's main country, else the first ("ZZ" when there is none).
std::string mainRegionFor(int countryCode)
{
    std::string main;
    for (const RegionEntry& e : regionEntries()) {
        if (e.countryCode != countryCode || e.id == "ZZ")
            continue;
        if (main.empty() || e.mainForCode)
            main = e.id;
    }
    return main.empty() ? std::string("ZZ") : main;
}

// What the shapes below need to know of a region.
struct RegionFacts {
    std::string id;
    int countryCode = 0;
    std::string internationalPrefix;
    std::string nationalPrefixForParsing;
    bool rewritesNationalNumber = false;
    std::optional<std::string> generalPattern;
    std::vector<int> generalLengths;
};

// Reads a number description from its metadata: as in a full parse, a
// description given twice is merged, its pattern keeping the last value and
// its lengths gathered, packed or not. False when it cannot be read.
bool readDescription(std::string_view bytes, std::optional<std::string>* pattern, std::vector<int>* lengths)
{
    using i18n::phonenumbers::PhoneNumberDesc;
    WireReader reader(bytes);
    uint32_t field = 0;
    uint32_t wireType = 0;
    while (reader.next(&field, &wireType)) {
        uint64_t value = 0;
        std::string_view part;
        if (field == PhoneNumberDesc::kNationalNumberPatternFieldNumber && wireType == 2 && reader.bytes(&part)) {
            *pattern = std::string(part);
        } else if (field == PhoneNumberDesc::kPossibleLengthFieldNumber && wireType == 0 && reader.varint(&value)) {
            lengths->push_back(int(int32_t(uint32_t(value))));
        } else if (field == PhoneNumberDesc::kPossibleLengthFieldNumber && wireType == 2 && reader.bytes(&part)) {
            WireReader packed(part);
            while (!packed.atEnd()) {
                if (!packed.varint(&value))
                    return false;
                lengths->push_back(int(int32_t(uint32_t(value))));
            }
        } else {
            reader.skip(wireType);
        }
    }
    return !reader.failed();
}

// Reads the facts of one region from its metadata, skimming the fields the
// shapes use rather than parsing the whole region (its formats and number
// types are most of it). As in a full parse, a field given twice keeps its
// last value, the general description's parts are merged and its lengths
// gathered, packed or not. False when the region cannot be read.
bool readRegionFacts(std::string_view bytes, RegionFacts* r)
{
    using i18n::phonenumbers::PhoneNumberDesc;
    WireReader region(bytes);
    uint32_t field = 0;
    uint32_t wireType = 0;
    while (region.next(&field, &wireType)) {
        uint64_t value = 0;
        std::string_view text;
        if (field == PhoneMetadata::kIdFieldNumber && wireType == 2 && region.bytes(&text)) {
            r->id.assign(text);
        } else if (field == PhoneMetadata::kCountryCodeFieldNumber && wireType == 0 && region.varint(&value)) {
            r->countryCode = int(int32_t(uint32_t(value)));
        } else if (field == PhoneMetadata::kInternationalPrefixFieldNumber && wireType == 2 && region.bytes(&text)) {
            r->internationalPrefix.assign(text);
        } else if (field == PhoneMetadata::kNationalPrefixForParsingFieldNumber && wireType == 2
            && region.bytes(&text)) {
            r->nationalPrefixForParsing.assign(text);
        } else if (field == PhoneMetadata::kNationalPrefixTransformRuleFieldNumber && wireType == 2
            && region.bytes(&text)) {
            r->rewritesNationalNumber = true;
        } else if (field == PhoneMetadata::kGeneralDescFieldNumber && wireType == 2 && region.bytes(&text)) {
            if (!readDescription(text, &r->generalPattern, &r->generalLengths))
                return false;
        } else {
            region.skip(wireType);
        }
    }
    return !region.failed();
}

// The regions of a country code, in the order of the metadata; nothing
// when one of them cannot be read.
std::optional<std::vector<RegionFacts>> regionsOfCode(int countryCode)
{
    std::vector<RegionFacts> regions;
    for (const RegionEntry& e : regionEntries()) {
        if (e.countryCode != countryCode)
            continue;
        RegionFacts r;
        if (!readRegionFacts(e.bytes, &r))
            return std::nullopt;
        regions.push_back(std::move(r));
    }
    return regions;
}

// How many answers of the phone library are kept, of each kind.
constexpr size_t kMaxRemembered = 4096;

// Answers of the phone library by key, kept for every thread: a long text is
// read in chunks on several threads, and a number met in one chunk is often
// met again in another. The answers are spread over shards by the key's
// hash, each with its own lock, so threads seldom wait for one another; a
// shard holds its share of kMaxRemembered answers and is emptied when full.
// An answer is worked out outside the lock, so two threads may both work out
// the same one; it is the same answer either way.
template <typename Answer> class SharedAnswers {
public:
    std::optional<Answer> find(const std::string& key)
    {
        Shard& shard = shardOf(key);
        const std::lock_guard lock(shard.lock);
        if (const auto seen = shard.answers.find(key); seen != shard.answers.end())
            return seen->second;
        return std::nullopt;
    }

    void keep(std::string key, const Answer& answer)
    {
        Shard& shard = shardOf(key);
        const std::lock_guard lock(shard.lock);
        if (shard.answers.size() >= kMaxRemembered / kShards)
            shard.answers.clear();
        shard.answers.emplace(std::move(key), answer);
    }

private:
    static constexpr size_t kShards = 16;

    struct alignas(64) Shard {
        std::mutex lock;
        std::unordered_map<std::string, Answer> answers;
    };

    Shard& shardOf(const std::string& key)
    {
        // The high bits pick the shard; the map's buckets go by the low ones.
        const size_t hash = std::hash<std::string>()(key);
        return m_shards[(hash >> (8 * sizeof(size_t) - 4)) % kShards];
    }

    std::array<Shard, kShards> m_shards;
};

// Whether the phone library holds a national significant number valid for a
// country code, worked out from the library's own metadata the way its
// IsValidNumber does, without asking it: the library walks every region of a
// shared code and builds a matcher for each pattern it tries, which makes it
// slow. The regions of the code are taken in the library's order; the first
// whose leading digits begin the number, or, for a region without leading
// digits, that has a type for the number, is the number's region (a code of
// one region needs neither), and the number is valid when it has a type
// there. It has one when it matches the general description and one of the
// type descriptions (mobile only where its pattern differs from fixed line's);
// a description matches when it allows the number's length, if it lists
// lengths, and its pattern, if any, matches the whole number. Patterns are
// compiled the way the library compiles them, when first needed; each thread
// keeps its matchers. Codes this cannot be worked out for are left to the
// library.
class CodeValidity {
public:
    // Null: ask the library.
    static const CodeValidity* forCode(int countryCode)
    {
        static std::mutex mutex;
        // Kept to the end of the process: threads' matchers refer to its patterns.
        static auto* const codes = new std::map<int, std::unique_ptr<CodeValidity>>();
        const std::lock_guard lock(mutex);
        const auto [it, added] = codes->try_emplace(countryCode);
        if (added)
            it->second = make(countryCode);
        return it->second.get();
    }

    // Empty when the patterns cannot be run: ask the library.
    std::optional<bool> valid(std::string_view nationalNumber) const
    {
        Run run = start(nationalNumber);
        if (m_regions.size() == 1)
            return run.hasType(m_regions.front());
        for (size_t k = 0; k < m_regions.size(); ++k) {
            const Region& region = m_regions[k];
            if (region.anyLeadingDigits >= 0) {
                // None of the regions up to blockEnd can be the number's.
                const std::optional<bool> any = run.matches(region.anyLeadingDigits, false);
                if (!any)
                    return std::nullopt;
                if (!*any) {
                    k = region.blockEnd - 1;
                    continue;
                }
            }
            if (region.leadingDigits >= 0) {
                const std::optional<bool> begins = run.matches(region.leadingDigits, false);
                if (!begins)
                    return std::nullopt;
                if (*begins)
                    return run.hasType(region);
                continue;
            }
            const std::optional<bool> typed = run.hasType(region);
            if (!typed || *typed)
                return typed;
        }
        return false;
    }

    // As the library's IsValidNumberForRegion for a number of this code and
    // one of its regions; empty for a region of another code (the library
    // turns the number down) or when the patterns cannot be run.
    std::optional<bool> validInRegion(std::string_view nationalNumber, const std::string& id) const
    {
        const auto region
            = std::find_if(m_regions.begin(), m_regions.end(), [&](const Region& r) { return r.id == id; });
        if (region == m_regions.end())
            return std::nullopt;
        return start(nationalNumber).hasType(*region);
    }

private:
    struct Desc {
        std::string pattern; // while read
        std::vector<int> lengths; // empty: any
        int index = -1; // of the pattern; -1: none, nothing matches
    };

    struct Region {
        std::string id;
        int countryCode = 0;
        Desc general;
        std::vector<Desc> types; // every type but mobile
        Desc mobile;
        bool sameMobileAndFixedLine = false;
        std::optional<std::string> leadingDigitsPattern; // while read
        int leadingDigits = -1; // of the pattern; -1: none
        // At the first of several regions in a row with leading digits: the
        // alternation of their patterns, and the index past the last of them.
        int anyLeadingDigits = -1;
        size_t blockEnd = 0;
    };

    struct Matchers {
        icu::UnicodeString subject;
        std::vector<std::unique_ptr<icu::RegexMatcher>> byPattern;
    };

    // One number being checked on one thread.
    struct Run {
        const CodeValidity* code;
        Matchers* matchers;
        int length;

        // Whole: as the library's full match; else as its match at the start.
        std::optional<bool> matches(int index, bool whole)
        {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::RegexMatcher>& matcher = matchers->byPattern[size_t(index)];
            if (!matcher) {
                const icu::RegexPattern* pattern = code->pattern(index);
                if (!pattern)
                    return std::nullopt;
                matcher.reset(pattern->matcher(status));
                if (U_FAILURE(status) || !matcher) {
                    matcher.reset();
                    return std::nullopt;
                }
            }
            matcher->reset(matchers->subject);
            const bool found = whole ? matcher->matches(status) : matcher->lookingAt(status);
            if (U_FAILURE(status))
                return std::nullopt;
            return found;
        }

        std::optional<bool> matchesDesc(const Desc& desc)
        {
            if (!desc.lengths.empty()
                && std::find(desc.lengths.begin(), desc.lengths.end(), length) == desc.lengths.end())
                return false;
            if (desc.index < 0)
                return false;
            return matches(desc.index, true);
        }

        std::optional<bool> hasType(const Region& region)
        {
            const std::optional<bool> general = matchesDesc(region.general);
            if (!general || !*general)
                return general;
            for (const Desc& type : region.types) {
                const std::optional<bool> typed = matchesDesc(type);
                if (!typed || *typed)
                    return typed;
            }
            if (region.sameMobileAndFixedLine)
                return false;
            return matchesDesc(region.mobile);
        }
    };

    int m_countryCode = 0;
    std::vector<Region> m_regions;
    std::vector<std::string> m_patternTexts;

    Run start(std::string_view nationalNumber) const
    {
        thread_local std::map<int, Matchers> perThread;
        Matchers& matchers = perThread[m_countryCode];
        if (matchers.byPattern.empty())
            matchers.byPattern.resize(m_patterns.size());
        matchers.subject = icu::UnicodeString(nationalNumber.data(), int32_t(nationalNumber.size()), US_INV);
        return Run { this, &matchers, int(nationalNumber.size()) };
    }
    mutable std::mutex m_compileMutex;
    mutable std::vector<std::unique_ptr<icu::RegexPattern>> m_patterns;
    mutable std::vector<bool> m_compileFailed;

    // Compiled when first needed, as the library compiles it; null when it
    // does not compile.
    const icu::RegexPattern* pattern(int index) const
    {
        const std::lock_guard lock(m_compileMutex);
        std::unique_ptr<icu::RegexPattern>& compiled = m_patterns[size_t(index)];
        if (!compiled && !m_compileFailed[size_t(index)]) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError parse;
            compiled.reset(icu::RegexPattern::compile(
                icu::UnicodeString::fromUTF8(m_patternTexts[size_t(index)]), 0, parse, status));
            if (U_FAILURE(status) || !compiled) {
                compiled.reset();
                m_compileFailed[size_t(index)] = true;
            }
        }
        return compiled.get();
    }

    static bool readDesc(std::string_view bytes, Desc* desc)
    {
        std::optional<std::string> pattern;
        if (!readDescription(bytes, &pattern, &desc->lengths))
            return false;
        if (pattern)
            desc->pattern = std::move(*pattern);
        return true;
    }

    static bool readRegion(std::string_view bytes, Region* r)
    {
        // The type descriptions the library checks besides mobile.
        static const std::array<int, 9> kTypes = { PhoneMetadata::kPremiumRateFieldNumber,
            PhoneMetadata::kTollFreeFieldNumber, PhoneMetadata::kSharedCostFieldNumber, PhoneMetadata::kVoipFieldNumber,
            PhoneMetadata::kPersonalNumberFieldNumber, PhoneMetadata::kPagerFieldNumber, PhoneMetadata::kUanFieldNumber,
            PhoneMetadata::kVoicemailFieldNumber, PhoneMetadata::kFixedLineFieldNumber };
        r->types.assign(kTypes.size(), Desc());
        WireReader region(bytes);
        uint32_t field = 0;
        uint32_t wireType = 0;
        while (region.next(&field, &wireType)) {
            uint64_t value = 0;
            std::string_view text;
            const auto type = std::find(kTypes.begin(), kTypes.end(), int(field));
            if (field == PhoneMetadata::kIdFieldNumber && wireType == 2 && region.bytes(&text)) {
                r->id.assign(text);
            } else if (field == PhoneMetadata::kCountryCodeFieldNumber && wireType == 0 && region.varint(&value)) {
                r->countryCode = int(int32_t(uint32_t(value)));
            } else if (field == PhoneMetadata::kSameMobileAndFixedLinePatternFieldNumber && wireType == 0
                && region.varint(&value)) {
                r->sameMobileAndFixedLine = value != 0;
            } else if (field == PhoneMetadata::kLeadingDigitsFieldNumber && wireType == 2 && region.bytes(&text)) {
                r->leadingDigitsPattern = std::string(text);
            } else if (field == PhoneMetadata::kGeneralDescFieldNumber && wireType == 2 && region.bytes(&text)) {
                if (!readDesc(text, &r->general))
                    return false;
            } else if (field == PhoneMetadata::kMobileFieldNumber && wireType == 2 && region.bytes(&text)) {
                if (!readDesc(text, &r->mobile))
                    return false;
            } else if (type != kTypes.end() && wireType == 2 && region.bytes(&text)) {
                if (!readDesc(text, &r->types[size_t(type - kTypes.begin())]))
                    return false;
            } else {
                region.skip(wireType);
            }
        }
        return !region.failed();
    }

    static std::unique_ptr<CodeValidity> make(int countryCode)
    {
        std::list<std::string> ids;
        PhoneNumberUtil::GetInstance()->GetRegionCodesForCountryCallingCode(countryCode, &ids);
        if (ids.empty())
            return nullptr;
        auto code = std::make_unique<CodeValidity>();
        code->m_countryCode = countryCode;
        std::map<std::string, int> indexOf;
        auto add = [&](const std::string& text) {
            const auto [it, added] = indexOf.try_emplace(text, int(code->m_patternTexts.size()));
            if (added)
                code->m_patternTexts.push_back(text);
            return it->second;
        };
        for (const std::string& id : ids) {
            // Regions of no country are kept by code, not by name.
            if (id == "001" || id == "ZZ")
                return nullptr;
            const RegionEntry* found = nullptr;
            for (const RegionEntry& e : regionEntries()) {
                if (e.id != id)
                    continue;
                if (found)
                    return nullptr;
                found = &e;
            }
            Region region;
            if (!found || !readRegion(found->bytes, &region) || region.id != id || region.countryCode != countryCode)
                return nullptr;
            for (Desc* desc : { &region.general, &region.mobile }) {
                if (!desc->pattern.empty())
                    desc->index = add(desc->pattern);
            }
            for (Desc& desc : region.types) {
                if (!desc.pattern.empty())
                    desc.index = add(desc.pattern);
            }
            if (region.leadingDigitsPattern)
                region.leadingDigits = add(*region.leadingDigitsPattern);
            code->m_regions.push_back(std::move(region));
        }
        // Regions in a row with leading digits are passed over at once when
        // none of their patterns begins the number: an alternation begins it
        // exactly when one of its parts does. Only patterns of digits,
        // classes, groups and counts are joined (no anchors, flags, back
        // references or looking around, which joining could change).
        const auto joinable = [](const std::string& pattern) {
            int depth = 0; // of groups, which must close where they open
            bool inClass = false;
            for (size_t k = 0; k < pattern.size(); ++k) {
                const char c = pattern[k];
                if (c >= '0' && c <= '9') {
                    continue;
                } else if (c == '\\') {
                    if (++k == pattern.size() || pattern[k] != 'd')
                        return false;
                } else if (inClass) {
                    if (c == ']')
                        inClass = false;
                    else if (c != '-')
                        return false;
                } else if (c == '[') {
                    inClass = true;
                } else if (c == '(') {
                    ++depth;
                    if (pattern.compare(k + 1, 1, "?") == 0) {
                        if (pattern.compare(k + 1, 2, "?:") != 0)
                            return false;
                        k += 2;
                    }
                } else if (c == ')') {
                    if (--depth < 0)
                        return false;
                } else if (std::string_view("|?{},*+").find(c) == std::string_view::npos) {
                    return false;
                }
            }
            return depth == 0 && !inClass;
        };
        std::vector<Region>& regions = code->m_regions;
        for (size_t first = 0; first < regions.size();) {
            size_t end = first;
            std::string any;
            bool join = true;
            while (end < regions.size() && regions[end].leadingDigitsPattern) {
                const std::string& pattern = *regions[end].leadingDigitsPattern;
                join = join && joinable(pattern);
                any += (any.empty() ? "" : "|") + std::string("(?:") + pattern + ")";
                ++end;
            }
            if (end - first >= 2 && join) {
                regions[first].anyLeadingDigits = add(any);
                regions[first].blockEnd = end;
            }
            first = std::max(end, first + 1);
        }
        code->m_patterns.resize(code->m_patternTexts.size());
        code->m_compileFailed.assign(code->m_patternTexts.size(), false);
        return code;
    }
};

// What the phone library's matcher needs before it can accept a number
// written without "+" in one region: read that way, a number belongs to the
// region's country code and is valid there, and its national significant
// number is a window of the run's digits that ends where a group of digits
// ends and starts where a candidate of the matcher starts or just after a
// prefix the library strips (the matcher's candidates and extensions begin
// and end at the characters between groups). A candidate starts at the first
// group or after a "#" its pattern does not cross; one the library turns
// down is split into smaller ones after a slash, at a bracket, after full
// stops or after spaces (a hyphen splits only next to a space), so a group
// after a hyphen, closing bracket or "x" alone starts none
// ("001-518-640-0854" is read whole or not at all). The prefixes are the country code and the national
// prefixes, each a fixed string of digits here, and the library strips one
// only from digits that begin with it, so a window starts after a prefix only
// where the group holds that prefix. A run without such a window holds no
// valid number for the matcher, so it is not handed to it.
// A run written with "+" may also be read as the library reads such a
// number: a country code off the front of its digits (separators and
// brackets are dropped first, "+41 (0)85 …" reads "41085…"), then the
// national number, without the national prefix of the code's main country
// where it begins with it, checked against the shape of that country.
// An extension marked by a lone "x" is either taken off by the library or
// dropped like a separator; either way the "x" ends a group here. Other
// letters may be read as keypad digits, and such a run goes to the matcher.
// Each window is first matched against the general descriptions of the
// regions sharing the code, then checked by the library as a number of that
// code. Regions where this reading does not hold (an international prefix
// that is a pattern, a national prefix that rewrites the number) have no shape
// and every run goes to the matcher.
class NationalShape {
public:
    static std::shared_ptr<const NationalShape> forRegion(const std::string& region)
    {
        static std::mutex mutex;
        static std::map<std::string, std::shared_ptr<const NationalShape>> shapes;
        const std::lock_guard lock(mutex);
        auto& shape = shapes[region];
        if (!shape)
            shape = make(region);
        return shape;
    }

    // Whether some window of the digits could be a valid number of the
    // region's country code, or, written with "+", of the country code it
    // begins with. `ascii` is the run as the matcher sees it.
    bool mayHoldValidNumber(const std::string& ascii) const
    {
        if (!m_shaped)
            return true;
        std::string digits;
        std::vector<int32_t> groupStarts; // of the groups that may start a candidate
        std::vector<bool> groupEnds; // by position in the digits
        digits.reserve(ascii.size());
        bool plus = false;
        int letters = 0;
        bool split = false; // since the last digit, a character a candidate is split at
        for (size_t k = 0; k < ascii.size(); ++k) {
            const char c = ascii[k];
            if (c >= '0' && c <= '9') {
                if ((k == 0 || ascii[k - 1] < '0' || ascii[k - 1] > '9') && (digits.empty() || split))
                    groupStarts.push_back(int32_t(digits.size()));
                split = false;
                digits.push_back(c);
                groupEnds.resize(digits.size() + 1);
                groupEnds[digits.size()] = k + 1 == ascii.size() || ascii[k + 1] < '0' || ascii[k + 1] > '9';
            } else if (c == '+') {
                // Right before the first digit, "+" has them read with a
                // country code; anywhere else the library may read the digits
                // after it without one (an inner match after "(" or "/").
                if (k != 0 || ascii.size() < 2 || ascii[1] < '0' || ascii[1] > '9')
                    return true;
                plus = true;
            } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
                if ((c != 'x' && c != 'X') || ++letters > 1)
                    return true; // letters the library may read as keypad digits
            } else if (c == ' ' || c == '/' || c == '(' || c == '.' || c == '#') {
                split = true;
            }
        }
        if (digits.find(m_internationalPrefix) != std::string::npos)
            return true;
        // Where windows may start: at a group that may start a candidate, or
        // after a prefix the group begins with ("503802053770" holds no
        // window after "50"); anywhere when the prefixes are not known. The
        // group after "+" is read with a country code (see below), or with
        // the region's own when the library finds none there; it starts no
        // national number.
        const std::string code = std::to_string(m_countryCode);
        std::set<int32_t> starts;
        for (const int32_t start : groupStarts) {
            if (!m_prefixesKnown) {
                for (int32_t at = start; at < int32_t(digits.size()); ++at)
                    starts.insert(at);
            }
            for (const std::string& prefix : m_prefixes) {
                if (plus && start == 0 && prefix.compare(0, code.size(), code) != 0)
                    continue;
                if (digits.compare(size_t(start), prefix.size(), prefix) == 0)
                    starts.insert(start + int32_t(prefix.size()));
            }
        }
        if (holdsValidWindow(digits, groupEnds, starts))
            return true;
        // The library reads no country code off digits that begin with "0";
        // codes of one to three digits are tried, each against its country.
        if (!plus || digits.empty() || digits.front() == '0')
            return false;
        for (size_t length = 1; length <= 3 && length < digits.size(); ++length) {
            const int country = std::stoi(digits.substr(0, length));
            const std::string main = mainRegionFor(country);
            if (main != "ZZ"
                && forRegion(main)->mayHoldValidNumberAfterCode(digits, groupEnds, country, int32_t(length)))
                return true;
        }
        return false;
    }

private:
    // Whether some window of the digits from one of `starts` to the end of a
    // group could be a valid number of the region's country code.
    bool holdsValidWindow(
        const std::string& digits, const std::vector<bool>& groupEnds, const std::set<int32_t>& starts) const
    {
        // A number the library holds valid fits the shape (the general
        // description of its region), so the shape is matched first only
        // where the library is asked: the answer worked out without it
        // costs less than matching the shape.
        const icu::UnicodeString subject(digits.c_str(), int32_t(digits.size()), US_INV);
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher;
        if (!m_validity) {
            matcher.reset(m_pattern->matcher(subject, status));
            if (U_FAILURE(status) || !matcher)
                return true;
        }
        // Each window is a region of the digits, matched whole.
        for (const int32_t start : starts) {
            for (const int length : m_lengths) {
                const int32_t end = start + length;
                if (end > int32_t(digits.size()))
                    break;
                if (!groupEnds[size_t(end)])
                    continue;
                bool fits = true;
                if (matcher) {
                    matcher->region(start, end, status);
                    fits = U_SUCCESS(status) && matcher->matches(status);
                }
                if (U_FAILURE(status) || (fits && validNumber(std::string_view(digits).substr(start, length))))
                    return true;
            }
        }
        return false;
    }

    // Whether the digits after a country code, `codeLength` digits at their
    // front, could hold a valid number of it, read as the library reads a
    // number written with "+" in the code's main country (this region; the
    // codes of no country share a region name, and have no shape).
    bool mayHoldValidNumberAfterCode(
        const std::string& digits, const std::vector<bool>& groupEnds, int countryCode, int32_t codeLength) const
    {
        if (!m_shaped || m_countryCode != countryCode)
            return true;
        std::set<int32_t> starts = { codeLength };
        if (!m_prefixesKnown) {
            for (int32_t at = codeLength; at < int32_t(digits.size()); ++at)
                starts.insert(at);
        } else if (digits.compare(size_t(codeLength), m_nationalPrefix.size(), m_nationalPrefix) == 0) {
            starts.insert(codeLength + int32_t(m_nationalPrefix.size()));
        }
        return holdsValidWindow(digits, groupEnds, starts);
    }

    bool m_shaped = false; // false: no shape, every run may hold a number
    std::unique_ptr<icu::RegexPattern> m_pattern; // compiled where validity is left to the library
    std::set<int> m_lengths;
    std::string m_internationalPrefix;
    int m_countryCode = 0;
    bool m_prefixesKnown = false; // false: a window may start anywhere
    std::set<std::string> m_prefixes; // "" among them
    std::string m_nationalPrefix; // the region's own, when the prefixes are known
    const CodeValidity* m_validity = nullptr; // null: the library is asked

    // Whether the library holds the national significant number valid for
    // the country code, as it does for a number the matcher parsed. That
    // depends on the code and the digits alone, and what it said is kept:
    // the same number is often read with and without its country code, or
    // written in several ways.
    bool validNumber(std::string_view nationalNumber) const
    {
        static SharedAnswers<bool> told;
        std::string key = std::to_string(m_countryCode) + ' ';
        key += nationalNumber;
        if (const std::optional<bool> seen = told.find(key))
            return *seen;
        PhoneNumber number;
        number.set_country_code(m_countryCode);
        uint64_t value = 0;
        for (const char c : nationalNumber)
            value = value * 10 + uint64_t(c - '0');
        number.set_national_number(value);
        // Leading zeros are kept the way the library's parser keeps them.
        if (nationalNumber.size() > 1 && nationalNumber.front() == '0') {
            number.set_italian_leading_zero(true);
            int zeros = 1;
            while (zeros < int(nationalNumber.size()) - 1 && nationalNumber[size_t(zeros)] == '0')
                ++zeros;
            if (zeros > 1)
                number.set_number_of_leading_zeros(zeros);
        }
        const std::optional<bool> fast = m_validity ? m_validity->valid(nationalNumber) : std::nullopt;
        const bool valid = fast ? *fast : PhoneNumberUtil::GetInstance()->IsValidNumber(number);
        told.keep(std::move(key), valid);
        return valid;
    }

    static std::shared_ptr<const NationalShape> make(const std::string& region)
    {
        auto shape = std::make_shared<NationalShape>();
        const std::vector<RegionEntry>& entries = regionEntries();
        const auto entry
            = std::find_if(entries.begin(), entries.end(), [&](const RegionEntry& e) { return e.id == region; });
        if (entry == entries.end() || entry->countryCode <= 0)
            return shape;
        const auto ofCode = regionsOfCode(entry->countryCode);
        if (!ofCode)
            return shape;
        const std::vector<RegionFacts>& regions = *ofCode;
        const auto home
            = std::find_if(regions.begin(), regions.end(), [&](const RegionFacts& r) { return r.id == region; });
        if (home == regions.end() || home->countryCode <= 0 || home->rewritesNationalNumber)
            return shape;
        const std::string& idd = home->internationalPrefix;
        if (idd.empty() || !std::all_of(idd.begin(), idd.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return shape;
        // A number written with the country code is read with the national
        // prefix of the code's main country too.
        const std::string mainRegion = mainRegionFor(home->countryCode);
        const RegionFacts* main = &*home;
        std::string pattern;
        std::set<int> lengths;
        for (const RegionFacts& r : regions) {
            if (r.id == mainRegion) {
                if (r.rewritesNationalNumber)
                    return shape;
                main = &r;
            }
            if (!r.generalPattern || r.generalLengths.empty())
                return shape;
            std::string lengthsOf;
            for (const int length : r.generalLengths) {
                if (length <= 0 || length > 17)
                    return shape;
                lengths.insert(length);
                lengthsOf += (lengthsOf.empty() ? "" : "|") + std::string("[0-9]{") + std::to_string(length) + "}";
            }
            pattern += (pattern.empty() ? "" : "|") + std::string("(?:(?=(?:") + lengthsOf
                + ")$)(?:" + *r.generalPattern + "))";
        }
        // The pattern is only matched where the library is asked whether a
        // window is valid (see holdsValidWindow).
        shape->m_validity = CodeValidity::forCode(home->countryCode);
        if (!shape->m_validity) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError parse;
            shape->m_pattern.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, parse, status));
            if (U_FAILURE(status) || !shape->m_pattern)
                return shape;
        }
        shape->m_shaped = true;
        shape->m_lengths = std::move(lengths);
        shape->m_internationalPrefix = idd;
        shape->m_countryCode = home->countryCode;
        // What the library may strip off the start of a candidate: the
        // country code, then a national prefix (the region's, then the main
        // country's); or the region's national prefix alone. Known only
        // where national prefixes are plain digits.
        const std::string& homePrefix = home->nationalPrefixForParsing;
        const std::string& mainPrefix = main->nationalPrefixForParsing;
        if (std::all_of(homePrefix.begin(), homePrefix.end(), [](char c) { return c >= '0' && c <= '9'; })
            && std::all_of(mainPrefix.begin(), mainPrefix.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            const std::string code = std::to_string(home->countryCode);
            shape->m_prefixesKnown = true;
            shape->m_prefixes = { std::string(), homePrefix, code, code + homePrefix, code + mainPrefix,
                code + homePrefix + mainPrefix };
            shape->m_nationalPrefix = homePrefix;
        }
        return shape;
    }
};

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
    static RunReader& shared()
    {
        static RunReader reader;
        return reader;
    }

    RunMatches matches(const std::string& ascii, const std::string& region)
    {
        std::string key = region + '\n' + ascii;
        if (std::optional<RunMatches> seen = m_seen.find(key))
            return std::move(*seen);
        RunMatches found;
        if (NationalShape::forRegion(region)->mayHoldValidNumber(ascii)) {
            PhoneNumberMatcher matcher(*PhoneNumberUtil::GetInstance(), ascii, region, PhoneNumberMatcher::VALID, 16);
            while (matcher.HasNext()) {
                PhoneNumberMatch m;
                if (!matcher.Next(&m))
                    break;
                found.emplace_back(m.start(), m.length());
            }
        }
        m_seen.keep(std::move(key), found);
        return found;
    }

    // What `check` says of a number, kept by `kind` ('+' for possibleAbroad,
    // '0' for validSomewhere): both depend on the number alone.
    bool checked(char kind, const std::string& number, bool (*check)(const std::string&))
    {
        std::string key = kind + number;
        if (const std::optional<bool> seen = m_checked.find(key))
            return *seen;
        const bool result = check(number);
        m_checked.keep(std::move(key), result);
        return result;
    }

private:
    SharedAnswers<RunMatches> m_seen;
    SharedAnswers<bool> m_checked;
};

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

// As the library's IsValidNumberForRegion, worked out without it where it can be.
bool validInRegion(const PhoneNumber& number, const std::string& region)
{
    const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
    if (const CodeValidity* code = CodeValidity::forCode(number.country_code())) {
        std::string nationalNumber;
        util.GetNationalSignificantNumber(number, &nationalNumber);
        if (const std::optional<bool> valid = code->validInRegion(nationalNumber, region))
            return *valid;
    }
    return util.IsValidNumberForRegion(number, region);
}

} // namespace

std::optional<bool> validNationalNumber(int countryCode, std::string_view nationalNumber, const std::string& region)
{
    const CodeValidity* code = CodeValidity::forCode(countryCode);
    if (!code)
        return std::nullopt;
    return region.empty() ? code->valid(nationalNumber) : code->validInRegion(nationalNumber, region);
}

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
        if (libraryOnly)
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
