/*
 * Keeps the words found in one reading of a text so that the next reading on the same thread need
 * not split it again. `forLexicon` hands out the thread's memo, emptied when the lexicon differs.
 * `keepWritten` stores a whole text's words for a single `takeWritten`, while `keepLines` stores
 * just the lines that hold name runs, which `lineWords` then finds by address. The pointers
 * `lineWords` returns last until those lines are dropped.
 */
#include "Names/ShapeMemo.h"

#include <limits>

namespace veilbrook::nametagging {

ShapeMemo& ShapeMemo::forLexicon(const std::shared_ptr<const NameLexicon>& lexicon)
{
    thread_local ShapeMemo memo;
    // The weak pointer keeps the old lexicon's control block, so a new lexicon never shares it.
    if (memo.m_lexicon != lexicon.get() || memo.m_owner.owner_before(lexicon) || lexicon.owner_before(memo.m_owner)
        || memo.m_owner.expired()) {
        memo.clear();
        memo.m_opening.reset();
        memo.m_ending.reset();
        memo.dropWritten();
        memo.dropLines();
        // Set last, as `clear` throws if it cannot allocate the slot table: the owner is then
        // still unset, and the next call starts over.
        memo.m_owner = lexicon;
        memo.m_lexicon = lexicon.get();
    }
    return memo;
}

void ShapeMemo::keepWritten(const QString& text, std::vector<Word>&& words)
{
    dropWritten();
    // For a longer text `takeWritten` then finds nothing, and `words`, not moved from, stays the
    // caller's.
    if (text.size() > kLongestWritten)
        return;
    if (text.data_ptr().isMutable())
        m_writtenHeld = text;
    else
        m_writtenText.assign(unitsOf(text), std::size_t(text.size()));
    m_writtenWords = std::move(words);
    m_hasWritten = true;
}

std::optional<std::vector<Word>> ShapeMemo::takeWritten(const QString& text)
{
    std::optional<std::vector<Word>> taken;
    if (m_hasWritten
        && (m_writtenHeld.isNull()
                ? m_writtenText.size() == std::size_t(text.size())
                    && std::equal(m_writtenText.begin(), m_writtenText.end(), unitsOf(text))
                : m_writtenHeld.size() == text.size() && m_writtenHeld.constData() == text.constData()))
        taken = std::move(m_writtenWords);
    dropWritten();
    return taken;
}

void ShapeMemo::dropWritten()
{
    if (!m_hasWritten)
        return;
    // Swapping with an empty vector frees the room, which `clear` would keep for as long as the
    // thread's memo lives.
    std::vector<Word>().swap(m_writtenWords);
    std::u16string().swap(m_writtenText);
    m_writtenHeld = QString();
    m_hasWritten = false;
}

void ShapeMemo::keepLines(const QString& text, const std::vector<Word>& words, const std::vector<TextStretch>& runs)
{
    dropLines();
    if (runs.empty() || text.size() > kLongestWritten)
        return;
    const bool held = text.data_ptr().isMutable();
    const char16_t* const units = unitsOf(text);
    // `end` leaves out the two units of a possessive ending: such a word with `end` 4 reaches to
    // 6.
    const auto fullEnd = [](const Word& w) { return std::uint32_t(w.end + (w.possessive ? 2 : 0)); };
    const Word* const begin = words.data();
    const Word* const end = begin + words.size();
    const Word* next = begin; // the first word after the lines kept so far
    std::size_t wordCount = 0, length = 0;
    // The lines first, their words counted in the text's, then their words and units, each in a list made
    // once at its size.
    for (const TextStretch& run : runs) {
        // With words at 0-3 and 4-7, a line break at 7, then words at 8-10 and 11-14, the lines
        // kept are 0 to 8 and 7 to 14, both holding the break. A run starting at 4 lies on the
        // first line and is skipped; one starting at 8 is not below `to` and gets its own line.
        if (!m_stretches.empty() && std::uint32_t(run.start) < m_stretches.back().to)
            continue;
        const Word* first = std::find_if(next, end, [&](const Word& w) { return w.start >= run.start; });
        if (first == end)
            break;
        while (first != next && first->gap != Gap::lineBreak && first->gap != Gap::start)
            --first;
        const Word* last = first + 1;
        while (last != end && last->gap != Gap::lineBreak)
            ++last;
        const std::uint32_t from = first == begin ? 0 : fullEnd(first[-1]);
        const std::uint32_t to = last == end ? std::uint32_t(text.size()) : last->start;
        m_stretches.push_back(
            { from, to, static_cast<std::uint32_t>(first - begin), static_cast<std::uint32_t>(last - begin), 0 });
        wordCount += std::size_t(last - first);
        length += to - from;
        next = last;
    }
    m_lineWords.reserve(wordCount);
    if (!held)
        m_lineText.reserve(length);
    for (Stretch& stretch : m_stretches) {
        const std::size_t firstWord = m_lineWords.size();
        m_lineWords.insert(m_lineWords.end(), begin + stretch.firstWord, begin + stretch.endWord);
        // Until the insert above has used them, the bounds index the whole text's words; from here
        // on they index `m_lineWords`.
        stretch.firstWord = static_cast<std::uint32_t>(firstWord);
        stretch.endWord = static_cast<std::uint32_t>(m_lineWords.size());
        stretch.text = static_cast<std::uint32_t>(m_lineText.size());
        if (!held)
            m_lineText.append(units + stretch.from, units + stretch.to);
    }
    if (held)
        m_linesHeld = text;
    m_linesAt = reinterpret_cast<std::uintptr_t>(units);
    m_linesDone = static_cast<std::uint32_t>(runs.back().start + runs.back().length);
}

void ShapeMemo::dropLines()
{
    // An index left from a longer list would start `lineWords` past the end of the next one.
    m_stretchRead = 0;
    std::vector<Stretch>().swap(m_stretches);
    std::vector<Word>().swap(m_lineWords);
    std::u16string().swap(m_lineText);
    m_linesHeld = QString();
}

std::optional<ShapeMemo::LineWords> ShapeMemo::lineWords(QStringView line) const
{
    if (m_stretches.empty())
        return std::nullopt;
    const auto at = reinterpret_cast<std::uintptr_t>(line.utf16());
    if (at < m_linesAt || (at - m_linesAt) % sizeof(char16_t) != 0
        || (at - m_linesAt) / sizeof(char16_t) > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    const std::size_t from = (at - m_linesAt) / sizeof(char16_t);
    const std::size_t to = from + std::size_t(line.size());
    // Lines are read in order: most lie on the line kept that holds the line read last, or on the next.
    auto stretch = m_stretches.begin() + std::ptrdiff_t(m_stretchRead);
    if (stretch->to < to && stretch + 1 != m_stretches.end())
        ++stretch;
    // The lines ascend in both `from` and `to`, so if the first one ending at or after `to` starts
    // too late, no other holds the line.
    if (stretch->from > from || stretch->to < to)
        stretch
            = std::partition_point(m_stretches.begin(), m_stretches.end(), [&](const Stretch& s) { return s.to < to; });
    // Within a held text's place, the units are that text's.
    if (stretch == m_stretches.end() || stretch->from > from
        || (m_linesHeld.isNull()
            && !std::equal(
                line.utf16(), line.utf16() + line.size(), m_lineText.data() + stretch->text + (from - stretch->from))))
        return std::nullopt;
    const auto fullEnd = [](const Word& w) { return std::size_t(w.end) + (w.possessive ? 2 : 0); };
    const Word* const words = m_lineWords.data() + stretch->firstWord;
    const Word* const end = m_lineWords.data() + stretch->endWord;
    const Word* const first = std::partition_point(words, end, [&](const Word& w) { return w.start < from; });
    // A word cut by the line's start would read differently alone: after a word at 0-3, a line
    // from 1 gives none, while one from 3 starts in the gap and passes.
    if (first != words && fullEnd(first[-1]) > from)
        return std::nullopt;
    const Word* const last = std::partition_point(first, end, [&](const Word& w) { return w.start < to; });
    if (last != first && fullEnd(last[-1]) > to)
        return std::nullopt;
    m_stretchRead = std::size_t(stretch - m_stretches.begin());
    // The words keep their offsets in the whole text, hence `from`; a line without words gives a
    // result whose `first` equals `last`, not an empty optional.
    return LineWords { first, last, static_cast<std::uint32_t>(from) };
}

} // namespace veilbrook::nametagging
