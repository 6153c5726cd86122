/*
 * Cuts a large image into overlapping tiles and merges what was found more than once in the
 * overlaps. strips and grid choose a tile size, starts spaces the tiles along each axis, and tiles
 * pairs each crop with its origin in the whole image. The two dedupe functions are a separate,
 * later step. They compare boxes directly, so findings from different tiles must first be moved
 * into one common coordinate system.
 */
#include "VeilbrookKit/ImageTiling.h"

#include "Core/RectMath.h"
#include "VeilbrookKit/GraphemeIndex.h"

#include <QColorSpace>

#include <algorithm>
#include <cmath>

namespace veilbrook {

namespace {

std::string describe(const QRectF& r)
{
    return std::to_string(qRound64(r.x())) + ", " + std::to_string(qRound64(r.y())) + ", "
        + std::to_string(qRound64(r.width())) + " by " + std::to_string(qRound64(r.height()));
}

// The part `rect` of `image` sharing its pixels instead of copying them: a
// tile is only read, and copying every tile of a large picture (the strips
// its text and codes are read in, the squares its faces are looked for in)
// cost as much as some of the reading. The tile keeps the image's pixels
// alive as long as it lives; writing to it copies them first. Pixels narrower
// than a byte, or a row start off four bytes, are copied as before.
QImage sharedPart(const QImage& image, const QRect& rect)
{
    if (rect == image.rect())
        return image;
    const int bitsPerPixel = image.depth();
    const qsizetype offset
        = static_cast<qsizetype>(rect.y()) * image.bytesPerLine() + static_cast<qsizetype>(rect.x()) * bitsPerPixel / 8;
    // A 24-bit image with 300 bytes per row, cut at (3, 2), has the offset 2 * 300 + 9 = 609,
    // which is off four bytes and so is copied. Indexed pixels are copied because an image built
    // over raw bytes lacks the colour table.
    if (bitsPerPixel < 8 || bitsPerPixel % 8 != 0 || offset % 4 != 0 || image.format() == QImage::Format_Indexed8
        || !image.rect().contains(rect))
        return image.copy(rect);
    // This heap copy holds a reference to the pixel data; the cleanup function deletes it when the
    // last image using the part is gone.
    auto* source = new QImage(image);
    QImage part(
        source->constBits() + offset, rect.width(), rect.height(), source->bytesPerLine(), source->format(),
        [](void* held) { delete static_cast<QImage*>(held); }, source);
    // A null part never took charge of `source`, so it is freed here.
    if (part.isNull()) {
        delete source;
        return image.copy(rect);
    }
    // An image built over raw bytes starts with default resolution, ratio and colour space.
    part.setDotsPerMeterX(image.dotsPerMeterX());
    part.setDotsPerMeterY(image.dotsPerMeterY());
    part.setDevicePixelRatio(image.devicePixelRatio());
    part.setColorSpace(image.colorSpace());
    return part;
}

double regionArea(const DetectedEntity& e)
{
    return e.locus.isRegion() ? rectArea(e.locus.rect()) : 0.0;
}

qint64 graphemeCount(const QString& text)
{
    return GraphemeIndex(text).count();
}

// The word boxes a merged line keeps: the winner's, stretched to the merged
// height, when the loser spans exactly the winner's words; otherwise none.
std::vector<OCRObservation::WordBox> wordBoxes(const OCRObservation& winner, const QRectF& loserBox)
{
    if (winner.wordBoxes.empty())
        return {};
    QRectF span = winner.wordBoxes.front().box;
    for (const auto& word : winner.wordBoxes)
        span = unionRect(span, word.box);
    // The left and right ends may differ by one pixel at most; beyond that the loser may cover
    // words for which the winner has no box.
    if (std::abs(loserBox.left() - span.left()) > 1.0 || std::abs(loserBox.right() - span.right()) > 1.0)
        return {};
    const QRectF vertical = unionRect(winner.box, loserBox);
    std::vector<OCRObservation::WordBox> stretched;
    stretched.reserve(winner.wordBoxes.size());
    for (const auto& word : winner.wordBoxes)
        stretched.push_back({ word.rangeStart, word.rangeEnd,
            QRectF(word.box.x(), vertical.y(), word.box.width(), vertical.height()) });
    return stretched;
}

} // namespace

TileCropFailed::TileCropFailed(const QRectF& rect)
    : Error("The image could not be cropped to " + describe(rect))
    , rect(rect)
{
}

// Spreads the tiles evenly so that the last one ends exactly at `total`. For total 1100, size 400
// and overlap 100 the step is 300, the remaining 700 need 3 gaps of 233.3, and the starts are 0,
// 233, 467 and 700. Neighbours thus overlap by at least the effective overlap.
std::vector<qint64> ImageTiling::starts(qint64 total, qint64 size, qint64 overlap)
{
    // Past this point total exceeds size, so there is at least one gap and the division by `gaps`
    // is sound.
    if (total <= size || size < 1)
        return { 0 };
    // Capped at half a tile, so an overlap of 80 on size 100 counts as 50 and the number of tiles
    // stays bounded.
    const qint64 effectiveOverlap = overlap < 0 ? 0 : std::min(overlap, size / 2);
    const qint64 step = std::max<qint64>(size - effectiveOverlap, 1);
    const auto gaps = static_cast<qint64>(std::ceil(static_cast<double>(total - size) / static_cast<double>(step)));
    const double spacing = static_cast<double>(total - size) / static_cast<double>(gaps);
    std::vector<qint64> result;
    result.reserve(static_cast<size_t>(gaps) + 1);
    for (qint64 i = 0; i <= gaps; ++i)
        result.push_back(static_cast<qint64>(std::round(spacing * static_cast<double>(i))));
    return result;
}

std::vector<ImageTiling::Tile> ImageTiling::tiles(const QImage& image, int width, int height, int overlap)
{
    const qint64 imageWidth = image.width();
    const qint64 imageHeight = image.height();
    std::vector<Tile> cut;
    for (qint64 y : starts(imageHeight, height, overlap)) {
        for (qint64 x : starts(imageWidth, width, overlap)) {
            // The minimum matters where the image is smaller than a tile: 300 pixels under a 512
            // tile give a 300 wide crop.
            const QRect rect(static_cast<int>(x), static_cast<int>(y),
                static_cast<int>(std::min<qint64>(imageWidth - x, width)),
                static_cast<int>(std::min<qint64>(imageHeight - y, height)));
            QImage crop = sharedPart(image, rect);
            if (crop.isNull())
                throw TileCropFailed(QRectF(rect));
            cut.push_back({ SendableImage(std::move(crop)), QPointF(static_cast<double>(x), static_cast<double>(y)) });
        }
    }
    return cut;
}

// Strips span the full width unless the image is more than four times as wide as high. An image of
// 300 by 5000 with height 2000 gets strips 1200 high, four times its width. One of 4000 by 500
// with height 1024 is cut into pieces 1024 wide and 500 high. The floor of 512 avoids slivers on
// very narrow images.
std::vector<ImageTiling::Tile> ImageTiling::strips(const QImage& image, int height, int overlap)
{
    const qint64 w = image.width();
    const qint64 h = image.height();
    qint64 stripWidth = w;
    if (w > 4 * h)
        stripWidth = std::min(std::max<qint64>(std::min<qint64>(4 * h, height), 512), w);
    const qint64 stripHeight = std::min(std::max<qint64>(std::min<qint64>(4 * w, height), 512), h);
    return tiles(image, static_cast<int>(stripWidth), static_cast<int>(stripHeight), overlap);
}

std::vector<ImageTiling::Tile> ImageTiling::grid(const QImage& image, int side, int overlap)
{
    return tiles(image, side, side, overlap);
}

// Goes from the largest region to the smallest, so a fragment merges into the fuller finding. That
// finding keeps its id, value and confidence, and only its box grows. Findings that are not
// regions pass through unmerged.
std::vector<DetectedEntity> ImageTiling::dedupedRegions(const std::vector<DetectedEntity>& findings)
{
    std::vector<DetectedEntity> sorted = findings;
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const DetectedEntity& a, const DetectedEntity& b) { return regionArea(a) > regionArea(b); });

    std::vector<DetectedEntity> kept;
    for (DetectedEntity& f : sorted) {
        if (!f.locus.isRegion()) {
            kept.push_back(std::move(f));
            continue;
        }
        auto match = std::find_if(kept.begin(), kept.end(), [&](const DetectedEntity& k) {
            return k.locus.isRegion() && k.type == f.type && overlapsByHalfOfSmaller(k.locus.rect(), f.locus.rect());
        });
        if (match == kept.end())
            kept.push_back(std::move(f));
        else
            match->locus = Locus::region(unionRect(match->locus.rect(), f.locus.rect()));
    }
    return kept;
}

std::vector<OCRObservation> ImageTiling::dedupedObservations(const std::vector<OCRObservation>& lines)
{
    std::vector<OCRObservation> kept;
    for (const OCRObservation& o : lines) {
        // Overlap alone is not enough: one text must contain the other, as "Invoice 2024" contains
        // the cut-off "Invoice 20".
        auto match = std::find_if(kept.begin(), kept.end(), [&](const OCRObservation& k) {
            return overlapsByHalfOfSmaller(k.box, o.box) && (k.text.contains(o.text) || o.text.contains(k.text));
        });
        if (match == kept.end()) {
            kept.push_back(o);
            continue;
        }
        // On a tie the line kept earlier wins. Counting clusters keeps a letter with a combining
        // accent from counting as two.
        const bool newerWins = graphemeCount(o.text) > graphemeCount(match->text);
        const OCRObservation& winner = newerWins ? o : *match;
        const OCRObservation& loser = newerWins ? *match : o;
        // `winner` and `loser` refer to *match itself or to `o`, so the result is built apart and
        // assigned last; changing *match earlier would alter what is still being read.
        OCRObservation merged;
        merged.text = winner.text;
        merged.box = unionRect(match->box, o.box);
        merged.wordBoxes = wordBoxes(winner, loser.box);
        *match = std::move(merged);
    }
    return kept;
}

} // namespace veilbrook
