#include "VeilbrookAppKit/ScrollingStitcher.h"

#include "VeilbrookPlatform/Error.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace veilbrook::ScrollingStitcher {

namespace {

constexpr int columns = signatureColumns;

// The seam band's colour, opaque: red 0.95, green 0.3, blue 0.2.
constexpr std::array<std::uint8_t, 4> seamColour { 242, 77, 51, 255 };

// Pixel layouts read directly; any other is converted first.
enum class Layout { rgbaBytes, argbWords, other };

Layout layoutOf(const QImage& image)
{
    switch (image.format()) {
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_RGBX8888:
        return Layout::rgbaBytes;
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB32:
        return Layout::argbWords;
    default:
        return Layout::other;
    }
}

// The column bounds of the squeeze: column c averages pixels [x0, x1) of a
// row, at least one pixel even when the frame is narrower than 24. Together
// the columns cover every pixel of the row.
struct ColumnBounds {
    std::array<int, columns> begin {};
    std::array<int, columns> end {};
};

ColumnBounds columnBounds(int width)
{
    ColumnBounds bounds;
    for (int c = 0; c < columns; ++c) {
        const int x0 = int(std::int64_t(c) * width / columns);
        const int x1 = int(std::int64_t(c + 1) * width / columns);
        bounds.begin[std::size_t(c)] = x0;
        bounds.end[std::size_t(c)] = std::max(x1, x0 + 1);
    }
    return bounds;
}

// What one pass over a frame learns: its signature, and whether every pixel
// is opaque (so drawing it may replace what lies under it).
struct FrameScan {
    GreySignature signature;
    bool opaque = true;
};

// Grey of the summed premultiplied channels of `count` pixels: the usual
// luma weights (77, 150, 29 of 256), rounded to the nearest value.
inline std::uint8_t grey(std::uint64_t red, std::uint64_t green, std::uint64_t blue, std::uint64_t count)
{
    const std::uint64_t weighted = 77 * red + 150 * green + 29 * blue;
    const std::uint64_t scale = 256 * count;
    return std::uint8_t((weighted + scale / 2) / scale);
}

FrameScan scanFrame(const QImage& input)
{
    FrameScan scan;
    if (input.isNull())
        return scan;
    QImage converted;
    const QImage* image = &input;
    Layout layout = layoutOf(input);
    if (layout == Layout::other) {
        converted = input.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        if (converted.isNull()) {
            // No bitmap to draw into: the signature stays zeros.
            scan.signature.assign(std::size_t(columns) * std::size_t(input.height()), 0);
            scan.opaque = !input.hasAlphaChannel();
            return scan;
        }
        image = &converted;
        layout = Layout::rgbaBytes;
    }
    const int width = image->width();
    const int height = image->height();
    const bool mayHaveAlpha = image->format() == QImage::Format_RGBA8888_Premultiplied
        || image->format() == QImage::Format_ARGB32_Premultiplied;
    const ColumnBounds bounds = columnBounds(width);
    scan.signature.assign(std::size_t(columns) * std::size_t(height), 0);
    std::uint32_t alphaAnd = 0xFF;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = scan.signature.data() + std::size_t(y) * columns;
        if (layout == Layout::rgbaBytes) {
            const auto* row = reinterpret_cast<const std::uint8_t*>(image->constScanLine(y));
            for (int c = 0; c < columns; ++c) {
                const int x0 = bounds.begin[std::size_t(c)];
                const int x1 = bounds.end[std::size_t(c)];
                std::uint64_t red = 0, green = 0, blue = 0;
                std::uint32_t alpha = 0xFF;
                for (int x = x0; x < x1; ++x) {
                    const std::uint8_t* p = row + std::size_t(x) * 4;
                    red += p[0];
                    green += p[1];
                    blue += p[2];
                    alpha &= p[3];
                }
                alphaAnd &= alpha;
                out[c] = grey(red, green, blue, std::uint64_t(x1 - x0));
            }
        } else {
            const auto* row = reinterpret_cast<const std::uint32_t*>(image->constScanLine(y));
            for (int c = 0; c < columns; ++c) {
                const int x0 = bounds.begin[std::size_t(c)];
                const int x1 = bounds.end[std::size_t(c)];
                std::uint64_t red = 0, green = 0, blue = 0;
                std::uint32_t alpha = 0xFF;
                for (int x = x0; x < x1; ++x) {
                    const std::uint32_t p = row[x];
                    red += (p >> 16) & 0xFF;
                    green += (p >> 8) & 0xFF;
                    blue += p & 0xFF;
                    alpha &= p >> 24;
                }
                alphaAnd &= alpha;
                out[c] = grey(red, green, blue, std::uint64_t(x1 - x0));
            }
        }
    }
    scan.opaque = !mayHaveAlpha || alphaAnd == 0xFF;
    return scan;
}

// Rows of `frame` as RGBA8888 premultiplied bytes: the frame itself when its
// bytes are laid out so, else a converted copy.
QImage inOutputLayout(const QImage& frame)
{
    if (frame.format() == QImage::Format_RGBA8888_Premultiplied || frame.format() == QImage::Format_RGBX8888)
        return frame;
    return frame.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// Draws `rows` rows of `frame` with its top at `top` of `output`: opaque
// frames replace what lies under them, others are laid over it.
void drawRows(QImage& output, const QImage& frame, int top, int rows, bool opaque)
{
    const std::size_t rowBytes = std::size_t(output.width()) * 4;
    for (int y = 0; y < rows; ++y) {
        const auto* source = frame.constScanLine(y);
        auto* target = output.scanLine(top + y);
        if (opaque) {
            std::memcpy(target, source, rowBytes);
            continue;
        }
        for (std::size_t i = 0; i < rowBytes; i += 4) {
            const unsigned keep = 255u - source[i + 3];
            for (std::size_t k = 0; k < 4; ++k)
                target[i + k] = std::uint8_t(source[i + k] + (target[i + k] * keep + 127) / 255);
        }
    }
}

void fillSeam(QImage& output, int row)
{
    if (row < 0 || row >= output.height())
        return;
    auto* target = output.scanLine(row);
    for (int x = 0; x < output.width(); ++x)
        std::memcpy(target + std::size_t(x) * 4, seamColour.data(), 4);
}

// The joined picture's bitmap, uninitialised. Backed by huge pages where the
// system offers them: a tall picture is written once from top to bottom, and
// faulting it in 4 KiB at a time costs more than drawing it.
QImage outputBitmap(int width, int height)
{
    constexpr std::size_t hugePage = std::size_t(2) << 20;
    const std::size_t bytes = std::size_t(width) * 4 * std::size_t(height);
    const std::size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
    void* memory = std::aligned_alloc(hugePage, rounded);
    if (!memory)
        return QImage(width, height, QImage::Format_RGBA8888_Premultiplied);
    ::madvise(memory, rounded, MADV_HUGEPAGE);
    QImage image(
        static_cast<uchar*>(memory), width, height, qsizetype(width) * 4, QImage::Format_RGBA8888_Premultiplied,
        [](void* data) { std::free(data); }, memory);
    if (image.isNull())
        std::free(memory);
    return image;
}

bool fitsOutputCaps(std::int64_t width, std::int64_t height)
{
    return height <= maxOutputHeight && width * height <= maxOutputPixels;
}

} // namespace

GreySignature greySignature(const QImage& frame)
{
    return scanFrame(frame).signature;
}

Overlap bestOverlap(const GreySignature& prev, int prevHeight, const GreySignature& next, int nextHeight)
{
    if (prevHeight <= 0 || nextHeight <= 0 || prev.size() < std::size_t(prevHeight) * columns
        || next.size() < std::size_t(nextHeight) * columns)
        return {};
    const int shorter = std::min(prevHeight, nextHeight);
    // 5 % of the shorter frame, truncated; never below 2 rows.
    int lo = shorter / 20;
    if (lo <= 1) {
        if (shorter <= 2)
            return {};
        lo = 2;
    }
    if (shorter <= lo)
        return {};

    // A candidate's score is total / (24 × rows compared); scores are compared
    // exactly, as fractions, so that equal scores tie whatever their rows.
    int bestRows = 0;
    std::int64_t bestTotal = 0;
    std::int64_t bestCompared = 0;
    for (int k = lo; k < shorter; ++k) {
        const int compared = std::min(k, maxComparedRows);
        const std::uint8_t* upper = prev.data() + std::size_t(prevHeight - k) * columns;
        const std::uint8_t* lower = next.data();
        std::int64_t total = 0;
        bool beaten = false;
        for (int r = 0; r < compared; ++r) {
            const std::uint8_t* a = upper + std::size_t(r) * columns;
            const std::uint8_t* b = lower + std::size_t(r) * columns;
            int rowTotal = 0;
            for (int c = 0; c < columns; ++c)
                rowTotal += std::abs(int(a[c]) - int(b[c]));
            total += rowTotal;
            // The rest only adds: once the best cannot be beaten, stop.
            if (bestCompared > 0 && total * bestCompared >= bestTotal * compared) {
                beaten = true;
                break;
            }
        }
        if (beaten)
            continue;
        if (bestCompared == 0 || total * bestCompared < bestTotal * compared) {
            bestRows = k;
            bestTotal = total;
            bestCompared = compared;
        }
    }
    const bool confident = double(bestTotal) < confidentBelow * columns * double(bestCompared);
    return { bestRows, confident };
}

Result stitchFrames(const std::vector<QImage>& frames, std::stop_token stop)
{
    Result result;
    std::vector<const QImage*> kept;
    int width = -1;
    for (const QImage& frame : frames) {
        if (frame.isNull()) {
            ++result.leftOut;
            continue;
        }
        if (width < 0)
            width = frame.width();
        if (frame.width() != width) {
            ++result.leftOut;
            continue;
        }
        kept.push_back(&frame);
    }
    if (kept.empty()) {
        result.failure = Failure::noFrames;
        return result;
    }
    if (kept.size() == 1) {
        if (!fitsOutputCaps(width, kept.front()->height())) {
            result.failure = Failure::tooLarge;
            return result;
        }
        result.image = *kept.front();
        return result;
    }

    // Signatures and overlaps, then where each frame's top edge lies.
    std::vector<FrameScan> scans;
    scans.reserve(kept.size());
    for (const QImage* frame : kept) {
        throwIfStopped(stop);
        scans.push_back(scanFrame(*frame));
    }
    std::vector<Overlap> overlaps(kept.size(), Overlap { 0, true });
    std::vector<std::int64_t> tops(kept.size(), 0);
    for (std::size_t i = 1; i < kept.size(); ++i) {
        throwIfStopped(stop);
        overlaps[i] = bestOverlap(scans[i - 1].signature, kept[i - 1]->height(), scans[i].signature, kept[i]->height());
        tops[i] = tops[i - 1] + kept[i - 1]->height() - overlaps[i].rows;
    }
    const std::int64_t height = tops.back() + kept.back()->height();
    if (!fitsOutputCaps(width, height)) {
        result.failure = Failure::tooLarge;
        return result;
    }

    QImage output = outputBitmap(width, int(height));
    if (output.isNull()) {
        result.failure = Failure::noSurface;
        return result;
    }
    // Opaque frames together write every row; a frame laid over another
    // needs the transparent start.
    if (!std::all_of(scans.begin(), scans.end(), [](const FrameScan& scan) { return scan.opaque; }))
        output.fill(Qt::transparent);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        throwIfStopped(stop);
        const QImage rows = inOutputLayout(*kept[i]);
        if (rows.isNull()) {
            result.failure = Failure::noSurface;
            return result;
        }
        // Rows an opaque next frame covers need not be drawn.
        int drawn = rows.height();
        if (i + 1 < kept.size() && scans[i + 1].opaque)
            drawn = int(tops[i + 1] - tops[i]);
        drawRows(output, rows, int(tops[i]), drawn, scans[i].opaque);
        if (i > 0 && !overlaps[i].confident) {
            fillSeam(output, int(tops[i]) - 1);
            fillSeam(output, int(tops[i]));
            ++result.uncertainSeams;
        }
    }
    result.image = std::move(output);
    return result;
}

std::optional<QImage> stitch(const std::vector<QImage>& frames)
{
    return stitchFrames(frames).image;
}

} // namespace veilbrook::ScrollingStitcher
