#include "VeilbrookKit/DetectionEngine.h"

#include "Detection/DecodedJson.h"
#include "Detection/Detectors/Eponyms.h"
#include "Detection/Detectors/NameTaggerLexicon.h"
#include "Detection/FoldedText.h"
#include "Detection/LineChunks.h"
#include "Detection/StructuredText.h"
#include "VeilbrookKit/GraphemeIndex.h"
#include "VeilbrookKit/HeldFindings.h"
#include "VeilbrookPlatform/CodePoints.h"
#include "VeilbrookPlatform/Parallel.h"

#include <QSet>
#include <QStringList>
#include <queue>

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <optional>
#include <utility>

namespace veilbrook {

namespace {

using HeldFinding = HeldFindings::Row;

// Texts from this many UTF-16 units on have their grapheme index made beside
// the detectors when there is more than one core.
constexpr qsizetype kIndexAside = qsizetype(1) << 16;

// Lists of findings from this many per core on are sorted on several threads,
// in up to this many parts per thread, taken in turn so that a thread that
// waits for its core holds back no other.
constexpr std::size_t kSortedApart = 16384;
constexpr std::size_t kSortedParts = 4;

// Lists whose stretches already in order are shorter than this on average
// are sorted from scratch.
constexpr std::size_t kShortestRun = 8;

// The text findings of a pass, held in the order they were found: one block
// per detector (never moved once filled), then the parts the resolver cuts.
class FindingStore {
public:
    // `text` is the text the ranges point into: a value that is just the
    // text of its range is not held twice.
    explicit FindingStore(const QString& text)
        : m_text(&text)
    {
    }

    // A block of text findings made into rows, with what the rows point to
    // numbered within the block: made from the block alone, on any thread.
    struct Ready : ReadyBlock {
        std::vector<HeldFinding> rows;
        std::vector<HeldFindings::Aside> asides;
        std::vector<TextRange> rangesApart;
        std::vector<EntityType> types;
        bool hasModelFindings = false;
    };

    // Holds the text findings of `found`, in order; the others are dropped,
    // as the resolver would drop them.
    void add(std::vector<DetectedEntity>&& found) { keep(ready(std::move(found))); }

    // The rows of the text findings of `found`, in order, for `keep`. Reads
    // nothing of the store but its text, so several threads may make theirs
    // at once.
    Ready ready(std::vector<DetectedEntity>&& found) const
    {
        Ready out;
        // Sized at once and written in place: a push for each would be a call.
        std::vector<HeldFinding>& block = out.rows;
        block.resize(found.size());
        std::size_t held = 0;
        std::size_t lastType = 0;
        for (DetectedEntity& f : found) {
            if (!f.locus.isText())
                continue;
            if (f.source == DetectionSource::foundationModel)
                out.hasModelFindings = true;
            const TextRange range = f.locus.range();
            HeldFinding h;
            if (fitsInRow(range)) {
                h.start = static_cast<std::uint32_t>(range.start);
                h.end = static_cast<std::uint32_t>(range.end);
            } else {
                h.start = static_cast<std::uint32_t>(out.rangesApart.size());
                h.flags |= kRangeApart;
                out.rangesApart.push_back(range);
            }
            HeldFindings::Aside aside;
            // The value is most often the text of its range: compared unit for unit, without a call into the
            // general string comparison.
            if (range.isEmpty() || range.start < 0 || range.end > m_text->size() || f.value.size() != range.length()
                || std::memcmp(f.value.constData(), m_text->constData() + range.start,
                       sizeof(QChar) * std::size_t(range.length()))
                    != 0)
                aside.value = std::move(f.value);
            aside.tokenLabel = std::move(f.tokenLabel);
            if (aside.value || aside.tokenLabel) {
                out.asides.push_back(std::move(aside));
                h.aside = static_cast<std::uint32_t>(out.asides.size());
            }
            h.id = f.id;
            h.confidence = f.confidence;
            h.sourceValue = static_cast<std::uint8_t>(f.source);
            h.type = typeIndex(out.types, lastType, f.type);
            h.flags = static_cast<std::uint8_t>((h.flags & kRangeApart)
                | (f.disposition == Disposition::flag ? HeldFinding::flaggedFlag : 0)
                | (f.isEnabled ? HeldFinding::enabledFlag : 0));
            block[held++] = h;
        }
        block.resize(held);
        std::vector<DetectedEntity>().swap(found);
        return out;
    }

    // Holds the rows of `ready`, renumbered into the store's tables.
    void keep(Ready&& ready)
    {
        if (ready.rows.empty())
            return;
        std::vector<std::uint16_t> types(ready.types.size());
        for (std::size_t i = 0; i < types.size(); ++i)
            types[i] = typeIndex(m_types, m_lastType, ready.types[i]);
        const auto asidesBefore = static_cast<std::uint32_t>(m_asides.size());
        const auto apartBefore = static_cast<std::uint32_t>(m_rangesApart.size());
        for (HeldFinding& h : ready.rows) {
            h.type = types[h.type];
            if (h.aside)
                h.aside += asidesBefore;
            if (h.flags & kRangeApart)
                h.start += apartBefore;
        }
        m_asides.insert(
            m_asides.end(), std::make_move_iterator(ready.asides.begin()), std::make_move_iterator(ready.asides.end()));
        m_rangesApart.insert(m_rangesApart.end(), ready.rangesApart.begin(), ready.rangesApart.end());
        if (ready.hasModelFindings)
            m_hasModelFindings = true;
        m_blocks.push_back(std::move(ready.rows));
    }

    bool hasModelFindings() const { return m_hasModelFindings; }

    // What the store holds at one moment, to go back to when a detector that
    // has handed in some blocks fails.
    struct Mark {
        std::size_t blocks;
        bool hasModelFindings;
    };
    Mark mark() const { return { m_blocks.size(), m_hasModelFindings }; }
    void dropSince(const Mark& mark)
    {
        m_blocks.resize(mark.blocks);
        m_hasModelFindings = mark.hasModelFindings;
    }

    // The findings the detectors handed in, in order.
    std::size_t handedIn() const
    {
        std::size_t total = 0;
        for (const auto& block : m_blocks)
            total += block.size();
        return total;
    }

    // Visits those of them at places [from, to), in order.
    template <typename Visit> void forEach(std::size_t from, std::size_t to, Visit visit)
    {
        std::size_t at = 0;
        for (auto& block : m_blocks) {
            if (at >= to)
                break;
            const std::size_t first = std::max(from, at);
            const std::size_t last = std::min(to, at + block.size());
            for (std::size_t i = first; i < last; ++i)
                visit(block[i - at]);
            at += block.size();
        }
    }

    // Visits the range, type and disposition of every held finding, in order.
    template <typename Visit> void forEachHeld(Visit visit) const
    {
        forEachHeldWithSource([&](const TextRange& range, const EntityType& type, Disposition disposition,
                                  DetectionSource) { visit(range, type, disposition); });
    }

    // Visits the range, type, disposition and source of every held finding, in order.
    template <typename Visit> void forEachHeldWithSource(Visit visit) const
    {
        for (const auto& block : m_blocks)
            for (const HeldFinding& h : block)
                visit(range(h), m_types[h.type], h.disposition(), h.source());
    }

    // Takes out the held findings whose range `pick` accepts. Each leaves an
    // empty range behind, which covers nothing and which the resolver drops.
    template <typename Pick> std::vector<DetectedEntity> takeWhere(Pick pick)
    {
        std::vector<DetectedEntity> out;
        for (auto& block : m_blocks)
            for (HeldFinding& h : block) {
                const TextRange r = range(h);
                if (!pick(r))
                    continue;
                out.push_back(take(h));
                if (h.flags & kRangeApart)
                    m_rangesApart[h.start] = { r.start, r.start };
                else
                    h.end = h.start;
            }
        return out;
    }

    // The range of a held finding as the detector gave it.
    TextRange range(const HeldFinding& h) const { return h.flags & kRangeApart ? m_rangesApart[h.start] : h.range(); }

    // The finding as the detectors handed it in (its value and label moved out).
    DetectedEntity take(HeldFinding& h)
    {
        const TextRange r = range(h);
        std::optional<QString> value;
        std::optional<QString> label;
        if (h.aside) {
            value = std::move(m_asides[h.aside - 1].value);
            label = std::move(m_asides[h.aside - 1].tokenLabel);
        }
        return DetectedEntity(h.id, m_types[h.type], value ? std::move(*value) : m_text->mid(r.start, r.length()),
            h.confidence, h.source(), Locus::text(r), std::move(label), h.disposition(), h.isEnabled());
    }

    // Findings over the index of the text with the tables the held findings
    // point into, for the kept ones to be copied into as rows.
    HeldFindings keep(GraphemeIndex&& index)
    {
        HeldFindings out(std::move(index));
        out.types() = std::move(m_types);
        out.asides() = std::move(m_asides);
        return out;
    }

    // Carries every held finding over to `text`, each range through `map`,
    // in place and in order: as taking them all out and adding them again
    // over `text` would, without making a finding of each. A finding keeps
    // the value the detectors read, held apart where `text` differs there.
    template <typename Map> void moveTo(const QString& text, const Map& map)
    {
        const QString& read = *m_text;
        std::vector<TextRange> apart;
        for (auto& block : m_blocks)
            for (HeldFinding& h : block) {
                const TextRange from = range(h);
                const TextRange to = map(from);
                const bool valued = h.aside && m_asides[h.aside - 1].value;
                // Without a value of its own, a finding's value is the text
                // it was read from, over a range that holds some of it.
                if (!valued
                    && (to.isEmpty() || to.start < 0 || to.end > text.size() || to.length() != from.length()
                        || std::memcmp(text.constData() + to.start, read.constData() + from.start,
                               sizeof(QChar) * std::size_t(from.length()))
                            != 0)) {
                    QString value = read.mid(from.start, from.length());
                    if (h.aside) {
                        m_asides[h.aside - 1].value = std::move(value);
                    } else {
                        HeldFindings::Aside aside;
                        aside.value = std::move(value);
                        m_asides.push_back(std::move(aside));
                        h.aside = static_cast<std::uint32_t>(m_asides.size());
                    }
                }
                h.flags &= static_cast<std::uint8_t>(~kRangeApart);
                if (fitsInRow(to)) {
                    h.start = static_cast<std::uint32_t>(to.start);
                    h.end = static_cast<std::uint32_t>(to.end);
                } else {
                    h.start = static_cast<std::uint32_t>(apart.size());
                    h.end = 0;
                    h.flags |= kRangeApart;
                    apart.push_back(to);
                }
            }
        m_rangesApart = std::move(apart);
        m_text = &text;
    }

    // Every held finding, in order, taken out of the store.
    std::vector<DetectedEntity> takeAll()
    {
        std::vector<DetectedEntity> out;
        out.reserve(handedIn());
        for (auto& block : m_blocks) {
            for (HeldFinding& h : block)
                out.push_back(take(h));
            std::vector<HeldFinding>().swap(block);
        }
        m_blocks.clear();
        return out;
    }

private:
    // The store's own mark on a row whose range does not fit in its 32-bit
    // offsets (a detector's range outside any text): `start` is then its
    // place among the ranges kept apart.
    static constexpr std::uint8_t kRangeApart = 0x80;

    static bool fitsInRow(const TextRange& range)
    {
        return range.start >= 0 && range.end >= 0 && range.start <= HeldFindings::maxTextLength
            && range.end <= HeldFindings::maxTextLength;
    }

    // The place of `type` in `types`, added when new (`last` is the place
    // found last). Types are told apart exactly as written, so each finding
    // keeps its own label.
    static std::uint16_t typeIndex(std::vector<EntityType>& types, std::size_t& last, const EntityType& type)
    {
        if (last < types.size() && sameType(types[last], type))
            return static_cast<std::uint16_t>(last);
        for (std::size_t i = 0; i < types.size(); ++i)
            if (sameType(types[i], type)) {
                last = i;
                return static_cast<std::uint16_t>(i);
            }
        if (types.size() > std::numeric_limits<std::uint16_t>::max())
            throw Error("too many kinds of finding in one pass");
        types.push_back(type);
        last = types.size() - 1;
        return static_cast<std::uint16_t>(last);
    }

    static bool sameType(const EntityType& a, const EntityType& b)
    {
        return a.kind() == b.kind() && a.label() == b.label();
    }

    const QString* m_text;
    std::vector<std::vector<HeldFinding>> m_blocks;
    std::vector<EntityType> m_types;
    std::size_t m_lastType = 0;
    std::vector<HeldFindings::Aside> m_asides;
    std::vector<TextRange> m_rangesApart;
    bool m_hasModelFindings = false;
};

// A text finding with its position in grapheme clusters (end exclusive; a
// text's clusters are counted in 32 bits, as its rows are). Small, so sorting
// and sweeping move no findings around.
struct Interval {
    HeldFinding* finding;
    std::uint32_t start;
    std::uint32_t end;

    qint64 length() const { return qint64(end) - qint64(start); }
};

// Remainders waiting to be swept: earliest start first, then the order made.
struct Waiting {
    Interval interval;
    std::uint64_t order;
};
struct LaterFirst {
    bool operator()(const Waiting& a, const Waiting& b) const
    {
        if (a.interval.start != b.interval.start)
            return a.interval.start > b.interval.start;
        return a.order > b.order;
    }
};
using Remainders = std::priority_queue<Waiting, std::vector<Waiting>, LaterFirst>;

// Makes the elements a vector grows by without writing them: a queue of
// intervals is written in full, on several threads, right after it is sized,
// and clearing it first on one thread would touch every fresh page of it.
template <typename T> struct LeftUnwritten : std::allocator<T> {
    LeftUnwritten() = default;
    template <typename U> LeftUnwritten(const LeftUnwritten<U>&) noexcept { }
    template <typename U> void construct(U* at) noexcept { ::new (static_cast<void*>(at)) U; }
    template <typename U, typename... Args> void construct(U* at, Args&&... args)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};
using Intervals = std::vector<Interval, LeftUnwritten<Interval>>;

class OverlapResolver {
public:
    OverlapResolver(const QString& text, GraphemeIndex index)
        : m_text(text)
        , m_index(std::move(index))
    {
    }

    // The kept findings, which take the resolver's grapheme index along. A
    // long list is swept in stretches on several threads: it is cut only
    // where every finding before ends at or before the next starts, so the
    // stretches never meet and each is swept as it would be in the whole.
    HeldFindings resolve(FindingStore store) &&
    {
        Intervals queue = sortedIntervals(store);
        const std::vector<std::size_t> cuts = sweepCuts(queue);
        const std::size_t stretches = cuts.size() - 1;
        // The parts of cut findings, kept until their rows are copied.
        std::vector<std::deque<HeldFinding>> parts(stretches);
        // Reserved on this thread, as a single sweep's list is: the other
        // threads' heaps would otherwise grow to hold them.
        std::vector<std::vector<Interval>> kept(stretches);
        for (std::size_t stretch = 0; stretch < stretches; ++stretch)
            kept[stretch].reserve(cuts[stretch + 1] - cuts[stretch]);
        auto sweepStretch = [&](std::size_t stretch) {
            sweep(queue, cuts[stretch], cuts[stretch + 1], parts[stretch], kept[stretch]);
        };
        if (stretches == 1)
            sweepStretch(0);
        else
            inParallelParts(stretches, static_cast<std::size_t>(usableCores()), sweepStretch);
        // Over several stretches the queue is let go while the rows are copied.
        if (stretches == 1)
            Intervals().swap(queue);

        // The rows are copied stretch by stretch, on several threads for
        // several stretches, each list of intervals let go once copied.
        std::vector<std::size_t> at(stretches + 1, 0);
        for (std::size_t stretch = 0; stretch < stretches; ++stretch)
            at[stretch + 1] = at[stretch] + kept[stretch].size();
        HeldFindings held = store.keep(std::move(m_index));
        std::vector<HeldFinding>& rows = held.mutableRows();
        // Made on this thread while the other threads make their pages ready
        // ahead of it.
        rows.reserve(at[stretches]);
        readyPagesWhile(rows.data(), at[stretches] * sizeof(HeldFinding), [&] { rows.resize(at[stretches]); });
        auto copyStretch = [&](std::size_t stretch) {
            HeldFinding* out = rows.data() + at[stretch];
            for (const Interval& interval : kept[stretch])
                *out++ = *interval.finding;
            std::vector<Interval>().swap(kept[stretch]);
        };
        if (stretches == 1)
            copyStretch(0);
        else
            inParallelParts(stretches + 1, static_cast<std::size_t>(usableCores()), [&](std::size_t part) {
                if (part == 0)
                    Intervals().swap(queue);
                else
                    copyStretch(part - 1);
            });
        return held;
    }

private:
    static bool earlier(const Interval& a, const Interval& b)
    {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.end != b.end)
            return a.end > b.end;
        return a.finding->confidence > b.finding->confidence;
    }

    // Sorts [first, last) as std::stable_sort with `earlier` would. The
    // detectors hand their findings in mostly in order, so the list is cut
    // into the stretches that are already in order, which are then merged
    // pairwise in place, the left one first on ties (std::inplace_merge
    // needs a buffer of no more than half the list, as std::stable_sort).
    // A list of short stretches, or one with a confidence that is not a
    // number (which orders nothing), is left to std::stable_sort.
    static void sortStably(Intervals::iterator first, Intervals::iterator last)
    {
        const auto n = static_cast<std::size_t>(last - first);
        if (n < 2)
            return;
        std::vector<std::size_t> runs { 0 };
        bool numbers = true;
        for (std::size_t i = 1; i < n && numbers; ++i) {
            if (earlier(first[std::ptrdiff_t(i)], first[std::ptrdiff_t(i - 1)]))
                runs.push_back(i);
            numbers = !std::isnan(first[std::ptrdiff_t(i)].finding->confidence);
        }
        if (!numbers || std::isnan(first->finding->confidence) || runs.size() > n / kShortestRun) {
            std::stable_sort(first, last, earlier);
            return;
        }
        runs.push_back(n);
        while (runs.size() > 2) {
            std::size_t kept = 1;
            for (std::size_t r = 0; r + 1 < runs.size(); r += 2) {
                if (r + 2 < runs.size())
                    std::inplace_merge(first + std::ptrdiff_t(runs[r]), first + std::ptrdiff_t(runs[r + 1]),
                        first + std::ptrdiff_t(runs[r + 2]), earlier);
                runs[kept++] = runs[std::min(r + 2, runs.size() - 1)];
            }
            runs.resize(kept);
        }
    }

    // Those of `store`'s findings [from, to) that cover at least one
    // cluster, as intervals, in order, each handed to `take`.
    template <typename Take>
    void intervals(FindingStore& store, std::size_t from, std::size_t to, const Take& take) const
    {
        store.forEach(from, to, [&](HeldFinding& h) {
            const auto offsets = m_index.offsets(store.range(h));
            if (!offsets || offsets->length == 0)
                return;
            take(Interval { &h, static_cast<std::uint32_t>(offsets->start),
                static_cast<std::uint32_t>(offsets->start + offsets->length) });
        });
    }

    // The store's findings as intervals, stably sorted (earlier first). A
    // long list is sorted on several threads: it is cut into parts, a few per
    // thread, and each part deals its findings out by where they start into
    // as many stretches of the text, in the order the store holds them; each
    // stretch is then sorted on its own. Stretches begin at cluster
    // boundaries, so equal intervals share a stretch and keep the store's
    // order in it, and the result is that of one stable sort. The findings
    // are dealt by their UTF-16 start, which needs no look-up in the index,
    // and each is made an interval once, when placed; one that covers no
    // cluster leaves a gap that is closed after.
    Intervals sortedIntervals(FindingStore& store) const
    {
        const std::size_t total = store.handedIn();
        const auto threads = static_cast<std::size_t>(usableCores());
        const std::size_t parts
            = total < 2 * kSortedApart || threads < 2 ? 1 : std::min(kSortedParts * threads, total / kSortedApart);
        Intervals queue;
        if (parts < 2) {
            queue.reserve(total);
            intervals(store, 0, total, [&](const Interval& interval) { queue.push_back(interval); });
            sortStably(queue.begin(), queue.end());
            return queue;
        }
        // Stretch k starts at the boundary of cluster count * k / parts: a
        // finding starting at UTF-16 offset u is in the last stretch that
        // starts at or before u, which is that of the cluster holding u.
        std::vector<qsizetype> stretchFrom(parts - 1);
        for (std::size_t k = 1; k < parts; ++k)
            stretchFrom[k - 1]
                = m_index.boundary(static_cast<qint64>(static_cast<std::uint64_t>(m_index.count()) * k / parts));
        auto stretchOf = [&](const HeldFinding& h) {
            return static_cast<std::size_t>(
                std::upper_bound(stretchFrom.begin(), stretchFrom.end(), store.range(h).start) - stretchFrom.begin());
        };
        auto from = [&](std::size_t part) { return total * part / parts; };
        // How many of each part's findings fall in each stretch.
        std::vector<std::vector<std::size_t>> at(parts, std::vector<std::size_t>(parts, 0));
        inParallelParts(parts, threads, [&](std::size_t part) {
            store.forEach(from(part), from(part + 1), [&](const HeldFinding& h) { ++at[part][stretchOf(h)]; });
        });
        // Where they go: stretch by stretch, and within one, part by part.
        std::vector<std::size_t> stretchStart(parts + 1, 0);
        std::size_t placed = 0;
        for (std::size_t stretch = 0; stretch < parts; ++stretch) {
            stretchStart[stretch] = placed;
            for (std::size_t part = 0; part < parts; ++part)
                placed += std::exchange(at[part][stretch], placed);
        }
        stretchStart[parts] = placed;
        queue.resize(placed);
        inParallelParts(parts, threads, [&](std::size_t part) {
            store.forEach(from(part), from(part + 1), [&](HeldFinding& h) {
                Interval& slot = queue[at[part][stretchOf(h)]++];
                const auto offsets = m_index.offsets(store.range(h));
                slot = offsets && offsets->length != 0 ? Interval { &h, static_cast<std::uint32_t>(offsets->start),
                    static_cast<std::uint32_t>(offsets->start + offsets->length) }
                                                       : Interval { nullptr, 0, 0 };
            });
        });
        // Each stretch drops its gaps and is sorted; the stretches then close
        // up behind one another.
        std::vector<std::size_t> stretchEnd(parts);
        inParallelParts(parts, threads, [&](std::size_t stretch) {
            const auto first = queue.begin() + std::ptrdiff_t(stretchStart[stretch]);
            const auto last = std::remove_if(first, queue.begin() + std::ptrdiff_t(stretchStart[stretch + 1]),
                [](const Interval& interval) { return interval.finding == nullptr; });
            stretchEnd[stretch] = static_cast<std::size_t>(last - queue.begin());
            sortStably(first, last);
        });
        std::size_t closed = stretchEnd[0];
        for (std::size_t stretch = 1; stretch < parts; ++stretch) {
            const auto first = queue.begin() + std::ptrdiff_t(stretchStart[stretch]);
            if (closed != stretchStart[stretch])
                std::move(
                    first, queue.begin() + std::ptrdiff_t(stretchEnd[stretch]), queue.begin() + std::ptrdiff_t(closed));
            closed += stretchEnd[stretch] - stretchStart[stretch];
        }
        queue.resize(closed);
        return queue;
    }

    // Where the sorted `queue` may be cut for the sweep, 0 and its size
    // included: places before which every interval ends at or before the next
    // one starts. A long queue is looked at in parts, as it is sorted, each
    // giving its first such place.
    static std::vector<std::size_t> sweepCuts(const Intervals& queue)
    {
        const std::size_t n = queue.size();
        const auto threads = static_cast<std::size_t>(usableCores());
        const std::size_t parts
            = n < 2 * kSortedApart || threads < 2 ? 1 : std::min(kSortedParts * threads, n / kSortedApart);
        std::vector<std::size_t> cuts { 0 };
        if (parts > 1) {
            auto from = [&](std::size_t part) { return n * part / parts; };
            // The furthest end in each part.
            std::vector<std::uint32_t> reach(parts, 0);
            inParallelParts(parts, threads, [&](std::size_t part) {
                for (std::size_t i = from(part); i < from(part + 1); ++i)
                    reach[part] = std::max(reach[part], queue[i].end);
            });
            std::vector<std::size_t> found(parts, n);
            inParallelParts(parts, threads, [&](std::size_t part) {
                if (part == 0)
                    return;
                std::uint32_t furthest = *std::max_element(reach.begin(), reach.begin() + std::ptrdiff_t(part));
                for (std::size_t i = from(part); i < from(part + 1); ++i) {
                    if (furthest <= queue[i].start) {
                        found[part] = i;
                        return;
                    }
                    furthest = std::max(furthest, queue[i].end);
                }
            });
            for (const std::size_t at : found)
                if (at < n)
                    cuts.push_back(at);
        }
        cuts.push_back(n);
        return cuts;
    }

    // Adds the kept intervals of queue[from, to), which meet no interval
    // outside it, to `kept`; the parts of cut findings go to `parts`.
    void sweep(const Intervals& queue, std::size_t from, std::size_t to, std::deque<HeldFinding>& parts,
        std::vector<Interval>& kept)
    {
        // The queue is the sorted findings plus the remainders of cut ones. A
        // remainder waits behind every finding that starts at or before it
        // (remainders of equal start in the order they were made), so the
        // remainders are kept in a heap beside the sorted list instead of
        // being inserted into it, which keeps the sweep near linear.
        Remainders remainders;
        std::uint64_t made = 0;
        auto enqueue = [&](std::optional<Interval> remainder) {
            if (remainder)
                remainders.push({ *remainder, made++ });
        };
        std::size_t next = from;
        while (next < to || !remainders.empty()) {
            const bool fromRemainders
                = !remainders.empty() && (next == to || remainders.top().interval.start < queue[next].start);
            const Interval candidate = fromRemainders ? remainders.top().interval : queue[next++];
            if (fromRemainders)
                remainders.pop();
            if (kept.empty() || candidate.start >= kept.back().end) {
                kept.push_back(candidate);
                continue;
            }
            const Interval last = kept.back();
            if (!candidateWins(candidate, last)) {
                if (candidate.end > last.end)
                    enqueue(part(parts, candidate, last.end, candidate.end));
                continue;
            }
            kept.pop_back();
            if (last.start < candidate.start)
                if (auto before = part(parts, last, last.start, candidate.start))
                    kept.push_back(*before);
            // Only a flagged finding that encloses a finding to be redacted
            // reaches past the winner; its tail goes back into the queue.
            if (last.end > candidate.end)
                enqueue(part(parts, last, candidate.end, last.end));
            kept.push_back(candidate);
        }
    }

    static bool candidateWins(const Interval& candidate, const Interval& last)
    {
        const HeldFinding& c = *candidate.finding;
        const HeldFinding& l = *last.finding;
        // Whatever the confidences, a finding to be redacted is never hidden
        // by a flagged one, which stays in the output unless switched on.
        if (c.disposition() != l.disposition())
            return c.disposition() == Disposition::redact;
        if (candidate.start >= last.start && candidate.end <= last.end)
            return false;
        if (c.confidence == l.confidence)
            return last.length() < candidate.length();
        return c.confidence > l.confidence;
    }

    bool isWhitespace(qint64 grapheme) const
    {
        const qsizetype at = m_index.boundary(grapheme);
        const char32_t cp = codePointAt(m_text, at).value;
        return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE);
    }

    // The part [start, end) of a finding, trimmed of white space at both ends,
    // as a new finding kept in `parts`; nothing when only white space is left.
    std::optional<Interval> part(std::deque<HeldFinding>& parts, const Interval& of, qint64 start, qint64 end) const
    {
        while (start < end && isWhitespace(start))
            ++start;
        while (end > start && isWhitespace(end - 1))
            --end;
        if (start >= end)
            return std::nullopt;
        const auto range = m_index.utf16Range(start, end - start);
        if (!range)
            return std::nullopt;
        const HeldFinding& f = *of.finding;
        HeldFinding part;
        part.start = static_cast<std::uint32_t>(range->start);
        part.end = static_cast<std::uint32_t>(range->end);
        part.id = DetectedEntity::newId();
        part.confidence = f.confidence;
        part.sourceValue = f.sourceValue;
        part.type = f.type;
        part.flags = f.disposition() == Disposition::flag ? HeldFinding::flaggedFlag : HeldFinding::enabledFlag;
        return Interval { &parts.emplace_back(part), static_cast<std::uint32_t>(start),
            static_cast<std::uint32_t>(end) };
    }

    const QString& m_text;
    GraphemeIndex m_index;
};

} // namespace

DetectionEngine::DetectionEngine(std::vector<EntityDetectorPtr> detectors)
    : m_detectors(std::move(detectors))
{
}

DetectionEngine DetectionEngine::requiringEveryDetector() const
{
    DetectionEngine engine = *this;
    engine.m_requireEvery = true;
    return engine;
}

std::vector<DetectedEntity> DetectionEngine::detect(const DetectionInput& input, std::stop_token stop) const
{
    DetectionPass pass = detectPass(input, stop);
    if (m_requireEvery && !pass.incomplete.empty())
        throw DetectionIncompleteError(std::move(pass.incomplete));
    return std::move(pass.findings);
}

DetectionPass DetectionEngine::detectPass(const DetectionInput& input, std::stop_token stop) const
{
    HeldFindings held;
    DetectionPass pass = runPass(input, stop, &held);
    if (input.textValue())
        pass.findings = held.takeEntities();
    return pass;
}

HeldFindings DetectionEngine::detectHeld(const QString& text, std::stop_token stop) const
{
    HeldFindings held;
    const DetectionPass pass = runPass(DetectionInput::text(text), stop, &held);
    if (m_requireEvery && !pass.incomplete.empty())
        throw DetectionIncompleteError(pass.incomplete);
    return held;
}

namespace {

// A name that a structured field holds (a resource's given name, a message's patient name, a name column) is
// found on its field's evidence: each of its words is a name wherever else the text writes it with a capital (a
// reference's display text, a note's "Ember called"), but in an eponym's frame ("Parkinson's disease").
void nameWordsOfFieldsEverywhere(const QString& text, FindingStore& store)
{
    constexpr std::size_t maxWords = 4096;
    const auto isWordUnit = [](QChar c) { return c.isLetter() || c.isMark(); };
    QSet<QString> words;
    store.forEachHeldWithSource([&](const TextRange& range, const EntityType& type, Disposition disposition,
                                    DetectionSource source) {
        if (range.isEmpty() || range.start < 0 || range.end > text.size() || source != DetectionSource::structuredField
            || !StructuredText::isName(type, disposition) || std::size_t(words.size()) >= maxWords)
            return;
        for (qsizetype i = range.start; i < range.end;) {
            if (!isWordUnit(text[i])) {
                ++i;
                continue;
            }
            const qsizetype from = i;
            while (i < range.end && isWordUnit(text[i]))
                ++i;
            if (i - from >= 2)
                words.insert(text.mid(from, i - from).toLower());
        }
    });
    // Most texts hold no such name: what the findings cover is gathered only for those that do.
    if (words.isEmpty())
        return;
    std::vector<TextRange> held;
    store.forEachHeld([&](const TextRange& range, const EntityType&, Disposition) {
        if (!range.isEmpty() && range.start >= 0 && range.end <= text.size())
            held.push_back(range);
    });
    static const QSet<QString> notNames = { QStringLiteral("patient"), QStringLiteral("name"),
        QStringLiteral("unknown"), QStringLiteral("none"), QStringLiteral("test"), QStringLiteral("baby"),
        QStringLiteral("boy"), QStringLiteral("girl"), QStringLiteral("male"), QStringLiteral("female") };
    std::sort(held.begin(), held.end(), [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
    // The furthest end of the held ranges up to each one, so that an overlap is told by one search.
    std::vector<qsizetype> reach(held.size());
    qsizetype furthest = 0;
    for (std::size_t k = 0; k < held.size(); ++k)
        reach[k] = furthest = std::max(furthest, held[k].end);
    const auto overlapsHeld = [&](TextRange r) {
        const auto after = std::lower_bound(
            held.begin(), held.end(), r.end, [](const TextRange& h, qsizetype end) { return h.start < end; });
        const std::size_t k = std::size_t(after - held.begin());
        return k > 0 && reach[k - 1] > r.start;
    };
    std::vector<DetectedEntity> added;
    const EntityType type(EntityType::Kind::name);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        if (!isWordUnit(text[i])) {
            ++i;
            continue;
        }
        const qsizetype from = i;
        while (i < n && isWordUnit(text[i]))
            ++i;
        const TextRange r { from, i };
        if (r.length() < 2 || !text[from].isUpper() || (from > 0 && text[from - 1].isLetterOrNumber())
            || (i < n && text[i].isDigit()))
            continue;
        const QString lower = text.mid(from, r.length()).toLower();
        if (!words.contains(lower) || notNames.contains(lower) || overlapsHeld(r)
            || Eponyms::isEponym(QStringView(text), r, true))
            continue;
        added.push_back(
            DetectedEntity::make(type, text.mid(from, r.length()), 0.6, DetectionSource::nlTagger, Locus::text(r)));
    }
    if (!added.empty())
        store.add(std::move(added));
}

// A name written surname first ("Okafor, Chidi", "WENTWORTH-ABARA,
// CELESTINE") that the detectors found as two names either side of its comma
// is one name: a finding over both takes the comma in. Only where the comma
// is the line's only one, or the two stand between the quotes of one string,
// so that the comma between the cells of a table stays.
void joinNamesWrittenSurnameFirst(const QString& text, FindingStore& store)
{
    // In one look over the findings: the names that a comma follows, and the
    // names that follow a comma and at most one blank.
    const qsizetype n = text.size();
    std::vector<TextRange> before;
    std::vector<std::pair<qsizetype, qsizetype>> seconds; // start, end
    auto secondAt = [&](const TextRange& first) {
        qsizetype at = first.end + 1;
        if (at < n && text.at(at) == QLatin1Char(' '))
            ++at;
        return at;
    };
    store.forEachHeld([&](const TextRange& range, const EntityType& type, Disposition disposition) {
        const bool commaAfter = range.end < n && text.at(range.end) == QLatin1Char(',');
        const bool commaBefore = range.start > 0
            && (text.at(range.start - 1) == QLatin1Char(',')
                || (range.start > 1 && text.at(range.start - 1) == QLatin1Char(' ')
                    && text.at(range.start - 2) == QLatin1Char(',')));
        if ((!commaAfter && !commaBefore) || range.isEmpty() || !StructuredText::isName(type, disposition))
            return;
        if (commaAfter)
            before.push_back(range);
        if (commaBefore)
            seconds.emplace_back(range.start, range.end);
    });
    if (before.empty() || seconds.empty())
        return;
    std::sort(seconds.begin(), seconds.end(),
        [](const auto& a, const auto& b) { return a.first != b.first ? a.first < b.first : a.second > b.second; });
    // A word after the comma that names a relation ("BROOK SANDY, SON") or
    // that the word lists hold only as an ordinary word is no given name: a
    // finding over it stays apart from the name before it.
    const NameLexicon* lexicon = nameTaggerLexiconIfReadable();
    std::u16string lower;
    auto ordinaryAlone = [&](const TextRange& word) {
        const QStringView view = QStringView(text).sliced(word.start, word.length());
        if (!lexicon || view.contains(QLatin1Char(' ')))
            return false;
        NameLexicon::lowerInto(view, lower);
        for (const char16_t* relation : { u"son", u"daughter", u"wife", u"husband", u"mother", u"father", u"sister",
                 u"brother", u"spouse", u"partner", u"friend", u"neighbor", u"neighbour", u"niece", u"nephew", u"aunt",
                 u"uncle", u"grandson", u"granddaughter", u"self", u"patient", u"pt", u"caregiver", u"guardian" })
            if (lower == relation)
                return true;
        const std::uint8_t kinds = lexicon->kinds(lower);
        return (kinds & NameLexicon::commonWord)
            && !(kinds & (NameLexicon::givenName | NameLexicon::ambiguousGivenName));
    };
    // "founders: Ann Lee, Bo Park and Cy Moss": a conjunction after the
    // second name makes the comma a list's, between two people.
    auto listGoesOn = [&](const TextRange& second) {
        qsizetype at = second.end;
        while (at < n && text.at(at) == QLatin1Char(' '))
            ++at;
        if (at == second.end)
            return false;
        qsizetype end = at;
        while (end < n && end - at < 4 && (text.at(end).isLetter() || text.at(end) == QLatin1Char('&')))
            ++end;
        if (end < n && text.at(end).isLetter())
            return false;
        NameLexicon::lowerInto(QStringView(text).sliced(at, end - at), lower);
        for (const char16_t* conjunction : { u"and", u"or", u"&", u"und", u"oder", u"et", u"ou", u"y", u"o", u"e" })
            if (lower == conjunction)
                return true;
        return false;
    };
    // "Jane Doe, jane@example.com": a name found inside an address, a
    // handle or a file name is no given name after a comma.
    auto partOfLongerToken = [&](const TextRange& second) {
        if (second.end >= n)
            return false;
        const QChar next = text.at(second.end);
        if (next.isLetterOrNumber() || next == QLatin1Char('@') || next == QLatin1Char('_'))
            return true;
        return (next == QLatin1Char('.') || next == QLatin1Char('-')) && second.end + 1 < n
            && text.at(second.end + 1).isLetterOrNumber();
    };
    // "Dear Jonah Quimby, Quimby again": the name's own last word once more
    // is a mention of it, not a given name.
    auto repeats = [&](const TextRange& first, const TextRange& second) {
        qsizetype lastWord = first.end;
        while (lastWord > first.start && !text.at(lastWord - 1).isSpace())
            --lastWord;
        return QStringView(text)
                   .sliced(lastWord, first.end - lastWord)
                   .compare(QStringView(text).sliced(second.start, second.length()), Qt::CaseInsensitive)
            == 0;
    };
    std::vector<DetectedEntity> joined;
    for (const TextRange& first : before) {
        const qsizetype at = secondAt(first);
        const auto it = std::lower_bound(seconds.begin(), seconds.end(), at,
            [](const std::pair<qsizetype, qsizetype>& second, qsizetype start) { return second.first < start; });
        if (it == seconds.end() || it->first != at)
            continue;
        const TextRange second { it->first, it->second };
        const bool quoted = first.start > 0 && text.at(first.start - 1) == QLatin1Char('"') && second.end < n
            && text.at(second.end) == QLatin1Char('"');
        // The line, read outwards from the pair up to a short length, holds
        // no other comma; a longer line is prose, and its names stay apart.
        auto lineHoldsNoOtherComma = [&]() {
            constexpr qsizetype kShortLine = 160;
            qsizetype at = first.start;
            for (; at > 0 && first.start - at < kShortLine && text.at(at - 1) != QLatin1Char('\n'); --at)
                if (text.at(at - 1) == QLatin1Char(','))
                    return false;
            if (at > 0 && text.at(at - 1) != QLatin1Char('\n'))
                return false;
            for (at = second.end; at < n && at - second.end < kShortLine && text.at(at) != QLatin1Char('\n'); ++at)
                if (text.at(at) == QLatin1Char(','))
                    return false;
            return at == n || text.at(at) == QLatin1Char('\n');
        };
        if (!quoted && !lineHoldsNoOtherComma())
            continue;
        if (ordinaryAlone(second) || listGoesOn(second) || partOfLongerToken(second) || repeats(first, second))
            continue;
        const TextRange both { first.start, second.end };
        joined.push_back(DetectedEntity::make(EntityType::Kind::name, text.mid(both.start, both.length()), 0.8,
            DetectionSource::structuredField, Locus::text(both)));
    }
    store.add(std::move(joined));
}

} // namespace

DetectionPass DetectionEngine::runPass(const DetectionInput& input, std::stop_token stop, HeldFindings* held) const
{
    if (m_detectors.empty())
        throw DetectionEngineError::noDetectorCompleted();
    // A JSON document is read as its readers see it: the detectors scan its
    // text with the escapes of its strings decoded ("Zo\u00eb" is a name),
    // and their findings are carried back to the text as written.
    const QString* written = input.textValue();
    const std::optional<DecodedJson> json = written ? DecodedJson::of(*written) : std::nullopt;
    // The text is read as a screen shows it: characters that draw nothing
    // (NUL, zero-width and other format characters) do not split what
    // they sit in, and spaces, digits and signs of other widths are read as
    // their ASCII forms (see FoldedText); the findings are carried back to
    // the characters as written, over the invisible ones inside and beside
    // them. A text with none of these is read as it is.
    const QString* readable = json ? &json->text() : written;
    const std::optional<FoldedText> folded = readable ? FoldedText::of(*readable) : std::nullopt;
    const QString* scannedText = folded ? &folded->text() : readable;
    const std::optional<DetectionInput> decoded
        = scannedText != written ? std::optional<DetectionInput>(DetectionInput::text(*scannedText)) : std::nullopt;
    const DetectionInput& scanned = decoded ? *decoded : input;

    // A long text's grapheme index is made on a thread of its own while the
    // detectors run on the others; the resolver waits for it once they are
    // done, and a failure to make it is met there, as it would be without
    // the thread.
    // Where no thread can be started, it is made after the detectors, on
    // this thread.
    Aside<GraphemeIndex> index;
    if (written && written->size() >= kIndexAside && usableCores() > 1)
        index = startAside([text = *written] { return GraphemeIndex(text); }, WithoutThread::runWhenTaken);

    DetectionPass pass;
    // The findings over a text are held compactly until the resolver has
    // chosen among them; those of another input are returned as they are.
    static const QString noText;
    FindingStore store(scannedText ? *scannedText : noText);
    const FindingBlocks keep = [&](std::vector<DetectedEntity>&& found) {
        if (written)
            store.add(std::move(found));
        else
            pass.findings.insert(
                pass.findings.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    };
    int completed = 0;
    // A detector that fails leaves none of the blocks it handed in.
    FindingStore::Mark before = store.mark();
    auto settle = [&](const EntityDetector& detector, std::exception_ptr failure) {
        if (!failure) {
            ++completed;
            return;
        }
        try {
            std::rethrow_exception(failure);
        } catch (const Cancelled&) {
            throw;
        } catch (const std::bad_alloc&) {
            throw; // out of memory fails the pass, whichever detector met it
        } catch (IncompleteDetection& e) {
            // What it found before it stopped is kept; it did not complete.
            store.dropSince(before);
            keep(std::move(e.found));
            pass.incomplete.push_back({ detector.name(), QString::fromUtf8(e.what()) });
        } catch (const std::exception& e) {
            store.dropSince(before);
            pass.incomplete.push_back({ detector.name(), QString::fromUtf8(e.what()) });
        } catch (...) {
            store.dropSince(before);
            pass.incomplete.push_back({ detector.name(), QStringLiteral("an unexpected failure") });
        }
    };
    if (scannedText) {
        // Over a text the detectors run as one queue of work, so that none
        // waits for the last chunks of the one before it.
        std::vector<TextStage> stages;
        stages.reserve(m_detectors.size());
        for (const EntityDetectorPtr& detector : m_detectors) {
            TextStage stage;
            if (!scannedText->isEmpty())
                stage.lineLocal = detector->lineLocal();
            if (!stage.lineLocal)
                stage.whole
                    = [&, detector](const FindingBlocks& blocks) { detector->detectInBlocks(scanned, stop, blocks); };
            stages.push_back(std::move(stage));
        }
        // The rows of each block are made on the thread that found it, and
        // only held in turn.
        detectInStages(*scannedText, stop, stages,
            { [&](std::size_t) { before = store.mark(); }, keep,
                [&](std::size_t stage, std::exception_ptr failure) { settle(*m_detectors[stage], std::move(failure)); },
                [&](std::vector<DetectedEntity>&& found) -> std::unique_ptr<ReadyBlock> {
                    return std::make_unique<FindingStore::Ready>(store.ready(std::move(found)));
                },
                [&](std::unique_ptr<ReadyBlock> block) {
                    store.keep(std::move(static_cast<FindingStore::Ready&>(*block)));
                } });
    } else {
        for (const EntityDetectorPtr& detector : m_detectors) {
            before = store.mark();
            std::exception_ptr failure;
            try {
                detector->detectInBlocks(scanned, stop, keep);
            } catch (...) {
                failure = std::current_exception();
            }
            settle(*detector, std::move(failure));
        }
    }
    if (completed == 0)
        throw DetectionEngineError::noDetectorCompleted();
    if (!written)
        return pass;
    if (scannedText != written && !store.hasModelFindings()) {
        // The findings come in runs in the order of the text (a detector's, a chunk's): each is carried back from
        // where the one before stood.
        FoldedText::Hint hint;
        store.moveTo(*written, [&](TextRange range) {
            if (folded)
                range = folded->original(range, hint);
            if (json)
                range = json->written(range);
            return range;
        });
    } else if (store.hasModelFindings()) {
        // A finding keeps the value the detectors read.
        std::vector<DetectedEntity> findings = gateModelFindings(store.takeAll(), scannedText);
        for (DetectedEntity& finding : findings) {
            if (!finding.locus.isText())
                continue;
            TextRange range = finding.locus.range();
            if (folded)
                range = folded->original(range);
            if (json)
                range = json->written(range);
            finding.locus = Locus::text(range);
        }
        store = FindingStore(*written);
        store.add(std::move(findings));
    }
    // An export keeps its keys and header as written, and a column that holds
    // names is covered in every row. Only the findings that reach into a
    // label are taken out of the store; the columns are read off its rows.
    if (const auto structure = StructuredText::of(*written, stop)) {
        std::vector<DetectedEntity> changed = structure->clipped(
            store.takeWhere([&](const TextRange& range) { return structure->reachesLabel(range); }));
        std::vector<TextRange> names;
        std::vector<TextRange> found;
        auto note = [&](const TextRange& range, const EntityType& type, Disposition disposition) {
            found.push_back(range);
            if (StructuredText::isName(type, disposition))
                names.push_back(range);
        };
        store.forEachHeld(note);
        for (const DetectedEntity& f : changed)
            if (f.locus.isText())
                note(f.locus.range(), f.type, f.disposition);
        std::vector<DetectedEntity> added = structure->namedColumns(std::move(names), std::move(found));
        changed.insert(changed.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
        store.add(std::move(changed));
    }
    nameWordsOfFieldsEverywhere(*written, store);
    joinNamesWrittenSurnameFirst(*written, store);
    *held = OverlapResolver(*written, index.valid() ? index.get() : GraphemeIndex(*written)).resolve(std::move(store));
    return pass;
}

namespace {

QString describe(const std::vector<IncompleteDetector>& incomplete)
{
    if (incomplete.empty())
        return QStringLiteral("A detector could not check the text, so nothing was redacted.");
    QStringList names;
    QStringList reasons;
    for (const IncompleteDetector& d : incomplete) {
        if (!names.contains(d.detector))
            names << d.detector;
        if (!reasons.contains(d.reason))
            reasons << d.reason;
    }
    QString who = names.takeLast();
    if (!names.isEmpty())
        who = names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + who;
    who[0] = who[0].toUpper();
    return who + QStringLiteral(" could not check the text (") + reasons.join(QStringLiteral("; "))
        + QStringLiteral("), so nothing was redacted.");
}

} // namespace

DetectionIncompleteError::DetectionIncompleteError(std::vector<IncompleteDetector> incomplete)
    : Error(describe(incomplete).toStdString())
    , m_incomplete(std::move(incomplete))
{
}

std::vector<DetectedEntity> DetectionEngine::resolveOverlaps(
    const std::vector<DetectedEntity>& findings, const QString& text)
{
    FindingStore store(text);
    store.add(std::vector<DetectedEntity>(findings));
    return OverlapResolver(text, GraphemeIndex(text)).resolve(std::move(store)).takeEntities();
}

} // namespace veilbrook
