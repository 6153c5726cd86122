#include "Support/NameLexiconSupport.h"
#include "VeilbrookPlatform/NameLexicon.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace veilbrook {
namespace {

bool misspelling(const NameLexicon& lexicon, const char16_t* word)
{
    return lexicon.isMisspelling(std::u16string_view(word));
}

TEST(NameLexicon, TellsAMisspellingOfAListedWordFromANameOfNoList)
{
    const auto lexicon = testing::shippedNameLexicon();
    // A letter swapped, left out, added or changed, in ordinary and clinical words.
    for (const char16_t* word : { u"recieved", u"seperate", u"reveiw", u"theraputic", u"neurovasular", u"acheived",
             u"cholecystits", u"recomend" })
        EXPECT_TRUE(misspelling(*lexicon, word)) << QString::fromStdU16String(word).toStdString();
    // Listed words and names are none; nor are names of no list far from any word, or short words.
    for (const char16_t* word : { u"received", u"separate", u"archer", u"okonkwo", u"adaeze", u"zorblaxic", u"lasx" })
        EXPECT_FALSE(misspelling(*lexicon, word)) << QString::fromStdU16String(word).toStdString();
}

TEST(NameLexicon, AnUnindexedLexiconHasNoMisspellings)
{
    NameLexicon lexicon;
    lexicon.add(u"separate", NameLexicon::commonWord);
    EXPECT_FALSE(lexicon.isMisspelling(u"seperate"));
    lexicon.indexMisspellings();
    EXPECT_TRUE(lexicon.isMisspelling(u"seperate"));
    // A packed lexicon keeps its index.
    const QByteArray packed = lexicon.pack(7);
    auto block = std::shared_ptr<char[]>(new char[std::size_t(packed.size()) + 8]);
    char* aligned = block.get() + (8 - reinterpret_cast<std::uintptr_t>(block.get()) % 8) % 8;
    std::memcpy(aligned, packed.constData(), std::size_t(packed.size()));
    const auto read = NameLexicon::fromPack(block, aligned, std::size_t(packed.size()), 7);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->isMisspelling(u"seperate"));
    EXPECT_FALSE(read->isMisspelling(u"separate"));
}

} // namespace
} // namespace veilbrook
