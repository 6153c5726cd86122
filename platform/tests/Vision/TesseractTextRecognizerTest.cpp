/*
 * Checks the recognizer by drawing text of known content and position into a QImage, passing it to
 * recognize with a list of language tags, and comparing the returned lines, words and boxes with
 * what was drawn. Small helpers paint plain text, dark chat bubbles and a textured ground; two
 * tests take their picture from a data file or the shared drawing support instead. Tests that care
 * about content rather than layout flatten the lines with joined and search the result. Two tests
 * also read on several threads at once, joining them before any result is compared. The packs for
 * the tested languages have to be installed in the default data folder.
 */
#include "VeilbrookPlatform/TesseractTextRecognizer.h"

#include "VeilbrookPlatform/RecognitionError.h"
#include "VeilbrookTestSupport/DrawingTestSupport.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTransform>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

using namespace veilbrook;

namespace {

// The point is the left end of the text's baseline, not the top of the glyphs: text of 30 pixels
// placed at y 55 stands mostly above 55, with just the descenders below it.
QImage drawnText(const QString& text, QSize size, int pixelSize, QPoint at)
{
    QImage image(size, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Qt silently substitutes another face when this one is not installed, and glyph widths would
    // then differ from those the position checks were written for.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(at, text);
    return image;
}

} // namespace

// Both English tags share one pack, so the mapping cannot be inverted to a single tag per pack. A
// tag outside the table has to give an empty result rather than a fallback pack.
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
    // The whole list is compared, so its order counts as well as its content, and a machine
    // lacking one of the packs fails here.
    const QStringList supported = TesseractTextRecognizer().supportedLanguages();
    EXPECT_EQ(supported, (QStringList { "en-US", "en-GB", "es-ES", "ja-JP", "zh-Hans", "ar-SA", "hi-IN" }));

    // A folder holding a single pack shows that the answer comes from the files in the given
    // folder and not from a fixed list: with spa alone, es-ES is all that remains.
    QTemporaryDir dir;
    QFile::copy(TesseractTextRecognizer::defaultDataDirectory() + "/spa.traineddata", dir.filePath("spa.traineddata"));
    EXPECT_EQ(TesseractTextRecognizer(dir.path()).supportedLanguages(), QStringList { "es-ES" });
}

TEST(TesseractTextRecognizer, MissingDataFolderIsAnError)
{
    // The constructor stands outside the EXPECT_THROW checks, so it has to accept a missing folder
    // quietly. The error is due at the first use, both when listing languages and when reading.
    const TesseractTextRecognizer recognizer(QStringLiteral("/nonexistent/tessdata"));
    EXPECT_THROW(recognizer.supportedLanguages(), RecognitionError);
    EXPECT_THROW(recognizer.recognize(drawnText("x", { 50, 50 }, 20, { 5, 30 }), { "en-US" }), RecognitionError);
}

TEST(TesseractTextRecognizer, ReadsLinesWithOneBoxPerWord)
{
    // The baseline starts at (40, 55), which is where the bounds below come from: a left edge
    // within 6 pixels of 40, and a top and bottom between 20 and 70 around the baseline.
    const QImage image = drawnText(QStringLiteral("Call Jane Doe at 555-0142"), { 640, 90 }, 30, { 40, 55 });
    const auto lines = TesseractTextRecognizer().recognize(image, { "en-US", "es-ES", "ja-JP" });
    ASSERT_EQ(lines.size(), 1u);
    const auto& line = lines.front();
    EXPECT_EQ(line.text, QStringLiteral("Call Jane Doe at 555-0142"));
    // The size is asserted, not just expected, because words[1] is read next. Splitting at blanks
    // gives Call, Jane, Doe, at and 555-0142, so the hyphenated number has to stay one word.
    ASSERT_EQ(line.words.size(), 5u);
    EXPECT_EQ(line.words[1].text, QStringLiteral("Jane"));
    // Boxes are in pixels of the image, top-left origin, words left to right inside the line.
    EXPECT_GT(line.box.top(), 20);
    EXPECT_LT(line.box.bottom(), 70);
    EXPECT_NEAR(line.box.left(), 40, 6);
    for (size_t i = 0; i < line.words.size(); ++i) {
        // The line's box is widened by one pixel on each side so that rounding at an edge does not
        // count as a word sticking out.
        EXPECT_TRUE(line.box.adjusted(-1, -1, 1, 1).contains(line.words[i].box)) << i;
        if (i > 0) {
            // The comparison is strict, so neighbouring boxes may neither overlap nor touch. This
            // also fixes the order of the words vector as left to right.
            EXPECT_GT(line.words[i].box.left(), line.words[i - 1].box.right());
        }
    }
}

// A terminal in its small bitmap font, black on white, on a dark desktop
// (a frame of a screen recording): the page's layout alone loses its lines.
TEST(TesseractTextRecognizer, ReadsATerminalOnADarkDesktop)
{
    const QImage frame(QStringLiteral(VEILBROOK_TEST_DATA "/terminal-on-dark-desktop.png"));
    // A data file that cannot be loaded gives a null image. Stopping here keeps that from showing
    // up as a reading failure in the counts below.
    ASSERT_FALSE(frame.isNull());
    const auto lines = TesseractTextRecognizer().recognize(frame, { "en-US" });
    // Counts lines that contain the text, not occurrences, so a line showing it twice adds one.
    // The bound of 15 out of nineteen leaves room for four lines to be misread.
    const auto mentioning = [&](const QString& text) {
        return std::count_if(lines.begin(), lines.end(), [&](const auto& line) { return line.text.contains(text); });
    };
    // Nineteen lines show the record number.
    EXPECT_GE(mentioning(QStringLiteral("4821397")), 15);
    EXPECT_GE(mentioning(QStringLiteral("Roe")), 15);
}

TEST(TesseractTextRecognizer, ReadsTextOnATransparentBackground)
{
    QImage image(400, 80, QImage::Format_RGBA8888_Premultiplied);
    // In a premultiplied format a fully transparent pixel has zero in its colour channels too, the
    // same as black ink. A reader that ignored alpha would see black on black and find nothing.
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

// A picture without text and a null QImage are both ordinary input: each gives an empty vector,
// not a RecognitionError.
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
    // Rows start at y 20, 85, 150 and 215 and are 60 tall, so the last ends at 275, inside the 300
    // pixels of height. The page carries the phrase four times to give the script enough text to
    // be told by.
    for (int i = 0; i < 4; ++i)
        painter.drawText(QRect(40, 20 + 65 * i, 820, 60), Qt::AlignRight | Qt::AlignVCenter, arabic);
    painter.end();

    auto arabicLetters = [](const std::vector<RecognizedTextLine>& lines) {
        int count = 0;
        // The range test yields a bool, so each character adds 0 or 1. Blanks, digits and Latin
        // letters lie outside U+0600 to U+06FF and add nothing.
        for (const auto& line : lines)
            for (QChar c : line.text)
                count += c.unicode() >= 0x0600 && c.unicode() <= 0x06FF;
        return count;
    };
    // The languages passed in limit what may be read: without ar-SA the same page must not yield a
    // single Arabic letter, even though the pack is installed.
    EXPECT_EQ(arabicLetters(TesseractTextRecognizer().recognize(image, { "en-US" })), 0);
    // The phrase has 18 letters, so the four rows hold 72. Needing more than 20 forces text from
    // at least two rows while forgiving many misread letters.
    EXPECT_GT(arabicLetters(TesseractTextRecognizer().recognize(image, { "en-US", "ar-SA" })), 20);
    // The script is told by engines kept between pages and lent to one page
    // at a time: pages read again, and several at once, are told it too.
    std::vector<int> letters(4);
    std::vector<std::thread> threads;
    // Each thread writes just its own element of letters, which is never resized, so no lock is
    // needed. The index is captured by value because the loop changes it while threads run; the
    // image is shared for reading only.
    for (std::size_t i = 0; i < letters.size(); ++i)
        threads.emplace_back([&, i] {
            letters[i] = arabicLetters(TesseractTextRecognizer().recognize(image, { "en-US", "ar-SA" }));
        });
    // Joining comes before the counts are read, both because the threads write into letters and
    // because destroying a std::thread that is still joinable ends the process.
    for (std::thread& t : threads)
        t.join();
    for (int count : letters)
        EXPECT_GT(count, 20);
}

namespace {

// Each line ends in a line break, so a search with contains cannot match text that begins on one
// recognized line and ends on the next.
QString joined(const std::vector<RecognizedTextLine>& lines)
{
    QString text;
    for (const auto& line : lines)
        text += line.text + QLatin1Char('\n');
    return text;
}

// Rows of a dark-mode chat: light text in coloured and near-black bubbles.
QImage darkChat(const QStringList& rows)
{
    // The height follows the number of rows: four rows give 480 pixels and two give 260, which
    // keeps the last bubble clear of the lower edge.
    QImage image(1000, 110 * static_cast<int>(rows.size()) + 40, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor(0x0f, 0x11, 0x15));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(26);
    painter.setFont(font);
    for (int i = 0; i < rows.size(); ++i) {
        // Even rows start at x 160 and odd ones at 40, as the two sides of a conversation do. Each
        // bubble is 80 tall on a pitch of 110, leaving 30 pixels of the page's ground between
        // them, so one picture holds three different grounds.
        const QRect bubble(i % 2 ? 40 : 160, 30 + 110 * i, 800, 80);
        QPainterPath path;
        path.addRoundedRect(bubble, 26, 26);
        painter.fillPath(path, i % 2 ? QColor(0x1c, 0x1f, 0x26) : QColor(0x3a, 0x4a, 0x6b));
        painter.setPen(i % 2 ? QColor(0xc9, 0xce, 0xd8) : QColor(0xe8, 0xec, 0xf4));
        painter.drawText(bubble.adjusted(26, 0, -20, 0), Qt::AlignVCenter | Qt::AlignLeft, rows[i]);
    }
    return image;
}

} // namespace

TEST(TesseractTextRecognizer, ReadsLightTextOnColouredAndDarkGround)
{
    const QStringList rows { QStringLiteral("Call me on 415 555 0134 tonight"),
        QStringLiteral("Date of birth 02/14/1980"), QStringLiteral("Email me at tessa.varnell@example.com"),
        QStringLiteral("Card 4111 1111 1111 1111") };
    const QString text = joined(TesseractTextRecognizer().recognize(darkChat(rows), { "en-US" }));
    // Blanks between digit groups are read unevenly; the characters count.
    const QString squeezed = QString(text).remove(QLatin1Char(' '));
    // Blanks are removed but line breaks stay, so a row must be found whole within one line: "Call
    // me on 415 555 0134 tonight" is looked for as "Callmeon4155550134tonight".
    for (const QString& row : rows)
        EXPECT_TRUE(squeezed.contains(QString(row).remove(QLatin1Char(' ')))) << row.toStdString() << " not in\n"
                                                                              << text.toStdString();
}

TEST(TesseractTextRecognizer, ReadsWhiteTextOnTransparency)
{
    QImage image(600, 120, QImage::Format_RGBA8888_Premultiplied);
    // This is the counterpart of the black text on transparency above. Laying a picture on white
    // would erase this text and laying it on black would erase that one, so no single fixed ground
    // serves both.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(30);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(20, 70, QStringLiteral("Phone (415) 555-0134"));
    painter.end();
    const auto lines = TesseractTextRecognizer().recognize(image, { "en-US" });
    EXPECT_TRUE(joined(lines).contains(QStringLiteral("(415) 555-0134"))) << joined(lines).toStdString();
}

TEST(TesseractTextRecognizer, ReadsSmallText)
{
    const QImage image
        = drawnText(QStringLiteral("Callback 212-555-0143 or j.okafor@example.com"), { 460, 40 }, 11, { 6, 24 });
    const QString text = joined(TesseractTextRecognizer().recognize(image, { "en-US" }));
    EXPECT_TRUE(text.contains(QStringLiteral("212-555-0143"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("j.okafor@example.com"))) << text.toStdString();
}

// Engines are started once and lent to one reading at a time, whichever
// thread it runs on: pages read on threads that come and go, several at once
// and each after others, read as they do alone (an engine lent to two
// readings, or handed back set for another rendering, reads them otherwise).
TEST(TesseractTextRecognizer, ReadsAlikeOnThreadsThatComeAndGo)
{
    // The three pages differ on purpose in ground and text size: light on dark at 26 pixels, black
    // on white at 26, and black on white at 11. An engine left in the state of one page would then
    // be likely to show in the next.
    const QImage pages[] = {
        darkChat({ QStringLiteral("pt Halvorsen Maeve seen 03/07/2019"), QStringLiteral("ext 4471 ward 9C") }),
        drawnText(QStringLiteral("MRN 5530-18-207 DOB 11/02/1961"), { 560, 70 }, 26, { 20, 45 }),
        drawnText(QStringLiteral("callback 617-555-0188 re labs"), { 330, 36 }, 11, { 6, 22 }),
    };
    // One recognizer serves all threads here, whereas the Arabic test makes one per thread, so
    // recognize has to bear concurrent calls on the same const object.
    const TesseractTextRecognizer recognizer;
    std::vector<QString> alone;
    // These readings, made one after another on the test's own thread, are the reference for the
    // threaded rounds. They need not be perfect, as what counts below is that the text stays the
    // same.
    for (const QImage& page : pages)
        alone.push_back(joined(recognizer.recognize(page, { "en-US" })));
    // Without this check, readings that were empty both alone and on threads would compare equal
    // and the test would prove nothing.
    ASSERT_TRUE(alone[1].contains(QStringLiteral("5530-18-207"))) << alone[1].toStdString();

    // Each round starts fresh threads after those of the round before have ended, so an engine
    // tied to a finished thread would come to light in the second or third round.
    for (int round = 0; round < 3; ++round) {
        std::vector<QString> read(std::size(pages));
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < read.size(); ++i)
            threads.emplace_back([&, i] { read[i] = joined(recognizer.recognize(pages[i], { "en-US" })); });
        for (std::thread& t : threads)
            t.join();
        // Whole texts are compared, including the order of lines and the breaks between them, so a
        // line read twice in one run and once in another also fails.
        for (std::size_t i = 0; i < read.size(); ++i)
            EXPECT_EQ(read[i], alone[i]) << "page " << i << ", round " << round;
    }
}

// A small line is read at its own size and once more at twice it; a line
// read surely at twice its size is not read again in the renderings after.
TEST(TesseractTextRecognizer, ReadsASmallLineSurelyReadLargerNoMoreTimes)
{
    QImage image(520, 120, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QStringList rows { QStringLiteral("Callback 212-555-0143 after noon"),
        QStringLiteral("Seen by Dr. Okafor on 03/14/2021"), QStringLiteral("Write to j.okafor@example.com") };
    for (int i = 0; i < rows.size(); ++i)
        painter.drawText(8, 24 + 30 * i, rows[i]);
    painter.end();
    const auto lines = TesseractTextRecognizer().recognize(image, { "en-US" });
    for (const QString& number : { QStringLiteral("212-555-0143"), QStringLiteral("03/14/2021") }) {
        // The result may list the same printed line more than once, since readings at different
        // sizes are kept side by side. Counting lines that hold the number therefore counts its
        // readings.
        const auto readings = std::count_if(
            lines.begin(), lines.end(), [&](const RecognizedTextLine& line) { return line.text.contains(number); });
        EXPECT_GE(readings, 1) << number.toStdString() << " not in\n" << joined(lines).toStdString();
        // Two is the reading at the line's own size plus the one at twice that size; a third would
        // mean a later rendering read the line again.
        EXPECT_LE(readings, 2) << number.toStdString() << " read again in\n" << joined(lines).toStdString();
    }
}

TEST(TesseractTextRecognizer, KeepsAnAddressSplitAtItsAtSignAsOneWord)
{
    // The blank after the at sign is drawn into the picture, so the recognizer has to close the
    // gap itself, in the line's text as well as in the list of words.
    const QImage image = drawnText(QStringLiteral("Write to tessa@ example.com now"), { 700, 90 }, 30, { 30, 55 });
    const auto lines = TesseractTextRecognizer().recognize(image, { "en-US" });
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(joined(lines).contains(QStringLiteral("tessa@example.com"))) << joined(lines).toStdString();
    // Only the first returned line is searched, and the picture holds just one. The check above
    // keeps front from being called on an empty vector.
    const auto& words = lines.front().words;
    const auto address = std::find_if(words.begin(), words.end(),
        [](const RecognizedWord& w) { return w.text == QStringLiteral("tessa@example.com"); });
    ASSERT_NE(address, words.end());
    // The word's box reaches over both parts.
    EXPECT_LT(address->box.left(), 300);
    EXPECT_GT(address->box.right(), 420);
}

namespace {

// Ground a label lies on in a photo: plain, or the grain of wood with specks
// of dirt.
QImage photoGround(QSize size, bool textured)
{
    QImage ground(size, QImage::Format_RGBA8888_Premultiplied);
    ground.fill(QColor(0x6b, 0x5d, 0x4f));
    if (!textured)
        return ground;
    // The fixed seed makes a given build draw the same grain and specks on each run, so a failure
    // can be repeated.
    QRandomGenerator random(9);
    for (int y = 0; y < size.height(); ++y) {
        // The grain depends on y alone, which gives horizontal streaks. The two waves repeat about
        // every 30 and 134 rows and together stay within 28 either way.
        const int grain = static_cast<int>(18 * std::sin(y * 0.21) + 10 * std::sin(y * 0.047 + 1));
        auto* row = reinterpret_cast<QRgb*>(ground.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // The noise runs from -20 to 20, so with the grain v stays between -48 and 48. The
            // base values run from 79 to 107, so the sums lie between 31 and 155 and the ground
            // stays well darker than the label.
            const int v = grain + random.bounded(41) - 20;
            row[x]
                = qRgba(std::clamp(0x6b + v, 0, 255), std::clamp(0x5d + v, 0, 255), std::clamp(0x4f + v, 0, 255), 255);
        }
    }
    QPainter specks(&ground);
    specks.setPen(Qt::NoPen);
    // Specks are dark or light by an even chance and have radii of 1 to 3 pixels, so they are up
    // to 6 pixels across and may look like dots or broken strokes to a text finder.
    for (int i = 0; i < 900; ++i) {
        specks.setBrush(random.bounded(2) ? QColor(0x2a, 0x22, 0x1c) : QColor(0xb8, 0xa8, 0x90));
        specks.drawEllipse(QPointF(random.bounded(size.width()), random.bounded(size.height())), 1 + random.bounded(3),
            1 + random.bounded(3));
    }
    return ground;
}

} // namespace

TEST(TesseractTextRecognizer, WordBoxesCoverTheExtentOfTiltedLines)
{
    // A label photographed at a slant, on a table and on wood.
    QImage label(820, 200, QImage::Format_RGBA8888_Premultiplied);
    label.fill(QColor(0xf4, 0xf1, 0xe8));
    QPainter text(&label);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(36);
    text.setFont(font);
    text.setPen(QColor(0x20, 0x20, 0x20));
    text.drawText(30, 70, QStringLiteral("Name: Tessa Varnell"));
    text.drawText(30, 150, QStringLiteral("DOB: 02/14/1980 MRN 4471220"));
    text.end();
    // Both directions of slant are covered, since a box stretched only downwards to the right
    // would pass at 9 degrees and miss ink at -9.
    const struct {
        double degrees;
        bool textured;
    } cases[] = { { 6, false }, { 9, true }, { -9, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.degrees << " degrees" << (c.textured ? " on wood" : ""));
        QImage photo = photoGround({ 1100, 800 }, c.textured);
        QPainter painter(&photo);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The origin moves to the middle of the 1100 by 800 photo, and the label is drawn from
        // half its own size before that, so it turns about its centre and stays fully in the
        // picture.
        painter.translate(550, 400);
        painter.rotate(c.degrees);
        painter.drawImage(-410, -100, label);
        painter.end();

        const auto lines = TesseractTextRecognizer().recognize(photo, { "en-US" });
        const QString read = joined(lines);
        ASSERT_TRUE(read.contains(QStringLiteral("4471220"))) << read.toStdString();
        // Uniting rectangles gives the one upright rectangle around them all. The MRN between the
        // date and the number is therefore covered without being looked for by name.
        QRectF covered;
        for (const auto& line : lines)
            for (const auto& word : line.words)
                if (word.text.contains(QStringLiteral("4471220")) || word.text.contains(QStringLiteral("02/14/1980")))
                    covered = covered.united(word.box.adjusted(-2, -2, 2, 2));
        // Every dark pixel of the second line's right half, where the slant
        // has carried it furthest, lies inside the covered boxes.
        const QTransform toPhoto = QTransform().translate(550, 400).rotate(c.degrees).translate(-410, -100);
        // These are the label's own coordinates. QRect's right and bottom are the last pixels
        // inside, 799 and 159 here, which is why both loops run with <=.
        const QRect secondLine(300, 110, 500, 50);
        for (int y = secondLine.top(); y <= secondLine.bottom(); ++y)
            for (int x = secondLine.left(); x <= secondLine.right(); ++x) {
                // The ink has a grey value of 32 and the label one of about 240. Skipping values
                // above 100 leaves out the paper and the paler smoothed edges of the glyphs.
                if (qGray(label.pixel(x, y)) > 100)
                    continue;
                // The transform applies its last step first: the label's centre goes to the
                // origin, then the turn, then the move to the photo's centre. The halves aim at
                // the middle of the pixel. At 9 degrees a point 389 pixels right of the centre
                // lands about 61 pixels lower, so a box of the untilted line's height would miss
                // it.
                const QPointF at = toPhoto.map(QPointF(x + 0.5, y + 0.5));
                ASSERT_TRUE(covered.contains(at)) << "ink at " << at.x() << "," << at.y() << " is left uncovered";
            }
    }
}

// The page's layout loses whole lines of a slightly turned screen photo (the
// rows near its lower edge); every row's number and address must be read.
TEST(TesseractTextRecognizer, ReadsEveryRowOfAPhotographedScreen)
{
    for (const double degrees : { 2.5, -2.0 }) {
        SCOPED_TRACE(::testing::Message() << degrees << " degrees");
        const auto lines
            = TesseractTextRecognizer().recognize(veilbrook::testing::photographedScreen(degrees), { "en-US" });
        const QString read = joined(lines);
        // Row 20 is looked for as "rec20@" and "0220", row 43 as "rec43@" and "0243". The checks
        // do not stop the test, so one run names all the rows that were lost.
        for (int row = 20; row < 44; ++row) {
            EXPECT_TRUE(read.contains(QStringLiteral("rec%1@").arg(row))) << "row " << row << "\n"
                                                                          << read.toStdString();
            EXPECT_TRUE(read.contains(QStringLiteral("02%1").arg(row))) << "row " << row << "\n" << read.toStdString();
        }
    }
}

TEST(TesseractTextRecognizer, ReadsNothingAndFailsNotOnPicturesTooSmallForAGlyph)
{
    for (const QSize size : { QSize(1, 1), QSize(2, 2), QSize(200, 2), QSize(12, 3), QSize(40, 6), QSize(64, 8) }) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::white);
        // One black pixel keeps the picture from being uniform, so the call cannot pass merely by
        // treating it as blank.
        picture.setPixelColor(0, 0, Qt::black);
        std::vector<RecognizedTextLine> lines;
        // The result is assigned inside the macro so that it can be examined afterwards; if the
        // call threw, lines would stay empty and only this check would fail.
        EXPECT_NO_THROW(lines = TesseractTextRecognizer().recognize(picture, { QStringLiteral("en-US") }))
            << size.width() << "x" << size.height();
        EXPECT_TRUE(lines.empty()) << size.width() << "x" << size.height();
    }
}
