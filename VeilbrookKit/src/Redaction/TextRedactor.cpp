#include "VeilbrookKit/TextRedactor.h"

#include "VeilbrookKit/GraphemeIndex.h"

#include <QHash>

#include <algorithm>

namespace veilbrook {

namespace {

struct Candidate {
    DetectedEntity* entity;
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
    for (DetectedEntity& entity : entities) {
        if (!entity.isEnabled || !entity.locus.isText())
            continue;
        if (const auto span = clusterSpan(index, entity.locus.range()))
            candidates.push_back({ &entity, span->first, span->second });
    }
    std::stable_sort(
        candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.start < b.start; });

    const bool keyed = mode == OutputMode::pseudonymise && pseudonymiser;
    QHash<QString, int> counters;
    QHash<QString, QString> tokens;
    std::vector<Segment> segments;
    segments.reserve(candidates.size());
    result.entities.reserve(candidates.size());
    for (const Candidate& candidate : candidates) {
        DetectedEntity& entity = *candidate.entity;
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
        segments.push_back({ candidate.start, candidate.end, *it });
        // The findings are this call's own: each tokened one moves into the result.
        entity.tokenLabel = *it;
        result.entities.push_back(std::move(entity));
    }

    // Overlapping segments merge into their union, which takes the token of
    // the segment that starts last (earliest in the list among equal starts).
    // Segments are already in ascending order of start.
    std::vector<Segment> unions;
    qint64 tokenStart = -1;
    for (const Segment& segment : segments) {
        if (!unions.empty() && segment.start < unions.back().end) {
            Segment& u = unions.back();
            u.end = std::max(u.end, segment.end);
            if (segment.start > tokenStart) {
                u.token = segment.token;
                tokenStart = segment.start;
            }
            continue;
        }
        unions.push_back(segment);
        tokenStart = segment.start;
    }
    // One pass from the start: text between the unions is copied, each union
    // becomes its token (linear in the text, however many findings there are).
    QString redacted;
    redacted.reserve(text.size());
    qsizetype copied = 0;
    for (const Segment& u : unions) {
        const qsizetype from = index.boundary(u.start);
        redacted.append(QStringView(text).sliced(copied, from - copied));
        result.tokenRanges.push_back({ redacted.size(), redacted.size() + u.token.size() });
        redacted.append(u.token);
        copied = index.boundary(u.end);
    }
    redacted.append(QStringView(text).sliced(copied));
    result.redactedText = std::move(redacted);

    // Moved-from findings keep their switch, disposition and place, and are
    // all switched on, so none of them is taken here.
    for (DetectedEntity& entity : entities)
        if (entity.disposition == Disposition::flag && !entity.isEnabled && entity.locus.isText()
            && clusterSpan(index, entity.locus.range()))
            result.flagged.push_back(std::move(entity));
    return result;
}

} // namespace veilbrook
