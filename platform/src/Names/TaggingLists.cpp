#include "Names/Tagging.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

namespace veilbrook::nametagging {

// A lower-case given name that is also an ordinary word, standing alone as an item of a list ("kristina,
// chad and caleb"): a chunk for the list to confirm.
void Tagging::addLowercaseListItems(std::vector<Chunk>& chunks) const
{
    const int n = static_cast<int>(m_words.size());
    // Most texts hold no such word: then there is nothing to add.
    if (std::none_of(m_words.begin(), m_words.end(), [](const Word& w) { return w.pairStartShape && w.letters >= 2; }))
        return;
    std::vector<Chunk> added;
    // A word is covered when a chunk starting at or before it reaches it; the chunks are in order of their
    // first words, so those are taken in as the words go on.
    auto next = chunks.begin();
    int coveredTo = -1;
    // Kept at hand: the items added leave the words where they are.
    const Word* const words = m_words.data();
    for (int i = 0;; ++i) {
        // Lower case, no cue, an ambiguous given name, not clinical, not possessive: a pair's start by shape.
        // The other words are passed over at once.
        i = passWithout(words, i, n, kPairStart);
        while (i < n && !(words[i].pairStartShape && words[i].letters >= 2))
            ++i;
        if (i == n)
            break;
        const Word& w = words[i];
        for (; next != chunks.end() && next->first <= i; ++next)
            coveredTo = std::max(coveredTo, next->last);
        if (i <= coveredTo)
            continue;
        // After "and" the last item of a list; after a comma an item that a comma or "and" closes.
        const bool last
            = i > 0 && (m_words[i - 1].cue() & conjunction) && m_words[i - 1].lowercase && w.gap == Gap::space;
        const bool closes = i + 1 >= n || m_words[i + 1].gap == Gap::comma || endsSentence(i)
            || ((m_words[i + 1].cue() & conjunction) && m_words[i + 1].gap == Gap::space);
        if (last || (w.gap == Gap::comma && closes))
            added.push_back({ i, i, NameTag::none, true, false, true });
    }
    if (added.empty())
        return;
    mergeInOrder(chunks, added);
}

// A word found as a name on evidence is a name wherever else it stands in the text ("eric g. samoylova's
// tales … early samoylova"), when it is no ordinary word.
void Tagging::repeatNames(std::vector<Chunk>& chunks)
{
    const auto repeatable = [](const Word& w) { return w.repeatable; };
    const auto evidentName = [](const Chunk& c) { return c.tag == NameTag::personalName && c.evident; };
    std::size_t count = 0;
    for (const Chunk& c : chunks)
        if (evidentName(c))
            for (int k = c.first; k <= c.last; ++k)
                count += repeatable(m_words[k]) ? 1 : 0;
    if (count == 0)
        return;
    // The name words chained by their hash, the chains in a table of open addressing at most half full, each
    // slot the index + 1 of the latest name word of its hash (0 is empty): the lower-cased words are compared
    // only where the hashes agree. A line's few names are kept in place.
    struct Name {
        int word;
        std::uint32_t next; // the index + 1 of the next name word of the same hash; 0 for none
    };
    constexpr std::size_t kInPlace = 16;
    std::array<Name, kInPlace> namesInPlace;
    std::array<std::uint32_t, 2 * kInPlace> tableInPlace {};
    std::vector<Name> madeNames;
    std::vector<std::uint32_t> madeTable;
    std::size_t size = tableInPlace.size();
    while (size < count * 2)
        size *= 2;
    Name* names = namesInPlace.data();
    std::uint32_t* table = tableInPlace.data();
    if (count > kInPlace) {
        madeNames.resize(count);
        madeTable.resize(size);
        names = madeNames.data();
        table = madeTable.data();
    }
    const std::size_t mask = size - 1;
    const auto slotOf = [&](std::uint32_t key) -> std::uint32_t& {
        std::size_t slot = key & mask;
        while (table[slot] != 0 && m_words[names[table[slot] - 1].word].key() != key)
            slot = (slot + 1) & mask;
        return table[slot];
    };
    std::uint32_t added = 0;
    for (const Chunk& c : chunks)
        if (evidentName(c))
            for (int k = c.first; k <= c.last; ++k)
                if (repeatable(m_words[k])) {
                    std::uint32_t& head = slotOf(m_words[k].key());
                    names[added] = { k, head };
                    head = ++added;
                }
    const auto named = [&](int i) {
        for (std::uint32_t p = slotOf(m_words[i].key()); p != 0; p = names[p - 1].next)
            if (sameLowered(i, names[p - 1].word))
                return true;
        return false;
    };
    // The chunk holding word i, the last of them where chunks overlap (an organisation's name reaches past
    // the run it was found in), or none. The chunks are in order of their first words, none longer than
    // `longest`; the words are asked in order, so the first chunk after word i only moves on.
    int longest = 0;
    for (const Chunk& c : chunks)
        longest = std::max(longest, c.last - c.first);
    auto after = chunks.begin();
    const auto owner = [&](int i) -> Chunk* {
        while (after != chunks.end() && after->first <= i)
            ++after;
        for (auto it = after; it != chunks.begin() && std::prev(it)->first >= i - longest;) {
            --it;
            if (it->last >= i)
                return &*it;
        }
        return nullptr;
    };
    std::vector<Chunk> lone;
    // Kept at hand: the chunks tagged leave the words where they are.
    const Word* const words = m_words.data();
    const int n = static_cast<int>(m_words.size());
    for (int i = 0;; ++i) {
        // The words that are no name word, passed over at once.
        i = passWithout(words, i, n, kRepeatable);
        while (i < n && !repeatable(words[i]))
            ++i;
        if (i == n)
            break;
        // Only a word alone, or alone in an untagged chunk, becomes a name: the others (most name words of
        // the text, the names found on evidence among them) are passed over before their letters are read.
        Chunk* holding = owner(i);
        if (holding && !(holding->tag == NameTag::none && holding->first == holding->last))
            continue;
        if (!named(i))
            continue;
        if (holding)
            holding->tag = NameTag::personalName;
        else
            lone.push_back({ i, i, NameTag::personalName, false, false, false });
    }
    if (lone.empty())
        return;
    mergeInOrder(chunks, lone);
}

// Whether words a and b are the same word lower-cased. Words of plain ASCII as written are compared in place.
bool Tagging::sameLowered(int a, int b) const
{
    const Word& x = m_words[a];
    const Word& y = m_words[b];
    const std::uint32_t length = x.end - x.start;
    if (x.ascii && y.ascii) {
        // Lower-cased, a word of ASCII keeps its length.
        if (length != y.end - y.start)
            return false;
        const char16_t* u = m_text.writtenAscii(x.start, length);
        const char16_t* v = u ? m_text.writtenAscii(y.start, length) : nullptr;
        if (v) {
            for (std::uint32_t k = 0; k < length; ++k) {
                const char16_t c = u[k], d = v[k];
                if (c != d && (c >= u'A' && c <= u'Z' ? c + 32 : c) != (d >= u'A' && d <= u'Z' ? d + 32 : d))
                    return false;
            }
            return true;
        }
    }
    // Lower-cased into the scratch strings, which serve no other step by now.
    lowerInto(a, m_lower);
    lowerInto(b, m_phrase);
    return m_lower == m_phrase;
}

// Adds `added` to `chunks`, both in order of their first words: no chunk starts at an added word, as each
// stands where no chunk reaches, so merging keeps the one order a sort would give.
void Tagging::mergeInOrder(std::vector<Chunk>& chunks, const std::vector<Chunk>& added)
{
    const auto middle = static_cast<std::ptrdiff_t>(chunks.size());
    chunks.insert(chunks.end(), added.begin(), added.end());
    std::inplace_merge(chunks.begin(), chunks.begin() + middle, chunks.end(),
        [](const Chunk& a, const Chunk& b) { return a.first < b.first; });
}

// In a list of names ("Park and Mann", "Leonti, Terrence, Pamela") a doubtful word is confirmed by its
// neighbour.
void Tagging::propagateLists(std::vector<Chunk>& chunks) const
{
    bool changed = true;
    for (int round = 0; changed && round < 8; ++round) {
        changed = false;
        const std::size_t count = chunks.size();
        for (std::size_t p = 0;; ++p) {
            // The chunks no list confirms, passed over at once.
            while (p < count && !(chunks[p].listable && chunks[p].tag == NameTag::none))
                ++p;
            if (p == count)
                break;
            Chunk& chunk = chunks[p];
            const auto named = [&](std::size_t a, std::size_t b) {
                return chunks[a].tag == NameTag::personalName && chunks[b].tag == NameTag::personalName
                    && listed(chunks[a].last, chunks[b].first);
            };
            const bool left
                = p > 0 && chunks[p - 1].tag == NameTag::personalName && listed(chunks[p - 1].last, chunk.first);
            const bool right = p + 1 < chunks.size() && chunks[p + 1].tag == NameTag::personalName
                && listed(chunk.last, chunks[p + 1].first);
            // A word that is a name only in a list needs names on both sides, or two before or after it.
            const bool confirmed = !chunk.listOnly ? left || right
                                                   : (left && right) || (left && p >= 2 && named(p - 2, p - 1))
                    || (right && p + 2 < chunks.size() && named(p + 1, p + 2));
            if (confirmed) {
                chunk.tag = NameTag::personalName;
                changed = true;
            }
        }
    }
}

bool Tagging::listed(int a, int b) const
{
    if (b == a + 1)
        return m_words[b].gap == Gap::comma;
    if (b == a + 2) {
        const Word& mid = m_words[a + 1];
        return (mid.cue() & conjunction) && mid.lowercase && (mid.gap == Gap::space || mid.gap == Gap::comma)
            && m_words[b].gap == Gap::space;
    }
    return false;
}

std::vector<NameToken> Tagging::toTokens(const std::vector<Chunk>& chunks, bool namesOnly) const
{
    std::vector<NameToken> tokens;
    // At most a token per word, or per tagged chunk: made once at its size, as a long text holds millions.
    tokens.reserve(namesOnly ? std::size_t(std::count_if(
                       chunks.begin(), chunks.end(), [](const Chunk& c) { return c.tag != NameTag::none; }))
                             : m_words.size());
    // The words from `i` up to `end`, each a token of its own.
    const auto wordsUpTo = [&](int i, int end) {
        if (namesOnly)
            return;
        for (; i < end; ++i)
            tokens.push_back({ m_words[i].start, m_words[i].end - m_words[i].start, NameTag::none });
    };
    int i = 0; // the first word not yet passed
    for (const Chunk& c : chunks) {
        if (c.tag == NameTag::none || c.last < i)
            continue;
        if (c.first < i) {
            // A chunk that starts among words already passed gives its words alone.
            wordsUpTo(i, c.last + 1);
        } else {
            wordsUpTo(i, c.first);
            const Word& a = m_words[c.first];
            const Word& b = m_words[c.last];
            tokens.push_back({ a.start, b.end - a.start, c.tag });
        }
        i = c.last + 1;
    }
    wordsUpTo(i, static_cast<int>(m_words.size()));
    return tokens;
}

} // namespace veilbrook::nametagging
