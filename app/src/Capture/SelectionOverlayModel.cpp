/*
 * Holds what the overlays of one selection share and filters the windows that can be picked in it.
 * The setters compare before they store and emit, so a repeated hover or an equal frame causes no
 * repaint in the views connected to `changed`.
 */
#include "Capture/SelectionOverlayModel.h"

#include <algorithm>

namespace veilbrook {

std::vector<WindowTarget> windowTargets(
    const ShareableContent& content, const std::vector<std::uint32_t>& hiddenWindows)
{
    constexpr double minimumSide = 40;
    std::vector<WindowTarget> targets;
    for (const ScreenWindow& window : content.windows) {
        if (!window.owner || window.overrideRedirect || window.owner->isThisProcess)
            continue;
        if (std::find(hiddenWindows.begin(), hiddenWindows.end(), window.windowID) != hiddenWindows.end())
            continue;
        const QRectF frame = window.frame.normalized();
        // Written as negations so that a side that is not a number is dropped too; a side of
        // exactly 40 is dropped as well.
        if (!(frame.width() > minimumSide) || !(frame.height() > minimumSide))
            continue;
        targets.push_back({ window.windowID, window.frame, window.title });
    }
    return targets;
}

SelectionSession::SelectionSession(SelectionMode mode, std::vector<WindowTarget> targets, QObject* parent)
    : QObject(parent)
    , m_mode(mode)
    , m_targets(std::move(targets))
{
}

void SelectionSession::setMode(SelectionMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    emit changed();
}

void SelectionSession::setHoveredWindowID(std::optional<std::uint32_t> id)
{
    if (id == m_hoveredWindowID)
        return;
    m_hoveredWindowID = id;
    emit changed();
}

void SelectionSession::setPending(std::optional<QRectF> rect, std::optional<std::uint32_t> displayID)
{
    if (rect == m_pendingRect && displayID == m_pendingDisplayID)
        return;
    m_pendingRect = rect;
    m_pendingDisplayID = displayID;
    emit changed();
}

DisplayPreview::DisplayPreview(std::optional<QImage> frame, QObject* parent)
    : QObject(parent)
    , m_frame(std::move(frame))
{
}

void DisplayPreview::setFrame(std::optional<QImage> frame)
{
    // Cheap tests come first: both empty, then the same cache key, and the pixels last. Past the
    // first test a set `frame` means m_frame is set as well, so it can be dereferenced.
    if (frame.has_value() == m_frame.has_value()
        && (!frame || frame->cacheKey() == m_frame->cacheKey() || *frame == *m_frame))
        return;
    m_frame = std::move(frame);
    emit changed();
}

} // namespace veilbrook
