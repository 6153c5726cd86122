/*
 * Paints pictures that hold known identifiers, and turns a picture into forms in which text can be
 * read back out of it. The makers return an image together with `identifiers`, fragments of the
 * text in it, typed by hand beside the drawing calls or built from row numbers, so a changed
 * string needs its fragment changed too. The readers work on such images: tesseractReads passes
 * one through a PNG file to the tesseract program and returns its text, while binarised and
 * inverted produce grey variants. Both of those go through flattenedOnBlack first, because their
 * grey format has no alpha.
 */
#include "Support/ImageCommandSupport.h"

#include "VeilbrookTestSupport/DrawingTestSupport.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace veilbrook::testing {

namespace {

QImage qrCode(const std::string& content, int side)
{
    // Margin 0 leaves the code without its own quiet zone; the white page it is drawn on has to
    // supply one, so keep its surroundings empty.
    const ZXing::BitMatrix bits
        = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(0).encode(content, side, side);
    // The size comes from the matrix, not from `side`, since the writer settles the final
    // dimensions.
    QImage image(bits.width(), bits.height(), QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < bits.height(); ++y)
        for (int x = 0; x < bits.width(); ++x)
            image.setPixelColor(x, y, bits.get(x, y) ? Qt::black : Qt::white);
    return image;
}

} // namespace

ScreenshotFixture makeScreenshotFixture()
{
    ScreenshotFixture fixture;
    fixture.image = QImage(1200, 720, QImage::Format_RGBA8888_Premultiplied);
    fixture.image.fill(Qt::white);
    QPainter painter(&fixture.image);
    painter.setPen(QColor(20, 20, 20));

    struct Line {
        const char* family;
        int pixelSize;
        QString text;
        QStringList identifiers;
    };
    // A fragment may overlap another on purpose: "6789" is also listed apart from the whole
    // number, so a search finds the tail even when the digits before it are gone.
    const std::vector<Line> lines {
        { "DejaVu Sans", 26, QStringLiteral("Patient: Margaret Thompson"), { "Thompson" } },
        { "DejaVu Serif", 22, QStringLiteral("Phone: (415) 555-0187"), { "555-0187" } },
        { "DejaVu Sans Mono", 20, QStringLiteral("Email: m.thompson@example.com"),
            { "thompson@example", "example.com" } },
        { "DejaVu Sans", 18, QStringLiteral("SSN: 123-45-6789"), { "123-45-6789", "6789" } },
        { "DejaVu Serif", 24, QStringLiteral("Callback 212-555-0143 after 5pm"), { "555-0143" } },
        { "DejaVu Sans", 16, QStringLiteral("Referred by Dr. Robert Whitfield"), { "Whitfield" } },
    };
    int y = 60;
    for (const Line& line : lines) {
        QFont font(QString::fromLatin1(line.family));
        font.setPixelSize(line.pixelSize);
        painter.setFont(font);
        // The y given here is the baseline, not the top. With steps of three times the pixel size
        // the baselines fall at 60, 138, 204, 264, 318 and 390, left of the code and the face,
        // which start at x 900.
        painter.drawText(40, y, line.text);
        fixture.identifiers.append(line.identifiers);
        y += line.pixelSize * 3;
    }

    const QImage code = qrCode("MRN 4471-220 Margaret Thompson DOB 1962-03-14", 180);
    fixture.qrCode = QRect(QPoint(900, 60), code.size());
    painter.drawImage(fixture.qrCode.topLeft(), code);

    const QImage face(QStringLiteral(VEILBROOK_SOURCE_DIR "/platform/tests/data/face.jpg"));
    fixture.face = QRect(QPoint(900, 420), face.size());
    painter.drawImage(fixture.face.topLeft(), face);
    painter.end();
    return fixture;
}

RoadFixture makeDarkChatFixture()
{
    RoadFixture fixture;
    fixture.image = QImage(1080, 940, QImage::Format_RGBA8888_Premultiplied);
    fixture.image.fill(QColor(0x0f, 0x11, 0x15));
    QPainter painter(&fixture.image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(30);
    painter.setFont(font);
    const QStringList rows { QStringLiteral("Call me on +1 415 555 0134 tonight"),
        QStringLiteral("My address is 42 Oak Street, Springfield IL 62704"),
        QStringLiteral("Email me at tessa.varnell@example.com"), QStringLiteral("Date of birth 02/14/1980"),
        QStringLiteral("Card 4111 1111 1111 1111 exp 09/27"), QStringLiteral("Or my work phone (212) 555-0187") };
    // One fragment for each row, in the order of `rows`.
    fixture.identifiers = QStringList { "0134", "Oak Street", "tessa.varnell", "02/14/1980", "4111", "0187" };
    for (int i = 0; i < rows.size(); ++i) {
        const bool mine = i % 2 == 0;
        // Even rows sit to the right (x 180 to 1040), odd rows to the left (40 to 900). The tops
        // are 145 apart, so the sixth bubble spans 765 to 855 and still fits the height of 940; a
        // seventh would need a taller image.
        const QRect bubble(mine ? 180 : 40, 40 + 145 * i, 860, 90);
        QPainterPath path;
        path.addRoundedRect(bubble, 28, 28);
        painter.fillPath(path, mine ? QColor(0x3a, 0x4a, 0x6b) : QColor(0x1c, 0x1f, 0x26));
        painter.setPen(mine ? QColor(0xe8, 0xec, 0xf4) : QColor(0xc9, 0xce, 0xd8));
        painter.drawText(bubble.adjusted(28, 0, -20, 0), Qt::AlignVCenter | Qt::AlignLeft, rows[i]);
    }
    return fixture;
}

RoadFixture makeTransparentTextFixture()
{
    RoadFixture fixture;
    fixture.image = QImage(900, 300, QImage::Format_RGBA8888_Premultiplied);
    // White text on a fully transparent ground differs from it by alpha and vanishes on a white
    // page. It becomes legible once laid on something dark, as flattenedOnBlack does.
    fixture.image.fill(Qt::transparent);
    QPainter painter(&fixture.image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(32);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(30, 80, QStringLiteral("Patient Tessa Varnell"));
    painter.drawText(30, 150, QStringLiteral("Phone (415) 555-0134"));
    painter.drawText(30, 220, QStringLiteral("tessa.varnell@example.com"));
    fixture.identifiers = QStringList { "Varnell", "555-0134", "0134", "example.com" };
    return fixture;
}

RoadFixture makeNumbersFixture()
{
    RoadFixture fixture;
    fixture.image = QImage(1200, 520, QImage::Format_RGBA8888_Premultiplied);
    fixture.image.fill(Qt::white);
    QPainter painter(&fixture.image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(30);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(30, 60, QStringLiteral("Rx# 6630418   Qty 30   Refills 2"));
    // The label and its value share a baseline but stand some 700 pixels apart, so only their row
    // ties them together.
    painter.drawText(30, 150, QStringLiteral("MRN"));
    painter.drawText(760, 150, QStringLiteral("61830257"));
    painter.drawText(30, 230, QStringLiteral("Serial No."));
    painter.drawText(760, 230, QStringLiteral("4QX7-88KD-2291"));
    // The tooltip's alpha of 110 leaves this number legible beneath it: the white ground drops to
    // about 158 and the black ink rises to about 13.
    painter.drawText(30, 350, QStringLiteral("Call back: (617) 555-0193"));
    // The tooltip lies over the number, its own words below it.
    painter.fillRect(QRect(180, 310, 460, 130), QColor(30, 30, 30, 110));
    font.setPixelSize(20);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(195, 425, QStringLiteral("Copy number"));
    painter.end();
    fixture.identifiers = QStringList { "6630418", "61830257", "4QX7", "2291", "555-0193", "0193" };
    return fixture;
}

RoadFixture makePhotographedScreenFixture()
{
    RoadFixture fixture;
    fixture.image = photographedScreen(2.5);
    // Rows 20 to 43 give two fragments each, such as "0220" and "rec20@". They are built here and
    // not taken from the helper, so they must keep matching the text it draws.
    for (int row = 20; row < 44; ++row)
        fixture.identifiers << QStringLiteral("02%1").arg(row) << QStringLiteral("rec%1@").arg(row);
    return fixture;
}

RoadFixture makeTiltedLabelFixture(double degrees, bool onWood)
{
    QImage label(900, 260, QImage::Format_RGBA8888_Premultiplied);
    label.fill(QColor(0xf4, 0xf1, 0xe8));
    QPainter text(&label);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(38);
    text.setFont(font);
    text.setPen(QColor(0x20, 0x20, 0x20));
    text.drawText(30, 70, QStringLiteral("Name: Tessa Varnell"));
    text.drawText(30, 140, QStringLiteral("DOB: 02/14/1980  MRN 4471220"));
    text.drawText(30, 210, QStringLiteral("Phone (415) 555-0134"));
    text.end();
    RoadFixture fixture;
    fixture.image = QImage(1200, 900, QImage::Format_RGBA8888_Premultiplied);
    fixture.image.fill(QColor(0x6b, 0x5d, 0x4f));
    if (onWood) {
        // Grain running across the picture, with noise and specks of dirt.
        QRandomGenerator random(9);
        for (int y = 0; y < fixture.image.height(); ++y) {
            // The grain depends on y alone, which makes horizontal streaks. It stays within 28
            // either way and the noise adds at most 20, so the channels range from 31 to 155 and
            // the clamps matter only if these amplitudes grow.
            const int grain = static_cast<int>(18 * std::sin(y * 0.21) + 10 * std::sin(y * 0.047 + 1));
            auto* row = reinterpret_cast<QRgb*>(fixture.image.scanLine(y));
            for (int x = 0; x < fixture.image.width(); ++x) {
                const int v = grain + random.bounded(41) - 20;
                row[x] = qRgba(
                    std::clamp(0x6b + v, 0, 255), std::clamp(0x5d + v, 0, 255), std::clamp(0x4f + v, 0, 255), 255);
            }
        }
        // This painter ends with the block, before the next one opens on the same image: a QImage
        // takes one active painter at a time.
        QPainter specks(&fixture.image);
        specks.setPen(Qt::NoPen);
        for (int i = 0; i < 900; ++i) {
            specks.setBrush(random.bounded(2) ? QColor(0x2a, 0x22, 0x1c) : QColor(0xb8, 0xa8, 0x90));
            specks.drawEllipse(QPointF(random.bounded(fixture.image.width()), random.bounded(fixture.image.height())),
                1 + random.bounded(3), 1 + random.bounded(3));
        }
    }
    QPainter painter(&fixture.image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moving first and rotating second turns the label about the picture's centre; the other order
    // would swing it around the top left corner. Up to about 57 degrees of tilt, all four corners
    // stay within the 900 pixels of height.
    painter.translate(600, 450);
    painter.rotate(degrees);
    painter.drawImage(-450, -130, label);
    fixture.identifiers = QStringList { "Varnell", "02/14/1980", "1980", "4471220", "555-0134", "0134" };
    return fixture;
}

QString tesseractReads(const QImage& image)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("page.png"));
    if (!image.save(file))
        return {};
    // Declared after `dir`, so it is destroyed first: a run that timed out is killed before its
    // input file is removed.
    QProcess tesseract;
    // One thread: Tesseract's spinning worker threads crawl on a busy machine.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    tesseract.setProcessEnvironment(env);
    tesseract.start(QStringLiteral("tesseract"), { file, QStringLiteral("-") });
    // A failed run is recorded as a test failure because the empty string alone would look like a
    // picture with nothing legible in it.
    if (!tesseract.waitForFinished(120000) || tesseract.exitStatus() != QProcess::NormalExit
        || tesseract.exitCode() != 0) {
        ADD_FAILURE() << "tesseract could not run";
        return {};
    }
    return QString::fromUtf8(tesseract.readAllStandardOutput());
}

QImage binarised(const QImage& image)
{
    const QImage grey = flattenedOnBlack(image).convertToFormat(QImage::Format_Grayscale8);
    // A pixel is ink when it stands out from its neighbourhood's mean, lighter
    // or darker, so text of either polarity on any ground comes out black.
    const QSize coarse(std::max(1, grey.width() / 48), std::max(1, grey.height() / 48));
    // Shrinking 48 times and enlarging again is a cheap wide blur: 1200 by 720 passes through 25
    // by 15. The lower bound of 1 keeps a picture under 48 pixels from shrinking to an empty
    // image.
    const QImage mean = grey.scaled(coarse, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .scaled(grey.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage out(grey.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* g = grey.constScanLine(y);
        const uchar* m = mean.constScanLine(y);
        uchar* o = out.scanLine(y);
        // With a local mean of 20, a stroke of 255 differs by 235 and becomes black, while the
        // ground at 0 differs by 20 and becomes white. The inside of a broad flat area matches its
        // own mean and turns white too.
        for (int x = 0; x < grey.width(); ++x)
            o[x] = std::abs(int(g[x]) - int(m[x])) > 32 ? 0 : 255;
    }
    return out;
}

QImage inverted(const QImage& image)
{
    // Flattening comes before the inversion, so white text on transparency ends as black on white.
    QImage grey = flattenedOnBlack(image).convertToFormat(QImage::Format_Grayscale8);
    grey.invertPixels();
    return grey;
}

QImage flattenedOnBlack(const QImage& image)
{
    // RGB32 carries no alpha, so each pixel is blended into black: opaque ones keep their colour,
    // and white at half opacity becomes mid grey.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::black);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    return flat;
}

} // namespace veilbrook::testing
