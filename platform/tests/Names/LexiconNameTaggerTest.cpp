#include "VeilbrookPlatform/LexiconNameTagger.h"

#include "Support/NameLexiconSupport.h"
#include "VeilbrookPlatform/Error.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace veilbrook {
namespace {

struct Tagged {
    NameTag tag;
    QString text;
    friend bool operator==(const Tagged&, const Tagged&) = default;
};

void PrintTo(const Tagged& t, std::ostream* os)
{
    static const char* names[] = { "person", "place", "org", "other", "none" };
    *os << names[static_cast<int>(t.tag)] << ":" << t.text.toStdString();
}

const LexiconNameTagger& tagger()
{
    static const LexiconNameTagger t(testing::shippedNameLexicon());
    return t;
}

std::vector<Tagged> tagged(const QString& text, std::optional<NameTag> only = std::nullopt)
{
    std::vector<Tagged> out;
    for (const NameToken& token : tagger().tokens(text))
        if (token.tag != NameTag::none && (!only || token.tag == *only))
            out.push_back({ token.tag, text.mid(token.start, token.length) });
    return out;
}

std::vector<QString> people(const QString& text)
{
    std::vector<QString> out;
    for (const auto& t : tagged(text, NameTag::personalName))
        out.push_back(t.text);
    return out;
}

using Names = std::vector<QString>;

struct PersonCase {
    const char* text;
    Names expected;
};

class PersonNames : public ::testing::TestWithParam<PersonCase> { };

TEST_P(PersonNames, FindsExactlyThePeople)
{
    const auto& c = GetParam();
    EXPECT_EQ(people(QString::fromUtf8(c.text)), c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Sentences, PersonNames,
    ::testing::Values(
        // Capitalised runs of given names and surnames.
        PersonCase { "Patient John Smith was seen by Dr. Patel today.", { "John Smith", "Patel" } },
        PersonCase { "Fletcher Turcotte's killers were sentenced.", { "Fletcher Turcotte" } },
        // Titles and honorifics, also before ordinary words and across a line break.
        PersonCase { "Mrs. O'Neil reports chest pain.", { "O'Neil" } },
        PersonCase { "For my take on Mrs. Baker, see the notes.", { "Baker" } },
        PersonCase { "Referred to Dr.\nBlack for review.", { "Black" } },
        // Initials, with and without a full stop, and particles.
        PersonCase { "J. Smith signed the form.", { "J. Smith" } },
        PersonCase { "Answer: by Szabina J Gelencsér, go figure", { "Szabina J Gelencsér" } },
        PersonCase { "Ludwig van Beethoven wrote nine symphonies.", { "Ludwig van Beethoven" } },
        PersonCase { "Willemine ten Pas will be talking in the conference", { "Willemine ten Pas" } },
        PersonCase { "Giovanna Rodrigues MD called back.", { "Giovanna Rodrigues MD" } },
        // Context words and labels.
        PersonCase { "Spoke with his wife, Mary, about discharge.", { "Mary" } },
        PersonCase { "my name is lena andersson", { "lena andersson" } },
        PersonCase { "Name:    Iva D. Grusová\nAddress: unknown", { "Iva D. Grusová" } },
        PersonCase { "What's your last name? Magnusson", { "Magnusson" } },
        PersonCase { "Regards,\nTom Baker", { "Tom Baker" } }, PersonCase { "Zuzana: \"Who are you?\"", { "Zuzana" } },
        PersonCase { "She named him Frank", { "Frank" } }, PersonCase { "Don't go to town, Mark!", { "Mark" } },
        PersonCase { "Thursday at 10am with Grace.", { "Grace" } },
        // Lists of names confirm their doubtful members.
        PersonCase { "They had 6: Kateřina, James, Christopher, Jennifer, Emily and Michael.",
            { "Kateřina", "James", "Christopher", "Jennifer", "Emily", "Michael" } },
        PersonCase { "Is there a better song? Park and Mann were precision engineers.", { "Park", "Mann" } },
        // Names unknown to the lexicons, by position and context.
        PersonCase { "Järvilehto began writing as a teenager.", { "Järvilehto" } },
        PersonCase { "Why is Glyceria so impulsive?", { "Glyceria" } },
        // Capitals alone.
        PersonCase { "EMERGENCY CONTACT: MARY JONES", { "MARY JONES" } },
        // No person.
        PersonCase { "Will you call me tomorrow?", {} },
        PersonCase { "The Discharge Summary was reviewed on Monday.", {} },
        PersonCase { "Listed his top songs for Entertainment Weekly and the charts.", {} },
        PersonCase { "Started Metformin 500 mg daily.", {} },
        PersonCase { "Start Prednisone 40 mg daily and Albuterol nebs.", {} },
        PersonCase { "Follow up with Pulmonology (Dr. Chen) in 2 weeks.", { "Chen" } },
        PersonCase { "Signed: Kelly Nguyen, RN", { "Kelly Nguyen" } },
        PersonCase { "History of Type 2 Diabetes and COPD; took Tylenol at home.", {} },
        PersonCase { "A 45 year old English speaking female with a history of asthma.", {} },
        PersonCase { "My IBAN Is GB59IFUE40226315499137", {} },
        PersonCase { "I'm glad to hear that, said the nurse.", {} },
        PersonCase { "Several other influential CEOs and MRIs. C'mon, Ann!", { "Ann" } },
        PersonCase { "History of Atrial Fibrillation. Troponin was elevated.", {} },
        PersonCase { "His wife Dolores and son-in-law Marcus were updated.", { "Dolores", "Marcus" } },
        PersonCase { "Subject: Re: lab results for Baby Boy Thompson", { "Thompson" } },
        PersonCase { "A film directed by Brad L Key and starring Key", { "Brad L Key", "Key" } }));

// Chat lines and messages written in lower case: a name by its place in the sentence, a list or an earlier
// finding, never an ordinary word because the text has no capitals.
INSTANTIATE_TEST_SUITE_P(InformalText, PersonNames,
    ::testing::Values(
        // The one given to, between a verb of giving and what is given.
        PersonCase { "hey, did you send tovald the photos? i gave tovald his charger back", { "tovald", "tovald" } },
        PersonCase { "Scott had given Belle his address: 12 Bay Street", { "Scott", "Belle" } },
        PersonCase { "can you text osric the address? he lost it again", { "osric" } },
        // Right after a strong cue of words read by their letters, in any letter case.
        PersonCase { "call me vantrease when you land", { "vantrease" } },
        PersonCase { "CALL ME VANTREASE WHEN YOU LAND", { "VANTREASE" } },
        PersonCase { "i am vantrease, this is osric", { "vantrease", "osric" } },
        PersonCase { "They Named Her vantrease", { "vantrease" } }, PersonCase { "call them later, i am at home", {} },
        // A name found on evidence is a name again further on.
        PersonCase { "ask dr. vantrease about it. i think vantrease knows", { "vantrease", "vantrease" } },
        PersonCase { "ask dr. vantrease about it. i think VANTREASE knows", { "vantrease", "VANTREASE" } },
        PersonCase { "ask dr. grusová about it. i think grusová knows", { "grusová", "grusová" } },
        PersonCase { "ask dr. vantrease about it. i think vantreasa knows", { "vantrease" } },
        // An ordinary word that is a given name, inside a list of names or before a surname.
        PersonCase { "ok so marisol, brenna and chad are coming", { "marisol", "brenna", "chad" } },
        PersonCase { "they had 3: kristina, chad and caleb.", { "kristina", "chad", "caleb" } },
        PersonCase { "the frank delaunoy version was better", { "frank delaunoy" } },
        // Ordinary lower-case English.
        PersonCase { "bring your own snacks, pass the salt, give peace a chance", {} },
        PersonCase { "we gave the dog his dinner and then showed the kids a movie", {} },
        PersonCase { "the frank answer is that we ran out of milk and bread", {} },
        PersonCase { "grace and hope are virtues, love is patient", {} },
        PersonCase { "rose, lily and daisy grew in the garden by the wall", {} },
        PersonCase { "will you give bill the receipt or should i email support the logs", {} },
        PersonCase { "she gave up her seat and passed the test, then sent a letter home", {} },
        PersonCase { "nurse gave patient his meds and told family the plan", {} },
        PersonCase { "pt given lasix 40 iv, sent labs, gave ativan his usual dose", {} }));

// Names that look like something else: after shorthand a note capitalises anywhere, as a month, as a function
// word or an ordinary word where a cue or a signature says they are names, in capitals before a suffix, as a
// handle or a log-in name. Beside them, the same words used as the ordinary words they also are.
INSTANTIATE_TEST_SUITE_P(NamesLikeOtherWords, PersonNames,
    ::testing::Values(
        // Capitalised shorthand inside a note's sentence is no sign of title case.
        PersonCase { "Pt Maria Delgado, Pt Maria Delgado", { "Maria Delgado", "Maria Delgado" } },
        PersonCase { "Pt Dariusz Okafor SSN on file, Pt ambulating, Hx CHF", { "Dariusz Okafor" } },
        PersonCase { "Bread Butter With Vantrease Today", {} },
        // A month listed as a surname after a given name, not before a day or a year.
        PersonCase { "Dan May has a bank account.", { "Dan May" } },
        PersonCase { "Seen with Lena June Okafor today.", { "Lena June Okafor" } },
        PersonCase { "We met Dan May in May 2021.", { "Dan May" } },
        PersonCase { "Appointment moved to May 14, see you in June.", {} },
        PersonCase { "Spoke with Dan May 3 about the refill.", { "Dan" } },
        // A function word that is a given name, after a label or a greeting.
        PersonCase { "From: Will Price <will.price@example.org>", { "Will Price" } },
        PersonCase { "Dear Will, thanks for covering.", { "Will" } },
        PersonCase { "Will call back tomorrow about the price list.", {} },
        // A signature after a dash, alone on its line.
        PersonCase { "cover bed 4 till 7?\n\u2014Grace", { "Grace" } },
        PersonCase { "see you at handover\n-- Hunter Price", { "Hunter Price" } },
        PersonCase { "\u2014 Hope to see you all at the party", {} },
        PersonCase { "Grace period ends on the 5th \u2014 Faith in the process", {} },
        // Name words in capitals before a suffix.
        PersonCase { "Pt GRACE BISHOP JR admitted overnight.", { "GRACE BISHOP JR" } },
        // A handle and a log-in name.
        PersonCase { "@mdelgado can you check bed 4", { "mdelgado" } },
        PersonCase { "portal login jsmith failed twice", { "jsmith" } },
        PersonCase { "login failed twice, mail ops@example.org", {} }));

// The words that can be no repeated name or list item are passed over a few at a time: a name again further
// on, or a list's items, are found wherever they fall among those words and however close to the end.
TEST(LexiconNameTagger, FindsRepeatedNamesAndListItemsAtAnyPlaceAmongOtherWords)
{
    for (int before = 0; before < 9; ++before)
        for (int after = 0; after < 5; ++after) {
            const QString filler = QStringLiteral(" the");
            const QString repeated = QStringLiteral("ask dr. vantrease about it.") + filler.repeated(before)
                + QStringLiteral(" vantrease") + filler.repeated(after);
            EXPECT_EQ(people(repeated), (Names { "vantrease", "vantrease" })) << repeated.toStdString();
            const QString list = QStringLiteral("they had") + filler.repeated(before)
                + QStringLiteral(" 3: kristina, chad and caleb.") + filler.repeated(after);
            EXPECT_EQ(people(list), (Names { "kristina", "chad", "caleb" })) << list.toStdString();
        }
}

TEST(LexiconNameTagger, TagsPlacesAndOrganisations)
{
    EXPECT_EQ(tagged(QStringLiteral("She works at the University of Toronto.")),
        (std::vector<Tagged> { { NameTag::organizationName, QStringLiteral("University of Toronto") } }));
    EXPECT_EQ(tagged(QStringLiteral("Referred by Dr. Okonkwo to St. Mary's Hospital.")),
        (std::vector<Tagged> { { NameTag::personalName, QStringLiteral("Okonkwo") },
            { NameTag::organizationName, QStringLiteral("St. Mary's Hospital") } }));
    EXPECT_EQ(tagged(QStringLiteral("The patient lives in Toronto, Canada with Acme Ltd staff.")),
        (std::vector<Tagged> { { NameTag::placeName, QStringLiteral("Toronto") },
            { NameTag::placeName, QStringLiteral("Canada") },
            { NameTag::organizationName, QStringLiteral("Acme Ltd") } }));
    EXPECT_EQ(tagged(QStringLiteral("They moved to New York last year.")),
        (std::vector<Tagged> { { NameTag::placeName, QStringLiteral("New York") } }));
    // A place alone in capitals or on a title-cased line, where case says nothing.
    EXPECT_EQ(tagged(QStringLiteral("Pt transferred from NORWAY today.")),
        (std::vector<Tagged> { { NameTag::placeName, QStringLiteral("NORWAY") } }));
    EXPECT_EQ(tagged(QStringLiteral("Lives Alone In Norway Since The War.")),
        (std::vector<Tagged> { { NameTag::placeName, QStringLiteral("Norway") } }));
    // Someone's employer after "works at", "CEO of"…, its ordinary words with it; an ordinary place is none.
    EXPECT_EQ(tagged(QStringLiteral("Her husband works at Brightline Logistics downtown.")),
        (std::vector<Tagged> { { NameTag::organizationName, QStringLiteral("Brightline Logistics") } }));
    EXPECT_EQ(tagged(QStringLiteral("Son is CEO of Vantel Freight, travels often.")),
        (std::vector<Tagged> { { NameTag::organizationName, QStringLiteral("Vantel Freight") } }));
    EXPECT_EQ(tagged(QStringLiteral("She works at Home most days and retired from Teaching.")), std::vector<Tagged> {});
}

TEST(LexiconNameTagger, ATitleCasedCopyFindsOnlyLexiconNames)
{
    // Every word capitalised: case says nothing, the lexicons decide.
    EXPECT_EQ(people(QStringLiteral("Follow Up With Patricia Desrosiers In A Couple Of Months.")),
        (Names { QStringLiteral("Patricia Desrosiers") }));
    EXPECT_EQ(people(QStringLiteral("Have You Been To The Card Number Office?")), Names {});
    EXPECT_EQ(people(QStringLiteral("Bártová Began Writing As A Teenager.")), (Names { QStringLiteral("Bártová") }));
    EXPECT_EQ(people(QStringLiteral("Lives With Partner Alex And Son Jayden. Rtc 4 Wks.")),
        (Names { QStringLiteral("Alex"), QStringLiteral("Jayden") }));
}

// Whether a sentence carries case information is told by counting its words of two letters or more: function
// and ordinary words in lower case against those capitalised inside it (not at its start), and the words
// capitalised or in capitals against all. A sentence without it finds no name by capitals alone. Each group
// changes one word's case, or adds words that count for nothing, near where the counts tip the sentence over.
TEST(LexiconNameTagger, TellsASentenceWithoutCaseInformationByItsCountedWords)
{
    const QString vantrease = QStringLiteral("Vantrease");
    const std::vector<PersonCase> cases {
        // Capitalised ordinary and function words inside the sentence against those in lower case.
        { "we left Bread with Vantrease today", { vantrease } },
        { "we left Bread With Vantrease today", { vantrease } },
        { "we left Bread With Vantrease Today", {} },
        { "We Left Bread With Vantrease Today", {} },
        { "i ate Bread And Butter with Vantrease", { vantrease } },
        { "I Ate Bread And Butter With Vantrease", {} },
        // The word opening a sentence counts among its capitals only.
        { "Bread. Butter was good for Vantrease", { vantrease } },
        { "Bread. Butter Was Good For Vantrease", {} },
        { "Bread was good for Vantrease. Butter Was Too For Ormsby.", { vantrease } },
        { "(The Bread) was left for Vantrease", { vantrease } },
        // Every word capitalised, or in capitals; words of one letter and numbers count for nothing.
        { "Vantrease Ormsby", { QStringLiteral("Vantrease Ormsby") } },
        { "Bread Butter Vantrease", { QStringLiteral("Butter Vantrease") } },
        { "Bread Butter Vantrease 42", { QStringLiteral("Butter Vantrease") } },
        { "a b c Bread Butter Vantrease", {} },
        { "A B C Bread Butter Vantrease", {} },
        { "VANTREASE ORMSBY", {} },
        { "ATE BREAD WITH VANTREASE", {} },
        { "ATE BREAD with VANTREASE", {} },
        { "ate BREAD with VANTREASE ORMSBY", {} },
        { "A BREAD VANTREASE", {} },
        { "I saw VANTREASE", {} },
        // Each line is a sentence of its own.
        { "Ate Bread With Ormsby", {} },
        { "ate bread with Ormsby", { QStringLiteral("Ormsby") } },
        { "Ate Bread With Ormsby\nate bread with Ormsby", { QStringLiteral("Ormsby") } },
    };
    for (const PersonCase& c : cases)
        EXPECT_EQ(people(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(LexiconNameTagger, EnumeratesEveryWordWithUtf16Ranges)
{
    const QString text = QStringLiteral("\U0001F600 Hi, Mary Jones! x-ray 3rd");
    const auto tokens = tagger().tokens(text);
    std::vector<std::pair<QString, NameTag>> got;
    for (const auto& t : tokens)
        got.emplace_back(text.mid(t.start, t.length), t.tag);
    const std::vector<std::pair<QString, NameTag>> expected {
        { QStringLiteral("Hi"), NameTag::none },
        { QStringLiteral("Mary Jones"), NameTag::personalName },
        { QStringLiteral("x-ray"), NameTag::none },
        { QStringLiteral("3rd"), NameTag::none },
    };
    EXPECT_EQ(got, expected);
    EXPECT_EQ(tokens[1].start, 7); // the emoji is two UTF-16 units
    EXPECT_TRUE(tagger().tokens(QString()).empty());
    EXPECT_TRUE(tagger().tokens(QStringLiteral(" ,.;\n")).empty());
}

// Where a word starts and ends: letters and digits of any script make words, a joiner joins only a word to a
// letter after it, and a capitalised word of letters ends where digits follow it. A possessive ending is
// left out of the word's range.
TEST(LexiconNameTagger, SplitsWordsWhereLettersDigitsAndJoinersMeet)
{
    const struct {
        QString text;
        std::vector<QString> words;
    } cases[] = {
        { QStringLiteral("Delgado234-56-7802"),
            { QStringLiteral("Delgado"), QStringLiteral("234"), QStringLiteral("56"), QStringLiteral("7802") } },
        { QStringLiteral("Ab1c Ab12cd7 AB12 A1b2 x2Delgado3 7Delgado"),
            { QStringLiteral("Ab"), QStringLiteral("1c"), QStringLiteral("Ab"), QStringLiteral("12cd7"),
                QStringLiteral("AB12"), QStringLiteral("A1b2"), QStringLiteral("x2Delgado3"),
                QStringLiteral("7Delgado") } },
        { QStringLiteral("J\u00fcrgen4 \u00c9mile4 Ab\u0663 \u0663Ab1 Zo\U0001D7CE"),
            { QStringLiteral("J\u00fcrgen"), QStringLiteral("4"), QStringLiteral("\u00c9mile"), QStringLiteral("4"),
                QStringLiteral("Ab"), QStringLiteral("\u0663"), QStringLiteral("\u0663Ab1"), QStringLiteral("Zo"),
                QStringLiteral("\U0001D7CE") } },
        { QStringLiteral("rock-'n'-roll o'- x-\u00e9t\u00e9 x-\u0663 x'\U0001D400 9-a a--b end-"),
            { QStringLiteral("rock"), QStringLiteral("n"), QStringLiteral("roll"), QStringLiteral("o"),
                QStringLiteral("x-\u00e9t\u00e9"), QStringLiteral("x"), QStringLiteral("\u0663"),
                QStringLiteral("x'\U0001D400"), QStringLiteral("9-a"), QStringLiteral("a"), QStringLiteral("b"),
                QStringLiteral("end") } },
        { QStringLiteral("abcdefgh@ABCDEFGH[abcdefgh`abcdefgh{abcdefghijklmnopq\u0141xyz Abcdefghijklmnopq1 qrstuvw"),
            { QStringLiteral("abcdefgh"), QStringLiteral("ABCDEFGH"), QStringLiteral("abcdefgh"),
                QStringLiteral("abcdefgh"), QStringLiteral("abcdefghijklmnopq\u0141xyz"),
                QStringLiteral("Abcdefghijklmnopq"), QStringLiteral("1"), QStringLiteral("qrstuvw") } },
        // Long enough for words to be read eight units at a time: gaps of every kind, runs of digits, long words.
        { QStringLiteral(
              "seen: 1234567 12345678, ab. abcdefghijklmnopqrstuvwxyzabcdefg abcdefgh-ij (Mary) 2023-01-02\r\n"
              "next\tline \"quoted\" x2y 9zz Mary's 123abc done"),
            { QStringLiteral("seen"), QStringLiteral("1234567"), QStringLiteral("12345678"), QStringLiteral("ab"),
                QStringLiteral("abcdefghijklmnopqrstuvwxyzabcdefg"), QStringLiteral("abcdefgh-ij"),
                QStringLiteral("Mary"), QStringLiteral("2023"), QStringLiteral("01"), QStringLiteral("02"),
                QStringLiteral("next"), QStringLiteral("line"), QStringLiteral("quoted"), QStringLiteral("x2y"),
                QStringLiteral("9zz"), QStringLiteral("Mary"), QStringLiteral("123abc"), QStringLiteral("done") } },
        { QStringLiteral("x\u2011ray \u00e9\u2019s caf\u00e9-bar \u00e9_\u00e9 a\u0301b"),
            { QStringLiteral("x\u2011ray"), QStringLiteral("\u00e9"), QStringLiteral("caf\u00e9-bar"),
                QStringLiteral("\u00e9"), QStringLiteral("\u00e9"), QStringLiteral("a\u0301b") } },
    };
    for (const auto& c : cases) {
        std::vector<QString> words;
        for (const NameToken& t : tagger().tokens(c.text))
            words.push_back(c.text.mid(t.start, t.length));
        EXPECT_EQ(words, c.words) << c.text.toStdString();
    }
}

// Words of every length keep their exact ranges, the longest ones (kept aside by the tagger) among the
// others, with and without a possessive ending.
TEST(LexiconNameTagger, KeepsTheRangesOfVeryLongWords)
{
    for (const qsizetype length : { qsizetype(8190), qsizetype(8191), qsizetype(8192), qsizetype(70000) }) {
        const QString longWord(length, u'k');
        const QString text = QStringLiteral("Hi ") + longWord + QStringLiteral(" and ") + longWord
            + QStringLiteral("'s Mary Jones left.");
        std::vector<std::pair<QString, NameTag>> got;
        for (const auto& t : tagger().tokens(text))
            got.emplace_back(text.mid(t.start, t.length), t.tag);
        const std::vector<std::pair<QString, NameTag>> expected {
            { QStringLiteral("Hi"), NameTag::none },
            { longWord, NameTag::none },
            { QStringLiteral("and"), NameTag::none },
            { longWord, NameTag::none },
            { QStringLiteral("Mary Jones"), NameTag::personalName },
            { QStringLiteral("left"), NameTag::none },
        };
        EXPECT_EQ(got, expected) << length;
    }
}

std::vector<QString> nameRuns(const QString& text)
{
    std::vector<TextStretch> runs;
    std::vector<NameToken> named = tagger().tokens(text);
    std::erase_if(named, [](const NameToken& t) { return t.tag == NameTag::none; });
    EXPECT_EQ(tagger().namesWithNameRuns(text, runs), named) << text.toStdString();
    EXPECT_EQ(tagger().names(text), named) << text.toStdString();
    std::vector<QString> out;
    for (const TextStretch& run : runs)
        out.push_back(text.mid(run.start, run.length));
    return out;
}

TEST(LexiconNameTagger, NameRunsAreJoinedWordsOfWhichTwoCanBeNameWords)
{
    // Ordinary lower-case words, function words and titles, and words without letters end a run; particles
    // and full stops do not; a line break or a comma always does.
    EXPECT_EQ(nameRuns(QStringLiteral("the patient was seen by anna j. kowalski 12 times today")),
        (std::vector<QString> { QStringLiteral("anna j. kowalski") }));
    EXPECT_EQ(nameRuns(QStringLiteral("Music by Ludwig van Beethoven\nand the Wife of Bath")),
        (std::vector<QString> { QStringLiteral("Ludwig van Beethoven") }));
    EXPECT_EQ(nameRuns(QStringLiteral("Mary\nJones, Smith and Park")), std::vector<QString> {});
    EXPECT_EQ(nameRuns(QStringLiteral("she said The Doctor was a fine Sir")), std::vector<QString> {});
    // A full stop joins only after a single letter or an abbreviation that is no title.
    EXPECT_EQ(nameRuns(QStringLiteral("Anna. Berg Jr. Smith, Dr. Lee. Jones, J. Lee and www.AnnaBerg.com")),
        (std::vector<QString> { QStringLiteral("Berg Jr. Smith"), QStringLiteral("J. Lee") }));
    // A word that can be in no name right after a comma or a line break ends the run once; the next run
    // starts afresh.
    EXPECT_EQ(nameRuns(QStringLiteral("Mary Jones, the Anna Kowalski and 12\nLudwig van Beethoven, 7 Pieter Walt")),
        (std::vector<QString> { QStringLiteral("Mary Jones"), QStringLiteral("Anna Kowalski"),
            QStringLiteral("Ludwig van Beethoven"), QStringLiteral("Pieter Walt") }));
    std::vector<TextStretch> runs { { 1, 2 } };
    EXPECT_TRUE(LexiconNameTagger(nullptr).namesWithNameRuns(QStringLiteral("Mary Jones"), runs).empty());
    EXPECT_TRUE(runs.empty());
}

// The personal names holding a space that the tagger finds within `line` set
// between each context's opening and ending, with the carrier each stands in
// and its start and end in the line.
void eachLongNameInContexts(const QString& line,
    std::initializer_list<std::pair<const char16_t*, const char16_t*>> contexts,
    const std::function<void(const QString& carrier, qsizetype start, qsizetype end)>& each)
{
    for (const auto& [opening, ending] : contexts) {
        const QString before = QString::fromUtf16(opening), carrier = before + line + QString::fromUtf16(ending);
        for (const NameToken& t : tagger().tokens(carrier)) {
            const qsizetype start = t.start - before.size(), end = start + t.length;
            if (start >= 0 && end <= line.size() && t.tag == NameTag::personalName
                && carrier.mid(t.start, t.length).contains(u' '))
                each(carrier, start, end);
        }
    }
}

// A line meeting no name run yields no name of two or more words, whatever surrounds it.
TEST(LexiconNameTagger, ALineOutsideTheNameRunsHoldsNoFullNameInAnyContext)
{
    const QString text = QStringLiteral("Patient John Smith was seen by Dr. Patel today.\n"
                                        "the patient was seen by dr. anna kowalski rrt\n"
                                        "son teodor called, wife margit too\n"
                                        "lena andersson and chad kroeger came\n"
                                        "grace and hope are virtues, love is patient\n"
                                        "will you give bill the receipt\n"
                                        "had given Belle his address\n"
                                        "JOHN SMITH ATTENDED WITH WIFE\n"
                                        "Follow Up With Patricia Desrosiers In A Couple Of Months.\n"
                                        "kristina, chad and caleb\n"
                                        "Ludwig van Beethoven and Pieter van der Walt\n"
                                        "the results were fine and she went home\n"
                                        "Can I call The Doctor, so i told will a story\n"
                                        "a b. c d and e y f\n"
                                        "x2y 3rd will-x2 kroeger\n"
                                        "St. Mary's Hospital in New York");
    std::vector<TextStretch> runs;
    tagger().namesWithNameRuns(text, runs);
    int skipped = 0;
    qsizetype lineStart = 0;
    for (const QString& line : text.split(u'\n')) {
        const qsizetype lineEnd = lineStart + line.size();
        const bool meets = std::any_of(runs.begin(), runs.end(),
            [&](const TextStretch& r) { return r.start < lineEnd && lineStart < r.start + r.length; });
        lineStart = lineEnd + 1;
        if (meets)
            continue;
        ++skipped;
        eachLongNameInContexts(line,
            { { u"I spoke with ", u" yesterday." }, { u"Dear ", u" MD said" }, { u"Name: ", u" Jr" },
                { u"my son ", u" called" }, { u"GAVE ", u" THE KEYS" }, { u"Mrs ", u" RN" },
                { u"lena ", u" andersson" } },
            [](const QString& carrier, qsizetype, qsizetype) { ADD_FAILURE() << carrier.toStdString(); });
    }
    EXPECT_GE(skipped, 3);
}

// A personal name of two or more words found in a line, whatever surrounds it, lies within one name run of
// that line: so a name holding a space needs a run holding one. Runs joined by full stops alone, by tabs or
// no-break spaces, several runs on a line, and names right at a run's ends.
TEST(LexiconNameTagger, ANameOfTwoWordsInAnyContextLiesWithinOneNameRun)
{
    const QString text = QStringLiteral("My website is http://www.AnnaBerg.com.pt/ and J.Smith wrote\n"
                                        "Anna\u00A0Berg met Lena\tAndersson at UtaKortig@jourrapide.com\n"
                                        "Dr. J. Smith met Anna Berg-Kowalski, then Ludwig van Beethoven\n"
                                        "anna.berg lena andersson.kroeger and St. Mary's Hospital\n"
                                        "JOHN.SMITH ATTENDED WITH WIFE MARGIT.JONES AND chad kroeger\n"
                                        "the card. Number Anna. Berg Jr. Smith, acme inc. Lee and Mr. Lee. Jones\n"
                                        "guess. A. Berg, Mt. Mary Lou. Ann St. Clair and j. pereira rrt\n"
                                        "Tessa Varnell");
    std::vector<TextStretch> runs;
    tagger().namesWithNameRuns(text, runs);
    int names = 0;
    qsizetype lineStart = 0;
    for (const QString& line : text.split(u'\n')) {
        eachLongNameInContexts(line,
            { { u"I spoke with ", u" yesterday." }, { u"Dear ", u" MD said" }, { u"Name: ", u" Jr" },
                { u"GAVE ", u" THE KEYS" } },
            [&](const QString& carrier, qsizetype start, qsizetype end) {
                ++names;
                EXPECT_TRUE(std::any_of(runs.begin(), runs.end(),
                    [&](const TextStretch& r) {
                        return r.start <= lineStart + start && lineStart + end <= r.start + r.length;
                    }))
                    << line.mid(start, end - start).toStdString() << " in " << carrier.toStdString();
            });
        lineStart += line.size() + 1;
    }
    EXPECT_GE(names, 8);
}

// A line set between an opening and an ending is read where it stands, as the joined text would be: gaps that
// run over the joins, a word right at either end, possessives, joiners, surrogate pairs, line breaks, and
// segments that do not meet at a space (joined then).
TEST(LexiconNameTagger, ReadsALineBetweenAnOpeningAndAnEndingAsTheJoinedText)
{
    const QString opening = QStringLiteral("I spoke with ");
    const QString ending = QStringLiteral(" yesterday.");
    const QStringList cases[] = {
        { opening, QStringLiteral("Anna Berg"), ending },
        { opening, QStringLiteral("  - Dr. anna kowalski rrt:"), ending },
        { opening, QStringLiteral(".: Mary Jones's"), ending },
        { opening, QStringLiteral("(O'Neil- Tessa Varnell,"), ending },
        { opening, QStringLiteral("JOHN SMITH ATTENDED WITH WIFE MARGIT."), ending },
        { opening, QStringLiteral(", lena andersson and chad kroeger"), ending },
        { opening, QStringLiteral("Delgado234-56-7802 Maria Lopez ."), ending },
        { opening, QStringLiteral("😀 Hi, Szabina J Gelencsér Åsa"), ending },
        { opening, QString(), ending },
        // What follows the opening's last word, then the same opening before a plain line, then another opening.
        { opening, QStringLiteral(": Anna Berg"), ending },
        { opening, QStringLiteral("Anna Berg"), ending },
        { QStringLiteral("Seen by Dr. Anna Berg and "), QStringLiteral("anna berg"), ending },
        { opening, QStringLiteral("anna berg"), ending },
        { QString(), QStringLiteral("Mary Jones"), QString() },
        { QStringLiteral("Dear "), QStringLiteral("Mary\r\nJones, Smith and Park"), QStringLiteral(" MD said") },
        { QStringLiteral("I spoke with"), QStringLiteral("Anna Berg"), QStringLiteral("yesterday.") },
        { QStringLiteral("Regards,\n"), QStringLiteral("Ludwig van Beethoven"), QStringLiteral("\n") },
        // Openings whose sentences tell letter case: one in capitals that ends in it, one in title case that
        // goes on over the line.
        { QStringLiteral("He Went Home With Frank And Will. I spoke with "), QStringLiteral("Grace Hope"), ending },
        { QStringLiteral("Follow Up With The "), QStringLiteral("Grace Hope In A Couple Of Months"), ending },
        { QStringLiteral("Follow Up With The "), QStringLiteral("desrosiers kowalczyk called"), ending },
    };
    for (const QStringList& c : cases) {
        const QString joined = c[0] + c[1] + c[2];
        EXPECT_EQ(tagger().namesBetween(c[0], c[1], c[2]), tagger().names(joined)) << joined.toStdString();
    }
    EXPECT_EQ(people(opening + QStringLiteral("Anna Berg") + ending), Names { QStringLiteral("Anna Berg") });
}

// Asked for the names of two words or more, a line between an opening and an ending gives those names as they
// are, tag and all, and of the names of one word only some, also where a name of one word is found again right
// before, after or between longer ones, and for a line whose words were read before within a text.
TEST(LexiconNameTagger, GivesTheLongNamesBetweenAnOpeningAndAnEndingAsTheyAre)
{
    const QString opening = QStringLiteral("I spoke with ");
    const QString ending = QStringLiteral(" yesterday.");
    const QStringList lines {
        QStringLiteral("Dr. Eric Samoylova met samoylova and Anna Berg"),
        QStringLiteral("vantrease Anna Berg saw Dr. vantrease"),
        QStringLiteral("Anna Berg vantrease, Dr. vantrease and Lena Andersson"),
        QStringLiteral("ask dr. vantrease about it, vantrease"),
        QStringLiteral("kristina, chad and caleb went home with Tessa Varnell"),
        QStringLiteral("Park and Mann, Eric G. Samoylova and Samoylova Tales"),
        QStringLiteral("JOHN SMITH ATTENDED WITH WIFE MARGIT AND SMITH"),
        QStringLiteral("Anna Berg"),
        QString(),
    };
    const QString text = lines.join(u'\n');
    // Whether a token of the joined line holds a space: a name of more than one word.
    const auto longOnly = [](const std::vector<NameToken>& tokens, const QString& joined) {
        std::vector<NameToken> out;
        for (const NameToken& t : tokens)
            if (joined.mid(t.start, t.length).contains(u' '))
                out.push_back(t);
        return out;
    };
    bool repeated = false;
    qsizetype lineStart = 0;
    std::vector<TextStretch> runs;
    for (const QString& line : lines) {
        const QString joined = opening + line + ending;
        const std::vector<NameToken> all = tagger().namesBetween(opening, line, ending);
        const std::vector<NameToken> longNames = tagger().longNamesBetween(opening, line, ending);
        EXPECT_EQ(longOnly(longNames, joined), longOnly(all, joined)) << line.toStdString();
        for (const NameToken& t : longNames)
            EXPECT_NE(std::find(all.begin(), all.end(), t), all.end()) << line.toStdString();
        repeated = repeated || longNames.size() < all.size();
        // The same line read from the words of the whole text read before.
        tagger().namesWithNameRuns(text, runs);
        EXPECT_EQ(
            tagger().longNamesBetween(opening, QStringView(text).sliced(lineStart, line.size()), ending), longNames)
            << line.toStdString();
        lineStart += line.size() + 1;
    }
    // Some line holds a name of one word found again, which the reading of long names leaves out: the cases
    // reach the step it passes over.
    EXPECT_TRUE(repeated);
}

// A line of the text just read as written, or any part of it, read between an opening and an ending right
// after, reads as the same units copied elsewhere: also where a word runs over the part's ends, where what
// follows or precedes it in the text would say more (a full stop on the next line, a joiner at its end), with
// line breaks of each kind, and where the text has changed in place since.
TEST(LexiconNameTagger, ReadsAPartOfTheTextReadAsWrittenAsTheSameUnitsElsewhere)
{
    const QString text = QStringLiteral("Patient John Smith was seen by Dr. Patel today.\n"
                                        "  spoke with Mary Jones's son Teodor Berg\n"
                                        ". Anna Berg-\nKowalski and Lena Andersson,\r\n"
                                        "JOHN SMITH ATTENDED WITH WIFE MARGIT\n\n"
                                        "the results were fine\u2028Ludwig van Beethoven and Pieter van der Walt:\n"
                                        "Follow Up With Patricia Desrosiers In A Couple Of Months.\n"
                                        "Delgado234-56-7802 Maria Lopez \U0001F600 Szabina Gelencs\u00e9r\n"
                                        "xDr. ezra quist met Anna B.\n"
                                        "xAnna Berg met Lena Anderssonx\n"
                                        "kristina, chad and caleb went home with Tessa Varnell");
    const QString opening = QStringLiteral("I spoke with ");
    const QString ending = QStringLiteral(" yesterday.");
    std::vector<TextStretch> runs;
    std::vector<qsizetype> cuts { 0, text.size() };
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == u'\n' || text[i] == u'\r' || text[i] == QChar(0x2028))
            cuts.insert(cuts.end(), { i, i + 1 });
    for (const qsizetype from : cuts) {
        for (const qsizetype to : cuts) {
            for (const qsizetype shift : { 0, 1, -2 }) {
                const qsizetype start = std::clamp<qsizetype>(from + shift, 0, text.size());
                const qsizetype end = std::clamp<qsizetype>(to - shift, start, text.size());
                tagger().namesWithNameRuns(text, runs);
                const QString copy = text.mid(start, end - start);
                EXPECT_EQ(tagger().namesBetween(opening, QStringView(text).sliced(start, end - start), ending),
                    tagger().namesBetween(opening, copy, ending))
                    << copy.toStdString();
            }
        }
    }
    // Each line in order, as lines are read after the text.
    tagger().namesWithNameRuns(text, runs);
    ASSERT_FALSE(runs.empty());
    std::vector<std::vector<NameToken>> inPlace;
    qsizetype lineStart = 0;
    for (const QString& line : text.split(u'\n')) {
        inPlace.push_back(tagger().namesBetween(opening, QStringView(text).sliced(lineStart, line.size()), ending));
        lineStart += line.size() + 1;
    }
    std::vector<std::vector<NameToken>> copied;
    for (const QString& line : text.split(u'\n'))
        copied.push_back(tagger().namesBetween(opening, QString(line), ending));
    EXPECT_EQ(inPlace, copied);

    QString changing = text;
    tagger().namesWithNameRuns(changing, runs);
    const auto* const units = changing.utf16();
    changing.replace(0, 18, QStringLiteral("the patient is wel"));
    ASSERT_EQ(changing.utf16(), units);
    const QStringView firstLine = QStringView(changing).sliced(0, changing.indexOf(u'\n'));
    EXPECT_EQ(tagger().namesBetween(opening, firstLine, ending),
        tagger().namesBetween(opening, firstLine.toString(), ending));
}

// A rewrite that lower-cases ASCII letters after an ASCII letter and upper-cases the others, or with `upper`
// upper-cases every ASCII letter.
class AsciiCasing final : public UnitRewrite {
public:
    explicit AsciiCasing(QStringView text, bool upper = false)
        : m_text(text)
        , m_upper(upper)
    {
    }
    void rewrite(qsizetype from, qsizetype to, char16_t* out) const override
    {
        for (qsizetype i = from; i < to; ++i) {
            const char16_t c = m_text[i].unicode();
            const bool letter = (c | 0x20) >= u'a' && (c | 0x20) <= u'z';
            const bool afterLetter
                = i > 0 && (m_text[i - 1].unicode() | 0x20) >= u'a' && (m_text[i - 1].unicode() | 0x20) <= u'z';
            out[i - from] = letter ? char16_t(afterLetter && !m_upper ? c | 0x20 : c & ~0x20) : c;
        }
    }

private:
    QStringView m_text;
    bool m_upper;
};

// A rewritten text is read a block at a time, cut where ASCII neither makes nor joins a word: the names are
// those of the rewritten copy, over words and gaps that run across the cuts, a long stretch without a place to
// cut, and words beyond ASCII read again after they are split.
TEST(LexiconNameTagger, ReadsARewrittenTextAsTheRewrittenCopy)
{
    const QString texts[] = {
        QStringLiteral("seen with her husband, david okafor. FOLLOW UP WITH PATRICIA DESROSIERS\n"),
        QStringLiteral("delgado234-56-7802 maria lopez-o'neil - dear ms. j\u00fcrgen \u00c9mile, \U0001F600 regards, "
                       "anna k\u00f6nig md\r\n"),
        QStringLiteral("a").repeated(70000) + QStringLiteral(" john smith ") + QStringLiteral("b-c'd").repeated(20000),
        // Names found on evidence, then again in another letter case.
        QStringLiteral("ask dr. vantrease and dr. grusov\u00e1 about it. VANTREASE and GRUSOV\u00c1 know\n"),
    };
    for (const QString& text : texts) {
        const QString whole = text.repeated(text.size() < 1000 ? 900 : 1);
        const AsciiCasing casing(whole);
        QString rewritten(whole.size(), Qt::Uninitialized);
        casing.rewrite(0, whole.size(), reinterpret_cast<char16_t*>(rewritten.data()));
        const std::vector<NameToken> expected = tagger().names(rewritten);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(tagger().namesRewritten(whole, casing), expected) << text.left(60).toStdString();
    }
}

// A text read as written, then rewritten in place, is read rewritten from the words it was read as written
// in. The names are those of the rewritten copy, also where letter case moves a word's end (a capitalised
// word glued to a number): a word made two ("DELGADO234" title-cased), two words made one ("Delgado234"
// upper-cased), among words that stay and capitalised words with a capital inside ("McDonald"), which
// title-casing changes, across the cuts of a long text, with possessive endings and words beyond ASCII.
TEST(LexiconNameTagger, ReadsARewrittenTextFromItsWordsAsWritten)
{
    const QString line = QStringLiteral(
        "Seen by Dr. DELGADO234 and dr. mcdonald77 today. Dr. Delgado234 and MARY'S son, Dr. J\u00dcRGEN Berg, "
        "COVID19 SpO2 98% 2023 ab1 x-ray. Seen by McDonald and LaRue, DeSouza said Abc-Def.\n");
    const QString texts[] = {
        line,
        line.repeated(700),
        QStringLiteral("a").repeated(40000) + QStringLiteral(" ") + line,
    };
    for (const QString& text : texts) {
        const AsciiCasing titled(text);
        const AsciiCasing upper(text, true);
        for (const UnitRewrite* casing : std::initializer_list<const UnitRewrite*> { &titled, &upper }) {
            QString rewritten(text.size(), Qt::Uninitialized);
            casing->rewrite(0, text.size(), reinterpret_cast<char16_t*>(rewritten.data()));
            const std::vector<NameToken> expected = tagger().names(rewritten);
            std::vector<TextStretch> runs;
            tagger().namesWithNameRuns(text, runs);
            EXPECT_EQ(tagger().namesRewritten(text, *casing), expected) << text.left(60).toStdString();
        }
    }
    // The fixture splits where case decides: title-cased, "Delgado" is a name of its own.
    QString titled(line.size(), Qt::Uninitialized);
    AsciiCasing(line).rewrite(0, line.size(), reinterpret_cast<char16_t*>(titled.data()));
    const std::vector<NameToken> names = tagger().names(titled);
    EXPECT_TRUE(std::any_of(names.begin(), names.end(),
        [&](const NameToken& t) { return titled.mid(t.start, t.length) == QStringLiteral("Delgado"); }));
}

// The words read as written serve only a rewritten reading of that text: not one of another text of the
// same length, or of the same text changed in place.
TEST(LexiconNameTagger, ReadsARewrittenTextFromWordsAsWrittenOfThatTextAlone)
{
    const QString first = QStringLiteral("we met orla quist and dr. anna berg at the clinic.");
    const QString other = QStringLiteral("the clinic saw dr. mary jones, then tom baker now.");
    ASSERT_EQ(first.size(), other.size());
    const auto rewrittenNames = [](const QString& text) {
        QString rewritten(text.size(), Qt::Uninitialized);
        AsciiCasing(text).rewrite(0, text.size(), reinterpret_cast<char16_t*>(rewritten.data()));
        return tagger().names(rewritten);
    };
    const std::vector<NameToken> firstNames = rewrittenNames(first);
    const std::vector<NameToken> otherNames = rewrittenNames(other);
    ASSERT_FALSE(firstNames.empty());
    ASSERT_NE(firstNames, otherNames);
    std::vector<TextStretch> runs;
    tagger().namesWithNameRuns(first, runs);
    EXPECT_EQ(tagger().namesRewritten(other, AsciiCasing(other)), otherNames);

    QString changing = first;
    tagger().namesWithNameRuns(changing, runs);
    const auto* const units = changing.utf16();
    changing.replace(0, other.size(), other);
    ASSERT_EQ(changing.utf16(), units);
    EXPECT_EQ(tagger().namesRewritten(changing, AsciiCasing(changing)), otherNames);
}

// A text that owns its block is known again by its place in the block alone: parts of one block are told apart
// by where they start and by their length, a text changed since it was read is read as changed (the tagger
// holds the block, so the change moves it), and its lines read in place read as copies of them.
TEST(LexiconNameTagger, TellsTextsSharingABlockByTheirPlaceInIt)
{
    const QString first = QStringLiteral("we met orla quist and dr. anna berg at the clinic.\n");
    const QString other = QStringLiteral("the clinic saw dr. mary jones, then tom baker now.\n");
    ASSERT_EQ(first.size(), other.size());
    const auto rewrittenNames = [](QStringView text) {
        QString rewritten(text.size(), Qt::Uninitialized);
        AsciiCasing(text).rewrite(0, text.size(), reinterpret_cast<char16_t*>(rewritten.data()));
        return tagger().names(rewritten);
    };
    // A part of `whole`'s block, as the chunks of a long text are.
    const auto part = [](const QString& whole, qsizetype from, qsizetype length) {
        QString::DataPointer shared = whole.data_ptr();
        shared.ref();
        return QString(QString::DataPointer(shared.d_ptr(), shared.data() + from, length));
    };
    const QString whole = first + first + other;
    ASSERT_TRUE(whole.data_ptr().isMutable());
    const qsizetype n = first.size();
    struct Case {
        const char* what;
        qsizetype readFrom, readLength, rewriteFrom, rewriteLength;
    };
    const Case cases[] = {
        { "the same part", 0, n, 0, n },
        { "the same part made again", n, n, n, n },
        { "a part of as many units further on", n, n, 2 * n, n },
        { "a shorter part at the same place", 0, 2 * n, 0, n },
        { "a longer part at the same place", n, n, n, 2 * n },
        { "the whole after a part", 0, n, 0, 3 * n },
    };
    for (const Case& c : cases) {
        const QString rewritten = part(whole, c.rewriteFrom, c.rewriteLength);
        const std::vector<NameToken> expected = rewrittenNames(rewritten);
        std::vector<TextStretch> runs;
        tagger().namesWithNameRuns(part(whole, c.readFrom, c.readLength), runs);
        EXPECT_EQ(tagger().namesRewritten(rewritten, AsciiCasing(rewritten)), expected) << c.what;
    }

    const std::vector<NameToken> otherNames = rewrittenNames(other);
    QString changing = first;
    changing.detach();
    std::vector<TextStretch> runs;
    tagger().namesWithNameRuns(changing, runs);
    const auto* const units = changing.constData();
    changing.replace(0, other.size(), other);
    EXPECT_NE(changing.constData(), units);
    EXPECT_EQ(tagger().namesRewritten(changing, AsciiCasing(changing)), otherNames);

    // Each line of an owned text read in place after the text, and again after the text is changed.
    const QString opening = QStringLiteral("I spoke with ");
    const QString ending = QStringLiteral(" yesterday.");
    QString lines = QStringLiteral("Patient John Smith was seen by Dr. Patel today.\n"
                                   "  spoke with Mary Jones's son Teodor Berg\n"
                                   ". Anna Berg-\nKowalski and Lena Andersson,\r\n"
                                   "xAnna Berg met Lena Anderssonx\n"
                                   "kristina, chad and caleb went home with Tessa Varnell");
    lines.detach();
    for (const bool change : { false, true }) {
        tagger().namesWithNameRuns(lines, runs);
        ASSERT_FALSE(runs.empty());
        if (change)
            lines.replace(QStringLiteral("Berg"), QStringLiteral("Bork"));
        qsizetype lineStart = 0;
        for (const QString& line : lines.split(u'\n')) {
            const std::vector<NameToken> copied = tagger().longNamesBetween(opening, line, ending);
            EXPECT_EQ(
                tagger().longNamesBetween(opening, QStringView(lines).sliced(lineStart, line.size()), ending), copied)
                << line.toStdString() << (change ? " changed" : "");
            lineStart += line.size() + 1;
        }
    }
}

// Offsets take 32 bits: a longer text is refused before a unit of it is read (the mapped pages are never
// touched).
TEST(LexiconNameTagger, RefusesATextLongerThanItsOffsetsReach)
{
    const std::size_t units = std::size_t(1) << 32;
    void* mapped = mmap(nullptr, units * 2, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    const QStringView text(static_cast<const char16_t*>(mapped), qsizetype(units));
    const QStringView lessThanLimit = text.first(qsizetype(units) - 20);
    std::vector<TextStretch> runs;
    EXPECT_THROW(tagger().names(text), Error);
    EXPECT_THROW(tagger().tokens(text), Error);
    EXPECT_THROW(tagger().namesWithNameRuns(QString::fromRawData(text.data(), text.size()), runs), Error);
    // Each segment is short enough; together they are not.
    EXPECT_THROW(tagger().namesBetween(u"I spoke with ", lessThanLimit, u" yesterday."), Error);
    munmap(mapped, units * 2);
}

TEST(LexiconNameTagger, WithoutALexiconTagsNothing)
{
    const LexiconNameTagger empty(nullptr);
    EXPECT_TRUE(empty.tokens(QStringLiteral("Mary Jones")).empty());
}

// Taggers over different lexicons, one after the other on one thread (and a lexicon made anew where the
// last one lay): each reads every word by its own lexicon, as a tagger alone on a fresh thread does.
TEST(LexiconNameTagger, TaggersOverDifferentLexiconsKeepTheirOwnWords)
{
    const QString text = QStringLiteral("We met Orla Quist and Orla Quist's dog. ORLA QUIST wrote.");
    const auto lexiconWith = [](std::uint8_t orla, std::uint8_t quist) {
        auto lexicon = std::make_shared<NameLexicon>();
        lexicon->add(QStringLiteral("we"), NameLexicon::commonWord);
        lexicon->add(QStringLiteral("met"), NameLexicon::commonWord);
        lexicon->add(QStringLiteral("orla"), orla);
        lexicon->add(QStringLiteral("quist"), quist);
        return std::shared_ptr<const NameLexicon>(std::move(lexicon));
    };
    const auto people = [&](const LexiconNameTagger& t) {
        std::vector<QString> out;
        for (const NameToken& token : t.tokens(text))
            if (token.tag == NameTag::personalName)
                out.push_back(text.mid(token.start, token.length));
        return out;
    };
    const auto alone = [&](std::uint8_t orla, std::uint8_t quist) {
        std::vector<QString> out;
        std::thread([&] { out = people(LexiconNameTagger(lexiconWith(orla, quist))); }).join();
        return out;
    };
    const std::uint8_t given = NameLexicon::givenName, family = NameLexicon::surname;
    const std::uint8_t common = NameLexicon::commonWord, clinical = NameLexicon::clinical;
    const std::vector<QString> named = alone(given, family);
    const std::vector<QString> ordinary = alone(common, common | clinical);
    ASSERT_NE(named, ordinary);

    const LexiconNameTagger first(lexiconWith(given, family));
    EXPECT_EQ(people(first), named);
    const LexiconNameTagger second(lexiconWith(common, common | clinical));
    EXPECT_EQ(people(second), ordinary);
    EXPECT_EQ(people(first), named);
    for (int round = 0; round < 3; ++round) {
        const bool even = round % 2 == 0;
        const LexiconNameTagger made(even ? lexiconWith(common, common | clinical) : lexiconWith(given, family));
        EXPECT_EQ(people(made), even ? ordinary : named) << round;
    }
}

// Words are remembered by their characters on a thread: words that differ in one unit anywhere (in the first four,
// the next four or after them) are read apart, each by its own entry of the lexicon.
TEST(LexiconNameTagger, TellsApartWordsThatDifferInOneUnit)
{
    const std::vector<std::pair<QString, QString>> twins = {
        { QStringLiteral("Ola"), QStringLiteral("Olb") },
        { QStringLiteral("Orla"), QStringLiteral("Orlb") },
        { QStringLiteral("Orlaq"), QStringLiteral("Prlaq") },
        { QStringLiteral("Orlaquis"), QStringLiteral("Orlaquia") },
        { QStringLiteral("Orlaquist"), QStringLiteral("Orlaquisz") },
        { QStringLiteral("Orlaquistova"), QStringLiteral("Orlaquistovb") },
        { QStringLiteral("Orlaquistovaz"), QStringLiteral("Orlaquistovbz") },
    };
    auto lexicon = std::make_shared<NameLexicon>();
    lexicon->add(QStringLiteral("we"), NameLexicon::commonWord);
    lexicon->add(QStringLiteral("met"), NameLexicon::commonWord);
    lexicon->add(QStringLiteral("today"), NameLexicon::commonWord);
    for (const auto& [name, word] : twins) {
        lexicon->add(name, NameLexicon::givenName);
        lexicon->add(word, NameLexicon::commonWord | NameLexicon::clinical);
    }
    const LexiconNameTagger tagger(lexicon);
    for (const auto& [name, word] : twins)
        for (const QString& first : { name, word }) {
            const QString second = first == name ? word : name;
            const QString text = QStringLiteral("We met %1 today. We met %2 today.").arg(first, second);
            std::vector<QString> found;
            for (const NameToken& token : tagger.tokens(text))
                if (token.tag == NameTag::personalName)
                    found.push_back(text.mid(token.start, token.length));
            EXPECT_EQ(found, std::vector<QString> { name }) << text.toStdString();
        }
}

// The words remembered on a thread are bounded: past tens of thousands of distinct words, short and long, the
// memory starts afresh, and the words read after that, new or seen before, are read as before. Twins that differ
// in one unit, in the first eight or after them, stay apart.
TEST(LexiconNameTagger, ReadsWordsAlikeOnceItsMemoryOfWordsHasFilled)
{
    auto lexicon = std::make_shared<NameLexicon>();
    for (const char* word : { "we", "met", "today" })
        lexicon->add(QString::fromLatin1(word), NameLexicon::commonWord);
    lexicon->add(QStringLiteral("Orla"), NameLexicon::givenName);
    lexicon->add(QStringLiteral("Orlaquistova"), NameLexicon::surname);
    lexicon->add(QStringLiteral("Orlb"), NameLexicon::commonWord | NameLexicon::clinical);
    lexicon->add(QStringLiteral("Orlaquistovb"), NameLexicon::commonWord | NameLexicon::clinical);
    const LexiconNameTagger tagger(lexicon);
    const QString sentences = QStringLiteral(
        "We met Orla today. We met Orlb today. We met Orla Orlaquistova today. We met Orla Orlaquistovb today.");
    const auto people = [&](const QString& text) {
        std::vector<QString> found;
        for (const NameToken& token : tagger.tokens(text))
            if (token.tag == NameTag::personalName)
                found.push_back(text.mid(token.start, token.length));
        return found;
    };
    const std::vector<QString> before = people(sentences);
    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(before[1], QStringLiteral("Orla Orlaquistova"));
    // Distinct numbers of seven and of eleven digits, never names, more than the memory holds.
    QString filler;
    for (int k = 0; k < 40000; ++k)
        filler += QString::number(k % 2 == 0 ? 1000000 + k : 10000000000LL + k) + u' ';
    std::vector<QString> twice = before;
    twice.insert(twice.end(), before.begin(), before.end());
    EXPECT_EQ(people(sentences + u' ' + filler + sentences), twice);
    EXPECT_EQ(people(sentences), before);
}

TEST(NameLexicon, AddsKindsByLowerCasedWordAndPhrase)
{
    NameLexicon lexicon;
    lexicon.add(QStringLiteral("Ängel"), NameLexicon::givenName);
    lexicon.add(QStringLiteral("angel"), NameLexicon::commonWord);
    lexicon.add(QStringLiteral("New York"), NameLexicon::place);
    EXPECT_EQ(lexicon.kinds(u"ängel"), NameLexicon::givenName);
    EXPECT_EQ(lexicon.kinds(u"angel"), NameLexicon::commonWord);
    EXPECT_EQ(lexicon.kinds(u"new"), 0);
    EXPECT_TRUE(lexicon.isPlacePhrase(u"new york"));
    EXPECT_FALSE(lexicon.isPlacePhrase(u"new jersey"));

    std::u16string lower;
    NameLexicon::lowerInto(QStringLiteral("\U00010400X"), lower); // Deseret capital long I, outside the BMP
    EXPECT_EQ(lower, std::u16string(u"\U00010428x"));
}

TEST(NameLexicon, ReadsWordListsAndRefusesAMissingOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("list.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# comment\nSmith\n\n  jones \nvan der berg\n");
    file.close();
    NameLexicon lexicon;
    lexicon.addFile(path, NameLexicon::surname | NameLexicon::place);
    EXPECT_EQ(lexicon.kinds(u"smith"), NameLexicon::surname | NameLexicon::place);
    EXPECT_EQ(lexicon.kinds(u"jones"), NameLexicon::surname | NameLexicon::place);
    EXPECT_EQ(lexicon.kinds(u"# comment"), 0);
    EXPECT_TRUE(lexicon.isPlacePhrase(u"van der berg"));
    EXPECT_THROW(lexicon.addFile(dir.filePath(QStringLiteral("missing.txt")), NameLexicon::surname), Error);
    // A list cut to nothing (an interrupted copy, a full disk) is refused, not read as "no names".
    for (const QByteArray& bytes : { QByteArray(), QByteArray("# surnames\n\n") }) {
        QFile emptied(dir.filePath(QStringLiteral("emptied.txt")));
        ASSERT_TRUE(emptied.open(QIODevice::WriteOnly));
        emptied.write(bytes);
        emptied.close();
        EXPECT_THROW(lexicon.addFile(emptied.fileName(), NameLexicon::surname), Error);
    }
}

// Each line is read as the same word whether it is plain ASCII (read byte by
// byte) or not (decoded): line ends, spaces, case and a last line without end.
TEST(NameLexicon, ReadsEveryLineShapeOfAWordList)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("list.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("O'BRIEN\r\n\tMcKay \r\n  # not a word\n\xC3\x89LODIE\r\n \xC2\xA0Zo\xC3\xAB\nNEW YORK\r\n\r\nlast");
    file.close();
    NameLexicon lexicon;
    lexicon.addFile(path, NameLexicon::place);
    EXPECT_EQ(lexicon.kinds(u"o'brien"), NameLexicon::place);
    EXPECT_EQ(lexicon.kinds(u"mckay"), NameLexicon::place);
    EXPECT_EQ(lexicon.kinds(u"\u00E9lodie"), NameLexicon::place);
    EXPECT_EQ(lexicon.kinds(u"zo\u00EB"), NameLexicon::place); // a no-break space is trimmed too
    EXPECT_EQ(lexicon.kinds(u"last"), NameLexicon::place);
    EXPECT_EQ(lexicon.kinds(u"# not a word"), 0);
    EXPECT_EQ(lexicon.kinds(u"not"), 0);
    EXPECT_TRUE(lexicon.isPlacePhrase(u"new york"));
    EXPECT_FALSE(lexicon.isPlacePhrase(u""));
}

} // namespace
} // namespace veilbrook
