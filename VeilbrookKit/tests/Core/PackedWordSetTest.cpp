#include "Core/PackedResource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace veilbrook {
namespace {

// The block is copied into 8-byte aligned memory, as a mapped file would be.
std::shared_ptr<std::uint64_t[]> aligned(const QByteArray& bytes)
{
    std::shared_ptr<std::uint64_t[]> out(new std::uint64_t[std::size_t(bytes.size()) / 8 + 1]());
    std::memcpy(out.get(), bytes.constData(), std::size_t(bytes.size()));
    return out;
}

std::optional<PackedWordSet> opened(const QByteArray& bytes, std::uint64_t digest)
{
    const auto memory = aligned(bytes);
    return PackedWordSet::open(memory, reinterpret_cast<const char*>(memory.get()), std::size_t(bytes.size()), digest);
}

const QSet<QString> kWords { QStringLiteral("anna"), QStringLiteral("jo"), QStringLiteral("zoë"),
    QStringLiteral("søren"), QStringLiteral("o'brien"), QStringLiteral("maximiliane"), QStringLiteral("李"),
    QStringLiteral("𝒶𝒷") };

std::uint64_t digestOf(const char* data, std::size_t size)
{
    ResourceDigest digest;
    digest.addBytes(data, size);
    return digest.value();
}

// Sizes on each side of the 32-byte lanes and the 8-byte words; every byte
// and the length count, wherever the bytes lie in memory.
TEST(ResourceDigest, EveryByteAndTheLengthCountAtAnyAlignment)
{
    for (std::size_t size : { 0, 1, 7, 8, 9, 31, 32, 33, 40, 64, 100 }) {
        std::string bytes(size + 1, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 37 + 11);
        const char* data = bytes.data() + 1; // not aligned to a word
        const std::uint64_t digest = digestOf(data, size);
        const std::string copy(data, size);
        EXPECT_EQ(digestOf(copy.data(), size), digest) << size;
        if (size > 0) {
            EXPECT_NE(digestOf(data, size - 1), digest) << size;
        }
        for (std::size_t at = 0; at < size; ++at) {
            std::string changed = copy;
            changed[at] = static_cast<char>(changed[at] ^ 0x01);
            EXPECT_NE(digestOf(changed.data(), size), digest) << size << " at " << at;
        }
    }
}

// A digest over many pieces, as of a list of rules or files: what came first
// counts as much as what came last, whatever the pieces' sizes.
TEST(ResourceDigest, EveryPieceCountsHoweverManyFollow)
{
    const auto digestOfPieces = [](const std::string& first) {
        ResourceDigest digest;
        digest.addBytes(first.data(), first.size());
        for (int i = 0; i < 200; ++i) {
            const std::string piece = i % 3 == 0 ? std::string("a rule's pattern, long enough for the lanes: \\d{9}")
                                                 : std::string(std::size_t(i % 3 - 1), 'i');
            digest.addBytes(piece.data(), piece.size());
            digest.addBytes("", 1);
        }
        return digest.value();
    };
    for (const char* first : { "", "x", "MRN[:#]?\\s*\\d{6,10}", "a first piece of thirty-two bytes or more" })
        EXPECT_NE(digestOfPieces(first), digestOfPieces(std::string(first) + "!")) << first;
}

TEST(PackedWordSet, FindsExactlyTheWordsItWasMadeFrom)
{
    const auto set = opened(PackedWordSet::pack(kWords, 42), 42);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->size(), std::size_t(kWords.size()));
    for (const QString& word : kWords)
        EXPECT_TRUE(set->contains(word)) << word.toStdString();
    for (const char16_t* other : { u"", u"ann", u"annas", u"Anna", u"zoe", u"j", u"𝒶" })
        EXPECT_FALSE(set->contains(QStringView(other))) << QString::fromUtf16(other).toStdString();
    EXPECT_EQ(set->toSet(), kWords);

    // Plain ASCII words looked up by their lower case, hashed as they are read.
    const auto lowerHash = [](QStringView word) {
        PackedWordHash hash;
        for (const QChar c : word)
            hash.add(c.toLower().unicode());
        return hash;
    };
    for (const char16_t* listed : { u"anna", u"Anna", u"ANNA", u"jO", u"O'Brien" })
        EXPECT_TRUE(set->containsLowerOf(QStringView(listed), lowerHash(QStringView(listed))))
            << QString::fromUtf16(listed).toStdString();
    for (const char16_t* other : { u"", u"Ann", u"Annas", u"Anja", u"J", u"O'Brian", u"Jo-" })
        EXPECT_FALSE(set->containsLowerOf(QStringView(other), lowerHash(QStringView(other))))
            << QString::fromUtf16(other).toStdString();

    // Every word of plain ASCII passes the quick test by its first eight units and length, so none is lost
    // before it is looked up.
    const auto start = [](QStringView word) {
        std::uint64_t out = 0;
        for (qsizetype k = 0; k < word.size() && k < 8; ++k)
            out |= std::uint64_t(word[k].unicode()) << (8 * k);
        return out;
    };
    for (const char16_t* listed : { u"anna", u"jo", u"o'brien", u"maximiliane" })
        EXPECT_TRUE(set->mayHoldAscii(start(QStringView(listed)), QStringView(listed).size()))
            << QString::fromUtf16(listed).toStdString();

    const auto empty = opened(PackedWordSet::pack({}, 1), 1);
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->contains(u"anna"));
}

// A block made from other lists, cut short or damaged is refused whole, so the
// words are read from the lists instead; it is never read outside its bytes.
TEST(PackedWordSet, RefusesAnotherDigestAndDamagedBlocks)
{
    const QByteArray good = PackedWordSet::pack(kWords, 42);
    EXPECT_FALSE(opened(good, 43));
    EXPECT_FALSE(opened(good.left(good.size() - 2), 42));
    EXPECT_FALSE(opened(good.left(20), 42));
    EXPECT_FALSE(opened(good + QByteArray(8, '\0'), 42));

    const auto patched = [&](std::size_t at, std::uint64_t value, std::size_t width) {
        QByteArray bytes = good;
        std::memcpy(bytes.data() + at, &value, width);
        return bytes;
    };
    constexpr std::size_t header = 48; // magic, digest, count, slots, pool units, ASCII bit words
    EXPECT_FALSE(opened(patched(0, 0x58, 1), 42)); // magic
    EXPECT_FALSE(opened(patched(16, 3, 8), 42)); // fewer words than the table holds
    EXPECT_FALSE(opened(patched(24, 48, 8), 42)); // a table size that is no power of two
    EXPECT_FALSE(opened(patched(40, 3, 8), 42)); // ASCII bits in words that are no power of two
    EXPECT_FALSE(opened(patched(40, 1u << 20, 8), 42)); // more ASCII bits than the block holds
    EXPECT_FALSE(opened(patched(40, 0, 8), 42)); // none
    // The first used slot pointed past the end of the pool.
    QByteArray bytes = good;
    for (std::size_t at = header;; at += 8) {
        std::uint32_t length = 0;
        std::memcpy(&length, bytes.constData() + at + 4, 4);
        if (length == 0)
            continue;
        const std::uint32_t offset = 1u << 30;
        std::memcpy(bytes.data() + at, &offset, 4);
        break;
    }
    EXPECT_FALSE(opened(bytes, 42));

    const auto memory = aligned(good);
    EXPECT_FALSE(PackedWordSet::open(memory, reinterpret_cast<const char*>(memory.get()) + 1, 0, 42));
    EXPECT_FALSE(PackedWordSet::open(nullptr, nullptr, 0, 42));
}

} // namespace
} // namespace veilbrook
