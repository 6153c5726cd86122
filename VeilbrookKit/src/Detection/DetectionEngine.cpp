#include "VeilbrookKit/DetectionEngine.h"

#include "VeilbrookKit/GraphemeIndex.h"
#include "VeilbrookPlatform/CodePoints.h"

#include <queue>

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace veilbrook {

namespace {

// A text finding with its position in grapheme clusters (end exclusive).
struct Interval {
    DetectedEntity entity;
    qint64 start;
    qint64 end;

    qint64 length() const { return end - start; }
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

class OverlapResolver {
public:
    explicit OverlapResolver(const QString& text)
        : m_text(text)
        , m_index(text)
    {
    }

    std::vector<DetectedEntity> resolve(const std::vector<DetectedEntity>& findings) const
    {
        std::vector<Interval> queue;
        queue.reserve(findings.size());
        for (const DetectedEntity& finding : findings) {
            if (!finding.locus.isText())
                continue;
            const auto offsets = m_index.offsets(finding.locus.range());
            if (!offsets || offsets->length == 0)
                continue;
            queue.push_back({ finding, offsets->start, offsets->start + offsets->length });
        }
        std::stable_sort(queue.begin(), queue.end(), [](const Interval& a, const Interval& b) {
            if (a.start != b.start)
                return a.start < b.start;
            if (a.end != b.end)
                return a.end > b.end;
            return a.entity.confidence > b.entity.confidence;
        });

        // The queue is the sorted findings plus the remainders of cut ones. A
        // remainder waits behind every finding that starts at or before it
        // (remainders of equal start in the order they were made), so the
        // remainders are kept in a heap beside the sorted list instead of
        // being inserted into it, which keeps the sweep near linear.
        Remainders remainders;
        std::uint64_t made = 0;
        auto enqueue = [&](std::optional<Interval> remainder) {
            if (remainder)
                remainders.push({ std::move(*remainder), made++ });
        };
        std::vector<Interval> kept;
        size_t next = 0;
        while (next < queue.size() || !remainders.empty()) {
            const bool fromRemainders
                = !remainders.empty() && (next == queue.size() || remainders.top().interval.start < queue[next].start);
            Interval candidate = fromRemainders ? remainders.top().interval : std::move(queue[next++]);
            if (fromRemainders)
                remainders.pop();
            if (kept.empty() || candidate.start >= kept.back().end) {
                kept.push_back(std::move(candidate));
                continue;
            }
            const Interval last = kept.back();
            if (!candidateWins(candidate, last)) {
                if (candidate.end > last.end)
                    enqueue(part(candidate, last.end, candidate.end));
                continue;
            }
            kept.pop_back();
            if (last.start < candidate.start)
                if (auto before = part(last, last.start, candidate.start))
                    kept.push_back(std::move(*before));
            // Only a flagged finding that encloses a finding to be redacted
            // reaches past the winner; its tail goes back into the queue.
            if (last.end > candidate.end)
                enqueue(part(last, candidate.end, last.end));
            kept.push_back(std::move(candidate));
        }

        std::vector<DetectedEntity> result;
        result.reserve(kept.size());
        for (Interval& interval : kept)
            result.push_back(std::move(interval.entity));
        return result;
    }

private:
    static bool candidateWins(const Interval& candidate, const Interval& last)
    {
        const Disposition c = candidate.entity.disposition;
        const Disposition l = last.entity.disposition;
        // Whatever the confidences, a finding to be redacted is never hidden
        // by a flagged one, which stays in the output unless switched on.
        if (c != l)
            return c == Disposition::redact;
        if (candidate.start >= last.start && candidate.end <= last.end)
            return false;
        if (candidate.entity.confidence == last.entity.confidence)
            return last.length() < candidate.length();
        return candidate.entity.confidence > last.entity.confidence;
    }

    bool isWhitespace(qint64 grapheme) const
    {
        const qsizetype at = m_index.boundary(grapheme);
        const char32_t cp = codePointAt(m_text, at).value;
        return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE);
    }

    // The part [start, end) of a finding, trimmed of white space at both ends,
    // as a new finding; nothing when only white space is left.
    std::optional<Interval> part(const Interval& of, qint64 start, qint64 end) const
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
        const DetectedEntity& f = of.entity;
        DetectedEntity part(DetectedEntity::newId(), f.type, m_text.mid(range->start, range->length()), f.confidence,
            f.source, Locus::text(*range), std::nullopt, f.disposition);
        return Interval { std::move(part), start, end };
    }

    const QString& m_text;
    GraphemeIndex m_index;
};

} // namespace

DetectionEngine::DetectionEngine(std::vector<EntityDetectorPtr> detectors)
    : m_detectors(std::move(detectors))
{
}

std::vector<DetectedEntity> DetectionEngine::detect(const DetectionInput& input, std::stop_token stop) const
{
    if (m_detectors.empty())
        throw DetectionEngineError::noDetectorCompleted();
    std::vector<DetectedEntity> findings;
    int completed = 0;
    for (const EntityDetectorPtr& detector : m_detectors) {
        try {
            std::vector<DetectedEntity> found = detector->detect(input, stop);
            findings.insert(
                findings.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
            ++completed;
        } catch (const Cancelled&) {
            throw;
        } catch (...) {
            // A failing detector is skipped; the others still count.
        }
    }
    if (completed == 0)
        throw DetectionEngineError::noDetectorCompleted();
    if (const QString* text = input.textValue())
        return resolveOverlaps(gateModelFindings(std::move(findings), text), *text);
    return findings;
}

std::vector<DetectedEntity> DetectionEngine::resolveOverlaps(
    const std::vector<DetectedEntity>& findings, const QString& text)
{
    return OverlapResolver(text).resolve(findings);
}

} // namespace veilbrook
