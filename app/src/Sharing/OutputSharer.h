#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace veilbrook {

// Hands a copy of the redacted output to another application through the
// desktop portal's "Open With…" chooser. Linux has no system sharing picker;
// where the portal is missing the window offers no sharing at all.
class OutputSharer {
public:
    static constexpr const char* portalService = "org.freedesktop.portal.Desktop";
    static constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* openURIInterface = "org.freedesktop.portal.OpenURI";

    // Whether the session bus offers the desktop portal (running or startable).
    static bool isAvailable();

    // Writes `data` as `fileName` into a private folder of its own and asks
    // the portal to let the user choose the application that opens it; the
    // copy is removed when the next share starts or when the sharer ends.
    // Gives a sentence for the user when the copy or the request failed.
    std::optional<QString> share(const QByteArray& data, const QString& fileName);

    ~OutputSharer();

    // The folder of the last shared copy (for tests).
    const QString& lastFolder() const { return m_folder; }

private:
    void removeLastCopy();
    QString m_folder;
};

} // namespace veilbrook
