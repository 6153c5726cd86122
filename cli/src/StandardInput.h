#pragma once

#include "VeilbrookKit/WideEncoding.h"

#include <QByteArrayView>
#include <QString>

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>

namespace veilbrook::cli {

// The most text one run reads from standard input (64 MiB). Larger inputs
// are refused with a message, never cut short or half redacted.
inline constexpr qsizetype maxTextInputBytes = qsizetype(64) << 20;
inline const char* inputTooLarge()
{
    return "the input is larger than 64 MiB, the most one run redacts; split it (for example with split -C 60m) "
           "and redact each part; nothing was redacted";
}

// Standard input read whole and decoded as strict UTF-8 (a byte-order mark is
// kept like any other character), as far as it could be.
struct StandardInput {
    bool tooLarge = false;
    // Nothing when the input is too large, not UTF-8, or wide text.
    std::optional<QString> text;
    // Set when the input is UTF-8 only in form: text in UTF-16 or UTF-32
    // written without a byte-order mark, whose ASCII characters each come
    // with NULs that are valid UTF-8 too. It is not decoded.
    std::optional<WideEncoding> wideText;

    // Nothing when `in` cannot be read. A long regular file is decoded where
    // the system holds it (MappedInput), anything else is read as a stream;
    // reading stops one byte past the cap, and a file whose unread part is
    // past the cap is refused unread. Only the decoded text is kept.
    static std::optional<StandardInput> read(std::FILE* in);
};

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
