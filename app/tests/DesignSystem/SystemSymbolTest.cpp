/*
 * Checks that symbols can be drawn with no icon theme to help. One test collects names from the
 * sources under app/src, draws each and compares the picture with an empty box and with those
 * drawn before it. The other checks the tint and what an unknown name gives. The scan reads the
 * source tree at run time, so the tree must be present at VEILBROOK_SOURCE_DIR.
 */
#include "DesignSystem/SystemSymbol.h"

#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

// Every symbol name the window's sources hand to the design system: dotted
// lower-case names in string literals, leaving out settings keys, service
// names and file names.
QStringList symbolNamesInSources()
{
    // At least one dot is needed: "doc.on.doc" matches and "doc" does not. The group captures the
    // name without its quotes.
    const QRegularExpression literal(QStringLiteral("QStringLiteral\\(\"([a-z0-9]+(?:\\.[a-z0-9]+)+)\"\\)"));
    const QRegularExpression notASymbol(
        QStringLiteral("^(veilbrook|com|org|x-|www)\\.|quorvat|\\.(json|txt|png|pdf|svg|html|sock|mov|mp4|lock)$"));
    // A set, since one name may stand in several files; sorting it later makes the order of
    // drawing repeatable.
    QSet<QString> names;
    QDirIterator files(QStringLiteral(VEILBROOK_SOURCE_DIR "/app/src"), { QStringLiteral("*.cpp") }, QDir::Files,
        QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString source = QString::fromUtf8(file.readAll());
        for (auto match = literal.globalMatch(source); match.hasNext();) {
            const QString name = match.next().captured(1);
            if (!notASymbol.match(name).hasMatch())
                names.insert(name);
        }
    }
    // One-word names cannot be told from other words; they are listed.
    for (const char* single : { "book", "calendar", "checkmark", "doc", "envelope", "link", "network", "nosign",
             "number", "person", "phone", "photo", "sparkles", "square", "xmark" })
        names.insert(QString::fromLatin1(single));
    QStringList sorted(names.begin(), names.end());
    sorted.sort();
    return sorted;
}

// Counts only pixels with alpha above 200, so faint edges do not pass for a drawing. colour
// receives the last such pixel in row order and stays untouched when there is none.
int paintedPixels(const QImage& image, QColor* colour = nullptr)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor c = image.pixelColor(x, y); c.alpha() > 200) {
                ++count;
                if (colour)
                    *colour = c;
            }
    return count;
}

// What a missing glyph looks like: an outlined box.
QImage emptyBox(int size)
{
    QImage box(size, size, QImage::Format_ARGB32_Premultiplied);
    box.fill(Qt::transparent);
    // For size 24 the lines lie at rows and columns 3 and 20 and run from 3 to 20.
    for (int i = 3; i < size - 3; ++i)
        for (int edge : { 3, size - 4 }) {
            box.setPixelColor(i, edge, Qt::black);
            box.setPixelColor(edge, i, Qt::black);
        }
    return box;
}

} // namespace

TEST(SystemSymbol, EverySymbolTheWindowUsesIsDrawnWithoutAnIconTheme)
{
    // A fresh machine: no icon theme anywhere.
    const QStringList paths = QIcon::themeSearchPaths();
    // The theme settings belong to the whole process, so they are kept here and set back after the
    // loop.
    const QString theme = QIcon::themeName();
    QIcon::setThemeSearchPaths({});
    QIcon::setThemeName(QString());

    const QStringList names = symbolNamesInSources();
    ASSERT_GE(names.size(), 15) << "the source scan found too few symbol names";
    QList<QImage> drawn;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(SystemSymbol::exists(name));
        const QImage image
            = SystemSymbol::icon(name).pixmap(24).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_GT(paintedPixels(image), 12);
        // The box takes image.width() rather than 24, because an icon may return a pixmap of
        // another size than asked for. The pixel format must agree too, as QImage includes it in
        // the comparison; hence the conversion above.
        EXPECT_NE(image, emptyBox(image.width()));
        for (const QImage& other : drawn)
            EXPECT_NE(image, other) << "two symbols look alike";
        drawn << image;
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(theme);
}

TEST(SystemSymbol, DrawingsTakeTheTintAndUnknownNamesDrawNothing)
{
    QColor colour;
    const QImage red = SystemSymbol::pixmap(QStringLiteral("doc.on.doc"), 32, Qt::red).toImage();
    ASSERT_GT(paintedPixels(red, &colour), 20);
    EXPECT_EQ(colour.red(), 255);
    EXPECT_EQ(colour.green(), 0);
    EXPECT_EQ(colour.blue(), 0);

    EXPECT_FALSE(SystemSymbol::exists(QStringLiteral("no.such.symbol")));
    // Whether the pixmap is null or fully transparent, the count is zero.
    EXPECT_EQ(paintedPixels(SystemSymbol::pixmap(QStringLiteral("no.such.symbol"), 24, Qt::black).toImage()), 0);
}
