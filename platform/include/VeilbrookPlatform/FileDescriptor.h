#pragma once

#include <QString>
#include <QtGlobal>

namespace veilbrook {

// Owns one open file descriptor and closes it when it goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept
        : m_fd(other.release())
    {
    }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    explicit operator bool() const { return isValid(); }
    // Gives the descriptor up without closing it.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes the descriptor held (keeping errno as it was) and takes `fd`.
    void reset(int fd = -1);
    // Closes the descriptor held and reports close's own failure (errno set).
    bool close();

private:
    int m_fd = -1;
};

// Writes every byte, resuming after interruptions and short writes. Returns
// false with errno set when a write fails.
bool writeAll(int fd, const char* data, qsizetype size);

// Opens `path` (read-write, created 0600 when absent). Returns an invalid
// descriptor with errno set on failure.
FileDescriptor openLockFile(const QString& path);

// An exclusive advisory lock (flock) held on a lock file for the lifetime of
// the object, shared between this user's processes. Throws FileError when the
// file cannot be opened or locked.
class FileLock {
public:
    explicit FileLock(const QString& path);

private:
    FileDescriptor m_fd; // closing the descriptor releases the lock
};

} // namespace veilbrook
