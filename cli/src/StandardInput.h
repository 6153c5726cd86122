#pragma once

#include <QByteArrayView>

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>

namespace veilbrook::cli {

// Bytes of a regular file mapped read-only where they lie, rather than copied:
// a long input is then decoded straight from the pages the system already
// holds, and no page of its own has to be made and cleared for the copy.
// A file cut short while mapped would stop the process at the first read of a
// page it no longer holds; while the bytes are read through `readWhole`, such
// a page reads as zeros instead, and the read is reported as not whole.
class MappedInput {
public:
    // `size` bytes of file `fd` from `offset`, or nothing when they cannot be
    // mapped (or `size` is not positive).
    static std::optional<MappedInput> map(int fd, off_t offset, qsizetype size);

    MappedInput(MappedInput&& other) noexcept;
    MappedInput& operator=(MappedInput&&) = delete;
    MappedInput(const MappedInput&) = delete;
    MappedInput& operator=(const MappedInput&) = delete;
    ~MappedInput();

    QByteArrayView bytes() const { return { m_data, m_size }; }

    // Runs `read` (which may read the bytes on several threads); whether the
    // file still held every page of them throughout. When it did not, what
    // was read is not the file's and must be thrown away. One such read runs
    // in the process at a time.
    bool readWhole(const std::function<void()>& read) const;

private:
    MappedInput(void* mapping, std::size_t mappingSize, const char* data, qsizetype size);

    void* m_mapping = nullptr;
    std::size_t m_mappingSize = 0;
    const char* m_data = nullptr;
    qsizetype m_size = 0;
};

} // namespace veilbrook::cli
