#pragma once

#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/Error.h"
#include "VeilbrookKit/OCRObservation.h"
#include "VeilbrookKit/SendableImage.h"

#include <QPointF>
#include <QRectF>

#include <vector>

namespace veilbrook {

// A crop the image refused.
class TileCropFailed : public Error {
public:
    explicit TileCropFailed(const QRectF& rect);
    QRectF rect;
};

// Cuts large images into overlapping tiles for the recognisers, maps what is
// found in a tile back to the whole image, and merges what the overlaps found
// twice. All sizes in pixels of the source image, origin top-left.
class ImageTiling {
public:
    static constexpr int textStripHeight = 2048;
    static constexpr int textStripOverlap = 384;
    static constexpr int faceTileSide = 640;
    static constexpr int faceTileOverlap = 160;

    struct Tile {
        SendableImage image;
        QPointF origin;
        // A rectangle in pixels of the tile, moved into pixels of the source image.
        QRectF inSource(const QRectF& rect) const { return rect.translated(origin); }
    };

    // Starts of the tiles along one side: the first at 0, the last ending at
    // the edge, spread evenly with at least the overlap (at most half a tile).
    static std::vector<qint64> starts(qint64 total, qint64 size, qint64 overlap);

    // Horizontal strips for text and barcodes; very wide images are also cut
    // along their width. Throws TileCropFailed.
    static std::vector<Tile> strips(const QImage& image, int height, int overlap);
    // Square tiles, row by row from the top. Throws TileCropFailed.
    static std::vector<Tile> grid(const QImage& image, int side, int overlap);

    // Merges lines read twice in the overlap of two strips.
    static std::vector<OCRObservation> dedupedObservations(const std::vector<OCRObservation>& lines);
    // Merges region findings of one type that cover mostly the same place;
    // the result is ordered largest first.
    static std::vector<DetectedEntity> dedupedRegions(const std::vector<DetectedEntity>& findings);

private:
    static std::vector<Tile> tiles(const QImage& image, int width, int height, int overlap);
};

} // namespace veilbrook
