#pragma once

#include "Names/WordShape.h"
#include "VeilbrookPlatform/NameLexicon.h"
#include "VeilbrookPlatform/NameTagger.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veilbrook::nametagging {

// What the words of a sentence read so far say of its letter case (`Tagging::markLines`).
struct CaseCounts {
    int capCommon = 0, lowCommon = 0, caps = 0, letterWords = 0, capitals = 0, capFunction = 0, lowFunction = 0;
};

// The shapes of the words tagged lately on one thread, by their characters. A text is read several times
// (as written, title-cased, line by line) and most of its words recur; a shape depends on nothing but the
// word and the lexicon, so it is worked out once. Bounded: full, it starts afresh.
class ShapeMemo {
public:
    // Words longer than this are shaped each time; they rarely recur.
    static constexpr qsizetype kLongest = 32;
    // A word's first eight units, zero after its end, kept in its entry: most words are compared by them alone.
    static constexpr std::size_t kHeadUnits = 8;
    struct Head {
        std::uint64_t first;
        std::uint64_t next;
    };

    // The memo of this thread for `lexicon`, emptied when it last served another one.
    static ShapeMemo& forLexicon(const std::shared_ptr<const NameLexicon>& lexicon);

    // The words of an opening put before many texts (a carrier sentence's start), tokenised alone, and where
    // the gap after its last word starts: they read the same before any text, as the opening ends in a space.
    // Or those of an ending put after many texts (a carrier sentence's end), from the ending's start: as it starts
    // with a space, they read the same after any text but for the gap before the first.
    struct Opening {
        std::u16string text;
        std::vector<Word> words;
        qsizetype gapStart = 0;
        // Of an opening, its sentences marked: the words' uncased sentences but for the last one, which goes on
        // after it, and that sentence's first word and counts so far.
        bool marked = false;
        std::size_t sentence = 0;
        CaseCounts counts;
    };
    using Ending = Opening;
    // The opening remembered for this memo's lexicon, or null if it is not `text`.
    const Opening* opening(QStringView text) const { return remembered(m_opening, text); }
    const Opening& remember(Opening opening)
    {
        m_opening = std::make_unique<Opening>(std::move(opening));
        return *m_opening;
    }
    // The ending remembered for this memo's lexicon, or null if it is not `text`.
    const Ending* ending(QStringView text) const { return remembered(m_ending, text); }
    const Ending& rememberEnding(Ending ending)
    {
        m_ending = std::make_unique<Ending>(std::move(ending));
        return *m_ending;
    }

    // The words of the text last read as written, kept for a reading of the same text rewritten in place, which
    // comes next if at all: any other reading drops them first. A text that owns its block is held, not copied:
    // while held, the block is neither freed nor changed in place (a shared block is copied before a change), so
    // a text of as many units at the same place is the same text. A text over units it does not own is copied
    // and compared.
    static constexpr qsizetype kLongestWritten = qsizetype(1) << 20;
    void keepWritten(const QString& text, std::vector<Word>&& words);
    // The words kept for `text`, if they are of that text; dropped either way.
    std::optional<std::vector<Word>> takeWritten(const QString& text);
    void dropWritten();

    // The words of the text last read as written (`words`) on the lines that hold its name runs (`runs`, in
    // order), with a copy of those lines, kept for readings of these lines or of parts of them, which come next,
    // in order, if at all: a reading of another whole text drops them first, and so does the reading of the part
    // that holds the last run's end. A line kept runs from the end of the word before its first word to the
    // start of the word after its last, each beyond a gap that holds a line break; so no word runs over its ends.
    // A text that owns its block is held as in `keepWritten`, and a line within it is known by its place alone.
    void keepLines(const QString& text, const std::vector<Word>& words, const std::vector<TextStretch>& runs);
    void dropLines();
    // The words kept of `line`, a part of the text whose lines are kept, in place there, and where `line`
    // starts in that text; none if `line` lies elsewhere or a word runs over either of its ends. Words split
    // only within runs of the units that make or join them, so these are the words of `line` read alone, each
    // in the same gap after the word before it.
    struct LineWords {
        const Word* first = nullptr;
        const Word* last = nullptr;
        std::uint32_t from = 0;
    };
    std::optional<LineWords> lineWords(QStringView line) const;
    // Whether `line`, whose words were kept, holds the last run's end, so that no later line is read.
    bool lastLine(QStringView line, const LineWords& words) const
    {
        return words.from + std::size_t(line.size()) >= m_linesDone;
    }

    // The head read at once, with the units after the word cleared: eight units from the word's start are read.
    static Head headRead(std::u16string_view word)
    {
#if defined(__SSE2__)
        // Eight units kept, then eight cleared: read from the eighth less the count kept.
        alignas(16) static constexpr std::uint16_t keep[16]
            = { 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0 };
        const std::size_t kept = std::min(word.size(), kHeadUnits);
        const __m128i units = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(word.data())),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + kHeadUnits - kept)));
        return { static_cast<std::uint64_t>(_mm_cvtsi128_si64(units)),
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(units, units))) };
#else
        return headOf(word);
#endif
    }
    // The shape remembered for a word of `size` units, at most eight, whose head is `head`, or null.
    [[gnu::always_inline]] const WordShape* findShort(const Head& head, std::size_t size) const
    {
        Q_ASSERT(size <= kHeadUnits);
        std::size_t slot = 0;
        const Entry* e = entryOf(size, head, hashOfShort(size, head), slot, [](const Entry&) { return true; });
        return e ? &e->shape : nullptr;
    }
    // The shape remembered for `word`, of more than eight units, whose head is `head`, or null.
    const WordShape* findLong(std::u16string_view word, const Head& head) const
    {
        Q_ASSERT(word.size() > kHeadUnits);
        std::size_t slot = 0;
        const Entry* e = entryOf(word.size(), head, hashOf(word, head), slot,
            [&](const Entry& entry) { return sameUnits(m_chars.data() + entry.from, word.substr(kHeadUnits)); });
        return e ? &e->shape : nullptr;
    }

    // The shape remembered for `word`, or the one `make` works out, then remembered. The units up to `readable`
    // may be read, past the word's end.
    template <typename Make>
    [[gnu::always_inline]] WordShape shape(std::u16string_view word, const char16_t* readable, Make make)
    {
        const Head head = word.data() + kHeadUnits <= readable ? headRead(word) : headOf(word);
        const std::size_t hash = hashOf(word, head);
        const auto low = static_cast<std::uint32_t>(hash);
        std::size_t slot = 0;
        const Entry* known = entryOf(word.size(), head, hash, slot, [&](const Entry& e) {
            return word.size() <= kHeadUnits || sameUnits(m_chars.data() + e.from, word.substr(kHeadUnits));
        });
        if (known)
            return known->shape;
        const WordShape made = make();
        if (m_entries.size() == kCapacity) {
            clear();
            slot = hash & kMask;
        }
        m_entries.push_back(
            { head, static_cast<std::uint32_t>(m_chars.size()), static_cast<std::uint32_t>(word.size()), made });
        if (word.size() > kHeadUnits)
            m_chars.append(word.substr(kHeadUnits));
        m_slots[slot] = { static_cast<std::uint32_t>(m_entries.size()), low };
        return made;
    }

private:
    static constexpr std::size_t kCapacity = 1 << 14;
    // Four units at a time, read unaligned from `units`.
    static std::uint64_t fourUnits(const char16_t* units)
    {
        std::uint64_t v;
        std::memcpy(&v, units, sizeof v);
        return v;
    }
    // The last `count` units of a word (fewer than four) after its groups of four, in the low bits.
    static std::uint64_t tailUnits(const char16_t* units, std::size_t count)
    {
        std::uint32_t pair = 0;
        if (count >= 2)
            std::memcpy(&pair, units, sizeof pair);
        switch (count) {
        case 1:
            return units[0];
        case 2:
            return pair;
        case 3:
            return pair | std::uint64_t(units[2]) << 32;
        default:
            return 0;
        }
    }
    static Head headOf(std::u16string_view word)
    {
        const char16_t* units = word.data();
        if (word.size() >= kHeadUnits)
            return { fourUnits(units), fourUnits(units + 4) };
        if (word.size() >= 4)
            return { fourUnits(units), tailUnits(units + 4, word.size() - 4) };
        return { tailUnits(units, word.size()), 0 };
    }
    // The memo's own hash, from the head, then four units at a step: it keys nothing else.
    static std::size_t hashOf(std::u16string_view word, const Head& head)
    {
        if (word.size() <= kHeadUnits)
            return hashOfShort(word.size(), head);
        std::uint64_t h = 0x9e3779b97f4a7c15ull ^ word.size();
        h = (h ^ head.first) * 0xff51afd7ed558ccdull;
        h = (h ^ head.next) * 0xc4ceb9fe1a85ec53ull;
        {
            std::size_t k = kHeadUnits;
            for (; k + 4 <= word.size(); k += 4)
                h = (h ^ fourUnits(word.data() + k)) * 0xff51afd7ed558ccdull;
            h = (h ^ tailUnits(word.data() + k, word.size() - k)) * 0xc4ceb9fe1a85ec53ull;
        }
        return static_cast<std::size_t>(h ^ (h >> 32));
    }
    // The hash of a word of `size` units, at most eight, whose head is `head`.
    static std::size_t hashOfShort(std::size_t size, const Head& head)
    {
        // One product: the units after the first four turned, so that neither half of the head cancels the other.
        const std::uint64_t h = (head.first ^ std::rotl(head.next, 23) ^ size) * 0xff51afd7ed558ccdull;
        return static_cast<std::size_t>(h ^ (h >> 32));
    }
    // Compared in place, four units at a step: words are short, a call to compare them costs more.
    static bool sameUnits(const char16_t* units, std::u16string_view word)
    {
        std::size_t k = 0;
        for (; k + 4 <= word.size(); k += 4)
            if (fourUnits(units + k) != fourUnits(word.data() + k))
                return false;
        return tailUnits(units + k, word.size() - k) == tailUnits(word.data() + k, word.size() - k);
    }
    static constexpr std::size_t kMask = 2 * kCapacity - 1; // at most half full
    struct Entry {
        Head head;
        std::uint32_t from; // where the units after the head start in `m_chars`
        std::uint32_t length;
        WordShape shape;
    };
    // The entry of a word of `size` units whose head is `head`, hash `hash`, and whose units after the head are
    // the entry's if `same` says so; or null, with `slot` the empty slot found.
    template <typename Same>
    [[gnu::always_inline]] const Entry* entryOf(
        std::size_t size, const Head& head, std::size_t hash, std::size_t& slot, Same same) const
    {
        const auto low = static_cast<std::uint32_t>(hash);
        for (slot = hash & kMask;; slot = (slot + 1) & kMask) {
            const Slot& s = m_slots[slot];
            if (s.entry == 0)
                return nullptr;
            const Entry& e = m_entries[s.entry - 1];
            if (s.hash == low && e.length == size && e.head.first == head.first && e.head.next == head.next && same(e))
                return &e;
        }
    }
    struct Slot {
        std::uint32_t entry = 0; // entry index + 1; 0 is empty
        std::uint32_t hash = 0;
    };
    struct FreeSlots {
        void operator()(Slot* table) const { std::free(table); }
    };
    std::weak_ptr<const NameLexicon> m_owner;
    const NameLexicon* m_lexicon = nullptr;
    std::vector<Entry> m_entries;
    // Taken zeroed from the system, so a thread that tags a short text touches
    // only the few pages its words hash to.
    std::unique_ptr<Slot[], FreeSlots> m_slots;
    std::u16string m_chars;
    std::unique_ptr<Opening> m_opening;
    std::unique_ptr<Ending> m_ending;

    static const Opening* remembered(const std::unique_ptr<Opening>& kept, QStringView text)
    {
        if (!kept || kept->text.size() != std::size_t(text.size())
            || !std::equal(kept->text.begin(), kept->text.end(), text.utf16()))
            return nullptr;
        return kept.get();
    }
    // The units of a text, read where they are: a string over units it does not own is not made to copy them.
    static const char16_t* unitsOf(const QString& text)
    {
        return reinterpret_cast<const char16_t*>(text.constData());
    }
    bool m_hasWritten = false;
    QString m_writtenHeld; // the text, if it owns its block
    std::u16string m_writtenText; // else a copy of it
    std::vector<Word> m_writtenWords;
    // The lines kept: each from `from` to `to` in the text, its words in `m_lineWords` from
    // `firstWord` to `endWord` and its units in `m_lineText` from `text`.
    struct Stretch {
        std::uint32_t from, to, firstWord, endWord, text;
    };
    std::vector<Stretch> m_stretches;
    std::vector<Word> m_lineWords;
    QString m_linesHeld; // the text, if it owns its block
    std::u16string m_lineText; // else a copy of the lines
    std::uintptr_t m_linesAt = 0; // where the text whose lines are kept stood
    mutable std::size_t m_stretchRead = 0; // the line kept that held the line read last
    std::uint32_t m_linesDone = 0; // where its last run ends

    void clear()
    {
        m_entries.clear();
        m_chars.clear();
        if (!m_slots) {
            m_slots.reset(static_cast<Slot*>(std::calloc(kMask + 1, sizeof(Slot))));
            if (!m_slots)
                throw std::bad_alloc();
        } else {
            std::memset(static_cast<void*>(m_slots.get()), 0, (kMask + 1) * sizeof(Slot));
        }
    }
};

} // namespace veilbrook::nametagging
