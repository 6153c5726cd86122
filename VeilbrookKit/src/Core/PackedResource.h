#pragma once

// Private to the detection library: resource files precompiled at build time
// (packs) and read in place at start-up, checked against the text resources
// they were made from.

#include "VeilbrookKit/Error.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace veilbrook {

// A read-only view of a whole file mapped into memory; unmapped with its last owner.
class MappedFile {
public:
    // Nothing when the file is absent, empty, not a regular file or cannot be
    // mapped. `populate` maps every page at once (for a file read whole).
    static std::shared_ptr<const MappedFile> open(const QString& path, bool populate = false);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const char* data() const { return static_cast<const char*>(m_data); }
    std::size_t size() const { return m_size; }

private:
    MappedFile(void* data, std::size_t size);
    void* m_data;
    std::size_t m_size;
};

// The failure for a resource that a pack made at build time sits beside but
// was not made from: the resource was changed, cut short or emptied since the
// build (an interrupted copy, a full disk), and detecting with it would find
// less without saying so. `what` names the resource in the message.
Error resourceChangedSinceBuild(const char* what, const QString& path);

// A digest of the bytes of resource files, fed one file at a time.
class ResourceDigest {
public:
    // Throws Error naming the file when it cannot be read.
    void addFile(const QString& path);
    void addBytes(const char* data, std::size_t size);
    std::uint64_t value() const { return m_hash; }

private:
    std::uint64_t m_hash = 0xcbf29ce484222325ull;
};

// The hash a PackedWordSet files a word under, worked out a unit at a time
// by a caller that reads the word's units anyway.
class PackedWordHash {
public:
    void add(char16_t unit) { m_state = (m_state ^ unit) * 0x100000001b3ull; }
    // FNV-1a over the units, folded so the low bits (the slot) depend on every bit.
    std::uint64_t value() const { return m_state ^ (m_state >> 29) ^ (m_state >> 47); }

private:
    std::uint64_t m_state = 0xcbf29ce484222325ull;
};

// A set of words read in place from a block of bytes (a mapped pack): a
// character pool, and an open-addressing table of the words' places in it.
// Nothing is parsed or copied at start-up; a word is looked up by hashing it
// and comparing it with the one or two entries its hash leads to.
class PackedWordSet {
public:
    // The block for `words`, stamped with `sourceDigest`.
    static QByteArray pack(const QSet<QString>& words, std::uint64_t sourceDigest);
    // A set over a block made by `pack` on a machine of the same kind (`owner`
    // keeps the bytes alive). Nothing when the block is not such a pack,
    // carries another digest or is damaged: the block is checked whole, so a
    // set that is made never reads outside its block.
    static std::optional<PackedWordSet> open(
        std::shared_ptr<const void> owner, const char* data, std::size_t size, std::uint64_t sourceDigest);

    bool contains(QStringView word) const;
    // The same for a word whose PackedWordHash is `hash`.
    bool contains(QStringView word, const PackedWordHash& hash) const;
    // Whether the lower case of `word`, plain ASCII, is in the set, where
    // `lowerHash` is the PackedWordHash of that lower case.
    bool containsLowerOf(QStringView word, const PackedWordHash& lowerHash) const;
    // False when no word of `length` plain ASCII units starting with
    // `start` (its first eight units at most, a byte each, the first
    // lowest) is in the set: most words outside it are told so without
    // being hashed.
    bool mayHoldAscii(std::uint64_t start, std::size_t length) const
    {
        const std::size_t bit = asciiBit(start, length) & m_asciiBitMask;
        return (m_asciiBits[bit / 64] >> (bit % 64)) & 1;
    }
    std::size_t size() const { return m_count; }
    // Every word, as a set of its own.
    QSet<QString> toSet() const;

private:
    struct Slot {
        std::uint32_t offset; // in the pool, in UTF-16 units
        std::uint32_t length; // 0 for an empty slot
    };
    static std::size_t asciiBit(std::uint64_t start, std::size_t length)
    {
        return std::size_t(((start ^ (length * 0xff51afd7ed558ccdull)) * 0x9E3779B97F4A7C15ull) >> 32);
    }
    std::shared_ptr<const void> m_owner;
    // A bit for each word of plain ASCII, by asciiBit; a set made otherwise than from a pack has one word
    // with every bit set, so that every word may be in it.
    static constexpr std::uint64_t kEveryWord = ~std::uint64_t(0);
    const std::uint64_t* m_asciiBits = &kEveryWord;
    std::size_t m_asciiBitMask = 0; // the bits less one, a power of two less one
    const char16_t* m_pool = nullptr;
    const Slot* m_slots = nullptr;
    std::size_t m_slotCount = 0;
    std::size_t m_count = 0;
};

inline bool PackedWordSet::containsLowerOf(QStringView word, const PackedWordHash& lowerHash) const
{
    if (word.isEmpty() || m_slotCount == 0)
        return false;
    const std::size_t mask = m_slotCount - 1;
    const char16_t* in = word.utf16();
    for (std::size_t slot = lowerHash.value() & mask;; slot = (slot + 1) & mask) {
        const Slot& s = m_slots[slot];
        if (s.length == 0)
            return false;
        if (s.length != std::size_t(word.size()))
            continue;
        const char16_t* listed = m_pool + s.offset;
        std::size_t i = 0;
        while (i < s.length && listed[i] == (in[i] >= u'A' && in[i] <= u'Z' ? char16_t(in[i] + 32) : in[i]))
            ++i;
        if (i == s.length)
            return true;
    }
}

} // namespace veilbrook
