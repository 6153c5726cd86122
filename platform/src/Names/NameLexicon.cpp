/*
 * Holds lower-cased words and phrases with bit sets of kinds, answers lookups by hash, and writes
 * it all to a byte pack that can be read back in place. Words lie in one character pool, with
 * entries in the pool's order and a probed slot table over them. Lookups read these through raw
 * pointers, set either to the lexicon's own containers or into a pack, so a change to the words
 * first copies packed tables and then binds the pointers again. Phrases have separate tables,
 * owned in both cases. The misspelling index covers just the words present when it is built.
 */
#include "VeilbrookPlatform/NameLexicon.h"

#include "VeilbrookPlatform/CodePoints.h"
#include "VeilbrookPlatform/Error.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <limits>

namespace veilbrook {

void NameLexicon::lowerInto(QStringView word, std::u16string& out)
{
    // Plain ASCII, nearly every word, unit by unit into place.
    out.resize(std::size_t(word.size()));
    const char16_t* in = word.utf16();
    qsizetype i = 0;
    for (; i < word.size() && in[i] < 0x80; ++i)
        out[std::size_t(i)] = char16_t(in[i] >= u'A' && in[i] <= u'Z' ? in[i] + 32 : in[i]);
    if (i == word.size())
        return;
    out.resize(std::size_t(i));
    for (; i < word.size(); ++i) {
        char32_t cp = word[i].unicode();
        if (cp < 0x80) {
            out.push_back(static_cast<char16_t>(cp >= u'A' && cp <= u'Z' ? cp + 32 : cp));
            continue;
        }
        const CodePoint point = codePointAt(word, i);
        cp = point.value;
        i += point.width - 1;
        const char32_t lower = QChar::toLower(cp);
        if (QChar::requiresSurrogates(lower)) {
            out.push_back(QChar::highSurrogate(lower));
            out.push_back(QChar::lowSurrogate(lower));
        } else {
            out.push_back(static_cast<char16_t>(lower));
        }
    }
}

// Must run after anything that can move or resize the word containers, or lookups go by freed
// memory and stale counts. The misspelling table's pointer is not set here: the code that fills
// that table sets it.
void NameLexicon::bindOwnTables()
{
    m_poolData = m_pool.data();
    m_entryData = m_entries.data();
    m_slotData = m_slots.data();
    m_slotCount = m_slots.size();
    m_entryCount = m_entries.size();
    m_poolUnits = m_pool.size();
}

// A lexicon read from a pack is copied into its own tables before it changes.
void NameLexicon::copyPackedTables()
{
    if (!m_packOwner)
        return;
    m_pool.assign(m_poolData, m_poolUnits);
    m_entries.assign(m_entryData, m_entryData + m_entryCount);
    m_slots.assign(m_slotData, m_slotData + m_slotCount);
    m_nearSlots.assign(m_nearData, m_nearData + m_nearCount);
    m_nearData = m_nearSlots.data();
    // The owner is let go only now: until the copies are made, the source pointers reach into the
    // memory it keeps alive.
    m_packOwner.reset();
    bindOwnTables();
}

void NameLexicon::reserve(std::size_t words)
{
    copyPackedTables();
    m_entries.reserve(m_entries.size() + words);
    if ((m_entries.size() + words) * 2 > m_slots.size())
        grow(m_entries.size() + words);
    bindOwnTables();
}

// Sizes are powers of two, so that a mask can stand for a remainder, and at least twice the
// entries, so that probing meets an empty slot: 32 entries fit 64 slots, 33 take 128.
void NameLexicon::grow(std::size_t entries)
{
    std::size_t size = 64;
    while (size < entries * 2)
        size *= 2;
    if (size <= m_slots.size())
        return;
    copyPackedTables();
    m_slots.assign(size, WordSlot {});
    for (const Entry& e : m_entries) {
        const std::size_t h = NameLexicon::hash(entryText(e));
        std::size_t slot = h & (size - 1);
        while (m_slots[slot].length != 0)
            slot = (slot + 1) & (size - 1);
        m_slots[slot] = { e.offset, static_cast<std::uint16_t>(e.length), tagOf(h), e.kinds };
    }
    bindOwnTables();
}

// Gives the slot holding the word or else the empty one where it would go; `m_slotCount` means
// neither was found. The table must have slots, as the mask is worked out from their count.
std::size_t NameLexicon::findSlot(std::u16string_view word, std::size_t hash) const
{
    const std::size_t mask = m_slotCount - 1;
    const std::uint8_t tag = tagOf(hash);
    std::size_t slot = hash & mask;
    // A slot pointing outside the pool (a damaged pack) ends the search.
    for (std::size_t probes = 0; probes <= mask; ++probes, slot = (slot + 1) & mask) {
        const WordSlot& s = m_slotData[slot];
        if (s.length == 0)
            return slot;
        if (std::size_t(s.offset) + s.length > m_poolUnits)
            return m_slotCount;
        if (s.tag == tag && s.length == word.size() && std::u16string_view(m_poolData + s.offset, s.length) == word)
            return slot;
    }
    return m_slotCount;
}

void NameLexicon::add(QStringView word, std::uint8_t kinds)
{
    std::u16string key;
    lowerInto(word.trimmed(), key);
    addLowered(key, kinds);
}

// Expects a key already trimmed and lower-cased. One with a space inside goes to the phrase
// tables, which are the lexicon's own even when its words come from a pack, so nothing is copied
// for it.
void NameLexicon::addLowered(std::u16string_view key, std::uint8_t kinds)
{
    if (key.empty())
        return;
    if (key.find(u' ') != std::u16string_view::npos) {
        addPhrase(key, kinds, false);
        return;
    }
    if (key.size() > kLongestWord)
        throw Error("a word in the name lexicon is too long");
    copyPackedTables();
    // Room is made before the slot is looked for, because growing places every word anew.
    if ((m_entries.size() + 1) * 2 > m_slots.size())
        grow(m_entries.size() + 1);
    const std::size_t hash = NameLexicon::hash(key);
    const std::size_t slot = findSlot(key, hash);
    if (slot >= m_slots.size())
        throw Error("the name lexicon's tables are damaged");
    WordSlot& held = m_slots[slot];
    if (held.length != 0) {
        // The entries lie in the pool's order: the word's is found by where it starts.
        const auto entry = std::lower_bound(m_entries.begin(), m_entries.end(), held.offset,
            [](const Entry& e, std::uint32_t offset) { return e.offset < offset; });
        if (entry == m_entries.end() || entry->offset != held.offset)
            throw Error("the name lexicon's tables are damaged");
        // The kinds are kept twice and must agree: lookups read the slot, while growing rebuilds
        // the slots from the entries.
        held.kinds |= kinds;
        entry->kinds |= kinds;
        return;
    }
    // The offset is the pool's length before the word is appended. Appending only at the end keeps
    // the entries ordered by offset, which the binary search above relies on.
    held = { static_cast<std::uint32_t>(m_pool.size()), static_cast<std::uint16_t>(key.size()), tagOf(hash), kinds };
    m_entries.push_back({ static_cast<std::uint32_t>(m_pool.size()), static_cast<std::uint32_t>(key.size()), kinds });
    m_pool += key;
    bindOwnTables();
}

namespace {

bool isAsciiSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

void NameLexicon::addFile(const QString& path, std::uint8_t kinds)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error("cannot read the word list " + path.toStdString());
    const QByteArray bytes = file.readAll();
    const char* data = bytes.constData();
    const char* const end = data + bytes.size();
    std::size_t lines = 1;
    for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)))); ++p)
        ++lines;
    reserve(lines);
    m_pool.reserve(m_pool.size() + static_cast<std::size_t>(bytes.size()));
    bindOwnTables();
    // The lists are nearly all plain ASCII: such a line is trimmed and
    // lower-cased byte by byte; any other line is decoded and added as text.
    // A list without a word is a damaged one (an interrupted copy, a full
    // disk): the names it held would silently go unfound.
    bool any = false;
    std::u16string key;
    for (const char* lineStart = data;;) {
        const char* lineEnd = static_cast<const char*>(std::memchr(lineStart, '\n', std::size_t(end - lineStart)));
        if (!lineEnd)
            lineEnd = end;
        // Worked out before trimming moves `lineEnd`. Null marks the last line, so a file ending
        // in a newline has one empty line read after it.
        const char* const next = lineEnd == end ? nullptr : lineEnd + 1;
        unsigned char high = 0;
        for (const char* p = lineStart; p < lineEnd; ++p)
            high |= static_cast<unsigned char>(*p);
        if (high >= 0x80) {
            const QString line = QString::fromUtf8(lineStart, lineEnd - lineStart);
            const auto entry = QStringView(line).trimmed();
            if (!entry.isEmpty() && !entry.startsWith(u'#')) {
                add(entry, kinds);
                any = true;
            }
            if (!next)
                break;
            lineStart = next;
            continue;
        }
        while (lineStart < lineEnd && isAsciiSpace(*lineStart))
            ++lineStart;
        // The carriage return of a Windows line ending is dropped here too.
        while (lineEnd > lineStart && isAsciiSpace(lineEnd[-1]))
            --lineEnd;
        // Only a `#` at the start makes a comment; one further on is part of the entry.
        if (lineStart < lineEnd && *lineStart != '#') {
            key.resize(std::size_t(lineEnd - lineStart));
            for (std::size_t i = 0; i < key.size(); ++i) {
                const char c = lineStart[i];
                key[i] = static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            }
            addLowered(key, kinds);
            any = true;
        }
        if (!next)
            break;
        lineStart = next;
    }
    if (!any)
        throw Error("the word list " + path.toStdString() + " holds no word");
}

std::uint8_t NameLexicon::kinds(std::u16string_view lowerWord) const
{
    return kinds(lowerWord, hash(lowerWord));
}

// `wordHash` must be `hash(lowerWord)`. The search for a word not held ends at an empty slot,
// whose kinds are zero, so that case needs no test of its own; a search that fails on damaged
// tables gives 0 as well.
std::uint8_t NameLexicon::kinds(std::u16string_view lowerWord, std::size_t wordHash) const
{
    if (m_slotCount == 0)
        return 0;
    const std::size_t slot = findSlot(lowerWord, wordHash);
    return slot >= m_slotCount ? 0 : m_slotData[slot].kinds;
}

namespace {

// Whether every unit of a lower-cased word is a letter a-z.
bool plainLetters(std::u16string_view word)
{
    return std::all_of(word.begin(), word.end(), [](char16_t c) { return c >= u'a' && c <= u'z'; });
}

// Calls `each` with the hash of `word` without its letter at each place, letters doubled ("ll") once, until it
// returns true; whether one did. The start before each place is hashed once, for all the places after it.
template <typename Each> bool anyDeletion(std::u16string_view word, Each each)
{
    std::uint64_t start = NameLexicon::kHashStart;
    for (std::size_t k = 0; k < word.size(); ++k) {
        // Dropping either letter of a double leaves the same string, so "hello" gives four hashes:
        // those of "ello", "hllo", "helo" and "hell".
        if ((k == 0 || word[k] != word[k - 1])
            && each(NameLexicon::folded(NameLexicon::hashOn(start, word.substr(k + 1)))))
            return true;
        start = NameLexicon::hashOn(start, word.substr(k, 1));
    }
    return false;
}

// The hash's high half with its lowest bit set, so that no tag is 0, the mark of an empty slot: a
// high half of 0 gives 1, and 6 and 7 both give 7.
constexpr std::uint32_t nearTag(std::size_t hash)
{
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32) | 1u;
}

// The slot a hash is placed from: its low half scaled to the table's size.
constexpr std::size_t nearSlot(std::size_t hash, std::size_t size)
{
    // Multiplying and shifting keeps the result below `size` without needing a power of two: a low
    // half of 0x80000000 in 100 slots lands at 50.
    return std::size_t((std::uint64_t(std::uint32_t(hash)) * size) >> 32);
}

// The shortest word a misspelling is read at, and the shortest string the index needs to hold for it: the word's
// deletions.
constexpr std::size_t kShortestMisspelling = 6;

} // namespace

// Indexes words of a known kind that are not also names: the whole word and, from six letters on,
// the word with each letter left out. A five-letter word such as "fever" goes in whole only,
// because a six-letter misspelling with one letter too many comes down to it. Words added later
// are not found here until this runs again.
void NameLexicon::indexMisspellings()
{
    constexpr std::uint8_t known = commonWord | rareWord | properNoun | clinical;
    constexpr std::uint8_t named = givenName | ambiguousGivenName | surname | place;
    std::vector<std::size_t> hashes;
    hashes.reserve(m_entryCount * 8);
    for (std::size_t i = 0; i < m_entryCount; ++i) {
        const Entry& e = m_entryData[i];
        const std::u16string_view word = entryText(e);
        if (!(e.kinds & known) || (e.kinds & named) || word.size() + 1 < kShortestMisspelling || !plainLetters(word))
            continue;
        hashes.push_back(hash(word));
        if (word.size() >= kShortestMisspelling)
            anyDeletion(word, [&](std::size_t h) {
                hashes.push_back(h);
                return false;
            });
    }
    std::sort(hashes.begin(), hashes.end());
    hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
    // About seven slots in ten filled: a search that finds nothing reads a few neighbouring slots.
    const std::size_t size = hashes.size() * 10 / 7 + 64;
    m_nearSlots.assign(size, 0);
    for (const std::size_t h : hashes) {
        const std::uint32_t tag = nearTag(h);
        std::size_t slot = nearSlot(h, size);
        while (m_nearSlots[slot] != 0 && m_nearSlots[slot] != tag)
            slot = slot + 1 == size ? 0 : slot + 1;
        m_nearSlots[slot] = tag;
    }
    m_nearData = m_nearSlots.data();
    m_nearCount = size;
}

bool NameLexicon::holdsNear(std::size_t hash) const
{
    const std::uint32_t tag = nearTag(hash);
    std::size_t slot = nearSlot(hash, m_nearCount);
    // Counting the probes ends the search in a table without an empty slot, and at once in one
    // without slots.
    for (std::size_t probes = 0; probes < m_nearCount; ++probes) {
        if (m_nearData[slot] == tag)
            return true;
        if (m_nearData[slot] == 0)
            return false;
        slot = slot + 1 == m_nearCount ? 0 : slot + 1;
    }
    return false;
}

// Leaving out a letter on both sides finds common slips without trying replacement letters. With
// "hospital" indexed, "hospial" is one of its deletions, "hospitall" comes down to it, and
// "hosptial" meets it at "hosptal", each without its i. A word the lexicon holds under some kind
// is not a misspelling.
bool NameLexicon::isMisspelling(std::u16string_view lowerWord) const
{
    if (m_nearCount == 0 || lowerWord.size() < kShortestMisspelling || !plainLetters(lowerWord))
        return false;
    const std::size_t whole = hash(lowerWord);
    if (kinds(lowerWord, whole) != 0)
        return false;
    return holdsNear(whole) || anyDeletion(lowerWord, [&](std::size_t h) { return holdsNear(h); });
}

// Marks the phrase's first word in a bitmap: bit 130 is bit 2 of the third 64-bit block. Different
// words can share a bit, so a set one says only that a phrase may start this way, and a clear one
// that none does.
void NameLexicon::noteOpener(std::u16string_view phrase)
{
    if (m_phraseOpeners.empty())
        m_phraseOpeners.assign(kOpenerBits / 64, 0);
    std::size_t end = 0;
    while (end < phrase.size() && phrase[end] != u' ')
        ++end;
    const std::size_t bit = hash(phrase.substr(0, end)) & (kOpenerBits - 1);
    m_phraseOpeners[bit / 64] |= std::uint64_t(1) << (bit % 64);
}

const NameLexicon::Entry* NameLexicon::findPhrase(std::u16string_view phrase, std::size_t hash) const
{
    if (m_phraseSlots.empty())
        return nullptr;
    const std::size_t mask = m_phraseSlots.size() - 1;
    const auto low = static_cast<std::uint32_t>(hash);
    // At most half full: an empty slot ends every search.
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Slot& s = m_phraseSlots[slot];
        if (s.entry == 0)
            return nullptr;
        const Entry& e = m_phraseEntries[s.entry - 1];
        if (s.hash == low && std::u16string_view(m_phraseText).substr(e.offset, e.length) == phrase)
            return &e;
    }
}

// The phrase must not be in the table yet and a slot must be free: nothing is compared, and only
// an empty slot ends the search. The index is stored plus one, since 0 means empty.
void NameLexicon::placePhrase(std::size_t entry, std::size_t hash)
{
    const std::size_t mask = m_phraseSlots.size() - 1;
    std::size_t slot = hash & mask;
    while (m_phraseSlots[slot].entry != 0)
        slot = (slot + 1) & mask;
    m_phraseSlots[slot] = { static_cast<std::uint32_t>(entry + 1), static_cast<std::uint32_t>(hash) };
}

void NameLexicon::addPhrase(std::u16string_view phrase, std::uint8_t kinds, bool keepFirst)
{
    const std::size_t h = hash(phrase);
    if (const Entry* found = findPhrase(phrase, h)) {
        if (!keepFirst)
            m_phraseEntries[std::size_t(found - m_phraseEntries.data())].kinds |= kinds;
        return;
    }
    if (m_phraseText.size() + phrase.size() > std::numeric_limits<std::uint32_t>::max())
        throw Error("the name lexicon's phrases are too long");
    noteOpener(phrase);
    m_phraseEntries.push_back(
        { static_cast<std::uint32_t>(m_phraseText.size()), static_cast<std::uint32_t>(phrase.size()), kinds });
    m_phraseText += phrase;
    // The new entry is already counted: the 33rd phrase asks for 66 slots, more than 64, so the
    // table is rebuilt at 128 and the new phrase is placed with the rest.
    if (m_phraseEntries.size() * 2 <= m_phraseSlots.size()) {
        placePhrase(m_phraseEntries.size() - 1, h);
        return;
    }
    std::size_t size = 64;
    while (size < m_phraseEntries.size() * 2)
        size *= 2;
    m_phraseSlots.assign(size, Slot {});
    for (std::size_t i = 0; i < m_phraseEntries.size(); ++i) {
        const Entry& e = m_phraseEntries[i];
        placePhrase(i, hash(std::u16string_view(m_phraseText).substr(e.offset, e.length)));
    }
}

// The match is exact: the phrase must be lower-cased and spaced inside as it was when added, since
// `add` trims only the ends.
bool NameLexicon::isPlacePhrase(std::u16string_view lowerPhrase) const
{
    if (lowerPhrase.find(u' ') == std::u16string_view::npos)
        return kinds(lowerPhrase) & place;
    const Entry* found = findPhrase(lowerPhrase, hash(lowerPhrase));
    return found && (found->kinds & place);
}

namespace {

// Layout of a pack: a header, then the character pool, the entries, the slots
// and the phrases, each starting on an 8-byte boundary.
struct PackHeader {
    char magic[8];
    std::uint64_t digest;
    // The struct sizes where the pack was written; a reader with other sizes refuses it, as it
    // could not use the tables in place.
    std::uint32_t entrySize;
    std::uint32_t slotSize;
    std::uint64_t poolUnits;
    std::uint64_t entries;
    std::uint64_t slotCount;
    std::uint64_t phrases;
    std::uint64_t phraseUnits;
    std::uint64_t nearSlots;
};

constexpr char kPackMagic[8] = { 'V', 'B', 'N', 'L', 'E', 'X', '0', '4' };

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays.
std::size_t padded(std::size_t n)
{
    return (n + 7) & ~std::size_t(7);
}

void appendPadded(QByteArray& out, const void* data, std::size_t size)
{
    out.append(static_cast<const char*>(data), qsizetype(size));
    out.append(qsizetype(padded(size) - size), '\0');
}

} // namespace

// Reads the words through the bound pointers, so a lexicon that itself came from a pack can be
// packed too. The sections must go out in the order `fromPack` takes them. The phrase slots and
// opener bits are left out, as reading rebuilds them.
QByteArray NameLexicon::pack(std::uint64_t sourceDigest) const
{
    const std::size_t entries = m_entryCount;
    const std::size_t poolUnits = m_poolUnits;
    std::u16string phraseText;
    std::vector<std::uint32_t> phraseHeads; // length << 8 | kinds
    for (const Entry& e : m_phraseEntries) {
        phraseText += std::u16string_view(m_phraseText).substr(e.offset, e.length);
        // A phrase of 8 units with kinds 4 gives 8 * 256 + 4 = 2052. No offset is written: the
        // texts follow one another in the same order, so the lengths are enough to find them.
        phraseHeads.push_back(e.length << 8 | e.kinds);
    }
    PackHeader header {};
    std::memcpy(header.magic, kPackMagic, sizeof header.magic);
    header.digest = sourceDigest;
    header.entrySize = sizeof(Entry);
    header.slotSize = sizeof(WordSlot);
    header.poolUnits = poolUnits;
    header.entries = entries;
    header.slotCount = m_slotCount;
    header.phrases = phraseHeads.size();
    header.phraseUnits = phraseText.size();
    header.nearSlots = m_nearCount;
    QByteArray out;
    appendPadded(out, &header, sizeof header);
    appendPadded(out, m_poolData, poolUnits * sizeof(char16_t));
    appendPadded(out, m_entryData, entries * sizeof(Entry));
    appendPadded(out, m_slotData, m_slotCount * sizeof(WordSlot));
    appendPadded(out, phraseHeads.data(), phraseHeads.size() * sizeof(std::uint32_t));
    appendPadded(out, phraseText.data(), phraseText.size() * sizeof(char16_t));
    appendPadded(out, m_nearData, m_nearCount * sizeof(std::uint32_t));
    return out;
}

// Gives null for a pack that does not fit this build or digest. The word tables and the
// misspelling index stay in the caller's memory, which `owner` must keep alive; the phrases are
// copied. The data must start at a multiple of 8, because the tables are read through typed
// pointers.
std::shared_ptr<const NameLexicon> NameLexicon::fromPack(
    std::shared_ptr<const void> owner, const char* data, std::size_t size, std::uint64_t sourceDigest)
{
    PackHeader header;
    if (!data || size < sizeof header || reinterpret_cast<std::uintptr_t>(data) % 8 != 0)
        return nullptr;
    std::memcpy(&header, data, sizeof header);
    if (std::memcmp(header.magic, kPackMagic, sizeof header.magic) != 0 || header.digest != sourceDigest
        || header.entrySize != sizeof(Entry) || header.slotSize != sizeof(WordSlot))
        return nullptr;
    // Every count is checked against what is left before it is used.
    std::size_t at = padded(sizeof header);
    auto take = [&](std::uint64_t count, std::size_t unit) -> const char* {
        // Dividing what is left avoids a product that could overflow. The padding must fit too:
        // with 12 bytes left, three 4-byte items pass this test but move `at` on by 16, and the
        // section is refused.
        if (count > (size - std::min(at, size)) / unit)
            return nullptr;
        const char* p = data + at;
        at += padded(std::size_t(count) * unit);
        return at <= size ? p : nullptr;
    };
    const char* pool = take(header.poolUnits, sizeof(char16_t));
    const char* entries = pool ? take(header.entries, sizeof(Entry)) : nullptr;
    const char* slotBytes = entries ? take(header.slotCount, sizeof(WordSlot)) : nullptr;
    const char* heads = slotBytes ? take(header.phrases, sizeof(std::uint32_t)) : nullptr;
    const char* phraseText = heads ? take(header.phraseUnits, sizeof(char16_t)) : nullptr;
    const char* near = phraseText ? take(header.nearSlots, sizeof(std::uint32_t)) : nullptr;
    // `findSlot` needs a power of two for its mask. Zero slots pass only with zero entries, and
    // `kinds` answers that case without a search.
    if (!near || (header.slotCount & (header.slotCount - 1)) != 0 || header.slotCount < 2 * header.entries)
        return nullptr;
    auto lexicon = std::make_shared<NameLexicon>();
    lexicon->m_poolData = reinterpret_cast<const char16_t*>(pool);
    lexicon->m_entryData = reinterpret_cast<const Entry*>(entries);
    lexicon->m_slotData = reinterpret_cast<const WordSlot*>(slotBytes);
    lexicon->m_slotCount = std::size_t(header.slotCount);
    // Entries and slots are checked where they are read (a pack is read in
    // place, and a start-up check of every one would touch all of it).
    lexicon->m_entryCount = std::size_t(header.entries);
    lexicon->m_poolUnits = std::size_t(header.poolUnits);
    lexicon->m_nearData = reinterpret_cast<const std::uint32_t*>(near);
    lexicon->m_nearCount = std::size_t(header.nearSlots);
    const auto* units = reinterpret_cast<const char16_t*>(phraseText);
    if (header.phraseUnits > std::numeric_limits<std::uint32_t>::max())
        return nullptr;
    // Sized once for the phrases, which the pack lists without repeats.
    lexicon->m_phraseText.reserve(std::size_t(header.phraseUnits));
    lexicon->m_phraseEntries.reserve(std::size_t(header.phrases));
    std::size_t tableSize = 64;
    while (tableSize < header.phrases * 2)
        tableSize *= 2;
    // Large enough that `addPhrase` does not rebuild it while the pack's phrases go in.
    lexicon->m_phraseSlots.assign(tableSize, Slot {});
    std::uint64_t used = 0;
    for (std::size_t i = 0; i < header.phrases; ++i) {
        std::uint32_t head;
        std::memcpy(&head, heads + i * sizeof head, sizeof head);
        const std::uint64_t length = head >> 8;
        if (length > header.phraseUnits - used)
            return nullptr;
        lexicon->addPhrase(std::u16string_view(units + used, std::size_t(length)), std::uint8_t(head & 0xff), true);
        used += length;
    }
    lexicon->m_packOwner = std::move(owner);
    return lexicon;
}

} // namespace veilbrook
