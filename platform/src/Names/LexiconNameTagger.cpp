#include "VeilbrookPlatform/LexiconNameTagger.h"

#include "Names/SegmentedText.h"
#include "Names/ShapeMemo.h"
#include "Names/Tagging.h"
#include "Names/WordShape.h"

#include <optional>
#include <utility>
#include <vector>

namespace veilbrook {

using nametagging::SegmentedText;
using nametagging::ShapeMemo;
using nametagging::Tagging;
using nametagging::Word;

LexiconNameTagger::LexiconNameTagger(std::shared_ptr<const NameLexicon> lexicon)
    : m_lexicon(std::move(lexicon))
{
}

std::vector<NameToken> LexiconNameTagger::tokens(QStringView text) const
{
    if (text.isEmpty() || !m_lexicon)
        return {};
    const SegmentedText whole(text);
    ShapeMemo& memo = ShapeMemo::forLexicon(m_lexicon);
    memo.dropWritten();
    memo.dropLines();
    return Tagging(whole, *m_lexicon, memo).run();
}

std::vector<NameToken> LexiconNameTagger::names(QStringView text) const
{
    if (text.isEmpty() || !m_lexicon)
        return {};
    const SegmentedText whole(text);
    ShapeMemo& memo = ShapeMemo::forLexicon(m_lexicon);
    memo.dropWritten();
    memo.dropLines();
    return Tagging(whole, *m_lexicon, memo).run(true);
}

std::vector<NameToken> LexiconNameTagger::namesBetween(QStringView before, QStringView text, QStringView after) const
{
    return tagBetween(before, text, after, true);
}

std::vector<NameToken> LexiconNameTagger::longNamesBetween(
    QStringView before, QStringView text, QStringView after) const
{
    return tagBetween(before, text, after, false);
}

std::vector<NameToken> LexiconNameTagger::tagBetween(
    QStringView before, QStringView text, QStringView after, bool oneWordNames) const
{
    if (!(before.isEmpty() || before.endsWith(u' ')) || !(after.isEmpty() || after.startsWith(u' ')))
        return NameTagger::namesBetween(before, text, after);
    const SegmentedText whole(before, text, after);
    if (whole.size() == 0 || !m_lexicon)
        return {};
    ShapeMemo& memo = ShapeMemo::forLexicon(m_lexicon);
    memo.dropWritten();
    // A line of the text last read as written takes its words from that reading.
    const std::optional<ShapeMemo::LineWords> lineWords = memo.lineWords(text);
    // The same opening stands before each of many lines, and the same ending after it: their words are worked
    // out once per thread.
    const ShapeMemo::Opening* opening = before.isEmpty() ? nullptr : memo.opening(before);
    if (!opening && !before.isEmpty()) {
        const SegmentedText alone(before, {}, {});
        opening = &memo.remember(Tagging(alone, *m_lexicon, memo).openingAlone());
    }
    const ShapeMemo::Ending* ending = after.isEmpty() ? nullptr : memo.ending(after);
    if (!ending && !after.isEmpty()) {
        const SegmentedText alone(after, {}, {});
        ending = &memo.rememberEnding(Tagging(alone, *m_lexicon, memo).firstSegmentAlone());
    }
    // Lines are tagged one after another: the room for a short line's words is kept per thread. A long one's
    // words are made and freed as any text's.
    constexpr qsizetype kShortLine = 4096;
    std::vector<NameToken> tokens;
    if (whole.size() > kShortLine) {
        Tagging tagging(whole, *m_lexicon, memo, opening, ending);
        if (lineWords)
            tagging.readLineFrom(*lineWords);
        if (!oneWordNames)
            tagging.leaveOutRepeatedNames();
        tokens = tagging.run(true);
    } else {
        thread_local std::vector<Word> spare;
        thread_local std::vector<Tagging::Chunk> spareChunks;
        Tagging tagging(whole, *m_lexicon, memo, opening, ending);
        if (lineWords)
            tagging.readLineFrom(*lineWords);
        if (!oneWordNames)
            tagging.leaveOutRepeatedNames();
        tagging.reuseWords(std::move(spare));
        tagging.reuseChunks(std::move(spareChunks));
        tokens = tagging.run(true);
        spare = tagging.takeWords();
        spareChunks = tagging.takeChunks();
    }
    // No line after the one holding the last run's end is read.
    if (lineWords && memo.lastLine(text, *lineWords))
        memo.dropLines();
    return tokens;
}

std::vector<NameToken> LexiconNameTagger::namesRewritten(const QString& text, const UnitRewrite& rewrite) const
{
    if (text.isEmpty() || !m_lexicon)
        return {};
    const SegmentedText whole(text, rewrite);
    ShapeMemo& memo = ShapeMemo::forLexicon(m_lexicon);
    Tagging tagging(whole, *m_lexicon, memo);
    // Read as written just before, its words are read again rewritten instead of split again.
    if (std::optional<std::vector<Word>> written = memo.takeWritten(text))
        tagging.readFromWritten(std::move(*written));
    return tagging.run(true);
}

std::vector<NameToken> LexiconNameTagger::namesWithNameRuns(
    const QString& text, std::vector<TextStretch>& nameRuns) const
{
    nameRuns.clear();
    if (text.isEmpty() || !m_lexicon)
        return {};
    const SegmentedText whole(text);
    ShapeMemo& memo = ShapeMemo::forLexicon(m_lexicon);
    memo.dropWritten();
    Tagging tagging(whole, *m_lexicon, memo);
    std::vector<NameToken> tokens = tagging.run(true);
    tagging.nameRuns(nameRuns);
    // Readings of the lines holding the name runs often follow, and before them one of the text rewritten in
    // place, which starts from these words.
    std::vector<Word> words = tagging.takeWords();
    memo.keepLines(text, words, nameRuns);
    memo.keepWritten(text, std::move(words));
    return tokens;
}

} // namespace veilbrook
