#include "Foundation/FileEgress.h"

#include <QFile>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace veilbrook::FileEgress {

namespace {

// The process's umask without changing it (reading it through umask() would
// set it for a moment under every other thread); Linux has told it in
// /proc/self/status since 4.7.
mode_t currentUmask()
{
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned int mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return static_cast<mode_t>(mask);
    }
    // The strictest usual umask when it cannot be read: owner only.
    return 077;
}

} // namespace

mode_t modeFor(const QString& path)
{
    struct stat existing { };
    if (::stat(QFile::encodeName(path).constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        return existing.st_mode & 0777;
    return 0666 & ~currentUmask();
}

void write(const QString& path, const QByteArray& data)
{
    writeFileAtomically(path, data, modeFor(path));
}

QString reason(const FileError& error)
{
    return error.errnoValue() != 0 ? QString::fromLocal8Bit(std::strerror(error.errnoValue()))
                                   : QString::fromUtf8(error.what());
}

} // namespace veilbrook::FileEgress
