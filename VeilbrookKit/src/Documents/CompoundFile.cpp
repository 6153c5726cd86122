/*
 * Unpacks a compound file into its allocation tables and directory, then hands out streams by
 * name. read works in a fixed order because later steps need earlier ones: header, list of table
 * sectors, table, directory, and last the mini stream and its table. After that the object stays
 * as it is; stream looks the name up in the directory and has chain gather the bytes. Structural
 * damage that is detected ends in a StyledDocumentError, while a missing name gives an empty
 * result.
 */
#include "Documents/CompoundFile.h"

#include "VeilbrookKit/StyledDocument.h"

#include <QtEndian>

#include <set>

namespace veilbrook {

namespace {

constexpr std::uint32_t endOfChain = 0xFFFFFFFE;
constexpr std::uint32_t noStream = 0xFFFFFFFF;
constexpr int headerDifatEntries = 109;

[[noreturn]] void damaged()
{
    throw StyledDocumentError("the Word document is damaged");
}

std::uint16_t u16(const QByteArray& data, qsizetype at)
{
    if (at < 0 || at + 2 > data.size())
        damaged();
    return qFromLittleEndian<std::uint16_t>(data.constData() + at);
}

std::uint32_t u32(const QByteArray& data, qsizetype at)
{
    if (at < 0 || at + 4 > data.size())
        damaged();
    return qFromLittleEndian<std::uint32_t>(data.constData() + at);
}

} // namespace

CompoundFile CompoundFile::read(const QByteArray& data)
{
    if (!looksLike(data) || data.size() < 512)
        throw StyledDocumentError("the file is not a Word document");
    CompoundFile file;
    file.m_data = data;
    const std::uint16_t major = u16(data, 0x1A);
    const std::uint16_t sectorShift = u16(data, 0x1E);
    // The accepted header fixes what the members assume: sectors of 512 bytes for version 3 or
    // 4096 for version 4, mini sectors of 2^6 = 64 bytes, and a mini cutoff of 4096.
    if (!((major == 3 && sectorShift == 9) || (major == 4 && sectorShift == 12)) || u16(data, 0x20) != 6
        || u32(data, 0x38) != 4096)
        damaged();
    file.m_sectorSize = 1U << sectorShift;
    // Rounded up, so a last sector cut short still counts: 1300 bytes in sectors of 512 give 3.
    // The header's space is counted too, so this is a loose upper bound for sector numbers; u32
    // still checks the reads themselves.
    const std::uint64_t sectors = (static_cast<std::uint64_t>(data.size()) + file.m_sectorSize - 1) / file.m_sectorSize;

    // The sectors of the allocation table: the first ones in the header,
    // the rest in a chain of their own.
    const std::uint32_t fatSectors = u32(data, 0x2C);
    if (fatSectors > sectors)
        damaged();
    std::vector<std::uint32_t> fatList;
    for (int i = 0; i < headerDifatEntries && fatList.size() < fatSectors; ++i)
        fatList.push_back(u32(data, 0x4C + 4 * i));
    std::uint32_t difat = u32(data, 0x44);
    // The last four bytes of such a sector hold the number of the next one, so 512 bytes give 127
    // entries and a link.
    const std::uint32_t perDifat = file.m_sectorSize / 4 - 1;
    for (std::uint64_t steps = 0; fatList.size() < fatSectors; ++steps) {
        if (difat >= sectors || steps > sectors)
            damaged();
        // Sector 0 starts after the header, which takes up one whole sector, hence the + 1.
        const qsizetype at = (static_cast<qsizetype>(difat) + 1) * file.m_sectorSize;
        for (std::uint32_t i = 0; i < perDifat && fatList.size() < fatSectors; ++i)
            fatList.push_back(u32(data, at + 4 * i));
        difat = u32(data, at + 4 * perDifat);
    }
    for (const std::uint32_t sector : fatList) {
        if (sector >= sectors)
            damaged();
        const qsizetype at = (static_cast<qsizetype>(sector) + 1) * file.m_sectorSize;
        // Tables are joined in list order, so an index into m_fat is a sector number and its value
        // the next sector of that chain.
        for (std::uint32_t i = 0; i < file.m_sectorSize / 4; ++i)
            file.m_fat.push_back(u32(data, at + 4 * i));
    }

    // The directory, whose length only its chain tells.
    QByteArray directory;
    std::uint32_t sector = u32(data, 0x30);
    for (std::uint64_t steps = 0; sector != endOfChain; ++steps) {
        if (sector >= file.m_fat.size() || sector >= sectors || steps > file.m_fat.size())
            damaged();
        // mid shortens a sector that runs past the end of the data; the loop below then leaves out
        // an incomplete last entry.
        directory += data.mid((static_cast<qsizetype>(sector) + 1) * file.m_sectorSize, file.m_sectorSize);
        sector = file.m_fat[sector];
    }
    for (qsizetype at = 0; at + 128 <= directory.size(); at += 128) {
        Entry e;
        // The stored length is in bytes and includes the closing zero: 10 bytes make 10 / 2 - 1 =
        // 4 characters. The clamp keeps the read inside the 64-byte name field.
        const int nameBytes = std::min<int>(u16(directory, at + 0x40), 64);
        if (nameBytes >= 2)
            e.name
                = QString::fromUtf16(reinterpret_cast<const char16_t*>(directory.constData() + at), nameBytes / 2 - 1);
        e.type = static_cast<unsigned char>(directory[at + 0x42]);
        e.left = u32(directory, at + 0x44);
        e.right = u32(directory, at + 0x48);
        e.child = u32(directory, at + 0x4C);
        e.start = u32(directory, at + 0x74);
        e.size = major == 3 ? u32(directory, at + 0x78)
                            : u32(directory, at + 0x78) | (std::uint64_t(u32(directory, at + 0x7C)) << 32);
        file.m_entries.push_back(std::move(e));
    }
    if (file.m_entries.empty() || file.m_entries.front().type != 5)
        damaged();

    // Small streams live in the mini stream, itself held by the root entry.
    const Entry& root = file.m_entries.front();
    // Must come after m_fat is filled and before a mini chain is read, since chain takes the bytes
    // of mini sectors from m_miniStream.
    file.m_miniStream = file.chain(root.start, root.size, false);
    const std::uint32_t miniFatSectors = u32(data, 0x40);
    if (miniFatSectors > 0) {
        const QByteArray miniFat
            = file.chain(u32(data, 0x3C), std::uint64_t(miniFatSectors) * file.m_sectorSize, false);
        for (qsizetype at = 0; at + 4 <= miniFat.size(); at += 4)
            file.m_miniFat.push_back(u32(miniFat, at));
    }
    return file;
}

// Follows the table from start until size bytes are gathered, so the length ends the walk and not
// an end mark. An end mark met too early is no valid index and counts as damage.
QByteArray CompoundFile::chain(std::uint32_t start, std::uint64_t size, bool mini) const
{
    if (size == 0)
        return {};
    // Checked before reserve, so a false size cannot ask for more memory than the file itself
    // takes.
    if (size > static_cast<std::uint64_t>(m_data.size()))
        damaged();
    const std::vector<std::uint32_t>& table = mini ? m_miniFat : m_fat;
    const std::uint32_t unit = mini ? m_miniSectorSize : m_sectorSize;
    const QByteArray& source = mini ? m_miniStream : m_data;
    QByteArray out;
    out.reserve(static_cast<qsizetype>(size));
    // A sector met twice is a loop: a chain never holds one sector twice.
    std::vector<bool> seen(table.size());
    std::uint32_t sector = start;
    while (static_cast<std::uint64_t>(out.size()) < size) {
        if (sector >= table.size() || seen[sector])
            damaged();
        seen[sector] = true;
        // Mini sector 3 starts at 3 * 64 = 192 in the mini stream, ordinary sector 3 of 512 bytes
        // at 4 * 512 = 2048 in the file.
        const qsizetype at = (static_cast<qsizetype>(sector) + (mini ? 0 : 1)) * unit;
        const qsizetype want = static_cast<qsizetype>(std::min<std::uint64_t>(unit, size - out.size()));
        if (at + want > source.size())
            damaged();
        out.append(source.constData() + at, want);
        sector = table[sector];
    }
    return out;
}

std::optional<std::uint32_t> CompoundFile::rootChild(const QString& name) const
{
    // The children of a storage form a tree; every node is looked at, each
    // once, whatever order the file keeps them in.
    std::vector<std::uint32_t> pending { m_entries.front().child };
    std::set<std::uint32_t> seen;
    while (!pending.empty()) {
        const std::uint32_t at = pending.back();
        pending.pop_back();
        // A bad or repeated link is passed over and not treated as damage, so a name reachable
        // only through it is reported as missing.
        if (at == noStream || at >= m_entries.size() || !seen.insert(at).second)
            continue;
        const Entry& e = m_entries[at];
        if (e.name.compare(name, Qt::CaseInsensitive) == 0)
            return at;
        pending.push_back(e.left);
        pending.push_back(e.right);
    }
    return std::nullopt;
}

bool CompoundFile::has(const QString& name) const
{
    return rootChild(name).has_value();
}

std::optional<QByteArray> CompoundFile::stream(const QString& name) const
{
    const auto at = rootChild(name);
    if (!at || m_entries[*at].type != 2)
        return std::nullopt;
    const Entry& e = m_entries[*at];
    // A stream of 4095 bytes is read from the mini stream, one of 4096 from ordinary sectors.
    return chain(e.start, e.size, e.size < m_miniCutoff);
}

} // namespace veilbrook
