#pragma once

#include "Capture/SelectionPicker.h"

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace veilbrook {

// A window the user may pick: its id, its frame in global points and its title.
struct WindowTarget {
    std::uint32_t id = 0;
    QRectF globalFrame;
    QString title;
    friend bool operator==(const WindowTarget&, const WindowTarget&) = default;
};

// The windows of `content` that may be picked, in its order: those with an
// owner, not override-redirect (menus, tooltips, panels), not among
// `hiddenWindows` (excluded applications and this process), not of this
// process, and wider and taller than 40 points.
std::vector<WindowTarget> windowTargets(
    const ShareableContent& content, const std::vector<std::uint32_t>& hiddenWindows);

// What every display's overlay of one selection shares. `changed` is emitted
// only when a value really changes. GUI thread only.
class SelectionSession : public QObject {
    Q_OBJECT
public:
    SelectionSession(SelectionMode mode, std::vector<WindowTarget> targets, QObject* parent = nullptr);

    SelectionMode mode() const { return m_mode; }
    const std::vector<WindowTarget>& targets() const { return m_targets; }
    std::optional<std::uint32_t> hoveredWindowID() const { return m_hoveredWindowID; }
    // The rectangle being dragged, in the local points of `pendingDisplayID`.
    std::optional<QRectF> pendingRect() const { return m_pendingRect; }
    std::optional<std::uint32_t> pendingDisplayID() const { return m_pendingDisplayID; }

    void setMode(SelectionMode mode);
    void setHoveredWindowID(std::optional<std::uint32_t> id);
    void setPending(std::optional<QRectF> rect, std::optional<std::uint32_t> displayID);

signals:
    void changed();

private:
    SelectionMode m_mode;
    std::vector<WindowTarget> m_targets;
    std::optional<std::uint32_t> m_hoveredWindowID;
    std::optional<QRectF> m_pendingRect;
    std::optional<std::uint32_t> m_pendingDisplayID;
};

// The latest image of one display during a selection. Setting an image equal
// to the current one emits nothing. GUI thread only.
class DisplayPreview : public QObject {
    Q_OBJECT
public:
    explicit DisplayPreview(std::optional<QImage> frame = std::nullopt, QObject* parent = nullptr);

    const std::optional<QImage>& frame() const { return m_frame; }
    void setFrame(std::optional<QImage> frame);

signals:
    void changed();

private:
    std::optional<QImage> m_frame;
};

} // namespace veilbrook
