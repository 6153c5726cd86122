#include "Names/ShapeMemo.h"

#include "VeilbrookPlatform/NameLexicon.h"

#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veilbrook::nametagging {
namespace {

std::shared_ptr<const NameLexicon> freshLexicon()
{
    return std::make_shared<const NameLexicon>();
}

// A shape told apart from others by its key alone.
WordShape shapeKeyed(std::uint32_t key)
{
    WordShape shape;
    shape.cueOrKey = key;
    return shape;
}

// Asks `memo` for the shape of `word`: the one remembered, else `made`, which is then remembered. Gives the shape
// and whether it was made. The word is read in a buffer with room after it, as words are read in a text, and
// once more with nothing readable after its end.
std::pair<WordShape, bool> shapeIn(ShapeMemo& memo, std::u16string_view word, std::uint32_t made, bool roomAfter = true)
{
    std::u16string buffer(word);
    buffer.append(16, u' ');
    const std::u16string_view in(buffer.data(), word.size());
    bool wasMade = false;
    const WordShape shape = memo.shape(in, roomAfter ? buffer.data() + buffer.size() : in.data() + in.size(), [&] {
        wasMade = true;
        return shapeKeyed(made);
    });
    return { shape, wasMade };
}

// The shape remembered for `word`, found as the tokeniser finds one by its head, or null.
const WordShape* foundIn(const ShapeMemo& memo, std::u16string_view word)
{
    std::u16string buffer(word);
    buffer.append(16, u' ');
    const std::u16string_view in(buffer.data(), word.size());
    const ShapeMemo::Head head = ShapeMemo::headRead(in);
    return word.size() <= ShapeMemo::kHeadUnits ? memo.findShort(head, word.size()) : memo.findLong(in, head);
}

// Words are remembered by their characters: words that differ in one unit anywhere (in the first four, the next
// four or after them) are remembered apart, whichever comes first, and each is found again by its own entry.
TEST(ShapeMemo, TellsApartWordsThatDifferInOneUnit)
{
    const std::vector<std::pair<std::u16string, std::u16string>> twins = {
        { u"Ola", u"Olb" },
        { u"Orla", u"Orlb" },
        { u"Orlaq", u"Prlaq" },
        { u"Orlaquis", u"Orlaquia" },
        { u"Orlaquist", u"Orlaquisz" },
        { u"Orlaquistova", u"Orlaquistovb" },
        { u"Orlaquistovaz", u"Orlaquistovbz" },
    };
    for (const auto& [name, word] : twins)
        for (const bool nameFirst : { true, false }) {
            const std::u16string& first = nameFirst ? name : word;
            const std::u16string& second = nameFirst ? word : name;
            const std::string label = QString::fromStdU16String(first).toStdString();
            ShapeMemo& memo = ShapeMemo::forLexicon(freshLexicon());
            EXPECT_EQ(foundIn(memo, first), nullptr) << label;
            EXPECT_TRUE(shapeIn(memo, first, 1).second) << label;
            const auto [secondShape, secondMade] = shapeIn(memo, second, 2);
            EXPECT_TRUE(secondMade) << label;
            EXPECT_EQ(secondShape.key(), 2u) << label;
            for (const bool roomAfter : { true, false }) {
                const auto [again, madeAgain] = shapeIn(memo, first, 3, roomAfter);
                EXPECT_FALSE(madeAgain) << label;
                EXPECT_EQ(again.key(), 1u) << label;
                EXPECT_EQ(shapeIn(memo, second, 3, roomAfter).first.key(), 2u) << label;
            }
            const WordShape* found = foundIn(memo, first);
            ASSERT_NE(found, nullptr) << label;
            EXPECT_EQ(found->key(), 1u) << label;
            found = foundIn(memo, second);
            ASSERT_NE(found, nullptr) << label;
            EXPECT_EQ(found->key(), 2u) << label;
        }
}

// The words remembered are bounded: past tens of thousands of distinct words, short and long, the memo starts
// afresh, so a word remembered before is made again, then remembered again.
TEST(ShapeMemo, StartsAfreshOnceFull)
{
    ShapeMemo& memo = ShapeMemo::forLexicon(freshLexicon());
    const std::u16string early = u"Orlaquistova";
    ASSERT_TRUE(shapeIn(memo, early, 1).second);
    ASSERT_FALSE(shapeIn(memo, early, 1).second);
    for (int k = 0; k < 40000; ++k) {
        const QString number = QString::number(k % 2 == 0 ? 1000000 + k : 10000000000LL + k);
        shapeIn(memo, number.toStdU16String(), 7);
    }
    EXPECT_TRUE(shapeIn(memo, early, 2).second);
    EXPECT_EQ(shapeIn(memo, early, 3).first.key(), 2u);
}

// The memo of a thread serves one lexicon at a time: asked for another one, or for a lexicon made anew, it gives
// itself emptied of the words, the opening and the ending it remembered; asked again for the same one, it keeps
// them.
TEST(ShapeMemo, EmptiesItselfForAnotherLexicon)
{
    const std::shared_ptr<const NameLexicon> first = freshLexicon();
    const std::u16string word = u"Orla";
    const auto rememberAll = [&](ShapeMemo& memo) {
        shapeIn(memo, word, 1);
        ShapeMemo::Opening opening;
        opening.text = u"Dear ";
        memo.remember(std::move(opening));
        ShapeMemo::Ending ending;
        ending.text = u" wrote.";
        memo.rememberEnding(std::move(ending));
    };
    rememberAll(ShapeMemo::forLexicon(first));
    ShapeMemo& same = ShapeMemo::forLexicon(first);
    EXPECT_NE(foundIn(same, word), nullptr);
    EXPECT_NE(same.opening(u"Dear "), nullptr);
    EXPECT_NE(same.ending(u" wrote."), nullptr);
    EXPECT_EQ(same.opening(u"Dear"), nullptr);

    const std::shared_ptr<const NameLexicon> second = freshLexicon();
    ShapeMemo& other = ShapeMemo::forLexicon(second);
    EXPECT_EQ(foundIn(other, word), nullptr);
    EXPECT_EQ(other.opening(u"Dear "), nullptr);
    EXPECT_EQ(other.ending(u" wrote."), nullptr);
}

// The words kept of a text read as written serve that text alone, once: not a text of other units or of another
// length, and not the same text a second time.
TEST(ShapeMemo, GivesTheWordsKeptOfATextToThatTextOnce)
{
    ShapeMemo& memo = ShapeMemo::forLexicon(freshLexicon());
    const QString text = QStringLiteral("Mary Jones left.");
    const std::vector<Word> words(3);
    const struct {
        QString asked;
        bool given;
    } cases[] = {
        { text, true },
        { QString(text.data(), text.size()), true }, // the same units elsewhere
        { QStringLiteral("Mary Jonas left."), false },
        { QStringLiteral("Mary Jones left"), false },
    };
    for (const auto& c : cases) {
        memo.keepWritten(text, std::vector<Word>(words));
        const auto taken = memo.takeWritten(c.asked);
        EXPECT_EQ(taken.has_value(), c.given) << c.asked.toStdString();
        if (taken) {
            EXPECT_EQ(taken->size(), words.size());
        }
        EXPECT_FALSE(memo.takeWritten(c.asked)) << c.asked.toStdString();
    }
}

} // namespace
} // namespace veilbrook::nametagging
