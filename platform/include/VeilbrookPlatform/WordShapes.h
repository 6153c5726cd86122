#pragma once

#include <bitset>
#include <cstddef>
#include <string_view>

namespace veilbrook {

// The lengths and the first and last units of a list of words: most words
// outside the list are told apart by these alone.
class WordShapes {
public:
    void add(std::u16string_view word) { m_bits.set(index(word.size(), word.front(), word.back())); }
    // Whether a word of this length, first and last unit may be one of the list.
    bool mayHold(std::size_t length, char16_t first, char16_t last) const
    {
        // The index always lies within the set: no bounds check.
        return m_bits[index(length, first, last)];
    }
    // Adds the shapes of another list.
    void add(const WordShapes& other) { m_bits |= other.m_bits; }

private:
    static std::size_t index(std::size_t length, char16_t first, char16_t last)
    {
        return ((length & 15) << 10) | ((first & 31u) << 5) | (last & 31u);
    }
    std::bitset<1 << 14> m_bits;
};

} // namespace veilbrook
