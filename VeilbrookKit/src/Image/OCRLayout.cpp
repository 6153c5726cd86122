#include "VeilbrookKit/OCRLayout.h"

#include "Core/RectMath.h"
#include "VeilbrookKit/GraphemeIndex.h"

#include <algorithm>
#include <optional>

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

namespace {

bool isHyphen(QChar c)
{
    return c == QLatin1Char('-') || c == QChar(0x2010) || c == QChar(0x2011) || c == QChar(0x2013);
}

bool joinsWord(const QString& text, qsizetype at)
{
    return at >= 0 && at < text.size() && (text.at(at).isLetter() || text.at(at).isMark());
}

// The end of the word part joined to a name by a hyphen at `at`: the hyphen
// touches the word on at least one side (a reading may set a blank on the
// other: "Solberg- Haugen"); `step` is +1 forwards, −1 backwards. Nothing
// when no hyphen joins there.
std::optional<qsizetype> acrossHyphen(const QString& text, qsizetype at, int step)
{
    qsizetype i = at;
    const auto blank = [&](qsizetype k) { return k >= 0 && k < text.size() && text.at(k) == QLatin1Char(' '); };
    const bool blankBefore = blank(i);
    if (blankBefore)
        i += step;
    if (!(i >= 0 && i < text.size() && isHyphen(text.at(i))))
        return std::nullopt;
    i += step;
    const bool blankAfter = blank(i);
    if (blankAfter)
        i += step;
    if (blankBefore && blankAfter)
        return std::nullopt; // a dash between words, not a double name
    return joinsWord(text, i) ? std::optional(i) : std::nullopt;
}

// A name's range grown to the whole of the words it touches that are joined
// by hyphens ("Bauer" in "Bauer-Lind"): what is left of a double name beside
// its box still names the person.
TextRange wholeHyphenatedWords(const QString& text, TextRange range)
{
    range.start = std::clamp<qsizetype>(range.start, 0, text.size());
    range.end = std::clamp<qsizetype>(range.end, range.start, text.size());
    for (;;) {
        if (joinsWord(text, range.end) && joinsWord(text, range.end - 1))
            ++range.end;
        else if (const auto next = joinsWord(text, range.end - 1) ? acrossHyphen(text, range.end, 1) : std::nullopt)
            range.end = *next + 1;
        else
            break;
    }
    for (;;) {
        if (joinsWord(text, range.start - 1) && joinsWord(text, range.start))
            --range.start;
        else if (const auto previous
            = joinsWord(text, range.start) ? acrossHyphen(text, range.start - 1, -1) : std::nullopt)
            range.start = *previous;
        else
            break;
    }
    return range;
}

} // namespace

std::vector<DetectedEntity> imageRegionEntities(const std::vector<DetectedEntity>& findings, const OCRLayout& layout)
{
    const GraphemeIndex index(layout.text());
    std::vector<DetectedEntity> regions;
    for (const DetectedEntity& finding : findings) {
        if (!finding.locus.isText())
            continue;
        const TextRange range = finding.type.kind() == EntityType::Kind::name
            ? wholeHyphenatedWords(layout.text(), finding.locus.range())
            : finding.locus.range();
        const auto offsets = index.offsets(range);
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
