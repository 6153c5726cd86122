#include "VeilbrookKit/CommonNameDetector.h"

#include "Core/UnicodeCase.h"

#include <QImage>

#include <gtest/gtest.h>

namespace veilbrook {
namespace {

std::vector<DetectedEntity> detectText(const QString& text)
{
    return CommonNameDetector().detect(DetectionInput::text(text), {});
}

std::vector<QString> values(const std::vector<DetectedEntity>& findings)
{
    std::vector<QString> out;
    for (const auto& f : findings)
        out.push_back(f.value);
    return out;
}

TEST(CommonNameDetector, FindsAListedNameInAnyLetterCaseAndKeepsTheTextsCase)
{
    for (const QString& text : { QStringLiteral("Anna"), QStringLiteral("ANNA"), QStringLiteral("anna") }) {
        const auto found = detectText(text);
        ASSERT_EQ(found.size(), 1u) << text.toStdString();
        const DetectedEntity& f = found.front();
        EXPECT_EQ(f.value, text);
        EXPECT_EQ(f.type, EntityType(EntityType::Kind::name));
        EXPECT_DOUBLE_EQ(f.confidence, 0.5);
        EXPECT_EQ(f.source, DetectionSource::nlTagger);
        EXPECT_EQ(f.locus, Locus::text({ 0, text.size() }));
        EXPECT_EQ(f.disposition, Disposition::redact);
        EXPECT_TRUE(f.isEnabled);
        EXPECT_FALSE(f.tokenLabel.has_value());
    }
}

TEST(CommonNameDetector, ReportsEveryListedWordInTextOrderWithItsRange)
{
    const QString text = QStringLiteral("Seen with emily and her brother, JAMES; the nurse called. Emily");
    const auto found = detectText(text);
    EXPECT_EQ(values(found),
        (std::vector<QString> { QStringLiteral("emily"), QStringLiteral("JAMES"), QStringLiteral("Emily") }));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[1].locus.range(), (TextRange { 33, 38 }));
}

TEST(CommonNameDetector, LooksUpHyphenatedAndApostrophisedWordsWhole)
{
    // "anne" and "marie" are listed, and so is "anne-marie"; "mary-lou" is not, although "mary" is.
    EXPECT_EQ(values(detectText(QStringLiteral("Anne-Marie Mary-Lou"))),
        (std::vector<QString> { QStringLiteral("Anne-Marie") }));
    EXPECT_TRUE(detectText(QStringLiteral("Mary's")).empty());
}

// Each word is lower-cased on its own, whatever the longer or non-ASCII
// words before it left behind.
TEST(CommonNameDetector, LooksUpEachWordWhateverTheWordsBeforeIt)
{
    const struct {
        const char* text;
        std::vector<const char*> names;
    } cases[] = {
        { "Extraordinarily ANN", { "ANN" } }, // a shorter word after a longer one
        { "CHRISTOPHER ann Annabelle", { "CHRISTOPHER", "ann", "Annabelle" } },
        { "JOSÉ Anna Zoë ann", { "JOSÉ", "Anna", "Zoë", "ann" } }, // beyond ASCII and back
        { "ÉLODIE élodie", { "ÉLODIE", "élodie" } }, // upper case beyond ASCII
        { "Ann2 wonderful anna", { "anna" } }, // digits join a word
        { "anna", { "anna" } }, // the whole text
        { "ann.", { "ann" } }, // at the text's start
        { "said maximilian", { "maximilian" } }, // at its end
    };
    for (const auto& c : cases) {
        std::vector<QString> expected;
        for (const char* name : c.names)
            expected.push_back(QString::fromUtf8(name));
        EXPECT_EQ(values(detectText(QString::fromUtf8(c.text))), expected) << c.text;
    }
}

TEST(CommonNameDetector, SkipsOneLetterWordsOrdinaryWordsAndDigits)
{
    EXPECT_TRUE(detectText(QStringLiteral("A I J k, will mark the grace period; anna2 2anna")).empty());
}

TEST(CommonNameDetector, ImageInputAndEmptyTextGiveNothing)
{
    QImage image(4, 4, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    EXPECT_TRUE(CommonNameDetector().detect(DetectionInput::image(SendableImage(image)), {}).empty());
    EXPECT_TRUE(detectText(QString()).empty());
}

TEST(CommonNameDetector, TheSharedSetIsLowerCasedAndLarge)
{
    const auto& names = CommonNameDetector::names();
    EXPECT_GT(names.size(), 5000);
    EXPECT_TRUE(names.contains(QStringLiteral("anna")));
    EXPECT_FALSE(names.contains(QStringLiteral("Anna")));
    // Ordinary English words are kept out of the list.
    for (const char* word : { "will", "mark", "grace", "may", "june", "bill", "the" })
        EXPECT_FALSE(names.contains(QString::fromLatin1(word))) << word;
}

TEST(CommonNameDetector, ParsesOnlyAnObjectOfStringArrays)
{
    const auto names = CommonNameDetector::parseNames(R"({"a": ["Anna", "ANNA", "ẞoris"], "b": [], "c": ["zoë"]})");
    EXPECT_EQ(names, (QSet<QString> { QStringLiteral("anna"), QStringLiteral("ßoris"), QStringLiteral("zoë") }));
    for (const char* bad :
        { R"(["Anna"])", R"({"a": "Anna"})", R"({"a": ["Anna", 3]})", R"({"a": [["x"]]})", "not json", "" }) {
        EXPECT_THROW(CommonNameDetector::parseNames(QByteArray(bad)), CommonNameDetector::ResourceError) << bad;
    }
}

// Names are lowered as full Unicode lower case does, told no language, for every character: those below
// U+0250 one unit at a time ("İ" to "i" and a combining dot), Greek with a final sigma, and the rest.
TEST(CommonNameDetector, LowersNamesAsFullLowerCaseDoes)
{
    QStringList written;
    for (char16_t u = 0x41; u < 0x300; ++u)
        if (QChar(u).isLetter())
            written << QString(QChar(u)) + QStringLiteral("x") + QChar(u);
    written << QStringLiteral("ΟΔΥΣΣΕΥΣ") << QStringLiteral("Ѐва") << QStringLiteral("Ǆemal");
    QByteArray json = "{\"a\": [";
    for (qsizetype k = 0; k < written.size(); ++k)
        json += (k ? ", \"" : "\"") + written[k].toUtf8() + "\"";
    json += "]}";
    QSet<QString> expected;
    for (const QString& name : std::as_const(written))
        expected.insert(fullLowercase(name));
    EXPECT_EQ(CommonNameDetector::parseNames(json), expected);
}

// The values of one text's names share one block of memory: each must still read as a string of its own,
// ended where it ends, outlive the text and the other findings, and change alone.
TEST(CommonNameDetector, EachValueIsAStringOfItsOwn)
{
    std::vector<DetectedEntity> found;
    {
        QString text = QStringLiteral("Anna, Maria and Zo\u00eb");
        found = detectText(text);
        text.fill(u'x');
    }
    ASSERT_EQ(values(found),
        (std::vector<QString> { QStringLiteral("Anna"), QStringLiteral("Maria"), QStringLiteral("Zo\u00eb") }));
    for (const auto& f : found)
        EXPECT_EQ(reinterpret_cast<const char16_t*>(f.value.utf16())[f.value.size()], u'\0');
    found[0].value.append(QStringLiteral("belle"));
    found[1].value[0] = u'N';
    EXPECT_EQ(values(found),
        (std::vector<QString> { QStringLiteral("Annabelle"), QStringLiteral("Naria"), QStringLiteral("Zo\u00eb") }));
    QString last = found[2].value;
    found.clear();
    last.append(QStringLiteral(" and all"));
    EXPECT_EQ(last, QStringLiteral("Zo\u00eb and all"));
}

TEST(CommonNameDetector, StopsWhenCancelled)
{
    QString text;
    for (int i = 0; i < 5000; ++i)
        text += QStringLiteral("word ");
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(CommonNameDetector().detect(DetectionInput::text(text), stop.get_token()), Cancelled);
}

} // namespace
} // namespace veilbrook
