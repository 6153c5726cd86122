#include "Text/CalendarWords.h"

#include <QString>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

namespace veilbrook::detect {
namespace {

// ---- English ----------------------------------------------------------------

constexpr std::array<const char*, 12> kMonths = { "january", "february", "march", "april", "may", "june", "july",
    "august", "september", "october", "november", "december" };
constexpr std::array<const char*, 7> kWeekdays
    = { "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday" };

// A word of up to twelve letters that are ASCII letters once lower-cased, five
// bits a letter; 0 for any other word.
std::uint64_t wordKey(QStringView word)
{
    if (word.size() > 12)
        return 0;
    std::uint64_t key = 0;
    for (const QChar c : word) {
        const char16_t u = lowerUnit(c);
        if (u < 'a' || u > 'z')
            return 0;
        key = key << 5 | std::uint64_t(u - 'a' + 1);
    }
    return key;
}

struct EnglishTable {
    std::vector<std::pair<std::uint64_t, int>> codes; // by key
    WordShapes shapes;
};

const EnglishTable& englishTable()
{
    static const EnglishTable table = [] {
        std::map<std::u16string, int> m;
        for (size_t k = 0; k < kMonths.size(); ++k) {
            const std::u16string full = QString::fromLatin1(kMonths[k]).toStdU16String();
            m[full] = int(k) + 1;
            m.emplace(full.substr(0, 3), int(k) + 13); // "may" stays a full name
        }
        m[u"sept"] = 9 + 12;
        for (const char* d : kWeekdays)
            m[QString::fromLatin1(d).toStdU16String()] = CalendarWords::englishWeekday;
        for (const char16_t* d : { u"mon", u"tue", u"tues", u"wed", u"thu", u"thur", u"thurs", u"fri", u"sat", u"sun" })
            m[d] = CalendarWords::englishWeekdayAbbreviation;
        EnglishTable built;
        for (const auto& [word, code] : m) {
            built.codes.emplace_back(wordKey(word), code);
            built.shapes.add(word);
        }
        std::sort(built.codes.begin(), built.codes.end());
        return built;
    }();
    return table;
}

// A unit as the word shapes hold it: lower-cased, or as it is when ASCII.
char16_t shapeUnit(QChar c)
{
    return c.unicode() < 0x80 ? c.unicode() : lowerUnit(c);
}

// A word of three to nine units, its first and last units as `shapeUnit` gives them.
int englishCode(const EnglishTable& table, QStringView word, char16_t first, char16_t last)
{
    if (word.size() > 9 || !table.shapes.mayHold(std::size_t(word.size()), first, last))
        return 0;
    const std::uint64_t key = wordKey(word);
    const auto it = std::lower_bound(table.codes.begin(), table.codes.end(), std::pair<std::uint64_t, int>(key, 0));
    return key != 0 && it != table.codes.end() && it->first == key ? it->second : 0;
}

// ---- Spanish, French, German, Italian and Portuguese -------------------------

// Looks words up by view, without a string of their own.
struct ViewHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view word) const { return std::hash<std::u16string_view> {}(word); }
};

using LocalCodes = std::unordered_map<std::u16string, int, ViewHash, std::equal_to<>>;

struct LocalTable {
    LocalCodes codes;
    WordShapes shapes;
};

const LocalTable& localTable()
{
    static const LocalTable table = [] {
        LocalCodes m;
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
            m[day] = CalendarWords::localWeekday;
        for (const char16_t* cue : { u"desde", u"en", u"em", u"año", u"hasta", u"depuis", u"année", u"seit", u"jahr",
                 u"jahre", u"dal", u"nel", u"anno", u"dall'anno", u"ano", u"até" })
            m[cue] = CalendarWords::localYearCue;
        LocalTable built;
        for (const auto& [word, code] : m)
            built.shapes.add(word);
        built.codes = std::move(m);
        return built;
    }();
    return table;
}

// A word of three to fourteen units, its first and last units as `shapeUnit` gives them.
int localCode(const LocalTable& table, QStringView word, char16_t first, char16_t last)
{
    if (word.size() > 14 || !table.shapes.mayHold(std::size_t(word.size()), first, last))
        return 0;
    QVarLengthArray<char16_t, 16> lower(word.size());
    std::transform(word.begin(), word.end(), lower.begin(), [](QChar c) { return lowerUnit(c); });
    const auto it = table.codes.find(std::u16string_view(lower.data(), std::size_t(lower.size())));
    return it == table.codes.end() ? 0 : it->second;
}

// The codes of a word in both lists, the other languages' above kLocalShift.
class CalendarCodes final : public WordCodes {
public:
    CalendarCodes()
        : m_english(englishTable())
        , m_local(localTable())
        , m_shapes(m_english.shapes)
    {
        m_shapes.add(m_local.shapes);
    }

    const WordShapes& shapes() const override { return m_shapes; }

    std::uint16_t code(QStringView word, char16_t first, char16_t last) const override
    {
        // No listed word is shorter than three units or longer than fourteen.
        if (word.size() < 3 || word.size() > 14)
            return 0;
        const int e = englishCode(m_english, word, first, last);
        const int l = localCode(m_local, word, first, last);
        return std::uint16_t(e | (l << kLocalShift));
    }

    static constexpr int kLocalShift = 8;

private:
    const EnglishTable& m_english;
    const LocalTable& m_local;
    WordShapes m_shapes; // of either list
};

const CalendarCodes& calendarCodes()
{
    static const CalendarCodes codes;
    return codes;
}

} // namespace

const WordCodes& CalendarWords::codes()
{
    return calendarCodes();
}

CalendarWords::CalendarWords(const TextTokens& tokens)
    : m_codes(size_t(tokens.count()), 0)
{
    static_assert(CalendarCodes::kLocalShift == kLocalShift);
    const CalendarCodes& codes = calendarCodes();
    auto take = [&](std::uint32_t i, std::uint16_t code) {
        m_codes[i] = code;
        if (code & kCodeMask)
            m_englishWords.push_back(i);
        if (code >> kLocalShift)
            m_localWords.push_back(i);
    };
    // The words were looked up as the text was cut, or else are looked up
    // here: most are in neither list, which one test of their shape tells.
    if (tokens.codedBy() == &codes) {
        for (const CodedWord& w : tokens.codedWords())
            take(w.token, w.code);
        return;
    }
    const QChar* const units = tokens.text().constData();
    for (qsizetype i = 0; i < tokens.count(); ++i) {
        if (tokens.kindAt(i) != Token::Kind::word)
            continue;
        const Token token = tokens[i];
        // The shapes keep five bits of each unit, which an ASCII letter's
        // case leaves alone: only units beyond ASCII are lower-cased for them.
        const char16_t first = shapeUnit(units[token.start]);
        const char16_t last = shapeUnit(units[token.end - 1]);
        if (!codes.shapes().mayHold(std::size_t(token.size()), first, last))
            continue;
        if (const std::uint16_t code = codes.code(QStringView(units + token.start, token.size()), first, last))
            take(std::uint32_t(i), code);
    }
}

int CalendarWords::localCodeOfLower(std::u16string_view lower)
{
    const LocalTable& table = localTable();
    const auto it = table.codes.find(lower);
    return it == table.codes.end() ? 0 : it->second;
}

} // namespace veilbrook::detect
