#include "VeilbrookPlatform/Error.h"
#include "VeilbrookPlatform/NameLexicon.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace veilbrook;

namespace {

NameLexicon smallLexicon()
{
    NameLexicon lexicon;
    lexicon.add(u"Marisol", NameLexicon::givenName);
    lexicon.add(u"Grace", NameLexicon::ambiguousGivenName | NameLexicon::commonWord);
    lexicon.add(u"Quintero", NameLexicon::surname);
    lexicon.add(u"Zoë", NameLexicon::givenName);
    lexicon.add(u"New Brunswick", NameLexicon::place);
    return lexicon;
}

std::shared_ptr<const NameLexicon> read(const QByteArray& bytes, std::uint64_t digest)
{
    auto block = std::shared_ptr<std::uint64_t[]>(new std::uint64_t[std::size_t(bytes.size()) / 8 + 1]);
    std::memcpy(block.get(), bytes.constData(), std::size_t(bytes.size()));
    return NameLexicon::fromPack(block, reinterpret_cast<const char*>(block.get()), std::size_t(bytes.size()), digest);
}

} // namespace

TEST(NameLexiconPack, ReadsBackEveryWordAndPhraseWithItsKinds)
{
    const NameLexicon original = smallLexicon();
    const auto packed = read(original.pack(42), 42);
    ASSERT_TRUE(packed);
    for (const char16_t* word : { u"marisol", u"grace", u"quintero", u"zoë", u"unknown", u"" })
        EXPECT_EQ(packed->kinds(word), original.kinds(word)) << std::u16string_view(word).size();
    EXPECT_TRUE(packed->isPlacePhrase(u"new brunswick"));
    EXPECT_FALSE(packed->isPlacePhrase(u"new york"));
}

// Phrases live in a table that grows as they are added; every listed phrase's first word opens a phrase, built
// and read back, so the tagger never passes over a listed place.
TEST(NameLexiconPack, FindsEveryPhraseAndItsOpenerAfterGrowingAndReadingBack)
{
    NameLexicon built;
    std::vector<std::u16string> phrases;
    for (int i = 0; i < 300; ++i) {
        const std::u16string number = QString::number(i).toStdU16String();
        phrases.push_back(u"são " + number + u" do sul");
        phrases.push_back(u"port" + number + u" harbour");
    }
    for (const std::u16string& phrase : phrases)
        built.add(QString::fromStdU16String(phrase), NameLexicon::place);
    built.add(QStringLiteral("Port7 Harbour"), NameLexicon::properNoun); // kinds add up, no second entry
    built.add(QStringLiteral("Old Town"), NameLexicon::properNoun); // listed, but no place
    const auto packed = read(built.pack(5), 5);
    ASSERT_TRUE(packed);
    for (const NameLexicon* lexicon : { static_cast<const NameLexicon*>(&built), packed.get() }) {
        for (const std::u16string& phrase : phrases) {
            EXPECT_TRUE(lexicon->isPlacePhrase(phrase)) << QString::fromStdU16String(phrase).toStdString();
            const std::u16string_view opener = std::u16string_view(phrase).substr(0, phrase.find(u' '));
            EXPECT_TRUE(lexicon->mayOpenPhrase(NameLexicon::hash(opener)));
        }
        EXPECT_TRUE(lexicon->isPlacePhrase(u"port7 harbour"));
        EXPECT_FALSE(lexicon->isPlacePhrase(u"old town"));
        EXPECT_FALSE(lexicon->isPlacePhrase(u"port7 harbou"));
        EXPECT_FALSE(lexicon->isPlacePhrase(u"são 1 do"));
    }
    EXPECT_FALSE(NameLexicon().mayOpenPhrase(NameLexicon::hash(u"new")));
}

TEST(NameLexiconPack, RefusesAnotherDigestAndDamagedBlocks)
{
    const QByteArray bytes = smallLexicon().pack(42);
    EXPECT_FALSE(read(bytes, 43));
    EXPECT_FALSE(read(bytes.left(bytes.size() / 2), 42));
    EXPECT_FALSE(read(QByteArray(64, 'x'), 42));
    EXPECT_FALSE(NameLexicon::fromPack(nullptr, nullptr, 0, 42));
}

// Slots and entries are checked where they are read: a pack whose tables
// point anywhere answers "unknown" instead of reading outside them.
TEST(NameLexiconPack, DamagedTablesAnswerUnknownWithoutReadingOutside)
{
    QByteArray bytes = smallLexicon().pack(7);
    // The entries and slots lie between the header and pool (72 + 48 bytes:
    // 23 characters) and the phrase (8 + 32 bytes at the end).
    for (qsizetype i = 120; i < bytes.size() - 40; ++i)
        bytes[i] = char(0xEE);
    const auto packed = read(bytes, 7);
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->kinds(u"marisol"), 0);
    EXPECT_EQ(packed->kinds(u"quintero"), 0);
    EXPECT_TRUE(packed->isPlacePhrase(u"new brunswick"));
}

TEST(NameLexiconPack, AddingToAPackedLexiconKeepsWhatItHeld)
{
    auto packed = std::const_pointer_cast<NameLexicon>(read(smallLexicon().pack(1), 1));
    ASSERT_TRUE(packed);
    packed->add(u"Odile", NameLexicon::givenName);
    EXPECT_EQ(packed->kinds(u"odile"), NameLexicon::givenName);
    EXPECT_EQ(packed->kinds(u"quintero"), NameLexicon::surname);
    EXPECT_TRUE(packed->isPlacePhrase(u"new brunswick"));
}

// Many words of one length, so that slots share their tag and length and only the stored word tells them apart;
// kinds added to a word already held add up in the table that answers and in the entries a grown or packed table
// is rebuilt from.
TEST(NameLexiconPack, TellsManyWordsOfOneLengthApartBuiltPackedAndAddedTo)
{
    NameLexicon built;
    auto wordOf = [](int i) { return QStringLiteral("w%1").arg(i, 5, 10, QLatin1Char('0')); };
    auto kindsOf = [](int i) { return std::uint8_t(1u << (i % 8)); };
    for (int i = 0; i < 6000; ++i)
        built.add(wordOf(i), kindsOf(i));
    for (int i = 0; i < 6000; i += 7)
        built.add(wordOf(i).toUpper(), NameLexicon::place);
    auto packed = std::const_pointer_cast<NameLexicon>(read(built.pack(3), 3));
    ASSERT_TRUE(packed);
    auto expected = [&](int i) { return std::uint8_t(kindsOf(i) | (i % 7 == 0 ? NameLexicon::place : 0)); };
    for (const NameLexicon* lexicon :
        { static_cast<const NameLexicon*>(&built), static_cast<const NameLexicon*>(packed.get()) }) {
        for (int i = 0; i < 6000; ++i)
            ASSERT_EQ(lexicon->kinds(wordOf(i).toStdU16String()), expected(i)) << i;
        for (int i = 6000; i < 9000; ++i)
            ASSERT_EQ(lexicon->kinds(wordOf(i).toStdU16String()), 0) << i;
        EXPECT_EQ(lexicon->kinds(u"w0000"), 0);
        EXPECT_EQ(lexicon->kinds(u"w000000"), 0);
    }
    // Added to after reading: the word's entry is found among the pack's, and a regrown table keeps every word.
    packed->add(u"w00001", NameLexicon::surname);
    for (int i = 6000; i < 7000; ++i)
        packed->add(wordOf(i), NameLexicon::givenName);
    EXPECT_EQ(packed->kinds(u"w00001"), expected(1) | NameLexicon::surname);
    for (int i = 0; i < 7000; ++i)
        ASSERT_EQ(packed->kinds(wordOf(i).toStdU16String()),
            i < 6000 ? expected(i) | (i == 1 ? NameLexicon::surname : 0) : NameLexicon::givenName)
            << i;
}

// A word longer than a slot can tell is refused rather than held under a wrong length.
TEST(NameLexiconPack, RefusesAWordLongerThanASlotHolds)
{
    NameLexicon lexicon;
    EXPECT_THROW(lexicon.add(QString(70000, u'a'), NameLexicon::surname), Error);
    lexicon.add(QString(65535, u'b'), NameLexicon::surname);
    EXPECT_EQ(lexicon.kinds(std::u16string(65535, u'b')), NameLexicon::surname);
    EXPECT_EQ(lexicon.kinds(std::u16string(65535 + 1, u'b')), 0);
}
