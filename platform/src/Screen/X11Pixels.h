#pragma once

#include "Screen/XcbSession.h"

#include <QImage>
#include <QRect>

namespace veilbrook::x11 {

// What every masked or covered part of a capture is filled with: a flat
// colour, never anything derived from the pixels underneath.
inline constexpr QRgb maskFill = 0xff2b2b2b;

// The largest image read in one call, in pixels (two 8K monitors side by side).
inline constexpr qint64 maxPixels = qint64(16384) * 8192;

// `area` of a drawable of the given depth and visual as an opaque
// Format_RGBA8888_Premultiplied image, read through MIT-SHM when offered and
// `sharedMemory` allows, else in one GetImage. Null on any failure (an area
// outside the drawable, a pixel layout other than 32 bits per pixel with
// 8-bit channels, an X error, a lost connection); `answer` says which.
QImage readPixels(const XcbSession& session, xcb_drawable_t drawable, const QRect& area, std::uint8_t depth,
    xcb_visualid_t visual, bool sharedMemory, Answer& answer);

// Draws the pointer's current image where it is on the root, for an image
// showing `area` of the root at one image pixel per root pixel. Nothing when
// XFixes is missing or the pointer is elsewhere.
void drawPointer(const XcbSession& session, QImage& image, const QRect& area);

} // namespace veilbrook::x11
