#pragma once

#include <QByteArray>
#include <QTemporaryDir>

#include <utility>
#include <vector>

namespace veilbrook::test {

// Points this process's XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME at
// folders of `home` named after each variable while it lives, so that a test
// reads and writes none of the user's files; afterwards each variable has its
// earlier value again, or is unset when it had none.
class ScopedXdgFolders {
public:
    explicit ScopedXdgFolders(const QTemporaryDir& home);
    ~ScopedXdgFolders();
    ScopedXdgFolders(const ScopedXdgFolders&) = delete;
    ScopedXdgFolders& operator=(const ScopedXdgFolders&) = delete;

private:
    std::vector<std::pair<const char*, QByteArray>> m_saved;
};

} // namespace veilbrook::test
