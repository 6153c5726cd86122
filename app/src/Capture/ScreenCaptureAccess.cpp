#include "Capture/ScreenCaptureAccess.h"

#include <QGuiApplication>

namespace veilbrook {

namespace {

class SessionScreenCaptureAccess : public ScreenCaptureAccess {
public:
    bool preflight() override
    {
        // Under a Wayland session the X server sees only the programs that
        // run through it, so a capture would miss the rest of the screen.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return false;
        return qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) != 0;
    }
    bool request() override { return preflight(); }
    std::optional<QUrl> settingsLocation() override { return std::nullopt; }
};

} // namespace

ScreenCaptureAccess& ScreenCaptureAccess::system()
{
    static SessionScreenCaptureAccess access;
    return access;
}

} // namespace veilbrook
