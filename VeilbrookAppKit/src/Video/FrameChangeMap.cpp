#include "Video/FrameChangeMap.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

namespace veilbrook {

namespace {

// A tile moved with the scroll passes when it matches the moved reference up
// to the encoder's noise, and its mean difference is at most movedMeanLuma.
constexpr double movedMeanLuma = 3.0;
// A move of a row or less is the encoder's wobble as often as a scroll; such
// tiles are read again instead.
constexpr int smallestShift = 2;
// Row means of the changed span may differ by this much on average and still
// suggest a scroll: still rows inside the span (a bar the content slides
// under) differ. Every tile taken as moved is checked on its own after.
constexpr double scrollRowMeanLuma = 8.0;

std::vector<std::uint8_t> lumaOf(const QImage& frame)
{
    const QImage rgb = frame.format() == QImage::Format_ARGB32_Premultiplied || frame.format() == QImage::Format_ARGB32
            || frame.format() == QImage::Format_RGB32
        ? frame
        : frame.convertToFormat(QImage::Format_RGB32);
    const int w = rgb.width();
    const int h = rgb.height();
    std::vector<std::uint8_t> luma(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        std::uint8_t* out = luma.data() + std::size_t(y) * std::size_t(w);
        int x = 0;
#if defined(__SSE2__)
        // 16 pixels at a time, the same sums: each pixel's blue and green
        // weighed in one 32-bit lane and its red (its alpha weighed 0) in the
        // next, the two added and shifted, and packed back to bytes.
        const __m128i weights = _mm_setr_epi16(29, 150, 77, 0, 29, 150, 77, 0);
        const __m128i zero = _mm_setzero_si128();
        const auto fourLumas = [&](__m128i pixels) {
            const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(pixels, zero), weights);
            const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi8(pixels, zero), weights);
            const __m128i lowSums = _mm_add_epi32(low, _mm_srli_epi64(low, 32));
            const __m128i highSums = _mm_add_epi32(high, _mm_srli_epi64(high, 32));
            const __m128i sums = _mm_castps_si128(
                _mm_shuffle_ps(_mm_castsi128_ps(lowSums), _mm_castsi128_ps(highSums), _MM_SHUFFLE(2, 0, 2, 0)));
            return _mm_srli_epi32(sums, 8);
        };
        for (; x + 16 <= w; x += 16) {
            const auto* at = reinterpret_cast<const __m128i*>(row + x);
            const __m128i first = _mm_packs_epi32(fourLumas(_mm_loadu_si128(at)), fourLumas(_mm_loadu_si128(at + 1)));
            const __m128i second
                = _mm_packs_epi32(fourLumas(_mm_loadu_si128(at + 2)), fourLumas(_mm_loadu_si128(at + 3)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(first, second));
        }
#endif
        for (; x < w; ++x) {
            const QRgb p = row[x];
            out[x] = std::uint8_t((77 * qRed(p) + 150 * qGreen(p) + 29 * qBlue(p)) >> 8);
        }
    }
    return luma;
}

// Whether the 3 × 3 pixels around (x, y) of `luma`, within the frame, lie
// within flatLuma of each other: plain background, no stroke's edge.
bool flatAround(const std::vector<std::uint8_t>& luma, int w, int h, int x, int y)
{
    int low = 255;
    int high = 0;
    for (int yy = std::max(0, y - 1); yy <= std::min(h - 1, y + 1); ++yy) {
        const std::uint8_t* row = luma.data() + std::size_t(yy) * std::size_t(w);
        for (int xx = std::max(0, x - 1); xx <= std::min(w - 1, x + 1); ++xx) {
            low = std::min(low, int(row[xx]));
            high = std::max(high, int(row[xx]));
        }
    }
    return high - low <= FrameChangeMap::flatLuma;
}

// Whether the tile at (x0, y0), of at most tileSide × tileSide pixels, differs
// from the reference rows `shift` further down by more than the encoder's
// noise: a pixel further off than noisePeakLuma, a cell whose mean is
// further off than noiseCellLuma, or faintPixels pixels further off than
// faintLuma where one of the two frames is plain background around them (a
// faint stroke drawn or taken away; the encoder's noise sits on the edges of
// strokes both frames hold). `sum` gets the tile's total difference when it
// does not differ.
bool differsBeyondNoisePixelByPixel(const std::vector<std::uint8_t>& cur, const std::vector<std::uint8_t>& ref, int w,
    int h, int x0, int y0, int shift, long* sum)
{
    const int x1 = std::min(w, x0 + FrameChangeMap::tileSide);
    const int y1 = std::min(h, y0 + FrameChangeMap::tileSide);
    long total = 0;
    int faint = 0;
    for (int cy = y0; cy < y1; cy += FrameChangeMap::noiseCellSide)
        for (int cx = x0; cx < x1; cx += FrameChangeMap::noiseCellSide) {
            const int cw = std::min(x1, cx + FrameChangeMap::noiseCellSide) - cx;
            const int ch = std::min(y1, cy + FrameChangeMap::noiseCellSide) - cy;
            int cell = 0;
            for (int y = cy; y < cy + ch; ++y) {
                const std::uint8_t* c = cur.data() + std::size_t(y) * std::size_t(w);
                const std::uint8_t* r = ref.data() + std::size_t(y + shift) * std::size_t(w);
                for (int x = cx; x < cx + cw; ++x) {
                    const int d = std::abs(int(c[x]) - int(r[x]));
                    if (d > FrameChangeMap::noisePeakLuma)
                        return true;
                    if (d > FrameChangeMap::faintLuma
                        && (flatAround(cur, w, h, x, y) || flatAround(ref, w, h, x, y + shift))
                        && ++faint >= FrameChangeMap::faintPixels)
                        return true;
                    cell += d;
                }
            }
            if (cell > FrameChangeMap::noiseCellLuma * cw * ch)
                return true;
            total += cell;
        }
    if (sum)
        *sum = total;
    return false;
}

#if defined(__SSE2__)
static_assert(FrameChangeMap::tileSide == 32 && FrameChangeMap::noiseCellSide == 8);

// The same test as differsBeyondNoisePixelByPixel, 16 pixels at a time, on a
// tile of whole width: every frame of a scan is tested whole, tile by tile,
// and almost every tile of a screen recording is still. The three tests do
// not depend on the order the pixels are taken in, so the answer is the
// same: each cell's sum and the tile's largest difference first, then the
// faint pixels counted where any difference passes faintLuma.
bool differsBeyondNoise(const std::vector<std::uint8_t>& cur, const std::vector<std::uint8_t>& ref, int w, int h,
    int x0, int y0, int shift, long* sum = nullptr)
{
    const int x1 = std::min(w, x0 + FrameChangeMap::tileSide);
    const int y1 = std::min(h, y0 + FrameChangeMap::tileSide);
    if (x1 - x0 != FrameChangeMap::tileSide)
        return differsBeyondNoisePixelByPixel(cur, ref, w, h, x0, y0, shift, sum);
    long total = 0;
    __m128i peak = _mm_setzero_si128();
    for (int cy = y0; cy < y1; cy += FrameChangeMap::noiseCellSide) {
        const int ch = std::min(y1, cy + FrameChangeMap::noiseCellSide) - cy;
        // Two cells a register: the sums of the left and right 8 pixels.
        __m128i left = _mm_setzero_si128();
        __m128i right = _mm_setzero_si128();
        for (int y = cy; y < cy + ch; ++y) {
            const std::uint8_t* c = cur.data() + std::size_t(y) * std::size_t(w) + std::size_t(x0);
            const std::uint8_t* r = ref.data() + std::size_t(y + shift) * std::size_t(w) + std::size_t(x0);
            const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
            const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
            const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 16));
            const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 16));
            left = _mm_add_epi64(left, _mm_sad_epu8(c0, r0));
            right = _mm_add_epi64(right, _mm_sad_epu8(c1, r1));
            const __m128i d0 = _mm_or_si128(_mm_subs_epu8(c0, r0), _mm_subs_epu8(r0, c0));
            const __m128i d1 = _mm_or_si128(_mm_subs_epu8(c1, r1), _mm_subs_epu8(r1, c1));
            peak = _mm_max_epu8(peak, _mm_max_epu8(d0, d1));
        }
        const long cells[4] = { long(_mm_cvtsi128_si32(left)), long(_mm_cvtsi128_si32(_mm_srli_si128(left, 8))),
            long(_mm_cvtsi128_si32(right)), long(_mm_cvtsi128_si32(_mm_srli_si128(right, 8))) };
        for (long cell : cells) {
            if (cell > long(FrameChangeMap::noiseCellLuma) * FrameChangeMap::noiseCellSide * ch)
                return true;
            total += cell;
        }
    }
    peak = _mm_max_epu8(peak, _mm_srli_si128(peak, 8));
    peak = _mm_max_epu8(peak, _mm_srli_si128(peak, 4));
    peak = _mm_max_epu8(peak, _mm_srli_si128(peak, 2));
    peak = _mm_max_epu8(peak, _mm_srli_si128(peak, 1));
    const int largest = _mm_cvtsi128_si32(peak) & 0xff;
    if (largest > FrameChangeMap::noisePeakLuma)
        return true;
    if (largest > FrameChangeMap::faintLuma) {
        int faint = 0;
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* c = cur.data() + std::size_t(y) * std::size_t(w);
            const std::uint8_t* r = ref.data() + std::size_t(y + shift) * std::size_t(w);
            for (int x = x0; x < x1; ++x)
                if (std::abs(int(c[x]) - int(r[x])) > FrameChangeMap::faintLuma
                    && (flatAround(cur, w, h, x, y) || flatAround(ref, w, h, x, y + shift))
                    && ++faint >= FrameChangeMap::faintPixels)
                    return true;
        }
    }
    if (sum)
        *sum = total;
    return false;
}
#else
bool differsBeyondNoise(const std::vector<std::uint8_t>& cur, const std::vector<std::uint8_t>& ref, int w, int h,
    int x0, int y0, int shift, long* sum = nullptr)
{
    return differsBeyondNoisePixelByPixel(cur, ref, w, h, x0, y0, shift, sum);
}
#endif

// A pixel is ink when its luma is this far from its row's background (the
// row's most common luma), and a row holds ink with this many such pixels.
constexpr int inkLuma = 40;
constexpr int inkPixels = 2;
// A row at the edge is text on a plain background when its background takes
// at least this share of it; a photo or a gradient is not followed.
constexpr double plainBackgroundShare = 0.5;
constexpr int backgroundLuma = 8;
// Added around a cut line's ink on every side within the frame.
constexpr int cutLinePadding = 3;
// Added on the inner side of the cover of a cut line left unread.
constexpr int unreadLineSlack = 4;
// Blank rows at the edge before a line that still counts as cut by it: the
// rows below a line's letters, or its descenders, are still to come.
constexpr int edgeGapRows = 4;

// The line of text cut by the edge at row `edge`, walking inwards by `step`
// (+1 from the top edge, -1 from the bottom) within columns [x0, x1]: the
// rows holding ink up to the first without, at most cutLineRows of them.
QRect lineCutByEdge(const std::vector<std::uint8_t>& luma, int w, int h, int x0, int x1, int edge, int step)
{
    int left = x1 + 1;
    int right = x0 - 1;
    int rows = 0;
    int first = edge;
    for (int y = edge; y >= 0 && y < h && rows < FrameChangeMap::cutLineRows; y += step) {
        const std::uint8_t* row = luma.data() + std::size_t(y) * std::size_t(w);
        std::array<int, 256> histogram {};
        for (int x = x0; x <= x1; ++x)
            ++histogram[row[x]];
        const auto mode = int(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
        if (y == edge) {
            // Encoding leaves a plain background a few levels uneven.
            int background = 0;
            for (int level = std::max(0, mode - backgroundLuma); level <= std::min(255, mode + backgroundLuma); ++level)
                background += histogram[std::size_t(level)];
            if (background < plainBackgroundShare * (x1 - x0 + 1))
                return {};
        }
        int ink = 0;
        int rowLeft = x1 + 1;
        int rowRight = x0 - 1;
        for (int x = x0; x <= x1; ++x)
            if (std::abs(int(row[x]) - mode) > inkLuma) {
                ++ink;
                rowLeft = std::min(rowLeft, x);
                rowRight = std::max(rowRight, x);
            }
        if (ink < inkPixels) {
            if (rows == 0 && std::abs(y - edge) < edgeGapRows) {
                first = y + step;
                continue;
            }
            break;
        }
        left = std::min(left, rowLeft);
        right = std::max(right, rowRight);
        ++rows;
    }
    if (rows == 0)
        return {};
    // From the edge itself: the blank rows there are where the rest comes in.
    const int inner = first + step * (rows - 1);
    const QRect line(QPoint(left, std::min(edge, inner)), QPoint(right, std::max(edge, inner)));
    return line.adjusted(-cutLinePadding, -cutLinePadding, cutLinePadding, cutLinePadding)
        .intersected(QRect(0, 0, w, h));
}

// Whether every pixel of `tiles` outside `line` is plain background: within
// backgroundLuma of the most common luma of its row across the frame.
bool onlyLineAndBackground(
    const std::vector<std::uint8_t>& luma, int w, const std::vector<QRect>& tiles, const QRect& line)
{
    for (const QRect& tile : tiles)
        for (int y = tile.top(); y <= tile.bottom(); ++y) {
            const std::uint8_t* row = luma.data() + std::size_t(y) * std::size_t(w);
            std::array<int, 256> histogram {};
            for (int x = 0; x < w; ++x)
                ++histogram[row[x]];
            const auto mode = int(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
            for (int x = tile.left(); x <= tile.right(); ++x)
                if (!line.contains(x, y) && std::abs(int(row[x]) - mode) > backgroundLuma)
                    return false;
        }
    return true;
}

struct TileGrid {
    int columns = 0;
    int rows = 0;
    std::vector<char> marks;
    char& at(int tx, int ty) { return marks[std::size_t(ty) * std::size_t(columns) + std::size_t(tx)]; }
};

} // namespace

FrameDelta FrameChangeMap::next(const QImage& frame)
{
    FrameDelta delta;
    if (frame.isNull())
        return delta;
    std::vector<std::uint8_t> luma = lumaOf(frame);
    const int w = frame.width();
    const int h = frame.height();
    if (m_reference.empty() || w != m_width || h != m_height) {
        m_reference = std::move(luma);
        m_unread = QRect();
        m_width = w;
        m_height = h;
        return delta;
    }
    const auto cur = [&](int x, int y) { return int(luma[std::size_t(y) * std::size_t(w) + std::size_t(x)]); };
    const auto ref = [&](int x, int y) { return int(m_reference[std::size_t(y) * std::size_t(w) + std::size_t(x)]); };

    TileGrid changed { (w + tileSide - 1) / tileSide, (h + tileSide - 1) / tileSide, {} };
    changed.marks.assign(std::size_t(changed.columns) * std::size_t(changed.rows), 0);
    int minTx = changed.columns, maxTx = -1, minTy = changed.rows, maxTy = -1;
    for (int ty = 0; ty < changed.rows; ++ty)
        for (int tx = 0; tx < changed.columns; ++tx) {
            if (differsBeyondNoise(luma, m_reference, w, h, tx * tileSide, ty * tileSide, 0)) {
                changed.at(tx, ty) = 1;
                minTx = std::min(minTx, tx);
                maxTx = std::max(maxTx, tx);
                minTy = std::min(minTy, ty);
                maxTy = std::max(maxTy, ty);
            }
        }
    // What was left unread at the frame before is read again below, also
    // when nothing else changed.
    if (maxTx < 0 && !m_unread.isEmpty())
        for (int ty = m_unread.top() / tileSide; ty <= m_unread.bottom() / tileSide; ++ty)
            for (int tx = m_unread.left() / tileSide; tx <= m_unread.right() / tileSide; ++tx) {
                changed.at(tx, ty) = 1;
                minTx = std::min(minTx, tx);
                maxTx = std::max(maxTx, tx);
                minTy = std::min(minTy, ty);
                maxTy = std::max(maxTy, ty);
            }
    delta.whole = false;
    if (maxTx < 0)
        return delta;

    // Content scrolled as a block: the rows of the changed span match the
    // reference's rows `shift` further down (or up).
    const QRect span(minTx * tileSide, minTy * tileSide, std::min(w, (maxTx + 1) * tileSide) - minTx * tileSide,
        std::min(h, (maxTy + 1) * tileSide) - minTy * tileSide);
    TileGrid reread = changed;
    int shift = 0;
    if (span.height() >= 2 * tileSide) {
        std::vector<double> curRows(std::size_t(span.height()));
        std::vector<double> refRows(std::size_t(span.height()));
        for (int y = 0; y < span.height(); ++y) {
            long c = 0, r = 0;
            for (int x = span.left(); x <= span.right(); ++x) {
                c += cur(x, span.top() + y);
                r += ref(x, span.top() + y);
            }
            curRows[std::size_t(y)] = double(c) / span.width();
            refRows[std::size_t(y)] = double(r) / span.width();
        }
        double best = std::numeric_limits<double>::infinity();
        for (int s = -span.height() / 2; s <= span.height() / 2; ++s) {
            if (std::abs(s) < smallestShift)
                continue;
            double sum = 0;
            int count = 0;
            for (int y = std::max(0, -s); y < std::min(span.height(), span.height() - s); ++y) {
                sum += std::abs(curRows[std::size_t(y)] - refRows[std::size_t(y + s)]);
                ++count;
            }
            if (count > 0 && sum / count < best) {
                best = sum / count;
                shift = s;
            }
        }
        if (!(best <= scrollRowMeanLuma))
            shift = 0;
    }
    // Whether a tile is the reference's content of `area`, moved by the shift.
    const auto movedHere = [&](int tx, int ty, const QRect& area) {
        const int top = ty * tileSide;
        const int bottom = std::min(h, (ty + 1) * tileSide) - 1;
        if (top + shift < area.top() || bottom + shift > area.bottom())
            return false;
        long total = 0;
        if (differsBeyondNoise(luma, m_reference, w, h, tx * tileSide, top, shift, &total))
            return false;
        const long pixels = long(std::min(w, (tx + 1) * tileSide) - tx * tileSide) * (bottom - top + 1);
        return pixels > 0 && double(total) / double(pixels) <= movedMeanLuma;
    };
    QRect moved;
    if (shift != 0) {
        // The area that moved: the changed tiles that are the reference's,
        // moved. Scattered changes elsewhere are read on their own.
        const QRect source = span.united(span.translated(0, shift)).intersected(QRect(0, 0, w, h));
        for (int ty = minTy; ty <= maxTy; ++ty)
            for (int tx = minTx; tx <= maxTx; ++tx)
                if (changed.at(tx, ty) != 0 && movedHere(tx, ty, source))
                    moved = moved.united(QRect(tx * tileSide, ty * tileSide, tileSide, tileSide));
        // With the rows its content came from: what scrolled in lies there.
        moved = moved.united(moved.translated(0, shift)).intersected(QRect(0, 0, w, h));
        // Every tile inside it must then be the reference's moved, with its
        // source inside it too: its findings are the ones moved.
        int failed = 0, tiles = 0;
        for (int ty = 0; ty < changed.rows; ++ty)
            for (int tx = 0; tx < changed.columns; ++tx) {
                const QRect tile(tx * tileSide, ty * tileSide, tileSide, tileSide);
                if (!moved.contains(tile.intersected(QRect(0, 0, w, h))))
                    continue;
                ++tiles;
                const bool passes = movedHere(tx, ty, moved);
                reread.at(tx, ty) = passes ? 0 : 1;
                failed += passes ? 0 : 1;
            }
        if (moved.isEmpty() || failed == tiles) {
            shift = 0;
            moved = QRect();
            reread = changed;
        }
    }

    // What changed at this frame, and what was left unread before where it
    // lies now, which is read with it unless it is still a line coming in.
    std::vector<QRect> toRead;
    for (int ty = 0; ty < reread.rows; ++ty)
        for (int tx = 0; tx < reread.columns; ++tx)
            if (reread.at(tx, ty) != 0)
                toRead.push_back(
                    QRect(tx * tileSide, ty * tileSide, tileSide, tileSide).intersected(QRect(0, 0, w, h)));
    const QRect leftUnread = m_unread.translated(0, -shift).intersected(QRect(0, 0, w, h));
    if (!leftUnread.isEmpty())
        toRead.push_back(leftUnread);
    m_unread = QRect();
    if (!leftUnread.isEmpty())
        for (int ty = leftUnread.top() / tileSide; ty <= leftUnread.bottom() / tileSide; ++ty)
            for (int tx = leftUnread.left() / tileSide; tx <= leftUnread.right() / tileSide; ++tx)
                reread.at(tx, ty) = 1;
    for (int ty = 0; ty < reread.rows; ++ty)
        for (int tx = 0; tx < reread.columns; ++tx)
            if (reread.at(tx, ty) != 0)
                delta.changed.push_back(
                    QRect(tx * tileSide, ty * tileSide, tileSide, tileSide).intersected(QRect(0, 0, w, h)));
    // Full-width bands around every tile row with something to read.
    for (int ty = 0; ty < reread.rows; ++ty) {
        bool any = false;
        for (int tx = 0; tx < reread.columns && !any; ++tx)
            any = reread.at(tx, ty) != 0;
        if (!any)
            continue;
        const int top = std::max(0, ty * tileSide - bandMargin);
        const int bottom = std::min(h, (ty + 1) * tileSide + bandMargin);
        if (!delta.bands.empty() && top <= delta.bands.back().bottom() + 1)
            delta.bands.back().setBottom(bottom - 1);
        else
            delta.bands.emplace_back(0, top, w, bottom - top);
    }
    if (shift != 0) {
        // Content scrolled up comes in at the bottom edge, content scrolled
        // down at the top, where the scrolled area reaches that edge: it
        // changed there, or what moved ends within a tall line and two tiles
        // of it (a line coming in may fill the edge's tiles twice running).
        const QRect columns = span.united(moved);
        const int reach = cutLineRows + 2 * tileSide;
        const bool reachesEdge = shift > 0 ? maxTy == changed.rows - 1 || moved.bottom() >= h - 1 - reach
                                           : minTy == 0 || moved.top() <= reach;
        if (reachesEdge) {
            const QRect cut
                = lineCutByEdge(luma, w, h, columns.left(), columns.right(), shift > 0 ? h - 1 : 0, shift > 0 ? -1 : 1);
            if (!cut.isEmpty())
                delta.cutAtEdge.push_back(cut);
        }
    }
    // A line still coming in at the edge is covered whole by its cut cover
    // and read once it has come in: read in part, sample after sample, it
    // shows nothing the cover does not hide. That holds only where every tile
    // to read holds nothing but that line and plain background; what the
    // tiles show is then not taken as read, so they are read again as soon
    // as the line is no longer cut, the scroll stops, or anything else there
    // changes.
    const bool lineComingIn = shift != 0 && delta.cutAtEdge.size() == 1 && !toRead.empty()
        && onlyLineAndBackground(luma, w, toRead, delta.cutAtEdge.front());
    if (lineComingIn) {
        for (const QRect& part : toRead)
            m_unread |= part;
        delta.changed.clear();
        delta.bands.clear();
        // Unread, the line is covered as far in as a reading boxes it: a few
        // rows past its last row of ink, where its faint edge lies.
        QRect& cover = delta.cutAtEdge.front();
        cover = (shift > 0 ? cover.adjusted(0, -unreadLineSlack, 0, 0) : cover.adjusted(0, 0, 0, unreadLineSlack))
                    .intersected(QRect(0, 0, w, h));
    }
    int banded = 0;
    for (const QRect& band : delta.bands)
        banded += band.height();
    if (banded > wholeShare * h) {
        m_reference = std::move(luma);
        // Read whole, the frame still has its line cut by the edge covered.
        FrameDelta whole;
        whole.cutAtEdge = std::move(delta.cutAtEdge);
        return whole;
    }

    if (shift != 0) {
        const QRect& span = moved;
        delta.moved = moved;
        delta.shift = shift;
        // The moved area's reference is the old one, moved: drift is still
        // measured against what was read.
        std::vector<std::uint8_t> moved(std::size_t(span.width()) * std::size_t(span.height()));
        for (int y = span.top(); y <= span.bottom(); ++y) {
            const int from = std::clamp(y + shift, span.top(), span.bottom());
            std::copy_n(m_reference.data() + std::size_t(from) * std::size_t(w) + std::size_t(span.left()),
                span.width(), moved.data() + std::size_t(y - span.top()) * std::size_t(span.width()));
        }
        for (int y = span.top(); y <= span.bottom(); ++y)
            std::copy_n(moved.data() + std::size_t(y - span.top()) * std::size_t(span.width()), span.width(),
                m_reference.data() + std::size_t(y) * std::size_t(w) + std::size_t(span.left()));
    }
    for (const QRect& band : delta.bands)
        std::copy_n(luma.data() + std::size_t(band.top()) * std::size_t(w), std::size_t(band.height()) * std::size_t(w),
            m_reference.data() + std::size_t(band.top()) * std::size_t(w));
    // What was left unread is asked for by place, not by its difference: its
    // reference follows it, so the scroll is still measured on what shows.
    for (int y = m_unread.top(); y <= m_unread.bottom(); ++y)
        std::copy_n(luma.data() + std::size_t(y) * std::size_t(w) + std::size_t(m_unread.left()), m_unread.width(),
            m_reference.data() + std::size_t(y) * std::size_t(w) + std::size_t(m_unread.left()));
    return delta;
}

std::vector<DetectedEntity> FrameChangeMap::carried(
    const std::vector<DetectedEntity>& previous, const FrameDelta& delta, std::vector<DetectedEntity> fresh)
{
    if (delta.whole)
        return fresh;
    std::vector<DetectedEntity> out;
    const QRectF moved(delta.moved);
    const auto reread = [&](const QRectF& rect) {
        return std::any_of(
            delta.bands.begin(), delta.bands.end(), [&](const QRect& band) { return QRectF(band).contains(rect); });
    };
    // Whether the fresh reading found a box holding `rect`.
    const auto holds = [&](const QRectF& rect) {
        return std::any_of(fresh.begin(), fresh.end(), [&](const DetectedEntity& other) {
            return other.locus.isRegion() && other.locus.rect().adjusted(-2, -2, 2, 2).contains(rect);
        });
    };
    for (const DetectedEntity& region : previous) {
        if (!region.locus.isRegion()) {
            out.push_back(region);
            continue;
        }
        const QRectF rect = region.locus.rect().normalized();
        if (!moved.isEmpty() && rect.intersects(moved)) {
            // Moved content read again is replaced only where the reading
            // found a box holding it: a line scrolling under a bar or off the
            // edge is no longer legible, or only in part, and keeps its box
            // (whole, the rows next to a bar's edge are the least legible)
            // while any of it shows.
            const QRectF there = rect.translated(0, -delta.shift).intersected(QRectF(0, 0, 1e7, 1e7));
            if (!there.isEmpty() && !(reread(there) && holds(there))) {
                DetectedEntity copy = region;
                copy.locus = Locus::region(there);
                out.push_back(std::move(copy));
            }
            if (!moved.contains(rect) && !reread(rect))
                out.push_back(region);
            continue;
        }
        // A band is read whole across the frame, with less of the text around
        // it than the whole frame holds: a box on tiles that did not change
        // stands unless the band's reading found one holding it.
        const bool touched = std::any_of(delta.changed.begin(), delta.changed.end(),
            [&](const QRect& tile) { return QRectF(tile).intersects(rect); });
        if (!reread(rect) || !(touched || holds(rect)))
            out.push_back(region);
    }
    out.insert(out.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    // The same box reached twice (moved, and kept where it reaches out) once.
    std::vector<DetectedEntity> unique;
    for (DetectedEntity& region : out) {
        const bool seen = std::any_of(unique.begin(), unique.end(), [&](const DetectedEntity& u) {
            return u.id == region.id && u.locus.isRegion() && region.locus.isRegion()
                && u.locus.rect() == region.locus.rect();
        });
        if (!seen)
            unique.push_back(std::move(region));
    }
    return unique;
}

} // namespace veilbrook
