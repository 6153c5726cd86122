#include "VeilbrookKit/OCRLayout.h"

#include "Core/RectMath.h"
#include "VeilbrookKit/GraphemeIndex.h"

#include <algorithm>

namespace veilbrook {

OCRLayout::OCRLayout(const std::vector<OCRObservation>& observations, const QString& separator)
    : OCRLayout(observations, [&separator](const OCRObservation&, const OCRObservation&) { return separator; })
{
}

bool OCRLayout::continuesLine(const OCRObservation& line, const OCRObservation& next)
{
    const QRectF a = line.box;
    const QRectF b = next.box;
    if (a.isEmpty() || b.isEmpty())
        return false;
    const double height = std::max(a.height(), b.height());
    const double overlap = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
    const double gap = b.left() - a.right();
    return overlap >= 0.5 * std::min(a.height(), b.height()) && gap > -0.5 * height && gap < 1.5 * height;
}

std::vector<OCRObservation> OCRLayout::inReadingOrder(std::vector<OCRObservation> lines)
{
    std::stable_sort(lines.begin(), lines.end(),
        [](const OCRObservation& a, const OCRObservation& b) { return a.box.center().y() < b.box.center().y(); });
    // A row: the lines whose middles lie within its first line's height.
    for (auto row = lines.begin(); row != lines.end();) {
        const QRectF first = row->box;
        auto end = std::find_if(row, lines.end(), [&](const OCRObservation& line) {
            return line.box.center().y() > first.bottom() && line.box.center().y() > first.center().y() + 1;
        });
        std::stable_sort(
            row, end, [](const OCRObservation& a, const OCRObservation& b) { return a.box.left() < b.box.left(); });
        row = end;
    }
    return lines;
}

OCRLayout::OCRLayout(const std::vector<OCRObservation>& observations, const SeparatorChoice& separator)
{
    // Remember where each line lies in UTF-16 units, then count clusters once
    // over the joined text.
    std::vector<std::pair<qsizetype, qsizetype>> units;
    units.reserve(observations.size());
    for (size_t i = 0; i < observations.size(); ++i) {
        if (i > 0)
            m_text += separator(observations[i - 1], observations[i]);
        const qsizetype start = m_text.size();
        m_text += observations[i].text;
        units.emplace_back(start, m_text.size());
    }

    // The clusters of a prefix of the text are the clusters of the whole text
    // that begin before the prefix ends, so counting the growing text is
    // counting the whole text's cluster starts below the position. (A line
    // ending in a carriage return and the line feed after it count as one.)
    const GraphemeIndex index(m_text);
    const auto& boundaries = index.boundaries();
    auto clustersBefore = [&](qsizetype position) -> qint64 {
        return std::lower_bound(boundaries.begin(), boundaries.end(), position) - boundaries.begin();
    };
    m_spans.reserve(observations.size());
    for (size_t i = 0; i < observations.size(); ++i)
        m_spans.push_back({ clustersBefore(units[i].first), clustersBefore(units[i].second), observations[i] });
}

std::vector<QRectF> OCRLayout::boxes(qint64 lo, qint64 hi) const
{
    std::vector<QRectF> result;
    for (const Span& span : m_spans) {
        if (!(span.start < hi && span.end > lo))
            continue;
        const qint64 from = lo - span.start;
        const qint64 to = hi - span.start;
        std::optional<QRectF> words;
        for (const auto& word : span.observation.wordBoxes) {
            if (word.rangeStart < to && from < word.rangeEnd)
                words = words ? unionRect(*words, word.box) : word.box;
        }
        result.push_back(words.value_or(span.observation.box));
    }
    return result;
}

std::vector<DetectedEntity> imageRegionEntities(const std::vector<DetectedEntity>& findings, const OCRLayout& layout)
{
    const GraphemeIndex index(layout.text());
    std::vector<DetectedEntity> regions;
    for (const DetectedEntity& finding : findings) {
        if (!finding.locus.isText())
            continue;
        const auto offsets = index.offsets(finding.locus.range());
        if (!offsets)
            continue;
        const auto rects = layout.boxes(offsets->start, offsets->start + offsets->length);
        if (rects.empty())
            continue;
        QRectF area = rects.front();
        for (const QRectF& r : rects)
            area = unionRect(area, r);
        regions.push_back(DetectedEntity(QUuid::createUuid(), finding.type, finding.value, finding.confidence,
            finding.source, Locus::region(area), std::nullopt, finding.disposition));
    }
    return regions;
}

} // namespace veilbrook
