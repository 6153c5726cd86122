#pragma once

// Private to the detection library: resource files precompiled at build time
// (packs) and read in place at start-up, checked against the text resources
// they were made from.

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace veilbrook {

// A read-only view of a whole file mapped into memory; unmapped with its last owner.
class MappedFile {
public:
    // Nothing when the file is absent, empty, not a regular file or cannot be
    // mapped. `populate` maps every page at once (for a file read whole).
    static std::shared_ptr<const MappedFile> open(const QString& path, bool populate = false);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const char* data() const { return static_cast<const char*>(m_data); }
    std::size_t size() const { return m_size; }

private:
    MappedFile(void* data, std::size_t size);
    void* m_data;
    std::size_t m_size;
};

// A digest of the bytes of resource files, fed one file at a time.
class ResourceDigest {
public:
    // Throws Error naming the file when it cannot be read.
    void addFile(const QString& path);
    void addBytes(const char* data, std::size_t size);
    std::uint64_t value() const { return m_hash; }

private:
    std::uint64_t m_hash = 0xcbf29ce484222325ull;
};

// The lower-cased given names as one block of bytes stamped with the digest
// of the resource they were read from, and back; nothing when the block is
// not such a pack or carries another digest.
QByteArray packGivenNames(const QSet<QString>& names, std::uint64_t sourceDigest);
std::optional<QSet<QString>> unpackGivenNames(const char* data, std::size_t size, std::uint64_t sourceDigest);

} // namespace veilbrook
