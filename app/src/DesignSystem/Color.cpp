/*
 * Turns hex text into a QColor, and a QColor into hex text or a stored RGBA. Parsing trims the
 * text, drops one "#", then reads digit by digit and gives up at the first bad character. Writing
 * goes through rgba first, so an invalid colour is written as the same mid grey.
 */
#include "DesignSystem/Color.h"

#include <cmath>

namespace veilbrook::Color {

namespace {

bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

int component(double value)
{
    return static_cast<int>(std::lround(value * 255.0));
}

} // namespace

std::optional<QColor> fromHex(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text[begin]))
        ++begin;
    while (end > begin && isSpaceOrTab(text[end - 1]))
        --end;
    QStringView rest = QStringView(text).mid(begin, end - begin);
    if (rest.startsWith(QLatin1Char('#')))
        rest = rest.mid(1);
    // Checked after the "#" is dropped, so "#FF8000" and "FF8000" both pass. Six digits fill 24
    // bits, so value cannot overflow.
    if (rest.size() != 6)
        return std::nullopt;
    quint32 value = 0;
    for (QChar c : rest) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<quint32>(digit);
    }
    // FF8000 splits into 255, 128 and 0.
    return QColor::fromRgbF(
        ((value >> 16) & 0xFF) / 255.0f, ((value >> 8) & 0xFF) / 255.0f, (value & 0xFF) / 255.0f, 1.0f);
}

RGBA rgba(const QColor& color)
{
    if (!color.isValid())
        return RGBA(0.5, 0.5, 0.5, 1);
    // An Rgb colour cannot hold components outside 0 to 1, so an extended one is read as it is
    // instead of being converted.
    const QColor rgb = color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    return RGBA(rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF());
}

QString hex(const QColor& color)
{
    const RGBA c = rgba(color);
    return QStringLiteral("#%1%2%3")
        .arg(component(c.red), 2, 16, QLatin1Char('0'))
        .arg(component(c.green), 2, 16, QLatin1Char('0'))
        .arg(component(c.blue), 2, 16, QLatin1Char('0'))
        .toUpper();
}

QColor fromRGBA(const RGBA& c)
{
    return c.cgColor();
}

} // namespace veilbrook::Color
