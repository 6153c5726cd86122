/*
 * Redirects the XDG data, config and cache variables into a temporary directory until destruction
 * restores them.
 */
#include "VeilbrookTestSupport/XdgFoldersSupport.h"

#include <QString>

namespace veilbrook::test {

ScopedXdgFolders::ScopedXdgFolders(const QTemporaryDir& home)
{
    for (const char* name : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME" }) {
        // Saved before the overwrite below, which would lose the old value.
        m_saved.emplace_back(name, qgetenv(name));
        qputenv(name, home.filePath(QString::fromLatin1(name)).toUtf8());
    }
}

ScopedXdgFolders::~ScopedXdgFolders()
{
    // A null value means the variable was unset, as distinct from empty.
    for (const auto& [name, value] : m_saved)
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
}

} // namespace veilbrook::test
