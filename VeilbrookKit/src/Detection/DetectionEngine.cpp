#include "VeilbrookKit/DetectionEngine.h"

#include "Detection/DecodedJson.h"
#include "VeilbrookKit/GraphemeIndex.h"
#include "VeilbrookPlatform/CodePoints.h"

#include <QStringList>
#include <queue>

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>

namespace veilbrook {

namespace {

// A text finding, by its place in the resolver's store, with its position in
// grapheme clusters (end exclusive). Small, so sorting and sweeping move no
// findings around.
struct Interval {
    std::size_t entity;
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

    std::vector<DetectedEntity> resolve(std::vector<DetectedEntity> findings)
    {
        m_findings = std::move(findings);
        std::vector<Interval> queue;
        queue.reserve(m_findings.size());
        for (std::size_t i = 0; i < m_findings.size(); ++i) {
            const DetectedEntity& finding = m_findings[i];
            if (!finding.locus.isText())
                continue;
            const auto offsets = m_index.offsets(finding.locus.range());
            if (!offsets || offsets->length == 0)
                continue;
            queue.push_back({ i, offsets->start, offsets->start + offsets->length });
        }
        std::stable_sort(queue.begin(), queue.end(), [this](const Interval& a, const Interval& b) {
            if (a.start != b.start)
                return a.start < b.start;
            if (a.end != b.end)
                return a.end > b.end;
            return entity(a).confidence > entity(b).confidence;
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
                remainders.push({ *remainder, made++ });
        };
        std::vector<Interval> kept;
        size_t next = 0;
        while (next < queue.size() || !remainders.empty()) {
            const bool fromRemainders
                = !remainders.empty() && (next == queue.size() || remainders.top().interval.start < queue[next].start);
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
                    enqueue(part(candidate, last.end, candidate.end));
                continue;
            }
            kept.pop_back();
            if (last.start < candidate.start)
                if (auto before = part(last, last.start, candidate.start))
                    kept.push_back(*before);
            // Only a flagged finding that encloses a finding to be redacted
            // reaches past the winner; its tail goes back into the queue.
            if (last.end > candidate.end)
                enqueue(part(last, candidate.end, last.end));
            kept.push_back(candidate);
        }
        std::vector<Interval>().swap(queue);

        std::vector<DetectedEntity> result;
        result.reserve(kept.size());
        for (const Interval& interval : kept)
            result.push_back(std::move(entity(interval)));
        return result;
    }

private:
    // The findings handed in, then the parts made of them.
    DetectedEntity& entity(const Interval& interval)
    {
        return interval.entity < m_findings.size() ? m_findings[interval.entity]
                                                   : m_parts[interval.entity - m_findings.size()];
    }

    bool candidateWins(const Interval& candidate, const Interval& last)
    {
        const DetectedEntity& c = entity(candidate);
        const DetectedEntity& l = entity(last);
        // Whatever the confidences, a finding to be redacted is never hidden
        // by a flagged one, which stays in the output unless switched on.
        if (c.disposition != l.disposition)
            return c.disposition == Disposition::redact;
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
    // as a new finding; nothing when only white space is left.
    std::optional<Interval> part(const Interval& of, qint64 start, qint64 end)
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
        const DetectedEntity& f = entity(of);
        DetectedEntity part(DetectedEntity::newId(), f.type, m_text.mid(range->start, range->length()), f.confidence,
            f.source, Locus::text(*range), std::nullopt, f.disposition);
        m_parts.push_back(std::move(part));
        return Interval { m_findings.size() + m_parts.size() - 1, start, end };
    }

    const QString& m_text;
    GraphemeIndex m_index;
    std::vector<DetectedEntity> m_findings;
    std::vector<DetectedEntity> m_parts;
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
    if (m_detectors.empty())
        throw DetectionEngineError::noDetectorCompleted();
    // A JSON document is read as its readers see it: the detectors scan its
    // text with the escapes of its strings decoded ("Zo\u00eb" is a name),
    // and their findings are carried back to the text as written.
    const QString* written = input.textValue();
    const std::optional<DecodedJson> json = written ? DecodedJson::of(*written) : std::nullopt;
    const std::optional<DetectionInput> decoded
        = json ? std::optional<DetectionInput>(DetectionInput::text(json->text())) : std::nullopt;
    const DetectionInput& scanned = decoded ? *decoded : input;

    DetectionPass pass;
    int completed = 0;
    for (const EntityDetectorPtr& detector : m_detectors) {
        try {
            std::vector<DetectedEntity> found = detector->detect(scanned, stop);
            pass.findings.insert(
                pass.findings.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
            ++completed;
        } catch (const Cancelled&) {
            throw;
        } catch (const std::bad_alloc&) {
            throw; // out of memory fails the pass, whichever detector met it
        } catch (IncompleteDetection& e) {
            // What it found before it stopped is kept; it did not complete.
            pass.findings.insert(
                pass.findings.end(), std::make_move_iterator(e.found.begin()), std::make_move_iterator(e.found.end()));
            pass.incomplete.push_back({ detector->name(), QString::fromUtf8(e.what()) });
        } catch (const std::exception& e) {
            pass.incomplete.push_back({ detector->name(), QString::fromUtf8(e.what()) });
        } catch (...) {
            pass.incomplete.push_back({ detector->name(), QStringLiteral("an unexpected failure") });
        }
    }
    if (completed == 0)
        throw DetectionEngineError::noDetectorCompleted();
    if (!written)
        return pass;
    pass.findings = gateModelFindings(std::move(pass.findings), json ? &json->text() : written);
    if (json)
        for (DetectedEntity& finding : pass.findings)
            if (finding.locus.isText())
                finding.locus = Locus::text(json->written(finding.locus.range()));
    pass.findings = OverlapResolver(*written).resolve(std::move(pass.findings));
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
    return OverlapResolver(text).resolve(findings);
}

} // namespace veilbrook
