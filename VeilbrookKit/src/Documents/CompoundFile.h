#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace veilbrook {

// The streams of a compound file (the storage of the binary Office formats),
// read from bytes in memory. Every chain of sectors is followed with its
// bounds checked and its length capped by the file's size, so a damaged or
// hostile file is refused instead of looping or reading past its end.
class CompoundFile {
public:
    static constexpr char signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

    // Throws StyledDocumentError with the reason when the bytes are not a
    // compound file or do not hold together.
    static CompoundFile read(const QByteArray& data);

    static bool looksLike(const QByteArray& data) { return data.startsWith(QByteArray(signature, 8)); }

    // The bytes of a stream directly under the root, by name (compared
    // without case, as the format does). Nothing when there is none.
    std::optional<QByteArray> stream(const QString& name) const;
    bool has(const QString& name) const;

private:
    struct Entry {
        QString name;
        int type = 0;
        std::uint32_t left = 0;
        std::uint32_t right = 0;
        std::uint32_t child = 0;
        std::uint32_t start = 0;
        std::uint64_t size = 0;
    };

    std::optional<std::uint32_t> rootChild(const QString& name) const;
    QByteArray chain(std::uint32_t start, std::uint64_t size, bool mini) const;

    QByteArray m_data;
    std::uint32_t m_sectorSize = 512;
    std::uint32_t m_miniSectorSize = 64;
    std::uint32_t m_miniCutoff = 4096;
    std::vector<std::uint32_t> m_fat;
    std::vector<std::uint32_t> m_miniFat;
    std::vector<Entry> m_entries;
    QByteArray m_miniStream;
};

} // namespace veilbrook
