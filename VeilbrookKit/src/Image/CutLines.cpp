#include "VeilbrookKit/CutLines.h"

#include "Detection/Detectors/NameTaggerLexicon.h"
#include "VeilbrookPlatform/NameLexicon.h"
#include "VeilbrookPlatform/ScreenSource.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <tuple>

namespace veilbrook::CutLines {

namespace {

// A pixel is ink when its luma is this far from its row's background (the
// row's most common luma).
constexpr int inkLuma = 40;
// A row is text on a plain background when its background, give or take
// this much, takes at least this share of it; a photo or a gradient running
// off the edge is no line of text.
constexpr int backgroundLuma = 8;
constexpr double plainBackgroundShare = 0.5;
// Ink this close to a cut is ink the cut goes through: a cut may fall
// between two letters of a word.
constexpr int touchDepth = 3;
constexpr int acrossTouchDepth = 4;
// Along a top or bottom cut, ink further apart than this belongs to
// different lines (columns of a layout, windows side by side).
constexpr int pieceGap = 24;
// The most rows of a line cut along its length that are covered.
constexpr int cutLineRows = 48;
// Columns inwards from a left or right cut that give a row its background.
constexpr int rowWindow = 256;
// Rows without ink at a left or right cut that still join two runs of rows
// into one line (the gaps between a letter's strokes).
constexpr int joinRows = 3;
// Columns beside a left or right cut whose ink gives a cut line its height.
constexpr int lineProbe = 12;
// A line running in from a left or right cut ends at a gap this many times
// its height (at least `minimumLineGap` columns), and never reaches further.
constexpr int lineGapHeights = 2;
constexpr int minimumLineGap = 16;
constexpr int maxLineReach = 4096;
// Added around a cut line on every side within the picture.
constexpr int padding = 3;
// Ink along more than this share of the cut itself is a line drawn there (a
// window's border, a frame, a rule): the picture ends at a border, and
// nothing is cut by it.
constexpr double borderShare = 0.8;
// What the cut leaves of a letter is at least this many pixels deep and
// wide; smaller specks at an edge (a frame's rounded corner, a resize grip)
// are no text.
constexpr int minimumCutDepth = 3;
constexpr int minimumCutLength = 4;
// Along a top or bottom cut the ink it goes through spans at least this
// much: a few letters, not a grip or a corner.
constexpr int minimumCutSpan = 8;
// A filled area is at least this large.
constexpr int minFillSide = 12;
constexpr int minFillPixels = 400;
// Content the fill does not hide may sit inside a filled area (a window
// above the filled one); glyphs of text on a background of the fill's colour
// are smaller than this.
constexpr int minFillHolePixels = 1000;
// Recognised lines excuse a cut line only when they read across this share
// of its width.
constexpr double readShare = 0.8;
// Ink unbroken from a left or right cut for more than this many columns, on
// most rows of a line, is an area of another colour beside the content (a
// strip of desktop beside a window), not letters the cut goes through.
constexpr int solidRun = 24;
// What a cut line must look like to be text: the background of each row,
// found over this many columns beyond the line on either side, within the
// given luma over most of the line (a compressed picture's noise allowed);
// few pixels between background and ink (letters have sharp edges, a
// photo's shading and textures do not); the strongest quarter of the ink
// far from the background (a brick's mortar, a shadow's edge are faint);
// and ink in short runs along the rows, the strokes of letters, not the
// breadth of objects.
constexpr int textRowMargin = 64;
constexpr int textBackgroundLuma = 16;
constexpr double textBackgroundShare = 0.5;
constexpr double textHalftoneShare = 0.2;
constexpr int textContrast = 96;
constexpr int strokeRun = 8;

struct Luma {
    int w = 0;
    int h = 0;
    std::vector<std::uint8_t> values;

    int at(int x, int y) const { return values[std::size_t(y) * std::size_t(w) + std::size_t(x)]; }
};

Luma lumaOf(const QImage& image)
{
    // Transparent parts read as white paper.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    const QImage grey = flat.convertToFormat(QImage::Format_Grayscale8);
    Luma luma;
    luma.w = grey.width();
    luma.h = grey.height();
    luma.values.resize(std::size_t(luma.w) * std::size_t(luma.h));
    for (int y = 0; y < luma.h; ++y)
        std::copy_n(grey.constScanLine(y), luma.w, luma.values.data() + std::size_t(y) * std::size_t(luma.w));
    return luma;
}

// The most common luma of a histogram, and whether it is a plain
// background: it and its near levels take the plain share of `count`.
struct Background {
    int mode = 0;
    bool plain = false;
};

Background backgroundOf(const std::array<int, 256>& histogram, int count)
{
    const auto mode = int(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
    int near = 0;
    for (int level = std::max(0, mode - backgroundLuma); level <= std::min(255, mode + backgroundLuma); ++level)
        near += histogram[std::size_t(level)];
    return { mode, count > 0 && near >= plainBackgroundShare * count };
}

// One side along which content is cut. `along`: the cut runs along the
// lines of text (a top or bottom side), else across them (left or right).
// `position` is the first row (along) or column (across) of content at the
// cut and `step` leads inwards, into the content; `from`..`to` is the
// stretch of the cut, columns (along) or rows (across), inclusive, and
// `open` (when given, one entry per place of the stretch) says where the
// cut really is.
struct Side {
    bool along = true;
    int position = 0;
    int step = 1;
    int from = 0;
    int to = 0;
    std::vector<char> open;

    bool isOpen(int at) const { return open.empty() || open[std::size_t(at - from)]; }
};

QRect padded(const QRect& r, int w, int h)
{
    return r.adjusted(-padding, -padding, padding, padding).intersected(QRect(0, 0, w, h));
}

// A cut line found, and whether its ink lies on the cut itself (reaches the
// picture's last pixel, or the one beside a fill) rather than only near it.
struct Cut {
    QRect area;
    bool crosses = true;
};

// Whether the ink in `r` looks like a line of text on a plain background.
bool looksLikeText(const Luma& luma, const QRect& r)
{
    const int from = std::max(0, r.left() - textRowMargin);
    const int to = std::min(luma.w - 1, r.right() + textRowMargin);
    // How far each pixel lies from its row's background, counted.
    std::array<long, 256> distances {};
    std::vector<int> runs;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        std::array<int, 256> histogram {};
        for (int x = from; x <= to; ++x)
            ++histogram[std::size_t(luma.at(x, y))];
        const int mode = backgroundOf(histogram, to - from + 1).mode;
        int run = 0;
        for (int x = r.left(); x <= r.right(); ++x) {
            const int distance = std::abs(luma.at(x, y) - mode);
            ++distances[std::size_t(distance)];
            if (distance > inkLuma) {
                ++run;
            } else if (run > 0) {
                runs.push_back(run);
                run = 0;
            }
        }
        if (run > 0)
            runs.push_back(run);
    }
    const long pixels = long(r.width()) * long(r.height());
    long background = 0;
    long halftone = 0;
    long ink = 0;
    for (int d = 0; d < 256; ++d)
        (d <= textBackgroundLuma ? background : d <= inkLuma ? halftone : ink) += distances[std::size_t(d)];
    if (ink == 0 || background < textBackgroundShare * double(pixels) || halftone > textHalftoneShare * double(pixels))
        return false;
    // The contrast of the strongest quarter of the ink.
    int strongest = 255;
    for (long seen = distances[255]; 4 * seen < ink; seen += distances[std::size_t(strongest)])
        --strongest;
    if (strongest < textContrast)
        return false;
    const auto middle = runs.begin() + std::ptrdiff_t(runs.size() / 2);
    std::nth_element(runs.begin(), middle, runs.end());
    return *middle <= strokeRun;
}

// Lines cut along their length: the ink the cut goes through, split into
// stretches where it is far apart, each followed inwards while its rows hold
// ink.
void cutsAlong(const Luma& luma, const Side& side, std::vector<Cut>& out)
{
    std::vector<Background> rows(std::size_t(luma.h));
    std::vector<char> known(std::size_t(luma.h), 0);
    auto rowBackground = [&](int y) {
        if (!known[std::size_t(y)]) {
            std::array<int, 256> histogram {};
            for (int x = side.from; x <= side.to; ++x)
                ++histogram[std::size_t(luma.at(x, y))];
            rows[std::size_t(y)] = backgroundOf(histogram, side.to - side.from + 1);
            known[std::size_t(y)] = 1;
        }
        return rows[std::size_t(y)];
    };
    const bool inside = side.position >= 0 && side.position < luma.h;
    if (!inside || !rowBackground(side.position).plain)
        return;
    auto isInk = [&](int x, int y) { return std::abs(luma.at(x, y) - rowBackground(y).mode) > inkLuma; };

    int edgeInk = 0;
    int open = 0;
    for (int x = side.from; x <= side.to; ++x)
        if (side.isOpen(x)) {
            ++open;
            edgeInk += isInk(x, side.position) ? 1 : 0;
        }
    if (edgeInk > borderShare * open)
        return;
    std::vector<char> touched(std::size_t(side.to - side.from + 1), 0);
    for (int d = 0; d < touchDepth; ++d) {
        const int y = side.position + d * side.step;
        if (y < 0 || y >= luma.h)
            break;
        for (int x = side.from; x <= side.to; ++x)
            if (side.isOpen(x) && isInk(x, y))
                touched[std::size_t(x - side.from)] = 1;
    }
    for (int x = side.from; x <= side.to;) {
        if (!touched[std::size_t(x - side.from)]) {
            ++x;
            continue;
        }
        int left = x;
        int right = x;
        for (int next = x + 1; next <= side.to && next - right <= pieceGap; ++next)
            if (touched[std::size_t(next - side.from)])
                right = next;
        x = right + 1;
        if (right - left + 1 < minimumCutSpan)
            continue;
        // Letters leave gaps between them where a cut runs through them; ink
        // unbroken over more than a tall line's height is the edge of an
        // area of another colour (a panel, the desktop), not text.
        int run = 0;
        int longest = 0;
        for (int cx = left; cx <= right; ++cx) {
            run = touched[std::size_t(cx - side.from)] ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest > cutLineRows)
            continue;
        // Inwards while the stretch's rows hold ink.
        int last = side.position;
        int rowsRead = 0;
        for (int y = side.position; y >= 0 && y < luma.h && rowsRead < cutLineRows; y += side.step, ++rowsRead) {
            int ink = 0;
            int rowLeft = right;
            int rowRight = left;
            for (int cx = std::max(side.from, left - pieceGap); cx <= std::min(side.to, right + pieceGap); ++cx)
                if (isInk(cx, y)) {
                    ++ink;
                    rowLeft = std::min(rowLeft, cx);
                    rowRight = std::max(rowRight, cx);
                }
            if (ink < 2) {
                if (rowsRead < touchDepth)
                    continue;
                break;
            }
            left = std::min(left, rowLeft);
            right = std::max(right, rowRight);
            last = y;
        }
        if (std::abs(last - side.position) + 1 < minimumCutDepth || right - left + 1 < minimumCutLength)
            continue;
        const QRect area(QPoint(left, std::min(side.position, last)), QPoint(right, std::max(side.position, last)));
        if (!looksLikeText(luma, area))
            continue;
        bool crosses = false;
        for (int cx = left; cx <= right && !crosses; ++cx)
            crosses = side.isOpen(cx) && isInk(cx, side.position);
        out.push_back({ padded(area, luma.w, luma.h), crosses });
    }
}

// Lines cut across: rows whose ink the cut goes through, joined into lines,
// each followed inwards to the gap that ends it.
void cutsAcross(const Luma& luma, const Side& side, std::vector<Cut>& out)
{
    if (side.position < 0 || side.position >= luma.w)
        return;
    const int count = side.to - side.from + 1;
    std::vector<int> modes(std::size_t(count), 0);
    std::vector<char> touched(std::size_t(count), 0);
    for (int y = side.from; y <= side.to; ++y) {
        std::array<int, 256> histogram {};
        int seen = 0;
        for (int k = 0, x = side.position; k < rowWindow && x >= 0 && x < luma.w; ++k, x += side.step) {
            ++histogram[std::size_t(luma.at(x, y))];
            ++seen;
        }
        const Background background = backgroundOf(histogram, seen);
        modes[std::size_t(y - side.from)] = background.mode;
        if (!background.plain || !side.isOpen(y))
            continue;
        for (int k = 0, x = side.position; k < acrossTouchDepth && x >= 0 && x < luma.w; ++k, x += side.step)
            if (std::abs(luma.at(x, y) - background.mode) > inkLuma)
                touched[std::size_t(y - side.from)] = 1;
    }
    int edgeInk = 0;
    int open = 0;
    for (int y = side.from; y <= side.to; ++y)
        if (side.isOpen(y)) {
            ++open;
            edgeInk += std::abs(luma.at(side.position, y) - modes[std::size_t(y - side.from)]) > inkLuma ? 1 : 0;
        }
    if (edgeInk > borderShare * open)
        return;
    for (int y = side.from; y <= side.to;) {
        if (!touched[std::size_t(y - side.from)]) {
            ++y;
            continue;
        }
        int top = y;
        int bottom = y;
        for (int next = y + 1; next <= side.to && next - bottom <= joinRows + 1; ++next)
            if (touched[std::size_t(next - side.from)])
                bottom = next;
        y = bottom + 1;
        // The cut meets a few strokes of the letters only: the line is as
        // high as the ink beside the cut runs.
        const auto inkNearCut = [&](int row) {
            for (int k = 0, x = side.position; k < lineProbe && x >= 0 && x < luma.w; ++k, x += side.step)
                if (std::abs(luma.at(x, row) - modes[std::size_t(row - side.from)]) > inkLuma)
                    return true;
            return false;
        };
        while (top > side.from && bottom - top < cutLineRows && inkNearCut(top - 1))
            --top;
        while (bottom < side.to && bottom - top < cutLineRows && inkNearCut(bottom + 1))
            ++bottom;
        y = std::max(y, bottom + 1);
        // Ink running unbroken in from the cut on most of the line's rows
        // is an area of another colour there, not letters.
        int solidRows = 0;
        for (int row = top; row <= bottom; ++row) {
            int run = 0;
            for (int x = side.position; x >= 0 && x < luma.w && run <= solidRun
                 && std::abs(luma.at(x, row) - modes[std::size_t(row - side.from)]) > inkLuma;
                 x += side.step)
                ++run;
            solidRows += run > solidRun ? 1 : 0;
        }
        if (2 * solidRows > bottom - top + 1)
            continue;
        const int bandTop = std::max(side.from, top - touchDepth);
        const int bandBottom = std::min(side.to, bottom + touchDepth);
        const int gap = std::max(minimumLineGap, lineGapHeights * (bottom - top + 1));
        int lastInk = 0;
        for (int k = 0, x = side.position; k < maxLineReach && x >= 0 && x < luma.w && k - lastInk < gap;
             ++k, x += side.step) {
            for (int row = bandTop; row <= bandBottom; ++row)
                if (std::abs(luma.at(x, row) - modes[std::size_t(row - side.from)]) > inkLuma) {
                    lastInk = k;
                    break;
                }
        }
        if (bottom - top + 1 < minimumCutLength || lastInk + 1 < minimumCutDepth)
            continue;
        const int end = side.position + lastInk * side.step;
        const QRect area(
            QPoint(std::min(side.position, end), bandTop), QPoint(std::max(side.position, end), bandBottom));
        if (!looksLikeText(luma, area))
            continue;
        // Whether ink lies on the cut, against the background most of the
        // line's rows share (a row through the tops of tightly set letters
        // may hold more ink than background).
        std::array<int, 256> lineModes {};
        for (int row = top; row <= bottom; ++row)
            ++lineModes[std::size_t(modes[std::size_t(row - side.from)])];
        const auto lineMode = int(std::max_element(lineModes.begin(), lineModes.end()) - lineModes.begin());
        bool crosses = false;
        for (int row = top; row <= bottom && !crosses; ++row)
            crosses = side.isOpen(row) && std::abs(luma.at(side.position, row) - lineMode) > inkLuma;
        out.push_back({ padded(area, luma.w, luma.h), crosses });
    }
}

// The picture's own edges that cut it.
std::vector<Side> edgeSides(const Luma& luma, unsigned edges)
{
    std::vector<Side> sides;
    const int w = luma.w;
    const int h = luma.h;
    if (edges & top)
        sides.push_back({ true, 0, 1, 0, w - 1, {} });
    if (edges & bottom)
        sides.push_back({ true, h - 1, -1, 0, w - 1, {} });
    if (edges & left)
        sides.push_back({ false, 0, 1, 0, h - 1, {} });
    if (edges & right)
        sides.push_back({ false, w - 1, -1, 0, h - 1, {} });
    return sides;
}

// The sides of the filled areas, facing out of them, found row by row and
// column by column: where a pixel of the fill within one of `fills` has a
// pixel of something else beside it, the content there is cut. An area of
// two windows side by side (an L, a step) cuts the lines at its inner
// corners as its outer sides do, though its bounds have no side there. Each
// side lies along one row or column, open where the fill borders it.
std::vector<Side> fillSides(const std::vector<QRect>& fills, const QImage& argb, int w, int h)
{
    auto isFill = [&](int x, int y) {
        return (reinterpret_cast<const QRgb*>(argb.constScanLine(y))[x] | 0xff000000u) == screenMaskFill;
    };
    // Sides keyed by where they lie and which way they face; each holds the
    // places along it where the fill borders it. Areas whose bounds overlap
    // add their common pixels once.
    std::map<std::tuple<bool, int, int>, std::vector<int>> places;
    std::vector<char> seen(std::size_t(w) * std::size_t(h), 0);
    for (const QRect& fill : fills) {
        const QRect r = fill.intersected(QRect(0, 0, w, h));
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                char& once = seen[std::size_t(y) * std::size_t(w) + std::size_t(x)];
                if (once || !isFill(x, y))
                    continue;
                once = 1;
                if (y > 0 && !isFill(x, y - 1))
                    places[{ true, y - 1, -1 }].push_back(x);
                if (y < h - 1 && !isFill(x, y + 1))
                    places[{ true, y + 1, 1 }].push_back(x);
                if (x > 0 && !isFill(x - 1, y))
                    places[{ false, x - 1, -1 }].push_back(y);
                if (x < w - 1 && !isFill(x + 1, y))
                    places[{ false, x + 1, 1 }].push_back(y);
            }
    }
    std::vector<Side> sides;
    for (const auto& [key, at] : places) {
        const auto [along, position, step] = key;
        const auto [low, high] = std::minmax_element(at.begin(), at.end());
        Side side { along, position, step, *low, *high, std::vector<char>(std::size_t(*high - *low + 1), 0) };
        for (const int place : at)
            side.open[std::size_t(place - side.from)] = 1;
        sides.push_back(std::move(side));
    }
    return sides;
}

QImage argbOf(const QImage& image)
{
    return image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32
        ? image
        : image.convertToFormat(QImage::Format_ARGB32);
}

std::vector<QRect> filledAreasOf(const QImage& argb)
{
    const int w = argb.width();
    const int h = argb.height();
    auto isFill
        = [&](int x, int y) { return reinterpret_cast<const QRgb*>(argb.constScanLine(y))[x] == screenMaskFill; };
    std::vector<int> label(std::size_t(w) * std::size_t(h), 0);
    auto labelAt = [&](int x, int y) -> int& { return label[std::size_t(y) * std::size_t(w) + std::size_t(x)]; };
    std::vector<QRect> areas;
    std::vector<QPoint> stack;
    int next = 0;
    for (int y0 = 0; y0 < h; ++y0)
        for (int x0 = 0; x0 < w; ++x0) {
            if (labelAt(x0, y0) != 0 || !isFill(x0, y0))
                continue;
            const int id = ++next;
            int pixels = 0;
            QRect bounds(x0, y0, 1, 1);
            stack.assign(1, QPoint(x0, y0));
            labelAt(x0, y0) = id;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                ++pixels;
                bounds = bounds.united(QRect(p, QSize(1, 1)));
                for (const QPoint d : { QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1) }) {
                    const QPoint q = p + d;
                    if (q.x() < 0 || q.y() < 0 || q.x() >= w || q.y() >= h || labelAt(q.x(), q.y()) != 0
                        || !isFill(q.x(), q.y()))
                        continue;
                    labelAt(q.x(), q.y()) = id;
                    stack.push_back(q);
                }
            }
            if (pixels < minFillPixels || bounds.width() < minFillSide || bounds.height() < minFillSide)
                continue;
            // Whatever inside the bounds is not of this area and cannot be
            // reached from the bounds' border without crossing it is a hole.
            std::vector<char> reached(std::size_t(bounds.width()) * std::size_t(bounds.height()), 0);
            auto reachedAt = [&](int x, int y) -> char& {
                return reached[std::size_t(y - bounds.top()) * std::size_t(bounds.width())
                    + std::size_t(x - bounds.left())];
            };
            auto ours = [&](int x, int y) { return labelAt(x, y) == id; };
            stack.clear();
            for (int x = bounds.left(); x <= bounds.right(); ++x)
                for (const int y : { bounds.top(), bounds.bottom() })
                    if (!ours(x, y) && !reachedAt(x, y)) {
                        reachedAt(x, y) = 1;
                        stack.emplace_back(x, y);
                    }
            for (int y = bounds.top(); y <= bounds.bottom(); ++y)
                for (const int x : { bounds.left(), bounds.right() })
                    if (!ours(x, y) && !reachedAt(x, y)) {
                        reachedAt(x, y) = 1;
                        stack.emplace_back(x, y);
                    }
            // Spreads from the stack over what is not of this area; how many
            // pixels it reached.
            const auto spread = [&] {
                int count = 0;
                while (!stack.empty()) {
                    const QPoint p = stack.back();
                    stack.pop_back();
                    ++count;
                    for (const QPoint d : { QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1) }) {
                        const QPoint q = p + d;
                        if (!bounds.contains(q) || ours(q.x(), q.y()) || reachedAt(q.x(), q.y()))
                            continue;
                        reachedAt(q.x(), q.y()) = 1;
                        stack.push_back(q);
                    }
                }
                return count;
            };
            spread();
            // Holes, measured one by one: glyphs mean text on a background
            // of that colour, not a fill.
            bool solid = true;
            for (int y = bounds.top(); y <= bounds.bottom() && solid; ++y)
                for (int x = bounds.left(); x <= bounds.right() && solid; ++x) {
                    if (ours(x, y) || reachedAt(x, y))
                        continue;
                    stack.assign(1, QPoint(x, y));
                    reachedAt(x, y) = 1;
                    solid = spread() >= minFillHolePixels;
                }
            if (solid)
                areas.push_back(bounds);
        }
    return areas;
}

const NameLexicon* lexicon()
{
    // Without the word lists no reading is plainly ordinary words: every cut
    // line is covered.
    return nameTaggerLexiconIfReadable();
}

bool plainWord(QStringView word, const NameLexicon& words)
{
    if (word.isEmpty())
        return false;
    for (const QChar c : word)
        if (!c.isLetter())
            return false;
    std::u16string lower;
    NameLexicon::lowerInto(word, lower);
    const std::uint8_t kinds = words.kinds(lower);
    constexpr std::uint8_t ordinary = NameLexicon::commonWord | NameLexicon::rareWord | NameLexicon::clinical;
    if (word.front().isLower())
        return (kinds & ordinary) != 0;
    constexpr std::uint8_t naming
        = NameLexicon::givenName | NameLexicon::ambiguousGivenName | NameLexicon::surname | NameLexicon::place;
    return (kinds & (ordinary | NameLexicon::properNoun)) != 0 && (kinds & naming) == 0;
}

} // namespace

bool plainWords(const QString& text)
{
    const NameLexicon* words = lexicon();
    if (!words)
        return false;
    static const QString edgePunctuation = QStringLiteral(".,;:!?'\"()[]{}\u2018\u2019\u201c\u201d\u2013\u2014-");
    int read = 0;
    for (const QString& token : text.split(QChar::Space, Qt::SkipEmptyParts)) {
        QStringView word(token);
        while (!word.isEmpty() && edgePunctuation.contains(word.front()))
            word = word.mid(1);
        while (!word.isEmpty() && edgePunctuation.contains(word.back()))
            word.chop(1);
        if (word.isEmpty()) {
            // A lone mark (a bullet, a dash) reads as nothing; anything else
            // that is not a letter is no ordinary word.
            if (std::any_of(token.begin(), token.end(), [](QChar c) { return c.isLetterOrNumber(); }))
                return false;
            continue;
        }
        // A hyphenated or apostrophed word is plain when each part is.
        for (const QStringView part : word.split(QChar(u'-'))) {
            const qsizetype apostrophe = part.indexOf(QChar(u'\''));
            if (!plainWord(apostrophe < 0 ? part : part.left(apostrophe), *words))
                return false;
        }
        ++read;
    }
    return read > 0;
}

std::vector<QRect> filledAreas(const QImage& image)
{
    if (image.isNull())
        return {};
    return filledAreasOf(argbOf(image));
}

std::vector<DetectedEntity> covers(
    const QImage& image, const std::vector<OCRObservation>& lines, const Options& options)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return {};
    const Luma luma = lumaOf(image);
    const QImage argb = argbOf(image);
    std::vector<Side> sides = edgeSides(luma, options.edges);
    const std::vector<QRect> fills = options.filled ? *options.filled : filledAreasOf(argb);
    for (Side& side : fillSides(fills, argb, luma.w, luma.h))
        sides.push_back(std::move(side));

    std::vector<Cut> cut;
    for (const Side& side : sides)
        (side.along ? cutsAlong : cutsAcross)(luma, side, cut);

    std::vector<DetectedEntity> result;
    for (const Cut& stretch : cut) {
        const QRectF area(stretch.area);
        // The recognised lines lying on the cut line.
        QRectF cover = area;
        bool allPlain = true;
        // Whether every one of them was read word by word, each word whole
        // within the picture: then the line's ink only comes near the cut,
        // and its identifiers are found and covered as on any other line.
        bool allWhole = true;
        std::vector<std::pair<double, double>> spans;
        for (const OCRObservation& line : lines) {
            const QRectF overlap = line.box.intersected(area);
            if (overlap.isEmpty() || overlap.height() < 0.5 * std::min(line.box.height(), area.height()))
                continue;
            cover = cover.united(line.box);
            allPlain = allPlain && plainWords(line.text);
            allWhole = allWhole && !line.wordBoxes.empty()
                && std::all_of(line.wordBoxes.begin(), line.wordBoxes.end(), [&](const OCRObservation::WordBox& word) {
                       return word.box.left() >= 1 && word.box.top() >= 1 && word.box.right() <= luma.w - 1
                           && word.box.bottom() <= luma.h - 1;
                   });
            spans.emplace_back(overlap.left(), overlap.right());
        }
        if ((allPlain || (allWhole && !stretch.crosses)) && !spans.empty()) {
            std::sort(spans.begin(), spans.end());
            double readWidth = 0;
            double reach = spans.front().first;
            for (const auto& [from, to] : spans) {
                const double start = std::max(from, reach);
                if (to > start)
                    readWidth += to - start;
                reach = std::max(reach, to);
            }
            if (readWidth >= readShare * area.width())
                continue;
        }
        result.push_back(DetectedEntity::make(
            EntityType::other(typeLabel), QString(), 1.0, DetectionSource::vision, Locus::region(cover)));
    }
    return result;
}

} // namespace veilbrook::CutLines
