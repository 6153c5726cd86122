#pragma once

#include "VeilbrookPlatform/NameLexicon.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace veilbrook::nametagging {

// What a word says about its neighbours.
enum Cue : std::uint32_t {
    title = 1u << 0, // Dr, Mrs, Prof… before a name
    particle = 1u << 1, // van, de, bin… inside a name
    nameSuffix = 1u << 2, // Jr, MD, PhD… after a name
    orgWord = 1u << 3, // Hospital, Inc, University… inside an organisation's name
    placeWord = 1u << 4, // County, Lake… ending a place name
    strongBefore = 1u << 5, // named, called, Dear… right before a name
    weakBefore = 1u << 6, // with, by, wife… right before a name
    labelWord = 1u << 7, // "Name:", "Patient:"… a label whose value is a name
    placePreposition = 1u << 8, // in, at, from… before a place
    verbAfter = 1u << 9, // said, lives… right after a name
    conjunction = 1u << 10, // and, or, & inside a list of names
    abbreviation = 1u << 11, // a full stop after it does not end the sentence
    determiner = 1u << 12, // the, a, my… before a common noun
    calendar = 1u << 13, // months and days, never names
    closing = 1u << 14, // Regards, Sincerely… before a signature
    orgJoin = 1u << 15, // of, for, & inside an organisation's name
    demonym = 1u << 16, // English, Czech, Catholic… never a name on its own
    direction = 1u << 17, // Northern, South… before a place
    streetWord = 1u << 18, // Street, Road, Rue… a street's name, not a person's
    speechVerb = 1u << 19, // said, began… after a name even at the start of a sentence
    functionWord = 1u << 20, // the, and, you… never part of a name; capitalised, a sign of title case
    relation = 1u << 21, // son, wife, chaplain… right before a name written in any letter case
    giveVerb = 1u << 22, // gave, handed, sent… before the one given to, then what was given ("gave Ana her keys")
    shorthand
    = 1u << 23, // Pt, Hx, Dx… clinical shorthand, written capitalised anywhere in a note: no sign of title case
    employment = 1u << 24, // works, employed, CEO… before "at", "for", "of" and the employer's name
    nickname = 1u << 25, // aka, nicknamed, "goes by"… before the name a person goes by, whatever word it is
};

// The cue words, keyed by the lexicon's hash of the lower-cased word so that one hash serves both
// look-ups: open addressing over slots of entry index and hash, at most half full.
class CueTable {
public:
    std::uint32_t find(std::u16string_view word, std::size_t hash) const
    {
        if (word.size() > m_longest)
            return 0;
        const auto low = static_cast<std::uint32_t>(hash);
        for (std::size_t slot = hash & kMask;; slot = (slot + 1) & kMask) {
            const Slot& s = m_slots[slot];
            if (s.entry == 0)
                return 0;
            const Entry& e = m_entries[s.entry - 1];
            if (s.hash == low && e.word == word)
                return e.cue;
        }
    }

    void add(std::uint32_t cue, std::initializer_list<const char16_t*> words)
    {
        for (const char16_t* w : words) {
            const std::u16string_view word(w);
            const std::size_t hash = NameLexicon::hash(word);
            std::size_t slot = hash & kMask;
            while (m_slots[slot].entry != 0 && m_entries[m_slots[slot].entry - 1].word != word)
                slot = (slot + 1) & kMask;
            if (m_slots[slot].entry == 0) {
                m_entries.push_back({ std::u16string(word), 0 });
                m_slots[slot] = { static_cast<std::uint32_t>(m_entries.size()), static_cast<std::uint32_t>(hash) };
                m_longest = std::max(m_longest, word.size());
                Q_ASSERT(m_entries.size() * 2 <= kSize);
            }
            m_entries[m_slots[slot].entry - 1].cue |= cue;
        }
    }

private:
    static constexpr std::size_t kSize = 2048;
    static constexpr std::size_t kMask = kSize - 1;
    struct Entry {
        std::u16string word;
        std::uint32_t cue;
    };
    struct Slot {
        std::uint32_t entry = 0; // entry index + 1; 0 is empty
        std::uint32_t hash = 0;
    };
    std::vector<Entry> m_entries;
    std::vector<Slot> m_slots = std::vector<Slot>(kSize);
    std::size_t m_longest = 0;
};

// The cue words of the tagger, made once.
const CueTable& cueTable();

} // namespace veilbrook::nametagging
