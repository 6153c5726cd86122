/*
 * Copies a PNG or JPEG while leaving out the parts that do not draw the picture, without decoding
 * or recompressing its pixels. The leading bytes choose the format, then a walk over the chunks or
 * segments copies the kept ones whole. Other formats, and data whose lengths do not fit or whose
 * end is missing, give nullopt, on which the ODT writer drops the picture.
 */
#include "Documents/PictureMetadata.h"

#include <array>
#include <cstring>

namespace veilbrook {

namespace {

quint32 bigEndian32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

std::optional<QByteArray> png(const QByteArray& data)
{
    // A list of what stays, so a chunk type not named here, such as text or an embedded profile,
    // is dropped.
    static const std::array<const char*, 10> drawn { "IHDR", "PLTE", "IDAT", "IEND", "tRNS", "gAMA", "cHRM", "sRGB",
        "sBIT", "bKGD" };
    QByteArray out = data.left(8);
    qsizetype at = 8;
    while (at + 12 <= data.size()) {
        const quint32 length = bigEndian32(data.constData() + at);
        // Compared by subtraction because adding to a huge length could wrap; the loop condition
        // keeps the difference from going negative.
        if (length > static_cast<quint32>(data.size() - at - 12))
            return std::nullopt;
        const char* type = data.constData() + at + 4;
        // Length, type and checksum take 4 bytes each around the data: an IHDR of 13 bytes spans
        // 25, so the next chunk starts at 8 + 25 = 33. Copied whole, a chunk keeps a valid
        // checksum.
        const qsizetype whole = 12 + static_cast<qsizetype>(length);
        for (const char* kept : drawn)
            if (std::memcmp(type, kept, 4) == 0)
                out.append(data.constData() + at, whole);
        at += whole;
        if (std::memcmp(type, "IEND", 4) == 0)
            return out;
    }
    return std::nullopt;
}

std::optional<QByteArray> jpeg(const QByteArray& data)
{
    QByteArray out("\xFF\xD8", 2);
    qsizetype at = 2;
    while (at + 4 <= data.size()) {
        if (static_cast<unsigned char>(data[at]) != 0xFF)
            return std::nullopt;
        const auto marker = static_cast<unsigned char>(data[at + 1]);
        if (marker == 0xFF) {
            ++at; // fill byte
            continue;
        }
        // The length counts its own two bytes but not the marker: 00 10 means 16, so the segment
        // spans 18 bytes.
        const qsizetype length
            = (qsizetype(static_cast<unsigned char>(data[at + 2])) << 8) | static_cast<unsigned char>(data[at + 3]);
        if (length < 2 || at + 2 + length > data.size())
            return std::nullopt;
        // Application segments (JFIF, EXIF, XMP, profiles, maker data) and
        // comments hold no pixels; the Adobe segment says how colours are
        // stored and stays.
        const bool application = marker >= 0xE0 && marker <= 0xEF && marker != 0xEE;
        if (!application && marker != 0xFE)
            out.append(data.constData() + at, 2 + length);
        at += 2 + length;
        if (marker == 0xDA) {
            // The scan runs to the end-of-image marker, past restart and
            // further scan markers.
            const qsizetype end = data.indexOf(QByteArrayLiteral("\xFF\xD9"), at);
            if (end < 0)
                return std::nullopt;
            out.append(data.constData() + at, end + 2 - at);
            return out;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> pictureWithoutMetadata(const QByteArray& data)
{
    if (data.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1A\n")))
        return png(data);
    if (data.startsWith(QByteArrayLiteral("\xFF\xD8\xFF")))
        return jpeg(data);
    return std::nullopt;
}

} // namespace veilbrook
