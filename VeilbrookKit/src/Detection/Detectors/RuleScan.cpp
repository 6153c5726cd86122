#include "Detection/Detectors/RuleScan.h"

#include "Core/IcuRegex.h"
#include "Core/PackedResource.h"
#include "VeilbrookKit/Error.h"
#include "VeilbrookKit/Resources.h"

#include <hs/hs.h>
#include <sys/mman.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace veilbrook {

namespace {

constexpr char kMagic[8] = { 'V', 'B', 'R', 'S', 'C', 'A', 'N', '6' };

// The byte the scanner reads for every character beyond ASCII: a control
// character that also stands for itself. The cores name no byte above 0x7F,
// which keeps the scanner's class searches on their fast paths.
constexpr char kBeyondAscii = 0x1A;

// The byte the scanner reads before and after the text: the cores' leads and
// ends take it in where they hold at the start or end of the text, which
// spares the scanner anchors.
constexpr char kEdge = '\n';

// The rules as the scan depends on them: a pack is used only for the rules it was made from.
std::uint64_t rulesDigest(const Ruleset& ruleset)
{
    ResourceDigest digest;
    const auto add = [&digest](const QString& s) {
        const QByteArray bytes = s.toUtf8();
        digest.addBytes(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        digest.addBytes("", 1);
    };
    for (const RegexRule& rule : ruleset.rules) {
        add(rule.pattern);
        for (const ScanCore& core : rule.scanCores) {
            add(core.lead);
            add(core.core);
            add(core.folds);
        }
        add(QStringLiteral("\x01")); // the end of the rule's cores
        add(rule.caseInsensitive.value_or(false) ? QStringLiteral("i") : QString());
    }
    return digest.value();
}

unsigned scanFlags(const RegexRule& rule)
{
    return rule.caseInsensitive.value_or(false) ? HS_FLAG_CASELESS : 0u;
}

// Packs are made for any x86-64 processor the scanner runs on, not only for
// the features of the one that builds them.
const hs_platform_info_t* anyProcessor()
{
    static const hs_platform_info_t platform { HS_TUNE_FAMILY_GENERIC, 0, 0, 0 };
    return &platform;
}

bool compiles(const std::string& expression, unsigned flags)
{
    hs_database_t* db = nullptr;
    hs_compile_error_t* error = nullptr;
    if (hs_compile(expression.c_str(), flags, HS_MODE_BLOCK, anyProcessor(), &db, &error) != HS_SUCCESS) {
        hs_free_compile_error(error);
        return false;
    }
    hs_free_database(db);
    return true;
}

// The shortest and longest match of `expression`; nothing when the scanner
// cannot read it.
std::optional<std::pair<unsigned, unsigned>> widths(const std::string& expression, unsigned flags)
{
    if (expression.empty())
        return std::pair { 0u, 0u };
    hs_expr_info_t* info = nullptr;
    hs_compile_error_t* error = nullptr;
    if (hs_expression_info(expression.c_str(), flags, &info, &error) != HS_SUCCESS) {
        hs_free_compile_error(error);
        return std::nullopt;
    }
    const std::pair result { info->min_width, info->max_width };
    std::free(info);
    return result;
}

// Takes the run a core starts with, a class of bytes written as the cores
// write them ("[\x41-\x5A\x27]") repeated without bound, off the front of
// `core` into `run`; false (and nothing taken) when the core starts otherwise.
bool takeRun(std::string& core, std::array<std::uint64_t, 4>& run)
{
    const std::size_t close = core.find(']');
    if (core.size() < 3 || core[0] != '[' || close == std::string::npos || close + 1 >= core.size()
        || core[close + 1] != '*')
        return false;
    std::array<std::uint64_t, 4> bits {};
    const auto hexByte = [&core](std::size_t at, unsigned& value) {
        if (at + 4 > core.size() || core[at] != '\\' || core[at + 1] != 'x')
            return false;
        const auto digit = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        };
        const int high = digit(core[at + 2]);
        const int low = digit(core[at + 3]);
        value = static_cast<unsigned>(high * 16 + low);
        return high >= 0 && low >= 0;
    };
    for (std::size_t at = 1; at < close;) {
        unsigned first = 0;
        unsigned last = 0;
        if (!hexByte(at, first))
            return false;
        at += 4;
        last = first;
        if (at < close && core[at] == '-') {
            if (!hexByte(at + 1, last) || last < first)
                return false;
            at += 5;
        }
        for (unsigned c = first; c <= last; ++c)
            bits[c / 64] |= std::uint64_t { 1 } << (c % 64);
    }
    if (bits == std::array<std::uint64_t, 4> {})
        return false;
    run = bits;
    core.erase(0, close + 2);
    return true;
}

// How the scanner can report one lead and core: where the rule's match starts
// from where the core ends, when the core's matches are of bounded length, or
// else from where the lead starts (the scanner then keeps track of where
// matches start, which costs it more than a few more places for the rule to
// try). A run the core starts with is read back from where the rest of the
// core matches instead of scanned. Nothing when the scanner cannot. `reach`
// becomes how far the case-insensitive parts reach from where the lead starts,
// `width` how far the lead and core reach when any part ignores case (else 0).
std::optional<RuleScan::Core> planCore(
    const ScanCore& scanCore, unsigned flags, std::string& expression, unsigned& reach, unsigned& width)
{
    const std::string lead = scanCore.lead.toStdString();
    std::string core = scanCore.core.toStdString();
    expression = lead.empty() ? core : "(?:" + lead + ")(?:" + core + ")";
    const auto whole = widths(expression, flags);
    RuleScan::Core plan;
    if (lead.empty() && takeRun(core, plan.run))
        expression = core;
    const auto scanned = widths(expression, flags);
    const auto alone = widths(core, flags);
    const auto before = widths(lead, flags);
    const auto folding = (flags & HS_FLAG_CASELESS) ? whole : widths(scanCore.folds.toStdString(), flags);
    if (!whole || !scanned || !alone || !before || !folding || scanned->first == 0)
        return std::nullopt; // a core that matches nothing at all would report every place
    reach = folding->second;
    width = (flags & HS_FLAG_CASELESS) || !scanCore.folds.isEmpty() ? whole->second : 0;
    plan.shortest = alone->first;
    plan.longest = alone->second;
    plan.leadShortest = before->first;
    const bool bounded = alone->second != UINT_MAX;
    if (!bounded && compiles(expression, flags | HS_FLAG_SOM_LEFTMOST)) {
        plan.starts = 1;
        return plan;
    }
    if (bounded && compiles(expression, flags))
        return plan;
    return std::nullopt;
}

using ByteSet = std::array<std::uint64_t, 4>;

void addBytes(ByteSet& set, unsigned first, unsigned last)
{
    for (unsigned c = first; c <= last; ++c)
        set[c / 64] |= std::uint64_t { 1 } << (c % 64);
}

bool holds(const ByteSet& set, unsigned char c)
{
    return (set[c / 64] >> (c % 64)) & 1u;
}

// The digits and the byte read for characters beyond ASCII: the bytes whose
// runs the detector counts to pass over fixed cores that need a longer run.
ByteSet runBytes()
{
    ByteSet set {};
    addBytes(set, '0', '9');
    addBytes(set, static_cast<unsigned char>(kBeyondAscii), static_cast<unsigned char>(kBeyondAscii));
    return set;
}

// The bytes a fixed core may start with after its lead: those of runs and the
// capital letters.
ByteSet fixedStarts()
{
    ByteSet set = runBytes();
    addBytes(set, 'A', 'Z');
    return set;
}

// The rows of bytes, each from a set, that an expression matches.
using Rows = std::vector<std::vector<ByteSet>>;

// Reads an expression that matches one of a few fixed rows of bytes, each
// from a set: classes, \xHH escapes and plain characters, alone or in groups,
// each optional or repeated a number of times within bounds. Anything else
// (alternatives, open repeats, other escapes, flags) makes it give up.
class RowReader {
public:
    explicit RowReader(const std::string& expression)
        : m_e(expression)
    {
    }

    // Every row, when there are at most `most` of them.
    std::optional<Rows> rows(std::size_t most)
    {
        Rows out;
        std::size_t cut = std::string::npos;
        if (!sequence(out, most, &cut) || m_at != m_e.size() || cut != std::string::npos)
            return std::nullopt;
        return out;
    }

    // Where the expression stops reading as at most `most` rows: the length
    // of the longest prefix (of whole items) that does, when it reads as rows
    // but more of them; nothing otherwise.
    std::optional<std::size_t> cut(std::size_t most)
    {
        Rows out;
        std::size_t at = std::string::npos;
        if (!sequence(out, most, &at) || m_at != m_e.size() || at == std::string::npos || at == 0)
            return std::nullopt;
        return at;
    }

private:
    bool hexByte(unsigned& value)
    {
        if (m_at + 4 > m_e.size() || m_e[m_at] != '\\' || m_e[m_at + 1] != 'x')
            return false;
        const auto digit = [](char c) {
            return c >= '0' && c <= '9' ? c - '0'
                : c >= 'A' && c <= 'F'  ? c - 'A' + 10
                : c >= 'a' && c <= 'f'  ? c - 'a' + 10
                                        : -1;
        };
        const int high = digit(m_e[m_at + 2]);
        const int low = digit(m_e[m_at + 3]);
        if (high < 0 || low < 0)
            return false;
        value = static_cast<unsigned>(high * 16 + low);
        m_at += 4;
        return true;
    }

    // One byte, as an escape or a character that stands for itself among `specials`.
    bool byte(unsigned& value, const char* specials)
    {
        if (m_at >= m_e.size())
            return false;
        if (m_e[m_at] == '\\')
            return hexByte(value);
        if (std::strchr(specials, m_e[m_at]) != nullptr)
            return false;
        value = static_cast<unsigned char>(m_e[m_at++]);
        return true;
    }

    bool set(ByteSet& out)
    {
        ++m_at; // the opening bracket
        const bool negated = m_at < m_e.size() && m_e[m_at] == '^';
        if (negated)
            ++m_at;
        ByteSet set {};
        while (m_at < m_e.size() && m_e[m_at] != ']') {
            unsigned first = 0;
            unsigned last = 0;
            if (!byte(first, "[]^-"))
                return false;
            last = first;
            if (m_at < m_e.size() && m_e[m_at] == '-') {
                ++m_at;
                if (!byte(last, "[]^-") || last < first)
                    return false;
            }
            addBytes(set, first, last);
        }
        if (m_at >= m_e.size())
            return false;
        ++m_at; // the closing bracket
        if (negated)
            for (std::uint64_t& word : set)
                word = ~word;
        out = set;
        return true;
    }

    // `rows` followed by each of `then`, when that makes at most `most` rows
    // of at most kMaxFixedLength bytes.
    static bool follow(Rows& rows, const Rows& then, std::size_t most)
    {
        if (rows.size() * then.size() > most)
            return false;
        Rows out;
        for (const auto& row : rows)
            for (const auto& tail : then) {
                if (row.size() + tail.size() > RuleScan::kMaxFixedLength)
                    return false;
                out.push_back(row);
                out.back().insert(out.back().end(), tail.begin(), tail.end());
            }
        rows = std::move(out);
        return true;
    }

    // The rows of the items up to the end or a closing parenthesis, at most
    // `most` of them. With `cut`, items that would make more are still read
    // but left out of `out`, and `cut` tells where the first of them starts.
    bool sequence(Rows& out, std::size_t most, std::size_t* cut)
    {
        out.assign(1, {});
        while (m_at < m_e.size() && m_e[m_at] != ')') {
            const std::size_t start = m_at;
            Rows item;
            if (m_e[m_at] == '[') {
                ByteSet one {};
                if (!set(one))
                    return false;
                item.push_back({ one });
            } else if (m_e.compare(m_at, 3, "(?:") == 0) {
                m_at += 3;
                if (!sequence(item, most, nullptr) || m_at >= m_e.size())
                    return false;
                ++m_at; // the closing parenthesis
            } else {
                unsigned value = 0;
                if (!byte(value, "[](){}|?*+.^$"))
                    return false;
                ByteSet one {};
                addBytes(one, value, value);
                item.push_back({ one });
            }
            std::size_t least = 1;
            std::size_t times = 1;
            if (m_at < m_e.size() && m_e[m_at] == '?') {
                least = 0;
                ++m_at;
            } else if (m_at < m_e.size() && m_e[m_at] == '{') {
                const auto number = [this](std::size_t& value) {
                    std::size_t digits = 0;
                    value = 0;
                    for (; m_at < m_e.size() && m_e[m_at] >= '0' && m_e[m_at] <= '9' && digits < 3; ++m_at, ++digits)
                        value = value * 10 + static_cast<std::size_t>(m_e[m_at] - '0');
                    return digits > 0;
                };
                ++m_at;
                if (!number(least))
                    return false;
                times = least;
                if (m_at < m_e.size() && m_e[m_at] == ',') {
                    ++m_at;
                    if (!number(times) || times < least)
                        return false;
                }
                if (m_at >= m_e.size() || m_e[m_at] != '}')
                    return false;
                ++m_at;
            }
            if (m_at < m_e.size() && std::strchr("?*+{", m_e[m_at]) != nullptr)
                return false;
            if (cut && *cut != std::string::npos)
                continue; // read only to see that the rest reads as rows too
            // The item repeated from `least` to `times` times.
            Rows repeats;
            Rows repeated(1);
            bool fits = times <= RuleScan::kMaxFixedLength;
            for (std::size_t k = 0; fits && k <= times; ++k) {
                if (k >= least) {
                    repeats.insert(repeats.end(), repeated.begin(), repeated.end());
                    fits = repeats.size() <= most;
                }
                if (fits && k < times)
                    fits = follow(repeated, item, most);
            }
            if (!fits || !follow(out, repeats, most)) {
                if (!cut)
                    return false;
                *cut = start;
            }
        }
        return true;
    }

    const std::string& m_e;
    std::size_t m_at = 0;
};

// The most rows one lead and core may stand for as fixed cores.
constexpr std::size_t kMaxRows = 8;

// The lead and core of `plan` as fixed cores, one per row they may match,
// when they match a few fixed rows of bytes whose part after the lead starts
// with a digit, a capital letter or the byte for characters beyond ASCII.
std::vector<RuleScan::Fixed> planFixed(const ScanCore& scanCore, unsigned flags, const RuleScan::Core& plan)
{
    if (flags != 0 || plan.starts || plan.hasRun())
        return {};
    const auto lead = RowReader(scanCore.lead.toStdString()).rows(1);
    const auto core = RowReader(scanCore.core.toStdString()).rows(kMaxRows);
    if (!lead || lead->size() != 1 || !core)
        return {};
    const ByteSet starts = fixedStarts();
    std::vector<RuleScan::Fixed> out;
    for (const auto& row : *core) {
        if (row.empty() || row.size() < plan.shortest || row.size() > plan.longest
            || lead->front().size() + row.size() > RuleScan::kMaxFixedLength)
            return {};
        for (std::size_t w = 0; w < 4; ++w)
            if ((row[0][w] & ~starts[w]) != 0)
                return {};
        RuleScan::Fixed fixed;
        fixed.lead = static_cast<std::uint32_t>(lead->front().size());
        fixed.sets = lead->front();
        fixed.sets.insert(fixed.sets.end(), row.begin(), row.end());
        out.push_back(std::move(fixed));
    }
    return out;
}

// The scanner's expressions of the rules planned so far, one per core, and
// the cores that may be fixed ones (`core` numbering those of `cores`).
struct Planned {
    std::vector<RuleScan::Core> cores;
    std::vector<std::string> expressions;
    std::vector<unsigned> flags;
    std::vector<RuleScan::Fixed> fixed;
};

// How the scan treats rule `index`; its cores go into `planned` when the
// scanner can report every one of them (else the rule is tried everywhere).
RuleScan::Rule planRule(const RegexRule& rule, std::uint32_t index, Planned& planned)
{
    RuleScan::Rule plan;
    Planned mine;
    const unsigned flags = scanFlags(rule);
    for (const ScanCore& scanCore : rule.scanCores) {
        // A core of single characters without alternatives has nothing the
        // scanner can look for first: it runs such cores as an automaton over
        // every byte. One that reads as many rows is scanned by the prefix
        // that reads as a few instead, which matches wherever the core does.
        ScanCore cutCore = scanCore;
        if (flags == 0 && scanCore.folds.isEmpty()) {
            const auto lead = RowReader(scanCore.lead.toStdString()).rows(1);
            const std::string whole = scanCore.core.toStdString();
            if (lead && lead->size() == 1)
                if (const auto at = RowReader(whole).cut(kMaxRows))
                    cutCore.core = QString::fromStdString(whole.substr(0, *at));
        }
        std::string expression;
        unsigned reach = 0;
        unsigned width = 0;
        auto core = planCore(cutCore, flags, expression, reach, width);
        if (!core)
            return {};
        core->rule = index;
        const unsigned coreFlags = core->starts ? flags | HS_FLAG_SOM_LEFTMOST : flags;
        plan.reach = reach == UINT_MAX || plan.reach == RuleScan::kUnbounded ? RuleScan::kUnbounded
                                                                             : std::max(plan.reach, reach);
        plan.width = width == UINT_MAX || plan.width == RuleScan::kUnbounded ? RuleScan::kUnbounded
                                                                             : std::max(plan.width, width);
        if ((flags & HS_FLAG_CASELESS) || !scanCore.folds.isEmpty())
            plan.caseless = 1;
        // Cut cores of one rule may become the same: one of them reports it all.
        bool again = false;
        for (std::size_t k = 0; k < mine.cores.size() && !again; ++k) {
            const RuleScan::Core& other = mine.cores[k];
            again = mine.expressions[k] == expression && mine.flags[k] == coreFlags && other.starts == core->starts
                && other.shortest == core->shortest && other.longest == core->longest
                && other.leadShortest == core->leadShortest && other.run == core->run;
        }
        if (again)
            continue;
        for (RuleScan::Fixed& fixed : planFixed(cutCore, flags, *core)) {
            fixed.core = static_cast<std::uint32_t>(planned.cores.size() + mine.cores.size());
            mine.fixed.push_back(std::move(fixed));
        }
        mine.cores.push_back(*core);
        mine.expressions.push_back(std::move(expression));
        mine.flags.push_back(coreFlags);
    }
    if (mine.cores.empty())
        return {};
    plan.scanned = 1;
    planned.cores.insert(planned.cores.end(), mine.cores.begin(), mine.cores.end());
    planned.expressions.insert(planned.expressions.end(), mine.expressions.begin(), mine.expressions.end());
    planned.flags.insert(planned.flags.end(), mine.flags.begin(), mine.flags.end());
    planned.fixed.insert(planned.fixed.end(), mine.fixed.begin(), mine.fixed.end());
    return plan;
}

template <typename T> void put(QByteArray& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T> bool get(const char*& at, const char* end, T& value)
{
    if (static_cast<std::size_t>(end - at) < sizeof value)
        return false;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return true;
}

// Every thread keeps one scratch area, grown for each database it scans with.
// Growing it checks the whole database again, so it is grown only for a
// database it was not yet grown for; each database has a number of its own
// for this, never given to another.
struct Scratch {
    hs_scratch_t* area = nullptr;
    std::vector<std::uint64_t> grownFor;

    // False when the scanner cannot make the area.
    bool readyFor(const hs_database_t* db, std::uint64_t serial)
    {
        if (std::find(grownFor.begin(), grownFor.end(), serial) != grownFor.end())
            return true;
        if (hs_alloc_scratch(db, &area) != HS_SUCCESS)
            return false;
        if (grownFor.size() >= kMaxDatabases)
            grownFor.clear();
        grownFor.push_back(serial);
        return true;
    }

    ~Scratch()
    {
        if (area)
            hs_free_scratch(area);
    }

    static constexpr std::size_t kMaxDatabases = 16;
};
thread_local Scratch t_scratch;

std::atomic<std::uint64_t> g_databaseSerials { 0 };

} // namespace

// The scanner's database, made in memory of its own whose pages are all
// there before it is written: one request instead of a fault per page.
struct RuleScan::Database {
    hs_database_t* db = nullptr;
    void* memory = MAP_FAILED;
    std::size_t size = 0;
    std::uint64_t serial = ++g_databaseSerials;

    // False when the bytes are not a database or the memory cannot be had.
    bool read(const char* bytes, std::size_t length)
    {
        if (hs_serialized_database_size(bytes, length, &size) != HS_SUCCESS || size == 0)
            return false;
        memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (memory == MAP_FAILED)
            return false;
        if (hs_deserialize_database_at(bytes, length, static_cast<hs_database_t*>(memory)) != HS_SUCCESS)
            return false;
        db = static_cast<hs_database_t*>(memory);
        return true;
    }

    ~Database()
    {
        if (memory != MAP_FAILED)
            munmap(memory, size);
    }
};

RuleScan::~RuleScan() = default;

bool foldsSpecially(char32_t c)
{
    if (c < 0x80)
        return false;
    const auto compute = [](char32_t ch) {
        UChar source[2];
        int32_t length = 0;
        U16_APPEND_UNSAFE(source, length, static_cast<UChar32>(ch));
        UChar folded[8];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t n = u_strFoldCase(folded, 8, source, length, U_FOLD_CASE_DEFAULT, &status);
        if (U_FAILURE(status) || n != length)
            return true;
        return std::any_of(folded, folded + n, [](UChar u) { return u < 0x80; });
    };
    if (c > 0xFFFF)
        return compute(c);
    // Worked out 64 characters at a time, when a text first holds one of them.
    static std::array<std::atomic<std::uint64_t>, 1024> bits {};
    static std::array<std::atomic<bool>, 1024> known {};
    const std::size_t block = c / 64;
    if (!known[block].load(std::memory_order_acquire)) {
        std::uint64_t word = 0;
        for (char32_t ch = static_cast<char32_t>(block * 64); ch < (block + 1) * 64; ++ch)
            if (ch >= 0x80 && (ch < 0xD800 || ch > 0xDFFF) && compute(ch))
                word |= std::uint64_t { 1 } << (ch % 64);
        bits[block].store(word, std::memory_order_relaxed);
        known[block].store(true, std::memory_order_release);
    }
    return (bits[block].load(std::memory_order_relaxed) >> (c % 64)) & 1u;
}

QByteArray RuleScan::pack(const Ruleset& ruleset)
{
    std::vector<Rule> rules;
    Planned planned;
    for (std::size_t i = 0; i < ruleset.rules.size(); ++i) {
        const RegexRule& rule = ruleset.rules[i];
        // The rules detector compiles the patterns of packed rules only when
        // the scan first points at them: a pack is made only from rules that
        // all compile.
        QString reason;
        if (!compileIcuPattern(
                rule.pattern, rule.caseInsensitive.value_or(false) ? UREGEX_CASE_INSENSITIVE : 0, &reason))
            throw Error("the rule " + rule.name.toStdString() + " does not compile: " + reason.toStdString());
        rules.push_back(planRule(rule, static_cast<std::uint32_t>(i), planned));
    }
    QByteArray out;
    out.append(kMagic, sizeof kMagic);
    put(out, rulesDigest(ruleset));
    put(out, static_cast<std::uint32_t>(rules.size()));
    for (const Rule& rule : rules) {
        put(out, rule.scanned);
        put(out, rule.caseless);
        put(out, rule.reach);
        put(out, rule.width);
    }
    put(out, static_cast<std::uint32_t>(planned.cores.size()));
    for (const Core& core : planned.cores) {
        put(out, core.rule);
        put(out, core.starts);
        put(out, core.shortest);
        put(out, core.longest);
        put(out, core.leadShortest);
        put(out, core.run);
    }
    // Fixed cores are matched by the detector, as many as it keeps track of
    // (all rows of a core or none), while the scanner keeps at least one core.
    std::vector<Fixed> fixed;
    std::vector<bool> isFixed(planned.cores.size(), false);
    for (std::size_t k = 0; k < planned.fixed.size();) {
        std::size_t end = k;
        while (end < planned.fixed.size() && planned.fixed[end].core == planned.fixed[k].core)
            ++end;
        if (fixed.size() + (end - k) <= kMaxFixed) {
            fixed.insert(fixed.end(), planned.fixed.begin() + static_cast<std::ptrdiff_t>(k),
                planned.fixed.begin() + static_cast<std::ptrdiff_t>(end));
            isFixed[planned.fixed[k].core] = true;
        }
        k = end;
    }
    if (std::count(isFixed.begin(), isFixed.end(), true) == static_cast<std::ptrdiff_t>(planned.cores.size()))
        fixed.clear();
    put(out, static_cast<std::uint32_t>(fixed.size()));
    std::vector<bool> scanned(planned.cores.size(), true);
    for (const Fixed& f : fixed) {
        put(out, f.core);
        put(out, f.lead);
        put(out, static_cast<std::uint32_t>(f.sets.size()));
        for (const auto& set : f.sets)
            put(out, set);
        scanned[f.core] = false;
    }
    std::vector<unsigned> ids;
    std::vector<const char*> pointers;
    std::vector<unsigned> flags;
    for (std::size_t k = 0; k < planned.expressions.size(); ++k)
        if (scanned[k]) {
            ids.push_back(static_cast<unsigned>(k));
            pointers.push_back(planned.expressions[k].c_str());
            flags.push_back(planned.flags[k]);
        }
    if (pointers.empty()) {
        put(out, ResourceDigest().value());
        put(out, std::uint64_t { 0 });
        return out;
    }
    hs_database_t* db = nullptr;
    hs_compile_error_t* error = nullptr;
    if (hs_compile_multi(pointers.data(), flags.data(), ids.data(), static_cast<unsigned>(pointers.size()),
            HS_MODE_BLOCK, anyProcessor(), &db, &error)
        != HS_SUCCESS) {
        const std::string message = error && error->message ? error->message : "unknown error";
        hs_free_compile_error(error);
        throw Error("the rule scanner refused the scan cores: " + message);
    }
    char* bytes = nullptr;
    std::size_t size = 0;
    const hs_error_t serialized = hs_serialize_database(db, &bytes, &size);
    hs_free_database(db);
    if (serialized != HS_SUCCESS)
        throw Error("the rule scanner could not write its database");
    ResourceDigest check;
    check.addBytes(bytes, size);
    put(out, check.value());
    put(out, static_cast<std::uint64_t>(size));
    out.append(bytes, static_cast<qsizetype>(size));
    std::free(bytes);
    return out;
}

std::shared_ptr<const RuleScan> RuleScan::fromPack(const char* data, std::size_t size, const Ruleset& ruleset)
{
    const char* at = data;
    const char* end = data + size;
    if (size < sizeof kMagic || std::memcmp(at, kMagic, sizeof kMagic) != 0)
        return nullptr;
    at += sizeof kMagic;
    std::uint64_t digest = 0;
    std::uint32_t count = 0;
    if (!get(at, end, digest) || digest != rulesDigest(ruleset) || !get(at, end, count)
        || count != ruleset.rules.size())
        return nullptr;
    std::shared_ptr<RuleScan> scan(new RuleScan);
    scan->m_rules.resize(count);
    for (Rule& rule : scan->m_rules) {
        if (!get(at, end, rule.scanned) || !get(at, end, rule.caseless) || !get(at, end, rule.reach)
            || !get(at, end, rule.width) || rule.scanned > 1)
            return nullptr;
    }
    std::uint32_t coreCount = 0;
    if (!get(at, end, coreCount) || coreCount > static_cast<std::size_t>(end - at))
        return nullptr;
    scan->m_cores.resize(coreCount);
    for (Core& core : scan->m_cores) {
        if (!get(at, end, core.rule) || !get(at, end, core.starts) || !get(at, end, core.shortest)
            || !get(at, end, core.longest) || !get(at, end, core.leadShortest) || !get(at, end, core.run)
            || core.rule >= count || !scan->m_rules[core.rule].scanned || core.starts > 1
            || (!core.starts && core.longest < core.shortest))
            return nullptr;
    }
    std::uint32_t fixedCount = 0;
    if (!get(at, end, fixedCount) || fixedCount > kMaxFixed)
        return nullptr;
    scan->m_fixed.resize(fixedCount);
    const ByteSet starts = fixedStarts();
    const ByteSet runs = runBytes();
    for (std::size_t k = 0; k < fixedCount; ++k) {
        Fixed& fixed = scan->m_fixed[k];
        std::uint32_t length = 0;
        if (!get(at, end, fixed.core) || !get(at, end, fixed.lead) || !get(at, end, length) || fixed.core >= coreCount
            || length > kMaxFixedLength || fixed.lead >= length)
            return nullptr;
        const Core& core = scan->m_cores[fixed.core];
        if (core.starts || core.hasRun() || length - fixed.lead < core.shortest || length - fixed.lead > core.longest)
            return nullptr;
        fixed.sets.resize(length);
        for (ByteSet& set : fixed.sets)
            if (!get(at, end, set))
                return nullptr;
        const std::uint32_t bit = std::uint32_t { 1 } << k;
        for (unsigned c = 0; c < 256; ++c) {
            const auto byte = static_cast<unsigned char>(c);
            if (holds(fixed.sets[fixed.lead], byte)) {
                if (!holds(starts, byte))
                    return nullptr; // found only where such a byte stands
                scan->m_fixedAt[0][c] |= bit;
            }
            if (fixed.lead == 0 || holds(fixed.sets[fixed.lead - 1], byte))
                scan->m_fixedAfter[c] |= bit;
            for (std::size_t ahead = 1; ahead < kFixedAhead; ++ahead)
                if (fixed.lead + ahead >= length || holds(fixed.sets[fixed.lead + ahead], byte))
                    scan->m_fixedAt[ahead][c] |= bit;
        }
        // The core's first sets that hold nothing but digits and kBeyondAscii
        // need a run of them at least as long.
        std::size_t need = 0;
        while (fixed.lead + need < length && need + 1 < kFixedRuns
            && std::equal(fixed.sets[fixed.lead + need].begin(), fixed.sets[fixed.lead + need].end(), runs.begin(),
                [](std::uint64_t set, std::uint64_t start) { return (set & ~start) == 0; }))
            ++need;
        for (std::size_t run = need; run < kFixedRuns; ++run)
            scan->m_fixedRun[run] |= bit;
        // The first set after the lead, and those after it that a run of
        // digits and kBeyondAscii always fills, need no check.
        fixed.known = 1;
        while (fixed.lead + fixed.known < length && fixed.known < need && fixed.sets[fixed.lead + fixed.known] == runs)
            ++fixed.known;
    }
    std::uint32_t capitalCores = 0;
    for (unsigned char capital = 'A'; capital <= 'Z'; ++capital)
        capitalCores |= scan->m_fixedAt[0][capital];
    scan->m_capitals = capitalCores != 0;
    for (unsigned c = 0; c < 256; ++c) {
        const bool word = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (word && (capitalCores & scan->m_fixedAfter[c]) != 0)
            scan->m_capitalAfterWord = true;
        if (!holds(starts, static_cast<unsigned char>(c)) && (capitalCores & scan->m_fixedAt[1][c]) != 0)
            scan->m_capitalBeforeOther = true;
    }
    std::uint64_t check = 0;
    std::uint64_t dbSize = 0;
    if (!get(at, end, check) || !get(at, end, dbSize) || dbSize != static_cast<std::uint64_t>(end - at))
        return nullptr;
    ResourceDigest bytesDigest; // a damaged database is never handed to the scanner
    bytesDigest.addBytes(at, static_cast<std::size_t>(dbSize));
    if (bytesDigest.value() != check)
        return nullptr;
    scan->m_database = std::make_unique<Database>();
    if (dbSize > 0 && !scan->m_database->read(at, static_cast<std::size_t>(dbSize)))
        return nullptr;
    if (!scan->m_database->db)
        for (Rule& rule : scan->m_rules)
            rule.scanned = 0;
    return scan;
}

std::shared_ptr<const RuleScan> RuleScan::bundled(const Ruleset& ruleset)
{
    // Read whole, to check it and to make the database.
    const auto file = MappedFile::open(resourcePath(QStringLiteral("ruleset-scan.pack")), true);
    if (!file)
        return nullptr;
    return fromPack(file->data(), file->size(), ruleset);
}

namespace {

struct Collected {
    const std::vector<RuleScan::Core>* cores;
    std::vector<std::vector<std::pair<qsizetype, qsizetype>>>* spans;
    // The bytes scanned, and for each core the last run read back in them:
    // all bytes from `first` to before `second` are in the core's run, and
    // none stands just before `first`.
    const char* bytes;
    std::vector<std::pair<unsigned long long, unsigned long long>> runs;

    Collected(const std::vector<RuleScan::Core>& c, std::vector<std::vector<std::pair<qsizetype, qsizetype>>>& s,
        const char* scanned)
        : cores(&c)
        , spans(&s)
        , bytes(scanned)
        , runs(c.size())
    {
    }
};

// Where the run of core `id` that ends at `at` starts. Matches come mostly in
// order of their ends, so each byte is mostly read once.
unsigned long long runStart(Collected& collected, unsigned id, unsigned long long at)
{
    const RuleScan::Core& core = (*collected.cores)[id];
    auto& [first, second] = collected.runs[id];
    unsigned long long k = at;
    while (k > 0 && core.inRun(static_cast<unsigned char>(collected.bytes[k - 1]))) {
        if (k > first && k <= second) {
            k = first;
            break;
        }
        --k;
    }
    if (k == first) {
        second = std::max(second, at);
    } else {
        first = k;
        second = at;
    }
    return k;
}

void addSpan(Collected& collected, std::uint32_t rule, unsigned long long from, unsigned long long last);

int onMatch(unsigned id, unsigned long long from, unsigned long long to, unsigned /*flags*/, void* context)
{
    auto* collected = static_cast<Collected*>(context);
    const RuleScan::Core& core = (*collected->cores)[id];
    unsigned long long last = to - std::min<unsigned long long>(to, core.shortest);
    if (core.starts) {
        from += core.leadShortest;
    } else {
        from = last > core.longest - core.shortest ? last - (core.longest - core.shortest) : 0;
    }
    if (core.hasRun())
        from = runStart(*collected, id, from);
    addSpan(*collected, core.rule, from, last);
    return 0;
}

// Rule `rule` may match from where the scanner read `from` to where it read `last`.
void addSpan(Collected& collected, std::uint32_t rule, unsigned long long from, unsigned long long last)
{
    // Offsets in the text, after the edge the scanner reads first.
    if (last == 0)
        return;
    --last;
    from = from > 0 ? from - 1 : 0;
    if (from > last)
        return;
    auto& spans = (*collected.spans)[rule];
    const auto start = static_cast<qsizetype>(from);
    // Matches come mostly in order of their ends: widen the last span when they meet.
    const auto end = static_cast<qsizetype>(last);
    if (!spans.empty() && start <= spans.back().second + 1 && end >= spans.back().first - 1) {
        spans.back().first = std::min(spans.back().first, start);
        spans.back().second = std::max(spans.back().second, end);
    } else {
        spans.emplace_back(start, end);
    }
}

// Copies the run of ASCII units that `from` starts with into `out`, a byte
// per unit, a block of 16 at a time while whole blocks are ASCII; how many.
std::size_t copyAscii(const char16_t* from, const char16_t* end, char* out)
{
    constexpr std::ptrdiff_t kBlock = 16;
    const char16_t* at = from;
    while (end - at >= kBlock) {
#if defined(__SSE2__)
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8));
        const __m128i beyond = _mm_and_si128(_mm_or_si128(low, high), _mm_set1_epi16(static_cast<short>(0xFF80)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(beyond, _mm_setzero_si128())) != 0xFFFF)
            break;
        // Every unit is below 0x80, so packing keeps each as it is.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
#else
        char16_t any = 0;
        for (std::ptrdiff_t k = 0; k < kBlock; ++k)
            any |= at[k];
        if (any >= 0x80)
            break;
        for (std::ptrdiff_t k = 0; k < kBlock; ++k)
            out[k] = static_cast<char>(at[k]);
#endif
        at += kBlock;
        out += kBlock;
    }
    while (at < end && *at < 0x80)
        *out++ = static_cast<char>(*at++);
    return static_cast<std::size_t>(at - from);
}

void sortAndJoin(std::vector<std::pair<qsizetype, qsizetype>>& spans)
{
    std::sort(spans.begin(), spans.end());
    std::size_t kept = 0;
    for (const auto& span : spans) {
        if (kept > 0 && span.first <= spans[kept - 1].second + 1)
            spans[kept - 1].second = std::max(spans[kept - 1].second, span.second);
        else
            spans[kept++] = span;
    }
    spans.resize(kept);
}

} // namespace

bool RuleScan::scan(const char* bytes, std::size_t size, void* context) const
{
    if (size > UINT_MAX)
        return false;
    if (m_database && m_database->db
        && hs_scan(m_database->db, bytes, static_cast<unsigned>(size), 0, t_scratch.area, onMatch, context)
            != HS_SUCCESS)
        return false;
    if (m_fixed.empty())
        return true;
    auto& collected = *static_cast<Collected*>(context);
    const auto* text = reinterpret_cast<const unsigned char*>(bytes);
    // Every fixed core starts after its lead with a digit, a capital letter
    // or kBeyondAscii: each such byte is tried for the cores whose first set
    // holds it, whose second set holds the byte after it and whose lead may
    // end with the byte before.
    const auto startsRun = [](unsigned char c) { return (c >= '0' && c <= '9') || c == kBeyondAscii; };
    const auto startsCore = [&](unsigned char c) { return startsRun(c) || (c >= 'A' && c <= 'Z'); };
    // `run` counts the digits and kBeyondAscii from `at` on, up to a block's end.
    const auto tryAt = [&](std::size_t at, std::size_t run) {
        std::uint32_t cores = m_fixedAt[0][text[at]] & (at > 0 ? m_fixedAfter[text[at - 1]] : ~std::uint32_t { 0 });
        for (std::size_t ahead = 1; ahead < kFixedAhead && cores != 0 && at + ahead < size; ++ahead)
            cores &= m_fixedAt[ahead][text[at + ahead]];
        if (cores == 0)
            return;
        while (run + 1 < kFixedRuns && at + run < size && startsRun(text[at + run]))
            ++run;
        cores &= m_fixedRun[std::min(run, kFixedRuns - 1)];
        while (cores != 0) {
            const Fixed& fixed = m_fixed[static_cast<std::size_t>(std::countr_zero(cores))];
            cores &= cores - 1;
            const std::size_t length = fixed.sets.size();
            if (at < fixed.lead || at - fixed.lead + length > size)
                continue;
            // The lead's last set, the run and the sets it stands for hold already.
            const unsigned char* from = text + (at - fixed.lead);
            std::size_t k = fixed.lead + fixed.known;
            while (k < length && holds(fixed.sets[k], from[k]))
                ++k;
            if (k < length)
                continue;
            for (k = 0; k + 1 < fixed.lead && holds(fixed.sets[k], from[k]);)
                ++k;
            if (k + 1 >= fixed.lead)
                addSpan(collected, m_cores[fixed.core].rule, at, at);
        }
    };
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i capitalA = _mm_set1_epi8('A');
    const __m128i smallA = _mm_set1_epi8('a');
    const __m128i letters = _mm_set1_epi8(25);
    const __m128i beyond = _mm_set1_epi8(kBeyondAscii);
    // When no lead may end with a digit, a digit after a digit starts no match.
    bool afterDigit = false;
    for (unsigned char c = '0'; c <= '9'; ++c)
        afterDigit = afterDigit || m_fixedAfter[c] != 0;
    const std::uint64_t skipAfterDigit = afterDigit ? 0u : ~std::uint64_t { 0 };
    // Capital letters are tried only when a fixed core may start with one;
    // only at the start of a word when no such core's lead may end with a
    // letter or digit, and only before a digit, a capital or kBeyondAscii
    // when no such core may go on with anything else.
    const std::uint64_t capitalMask = m_capitals ? ~std::uint64_t { 0 } : 0u;
    const std::uint64_t skipAfterWord = m_capitalAfterWord ? 0u : ~std::uint64_t { 0 };
    const std::uint64_t skipBeforeOther = m_capitalBeforeOther ? 0u : ~std::uint64_t { 0 };
    std::uint64_t lastDigit = 0;
    std::uint64_t lastWord = 0;
    const auto inRange = [](__m128i block, __m128i first, __m128i span) {
        const __m128i shifted = _mm_sub_epi8(block, first);
        return _mm_cmpeq_epi8(_mm_min_epu8(shifted, span), shifted);
    };
    // A bit per byte of a block: digits, capitals, letters and digits, and
    // the bytes of runs (digits and kBeyondAscii).
    struct Masks {
        std::uint64_t digits = 0;
        std::uint64_t upper = 0;
        std::uint64_t word = 0;
        std::uint64_t runs = 0;
    };
    const auto classify = [&](std::size_t from) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from));
        const __m128i digits = inRange(block, zero, nine);
        const __m128i upper = inRange(block, capitalA, letters);
        const __m128i lower = inRange(block, smallA, letters);
        Masks m;
        m.digits = static_cast<unsigned>(_mm_movemask_epi8(digits));
        m.upper = static_cast<unsigned>(_mm_movemask_epi8(upper));
        m.word = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(digits, upper), lower)));
        m.runs = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(digits, _mm_cmpeq_epi8(block, beyond))));
        return m;
    };
    // Tries the places of the `width` bytes from `from` that may start a fixed core.
    const auto tryBlock = [&](std::size_t from, std::size_t width, const Masks& m) {
        std::uint64_t mask = m.runs & ~(((m.digits << 1) | lastDigit) & skipAfterDigit);
        // The bytes after those of the block that may go on from a capital.
        const std::uint64_t next = size - from > width && !startsCore(text[from + width]) ? 0u : 1u;
        const std::uint64_t goesOn = ((m.runs | m.upper) >> 1) | (next << (width - 1));
        mask |= m.upper & capitalMask & ~(((m.word << 1) | lastWord) & skipAfterWord) & ~(~goesOn & skipBeforeOther);
        lastDigit = (m.digits >> (width - 1)) & 1u;
        lastWord = (m.word >> (width - 1)) & 1u;
        for (; mask != 0; mask &= mask - 1) {
            const auto bit = static_cast<unsigned>(std::countr_zero(mask));
            tryAt(from + bit, static_cast<std::size_t>(std::countr_one(m.runs >> bit)));
        }
    };
    // Four blocks of 16 at a time, whose masks are read as one.
    for (; size - at >= 64; at += 64) {
        Masks m;
        for (unsigned k = 0; k < 4; ++k) {
            const Masks part = classify(at + 16 * k);
            m.digits |= part.digits << (16 * k);
            m.upper |= part.upper << (16 * k);
            m.word |= part.word << (16 * k);
            m.runs |= part.runs << (16 * k);
        }
        tryBlock(at, 64, m);
    }
    for (; size - at >= 16; at += 16)
        tryBlock(at, 16, classify(at));
#endif
    for (; at < size; ++at)
        if (m_fixedAt[0][text[at]] != 0)
            tryAt(at, startsRun(text[at]) ? 1 : 0);
    return true;
}

std::vector<RuleCandidates> RuleScan::candidates(const QString& text) const
{
    std::vector<RuleCandidates> result(m_rules.size());
    if (!m_database || !m_database->db || text.isEmpty())
        return result;
    // The scanner reads one byte per character: ASCII as it is and every
    // other character as kBeyondAscii, which the cores treat like any
    // character beyond ASCII. Offsets differ from UTF-16 ones only after a
    // surrogate pair; then `unitAt` maps them back. Before and after the
    // text the scanner reads kEdge.
    const qsizetype length = text.size();
    // Every byte is written below before it is read.
    const std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(length) + 2);
    bytes[0] = kEdge;
    char* const out = bytes.get() + 1;
    std::size_t written = 0;
    std::vector<qsizetype> unitAt;
    bool mapped = false;
    std::vector<qsizetype> special;
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    for (qsizetype i = 0; i < length; ++i) {
        if (!mapped) {
            // A run of ASCII before any pair: one byte per unit, copied at once.
            const std::size_t copied = copyAscii(units + i, units + length, out + written);
            i += static_cast<qsizetype>(copied);
            written += copied;
            if (i == length)
                break;
        }
        const char16_t u = units[i];
        if (u < 0x80) {
            out[written++] = static_cast<char>(u);
            if (mapped)
                unitAt.push_back(i);
            continue;
        }
        char32_t c = u;
        const bool pair = QChar::isHighSurrogate(u) && i + 1 < length && QChar::isLowSurrogate(units[i + 1]);
        if (pair && !mapped) {
            mapped = true;
            unitAt.resize(written);
            for (std::size_t k = 0; k < unitAt.size(); ++k)
                unitAt[k] = static_cast<qsizetype>(k);
        }
        const qsizetype at = i;
        if (mapped)
            unitAt.push_back(at);
        if (pair)
            c = QChar::surrogateToUcs4(u, units[++i]);
        if (foldsSpecially(c))
            special.push_back(at);
        out[written++] = kBeyondAscii;
    }
    out[written] = kEdge;
    const std::size_t scanned = written + 2;
    if (mapped)
        unitAt.push_back(length);
    if (!t_scratch.readyFor(m_database->db, m_database->serial))
        return result;
    std::vector<Spans> spans(m_rules.size());
    Collected collected(m_cores, spans, bytes.get());
    if (!scan(bytes.get(), scanned, &collected))
        return result;
    if (mapped)
        for (Spans& ruleSpans : spans)
            for (auto& span : ruleSpans)
                span = { unitAt[static_cast<std::size_t>(span.first)], unitAt[static_cast<std::size_t>(span.second)] };
    if (!special.empty() && !addAroundSpecial(text, special, spans))
        return result;
    for (std::size_t r = 0; r < m_rules.size(); ++r) {
        const Rule& rule = m_rules[r];
        if (!rule.scanned || (rule.caseless && !special.empty() && rule.reach == kUnbounded))
            continue; // tried everywhere
        sortAndJoin(spans[r]);
        result[r].everywhere = false;
        result[r].spans = std::move(spans[r]);
    }
    return result;
}

// Near a character that folds specially, a rule may match where its cores do
// not, when the character stands in a part that ignores case: there it stands
// for its folding ("ss" for the sharp s, "k" for the Kelvin sign). Where such
// a character is the only one in reach, the text around it is read once more
// with the character as its folding and scanned again: every match of a core
// whose case-insensitive part holds the character lies within `reach` before
// it and `width` after it, and holds no other such character. Near several of
// them, and for rules whose cores reach without bound, the rule is tried
// everywhere near the character.
bool RuleScan::addAroundSpecial(
    const QString& text, const std::vector<qsizetype>& special, std::vector<Spans>& spans) const
{
    const qsizetype length = text.size();
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    std::uint32_t before = 0;
    std::uint32_t after = 0;
    for (const Rule& rule : m_rules)
        if (rule.scanned && rule.caseless && rule.reach != kUnbounded && rule.width != kUnbounded) {
            before = std::max(before, rule.reach);
            after = std::max(after, rule.width);
        }
    // The window of each special character, whole characters from `before`
    // ones before it to `after` ones after it.
    const auto back = [&](qsizetype at, std::uint32_t count) {
        for (std::uint32_t k = 0; k < count && at > 0; ++k)
            at -= at >= 2 && QChar::isLowSurrogate(units[at - 1]) && QChar::isHighSurrogate(units[at - 2]) ? 2 : 1;
        return at;
    };
    const auto forth = [&](qsizetype at, std::uint32_t count) {
        for (std::uint32_t k = 0; k < count && at < length; ++k)
            at += at + 1 < length && QChar::isHighSurrogate(units[at]) && QChar::isLowSurrogate(units[at + 1]) ? 2 : 1;
        return at;
    };
    struct Window {
        qsizetype from;
        qsizetype at;
        qsizetype next; // after the special character
        qsizetype to;
        bool alone;
    };
    std::vector<Window> windows;
    windows.reserve(special.size());
    for (const qsizetype at : special) {
        const qsizetype next = forth(at, 1);
        windows.push_back({ back(at, before), at, next, forth(next, after), true });
    }
    for (std::size_t k = 0; k < windows.size(); ++k)
        windows[k].alone = (k == 0 || special[k - 1] < windows[k].from)
            && (k + 1 == special.size() || special[k + 1] >= windows[k].to);
    std::vector<Spans> folded(m_rules.size());
    {
        std::vector<Spans> found(m_rules.size());
        std::string bytes;
        std::vector<qsizetype> unitOf;
        for (const Window& window : windows) {
            if (!window.alone)
                continue;
            // The window as the scanner reads it, with its special character as its folding.
            bytes.assign(1, kEdge);
            unitOf.clear();
            for (qsizetype i = window.from; i < window.to;) {
                const qsizetype next = forth(i, 1);
                if (i == window.at) {
                    UChar folds[8];
                    UErrorCode status = U_ZERO_ERROR;
                    const int32_t n = u_strFoldCase(folds, 8, reinterpret_cast<const UChar*>(units + i),
                        static_cast<int32_t>(next - i), U_FOLD_CASE_DEFAULT, &status);
                    if (U_FAILURE(status))
                        return false;
                    for (int32_t f = 0; f < n; ++f) {
                        if (U16_IS_TRAIL(folds[f]))
                            continue;
                        bytes.push_back(folds[f] < 0x80 ? static_cast<char>(folds[f]) : kBeyondAscii);
                        unitOf.push_back(i);
                    }
                } else {
                    bytes.push_back(units[i] < 0x80 ? static_cast<char>(units[i]) : kBeyondAscii);
                    unitOf.push_back(i);
                }
                i = next;
            }
            unitOf.push_back(window.to);
            bytes.push_back(kEdge);
            for (Spans& ruleSpans : found)
                ruleSpans.clear();
            Collected collected(m_cores, found, bytes.data());
            if (!scan(bytes.data(), bytes.size(), &collected))
                return false;
            for (std::size_t r = 0; r < m_rules.size(); ++r)
                for (const auto& [first, last] : found[r])
                    folded[r].emplace_back(
                        unitOf[static_cast<std::size_t>(first)], unitOf[static_cast<std::size_t>(last)]);
        }
    }
    for (std::size_t r = 0; r < m_rules.size(); ++r) {
        const Rule& rule = m_rules[r];
        if (!rule.scanned || !rule.caseless || rule.reach == kUnbounded)
            continue;
        Spans& ruleSpans = spans[r];
        const bool folds = rule.width != kUnbounded;
        if (folds)
            ruleSpans.insert(ruleSpans.end(), folded[r].begin(), folded[r].end());
        const qsizetype reach = 2 * static_cast<qsizetype>(rule.reach);
        for (const Window& window : windows)
            if (!folds || !window.alone)
                ruleSpans.emplace_back(std::max<qsizetype>(0, window.at - reach), std::min(length, window.at + reach));
    }
    return true;
}

} // namespace veilbrook
