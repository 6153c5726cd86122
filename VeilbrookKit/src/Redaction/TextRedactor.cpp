#include "VeilbrookKit/TextRedactor.h"

#include "Detection/LineChunks.h"
#include "VeilbrookKit/GraphemeIndex.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>

namespace veilbrook {

namespace {

struct Candidate {
    std::size_t entity; // its place in the findings handed in
    qint64 start; // grapheme clusters, end exclusive
    qint64 end;
};

// Whole clusters covering a UTF-16 range: the start rounds down, the end up,
// so a range ending inside a cluster still covers all of it.
std::optional<std::pair<qint64, qint64>> clusterSpan(const GraphemeIndex& index, const TextRange& range)
{
    const auto covered = index.coveringOffsets(range);
    if (!covered)
        return std::nullopt;
    return std::pair<qint64, qint64>(covered->start, covered->start + covered->length);
}

// Rows from this many per core on are counted on several threads.
constexpr std::size_t kRowsApart = 16384;

// How many rows ahead a row's value is fetched while the tokens are found.
constexpr std::size_t kValueAhead = 8;

// Rows whose values are hashed at a time, on several threads.
constexpr std::size_t kHashBatch = 4096;

// The parts inRowParts cuts `rows` into: one per core for many rows, else one.
std::size_t rowParts(std::size_t rows)
{
    return rows < 2 * kRowsApart ? 1
                                 : std::min<std::size_t>(static_cast<std::size_t>(usableCores()), rows / kRowsApart);
}

// Runs `work(part, from, to)` over [0, rows) in rowParts(rows) parts, in
// parallel when there are several, else on this thread.
void inRowParts(std::size_t rows, const std::function<void(std::size_t, std::size_t, std::size_t)>& work)
{
    const std::size_t parts = rowParts(rows);
    if (parts < 2) {
        work(0, 0, rows);
        return;
    }
    inParallel(parts, [&](std::size_t part) { work(part, rows * part / parts, rows * (part + 1) / parts); });
}

void inRowParts(std::size_t rows, const std::function<void(std::size_t, std::size_t)>& work)
{
    inRowParts(rows, [&](std::size_t, std::size_t from, std::size_t to) { work(from, to); });
}

// Reorders `items` in place so that item i is the one that stood at
// `from[i]`; `from` is a permutation, used up as the work goes.
void permute(std::vector<DetectedEntity>& items, std::vector<std::size_t>& from)
{
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (from[i] == i)
            continue;
        DetectedEntity held = std::move(items[i]);
        std::size_t j = i;
        while (from[j] != i) {
            const std::size_t source = from[j];
            items[j] = std::move(items[source]);
            from[j] = j;
            j = source;
        }
        items[j] = std::move(held);
        from[j] = j;
    }
}

// A value under a token prefix (its place in the token table): the same
// value under the same prefix takes the same token.
struct TokenKey {
    TokenKey(QStringView v, std::uint32_t p)
        : TokenKey(v, p, valueHash(v))
    {
    }
    // The same with the value hashed already (valueHash).
    TokenKey(QStringView v, std::uint32_t p, size_t hashed)
        : value(v)
        , prefix(p)
        , hash(hashed ^ p)
    {
    }

    static size_t valueHash(QStringView v) { return qHash(v, QHashSeed::globalSeed()); }

    QStringView value;
    std::uint32_t prefix;
    // Qt's seeded string hash: the values come from the text, and a text
    // made to collide in a weaker hash would make the table crawl. The value
    // is hashed with the process's seed itself (qHashMulti would hash it
    // unseeded and only then mix the seed in, which keeps every collision of
    // the unseeded hash), once: a new value is looked for in the tables of
    // first rows and of tokens, and entered in both.
    size_t hash;

    friend bool operator==(const TokenKey& a, const TokenKey& b)
    {
        return a.prefix == b.prefix && a.value.size() == b.value.size()
            && (a.value.isEmpty()
                || std::memcmp(a.value.data(), b.value.data(), sizeof(char16_t) * std::size_t(a.value.size())) == 0);
    }
    friend size_t qHash(const TokenKey& key, size_t = 0) noexcept { return key.hash; }
};

// The token of each value: "[PREFIX_n]", numbered per prefix from 1 in order
// of first appearance, or the keyed pseudonym; the same value under the same
// prefix reuses its token. Each token is kept once, in the list handed in. The
// values are looked at, not copied: they outlive the table.
class TokenTable {
public:
    TokenTable(OutputMode mode, const Pseudonymiser* pseudonymiser, std::vector<QString>& tokens)
        : m_pseudonymiser(mode == OutputMode::pseudonymise ? pseudonymiser : nullptr)
        , m_tokens(tokens)
    {
    }

    std::uint32_t tokenFor(const EntityType& type, QStringView value)
    {
        return tokenFor(prefixIndex(type.tokenPrefix()), type, value);
    }

    // The same for a type whose prefix has its place in the table already
    // (prefixIndex), so the prefix is not made again for every value.
    std::uint32_t tokenFor(std::uint32_t prefix, const EntityType& type, QStringView value)
    {
        return tokenFor(TokenKey(value, prefix), type);
    }

    // The same for a key made already.
    std::uint32_t tokenFor(const TokenKey& key, const EntityType& type)
    {
        const QStringView value = key.value;
        const std::uint32_t prefix = key.prefix;
        if (const auto it = m_given.constFind(key); it != m_given.cend())
            return *it;
        if (m_pseudonymiser) {
            m_tokens.push_back(m_pseudonymiser->token(value.toString(), type));
            m_sources.emplace_back(value, type);
        } else {
            // "[PREFIX_n]", written into one allocation of its size.
            std::array<char, 16> digits;
            const char* const digitsEnd
                = std::to_chars(digits.data(), digits.data() + digits.size(), ++m_counters[prefix]).ptr;
            const QString& name = m_prefixes[prefix];
            QString token(name.size() + (digitsEnd - digits.data()) + 3, Qt::Uninitialized);
            QChar* out = token.data();
            *out++ = QLatin1Char('[');
            out = std::copy(name.cbegin(), name.cend(), out);
            *out++ = QLatin1Char('_');
            for (const char* digit = digits.data(); digit != digitsEnd; ++digit)
                *out++ = QLatin1Char(*digit);
            *out = QLatin1Char(']');
            m_tokens.push_back(std::move(token));
        }
        const auto token = static_cast<std::uint32_t>(m_tokens.size() - 1);
        m_given.insert(key, token);
        return token;
    }

    std::uint32_t prefixIndex(const QString& prefix)
    {
        const auto found = std::find(m_prefixes.begin(), m_prefixes.end(), prefix);
        if (found != m_prefixes.end())
            return static_cast<std::uint32_t>(found - m_prefixes.begin());
        m_prefixes.push_back(prefix);
        m_counters.push_back(0);
        return static_cast<std::uint32_t>(m_prefixes.size() - 1);
    }

    // Keyed pseudonyms are cut to the pseudonymiser's width, so two values
    // can share one, which would merge two people in the output. Within the
    // tokens given here no two values keep one: the pseudonyms of each
    // colliding group are lengthened to the first width at which they all
    // differ; every other pseudonym keeps its form. Returns how many were
    // lengthened.
    std::size_t separateCollidingPseudonyms()
    {
        if (!m_pseudonymiser)
            return 0;
        QHash<QStringView, std::uint32_t> firstWith;
        firstWith.reserve(qsizetype(m_tokens.size()));
        std::vector<std::vector<std::uint32_t>> groups;
        QHash<std::uint32_t, std::size_t> groupOf; // first token of a collision -> its group
        for (std::uint32_t i = 0; i < m_tokens.size(); ++i) {
            const auto it = firstWith.constFind(QStringView(m_tokens[i]));
            if (it == firstWith.cend()) {
                firstWith.insert(QStringView(m_tokens[i]), i);
                continue;
            }
            const std::uint32_t first = *it;
            auto group = groupOf.constFind(first);
            if (group == groupOf.cend()) {
                group = groupOf.insert(first, groups.size());
                groups.push_back({ first });
            }
            groups[*group].push_back(i);
        }
        std::size_t lengthened = 0;
        for (const std::vector<std::uint32_t>& group : groups) {
            std::vector<QString> longer(group.size());
            for (int width = m_pseudonymiser->width() + 1; width <= 64; ++width) {
                const Pseudonymiser wider(m_pseudonymiser->key(), width);
                QSet<QString> seen;
                for (std::size_t k = 0; k < group.size(); ++k) {
                    const auto& [value, type] = m_sources[group[k]];
                    longer[k] = wider.token(value.toString(), type);
                    seen.insert(longer[k]);
                }
                if (std::size_t(seen.size()) == group.size())
                    break;
            }
            for (std::size_t k = 0; k < group.size(); ++k)
                m_tokens[group[k]] = std::move(longer[k]);
            lengthened += group.size();
        }
        return lengthened;
    }

private:
    const Pseudonymiser* m_pseudonymiser;
    std::vector<QString>& m_tokens;
    // In pseudonymise mode, the value and type each token was made from.
    std::vector<std::pair<QStringView, EntityType>> m_sources;
    std::vector<QString> m_prefixes;
    std::vector<int> m_counters; // per prefix: the tokens numbered so far
    QHash<TokenKey, std::uint32_t> m_given;
};

// Overlapping segments (in clusters, in ascending order of start) merge into
// their union, which takes the token of the segment that starts last
// (earliest in the list among equal starts); the unions are made in their
// place and then counted in UTF-16 units.
void mergeIntoUnions(std::vector<RedactionPlan::Replacement>& segments, const GraphemeIndex& index)
{
    std::size_t unionCount = 0;
    qint64 tokenStart = -1;
    for (RedactionPlan::Replacement& segment : segments) {
        if (unionCount > 0 && segment.start < segments[unionCount - 1].end) {
            RedactionPlan::Replacement& u = segments[unionCount - 1];
            u.end = std::max(u.end, segment.end);
            if (segment.start > tokenStart) {
                u.token = segment.token;
                tokenStart = segment.start;
            }
            continue;
        }
        tokenStart = segment.start;
        if (&segments[unionCount] != &segment)
            segments[unionCount] = std::move(segment);
        ++unionCount;
    }
    segments.erase(segments.begin() + std::ptrdiff_t(unionCount), segments.end());
    inRowParts(segments.size(), [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            RedactionPlan::Replacement& u = segments[i];
            u = { static_cast<std::uint32_t>(index.boundary(u.start)),
                static_cast<std::uint32_t>(index.boundary(u.end)), u.token };
        }
    });
}

// Whether the text reads as JSON from its first character: an object or an
// array (one a line, as in newline-delimited JSON).
bool startsLikeJson(const QString& text)
{
    for (const QChar c : text) {
        if (c == QChar(0xFEFF) || c.isSpace())
            continue;
        return c == QLatin1Char('{') || c == QLatin1Char('[');
    }
    return false;
}

// Whether what follows an opening bracket can open a JSON value: a chat or a
// log whose lines open with their time or level ("[10:04] Jo: ...", "[INFO]
// ...", "[2025-11-19 04:12:33.118] ...") starts like an array and is none. A
// number in an array is followed by a comma or the closing bracket.
bool opensJsonValue(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text.at(i) == QChar(0xFEFF) || text.at(i).isSpace()))
        ++i;
    if (i >= text.size() || text.at(i) != QLatin1Char('['))
        return true;
    ++i;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    if (i >= text.size())
        return true;
    const QChar c = text.at(i);
    if (c.isDigit() || c == QLatin1Char('-')) {
        if (c == QLatin1Char('-'))
            ++i;
        while (i < text.size() && (text.at(i).isDigit() || text.at(i) == QLatin1Char('.')))
            ++i;
        if (i < text.size() && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
            ++i;
            if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
                ++i;
            while (i < text.size() && text.at(i).isDigit())
                ++i;
        }
        while (i < text.size() && text.at(i).isSpace())
            ++i;
        return i >= text.size() || text.at(i) == QLatin1Char(',') || text.at(i) == QLatin1Char(']');
    }
    return QStringView(u"{[\"]tfn").contains(c);
}

bool isBareJsonChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('+') || c == QLatin1Char('-');
}

// In a JSON text, a token that replaces a value outside a string (a number,
// true, false or null) is written as a string, so that the redacted text is
// still JSON: {"mrn":4471234} becomes {"mrn":"[MRN_1]"}. The replacement is
// widened to the whole of that bare value first.
void quoteBareJsonValues(const QString& text, RedactionPlan& plan)
{
    if (plan.replacements.empty() || !startsLikeJson(text) || !opensJsonValue(text))
        return;
    std::vector<RedactionPlan::Replacement> out;
    out.reserve(plan.replacements.size());
    QHash<std::uint32_t, std::uint32_t> quoted;
    const qsizetype n = text.size();
    qsizetype at = 0;
    bool inString = false;
    auto scanTo = [&](qsizetype end) {
        while (at < end) {
            const QChar c = text.at(at);
            if (inString && c == QLatin1Char('\\')) {
                at += 2;
                continue;
            }
            if (c == QLatin1Char('"'))
                inString = !inString;
            ++at;
        }
    };
    for (RedactionPlan::Replacement r : plan.replacements) {
        scanTo(r.start);
        const QStringView replaced = QStringView(text).sliced(r.start, r.end - r.start);
        if (inString || at != r.start || replaced.contains(QLatin1Char('"'))) {
            scanTo(r.end);
            out.push_back(r);
            continue;
        }
        qsizetype start = r.start;
        qsizetype end = r.end;
        while (start > 0 && isBareJsonChar(text.at(start - 1)))
            --start;
        while (end < n && isBareJsonChar(text.at(end)))
            ++end;
        // Only a value in its place: after a colon, a bracket or a comma,
        // before a comma, a closing bracket or the end of the line.
        qsizetype before = start - 1;
        while (before >= 0 && text.at(before).isSpace() && text.at(before) != QLatin1Char('\n'))
            --before;
        qsizetype after = end;
        while (after < n && text.at(after).isSpace() && text.at(after) != QLatin1Char('\n'))
            ++after;
        const bool valuePlace = before >= 0 && QStringView(u":[,").contains(text.at(before))
            && (after == n || QStringView(u",]}\n").contains(text.at(after)));
        if (!valuePlace) {
            at = r.end;
            out.push_back(r);
            continue;
        }
        // A neighbour reached by the widening is joined to this one.
        while (!out.empty() && out.back().end > std::uint32_t(start)) {
            start = std::min<qsizetype>(start, out.back().start);
            out.pop_back();
        }
        at = end;
        auto it = quoted.constFind(r.token);
        if (it == quoted.cend()) {
            QString token = plan.tokens[r.token];
            token.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
            plan.tokens.push_back(QLatin1Char('"') + token + QLatin1Char('"'));
            it = quoted.insert(r.token, std::uint32_t(plan.tokens.size() - 1));
        }
        out.push_back({ std::uint32_t(start), std::uint32_t(end), *it });
    }
    plan.replacements = std::move(out);
}

// In a JSON text, two keys that differ as written never come out as one. The
// detectors read a text with blanks and digits of other kinds folded, so
// "Okafor,\u00a0Chidi" and "Okafor, Chidi", or "５５０１" and "5501", take one
// token; two keys of one object made of them would read as one key, and a
// reader of the redacted text would keep one and drop the other's value. A
// key that would come out as another key written otherwise came out before
// it is given a token of its own in place of its first one: the next number
// of that token's kind ("[NAME_4]"), or, for a pseudonym, the pseudonym and
// a number. The same written key takes the same token wherever it stands.
class JsonKeysApart {
public:
    JsonKeysApart(const QString& text, RedactionPlan& plan)
        : m_text(text)
        , m_plan(plan)
    {
    }

    void run()
    {
        const auto& replacements = m_plan.replacements;
        const qsizetype n = m_text.size();
        std::size_t next = 0; // the first replacement that may lie in a key still to come
        qsizetype i = m_text.indexOf(QLatin1Char('"'));
        while (i >= 0 && i < n && next < replacements.size()) {
            qsizetype end = i + 1;
            while (end < n && m_text.at(end) != QLatin1Char('"'))
                end += m_text.at(end) == QLatin1Char('\\') ? 2 : 1;
            if (end >= n)
                break;
            qsizetype after = end + 1;
            while (after < n && m_text.at(after).isSpace())
                ++after;
            if (after < n && m_text.at(after) == QLatin1Char(':')) {
                Key key { i + 1, end, next, next };
                while (key.first < replacements.size() && qsizetype(replacements[key.first].end) <= key.start)
                    ++key.first;
                key.last = key.first;
                bool whole = true; // no replacement crosses its quotes
                while (key.last < replacements.size() && qsizetype(replacements[key.last].start) < key.end) {
                    whole = whole && qsizetype(replacements[key.last].start) >= key.start
                        && qsizetype(replacements[key.last].end) <= key.end;
                    ++key.last;
                }
                next = key.first;
                if (whole && key.last > key.first)
                    keepApart(key);
            }
            // Outside strings a quote opens the next one.
            i = m_text.indexOf(QLatin1Char('"'), end + 1);
        }
    }

private:
    struct Key {
        qsizetype start; // between the quotes
        qsizetype end;
        std::size_t first; // its replacements, [first, last)
        std::size_t last;
    };

    // The key as the redacted text writes it.
    QString written(const Key& key) const
    {
        QString out;
        qsizetype at = key.start;
        for (std::size_t r = key.first; r < key.last; ++r) {
            const RedactionPlan::Replacement& replacement = m_plan.replacements[r];
            out += QStringView(m_text).sliced(at, replacement.start - at);
            out += m_plan.tokens[replacement.token];
            at = replacement.end;
        }
        out += QStringView(m_text).sliced(at, key.end - at);
        return out;
    }

    void keepApart(const Key& key)
    {
        const QString original = m_text.mid(key.start, key.end - key.start);
        if (const auto given = m_given.constFind(original); given != m_given.cend())
            retoken(key, *given);
        QString out = written(key);
        for (int attempt = 0; attempt < 64; ++attempt) {
            const auto owner = m_owners.constFind(out);
            if (owner == m_owners.cend() || *owner == original)
                break;
            m_plan.tokens.push_back(freshToken(m_plan.tokens[m_plan.replacements[key.first].token]));
            const auto token = std::uint32_t(m_plan.tokens.size() - 1);
            retoken(key, token);
            m_given.insert(original, token);
            out = written(key);
        }
        m_owners.insert(out, original);
    }

    // Gives the first replacement of `key` the token `token`.
    void retoken(const Key& key, std::uint32_t token)
    {
        RedactionPlan::Replacement& replacement = m_plan.replacements[key.first];
        if (replacement.token == token)
            return;
        m_before.try_emplace(key.first, replacement.token);
        replacement.token = token;
    }

    // A token no other in the plan is: "[NAME_3]" becomes the next number of
    // its kind, any other token takes a number after it.
    QString freshToken(const QString& token)
    {
        if (m_taken.isEmpty())
            m_taken = QSet<QString>(m_plan.tokens.begin(), m_plan.tokens.end());
        const qsizetype underscore = token.lastIndexOf(QLatin1Char('_'));
        const bool numbered = token.startsWith(QLatin1Char('[')) && token.endsWith(QLatin1Char(']')) && underscore > 1;
        const QString stem = numbered ? token.left(underscore + 1) : token + QLatin1Char('-');
        const QString close = numbered ? QStringLiteral("]") : QString();
        int& number = m_numbers[stem];
        number = std::max(number, 1);
        for (;;) {
            QString candidate = stem + QString::number(++number) + close;
            if (!m_taken.contains(candidate)) {
                m_taken.insert(candidate);
                return candidate;
            }
        }
    }

public:
    // The findings under a replacement given a token of its own are reported
    // with it: those that had its former token.
    void reportTokens()
    {
        if (m_before.empty())
            return;
        // The replacement given another token that holds `range`: its token
        // before, and now.
        const auto& replacements = m_plan.replacements;
        auto retokened = [&](const TextRange& range) -> std::optional<std::pair<std::uint32_t, std::uint32_t>> {
            const auto after = std::upper_bound(replacements.begin(), replacements.end(), range.start,
                [](qsizetype at, const RedactionPlan::Replacement& r) { return at < qsizetype(r.start); });
            if (after == replacements.begin() || range.end > qsizetype((after - 1)->end))
                return std::nullopt;
            const auto before = m_before.find(std::size_t(after - replacements.begin() - 1));
            if (before == m_before.end())
                return std::nullopt;
            return std::pair(before->second, (after - 1)->token);
        };
        for (RedactionPlan::TokenedRow& row : m_plan.tokenedRows)
            if (const auto tokens = retokened(m_plan.held[row.row].range()); tokens && row.token == tokens->first)
                row.token = tokens->second;
        for (DetectedEntity& entity : m_plan.entities) {
            if (!entity.locus.isText() || !entity.tokenLabel)
                continue;
            if (const auto tokens = retokened(entity.locus.range());
                tokens && *entity.tokenLabel == m_plan.tokens[tokens->first])
                entity.tokenLabel = m_plan.tokens[tokens->second];
        }
    }

private:
    const QString& m_text;
    RedactionPlan& m_plan;
    QHash<QString, QString> m_owners; // each redacted key as written out -> as written in
    QHash<QString, std::uint32_t> m_given; // a key as written in -> the token its first replacement was given
    std::map<std::size_t, std::uint32_t> m_before; // a replacement given another token -> its token before
    QSet<QString> m_taken; // every token, once one is made
    QHash<QString, int> m_numbers; // per stem of a token made: the last number tried
};

void keepJsonKeysApart(const QString& text, RedactionPlan& plan)
{
    if (plan.replacements.empty() || !startsLikeJson(text))
        return;
    JsonKeysApart apart(text, plan);
    apart.run();
    apart.reportTokens();
}

// Where the fixed-width header of an X12 interchange ("ISA", its element
// separator and sixteen elements, 106 characters in all) ends, when the text
// opens with one; 0 otherwise.
qsizetype x12HeaderEnd(const QString& text)
{
    qsizetype at = 0;
    while (at < text.size() && text.at(at).isSpace())
        ++at;
    if (text.size() - at < 106 || QStringView(text).sliced(at, 3) != u"ISA")
        return 0;
    const QChar separator = text.at(at + 3);
    if (separator.isLetterOrNumber() || separator.isSpace())
        return 0;
    qsizetype from = at + 4;
    for (int e = 1; e < 16; ++e) {
        const qsizetype end = text.indexOf(separator, from);
        if (end < 0 || end - from > 15)
            return 0;
        from = end + 1;
    }
    // The component separator, then the segment terminator.
    return from + 2 <= text.size() ? from + 2 : 0;
}

// In an X12 interchange, a value replaced in the fixed-width header is
// replaced with filler of its own width ("SUBMITTER01    " becomes
// "XXXXXXXXXXX    "), so that every element keeps its width and the
// interchange still parses.
void fillFixedWidthHeader(const QString& text, RedactionPlan& plan)
{
    if (plan.replacements.empty())
        return;
    const qsizetype end = x12HeaderEnd(text);
    if (end == 0)
        return;
    QHash<std::uint32_t, std::uint32_t> filler; // width -> token
    for (RedactionPlan::Replacement& r : plan.replacements) {
        if (qsizetype(r.start) >= end)
            break;
        const std::uint32_t width = r.end - r.start;
        auto it = filler.constFind(width);
        if (it == filler.cend()) {
            plan.tokens.push_back(QString(qsizetype(width), QLatin1Char('X')));
            it = filler.insert(width, std::uint32_t(plan.tokens.size() - 1));
        }
        r.token = *it;
    }
}

} // namespace

RedactionResult TextRedactor::redact(const QString& text, const std::vector<DetectedEntity>& entities, OutputMode mode,
    const Pseudonymiser* pseudonymiser) const
{
    return redact(text, std::vector<DetectedEntity>(entities), mode, pseudonymiser);
}

RedactionResult TextRedactor::redact(const QString& text, std::vector<DetectedEntity>&& entities, OutputMode mode,
    const Pseudonymiser* pseudonymiser) const
{
    RedactionPlan made = plan(text, std::move(entities), mode, pseudonymiser);
    RedactionResult result;
    // One pass from the start: text between the replacements is copied, each
    // replacement becomes its token (linear in the text, however many
    // findings there are).
    QString redacted;
    redacted.reserve(text.size());
    result.tokenRanges.reserve(made.replacements.size());
    qsizetype copied = 0;
    for (const RedactionPlan::Replacement& r : made.replacements) {
        const QString& token = made.tokens[r.token];
        redacted.append(QStringView(text).sliced(copied, r.start - copied));
        result.tokenRanges.push_back({ redacted.size(), redacted.size() + token.size() });
        redacted.append(token);
        copied = r.end;
    }
    redacted.append(QStringView(text).sliced(copied));
    result.redactedText = std::move(redacted);
    result.entities = std::move(made.entities);
    result.flagged = std::move(made.flagged);
    result.lengthenedPseudonyms = made.lengthenedPseudonyms;
    return result;
}

RedactionPlan TextRedactor::plan(const QString& text, std::vector<DetectedEntity>&& entities, OutputMode mode,
    const Pseudonymiser* pseudonymiser) const
{
    const GraphemeIndex index(text);
    RedactionPlan result;
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < entities.size(); ++i) {
        const DetectedEntity& entity = entities[i];
        if (!entity.isEnabled || !entity.locus.isText())
            continue;
        if (const auto span = clusterSpan(index, entity.locus.range()))
            candidates.push_back({ i, span->first, span->second });
    }
    std::stable_sort(
        candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.start < b.start; });

    // The findings are this call's own, and become the result where they
    // stand: the tokened ones first, in the order of their starts, then the
    // flagged ones left in the text, in input order, then the rest.
    std::vector<std::size_t> order;
    order.reserve(entities.size());
    std::vector<bool> placed(entities.size(), false);
    for (const Candidate& candidate : candidates) {
        order.push_back(candidate.entity);
        placed[candidate.entity] = true;
    }
    for (std::size_t i = 0; i < entities.size(); ++i) {
        const DetectedEntity& entity = entities[i];
        if (entity.disposition == Disposition::flag && !entity.isEnabled && entity.locus.isText()
            && clusterSpan(index, entity.locus.range())) {
            order.push_back(i);
            placed[i] = true;
        }
    }
    const std::size_t flaggedEnd = order.size();
    for (std::size_t i = 0; i < entities.size(); ++i)
        if (!placed[i])
            order.push_back(i);
    std::vector<bool>().swap(placed);
    permute(entities, order);
    std::vector<std::size_t>().swap(order);

    // Each token's stretch, counted in clusters until the unions are made.
    std::vector<RedactionPlan::Replacement>& segments = result.replacements;
    segments.reserve(candidates.size());
    {
        TokenTable tokens(mode, pseudonymiser, result.tokens);
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            DetectedEntity& entity = entities[k];
            const std::uint32_t token = tokens.tokenFor(entity.type, entity.value);
            segments.push_back({ static_cast<std::uint32_t>(candidates[k].start),
                static_cast<std::uint32_t>(candidates[k].end), token });
        }
        result.lengthenedPseudonyms = tokens.separateCollidingPseudonyms();
        for (std::size_t k = 0; k < candidates.size(); ++k)
            entities[k].tokenLabel = result.tokens[segments[k].token];
    }
    result.flagged.assign(std::make_move_iterator(entities.begin() + std::ptrdiff_t(candidates.size())),
        std::make_move_iterator(entities.begin() + std::ptrdiff_t(flaggedEnd)));
    entities.erase(entities.begin() + std::ptrdiff_t(candidates.size()), entities.end());
    result.entities = std::move(entities);

    mergeIntoUnions(segments, index);
    quoteBareJsonValues(text, result);
    keepJsonKeysApart(text, result);
    fillFixedWidthHeader(text, result);
    return result;
}

RedactionPlan TextRedactor::plan(
    const QString& text, HeldFindings&& findings, OutputMode mode, const Pseudonymiser* pseudonymiser) const
{
    // Findings from a pass over this very text bring its index along.
    std::optional<GraphemeIndex> own;
    const GraphemeIndex& index = findings.text().isSharedWith(text) ? findings.index() : own.emplace(text);
    RedactionPlan result;
    // Each enabled row's stretch, counted in clusters until the unions are
    // made; until the tokens are given, a stretch's token is its row.
    std::vector<RedactionPlan::Replacement>& segments = result.replacements;
    // Made in place, a part of the rows per core for many rows: each part
    // keeps the stretches of its rows that give one at its own start, in
    // order, and tells whether they are in order of their starts; the parts
    // are then closed up behind one another.
    struct Part {
        std::size_t from = 0;
        std::size_t kept = 0;
        bool ordered = true;
    };
    std::vector<Part> parts(rowParts(findings.size()));
    segments.resize(findings.size());
    inRowParts(findings.size(), [&](std::size_t part, std::size_t from, std::size_t to) {
        std::size_t out = from;
        bool ordered = true;
        for (std::size_t i = from; i < to; ++i) {
            const HeldFindings::Row& row = findings[i];
            const auto span = row.isEnabled() ? clusterSpan(index, row.range()) : std::nullopt;
            if (!span)
                continue;
            const auto start = static_cast<std::uint32_t>(span->first);
            if (out > from && start < segments[out - 1].start)
                ordered = false;
            segments[out++] = { start, static_cast<std::uint32_t>(span->second), static_cast<std::uint32_t>(i) };
        }
        parts[part] = { from, out - from, ordered };
    });
    std::size_t closed = 0;
    bool ordered = true;
    for (const Part& part : parts) {
        if (part.kept == 0)
            continue;
        ordered = ordered && part.ordered && (closed == 0 || segments[closed - 1].start <= segments[part.from].start);
        if (closed != part.from)
            std::move(segments.begin() + std::ptrdiff_t(part.from),
                segments.begin() + std::ptrdiff_t(part.from + part.kept), segments.begin() + std::ptrdiff_t(closed));
        closed += part.kept;
    }
    segments.resize(closed);
    // Rows from the resolver come in order already; sorting them again would
    // only move them through a buffer.
    if (!ordered)
        std::stable_sort(segments.begin(), segments.end(),
            [](const RedactionPlan::Replacement& a, const RedactionPlan::Replacement& b) { return a.start < b.start; });

    {
        TokenTable tokens(mode, pseudonymiser, result.tokens);
        // The prefix of each of the rows' types, looked up once.
        std::vector<std::optional<std::uint32_t>> prefixes(findings.types().size());
        const auto prefixOf = [&](const HeldFindings::Row& held) {
            std::optional<std::uint32_t>& prefix = prefixes[held.type];
            if (!prefix)
                prefix = tokens.prefixIndex(findings.type(held).tokenPrefix());
            return *prefix;
        };
        if (segments.size() >= 2 * kRowsApart && usableCores() > 1) {
            // Many rows share few values. The values are hashed first, which
            // needs no table, in small batches taken in turn by the threads, so
            // that a thread that waits for its core holds back no other. Then
            // each part of the rows finds on its own thread, for each row, the
            // first row of the part with the same value and prefix; only those
            // first rows are looked up in the table, in order, and then every
            // other row takes the token of its first one, again a part per
            // thread.
            for (std::size_t type = 0; type < prefixes.size(); ++type)
                prefixes[type] = tokens.prefixIndex(findings.types()[type].tokenPrefix());
            const std::size_t n = segments.size();
            const std::size_t parts = rowParts(n);
            // Both written in full before they are read.
            const std::unique_ptr<size_t[]> hashes(new size_t[n]);
            const std::unique_ptr<std::uint32_t[]> firstOf(new std::uint32_t[n]);
            std::vector<std::vector<std::pair<std::uint32_t, TokenKey>>> firsts(parts);
            result.tokenedRows.resize(n);
            const QChar* const units = findings.text().constData();
            inParallelParts(
                (n + kHashBatch - 1) / kHashBatch, static_cast<std::size_t>(usableCores()), [&](std::size_t batch) {
                    const std::size_t from = batch * kHashBatch;
                    const std::size_t to = std::min(n, from + kHashBatch);
                    for (std::size_t i = from; i < to; ++i) {
                        // The values lie far apart in a long text: each is asked
                        // for a few rows ahead, so that hashing it does not wait.
                        if (i + kValueAhead < to)
                            __builtin_prefetch(units + findings[segments[i + kValueAhead].token].start);
                        result.tokenedRows[i].row = segments[i].token;
                        hashes[i] = TokenKey::valueHash(findings.value(findings[segments[i].token]));
                    }
                });
            inRowParts(n, [&](std::size_t part, std::size_t from, std::size_t to) {
                QHash<TokenKey, std::uint32_t> first;
                for (std::size_t i = from; i < to; ++i) {
                    // Compared with the first row's when the hashes meet:
                    // asked for ahead too.
                    if (i + kValueAhead < to)
                        __builtin_prefetch(units + findings[segments[i + kValueAhead].token].start);
                    const HeldFindings::Row& held = findings[segments[i].token];
                    const TokenKey key { findings.value(held), *prefixes[held.type], hashes[i] };
                    if (const auto seen = first.constFind(key); seen != first.cend()) {
                        firstOf[i] = *seen;
                    } else {
                        firstOf[i] = static_cast<std::uint32_t>(i);
                        first.insert(key, firstOf[i]);
                        firsts[part].emplace_back(firstOf[i], key);
                    }
                }
            });
            for (const auto& part : firsts)
                for (const auto& [i, key] : part)
                    segments[i].token = tokens.tokenFor(key, findings.type(findings[segments[i].token]));
            inRowParts(segments.size(), [&](std::size_t from, std::size_t to) {
                for (std::size_t i = from; i < to; ++i) {
                    if (firstOf[i] != i)
                        segments[i].token = segments[firstOf[i]].token;
                    result.tokenedRows[i].token = segments[i].token;
                }
            });
        } else {
            result.tokenedRows.reserve(segments.size());
            const QChar* const units = findings.text().constData();
            for (std::size_t i = 0; i < segments.size(); ++i) {
                // As on several threads: each value is asked for a few rows ahead.
                if (i + kValueAhead < segments.size())
                    __builtin_prefetch(units + findings[segments[i + kValueAhead].token].start);
                RedactionPlan::Replacement& segment = segments[i];
                const std::uint32_t row = segment.token;
                const HeldFindings::Row& held = findings[row];
                segment.token = tokens.tokenFor(prefixOf(held), findings.type(held), findings.value(held));
                result.tokenedRows.push_back({ row, segment.token });
            }
        }
        result.lengthenedPseudonyms = tokens.separateCollidingPseudonyms();
    }
    mergeIntoUnions(segments, index);
    quoteBareJsonValues(text, result);
    fillFixedWidthHeader(text, result);
    result.held = std::move(findings);
    keepJsonKeysApart(text, result);
    return result;
}

} // namespace veilbrook
