#include "Text/TextTokens.h"

#include "Text/AddressVocabulary.h"

#include <gtest/gtest.h>

namespace veilbrook::detect {
namespace {

// Listed words match a word as a case-insensitive comparison of the text
// does, letters beyond ASCII that fold to ASCII ones included ("ſt" is "st",
// the Kelvin sign is a "k"), whether the list is short or hashed.
TEST(TextTokens, WordListsMatchAsCaseInsensitiveComparison)
{
    const std::initializer_list<const char*> listed = { "st", "strasse", "kcl", "box", "nu" };
    const FoldedWords hashed(listed);
    const QString text = QString::fromUtf16(
        u"St ST \u017Ft \u017FT \u212Acl KCL BOX Box bo boxes \u00D1U STRASSE stra\u00DFe Stra\u017F\u017Fe s t");
    const TextTokens tokens(text);
    int words = 0;
    for (qsizetype i = 0; i < tokens.count(); ++i) {
        if (!tokens.isWord(i))
            continue;
        ++words;
        const QStringView word = tokens.view(i);
        bool expected = false;
        for (const char* w : listed)
            expected = expected || word.compare(QLatin1StringView(w), Qt::CaseInsensitive) == 0;
        EXPECT_EQ(tokens.wordIs(i, listed), expected) << word.toString().toStdString();
        EXPECT_EQ(tokens.wordIs(i, hashed), expected) << word.toString().toStdString();
    }
    EXPECT_EQ(words, 16);
}

TEST(AddressVocabulary, CompoundStreetsEndInAStreetTypeAfterAName)
{
    const struct {
        const char16_t* word;
        bool compound;
    } cases[] = {
        { u"Feldstrasse", true },
        { u"FELDSTRASSE", true },
        { u"Feldstra\u017F\u017Fe", true },
        { u"S\u00F8ndergade", true },
        { u"IT\u00C4V\u00C4YL\u00C4", true },
        { u"Bahnhofweg", true },
        { u"Strasse", false }, // the type alone
        { u"Amweg", false }, // too short a name before it
        { u"Feldstrassen", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(AddressVocabulary::isCompoundStreet(QString::fromUtf16(c.word)), c.compound)
            << QString::fromUtf16(c.word).toStdString();
}

} // namespace
} // namespace veilbrook::detect
