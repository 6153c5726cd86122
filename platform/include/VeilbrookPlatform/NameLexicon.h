#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veilbrook {

// Word lists behind the lexicon tagger: lower-case entries, each with the
// kinds it belongs to. Built once, then only read.
class NameLexicon {
public:
    enum Kind : std::uint8_t {
        givenName = 1, // a given name that is not an ordinary English word
        ambiguousGivenName = 2, // a given name that is also an ordinary word (Will, Grace)
        surname = 4,
        commonWord = 8, // an ordinary lower-case English word
        place = 16, // a country, region or city (one word of a phrase, or the phrase)
        properNoun = 32, // a capitalised dictionary word of no other kind (Thursday, Medicare, Dutch)
        rareWord = 64, // a rare lower-case English word (atrial, dyspnea): known, but no sign either way
        clinical = 128, // clinical shorthand, a drug, a device or a medical term (PERL, Lasix, Foley, ectopy)
    };

    // Adds `kinds` to the lower-cased entry.
    void add(QStringView word, std::uint8_t kinds);
    // Room for this many more single words without regrowing.
    void reserve(std::size_t words);

    // Reads one entry per line (UTF-8; blank lines and lines starting with '#'
    // are skipped); multi-word lines are place phrases when `kinds` holds
    // `place`. Throws Error when the file cannot be read or lists no word.
    void addFile(const QString& path, std::uint8_t kinds);

    // The kinds of a word already lower-cased; 0 when unknown.
    std::uint8_t kinds(std::u16string_view lowerWord) const;
    // The same, for a caller that has hashed the word with `hash` already.
    std::uint8_t kinds(std::u16string_view lowerWord, std::size_t wordHash) const;
    // The hash of a lower-cased word the table is keyed by.
    static std::size_t hash(std::u16string_view lowerWord) noexcept
    {
        // FNV-1a over the UTF-16 units, folded so the low bits (the table
        // index) depend on every bit: short words, one multiply per unit.
        return folded(hashOn(kHashStart, lowerWord));
    }
    // FNV-1a's state before any unit, the state after `units` from `state`, and the hash a state gives: a caller
    // hashing words that share a start hashes the start once.
    static constexpr std::uint64_t kHashStart = 0xcbf29ce484222325ull;
    static std::uint64_t hashOn(std::uint64_t state, std::u16string_view units) noexcept
    {
        for (const char16_t c : units)
            state = (state ^ c) * 0x100000001b3ull;
        return state;
    }
    static std::size_t folded(std::uint64_t state) noexcept
    {
        return static_cast<std::size_t>(state ^ (state >> 29) ^ (state >> 47));
    }
    // Whether a lower-cased phrase of words joined by single spaces is a place.
    bool isPlacePhrase(std::u16string_view lowerPhrase) const;
    // Whether some listed phrase may open with the lower-cased word of hash `wordHash`: false only when none does,
    // so that a caller can pass over a phrase without making it.
    bool mayOpenPhrase(std::size_t wordHash) const
    {
        const std::size_t bit = wordHash & (kOpenerBits - 1);
        return !m_phraseOpeners.empty() && (m_phraseOpeners[bit / 64] >> (bit % 64) & 1);
    }

    // Indexes the words a misspelling is read against: every single word of letters a-z whose kinds are ordinary,
    // rare, proper or clinical words and that no name or place list holds, with each of its one-letter deletions,
    // of the lengths a misspelling is compared at (five letters or more: a word of six may be one letter short of
    // the word, or one deletion of each may meet). Called once the last word is added; a lexicon without it has no
    // misspellings.
    void indexMisspellings();
    // Whether a lower-cased word of six letters a-z or more that the lists do not hold is a misspelling of one of
    // those words: one letter left out, added or changed, two neighbours swapped, or one letter changed and
    // another added or left out ("reveiw", "theraputic", "seperate"). Its hashes against the index: constant time.
    bool isMisspelling(std::u16string_view lowerWord) const;

    // Simple (one-to-one) lower-case mapping of each code point.
    static void lowerInto(QStringView word, std::u16string& out);

    // The lexicon as one block of bytes that `fromPack` reads in place,
    // stamped with `sourceDigest` (a digest of the lists it was built from).
    QByteArray pack(std::uint64_t sourceDigest) const;
    // A lexicon over a block made by `pack` on a machine of the same kind,
    // read where it lies (`owner` keeps the bytes alive, such as a mapped
    // file). Nothing when the block is not such a pack or carries another digest.
    static std::shared_ptr<const NameLexicon> fromPack(
        std::shared_ptr<const void> owner, const char* data, std::size_t size, std::uint64_t sourceDigest);

private:
    struct Entry {
        std::uint32_t offset;
        std::uint32_t length;
        std::uint8_t kinds;
    };

    // Single words live in one character pool, listed in the entries in the order they were added, with an
    // open-addressing table that a lookup reads alone until it compares the word itself: each slot holds where the
    // word lies, its length, its kinds and a tag from its hash's high bits, so that a word not held is told from
    // the slots and a word held reads one more place, the pool.
    std::u16string m_pool;
    std::vector<Entry> m_entries;
    struct WordSlot {
        std::uint32_t offset = 0; // where the word starts in the pool
        std::uint16_t length = 0; // its length in units; 0 is an empty slot
        std::uint8_t tag = 0; // the top byte of its hash
        std::uint8_t kinds = 0;
    };
    static constexpr std::size_t kLongestWord = 0xFFFF;
    static std::uint8_t tagOf(std::size_t hash) { return static_cast<std::uint8_t>(std::uint64_t(hash) >> 56); }
    std::vector<WordSlot> m_slots;
    struct Slot {
        std::uint32_t entry = 0; // entry index + 1; 0 is empty
        std::uint32_t hash = 0; // low bits of the phrase's hash, to skip most comparisons
    };
    // Phrases likewise, in a pool and a table of their own, always held here: a pack's phrases, which are few,
    // are copied in when it is read.
    std::u16string m_phraseText;
    std::vector<Entry> m_phraseEntries;
    std::vector<Slot> m_phraseSlots;
    // One bit for each low part of the hash of a phrase's first word.
    static constexpr std::size_t kOpenerBits = std::size_t(1) << 16;
    std::vector<std::uint64_t> m_phraseOpeners;
    const Entry* findPhrase(std::u16string_view phrase, std::size_t hash) const;
    // Adds `kinds` to the phrase's entry, or with `keepFirst` leaves an entry already there as it is.
    void addPhrase(std::u16string_view phrase, std::uint8_t kinds, bool keepFirst);
    void placePhrase(std::size_t entry, std::size_t hash);
    void noteOpener(std::u16string_view phrase);

    // The misspelling index: open addressing over the hashes of the indexed words and deletions, about three in
    // four slots filled, each slot the high half of a hash (never 0) placed by its low half scaled to the table.
    std::vector<std::uint32_t> m_nearSlots;
    const std::uint32_t* m_nearData = nullptr;
    std::size_t m_nearCount = 0;
    bool holdsNear(std::size_t hash) const;

    // Where the tables are read: the vectors above, or a pack's bytes.
    const char16_t* m_poolData = nullptr;
    const Entry* m_entryData = nullptr;
    const WordSlot* m_slotData = nullptr;
    std::size_t m_slotCount = 0;
    std::size_t m_entryCount = 0;
    std::size_t m_poolUnits = 0;
    std::shared_ptr<const void> m_packOwner;

    std::u16string_view entryText(const Entry& e) const { return std::u16string_view(m_poolData + e.offset, e.length); }
    void bindOwnTables();
    void copyPackedTables();
    std::size_t findSlot(std::u16string_view word, std::size_t hash) const;
    void addLowered(std::u16string_view lowerWord, std::uint8_t kinds);
    void grow(std::size_t entries);
};

} // namespace veilbrook
