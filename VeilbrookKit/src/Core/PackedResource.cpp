#include "Core/PackedResource.h"

#include "VeilbrookKit/Error.h"

#include <QFile>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace veilbrook {

MappedFile::MappedFile(void* data, std::size_t size)
    : m_data(data)
    , m_size(size)
{
}

MappedFile::~MappedFile()
{
    munmap(m_data, m_size);
}

std::shared_ptr<const MappedFile> MappedFile::open(const QString& path, bool populate)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info { };
    void* data = MAP_FAILED;
    std::size_t size = 0;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        size = static_cast<std::size_t>(info.st_size);
        data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | (populate ? MAP_POPULATE : 0), fd, 0);
    }
    ::close(fd);
    if (data == MAP_FAILED)
        return nullptr;
    return std::shared_ptr<const MappedFile>(new MappedFile(data, size));
}

namespace {

std::uint64_t wordAt(const char* at)
{
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

} // namespace

void ResourceDigest::addBytes(const char* data, std::size_t size)
{
    // FNV-1a over 8-byte words in four interleaved lanes (independent
    // multiplies, so the processor runs them side by side), then the lanes
    // and the length folded in. Each step is one-to-one in the state, so a
    // change to any one word always changes the digest. The lanes are named
    // one by one so that they stay in registers. Only the first lane starts
    // from the state: lanes that all started from it would cancel it out when
    // folded, and the digest of many short pieces would forget all but the
    // last few.
    constexpr std::uint64_t prime = 0x100000001b3ull;
    std::uint64_t a = m_hash;
    std::uint64_t b = 0x9e3779b97f4a7c15ull;
    std::uint64_t c = 0xc2b2ae3d27d4eb4full;
    std::uint64_t d = 0x165667b19e3779f9ull;
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        a = (a ^ wordAt(data + i)) * prime;
        b = (b ^ wordAt(data + i + 8)) * prime;
        c = (c ^ wordAt(data + i + 16)) * prime;
        d = (d ^ wordAt(data + i + 24)) * prime;
    }
    std::uint64_t h = a;
    h = (h ^ b) * prime;
    h = (h ^ c) * prime;
    h = (h ^ d) * prime;
    for (; i + 8 <= size; i += 8)
        h = (h ^ wordAt(data + i)) * prime;
    for (; i < size; ++i)
        h = (h ^ static_cast<unsigned char>(data[i])) * prime;
    m_hash = (h ^ size) * prime;
}

Error resourceChangedSinceBuild(const char* what, const QString& path)
{
    return Error(std::string("the ") + what + " (" + path.toStdString()
        + "): changed or damaged since this program was built; reinstall VeilBrook");
}

void ResourceDigest::addFile(const QString& path)
{
    if (const auto mapped = MappedFile::open(path, true)) {
        addBytes(mapped->data(), mapped->size());
        return;
    }
    // Empty, or not mappable: read it the ordinary way.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error("cannot read the resource file " + path.toStdString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFile::NoError)
        throw Error("cannot read the resource file " + path.toStdString());
    addBytes(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

namespace {

// A packed word set: a header, then the slots, the bits of the words of plain
// ASCII, and the character pool (8-byte aligned as mapped).
struct WordSetHeader {
    char magic[8];
    std::uint64_t digest;
    std::uint64_t count;
    std::uint64_t slotCount;
    std::uint64_t poolUnits;
    std::uint64_t asciiBitWords; // 64 bits each, a power of two of them
};

constexpr char kWordSetMagic[8] = { 'V', 'B', 'W', 'O', 'R', 'D', 'S', '3' };

PackedWordHash wordHash(QStringView word)
{
    PackedWordHash h;
    for (const QChar c : word)
        h.add(c.unicode());
    return h;
}

} // namespace

QByteArray PackedWordSet::pack(const QSet<QString>& words, std::uint64_t sourceDigest)
{
    std::size_t slotCount = 64;
    while (slotCount < std::size_t(words.size()) * 2)
        slotCount *= 2;
    std::vector<Slot> table(slotCount, Slot { 0, 0 });
    std::u16string pool;
    std::size_t count = 0;
    for (const QString& word : words) {
        if (word.isEmpty())
            continue; // an empty word is never looked up
        std::size_t slot = wordHash(word).value() & (slotCount - 1);
        while (table[slot].length != 0)
            slot = (slot + 1) & (slotCount - 1);
        table[slot] = { static_cast<std::uint32_t>(pool.size()), static_cast<std::uint32_t>(word.size()) };
        pool.append(reinterpret_cast<const char16_t*>(word.utf16()), std::size_t(word.size()));
        ++count;
    }
    // About eight bits a word, so few words outside the set find theirs set.
    std::size_t asciiBitWords = 1;
    while (asciiBitWords * 64 < std::size_t(words.size()) * 8)
        asciiBitWords *= 2;
    std::vector<std::uint64_t> asciiBits(asciiBitWords, 0);
    for (const QString& word : words) {
        std::uint64_t start = 0;
        bool ascii = !word.isEmpty();
        for (qsizetype k = 0; k < word.size() && ascii; ++k) {
            const char16_t u = word.at(k).unicode();
            ascii = u != 0 && u < 0x80;
            if (k < 8)
                start |= std::uint64_t(u) << (8 * k);
        }
        if (ascii) {
            const std::size_t bit = asciiBit(start, std::size_t(word.size())) & (asciiBitWords * 64 - 1);
            asciiBits[bit / 64] |= std::uint64_t(1) << (bit % 64);
        }
    }
    WordSetHeader header {};
    std::memcpy(header.magic, kWordSetMagic, sizeof header.magic);
    header.digest = sourceDigest;
    header.count = count;
    header.slotCount = slotCount;
    header.poolUnits = pool.size();
    header.asciiBitWords = asciiBitWords;
    QByteArray out(reinterpret_cast<const char*>(&header), sizeof header);
    out.append(reinterpret_cast<const char*>(table.data()), qsizetype(table.size() * sizeof(Slot)));
    out.append(reinterpret_cast<const char*>(asciiBits.data()), qsizetype(asciiBits.size() * sizeof(std::uint64_t)));
    out.append(reinterpret_cast<const char*>(pool.data()), qsizetype(pool.size() * sizeof(char16_t)));
    return out;
}

std::optional<PackedWordSet> PackedWordSet::open(
    std::shared_ptr<const void> owner, const char* data, std::size_t size, std::uint64_t sourceDigest)
{
    static_assert(sizeof(WordSetHeader) % 8 == 0 && sizeof(Slot) == 8);
    WordSetHeader header;
    if (!data || size < sizeof header || reinterpret_cast<std::uintptr_t>(data) % 8 != 0)
        return std::nullopt;
    std::memcpy(&header, data, sizeof header);
    if (std::memcmp(header.magic, kWordSetMagic, sizeof header.magic) != 0 || header.digest != sourceDigest)
        return std::nullopt;
    std::size_t rest = size - sizeof header;
    if (header.slotCount == 0 || (header.slotCount & (header.slotCount - 1)) != 0 || header.count >= header.slotCount
        || header.slotCount > rest / sizeof(Slot))
        return std::nullopt;
    rest -= header.slotCount * sizeof(Slot);
    if (header.asciiBitWords == 0 || (header.asciiBitWords & (header.asciiBitWords - 1)) != 0
        || header.asciiBitWords > rest / sizeof(std::uint64_t))
        return std::nullopt;
    rest -= header.asciiBitWords * sizeof(std::uint64_t);
    if (header.poolUnits != rest / 2 || rest % 2 != 0)
        return std::nullopt;
    PackedWordSet set;
    set.m_slots = reinterpret_cast<const Slot*>(data + sizeof header);
    set.m_asciiBits = reinterpret_cast<const std::uint64_t*>(data + sizeof header + header.slotCount * sizeof(Slot));
    set.m_asciiBitMask = std::size_t(header.asciiBitWords) * 64 - 1;
    set.m_pool = reinterpret_cast<const char16_t*>(set.m_asciiBits + header.asciiBitWords);
    set.m_slotCount = std::size_t(header.slotCount);
    // Every slot must lie in the pool, and the table must hold as many words as
    // it says and an empty slot to end each search.
    std::size_t used = 0;
    for (std::size_t i = 0; i < set.m_slotCount; ++i) {
        const Slot& s = set.m_slots[i];
        if (s.length == 0)
            continue;
        if (s.offset > header.poolUnits || s.length > header.poolUnits - s.offset)
            return std::nullopt;
        ++used;
    }
    if (used != header.count)
        return std::nullopt;
    set.m_count = used;
    set.m_owner = std::move(owner);
    return set;
}

bool PackedWordSet::contains(QStringView word) const
{
    return contains(word, wordHash(word));
}

bool PackedWordSet::contains(QStringView word, const PackedWordHash& hash) const
{
    if (word.isEmpty() || m_slotCount == 0)
        return false;
    const std::size_t mask = m_slotCount - 1;
    for (std::size_t slot = hash.value() & mask;; slot = (slot + 1) & mask) {
        const Slot& s = m_slots[slot];
        if (s.length == 0)
            return false;
        if (s.length == std::size_t(word.size())
            && std::memcmp(m_pool + s.offset, word.utf16(), std::size_t(s.length) * sizeof(char16_t)) == 0)
            return true;
    }
}

QSet<QString> PackedWordSet::toSet() const
{
    QSet<QString> words;
    words.reserve(qsizetype(m_count));
    for (std::size_t i = 0; i < m_slotCount; ++i)
        if (m_slots[i].length != 0)
            words.insert(QString(reinterpret_cast<const QChar*>(m_pool + m_slots[i].offset), m_slots[i].length));
    return words;
}

} // namespace veilbrook
