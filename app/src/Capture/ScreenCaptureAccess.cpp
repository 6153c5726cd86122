#include "Capture/ScreenCaptureAccess.h"

#include "VeilbrookPlatform/ScreenSource.h"

namespace veilbrook {

namespace {

class SessionScreenCaptureAccess : public ScreenCaptureAccess {
public:
    // Capturing works exactly when the X display can be listed: there is no
    // other permission on X11, and without a display there is nothing to list.
    bool preflight() override
    {
        try {
            x11ScreenSource()->content();
            return true;
        } catch (const ScreenListingError&) {
            return false;
        }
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
