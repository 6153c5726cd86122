#include "Detection/Detectors/RuleScanPack.h"

#include "Core/IcuRegex.h"
#include "Core/PackedResource.h"
#include "VeilbrookKit/Error.h"
#include "VeilbrookKit/Resources.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veilbrook {

namespace {

constexpr char kMagic[8] = { 'V', 'B', 'R', 'S', 'C', 'A', 'N', '6' };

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

// Reads the class of bytes written as the cores write them ("[\x41-\x5A\x27]")
// that `core` holds from `at` on into `bits`; where it ends (after its closing
// bracket), or nothing when it is not such a class or holds no byte.
std::optional<std::size_t> readClass(const std::string& core, std::size_t at, std::array<std::uint64_t, 4>& bits)
{
    const std::size_t close = core.find(']', at);
    if (at + 2 >= core.size() || core[at] != '[' || close == std::string::npos)
        return std::nullopt;
    const auto hexByte = [&core](std::size_t from, unsigned& value) {
        if (from + 4 > core.size() || core[from] != '\\' || core[from + 1] != 'x')
            return false;
        const auto digit = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        };
        const int high = digit(core[from + 2]);
        const int low = digit(core[from + 3]);
        value = static_cast<unsigned>(high * 16 + low);
        return high >= 0 && low >= 0;
    };
    std::array<std::uint64_t, 4> read {};
    for (std::size_t k = at + 1; k < close;) {
        unsigned first = 0;
        unsigned last = 0;
        if (!hexByte(k, first))
            return std::nullopt;
        k += 4;
        last = first;
        if (k < close && core[k] == '-') {
            if (!hexByte(k + 1, last) || last < first)
                return std::nullopt;
            k += 5;
        }
        for (unsigned c = first; c <= last; ++c)
            read[c / 64] |= std::uint64_t { 1 } << (c % 64);
    }
    if (read == std::array<std::uint64_t, 4> {})
        return std::nullopt;
    bits = read;
    return close + 1;
}

// Takes the run a core starts with, a class of bytes written as the cores
// write them ("[\x41-\x5A\x27]") repeated without bound, off the front of
// `core` into `run`; false (and nothing taken) when the core starts otherwise.
bool takeRun(std::string& core, std::array<std::uint64_t, 4>& run)
{
    std::array<std::uint64_t, 4> bits {};
    const auto end = readClass(core, 0, bits);
    if (!end || *end >= core.size() || core[*end] != '*')
        return false;
    run = bits;
    core.erase(0, *end + 1);
    return true;
}

// Reads a core that starts with a class repeated once or more ("[...]+" or
// "(?:[...])+"): the class into `run`, and the core from its last byte of the
// run on ("[...]" and what follows) into `rest`; false when it starts otherwise.
bool splitRun(const std::string& core, std::array<std::uint64_t, 4>& run, std::string& rest)
{
    const bool grouped = core.compare(0, 3, "(?:") == 0;
    const std::size_t open = grouped ? 3 : 0;
    std::array<std::uint64_t, 4> bits {};
    const auto end = readClass(core, open, bits);
    if (!end)
        return false;
    std::size_t at = *end;
    if (grouped) {
        if (at >= core.size() || core[at] != ')')
            return false;
        ++at;
    }
    if (at >= core.size() || core[at] != '+' || (at + 1 < core.size() && std::strchr("?+*{", core[at + 1])))
        return false;
    run = bits;
    rest = core.substr(open, *end - open) + core.substr(at + 1);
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
    std::string lead = scanCore.lead.toStdString();
    std::string core = scanCore.core.toStdString();
    expression = lead.empty() ? core : "(?:" + lead + ")(?:" + core + ")";
    const auto whole = widths(expression, flags);
    RuleScan::Core plan;
    if (lead.empty() && takeRun(core, plan.run)) {
        expression = core;
    } else if (!lead.empty() && !(flags & HS_FLAG_CASELESS) && scanCore.folds.isEmpty()) {
        // A core that starts with a run of any length after its lead would
        // have the scanner keep track of where its matches start, which costs
        // it more than all other cores together. When the rest is bounded it
        // is scanned from the run's last byte on, without the lead, and the
        // match may start anywhere in the run before: more places to try,
        // each of them cheap.
        std::array<std::uint64_t, 4> run {};
        std::string rest;
        const auto open = widths(core, flags);
        if (open && open->second == UINT_MAX && splitRun(core, run, rest)) {
            const auto bounded = widths(rest, flags);
            if (bounded && bounded->second != UINT_MAX) {
                plan.run = run;
                lead.clear();
                core = rest;
                expression = rest;
            }
        }
    }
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

void addBytes(ByteSet& set, unsigned first, unsigned last)
{
    for (unsigned c = first; c <= last; ++c)
        set[c / 64] |= std::uint64_t { 1 } << (c % 64);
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

} // namespace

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

} // namespace veilbrook
