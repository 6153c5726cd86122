/*
 * Looks up the real user id in the account database and returns the part of its comment field
 * before the first comma, trimmed.
 */
#include "VeilbrookPlatform/UserAccount.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace veilbrook {
namespace UserAccount {

QString fullName()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit. The strings of `entry` point into this buffer, so
    // it must outlive their use.
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_gecos)
        return {};
    // The comment field is "Full Name,Room,Work phone,Home phone,Other".
    const QString gecos = QString::fromLocal8Bit(found->pw_gecos);
    return gecos.section(QLatin1Char(','), 0, 0).trimmed();
}

} // namespace UserAccount
} // namespace veilbrook
