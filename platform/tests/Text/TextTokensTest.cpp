#include "Text/TextTokens.h"

#include "Text/AddressVocabulary.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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

// A word's case is that of its UTF-16 units read one by one: accented and
// title-case letters count, the halves of a capital outside the basic plane
// do not, nor do apostrophes and combining marks.
TEST(TextTokens, WordsKnowTheCaseOfTheirUnits)
{
    const QString text = QString::fromUtf16(u"McPherson d'Ouchy \u00C9COLE \u00E9cole \u01C5emal \U0001D400bc "
                                            u"\U0001D400BC x\u0301Y 3rd \u0391\u0393\u039B\u0391 o'NEIL \u00DF");
    const TextTokens tokens(text);
    int words = 0;
    for (qsizetype i = 0; i < tokens.count(); ++i) {
        if (!tokens.isWord(i))
            continue;
        ++words;
        const QStringView w = tokens.view(i);
        const auto any = [&w](auto test) { return std::any_of(w.begin(), w.end(), test); };
        const std::string shown = w.toString().toStdString();
        EXPECT_EQ(tokens.isCapitalised(i), w.front().isUpper()) << shown;
        EXPECT_EQ(tokens.isUpperCase(i), !any([](QChar c) { return c.isLower(); })) << shown;
        EXPECT_EQ(tokens.hasUpper(i), any([](QChar c) { return c.isUpper(); })) << shown;
        EXPECT_EQ(tokens.hasCapital(i), any([](QChar c) { return c.isUpper() || c.isTitleCase(); })) << shown;
    }
    EXPECT_EQ(words, 12);
    // "\U0001D400BC" has capitals only beyond its first letter; "\U0001D400bc" none a unit shows.
    EXPECT_FALSE(tokens.isCapitalised(10));
    EXPECT_TRUE(tokens.hasUpper(12));
    EXPECT_FALSE(tokens.hasCapital(10));
    EXPECT_TRUE(tokens.hasCapital(8)); // title case
}

// Tokens cover the text end to end, each ending where the next starts, and
// keep their kind and every case bit together, up to the text's last unit:
// a pair outside the basic plane, a CR LF pair, a blank run as long as the
// text, blanks and line breaks beyond ASCII, a word with all four case bits.
TEST(TextTokens, TokensCoverTheTextToItsLastUnit)
{
    using K = Token::Kind;
    const struct {
        QString text;
        std::vector<K> kinds;
    } cases[] = {
        { QString(), {} },
        { QString(100000, u' '), { K::space } },
        { QStringLiteral("a\r\n"), { K::word, K::newline } },
        // A lower-case word that runs to the end of the text, and one before
        // a last unit of another kind.
        { QStringLiteral("ab  cd"), { K::word, K::space, K::word } },
        { QStringLiteral("ab cd e!"), { K::word, K::space, K::word, K::space, K::word, K::punct } },
        { QString::fromUtf16(u"12 \U0001F600"), { K::number, K::space, K::punct } },
        { QString::fromUtf16(u"x A\u01C5a"), { K::word, K::space, K::word } },
        { QStringLiteral("\r\r\n.a1"), { K::newline, K::newline, K::punct, K::word, K::number } },
        { QString::fromUtf16(u"l\u2019a\u00A0\u2028o'B\t\u00E9\u0085-"),
            { K::word, K::space, K::newline, K::word, K::space, K::word, K::newline, K::punct } },
        // More tokens than are gathered at once.
        { QStringLiteral("a ").repeated(300),
            [] {
                std::vector<K> kinds;
                for (int k = 0; k < 300; ++k)
                    kinds.insert(kinds.end(), { K::word, K::space });
                return kinds;
            }() },
    };
    for (const auto& c : cases) {
        const TextTokens tokens(c.text);
        const std::string shown = c.text.left(20).toStdString();
        ASSERT_EQ(tokens.count(), qsizetype(c.kinds.size())) << shown;
        qsizetype at = 0;
        for (qsizetype i = 0; i < tokens.count(); ++i) {
            const Token t = tokens[i];
            EXPECT_EQ(t.kind, c.kinds[size_t(i)]) << shown << " token " << i;
            EXPECT_EQ(t.start, at) << shown << " token " << i;
            EXPECT_GT(t.end, t.start) << shown << " token " << i;
            EXPECT_EQ(tokens.view(i), QStringView(c.text).sliced(t.start, t.size())) << shown << " token " << i;
            at = t.end;
        }
        EXPECT_EQ(at, c.text.size()) << shown;
        EXPECT_FALSE(tokens.valid(tokens.count()));
    }
    const TextTokens cased(cases[6].text);
    EXPECT_EQ(cased[2].cases, Token::firstUpper | Token::upper | Token::title | Token::lower);
    EXPECT_EQ(cased[0].cases, Token::lower);
    EXPECT_EQ(cased[1].cases, 0);
}

// A run of lower-case letters is read several units at a time while enough
// are left: it ends at the first other unit, whether within those units, at
// their edge or past them, and at the text's end, however close that is; a
// letter just past 'z' or before 'a' ends it too.
TEST(TextTokens, LowerCaseRunsEndAtTheirLastLetter)
{
    for (const QChar first : { QChar(u'a'), QChar(u'Q') }) {
        for (int length = 0; length <= 20; ++length) {
            for (const QString& after : { QString(), QStringLiteral("{"), QStringLiteral("`"), QStringLiteral(". "),
                     QStringLiteral(" ab.cdefghijk") }) {
                QString run;
                for (int k = 0; k < length; ++k)
                    run.append(QChar(u'a' + (k * 7) % 26));
                const QString text = QString(first) + run + after;
                const TextTokens tokens(text);
                const std::string shown = text.toStdString();
                ASSERT_GE(tokens.count(), 1) << shown;
                EXPECT_EQ(tokens[0].kind, Token::Kind::word) << shown;
                EXPECT_EQ(tokens[0].end, length + 1) << shown;
                const int upper = first.isUpper() ? Token::firstUpper | Token::upper : 0;
                const int lower = first.isLower() || length > 0 ? Token::lower : 0;
                EXPECT_EQ(tokens[0].cases, upper | lower) << shown;
                EXPECT_EQ(tokens.count() == 1, after.isEmpty()) << shown;
            }
        }
    }
}

// Words are looked up in a list as the text is cut: each word whose length
// and first and last units (lower-cased beyond ASCII) the list's shapes hold,
// and only those, is asked for its code; those with one are kept, in order,
// across the batches the tokens are gathered in. Words before a blank or
// not, with an apostrophe or letters beyond ASCII, and words whose length
// matches only modulo the sixteen the shapes tell apart are among them.
TEST(TextTokens, WordsAreLookedUpInAListAsTheTextIsCut)
{
    struct Listed final : WordCodes {
        Listed()
        {
            for (const std::u16string_view w : { u"march", u"\u00E9t\u00E9", u"o'neil", u"ab" })
                listShapes.add(w);
        }
        const WordShapes& shapes() const override { return listShapes; }
        std::uint16_t code(QStringView word, char16_t first, char16_t last) const override
        {
            asked.push_back(word.toString());
            // ASCII as it is (the shapes keep the bits its case leaves alone), other units lower-cased.
            const auto shaped = [](QChar c) { return c.unicode() < 0x80 ? c.unicode() : c.toLower().unicode(); };
            EXPECT_EQ(first, shaped(word.front()));
            EXPECT_EQ(last, shaped(word.back()));
            const QString lower = word.toString().toLower();
            return lower == u"march" || lower == u"o'neil" ? std::uint16_t(word.size()) : 0;
        }
        WordShapes listShapes;
        mutable QStringList asked;
    };
    const QString line = QString::fromUtf16(u"March, march MARCH mirch mar\u00E7h \u00C9T\u00C9 \u00E9t\u00C9! "
                                            u"O'Neil ab AB 12 a+b mabcdefghijklmnopqrsh -- ");
    for (const int lines : { 1, 60 }) {
        const Listed listed;
        const QString text = line.repeated(lines);
        const TextTokens tokens(text, &listed);
        EXPECT_EQ(tokens.codedBy(), &listed);
        QStringList shaped;
        std::vector<std::pair<std::uint32_t, std::uint16_t>> expected;
        for (qsizetype i = 0; i < tokens.count(); ++i) {
            const QStringView w = tokens.view(i);
            if (!tokens.isWord(i)
                || !listed.listShapes.mayHold(
                    std::size_t(w.size()), w.front().toLower().unicode(), w.back().toLower().unicode()))
                continue;
            shaped.append(w.toString());
            const QString lower = w.toString().toLower();
            if (lower == u"march" || lower == u"o'neil")
                expected.emplace_back(std::uint32_t(i), std::uint16_t(w.size()));
        }
        EXPECT_EQ(listed.asked, shaped);
        EXPECT_EQ(shaped.size(), 11 * lines);
        std::vector<std::pair<std::uint32_t, std::uint16_t>> coded;
        for (const CodedWord& w : tokens.codedWords())
            coded.emplace_back(w.token, w.code);
        EXPECT_EQ(coded, expected);
        EXPECT_EQ(coded.size(), std::size_t(4 * lines));
    }
    const TextTokens plain(line);
    EXPECT_EQ(plain.codedBy(), nullptr);
    EXPECT_TRUE(plain.codedWords().empty());
}

// A line without an upper-case letter in any word is caseless up to and with
// its line break, however many tokens it has; a title-case letter or a
// capital in a number's line does not count, and the case bits of its words
// stay as they are.
TEST(TextTokens, TokensKnowWhetherTheirLineHasACapital)
{
    const QString longLine = QStringLiteral("a ").repeated(200);
    const struct {
        QString text;
        std::vector<bool> caseless; // per line, counted by its line breaks
    } cases[] = {
        { QStringLiteral("abc def\nGhi jkl\r\n\n123 x\nlast"), { true, false, true, true, true } },
        { QString::fromUtf16(u"\u01C5a b\nX"), { true, false } },
        { longLine + QStringLiteral("B\n") + longLine, { false, true } },
        { QStringLiteral("\n"), { true } },
    };
    for (const auto& c : cases) {
        const TextTokens tokens(c.text);
        std::size_t line = 0;
        for (qsizetype i = 0; i < tokens.count(); ++i) {
            ASSERT_LT(line, c.caseless.size()) << c.text.left(20).toStdString();
            EXPECT_EQ(tokens.onCaselessLine(i), c.caseless[line]) << c.text.left(20).toStdString() << " token " << i;
            if (tokens.isWord(i)) {
                EXPECT_EQ(tokens[i].cases & ~(Token::firstUpper | Token::upper | Token::title | Token::lower), 0);
            }
            if (tokens.isNewline(i))
                ++line;
        }
    }
    EXPECT_FALSE(TextTokens(QStringLiteral("a")).onCaselessLine(1));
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

// One look-up tells every list a word is in, whatever its case.
TEST(AddressVocabulary, ClassesAreTheListsAWordIsIn)
{
    using V = AddressVocabulary;
    const char16_t* words[] = { u"Avenue", u"AVE", u"st", u"St", u"e", u"N", u"north", u"Suite", u"box", u"the", u"of",
        u"Rue", u"Stra\u00DFe", u"STRASSE", u"\u00FAt", u"\u00DAT", u"\u039F\u0394\u038C\u03A3", u"Phone", u"from",
        u"Canada", u"United", u"usa", u"Feldstrasse", u"Main", u"Springfield", u"x", u"" };
    for (const char16_t* w : words) {
        const QString word = QString::fromUtf16(w);
        std::uint16_t expected = 0;
        expected |= V::isStreetSuffix(word) ? V::streetSuffix : 0;
        expected |= V::isStreetPrefix(word) ? V::streetPrefix : 0;
        expected |= V::isCompoundStreet(word) ? V::compoundStreet : 0;
        expected |= V::isUnitDesignator(word) ? V::unitDesignator : 0;
        expected |= V::isDirection(word) ? V::direction : 0;
        expected |= V::isNameParticle(word) ? V::nameParticle : 0;
        expected |= V::isStopWord(word) ? V::stopWord : 0;
        expected |= V::isLabelWord(word) ? V::labelWord : 0;
        EXPECT_EQ(V::classify(word) & ~V::countryStart, expected) << word.toStdString();
    }
    EXPECT_EQ(V::classify(u"AVENUE"), V::streetSuffix | V::streetPrefix);
    EXPECT_EQ(V::classify(u"\u00DAt"), V::streetSuffix);
    // The first words of country names.
    for (const char16_t* w : { u"Canada", u"UNITED", u"usa", u"Viet" })
        EXPECT_TRUE(V::classify(QString::fromUtf16(w)) & V::countryStart) << QString::fromUtf16(w).toStdString();
    EXPECT_FALSE(V::classify(u"States") & V::countryStart);
}

} // namespace
} // namespace veilbrook::detect
