#include "Core/PackedResource.h"

#include "VeilbrookKit/Error.h"

#include <QFile>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace veilbrook {

MappedFile::MappedFile(void* data, std::size_t size)
    : m_data(data)
    , m_size(size)
{
}

MappedFile::~MappedFile()
{
    munmap(m_data, m_size);
}

std::shared_ptr<const MappedFile> MappedFile::open(const QString& path, bool populate)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info { };
    void* data = MAP_FAILED;
    std::size_t size = 0;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        size = static_cast<std::size_t>(info.st_size);
        data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | (populate ? MAP_POPULATE : 0), fd, 0);
    }
    ::close(fd);
    if (data == MAP_FAILED)
        return nullptr;
    return std::shared_ptr<const MappedFile>(new MappedFile(data, size));
}

void ResourceDigest::addBytes(const char* data, std::size_t size)
{
    // FNV-1a over 8-byte words, then the length: quick over a few megabytes.
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        m_hash = (m_hash ^ word) * 0x100000001b3ull;
    }
    for (; i < size; ++i)
        m_hash = (m_hash ^ static_cast<unsigned char>(data[i])) * 0x100000001b3ull;
    m_hash = (m_hash ^ size) * 0x100000001b3ull;
}

void ResourceDigest::addFile(const QString& path)
{
    if (const auto mapped = MappedFile::open(path, true)) {
        addBytes(mapped->data(), mapped->size());
        return;
    }
    // Empty, or not mappable: read it the ordinary way.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error("cannot read the resource file " + path.toStdString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFile::NoError)
        throw Error("cannot read the resource file " + path.toStdString());
    addBytes(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

namespace {

constexpr char kNamesMagic[8] = { 'V', 'B', 'N', 'A', 'M', 'E', 'S', '1' };

} // namespace

QByteArray packGivenNames(const QSet<QString>& names, std::uint64_t sourceDigest)
{
    QByteArray out(kNamesMagic, sizeof kNamesMagic);
    const std::uint64_t count = static_cast<std::uint64_t>(names.size());
    out.append(reinterpret_cast<const char*>(&sourceDigest), sizeof sourceDigest);
    out.append(reinterpret_cast<const char*>(&count), sizeof count);
    for (const QString& name : names) {
        const auto length = static_cast<std::uint32_t>(name.size());
        out.append(reinterpret_cast<const char*>(&length), sizeof length);
        out.append(reinterpret_cast<const char*>(name.utf16()), qsizetype(length) * 2);
    }
    return out;
}

std::optional<QSet<QString>> unpackGivenNames(const char* data, std::size_t size, std::uint64_t sourceDigest)
{
    std::uint64_t digest = 0, count = 0;
    if (!data || size < 24 || std::memcmp(data, kNamesMagic, sizeof kNamesMagic) != 0)
        return std::nullopt;
    std::memcpy(&digest, data + 8, 8);
    std::memcpy(&count, data + 16, 8);
    if (digest != sourceDigest || count > size / 4)
        return std::nullopt;
    QSet<QString> names;
    names.reserve(static_cast<qsizetype>(count));
    std::size_t at = 24;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint32_t length = 0;
        if (size - at < 4)
            return std::nullopt;
        std::memcpy(&length, data + at, 4);
        at += 4;
        if ((size - at) / 2 < length)
            return std::nullopt;
        QString name(static_cast<qsizetype>(length), Qt::Uninitialized);
        std::memcpy(name.data(), data + at, std::size_t(length) * 2);
        at += std::size_t(length) * 2;
        names.insert(std::move(name));
    }
    if (at != size)
        return std::nullopt;
    return names;
}

} // namespace veilbrook
