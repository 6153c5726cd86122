/*
 * Makes document fixtures in two ways: through pandoc or Qt's PDF writer, and by laying out a
 * binary Word file byte by byte. wordBinaryDocument() fills a main stream and a table stream that
 * hold offsets into each other, then compoundFile() packs them and any extra streams into sectors.
 * Both write through put16() and put32(), which overwrite little-endian values in place, so the
 * buffer must already reach past the offset. Failure shows as false or an empty array.
 */
#include "Support/DocumentFixtureSupport.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QtEndian>

namespace veilbrook::testing {

QByteArray runTool(const QString& program, const QStringList& args, bool* ok, const QByteArray& input)
{
    QProcess tool;
    tool.start(program, args);
    if (!input.isEmpty())
        tool.write(input);
    // Closing the channel sends end of file, even with no input; a tool that reads standard input
    // would otherwise wait until the timeout.
    tool.closeWriteChannel();
    // Also false when the tool could not be started, so a missing program takes the same path as
    // one that runs over 30 seconds.
    const bool finished = tool.waitForFinished(30000);
    const bool good = finished && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    if (ok)
        *ok = good;
    return good ? tool.readAllStandardOutput() : QByteArray();
}

bool pandoc(const QString& markdown, const QString& path, bool standalone)
{
    QStringList args { QStringLiteral("-f"), QStringLiteral("markdown"), QStringLiteral("-o"), path };
    if (standalone)
        args.prepend(QStringLiteral("-s"));
    bool ok = false;
    // No input file is among the arguments, so pandoc reads the markdown from standard input.
    runTool(QStringLiteral("pandoc"), args, &ok, markdown.toUtf8());
    return ok && QFile::exists(path);
}

bool writeTextPdf(const QString& path, const std::vector<QSizeF>& pages, const QString& text)
{
    QPdfWriter writer(path);
    // At 72 dots per inch one painter unit is one point, so the position (20, 40) and the font's
    // 14 pixels are in points.
    writer.setResolution(72);
    auto layout = [](QSizeF size) {
        return QPageLayout(
            QPageSize(size, QPageSize::Point, QString(), QPageSize::ExactMatch), QPageLayout::Portrait, QMarginsF());
    };
    // The first page is opened by begin(), so its size has to be set before that. `pages` must not
    // be empty.
    writer.setPageLayout(layout(pages.front()));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i > 0) {
            // A layout takes effect from the next page on, hence before newPage().
            writer.setPageLayout(layout(pages[i]));
            writer.newPage();
        }
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        painter.setFont(font);
        painter.drawText(QPointF(20, 40), text);
    }
    return painter.end();
}

namespace {

void put16(QByteArray& out, qsizetype at, std::uint16_t v)
{
    qToLittleEndian<std::uint16_t>(v, out.data() + at);
}

void put32(QByteArray& out, qsizetype at, std::uint32_t v)
{
    qToLittleEndian<std::uint32_t>(v, out.data() + at);
}

// A compound file of version 3 holding `streams` under its root: one
// allocation sector, the directory's sectors, streams of 4096 bytes or more
// in sectors of their own and smaller ones in the mini stream.
QByteArray compoundFile(const std::vector<std::pair<QString, QByteArray>>& streams)
{
    // Marks in the allocation table: the last sector of a chain, and a sector not in use.
    constexpr std::uint32_t end = 0xFFFFFFFE;
    constexpr std::uint32_t free = 0xFFFFFFFF;
    // The allocation table's own sector, then the directory's, four
    // entries to a sector.
    const auto directorySectors = static_cast<std::uint32_t>((streams.size() + 1 + 3) / 4);
    // fat[n] is the entry of sector n. Sector 0 holds the table itself and carries its own mark;
    // the directory's chain follows from sector 1.
    std::vector<std::uint32_t> fat { 0xFFFFFFFD };
    for (std::uint32_t i = 1; i <= directorySectors; ++i)
        fat.push_back(i == directorySectors ? end : i + 1);
    QByteArray sectors;
    QByteArray mini;
    std::vector<std::uint32_t> miniFat;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> placed; // start, size
    // Appends bytes as whole sectors and links them, returning the first sector's number. With two
    // entries in the table, 1300 bytes take three sectors: start 2, entries 3, 4 and the end mark.
    // The table and `sectors` must grow together, or later numbers point at the wrong data.
    const auto chainOf = [&](const QByteArray& bytes) {
        const auto start = static_cast<std::uint32_t>(fat.size());
        const qsizetype count = (bytes.size() + 511) / 512;
        for (qsizetype i = 0; i < count; ++i)
            fat.push_back(i + 1 == count ? end : static_cast<std::uint32_t>(fat.size() + 1));
        QByteArray padded = bytes;
        padded.resize(count * 512, '\0');
        sectors += padded;
        return start;
    };
    for (const auto& [name, bytes] : streams) {
        if (bytes.size() >= 4096) {
            placed.emplace_back(chainOf(bytes), static_cast<std::uint32_t>(bytes.size()));
            continue;
        }
        const auto start = static_cast<std::uint32_t>(miniFat.size());
        // Even an empty stream takes one 64-byte unit, so its start is a real entry; 65 bytes take
        // two.
        const qsizetype count = std::max<qsizetype>(1, (bytes.size() + 63) / 64);
        for (qsizetype i = 0; i < count; ++i)
            miniFat.push_back(i + 1 == count ? end : static_cast<std::uint32_t>(miniFat.size() + 1));
        QByteArray padded = bytes;
        padded.resize(count * 64, '\0');
        mini += padded;
        placed.emplace_back(start, static_cast<std::uint32_t>(bytes.size()));
    }
    QByteArray miniFatBytes(static_cast<qsizetype>(miniFat.size()) * 4, '\0');
    for (std::size_t i = 0; i < miniFat.size(); ++i)
        put32(miniFatBytes, static_cast<qsizetype>(i) * 4, miniFat[i]);
    // The mini table and mini stream are complete only after the loop, and are themselves stored
    // in ordinary sectors.
    const std::uint32_t miniFatStart = miniFat.empty() ? end : chainOf(miniFatBytes);
    const std::uint32_t miniStart = mini.isEmpty() ? end : chainOf(mini);

    QByteArray directory(static_cast<qsizetype>(directorySectors) * 512, '\0');
    // Fills one 128-byte directory entry. The name's length is in bytes and counts a closing null,
    // so "Root Entry" gives 22. The name field ends at 0x40, which limits names to 31 characters.
    const auto entry = [&](int index, const QString& name, int type, std::uint32_t start, std::uint32_t size) {
        const qsizetype at = index * 128;
        for (qsizetype i = 0; i < name.size(); ++i)
            put16(directory, at + 2 * i, name[i].unicode());
        put16(directory, at + 0x40, static_cast<std::uint16_t>((name.size() + 1) * 2));
        directory[at + 0x42] = static_cast<char>(type);
        directory[at + 0x43] = 1;
        put32(directory, at + 0x44, free);
        put32(directory, at + 0x48, free);
        put32(directory, at + 0x4C, free);
        put32(directory, at + 0x74, start);
        put32(directory, at + 0x78, size);
    };
    entry(0, QStringLiteral("Root Entry"), 5, miniStart, static_cast<std::uint32_t>(mini.size()));
    // The root's child is entry 1, the first stream.
    put32(directory, 0x4C, 1);
    for (std::size_t i = 0; i < streams.size(); ++i) {
        entry(static_cast<int>(i) + 1, streams[i].first, 2, placed[i].first, placed[i].second);
        // Each further entry hangs on the right of the one before.
        if (i + 1 < streams.size())
            put32(directory, (static_cast<qsizetype>(i) + 1) * 128 + 0x48, static_cast<std::uint32_t>(i) + 2);
    }

    // One sector of the allocation table: a fixture larger than it holds
    // is not made.
    if (fat.size() > 128)
        return {};
    // Slots beyond the last sector used stay 0xFFFFFFFF, the free mark.
    QByteArray fatBytes(512, '\xFF');
    for (std::size_t i = 0; i < fat.size(); ++i)
        put32(fatBytes, static_cast<qsizetype>(i) * 4, fat[i]);
    QByteArray header(512, '\0');
    header.replace(0, 8, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    put16(header, 0x18, 0x3E);
    put16(header, 0x1A, 3);
    put16(header, 0x1C, 0xFFFE);
    // Sector sizes are given as powers of two: 9 for 512 bytes, 6 for the mini stream's 64. The
    // limit of 4096 written below must agree with the one that sorted the streams above.
    put16(header, 0x1E, 9);
    put16(header, 0x20, 6);
    put32(header, 0x2C, 1);
    put32(header, 0x30, 1);
    put32(header, 0x38, 4096);
    put32(header, 0x3C, miniFatStart);
    put32(header, 0x40, miniFat.empty() ? 0 : static_cast<std::uint32_t>((miniFatBytes.size() + 511) / 512));
    put32(header, 0x44, end);
    // The header lists the table's sectors in 109 slots: the first names sector 0, the others are
    // free.
    put32(header, 0x4C, 0);
    for (int i = 1; i < 109; ++i)
        put32(header, 0x4C + 4 * i, free);
    // Sector n starts at (n + 1) * 512, so this order has to match the numbers given out above:
    // table, directory, then the chains.
    return header + fatBytes + directory + sectors;
}

} // namespace

QByteArray wordBinaryDocument(const WordBinaryFixture& fixture)
{
    QString text;
    for (const QString& story : fixture.stories)
        text += story;
    // The file header gets the first 1024 bytes, and the text starts right behind it.
    QByteArray word(1024, '\0');
    put16(word, 0, 0xA5EC);
    put16(word, 2, fixture.nFib);
    put16(word, 6, 0x0409);
    put16(word, 0x0A, fixture.flags | 0x1000);
    put16(word, 0x0C, 0xBF);
    // Counts of the header's parts, which fix where the next begins: 14 two-byte values after 0x22
    // end at 0x3E, and 22 four-byte values after 0x40 end at 0x98.
    put16(word, 0x20, 14);
    put16(word, 0x3E, 22);
    // The stories lie end to end in one text, so these lengths, in the same order, are what tells
    // them apart.
    for (int i = 0; i < 8; ++i)
        put32(word, 0x4C + 4 * i, static_cast<std::uint32_t>(fixture.stories[static_cast<std::size_t>(i)].size()));
    put16(word, 0x98, 0x5D);

    // The fragments, kept in the stream last first.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> fragments; // cp, fc with its eight-bit flag
    QByteArray body;
    std::vector<QByteArray> stored;
    // 100 characters at a length of 40 start fragments at 0, 40 and 80, the last 20 long. The
    // length must be above zero, or cp never advances.
    for (qsizetype cp = 0, i = 0; cp < text.size(); cp += fixture.fragmentLength, ++i) {
        const QString fragment = text.mid(cp, fixture.fragmentLength);
        // An odd fragment stays sixteen-bit if one character does not fit. 0x80 to 0x9F is left
        // out because Windows' eight-bit encoding puts other characters there.
        const bool narrow = i % 2 == 1 && std::all_of(fragment.begin(), fragment.end(), [](QChar c) {
            return c.unicode() < 0x80 || (c.unicode() >= 0xA0 && c.unicode() < 0x100);
        });
        QByteArray bytes;
        if (narrow) {
            bytes = fragment.toLatin1();
        } else {
            bytes.resize(fragment.size() * 2);
            for (qsizetype c = 0; c < fragment.size(); ++c)
                put16(bytes, 2 * c, fragment[c].unicode());
        }
        stored.push_back(bytes);
        fragments.emplace_back(static_cast<std::uint32_t>(cp), narrow ? 1 : 0);
    }
    std::vector<std::uint32_t> fcs(stored.size());
    // Stores the last fragment first, so a reader that ignores the fragment table gets the text
    // out of order. fcs[i] keeps each one's offset.
    for (std::size_t i = stored.size(); i-- > 0;) {
        fcs[i] = static_cast<std::uint32_t>(word.size());
        word += stored[i];
        if (word.size() % 2)
            word += '\0';
    }
    // From 4096 bytes on, compoundFile() gives the stream sectors of its own.
    if (word.size() < 4096)
        word.resize(4096, '\0');
    put32(word, 0x40, static_cast<std::uint32_t>(word.size()));

    QByteArray clx(5, '\0');
    clx[0] = 0x02;
    QByteArray plc;
    // n fragments need n + 1 positions, the last being the text's end, followed by n descriptors
    // of eight bytes. Three fragments make 16 + 24 = 40 bytes.
    for (const auto& [cp, narrow] : fragments) {
        plc.resize(plc.size() + 4);
        put32(plc, plc.size() - 4, cp);
    }
    plc.resize(plc.size() + 4);
    put32(plc, plc.size() - 4, static_cast<std::uint32_t>(text.size()));
    for (std::size_t i = 0; i < fragments.size(); ++i) {
        QByteArray pcd(8, '\0');
        // An eight-bit fragment stores twice its offset with a flag bit: 1044 becomes 2088 |
        // 0x40000000.
        put32(pcd, 2, fragments[i].second ? (fcs[i] * 2) | 0x40000000U : fcs[i]);
        plc += pcd;
    }
    put32(clx, 1, static_cast<std::uint32_t>(plc.size()));
    clx += plc;
    // The table stream opens with an empty style sheet (other readers of
    // the format look for one), then the fragment table.
    QByteArray table(64, '\0');
    put16(table, 0, 18);
    put16(table, 4, 10);
    put32(word, 0xA2, 0);
    put32(word, 0xA6, 20);
    // Taken before the fragment table is appended, while the size is still the offset it will
    // have, 64.
    put32(word, 0x1A2, static_cast<std::uint32_t>(table.size()));
    put32(word, 0x1A6, static_cast<std::uint32_t>(clx.size()));
    table += clx;

    // The table stream's name has to agree with bit 0x0200 in the header. The streams are copied
    // here, so every header field must be set by now.
    std::vector<std::pair<QString, QByteArray>> streams {
        { QStringLiteral("WordDocument"), word },
        { (fixture.flags & 0x0200) ? QStringLiteral("1Table") : QStringLiteral("0Table"), table },
    };
    for (const auto& extra : fixture.extraStreams)
        streams.push_back(extra);
    return compoundFile(streams);
}

} // namespace veilbrook::testing
