#pragma once

#include "VeilbrookPlatform/ScreenSource.h"

#include <QImage>
#include <QRectF>

#include <memory>

namespace veilbrook {

class UserDefaults;

// Still images of the screen: lists what may be captured and shoots a whole
// display, one window, or a rectangle of a display at the display's own
// scale. Excluded applications and this application's own windows are filled
// in every display-wide image before it leaves here; a window image holds the
// chosen window alone. Keeps no state between calls; every call blocks, so
// callers run it off the GUI thread.
class CaptureEngine {
public:
    enum class CaptureError {
        permissionDenied, // the screen's content could not be listed
        contentUnavailable, // the chosen display or window is gone (raised by callers)
        captureFailed, // a screenshot failed, has no pixels, or the rectangle is empty
    };
    // Thrown by every operation; carries no message of its own.
    class Failure : public Error {
    public:
        explicit Failure(CaptureError error);
        CaptureError error() const { return m_error; }

    private:
        CaptureError m_error;
    };

    // `source` defaults to the X11 screen; `defaults` holds the excluded
    // applications and must outlive the engine.
    explicit CaptureEngine(UserDefaults& defaults, std::shared_ptr<ScreenSource> source = x11ScreenSource());

    ShareableContent currentContent() const;
    QImage captureDisplay(const ScreenDisplay& display, const ShareableContent& content, bool showsCursor) const;
    QImage captureWindow(const ScreenWindow& window, const ShareableContent& content, bool showsCursor) const;
    // `rect` is in the display's own points, origin at its top-left.
    QImage captureRect(
        const QRectF& rect, const ScreenDisplay& display, const ShareableContent& content, bool showsCursor) const;

    // Whether the stored excluded-applications list could be read the last
    // time it was consulted; while it cannot, only this application's own
    // windows are filled and callers say so.
    bool exclusionListReadable() const;

    ScreenSource& source() const { return *m_source; }

private:
    // Root pixels with the excluded and own windows filled.
    QImage shoot(const QRect& pixels, const QSize& outputSize, const ShareableContent& content, bool showsCursor) const;

    UserDefaults& m_defaults;
    std::shared_ptr<ScreenSource> m_source;
};

} // namespace veilbrook
