#include "Names/Tagging.h"

namespace veilbrook::nametagging {

// A sentence written in capitals or in title case carries no case information.
void Tagging::markLines()
{
    CaseCounts c;
    std::size_t sentence = 0; // the first word of the sentence counted
    std::size_t from = 0;
    // The opening's words are marked as far as they go.
    if (m_opening && m_opening->marked) {
        c = m_opening->counts;
        sentence = m_opening->sentence;
        from = m_opening->words.size();
    }
    markSentences(from, c, sentence);
    closeSentence(c, sentence, m_words.size());
}

// Marks the sentences from word `from`, after the words before it: the last one, from word `first`, which
// `counts` counts, goes on after them.
void Tagging::markSentences(std::size_t from, CaseCounts& counts, std::size_t& first)
{
    // Counted at hand, not through the caller's counts, which the marks made could otherwise reach.
    CaseCounts c = counts;
    std::size_t sentence = first;
    const Word* const words = m_words.data();
    const std::size_t n = m_words.size();
    for (std::size_t k = from; k < n; ++k) {
        const Word& w = words[k];
        // A sentence begins at each sentence start that no quote, bracket or bullet opens.
        if (k > 0 && w.sentenceStart && w.gap != Gap::other)
            closeSentence(c, sentence, k);
        if (w.letters < 2)
            continue;
        ++c.letterWords;
        c.caps += w.allCaps ? 1 : 0;
        // Function words and ordinary words (or verbs after a name) count in lower case, and capitalised
        // inside the sentence. A capitalised word is never in lower case. Worked out without a branch, as
        // the words' kinds follow no pattern a branch could learn.
        const std::uint32_t cue = w.cueOrKey & (0u - std::uint32_t(w.hasCue));
        const int function = (cue & functionWord) != 0;
        const int capitalisedShorthand = (cue & shorthand) != 0;
        const int common = (w.lex & NameLexicon::commonWord) != 0;
        const int nameLex
            = (w.lex & (NameLexicon::givenName | NameLexicon::ambiguousGivenName | NameLexicon::surname)) != 0;
        const int ordinary = common & ((nameLex ^ 1) | int((cue & (verbAfter | speechVerb)) != 0));
        if (w.lowercase) {
            c.lowFunction += function;
            c.lowCommon += ordinary;
        } else if (w.capitalised) {
            ++c.capitals;
            const int inside = w.sentenceStart ? 0 : 1;
            // Capitalised shorthand and months are written so in any sentence.
            const int written = capitalisedShorthand | int((cue & calendar) != 0);
            c.capFunction += inside & function & (written ^ 1);
            c.capCommon += inside & ordinary & (written ^ 1);
        }
    }
    counts = c;
    first = sentence;
}

// Ends the sentence from word `sentence` that `c` counts before word `end`, and starts the next there.
void Tagging::closeSentence(CaseCounts& c, std::size_t& sentence, std::size_t end)
{
    const bool uncased = (c.capFunction >= 1 && c.capFunction > c.lowFunction)
        || (c.capCommon >= 2 && c.capCommon > c.lowCommon) || (c.caps >= 2 && c.caps == c.letterWords)
        || (c.capitals >= 3 && c.capitals == c.letterWords && c.capCommon >= 1);
    // Words are made cased; only an uncased sentence is marked.
    if (uncased)
        for (std::size_t k = sentence; k < end; ++k)
            m_words[k].uncasedSentence = true;
    c = {};
    sentence = end;
}

} // namespace veilbrook::nametagging
