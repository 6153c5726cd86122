#include "VeilbrookPlatform/TesseractTextRecognizer.h"

#include "VeilbrookPlatform/RecognitionError.h"

#include <QFont>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

QImage drawnText(const QString& text, QSize size, int pixelSize, QPoint at)
{
    QImage image(size, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(at, text);
    return image;
}

} // namespace

TEST(TesseractTextRecognizer, MapsEveryPreferredLanguageToADebianPack)
{
    const std::pair<const char*, const char*> table[] = {
        { "en-US", "eng" },
        { "en-GB", "eng" },
        { "es-ES", "spa" },
        { "ja-JP", "jpn" },
        { "zh-Hans", "chi_sim" },
        { "ar-SA", "ara" },
        { "hi-IN", "hin" },
    };
    for (const auto& [tag, pack] : table)
        EXPECT_EQ(TesseractTextRecognizer::packForLanguage(QString::fromLatin1(tag)), QString::fromLatin1(pack)) << tag;
    EXPECT_FALSE(TesseractTextRecognizer::packForLanguage(QStringLiteral("fr-FR")));
}

TEST(TesseractTextRecognizer, SupportsTheLanguagesWhosePacksAreInstalled)
{
    const QStringList supported = TesseractTextRecognizer().supportedLanguages();
    EXPECT_EQ(supported, (QStringList { "en-US", "en-GB", "es-ES", "ja-JP", "zh-Hans", "ar-SA", "hi-IN" }));

    QTemporaryDir dir;
    QFile::copy(TesseractTextRecognizer::defaultDataDirectory() + "/spa.traineddata", dir.filePath("spa.traineddata"));
    EXPECT_EQ(TesseractTextRecognizer(dir.path()).supportedLanguages(), QStringList { "es-ES" });
}

TEST(TesseractTextRecognizer, MissingDataFolderIsAnError)
{
    const TesseractTextRecognizer recognizer(QStringLiteral("/nonexistent/tessdata"));
    EXPECT_THROW(recognizer.supportedLanguages(), RecognitionError);
    EXPECT_THROW(recognizer.recognize(drawnText("x", { 50, 50 }, 20, { 5, 30 }), { "en-US" }), RecognitionError);
}

TEST(TesseractTextRecognizer, ReadsLinesWithOneBoxPerWord)
{
    const QImage image = drawnText(QStringLiteral("Call Jane Doe at 555-0142"), { 640, 90 }, 30, { 40, 55 });
    const auto lines = TesseractTextRecognizer().recognize(image, { "en-US", "es-ES", "ja-JP" });
    ASSERT_EQ(lines.size(), 1u);
    const auto& line = lines.front();
    EXPECT_EQ(line.text, QStringLiteral("Call Jane Doe at 555-0142"));
    ASSERT_EQ(line.words.size(), 5u);
    EXPECT_EQ(line.words[1].text, QStringLiteral("Jane"));
    // Boxes are in pixels of the image, top-left origin, words left to right inside the line.
    EXPECT_GT(line.box.top(), 20);
    EXPECT_LT(line.box.bottom(), 70);
    EXPECT_NEAR(line.box.left(), 40, 6);
    for (size_t i = 0; i < line.words.size(); ++i) {
        EXPECT_TRUE(line.box.adjusted(-1, -1, 1, 1).contains(line.words[i].box)) << i;
        if (i > 0) {
            EXPECT_GT(line.words[i].box.left(), line.words[i - 1].box.right());
        }
    }
}

TEST(TesseractTextRecognizer, ReadsTextOnATransparentBackground)
{
    QImage image(400, 80, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(28);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(20, 50, QStringLiteral("Robert Smith"));
    painter.end();
    const auto lines = TesseractTextRecognizer().recognize(image, { "en-US" });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front().text, QStringLiteral("Robert Smith"));
}

TEST(TesseractTextRecognizer, BlankImageHasNoLines)
{
    QImage image(200, 100, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    EXPECT_TRUE(TesseractTextRecognizer().recognize(image, { "en-US" }).empty());
    EXPECT_TRUE(TesseractTextRecognizer().recognize(QImage(), { "en-US" }).empty());
}

TEST(TesseractTextRecognizer, ReadsAPageInAnotherScriptWithItsPack)
{
    // Arabic text (DejaVu Sans has the glyphs): the script is told and the page read with ara.
    const QString arabic = QStringLiteral("\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645 \u0641\u064A "
                                          "\u0627\u0644\u0645\u0633\u062A\u0634\u0641\u0649");
    QImage image(900, 300, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(34);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < 4; ++i)
        painter.drawText(QRect(40, 20 + 65 * i, 820, 60), Qt::AlignRight | Qt::AlignVCenter, arabic);
    painter.end();

    auto arabicLetters = [](const std::vector<RecognizedTextLine>& lines) {
        int count = 0;
        for (const auto& line : lines)
            for (QChar c : line.text)
                count += c.unicode() >= 0x0600 && c.unicode() <= 0x06FF;
        return count;
    };
    EXPECT_EQ(arabicLetters(TesseractTextRecognizer().recognize(image, { "en-US" })), 0);
    EXPECT_GT(arabicLetters(TesseractTextRecognizer().recognize(image, { "en-US", "ar-SA" })), 20);
}
