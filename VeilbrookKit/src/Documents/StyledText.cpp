/*
 * Keeps a text as an ordered list of styled runs and edits it by character position. A cached
 * total length is updated together with the runs, by the constructor and by each edit. A single
 * replacement may split a run to give its text another style, while a batch of edits passes over
 * the runs once and leaves their number and styles as they were.
 */
#include "VeilbrookKit/StyledText.h"

#include <algorithm>

namespace veilbrook {

StyledText::StyledText(std::vector<StyledRun> runs)
    : m_runs(std::move(runs))
{
    for (const StyledRun& run : m_runs)
        m_length += run.text.size();
}

void StyledText::append(const QString& text, int style)
{
    m_runs.push_back({ text, style });
    m_length += text.size();
}

QString StyledText::string() const
{
    QString out;
    out.reserve(length());
    for (const StyledRun& run : m_runs)
        out += run.text;
    return out;
}

// A position on a boundary belongs to the later run: with two runs of 2 characters, position 2
// gives the second one's style. At or past the end the last run's style is given, and -1 if there
// are no runs.
int StyledText::attributesAt(qsizetype position) const
{
    qsizetype start = 0;
    for (const StyledRun& run : m_runs) {
        if (position < start + run.text.size())
            return run.style;
        start += run.text.size();
    }
    return m_runs.empty() ? -1 : m_runs.back().style;
}

void StyledText::replace(qsizetype location, qsizetype length, const QString& text, int style)
{
    const qsizetype total = this->length();
    location = std::clamp<qsizetype>(location, 0, total);
    const qsizetype end = std::clamp<qsizetype>(location + std::max<qsizetype>(length, 0), location, total);

    // Remove the characters of [location, end) from every run they touch.
    qsizetype start = 0;
    std::size_t insertRun = m_runs.size();
    qsizetype insertOffset = 0;
    for (std::size_t i = 0; i < m_runs.size(); ++i) {
        StyledRun& run = m_runs[i];
        const qsizetype runStart = start;
        const qsizetype runEnd = start + run.text.size();
        start = runEnd;
        // On a boundary the later run becomes the host; only at the very end of the text does the
        // last run take the insertion behind its characters.
        if (insertRun == m_runs.size() && location >= runStart
            && (location < runEnd || (location == runEnd && location == total && i + 1 == m_runs.size()))) {
            insertRun = i;
            insertOffset = location - runStart;
        }
        const qsizetype cutFrom = std::max(location, runStart);
        const qsizetype cutTo = std::min(end, runEnd);
        if (cutFrom < cutTo)
            run.text.remove(cutFrom - runStart, cutTo - cutFrom);
    }
    m_length -= end - location;

    if (text.isEmpty())
        return;
    m_length += text.size();
    if (insertRun == m_runs.size()) {
        m_runs.push_back({ text, style });
        return;
    }
    StyledRun& host = m_runs[insertRun];
    if (host.style == style) {
        host.text.insert(insertOffset, text);
        return;
    }
    // Another style: split the host run around the new one.
    StyledRun tail { host.text.mid(insertOffset), host.style };
    host.text.truncate(insertOffset);
    auto at = m_runs.begin() + static_cast<std::ptrdiff_t>(insertRun) + 1;
    at = m_runs.insert(at, StyledRun { text, style });
    if (!tail.text.isEmpty())
        m_runs.insert(at + 1, std::move(tail));
}

// Edits must be ascending, must not overlap and must lie inside the text, with locations counted
// before any of them is applied. New text takes the style of the run its edit starts in. Deleting
// 2 characters at 2 from "abc", "def" leaves "ab"; the next run sees that the edit ends at 4 and
// keeps "ef".
void StyledText::replaceEach(const std::vector<Edit>& edits)
{
    if (edits.empty())
        return;
    std::size_t next = 0;
    qsizetype runStart = 0;
    for (std::size_t i = 0; i < m_runs.size(); ++i) {
        StyledRun& run = m_runs[i];
        const qsizetype runEnd = runStart + run.text.size();
        const bool last = i + 1 == m_runs.size();
        const auto startsHere
            = [&](const Edit& edit) { return edit.location < runEnd || (last && edit.location == runEnd); };
        // The tail of an edit begun in an earlier run is cut from this one.
        const bool reached = next > 0 && edits[next - 1].location + edits[next - 1].length > runStart;
        if (!reached && !(next < edits.size() && startsHere(edits[next]))) {
            runStart = runEnd;
            continue;
        }
        QString rebuilt;
        qsizetype kept = runStart;
        if (reached)
            kept = std::min(runEnd, edits[next - 1].location + edits[next - 1].length);
        while (next < edits.size() && startsHere(edits[next])) {
            const Edit& edit = edits[next];
            rebuilt += QStringView(run.text).mid(kept - runStart, edit.location - kept);
            rebuilt += edit.text;
            // The whole edit is counted in the run where it starts, so a later run that loses its
            // tail must not change the length again.
            m_length += edit.text.size() - edit.length;
            kept = std::min(runEnd, edit.location + edit.length);
            ++next;
        }
        rebuilt += QStringView(run.text).mid(kept - runStart);
        run.text = std::move(rebuilt);
        runStart = runEnd;
    }
}

} // namespace veilbrook
