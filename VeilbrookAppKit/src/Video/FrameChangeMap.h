#pragma once

#include "VeilbrookKit/DetectedEntity.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <vector>

namespace veilbrook {

// How a kept frame of a scan differs from the picture its earlier detections
// were made on, and what has to be read afresh.
struct FrameDelta {
    // Read the whole frame; nothing is carried from earlier samples.
    bool whole = true;
    // Content inside `moved` is the earlier content moved up by `shift` rows
    // (down when negative): what lies at y now lay at y + shift.
    QRect moved;
    int shift = 0;
    // Full-width bands to read afresh, around the tiles that changed (or
    // did not move as the scroll did).
    std::vector<QRect> bands;
    std::vector<QRect> changed;
    // A line of text cut by the frame's edge that scrolled content comes in
    // from: it shows only in part, legible to a reader but not always to the
    // text reading, and is covered whole until it has come in.
    std::vector<QRect> cutAtEdge;

    bool unchanged() const { return !whole && bands.empty() && moved.isEmpty(); }
};

// Follows the frames a scan keeps and tells, for each, which parts changed
// since they were last read: the picture each part was read on is kept as a
// reference, so changes too small to notice one sample at a time add up until
// they are read. Content scrolled up or down as a block is recognised and its
// findings moved with it, tile by tile checked against the reference; a line
// coming in with it at the edge is covered while it comes in and read once it
// has.
class FrameChangeMap {
public:
    static constexpr int tileSide = 32;
    // A tile has changed when its luma differs from the reference by more
    // than noisePeakLuma at one pixel, or by more than noiseCellLuma on
    // average over a cell of noiseCellSide × noiseCellSide pixels. Less is
    // the encoder's, not the
    // picture's: a key frame redraws still text a little differently, up to
    // about 50 levels at single pixels of a stroke's edge and 8 on average
    // over a cell, while a stroke drawn, moved or taken away differs by its
    // contrast over the pixels it covers.
    static constexpr int noisePeakLuma = 64;
    static constexpr int noiseCellLuma = 10;
    static constexpr int noiseCellSide = 8;
    // Faint text changes less than either: a tile has changed too when
    // faintPixels of its pixels differ by more than faintLuma where one frame
    // is plain background around them (3 × 3 pixels within flatLuma).
    static constexpr int faintLuma = 24;
    static constexpr int faintPixels = 4;
    static constexpr int flatLuma = 12;
    // Rows above and below a changed tile that are read with it, so that a
    // line of text is read whole and with its neighbours.
    static constexpr int bandMargin = 48;
    // Above this share of the frame's height in bands, the whole frame is read.
    static constexpr double wholeShare = 0.6;
    // The most rows of a line cut by the edge that are covered: ink running
    // on further in (a picture, lines without a gap) is covered this far.
    static constexpr int cutLineRows = 48;

    // The first frame, and a frame of another size, is read whole.
    FrameDelta next(const QImage& frame);

    // A sample's findings made from the previous sample's and the fresh
    // findings of the bands read (in frame pixels). A region reaching into
    // the moved area moves with it, and is dropped only where a band's
    // reading found a box holding it; where it also reached outside the area
    // it stays in place too, unless a band holds it. Any other region wholly
    // inside a band is dropped when a changed tile touches it or the band's
    // reading found a box holding it; every other is kept, and so are text
    // findings.
    static std::vector<DetectedEntity> carried(
        const std::vector<DetectedEntity>& previous, const FrameDelta& delta, std::vector<DetectedEntity> fresh);

private:
    std::vector<std::uint8_t> m_reference;
    // Where a line coming in at the edge was left unread, as it lay at the
    // frame before: read at the next frame unless it is still coming in.
    QRect m_unread;
    int m_width = 0;
    int m_height = 0;
};

} // namespace veilbrook
