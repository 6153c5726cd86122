#pragma once

#include "Capture/CaptureEngine.h"
#include "Capture/SelectionOverlayModel.h"
#include "Capture/SelectionPicker.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace veilbrook {

class DisplayPreview;
class SelectionOverlayView;
class SelectionPreviewStream;
class UserDefaults;

// The full-screen picker: one frameless, always-on-top overlay window per
// display, above the window manager, with the keyboard and the pointer
// grabbed while it is up. Each display's still is shot before any overlay
// window is mapped, so no overlay ever shows in a frame it keeps, and the
// frame under an area released is the still the user saw. Only one picker
// runs at a time in the whole application. GUI thread only.
class SelectionOverlayController final : public QObject, public SelectionPicker {
    Q_OBJECT
public:
    // Frames of a display while the overlay is up (blocking, off the GUI
    // thread): none on an X server, where nothing under a mapped overlay can
    // be read; a screen that can give them passes a grab here.
    using LiveGrab = std::function<QImage(const ScreenDisplay&, const ShareableContent&, const QSize& pixelSize)>;

    // `engine` and `defaults` must outlive the controller.
    SelectionOverlayController(CaptureEngine& engine, UserDefaults& defaults, LiveGrab liveGrab = {});
    ~SelectionOverlayController() override;

    void select(SelectionMode mode, const ShareableContent& content,
        std::function<void(std::optional<SelectionResult>)> done) override;
    std::optional<QImage> takeAreaFrame() override;
    std::optional<RunningApplication> takeLastActivatedApp() override;

    // Whether a selection runs anywhere in the application.
    static bool anySelectionRunning();

    // The running selection, for its owner's checks and tests.
    bool isSelecting() const { return static_cast<bool>(m_done); }
    std::int64_t sessionID() const { return m_sessionID; }
    SelectionSession* session() const { return m_session; }
    std::vector<SelectionOverlayView*> views() const;
    int runningStreams() const;

signals:
    // The overlay windows are shown (all stills are in).
    void presented();

private:
    struct Still {
        std::uint32_t displayID = 0;
        std::optional<QImage> image;
    };

    void present(const ShareableContent& content, std::vector<Still> stills);
    bool handleKey(int key);
    void routePointer(SelectionOverlayView* from, QEvent::Type type, const QPointF& global);
    SelectionOverlayView* viewAt(const QPointF& global) const;
    void grabInput(int attemptsLeft);
    void startPreviewStreams(std::int64_t token);
    void finish(std::optional<SelectionResult> result);

    CaptureEngine& m_engine;
    UserDefaults& m_defaults;
    LiveGrab m_liveGrab;
    std::function<void(std::optional<SelectionResult>)> m_done;
    std::int64_t m_sessionID = 0;
    QPointer<SelectionSession> m_session;
    std::map<std::uint32_t, QPointer<DisplayPreview>> m_previews;
    std::vector<QPointer<SelectionOverlayView>> m_views;
    std::vector<QPointer<SelectionPreviewStream>> m_streams;
    QPointer<SelectionOverlayView> m_keyView;
    QPointer<SelectionOverlayView> m_pressView;
    QPointer<SelectionOverlayView> m_hoverView;
    std::optional<QImage> m_areaFrame;
    std::optional<RunningApplication> m_lastActivatedApp;
    bool m_ownsGuard = false;
};

} // namespace veilbrook
