#include "VeilbrookKit/TextRedactor.h"

#include "VeilbrookKit/GraphemeIndex.h"

#include <QHash>

#include <algorithm>

namespace veilbrook {

namespace {

struct Candidate {
    std::size_t entity; // its place in the findings handed in
    qint64 start; // grapheme clusters, end exclusive
    qint64 end;
};

struct Segment {
    qint64 start;
    qint64 end;
    QString token;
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

} // namespace

RedactionResult TextRedactor::redact(const QString& text, const std::vector<DetectedEntity>& entities, OutputMode mode,
    const Pseudonymiser* pseudonymiser) const
{
    return redact(text, std::vector<DetectedEntity>(entities), mode, pseudonymiser);
}

RedactionResult TextRedactor::redact(const QString& text, std::vector<DetectedEntity>&& entities, OutputMode mode,
    const Pseudonymiser* pseudonymiser) const
{
    const GraphemeIndex index(text);
    RedactionResult result;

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

    const bool keyed = mode == OutputMode::pseudonymise && pseudonymiser;
    QHash<QString, int> counters;
    QHash<QString, QString> tokens;
    std::vector<Segment> segments;
    segments.reserve(candidates.size());
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        DetectedEntity& entity = entities[k];
        const QString prefix = entity.type.tokenPrefix();
        const QString key = prefix + QChar(u'\0') + entity.value;
        auto it = tokens.find(key);
        if (it == tokens.end()) {
            QString token;
            if (keyed) {
                token = pseudonymiser->token(entity.value, entity.type);
            } else {
                const int n = ++counters[prefix];
                token = QLatin1Char('[') + prefix + QLatin1Char('_') + QString::number(n) + QLatin1Char(']');
            }
            it = tokens.insert(key, token);
        }
        segments.push_back({ candidates[k].start, candidates[k].end, *it });
        entity.tokenLabel = *it;
    }
    result.flagged.assign(std::make_move_iterator(entities.begin() + std::ptrdiff_t(candidates.size())),
        std::make_move_iterator(entities.begin() + std::ptrdiff_t(flaggedEnd)));
    entities.erase(entities.begin() + std::ptrdiff_t(candidates.size()), entities.end());
    result.entities = std::move(entities);

    // Overlapping segments merge into their union, which takes the token of
    // the segment that starts last (earliest in the list among equal starts).
    // Segments are already in ascending order of start; the unions are made
    // in their place.
    std::size_t unionCount = 0;
    qint64 tokenStart = -1;
    for (Segment& segment : segments) {
        if (unionCount > 0 && segment.start < segments[unionCount - 1].end) {
            Segment& u = segments[unionCount - 1];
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
    const std::vector<Segment>& unions = segments;
    // One pass from the start: text between the unions is copied, each union
    // becomes its token (linear in the text, however many findings there are).
    QString redacted;
    redacted.reserve(text.size());
    qsizetype copied = 0;
    result.tokenRanges.reserve(unions.size());
    for (const Segment& u : unions) {
        const qsizetype from = index.boundary(u.start);
        redacted.append(QStringView(text).sliced(copied, from - copied));
        result.tokenRanges.push_back({ redacted.size(), redacted.size() + u.token.size() });
        redacted.append(u.token);
        copied = index.boundary(u.end);
    }
    redacted.append(QStringView(text).sliced(copied));
    result.redactedText = std::move(redacted);
    return result;
}

} // namespace veilbrook
