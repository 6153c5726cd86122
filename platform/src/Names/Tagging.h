#pragma once

#include "Names/CueTable.h"
#include "Names/SegmentedText.h"
#include "Names/ShapeMemo.h"
#include "Names/WordShape.h"
#include "VeilbrookPlatform/NameLexicon.h"
#include "VeilbrookPlatform/NameTagger.h"

#include <QStringView>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veilbrook::nametagging {

// One reading of a text: its words, their sentences, the chunks found among them and the names those make.
// The helpers every pass asks are defined here, inline; each pass is defined in the file its section names.
class Tagging {
    // The bits of a word's head (`headBits`) that hold these marks.
    inline static const std::uint64_t kPairStart = bitsOf([](Word& w) { w.pairStartShape = true; });
    inline static const std::uint64_t kRepeatable = bitsOf([](Word& w) { w.repeatable = true; });

public:
    Tagging(const SegmentedText& text, const NameLexicon& lexicon, ShapeMemo& memo,
        const ShapeMemo::Opening* opening = nullptr, const ShapeMemo::Ending* ending = nullptr)
        : m_text(text)
        , m_lexicon(lexicon)
        , m_memo(memo)
        , m_opening(opening)
        , m_ending(ending)
    {
        Q_ASSERT(!opening || opening->text.size() == std::size_t(text.segment(0).size()));
        Q_ASSERT(!ending || ending->text.size() == std::size_t(text.segment(2).size()));
    }

    // Reads a text rewritten in place (the text's rewrite) from `written`, the words of the text as written.
    void readFromWritten(std::vector<Word>&& written)
    {
        Q_ASSERT(m_text.rewrite());
        m_written = std::move(written);
    }

    // Reads segment 1 from `line`, its words read before within the text it stands in.
    void readLineFrom(const ShapeMemo::LineWords& line) { m_line = &line; }

    // Leaves out the names of one word that `repeatNames` would find: it tags no word of a longer chunk, and a
    // word it tags stands where no other chunk starts, so the other names stay as they are.
    void leaveOutRepeatedNames() { m_repeatNames = false; }

    // Starts the word list in `words`, emptied, to use the room it holds; `takeWords` gives it back.
    void reuseWords(std::vector<Word>&& words)
    {
        m_words = std::move(words);
        m_words.clear();
    }
    std::vector<Word> takeWords() { return std::move(m_words); }

    // A run of words tagged as one, or a word that may be.
    struct Chunk {
        int first = 0;
        int last = 0;
        NameTag tag = NameTag::none;
        bool listable = false; // a lone uncertain word that a neighbouring name in a list may confirm
        bool evident = false; // a name on more than its words alone: a cue, an initial, a given name and a surname
        bool listOnly
            = false; // a lower-case word that is a name only between names of a list ("kristina, chad and caleb")
    };
    // Starts the chunk list in `chunks`, emptied, to use the room it holds; `takeChunks` gives it back.
    void reuseChunks(std::vector<Chunk>&& chunks)
    {
        m_chunks = std::move(chunks);
        m_chunks.clear();
    }
    std::vector<Chunk> takeChunks() { return std::move(m_chunks); }

    // The words of the text's first segment alone, an opening to be put before other texts or an ending to be
    // put after them.
    ShapeMemo::Opening firstSegmentAlone()
    {
        const QStringView before = m_text.segment(0);
        ShapeMemo::Opening made;
        made.text.assign(before.utf16(), std::size_t(before.size()));
        made.gapStart = tokenise(before, 0, 0);
        made.words = std::move(m_words);
        return made;
    }
    // `firstSegmentAlone` for an opening, its sentences marked as far as they go.
    ShapeMemo::Opening openingAlone()
    {
        ShapeMemo::Opening made = firstSegmentAlone();
        m_words = std::move(made.words);
        markSentences(0, made.counts, made.sentence);
        made.words = std::move(m_words);
        made.marked = true;
        return made;
    }

    // Every word token, or with `namesOnly` the tagged ones alone.
    std::vector<NameToken> run(bool namesOnly = false)
    {
        tokenise();
        markLines();
        std::vector<Chunk>& chunks = m_chunks;
        findChunks(chunks);
        addLowercaseListItems(chunks);
        propagateLists(chunks);
        if (m_repeatNames)
            repeatNames(chunks);
        return toTokens(chunks, namesOnly);
    }

    // A name of two or more words is a run of joined words (a space between them, or a full stop after a single
    // letter or an abbreviation that is no title, as `joins` asks; never a line break) whose first and last can
    // be name words, with name words or particles between. The runs holding two such words, each from its first
    // word to its last; the words and the gaps between them read the same wherever their line stands between
    // white space.
    void nameRuns(std::vector<TextStretch>& out) const
    {
        int first = -1, last = -1, nameWords = 0;
        // Kept at hand: the runs found leave the words where they are.
        const Word* const words = m_words.data();
        const int n = static_cast<int>(m_words.size());
        // Inlined where it is called, so that the run's bounds and count stay in registers.
        const auto close = [&]() __attribute__((always_inline))
        {
            if (nameWords >= 2)
                out.push_back({ words[first].start, words[last].end - words[first].start });
            first = -1;
            nameWords = 0;
        };
        for (int k = 0; k < n; ++k) {
            // Each word is judged once: a word that can be in none ends the run, if any, as a gap does unless it
            // is a space or a full stop the word before may join by.
            const Word& w = words[k];
            const bool nameWord = !neverInName(w);
            if (!nameWord && !(w.cue() & particle)) {
                if (first >= 0)
                    close();
                continue;
            }
            // Within a run, the word before this one is the one before it in the text.
            if (first >= 0 && (w.gap == Gap::dot ? !joinsByDot(words[k - 1]) : w.gap != Gap::space))
                close();
            if (first < 0)
                first = k;
            last = k;
            nameWords += nameWord ? 1 : 0;
        }
        close();
    }

private:
    const SegmentedText& m_text;
    const NameLexicon& m_lexicon;
    ShapeMemo& m_memo;
    const ShapeMemo::Opening* m_opening; // the words of segment 0, if worked out before
    const ShapeMemo::Ending* m_ending; // the words of segment 2, if worked out before
    const ShapeMemo::LineWords* m_line = nullptr; // the words of segment 1, if read before in a longer text
    bool m_repeatNames = true;
    std::vector<Word> m_words;
    std::optional<std::vector<Word>> m_written; // the words of the text as written, for a rewritten reading
    std::vector<Chunk> m_chunks;
    // Room for lower-cased words and phrases, reused from word to word.
    mutable std::u16string m_lower;
    mutable std::u16string m_phrase;

    // ---- tokens: Names/TaggingWords.cpp ----

    // The helpers below marked always_inline are inlined where they are called, as a helper of one file alone
    // would be: each has one caller or a few in a loop of its pass, and a call there costs more than its body.

    void tokenise();
    inline void placeAfterGap(Word& w, Word* prev, qsizetype gapStart) const;
    [[gnu::noinline]] inline void placeAfterWiderGap(Word& w, Word* prev, qsizetype gapStart) const;
    [[gnu::always_inline]] inline qsizetype placeLine(qsizetype gapStart);
    [[gnu::always_inline]] inline qsizetype placeEnding(qsizetype gapStart);
    struct GapReading;
    inline GapReading gapAcross(qsizetype gapStart, qsizetype end) const;
    qsizetype tokenise(QStringView segment, qsizetype base, qsizetype gapStart);
    inline qsizetype plainWords(QStringView segment, qsizetype i, qsizetype base);
    [[gnu::noinline]] inline void shapeMissed(Word& w, QStringView word);
    [[gnu::always_inline]] inline void shapeQuickly(Word& w, QStringView word, const char16_t* readable);
    inline qsizetype tokeniseRewritten(const UnitRewrite& rewrite);
    static inline qsizetype rewrittenBlockEnd(QStringView text, qsizetype from);
    struct SplitAgain;
    struct SplitRuns;
    [[gnu::noinline]] inline qsizetype tokeniseFromWritten(const UnitRewrite& rewrite);
    static inline bool sameUnits(
        QStringView units, const char16_t* written, const char16_t* writtenEnd, const char16_t* readable);
    [[gnu::noinline]] inline Word* splitAgain(SplitRuns& split, std::size_t first, std::size_t last, QStringView units,
        qsizetype start, qsizetype gapStart, Word* prev);
    static inline bool startsWithTwoLetters(QStringView word);
    [[gnu::always_inline]] inline void placeAgain(const std::vector<SplitAgain>& again, const std::vector<Word>& made);
    static inline bool gluedToNumber(QStringView word);
    static inline void describeGap(Word& w, const GapReading& gap, const Word* prev);
    [[gnu::always_inline]] inline void shape(Word& w, QStringView word, const char16_t* readable);
    static inline bool startsSentenceAfterDot(const Word& prev);
    [[gnu::always_inline]] inline void describeWord(
        Word& w, const Word* prev, QStringView word, const char16_t* readable, bool opener);
    static inline void markSentenceStart(Word& w, const Word* prev, bool opener);
    inline WordShape shapeOf(QStringView word) const;
    inline std::uint8_t hyphenatedKinds() const;

    // ---- sentences: Names/TaggingSentences.cpp ----

    void markLines();
    void markSentences(std::size_t from, CaseCounts& counts, std::size_t& first);
    inline void closeSentence(CaseCounts& c, std::size_t& sentence, std::size_t end);

    // ---- word classes ----

    static bool isNameLex(const WordShape& w)
    {
        return w.lex & (NameLexicon::givenName | NameLexicon::ambiguousGivenName | NameLexicon::surname);
    }
    static bool isCommonOnly(const WordShape& w)
    {
        return w.letters > 1 && (w.lex & NameLexicon::commonWord) && !isNameLex(w);
    }
    static bool isStrongName(const WordShape& w)
    {
        return (w.lex & NameLexicon::givenName)
            || ((w.lex & NameLexicon::surname) && !(w.lex & NameLexicon::commonWord));
    }
    static bool isUnknown(const WordShape& w) { return w.lex == 0 && w.letters > 0 && !w.hasDigit; }
    // A word that is part of a name in no context, checked against `candidate`, `lowercasePairStart`, the
    // continuations and `extendSuffix`, which turn it down wherever it stands: a function word or a title
    // that is no month or suffix ("The", "Dr"), in lower case only when known and no clear name word; a lower-case
    // letter without a full stop that is no given name; a word without letters; an ordinary lower-case word
    // of no other kind.
    static bool neverInName(const Word& w)
    {
        if (givenFunctionWord(w))
            return false;
        if (w.letters >= 2 && (w.cue() & (functionWord | title)) && !(w.cue() & (calendar | nameSuffix)))
            return !w.lowercase || (w.lex != 0 && !isStrongName(w));
        if (w.lex & NameLexicon::ambiguousGivenName)
            return false;
        if (w.letters == 1)
            return w.lowercase && !w.dotAfter;
        if (w.lex & (NameLexicon::givenName | NameLexicon::surname | NameLexicon::clinical))
            return false;
        return w.letters == 0 || (w.lowercase && !w.allCaps && (w.lex & NameLexicon::commonWord));
    }
    // "Will", "May": a capitalised function word that is also a given name, a name where a cue says so
    // ("From: Will Price", "Dear Will").
    static bool givenFunctionWord(const WordShape& w)
    {
        return (w.cue() & functionWord) && !(w.cue() & (title | nameSuffix)) && w.capitalised && !w.allCaps
            && (w.lex & (NameLexicon::givenName | NameLexicon::ambiguousGivenName)) && !(w.lex & NameLexicon::clinical);
    }
    // "wife MAY", "DTR June", "Son Al": right after a relation word, a month that is also a name, or a short
    // capitalised word of two letters (in capitals, a listed surname) names the relative; the given-name lists
    // leave both out.
    static bool relationOnlyName(const WordShape& w)
    {
        if (w.lowercase || w.hasDigit || (w.cue() & (title | nameSuffix)))
            return false;
        if (w.cue() & calendar)
            return w.letters >= 3 && (w.lex & NameLexicon::surname);
        return w.letters == 2 && !(w.cue() & functionWord) && (!w.allCaps || (w.lex & NameLexicon::surname));
    }
    static bool isPlaceOnly(const WordShape& w)
    {
        return (w.lex & NameLexicon::place)
            && !(w.lex & (NameLexicon::givenName | NameLexicon::surname | NameLexicon::commonWord));
    }
    static bool isProperNounOnly(const WordShape& w) { return (w.lex & NameLexicon::properNoun) && !isNameLex(w); }

    static bool uncased(const Word& w) { return w.uncasedSentence; }

    // Only a word of one letter can be an initial: most words are told by that, the rest apart.
    bool isInitial(int i) const { return m_words[i].letters == 1 && initialAt(i); }

    // `isInitial` for a word of one letter.
    [[gnu::noinline]] bool initialAt(int i) const
    {
        const Word& w = m_words[i];
        if (w.letters == 1 && w.lowercase && !w.hasDigit && w.dotAfter && i + 1 < static_cast<int>(m_words.size())) {
            // "j. pereira rrt": in lower-case notes only before a name that a suffix confirms.
            const Word& next = m_words[i + 1];
            return next.gap == Gap::dot && next.lowercase && nameShaped(next) && !isCommonOnly(next)
                && suffixAfter(i + 1);
        }
        if (w.letters != 1 || w.hasDigit || !w.capitalised || w.end - w.start > 2)
            return false;
        // "L>R.", "R/L", "A=B": a letter glued to a sign names a side or a term, not a person.
        if (w.start > 0) {
            const char16_t before = m_text[w.start - 1];
            if (before == u'>' || before == u'<' || before == u'/' || before == u'=' || before == u'+')
                return false;
        }
        if (w.dotAfter)
            return true;
        // Without a full stop only between two capitalised words ("Szabina J Gelencsér"); not a side written in
        // lower case that the title-cased reading capitalised ("cellulitis l foot").
        if (i == 0 || i + 1 >= static_cast<int>(m_words.size())
            || ((isWord<u"l">(i) || isWord<u"r">(i)) && writtenLowercase(i, i)))
            return false;
        const Word& prev = m_words[i - 1];
        const Word& next = m_words[i + 1];
        // Not where the capitals are the title-cased reading's ("in a miami j collar").
        return w.gap == Gap::space && next.gap == Gap::space && prev.capitalised && next.capitalised && prev.letters > 1
            && next.letters > 1
            && (!(prev.lex & NameLexicon::commonWord)
                || (prev.lex & (NameLexicon::givenName | NameLexicon::ambiguousGivenName)))
            && !(writtenLowercase(i - 1, i + 1) && !isNameLex(prev) && !isUnknown(prev) && !isNameLex(next)
                && !isUnknown(next));
    }

    // Whether `candidate` turns a word of this shape down wherever it stands, read off its steps: a word without
    // letters or with digits; a cue word of those it refuses (a capitalised month may follow a title); shape-clinical;
    // in capitals, neither a place alone nor a name-shaped word that is no ordinary word alone; not capitalised, an
    // ordinary word alone, which the branch of a line without case information refuses as well.
    [[gnu::always_inline]] static bool neverCandidate(const WordShape& w)
    {
        if (w.letters == 0 || w.hasDigit)
            return true;
        if (w.letters == 1 || relationOnlyName(w))
            return false;
        if ((w.cue() & calendar) && w.capitalised && !w.allCaps)
            return false;
        if (givenFunctionWord(w) && !w.clinical)
            return false;
        if ((w.cue() & (title | calendar | demonym | functionWord | nameSuffix)) || w.clinical)
            return true;
        if (w.lex & NameLexicon::clinical)
            return false;
        if (w.allCaps)
            return !isPlaceOnly(w) && !(nameShaped(w) && !isCommonOnly(w));
        return !w.capitalised && isCommonOnly(w);
    }

    // Whether `candidate` may take up a word in a sentence without case information, once the word's shape has not
    // turned it down: by its lexicon entry; `takenUncasedAt` asks for the evidence a word of no list needs.
    static bool takenUncased(const Word& w)
    {
        return isNameLex(w) || isUnknown(w) || isPlaceOnly(w)
            || ((w.lex & NameLexicon::rareWord) && !(w.lex & (NameLexicon::commonWord | NameLexicon::clinical)));
    }
    bool takenUncasedAt(int i) const
    {
        const Word& w = m_words[i];
        if (isPlaceOnly(w) || (isNameLex(w) && !(w.lex & NameLexicon::commonWord)))
            return !greeted(i);
        if (isNameLex(w))
            return uncasedEvidence(i);
        // A misspelling of a known word ("Reveiw", "THERAPUTIC"), as a rare word, takes a title or a label: told
        // last, as most words have no evidence at all.
        if (isUnknown(w))
            return (uncasedEvidence(i) && (titled(i) || (afterStrongCue(i) && !cuedMisspelling(i)) || !misspelt(w)))
                || (titleCasedAmongCapitals(i) && !misspelt(w));
        return (w.lex & NameLexicon::rareWord) && !(w.lex & (NameLexicon::commonWord | NameLexicon::clinical))
            && (titled(i) || afterStrongCue(i));
    }

    // Whether a word of no list is within an edit or two of a known word (asked only where case says nothing:
    // elsewhere a capital is evidence enough, and unlisted names are often that close to a word).
    // A side written onto a known word ("RHAND", "lheel", "Rfem") is that word too, whatever other list the
    // word is in ("hand" is a surname as well).
    [[gnu::noinline]] bool misspelt(const Word& w) const
    {
        if (w.letters < 4 || !w.ascii || w.hasDigit)
            return false;
        NameLexicon::lowerInto(m_text.slicedAnyCase(w.start, w.end - w.start), m_lower);
        if ((m_lower[0] == u'r' || m_lower[0] == u'l') && sideOfKnownWord(std::u16string_view(m_lower).substr(1)))
            return true;
        return w.letters >= 6 && m_lexicon.isMisspelling(m_lower);
    }
    bool sideOfKnownWord(std::u16string_view rest) const
    {
        constexpr std::uint8_t known
            = NameLexicon::commonWord | NameLexicon::rareWord | NameLexicon::clinical | NameLexicon::properNoun;
        const std::uint8_t kinds = m_lexicon.kinds(rest);
        return (kinds & known) && !(kinds & (NameLexicon::givenName | NameLexicon::ambiguousGivenName));
    }

    // In a rewritten reading (the title-cased one) a capital is the rewrite's: a misspelling of a known word
    // ("pt recieved lasix" read as "Pt Recieved Lasix") is no name for it.
    // A word written with its capital is the writer's, and the reading as written has it.
    bool rewrittenMisspelling(const Word& w) const
    {
        if (!m_text.rewrite() || !isUnknown(w))
            return false;
        const QStringView written = m_text.segment(1);
        if (w.end > written.size() || w.end - w.start < 2)
            return false;
        const QChar first = written[w.start];
        const QChar second = written[w.start + 1];
        return !(first.isUpper() && second.isLower()) && misspelt(w);
    }

    // In the title-cased reading, whether the words from `first` to `last` were written in lower case: their
    // capitals are the rewrite's, and say nothing.
    bool writtenLowercase(int first, int last) const { return writtenInOneCase(first, last, false); }

    // In the title-cased reading, whether each word from `first` to `last` was written in one case, all lower case
    // or all capitals ("param", "SEROSANG"): its capital is the rewrite's, and says nothing.
    bool writtenOneCase(int first, int last) const { return writtenInOneCase(first, last, true); }

    // Either of the two above: with `capitals`, a word written all in capitals counts as well.
    bool writtenInOneCase(int first, int last, bool capitals) const
    {
        if (!m_text.rewrite())
            return false;
        const QStringView written = m_text.segment(1);
        for (int k = first; k <= last; ++k) {
            const Word& w = m_words[k];
            if (w.end > written.size())
                return false;
            bool upper = false, lower = false;
            for (qsizetype j = w.start; j < w.end; ++j) {
                upper = upper || written[j].isUpper();
                lower = lower || written[j].isLower();
            }
            // Capitals of another script than the Latin one ("ΑΓΙΟΣ ΔΟΜΕΤΙΟΣ") are how such names are often written.
            if (upper && (!capitals || lower || !w.ascii))
                return false;
        }
        return true;
    }

    // A misspelling after a word that names what follows it without a colon ("pt recieved", "named"): the cue
    // points at a word of the sentence, not at a name. After a label with a colon ("Name: Smtih") it stays one.
    bool cuedMisspelling(int i) const
    {
        const Word& w = m_words[i];
        return w.gap != Gap::colon && isUnknown(w) && !accountBefore(i) && misspelt(w);
    }

    // A word of no list within an edit or two of a known word ("recieving rn", "SEDATON"), with no title or label
    // before it: a misspelling, whatever suffix or relation word stands beside it ("SPOUSE UPDAETD", as in lower
    // case a relation word points at no misspelling either).
    bool misspeltWithoutLabel(int i) const
    {
        const Word& w = m_words[i];
        if (!isUnknown(w) || titled(i) || (afterStrongCue(i) && !cuedMisspelling(i)) || initialBefore(i)
            || recipient(i, i))
            return false;
        return misspelt(w);
    }

    // "portal login jsmith", "user ABAKER": an account's name after its word, whatever it is near.
    bool accountBefore(int i) const
    {
        return i > 0 && m_words[i].gap == Gap::space
            && (isWord<u"login">(i - 1) || isWord<u"user">(i - 1) || isWord<u"username">(i - 1)
                || isWord<u"userid">(i - 1) || isWord<u"account">(i - 1));
    }

    // A word written with only its first letter capital, inside a sentence written in capitals (two or more words
    // of capitals in it), is written apart from them: that is case information ("INSERT INTO contacts VALUES
    // (3,'Kipchumba',…)", "ADD TO LIST Nyokabi").
    bool titleCasedAmongCapitals(int i) const
    {
        const Word& w = m_words[i];
        // A sentence begins at a sentence start that no quote or bracket opens.
        const auto opensSentence = [&](int k) { return m_words[k].sentenceStart && m_words[k].gap != Gap::other; };
        if (!w.capitalised || w.allCaps || opensSentence(i) || w.letters < 2)
            return false;
        // The capitals are looked for among the words near it only: a long sentence without them (a title-cased
        // list of many names) would otherwise be walked again for each of its words.
        constexpr int nearWords = 48;
        const int n = static_cast<int>(m_words.size());
        int capitals = 0;
        for (int k = i - 1; k >= 0 && k >= i - nearWords && capitals < 2; --k) {
            capitals += m_words[k].allCaps && m_words[k].letters >= 2 ? 1 : 0;
            if (opensSentence(k))
                break;
        }
        for (int k = i + 1; k < n && k <= i + nearWords && capitals < 2 && !opensSentence(k); ++k)
            capitals += m_words[k].allCaps && m_words[k].letters >= 2 ? 1 : 0;
        return capitals >= 2;
    }

    // In a sentence whose case says nothing (written in capitals or title-cased), a word of no list, or a listed
    // name that is also an ordinary word, is a name only when something points at it: a title, a label, a
    // relation word, an initial or a professional suffix (`nameEvidence`); a given name before a word of no list
    // or a surname, one of them no ordinary word ("Mary Okonkwo"); or a word before it that is a name on such
    // evidence ("Name: Faith Archer", "Dr Adaeze Okonkwo").
    bool uncasedEvidence(int i) const
    {
        if (nameEvidence(i))
            return true;
        if (accountBefore(i))
            return true;
        const Word& w = m_words[i];
        const auto given = [](const Word& x) {
            return (x.lex & (NameLexicon::givenName | NameLexicon::ambiguousGivenName))
                && !(x.lex & NameLexicon::clinical) && !x.cue();
        };
        const auto surnameOrUnknown = [](const Word& x) {
            return (isUnknown(x) || (x.lex & NameLexicon::surname)) && !(x.lex & NameLexicon::clinical) && !x.cue();
        };
        const auto ordinary = [](const Word& x) { return (x.lex & NameLexicon::commonWord) != 0; };
        const int n = static_cast<int>(m_words.size());
        if (i > 0 && joins(i - 1, i)) {
            const Word& p = m_words[i - 1];
            if (given(p) && surnameOrUnknown(w) && !(ordinary(p) && ordinary(w)) && !shortAfterOrdinary(p, w))
                return true;
            if ((isNameLex(p) || isUnknown(p)) && !isCommonOnly(p) && nameEvidence(i - 1))
                return true;
        }
        if (i + 1 < n && joins(i, i + 1)) {
            const Word& next = m_words[i + 1];
            if (given(w) && surnameOrUnknown(next) && !(ordinary(w) && ordinary(next)) && !shortAfterOrdinary(w, next))
                return true;
            if (isUnknown(w) && (next.lex & NameLexicon::surname) && !ordinary(next) && !next.cue())
                return true;
        }
        if (!isUnknown(w))
            return false;
        // Two words of no list side by side, neither a misspelling nor shaped like a drug ("nijito asano",
        // "Árpád Fejedelem"), a word of no list before an initial and a surname ("codey m ross"), or one in a list
        // beside a given name ("leonti, terrence"): no word of a note is written so.
        const auto plainUnknown = [this](const Word& x) {
            return isUnknown(x) && !x.clinical && !x.cue() && x.letters >= 2 && !misspelt(x);
        };
        if (i > 0 && joins(i - 1, i) && plainUnknown(m_words[i - 1]))
            return true;
        if (i + 1 < n && joins(i, i + 1) && plainUnknown(m_words[i + 1]))
            return true;
        if (i + 2 < n && joins(i, i + 1) && joins(i + 1, i + 2) && isInitial(i + 1) && surnameOrUnknown(m_words[i + 2]))
            return true;
        const auto listedGiven = [](const Word& x) { return (x.lex & NameLexicon::givenName) && !x.cue(); };
        return (i + 1 < n && m_words[i + 1].gap == Gap::comma && listedGiven(m_words[i + 1]))
            || (i > 0 && w.gap == Gap::comma && listedGiven(m_words[i - 1]));
    }

    // "AMBER URIN", "rose serosang": an ordinary word that is also a given name (a colour, a descriptor) before a short
    // word of no list describes what that word abbreviates; a surname of no list is longer.
    static bool shortAfterOrdinary(const WordShape& given, const WordShape& next)
    {
        return (given.lex & NameLexicon::commonWord) && isUnknown(next) && next.letters <= 4;
    }

    // "(goes by duke)", "aka BUD", "nicknamed Red": whatever word the nickname cue points at is the name a person
    // goes by, an ordinary word too. Nearly every word follows no nickname cue: that is told here, where it is
    // asked, the rest apart.
    [[gnu::always_inline]] bool nicknameBefore(int i) const
    {
        return i > 0 && (m_words[i - 1].cue() & nickname) && nicknameAfterCue(i);
    }

    // The rest of `nicknameBefore`, for a word after "aka", "nicknamed", "prefers" or "by".
    [[gnu::noinline]] bool nicknameAfterCue(int i) const
    {
        if (m_words[i].gap != Gap::space)
            return false;
        if (isWord<u"aka">(i - 1) || isWord<u"nicknamed">(i - 1))
            return true;
        // "(prefers buddy)": only a bracket makes a nickname of what someone prefers ("prefers snf" is a choice).
        if (isWord<u"prefers">(i - 1)) {
            const qsizetype at = m_words[i - 1].start;
            return at > 0 && m_text[at - 1] == u'(';
        }
        return i >= 2 && isWord<u"by">(i - 1) && m_words[i - 1].gap == Gap::space
            && (isWord<u"goes">(i - 2) || isWord<u"go">(i - 2) || isWord<u"went">(i - 2) || isWord<u"going">(i - 2));
    }

    // What a nickname may be: a word of letters that is no function word, title or month.
    static bool nicknameShape(const WordShape& w)
    {
        return w.letters >= 2 && !w.hasDigit && !(w.cue() & (functionWord | title | calendar | nameSuffix));
    }

    // A word of letters, not in capitals, that none of the steps of `candidate` before its case takes up: no
    // initial, no digit, no cue that turns it down or a month, nothing clinical.
    static bool plainShape(const WordShape& w)
    {
        return w.letters >= 2 && !w.hasDigit && !(w.cue() & (title | calendar | demonym | functionWord | nameSuffix))
            && !w.clinical && !(w.lex & NameLexicon::clinical) && !w.allCaps;
    }

    bool candidate(int i) const
    {
        const Word& w = m_words[i];
        if (nicknameBefore(i))
            return nicknameShape(w);
        if (w.neverCandidate || (w.possessive && eponymBefore(i)))
            return false;
        if (w.plainShape) {
            if (uncased(w))
                return takenUncasedAt(i);
            if (w.capitalised)
                return !(w.sentenceStart && isCommonOnly(w)) && !rewrittenMisspelling(w);
            // The last step of `candidateInContext`, as no step before it takes such a word up.
            return (w.lex & NameLexicon::givenName)
                || (!(w.lex & NameLexicon::commonWord) && afterStrongCue(i) && !cuedMisspelling(i)) || lowerCued(i);
        }
        return candidateInContext(i);
    }

    // `candidate` for a word that its shape does not settle.
    bool candidateInContext(int i) const
    {
        const Word& w = m_words[i];
        if (w.letters == 0 || w.hasDigit)
            return false;
        if (w.letters == 1)
            return isInitial(i);
        if (relationBefore(i) && relationOnlyName(w))
            return true;
        // "Mrs May Fletcher": after a title a month is a given name; "Dan May has…": after a given name, with no
        // day or year after it, a month that is also a surname is one.
        if ((w.cue() & calendar) && w.capitalised && !w.allCaps && (titled(i) || monthSurname(i)))
            return true;
        if (givenFunctionWord(w) && !uncased(w) && (titled(i) || afterStrongCue(i)))
            return true;
        if ((w.cue() & (title | calendar | demonym | functionWord | nameSuffix)) || w.clinical)
            return false;
        // Clinical shorthand, drugs and devices ("PERL", "Lasix", "Foley cath") are names only after a title on
        // their line ("functional MR." ends a line of findings) or a label, before a listed surname ("Reg Okafor"),
        // or, when they are also names, after a relation word or a given name ("son REG", "Kevin Foley").
        if (w.lex & NameLexicon::clinical) {
            if ((titled(i) && w.gap != Gap::lineBreak && !rhythmBefore(i)) || afterStrongCue(i) || surnameAfter(i))
                return true;
            return isNameLex(w) && (relationBefore(i) || (!w.allCaps && givenBefore(i)));
        }
        // Capitals alone say nothing: a word in capitals is a name only on evidence. A misspelling of a known
        // word ("RECIEVING RN") takes a title or a label, as in any sentence without case information.
        if (w.allCaps) {
            if (isPlaceOnly(w) && (prevHas(i, placePreposition) || uncased(w)))
                return true;
            return nameShaped(w) && !isCommonOnly(w) && capsEvidence(i) && !misspeltWithoutLabel(i);
        }
        if (uncased(w))
            return takenUncasedAt(i);
        if (w.capitalised) {
            if ((w.sentenceStart && isCommonOnly(w)) || rewrittenMisspelling(w))
                return false;
            return true;
        }
        return (w.lex & NameLexicon::givenName)
            || (!(w.lex & NameLexicon::commonWord) && afterStrongCue(i) && !cuedMisspelling(i)) || lowerCued(i);
    }

    // "SR. MAP 65", "ST. HR 110S": a rhythm written in capitals before a clinical abbreviation is no title.
    bool rhythmBefore(int i) const
    {
        if (!isWord<u"sr">(i - 1) && !isWord<u"st">(i - 1))
            return false;
        // Written in capitals, in the title-cased reading too.
        const Word& p = m_words[i - 1];
        if (!m_text.rewrite())
            return p.allCaps;
        const QStringView written = m_text.segment(1);
        return p.end <= written.size() && written[p.start].isUpper() && written[p.start + 1].isUpper();
    }

    // A lower-case word after a title or a relation word, or before a suffix ("dr. oduya",
    // "son teodor", "k. lindqvist rrt"); an ordinary word never ("son will call").
    bool lowerCued(int i) const
    {
        const Word& w = m_words[i];
        // Each cue below is a title, a verb of giving or a relation word before the word, or a suffix after it:
        // most words have none, told first.
        if (!(i > 0 && (m_words[i - 1].cue() & (title | giveVerb | relation))) && !suffixAfter(i))
            return false;
        if ((w.cue() & (verbAfter | functionWord | weakBefore | labelWord | relation)) || !nameShaped(w)
            || isCommonOnly(w) || misspeltWithoutLabel(i))
            return false;
        if (titled(i) || suffixAfter(i) || recipient(i, i))
            return true;
        return relationBefore(i)
            && (isStrongName(w) || (isUnknown(w) && !misspelt(w)) || (w.lex & NameLexicon::ambiguousGivenName));
    }

    // ---- context ----

    const Word* before(int i) const { return i > 0 ? &m_words[i - 1] : nullptr; }

    bool prevHas(int i, std::uint32_t cue) const
    {
        const Word* p = before(i);
        return p && (p->cue() & cue) && (m_words[i].gap == Gap::space || m_words[i].gap == Gap::dot);
    }

    // Whether word i is `lower` in any letter case. Only a word of as many units can be: case folding
    // keeps every unit that folds to ASCII one unit long. A word of plain ASCII must have the cues or the hash
    // `lower` has, so nearly every call ends before the characters are read.
    template <Letters lower> [[gnu::always_inline]] bool isWord(int i) const
    {
        static const KnownWord known(lower.view());
        if (i < 0 || i >= static_cast<int>(m_words.size()))
            return false;
        const Word& w = m_words[i];
        if (w.end - w.start != lower.view().size())
            return false;
        if (w.ascii && (w.hasCue != known.hasCue || w.cueOrKey != known.cueOrKey))
            return false;
        return sameWord(w, lower.view());
    }

    bool sameWord(const Word& w, std::u16string_view lower) const
    {
        const QStringView s = m_text.slicedAnyCase(w.start, w.end - w.start);
        if (!w.ascii)
            return s.compare(QStringView(lower.data(), qsizetype(lower.size())), Qt::CaseInsensitive) == 0;
        for (std::size_t k = 0; k < lower.size(); ++k) {
            const char16_t c = s[qsizetype(k)].unicode();
            if ((c >= u'A' && c <= u'Z' ? c + 32 : c) != lower[k])
                return false;
        }
        return true;
    }

    // "named X", "Dear X", "my name is X", "I'm X", "this is X", "Name: X", a signature after "Regards,".
    bool afterStrongCue(int i) const
    {
        const Word* p = before(i);
        const Gap gap = m_words[i].gap;
        if (gap != Gap::space && gap != Gap::dot && mention(i))
            return true;
        if (!p)
            return false;
        switch (gap) {
        case Gap::space: {
            if (p->cue() & strongBefore)
                return true;
            // The words looked for right before ("is", "am", the pronouns) are two to four units long.
            const std::uint32_t length = p->end - p->start;
            if (length < 2 || length > 4)
                return false;
            if (length == 2) {
                if (isWord<u"is">(i - 1))
                    return isWord<u"name">(i - 2) || isWord<u"this">(i - 2);
                if (isWord<u"i">(i - 2) && isWord<u"am">(i - 1))
                    return true;
            }
            // "named him Frank", "call me Ishmael": the word two before is told first, as it rarely is one of
            // those. The pronouns are function words, which a word of plain ASCII shows by its cue.
            return i >= 2 && p->gap == Gap::space
                && ((m_words[i - 2].cue() & strongBefore) || isWord<u"call">(i - 2) || isWord<u"calls">(i - 2))
                && (!p->ascii || (p->cue() & functionWord)) && isPronounObject(i - 1);
        }
        case Gap::colon:
            return p->cue() & labelWord;
        case Gap::sentenceEnd:
            return isWord<u"name">(i - 1);
        case Gap::lineBreak:
            return (p->cue() & closing) && p->commaAfter;
        default:
            return false;
        }
    }

    // "@mdelgado can you check": a word right after an "@" that no word or full stop stands before (an e-mail
    // address is no mention) is someone's handle.
    [[gnu::noinline]] bool mention(int i) const
    {
        const qsizetype at = m_words[i].start;
        if (at < 1 || m_text[at - 1] != u'@')
            return false;
        if (at < 2)
            return true;
        const QChar c(m_text[at - 2]);
        return !c.isLetterOrNumber() && c != u'.' && c != u'_' && c != u'-' && c != u'@';
    }

    [[gnu::always_inline]] bool isPronounObject(int i) const
    {
        switch (m_words[i].end - m_words[i].start) {
        case 2:
            return isWord<u"me">(i) || isWord<u"us">(i);
        case 3:
            return isWord<u"him">(i) || isWord<u"her">(i);
        case 4:
            return isWord<u"them">(i);
        default:
            return false;
        }
    }

    bool titled(int i) const
    {
        const Word* p = before(i);
        return p && (p->cue() & title) && titleBefore(i);
    }

    // The rest of `titled`, for a word after a title word.
    [[gnu::noinline]] bool titleBefore(int i) const
    {
        const Word* p = before(i);
        const Gap g = m_words[i].gap;
        return (p->capitalised || uncased(*p) || lowerTitle(i - 1))
            && (g == Gap::space || g == Gap::dot || (g == Gap::lineBreak && p->dotAfter)) && !valveLesion(i - 1);
    }

    // "moderate MR. hemodynamics stable", "mild ms": a valve's leak or narrowing after its grade, no title.
    [[gnu::noinline]] bool valveLesion(int k) const
    {
        if (m_words[k].end - m_words[k].start != 2 || (!isWord<u"mr">(k) && !isWord<u"ms">(k)))
            return false;
        return isWord<u"trace">(k - 1) || isWord<u"trivial">(k - 1) || isWord<u"mild">(k - 1)
            || isWord<u"moderate">(k - 1) || isWord<u"severe">(k - 1) || isWord<u"significant">(k - 1)
            || isWord<u"mod">(k - 1) || isWord<u"sev">(k - 1) || isWord<u"minimal">(k - 1)
            || isWord<u"functional">(k - 1) || isWord<u"ischemic">(k - 1) || isWord<u"rheumatic">(k - 1);
    }

    // Notes written in lower case keep their titles in lower case: "dr. oduya", "rev whitlock". Only titles
    // that are no ordinary word ("ms" is also mental status, "miss" a verb, unless a full stop follows).
    [[gnu::always_inline]] bool lowerTitle(int k) const
    {
        const Word& p = m_words[k];
        if (!p.lowercase)
            return false;
        return isWord<u"dr">(k) || isWord<u"mr">(k) || isWord<u"mrs">(k) || isWord<u"prof">(k) || isWord<u"rev">(k)
            || isWord<u"mx">(k) || (p.dotAfter && (isWord<u"ms">(k) || isWord<u"sr">(k) || isWord<u"fr">(k)));
    }

    // "hello world", "hi everyone": after a greeting, a lower-case ordinary word that is no given name is whom the
    // greeting is for, not a person's name ("hi rose" still names one).
    bool greeted(int i) const
    {
        const Word& w = m_words[i];
        if (i == 0 || !w.lowercase || w.gap != Gap::space || !(w.lex & NameLexicon::commonWord)
            || (w.lex & (NameLexicon::givenName | NameLexicon::ambiguousGivenName)))
            return false;
        return isWord<u"hello">(i - 1) || isWord<u"hi">(i - 1) || isWord<u"hey">(i - 1);
    }

    // "Murphy's sign", "Phalen's test": a possessive before the name of a sign, test, manoeuvre, law or triad is
    // an eponym, unless a title, an initial or a name before it makes it a person's ("Dr Murphy's test").
    bool eponymBefore(int i) const
    {
        const int n = static_cast<int>(m_words.size());
        if (i + 1 >= n || m_words[i + 1].gap != Gap::space || titled(i) || initialBefore(i))
            return false;
        if (const Word* p = before(i); p && m_words[i].gap == Gap::space && !p->lowercase && isStrongName(*p))
            return false;
        const int k = i + 1;
        return isWord<u"sign">(k) || isWord<u"signs">(k) || isWord<u"test">(k) || isWord<u"tests">(k)
            || isWord<u"maneuver">(k) || isWord<u"manoeuvre">(k) || isWord<u"law">(k) || isWord<u"triad">(k);
    }

    // "son tom", "WIFE MARGIT", "chaplain Morrow".
    bool relationBefore(int i) const
    {
        const Word* p = before(i);
        return p && (p->cue() & relation) && m_words[i].gap == Gap::space && !p->possessive;
    }

    // "R. OKAFOR", "k. lindqvist": an initial with its full stop right before the word.
    bool initialBefore(int i) const
    {
        if (i == 0 || m_words[i].gap != Gap::dot)
            return false;
        const Word& p = m_words[i - 1];
        return p.letters == 1 && !p.hasDigit && p.dotAfter && p.end - p.start == 1
            && (i < 2 || m_words[i - 1].gap != Gap::dot || m_words[i - 2].letters > 1);
    }

    // "PEREIRA RN", "lindqvist rrt": a professional suffix right after the word.
    bool suffixAfter(int i) const
    {
        if (i + 1 >= static_cast<int>(m_words.size()))
            return false;
        const Word& next = m_words[i + 1];
        if (!(next.cue() & nameSuffix) || next.hasDigit || (next.gap != Gap::space && next.gap != Gap::comma))
            return false;
        // "lasix iv", "seperate iv access": a Roman numeral in lower case is a route or a grade, no suffix.
        if (next.lowercase && next.letters <= 3
            && (isWord<u"iv">(i + 1) || isWord<u"ii">(i + 1) || isWord<u"iii">(i + 1) || isWord<u"v">(i + 1)))
            return false;
        // "called by day rn", "CHARGE RN AWARE": the shift or the post of the nurse, not a surname.
        return !(isWord<u"day">(i) || isWord<u"night">(i) || isWord<u"charge">(i) || isWord<u"float">(i)
            || isWord<u"primary">(i));
    }

    // Evidence that a word written all in capitals or all in lower case is a name: its case says nothing, so
    // a title, a relation or label word, an initial or a professional suffix must say it.
    // A relation word points at a name, not at an ordinary word or a verb: an ordinary word after it counts only
    // when it is also a given name ("WIFE IVY", not "HUSBAND STATES" or "daughter given update").
    bool nameEvidence(int i) const
    {
        return titled(i) || afterStrongCue(i) || (relationBefore(i) && relatedName(i)) || initialBefore(i)
            || suffixAfter(i) || recipient(i, i) || nicknameBefore(i);
    }
    bool relatedName(int i) const
    {
        const Word& w = m_words[i];
        if (!(w.lex & NameLexicon::commonWord) || (w.lex & (NameLexicon::givenName | NameLexicon::ambiguousGivenName)))
            return true;
        // An ordinary word of no name list names the relative only before what a name goes on with: a verb ("WIFE
        // CHIP CALLED", "son skip updated") or a name ("HUSBAND CHIP DRAIN"). Ending its sentence or before another
        // word it says how the relative is ("WIFE UPSET.", "GIRLFRIEND SUPPORTIVE.", "call daughter back if").
        if (!(w.lex & NameLexicon::surname)) {
            if (i + 1 >= static_cast<int>(m_words.size()) || m_words[i + 1].gap != Gap::space)
                return false;
            const Word& next = m_words[i + 1];
            if (next.letters < 2 || next.hasDigit)
                return false;
            if ((next.cue() & (verbAfter | speechVerb)) || (isNameLex(next) && !(next.lex & NameLexicon::commonWord)))
                return true;
            const QStringView v = m_text.slicedAnyCase(next.start, next.end - next.start);
            return next.letters >= 4 && v.endsWith(QStringView(u"ed"), Qt::CaseInsensitive);
        }
        // An ordinary word that is also a surname names the relative ("CHAPLAIN MORROW") unless it reads as the
        // verb or word a note writes there: an ending of a verb ("STATES", "called") or one of a few others.
        // After "the surgeon", "a nurse" the role is no one's relative named next ("PER THE SURGEON DUE TO").
        if (i >= 2 && m_words[i - 1].gap == Gap::space
            && (isWord<u"the">(i - 2) || isWord<u"a">(i - 2) || isWord<u"an">(i - 2)))
            return false;
        const QStringView s = m_text.slicedAnyCase(w.start, w.end - w.start);
        const auto endsWith = [&](const char16_t* e) { return s.endsWith(QStringView(e), Qt::CaseInsensitive); };
        // A double "s" ends no verb's third person ("WIFE BLISS ASKED", "son cross called").
        if ((endsWith(u"s") && !endsWith(u"ss")) || endsWith(u"ed") || endsWith(u"ing"))
            return false;
        // "HUSBAND HARD OF HEARING", "son unsure of the plan": a word qualified by "of" describes the relative.
        if (i + 1 < static_cast<int>(m_words.size()) && m_words[i + 1].gap == Gap::space && isWord<u"of">(i + 1))
            return false;
        return !(isWord<u"given">(i) || isWord<u"get">(i) || isWord<u"got">(i) || isWord<u"aware">(i)
            || isWord<u"here">(i) || isWord<u"present">(i) || isWord<u"well">(i) || isWord<u"spoke">(i)
            || isWord<u"left">(i) || isWord<u"came">(i) || isWord<u"also">(i));
    }

    // "had given Belle his address", "gave cormac the keys": between a verb of giving and what is given (a
    // possessive or an article) stands the one it is given to, a person when its words could be a name.
    // Nearly every word follows no verb of giving: that is told here, the rest apart.
    bool recipient(int first, int last) const
    {
        return first > 0 && (m_words[first - 1].cue() & giveVerb) && givenTo(first, last);
    }

    // The rest of `recipient`, for words after a verb of giving.
    [[gnu::noinline]] bool givenTo(int first, int last) const
    {
        const int n = static_cast<int>(m_words.size());
        if (last + 1 >= n)
            return false;
        const Word& verb = m_words[first - 1];
        const Word& next = m_words[last + 1];
        if (verb.possessive || m_words[first].gap != Gap::space || next.gap != Gap::space || !(next.cue() & determiner)
            || m_words[last].possessive)
            return false;
        for (int k = first; k <= last; ++k) {
            const Word& w = m_words[k];
            if (k > first && !joins(k - 1, k))
                return false;
            if ((w.cue() & ~(particle | giveVerb)) || !nameShaped(w) || isCommonOnly(w))
                return false;
            // An ordinary word only with a capital inside the sentence ("gave Belle", not "give peace a chance").
            if ((w.lex & NameLexicon::commonWord) && (!w.capitalised || w.allCaps || w.sentenceStart || uncased(w)))
                return false;
        }
        return true;
    }

    // Whether a word could be part of a personal name by its lexicon entry alone.
    static bool nameShaped(const WordShape& w)
    {
        return !(w.lex & NameLexicon::clinical) && !w.clinical && !w.hasDigit && w.letters > 1
            && (isNameLex(w) || isUnknown(w)
                || ((w.lex & NameLexicon::rareWord) && !(w.lex & NameLexicon::commonWord)));
    }

    // A word in capitals after name words that have evidence ("SON PAVEL DROZDOV"), or a given name beside a
    // listed surname ("JOHN SMITH").
    bool capsEvidence(int i) const
    {
        if (nameEvidence(i))
            return true;
        const Word& w = m_words[i];
        const auto given
            = [](const Word& x) { return (x.lex & NameLexicon::givenName) && !(x.lex & NameLexicon::clinical); };
        const auto surname = [](const Word& x) {
            return x.allCaps && (x.lex & NameLexicon::surname) && !(x.lex & NameLexicon::clinical);
        };
        if (given(w) && !(w.lex & NameLexicon::commonWord))
            return true;
        if (given(w) && i + 1 < static_cast<int>(m_words.size()) && joins(i, i + 1) && surname(m_words[i + 1]))
            return true;
        if (i > 0 && joins(i - 1, i) && given(m_words[i - 1]) && m_words[i - 1].allCaps && surname(w))
            return true;
        for (int k = i - 1; k >= 0 && k >= i - 3; --k) {
            if (!joins(k, k + 1) || !nameShaped(m_words[k]) || !m_words[k].allCaps)
                break;
            if (nameEvidence(k))
                return true;
        }
        // "GRACE BISHOP JR", "ANA LUZ PEREIRA RN": name words in capitals before the word with the evidence.
        const int n = static_cast<int>(m_words.size());
        for (int k = i + 1; k < n && k <= i + 3; ++k) {
            if (!joins(k - 1, k) || !nameShaped(m_words[k]) || !m_words[k].allCaps || isCommonOnly(m_words[k]))
                break;
            if (suffixAfter(k))
                return true;
        }
        return false;
    }

    // "Dan May", "Lena June Okoro": a capitalised month listed as a surname, right after a capitalised given name
    // that is no month itself, and before no number ("Grace May 3" is a date after a name).
    [[gnu::noinline]] bool monthSurname(int i) const
    {
        const Word& w = m_words[i];
        if (i == 0 || !(w.lex & NameLexicon::surname) || uncased(w) || !joins(i - 1, i))
            return false;
        if (i + 1 < static_cast<int>(m_words.size()) && m_words[i + 1].hasDigit)
            return false;
        const Word& p = m_words[i - 1];
        return (p.lex & NameLexicon::givenName) && !(p.lex & NameLexicon::clinical) && p.capitalised && !p.allCaps
            && !(p.cue() & calendar) && !uncased(p);
    }

    // A listed surname that is no ordinary or clinical word right after a word written in the same case, which
    // is not all lower case ("Reg Okafor", "BIL HARTMANN"); where the sentence carries no case information, only
    // after a word that is also a name ("SW Pritchard" is a social worker).
    bool surnameAfter(int i) const
    {
        if (i + 1 >= static_cast<int>(m_words.size()) || !joins(i, i + 1))
            return false;
        const Word& w = m_words[i];
        if (uncased(w) && !isNameLex(w))
            return false;
        const Word& next = m_words[i + 1];
        if (w.lowercase || !next.capitalised || w.allCaps != next.allCaps || next.hasDigit || next.cue())
            return false;
        return (next.lex & NameLexicon::surname)
            && !(next.lex & (NameLexicon::commonWord | NameLexicon::clinical | NameLexicon::place));
    }

    // A given name or an initial right before the word ("Kevin Foley").
    bool givenBefore(int i) const
    {
        if (i == 0 || !joins(i - 1, i))
            return false;
        const Word& p = m_words[i - 1];
        return ((p.lex & NameLexicon::givenName) && !(p.lex & NameLexicon::clinical)) || isInitial(i - 1);
    }

    [[gnu::always_inline]] bool weakCue(int first, int last) const
    {
        if (prevHas(first, weakBefore))
            return true;
        const Word& l = m_words[last];
        if (l.possessive)
            return true;
        // A vocative: ", Mark!" or "me, Maria?"; not an ordinary word that the title-cased reading capitalised
        // after a word that is no name ("tylenol, given.", "zofran, held."; "SUMMERS, Bill" stays), nor a word of no
        // list written in one case there ("W/ ROLLATOR, SBA.", "sinus brady, asx.").
        if (m_words[first].gap == Gap::comma && endsSentence(last)
            && !(m_text.rewrite() && first == last && first > 0 && !isNameLex(m_words[first - 1])
                && ((l.lex & NameLexicon::commonWord) || (isUnknown(l) && writtenOneCase(last, last)))))
            return true;
        if (last + 1 < static_cast<int>(m_words.size())) {
            const Word& next = m_words[last + 1];
            if (next.gap == Gap::space && (next.cue() & verbAfter) && next.lowercase)
                return true;
        }
        return false;
    }

    [[gnu::always_inline]] bool endsSentence(int last) const
    {
        if (last + 1 >= static_cast<int>(m_words.size())) {
            // The first character after the word that is no white space, if any.
            for (qsizetype j = m_words[last].end; j < m_text.size(); ++j) {
                const QChar c(m_text[j]);
                if (!c.isSpace())
                    return c == u'.' || c == u'!' || c == u'?';
            }
            return true;
        }
        const Gap g = m_words[last + 1].gap;
        return g == Gap::sentenceEnd || (g == Gap::dot && !m_words[last].possessive) || g == Gap::lineBreak;
    }

    // "Zuzana: Who are you?" but not "Re: results".
    bool speakerLabel(int first, int last) const
    {
        if (!m_words[first].sentenceStart || !m_words[last].colonAfter || last - first >= 3)
            return false;
        for (int k = first; k <= last; ++k)
            if (isStrongName(m_words[k]) || isUnknown(m_words[k]) || (m_words[k].lex & NameLexicon::ambiguousGivenName))
                return true;
        return false;
    }

    // ---- runs ----

    // Whether a word may join the next after a full stop, as `joins` asks of it (an initial is a single letter).
    static bool joinsByDot(const Word& a) { return (a.letters == 1 || (a.cue() & abbreviation)) && !(a.cue() & title); }

    bool joins(int i, int j) const
    {
        const Word& a = m_words[i];
        const Word& b = m_words[j];
        // "St. Mary's Hospital".
        if (a.possessive && !((b.cue() & orgWord) && b.capitalised && b.gap == Gap::space))
            return false;
        if (b.gap == Gap::space)
            return true;
        return b.gap == Gap::dot && (isInitial(i) || (a.cue() & abbreviation)) && !(a.cue() & title);
    }

    bool isParticleAt(int i) const
    {
        const Word& w = m_words[i];
        return (w.cue() & particle) && (w.lowercase || w.letters <= 3);
    }

    // A word that `repeatNames` looks for again: a name word that is no ordinary word, no cue and nothing clinical.
    static bool repeatableShape(const WordShape& w)
    {
        return w.letters >= 3 && !w.hasDigit && !w.cue() && !w.clinical && !(w.lex & NameLexicon::clinical)
            && (isUnknown(w) || isStrongName(w));
    }

    // What `lowercasePairStart` asks of the word itself.
    static bool pairStartShape(const WordShape& w)
    {
        return w.lowercase && !w.cue() && (w.lex & NameLexicon::ambiguousGivenName) && !(w.lex & NameLexicon::clinical)
            && !w.possessive;
    }

    [[gnu::always_inline]] void lowerInto(int k, std::u16string& out) const
    {
        NameLexicon::lowerInto(m_text.slicedAnyCase(m_words[k].start, m_words[k].end - m_words[k].start), out);
    }

    // ---- chunks: Names/TaggingChunks.cpp ----

    void findChunks(std::vector<Chunk>& found) const;
    inline bool ordinaryOpener(int i) const;
    [[gnu::always_inline]] inline bool lowercaseContinuation(int prev, int j) const;
    [[gnu::always_inline]] inline bool lowercasePairStart(int i) const;
    inline bool surnameContinuation(int prev, int j) const;
    inline bool isPlacePhrase(int first, int last) const;
    struct Lead;
    [[gnu::always_inline]] inline void classifyRun(int first, int last, std::vector<Chunk>& chunks) const;
    [[gnu::always_inline]] inline bool splits(int k, const Lead& lead, int last) const;
    [[gnu::always_inline]] inline std::optional<NameTag> placeOrOrganisation(
        int& first, int last, bool afterPlace) const;
    [[gnu::always_inline]] inline Chunk classifyChunk(int s, int e, bool split, const Lead& lead) const;
    inline bool numberFollows(int e) const;
    inline bool speechFollows(int e) const;
    inline bool dashSignature(int s, int e) const;
    inline bool employerAfter(int first, int last) const;
    inline bool givenSurnameShape(int s, int e) const;
    inline bool capitalisedPair(int s, int e) const;
    inline bool sentenceGoesOn(int e) const;
    inline Chunk extendSuffix(Chunk chunk) const;

    // ---- lists and tokens: Names/TaggingLists.cpp ----

    void addLowercaseListItems(std::vector<Chunk>& chunks) const;
    void repeatNames(std::vector<Chunk>& chunks);
    [[gnu::always_inline]] inline bool sameLowered(int a, int b) const;
    static inline void mergeInOrder(std::vector<Chunk>& chunks, const std::vector<Chunk>& added);
    void propagateLists(std::vector<Chunk>& chunks) const;
    inline bool listed(int a, int b) const;
    std::vector<NameToken> toTokens(const std::vector<Chunk>& chunks, bool namesOnly) const;
};

} // namespace veilbrook::nametagging
