#include "VeilbrookPlatform/BarTextureLocator.h"

#include "Vision/TextureScales.h"

#include <QPolygonF>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace veilbrook {

namespace {

// Side of the square cells the image is judged in, in pixels of a scale.
constexpr int cellSide = 16;

// Scales looked at: each halves the last, down to this shorter side.
constexpr int smallestSide = 48;
constexpr int maxScales = 4;

// An image larger than this is judged from half its size on.
constexpr qint64 maxFullScalePixels = 16'000'000;

// A cell of bars has edges stronger than `edgeStrength` on at least
// `minimumEdgeShare` of its pixels, a grey deviation of at least
// `minimumDeviation`, and gradients that agree in direction: the coherence
// of their structure tensor (1 for edges all parallel, 0 for edges in every
// direction) is at least `minimumCoherence`.
constexpr int edgeStrength = 40;
constexpr double minimumEdgeShare = 0.12;
constexpr double minimumDeviation = 18;
constexpr double minimumCoherence = 0.75;

// Dark pixels (below the mean of the area around them) per cell: bars and
// gaps share a cell; a lone edge between two fields does not.
constexpr double minimumCellDark = 0.15;
constexpr double maximumCellDark = 0.85;

// Neighbouring cells join one group when their directions differ by at most
// this many degrees (a code on a curve turns its bars slowly).
constexpr double joinDegrees = 14;

// A group is judged when it has at least this many cells and spans at least
// `minimumSpanCells` cells across the bars.
constexpr int minimumCells = 3;
constexpr double minimumSpanCells = 2.5;

// Lines across the bars of a group: each must meet at least `minimumRuns`
// bars and gaps, and the widths met (the dark ones, or the light ones) must
// vary: the width at the 85th percentile at least `minimumWidthSpread` times
// the one at the 15th, and `minimumWidthStep` pixels more. At least `minimumGoodLines` of `linesPerGroup` lines
// must pass.
constexpr int linesPerGroup = 7;
constexpr int minimumGoodLines = 3;
constexpr int minimumRuns = 14;
constexpr double minimumWidthSpread = 1.8;
constexpr double minimumWidthStep = 1.5;
// The widest bars and gaps (the 95th percentile) are at most this many times
// as wide as the narrow ones: a linear code's elements are one to some nine
// narrow widths.
constexpr double maximumWidthRatio = 10;
// At least this many of the lines, and half of those that pass, end in
// quiet stretches on both sides.
constexpr int minimumBoundedLines = 2;

// Neighbouring lines across the bars agree on at least this share of their
// samples, their bars shifted by at most `curveSlope` of their distance.
constexpr double minimumAgreement = 0.8;
constexpr double curveSlope = 0.3;

// The quiet zone of a linear code is some ten narrow bars wide; a region is
// grown on each end across the bars by the larger of this many narrow widths
// and `quietShare` of its span, and along the bars by `barGrowth` of its
// height on each side, since bar ends and the digits under them are no
// texture.
constexpr double quietBars = 10;
constexpr double quietOverWidest = 1.2;
// Over the quiet zone the grey varies by less than this share of its range
// over the bars.
constexpr double quietContrast = 0.45;
constexpr double quietShare = 0.08;
constexpr double barGrowth = 0.1;

struct Cell {
    double jxx = 0, jyy = 0, jxy = 0;
    qint64 edges = 0;
    qint64 dark = 0;
    double sum = 0, sumSquares = 0;
    qint64 pixels = 0;
    bool bars = false;
    double degrees = 0; // direction across the bars, 0…180
};

double angleBetween(double a, double b)
{
    const double d = std::fmod(std::abs(a - b), 180.0);
    return std::min(d, 180.0 - d);
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    const auto at = static_cast<std::ptrdiff_t>(share * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + at, values.end());
    return values[static_cast<std::size_t>(at)];
}

// What a line across a group's bars meets.
struct Crossing {
    double narrowest = 0; // the width of the narrow bars and gaps
    double widest = 0; // and of the wide ones
    int firstEdge = 0; // samples to the first and the last change
    int lastEdge = 0;
};

// Whether a line across the bars meets many bars and gaps of varied widths,
// leaving out the runs cut by its ends.
bool variedRuns(const cv::Mat& dark, QPointF from, QPointF step, int samples, double stepLength, Crossing& crossing)
{
    std::vector<double> darkRuns, lightRuns;
    int previous = -1, length = 0;
    bool first = true;
    for (int i = 0; i < samples; ++i) {
        const QPointF at = from + step * i;
        const int x = static_cast<int>(std::lround(at.x()));
        const int y = static_cast<int>(std::lround(at.y()));
        // Samples off the image are passed over.
        if (x < 0 || y < 0 || x >= dark.cols || y >= dark.rows)
            continue;
        const int value = dark.at<uchar>(y, x);
        if (value == previous) {
            ++length;
            continue;
        }
        if (previous >= 0 && !first)
            (previous ? darkRuns : lightRuns).push_back(length * stepLength);
        if (previous >= 0 && first) {
            first = false;
            crossing.firstEdge = i;
        }
        if (previous >= 0)
            crossing.lastEdge = i;
        previous = value;
        length = 1;
    }
    if (static_cast<int>(darkRuns.size() + lightRuns.size()) < minimumRuns)
        return false;
    // Widths of a pixel or two vary by rounding alone: a spread counts when
    // the wide runs are also some pixels wider than the narrow ones.
    auto varied = [](const std::vector<double>& runs) {
        const double narrow = percentile(runs, 0.15);
        const double wide = percentile(runs, 0.85);
        return wide >= minimumWidthSpread * std::max(0.5, narrow) && wide - narrow >= minimumWidthStep;
    };
    crossing.narrowest = std::min(percentile(darkRuns, 0.1), percentile(lightRuns, 0.1));
    crossing.widest = std::max(percentile(darkRuns, 0.95), percentile(lightRuns, 0.95));
    // No element of a linear code is much wider than its narrow bars; the
    // wide gaps between the stripes of a plaid are.
    if (crossing.widest > maximumWidthRatio * std::max(1.0, crossing.narrowest))
        return false;
    return varied(darkRuns) || varied(lightRuns);
}

// The grey range of `grey` along a line from `from`, `samples` steps of
// `step`; samples outside the image are left out, and `seen` tells whether
// most of them lie inside it.
int greyRange(const cv::Mat& grey, QPointF from, QPointF step, int samples, bool& seen)
{
    int low = 255, high = 0, inside = 0;
    for (int i = 0; i < samples; ++i) {
        const QPointF at = from + step * i;
        const int x = static_cast<int>(std::lround(at.x()));
        const int y = static_cast<int>(std::lround(at.y()));
        if (x < 0 || y < 0 || x >= grey.cols || y >= grey.rows)
            continue;
        ++inside;
        const int v = grey.at<uchar>(y, x);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    seen = 2 * inside >= samples;
    return std::max(0, high - low);
}

// Whether a line across the bars has a quiet stretch on both ends: a printed
// code is a band that ends, where stripes of cloth, grain of wood or a plaid
// run on. Beyond each end bar, over `length` pixels, the grey varies by less
// than `quietContrast` of what it does over the bars; the image's edge
// counts as quiet.
bool endsQuietly(const cv::Mat& grey, QPointF origin, QPointF across, double firstBar, double lastBar, double length)
{
    const double stepLength = 0.5;
    const QPointF step = across * stepLength;
    const int barSamples = static_cast<int>((lastBar - firstBar) / stepLength);
    const int quietSamples = static_cast<int>(length / stepLength);
    bool seenBars = false, seenBefore = false, seenAfter = false;
    const int bars = greyRange(grey, origin + across * firstBar, step, barSamples, seenBars);
    if (bars <= 0)
        return false;
    // The stretches start a little away from the end bars, whose edges blur.
    // A stretch off the image counts as quiet (a close-up of a code may cut
    // its quiet zone), but not both: texture runs from edge to edge.
    const double gap = 0.2 * length;
    const int before = greyRange(grey, origin + across * (firstBar - gap - length), step, quietSamples, seenBefore);
    const int after = greyRange(grey, origin + across * (lastBar + gap), step, quietSamples, seenAfter);
    return before < quietContrast * bars && after < quietContrast * bars && (seenBefore || seenAfter);
}

// Share of samples on which two lines across the bars, a little apart along
// them, agree dark or light, at the best of small shifts (a code on a curve
// or in perspective moves its bars a little from line to line). Bars run on
// from line to line; strokes of text and grain do not.
double agreement(const cv::Mat& dark, QPointF from, QPointF to, QPointF step, int samples, int maxShift)
{
    auto at = [&](QPointF p) {
        const int x = static_cast<int>(std::lround(p.x()));
        const int y = static_cast<int>(std::lround(p.y()));
        return x >= 0 && y >= 0 && x < dark.cols && y < dark.rows ? dark.at<uchar>(y, x) : 0;
    };
    double best = 0;
    for (int shift = -maxShift; shift <= maxShift; ++shift) {
        int same = 0, counted = 0;
        for (int i = std::max(0, -shift); i < samples && i + shift < samples; ++i) {
            ++counted;
            same += at(from + step * i) == at(to + step * (i + shift)) ? 1 : 0;
        }
        if (counted > 0)
            best = std::max(best, static_cast<double>(same) / counted);
    }
    return best;
}

void regionsAtScale(const cv::Mat& grey, double toSource, std::vector<QRectF>& regions)
{
    const int cols = grey.cols / cellSide;
    const int rows = grey.rows / cellSide;
    if (cols < 3 || rows < 1)
        return;

    cv::Mat smooth, gx, gy, mean;
    cv::GaussianBlur(grey, smooth, cv::Size(3, 3), 0);
    cv::Sobel(smooth, gx, CV_16S, 1, 0, 3);
    cv::Sobel(smooth, gy, CV_16S, 0, 1, 3);
    cv::boxFilter(
        grey, mean, CV_8U, cv::Size(2 * cellSide + 1, 2 * cellSide + 1), cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
    cv::Mat dark(grey.rows, grey.cols, CV_8UC1);

    std::vector<Cell> cells(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
    for (int y = 0; y < grey.rows; ++y) {
        const uchar* g = grey.ptr<uchar>(y);
        const uchar* m = mean.ptr<uchar>(y);
        const short* dx = gx.ptr<short>(y);
        const short* dy = gy.ptr<short>(y);
        uchar* d = dark.ptr<uchar>(y);
        for (int x = 0; x < grey.cols; ++x)
            d[x] = g[x] < m[x] ? 1 : 0;
        if (y >= rows * cellSide)
            continue;
        for (int cx = 0; cx < cols; ++cx) {
            Cell& cell = cells[static_cast<std::size_t>((y / cellSide) * cols + cx)];
            double jxx = 0, jyy = 0, jxy = 0, sum = 0, sumSquares = 0;
            qint64 edges = 0, darkCount = 0;
            for (int x = cx * cellSide; x < (cx + 1) * cellSide; ++x) {
                const double sx = dx[x];
                const double sy = dy[x];
                jxx += sx * sx;
                jyy += sy * sy;
                jxy += sx * sy;
                edges += sx * sx + sy * sy >= edgeStrength * edgeStrength ? 1 : 0;
                darkCount += d[x];
                sum += g[x];
                sumSquares += static_cast<double>(g[x]) * g[x];
            }
            cell.jxx += jxx;
            cell.jyy += jyy;
            cell.jxy += jxy;
            cell.edges += edges;
            cell.dark += darkCount;
            cell.sum += sum;
            cell.sumSquares += sumSquares;
            cell.pixels += cellSide;
        }
    }

    for (Cell& cell : cells) {
        const auto n = static_cast<double>(cell.pixels);
        const double meanGrey = cell.sum / n;
        const double variance = cell.sumSquares / n - meanGrey * meanGrey;
        const double darkShare = static_cast<double>(cell.dark) / n;
        const double trace = cell.jxx + cell.jyy;
        if (variance < minimumDeviation * minimumDeviation || static_cast<double>(cell.edges) < minimumEdgeShare * n
            || darkShare < minimumCellDark || darkShare > maximumCellDark || trace <= 0)
            continue;
        const double coherence
            = std::sqrt((cell.jxx - cell.jyy) * (cell.jxx - cell.jyy) + 4 * cell.jxy * cell.jxy) / trace;
        if (coherence < minimumCoherence)
            continue;
        cell.bars = true;
        double degrees = 0.5 * std::atan2(2 * cell.jxy, cell.jxx - cell.jyy) * 180 / std::numbers::pi;
        if (degrees < 0)
            degrees += 180;
        cell.degrees = degrees;
    }

    std::vector<int> label(cells.size(), -1);
    std::vector<int> stack;
    std::vector<int> members;
    for (int start = 0; start < static_cast<int>(cells.size()); ++start) {
        if (!cells[static_cast<std::size_t>(start)].bars || label[static_cast<std::size_t>(start)] >= 0)
            continue;
        members.clear();
        stack.assign(1, start);
        label[static_cast<std::size_t>(start)] = start;
        // The group's direction is the mean of its cells', on the doubled
        // angle so that 179 and 1 degrees agree.
        double sumCos = 0, sumSin = 0;
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            members.push_back(at);
            const Cell& cell = cells[static_cast<std::size_t>(at)];
            sumCos += std::cos(2 * cell.degrees * std::numbers::pi / 180);
            sumSin += std::sin(2 * cell.degrees * std::numbers::pi / 180);
            const int cx = at % cols;
            const int cy = at / cols;
            for (int ny = cy - 1; ny <= cy + 1; ++ny)
                for (int nx = cx - 1; nx <= cx + 1; ++nx) {
                    if (nx < 0 || ny < 0 || nx >= cols || ny >= rows)
                        continue;
                    const auto next = static_cast<std::size_t>(ny * cols + nx);
                    if (cells[next].bars && label[next] < 0
                        && angleBetween(cells[next].degrees, cell.degrees) <= joinDegrees) {
                        label[next] = start;
                        stack.push_back(static_cast<int>(next));
                    }
                }
        }
        if (static_cast<int>(members.size()) < minimumCells)
            continue;
        const double radians = 0.5 * std::atan2(sumSin, sumCos);
        const QPointF across(std::cos(radians), std::sin(radians));
        const QPointF along(-across.y(), across.x());
        // Extent of the group's cells across and along the bars.
        double minA = 1e18, maxA = -1e18, minB = 1e18, maxB = -1e18;
        for (const int at : members) {
            const double x0 = (at % cols) * cellSide;
            const double y0 = (at / cols) * cellSide;
            for (const QPointF corner : { QPointF(x0, y0), QPointF(x0 + cellSide, y0), QPointF(x0, y0 + cellSide),
                     QPointF(x0 + cellSide, y0 + cellSide) }) {
                const double a = QPointF::dotProduct(corner, across);
                const double b = QPointF::dotProduct(corner, along);
                minA = std::min(minA, a);
                maxA = std::max(maxA, a);
                minB = std::min(minB, b);
                maxB = std::max(maxB, b);
            }
        }
        if (maxA - minA < (minimumSpanCells + 1) * cellSide)
            continue;
        // Bars that run from edge to edge of the picture across their
        // direction leave no room for a quiet zone on either end: that is
        // the stripes of a surface, not a printed code.
        double imageMinA = 1e18, imageMaxA = -1e18;
        for (const QPointF corner : { QPointF(0, 0), QPointF(cols * cellSide, 0), QPointF(0, rows * cellSide),
                 QPointF(cols * cellSide, rows * cellSide) }) {
            imageMinA = std::min(imageMinA, QPointF::dotProduct(corner, across));
            imageMaxA = std::max(imageMaxA, QPointF::dotProduct(corner, across));
        }
        if (minA <= imageMinA + cellSide && maxA >= imageMaxA - cellSide)
            continue;
        // The cells at a code's ends hold few bars and may be left out of
        // the group: the lines reach half a cell beyond it to meet them.
        minA -= cellSide / 2.0;
        maxA += cellSide / 2.0;
        // Lines across the bars, spread along them.
        const double stepLength = 0.5;
        const int samples = static_cast<int>((maxA - minA) / stepLength);
        int good = 0, bounded = 0;
        std::vector<double> narrow;
        double firstBar = maxA, lastBar = minA;
        for (int i = 0; i < linesPerGroup; ++i) {
            const double b = minB + (maxB - minB) * (i + 1) / (linesPerGroup + 1);
            const QPointF from = across * minA + along * b;
            Crossing crossing;
            if (!variedRuns(dark, from, across * stepLength, samples, stepLength, crossing))
                continue;
            ++good;
            narrow.push_back(crossing.narrowest);
            const double first = minA + crossing.firstEdge * stepLength;
            const double last = minA + crossing.lastEdge * stepLength;
            firstBar = std::min(firstBar, first);
            lastBar = std::max(lastBar, last);
            // The quiet zone is wider than any bar or gap of the code.
            const double quietLength = std::max({ quietBars * crossing.narrowest, quietOverWidest * crossing.widest,
                static_cast<double>(cellSide) / 2 });
            if (endsQuietly(grey, along * b, across, first, last, quietLength))
                ++bounded;
        }
        if (good < std::min(minimumGoodLines, linesPerGroup) || bounded < std::max(minimumBoundedLines, (good + 1) / 2))
            continue;
        // Neighbouring lines across the bars meet the same bars.
        double agreeing = 0;
        for (int i = 0; i + 1 < linesPerGroup; ++i) {
            const double b = minB + (maxB - minB) * (i + 1) / (linesPerGroup + 1);
            const double next = minB + (maxB - minB) * (i + 2) / (linesPerGroup + 1);
            const int maxShift = static_cast<int>(std::ceil((next - b) * curveSlope / stepLength));
            agreeing += agreement(
                dark, across * minA + along * b, across * minA + along * next, across * stepLength, samples, maxShift);
        }
        if (agreeing / (linesPerGroup - 1) < minimumAgreement)
            continue;
        // The bars span from the first change met to the last.
        const double span = lastBar - firstBar;
        const double quiet = std::max(quietBars * percentile(narrow, 0.5), quietShare * span);
        const double grow = barGrowth * (maxB - minB);
        const double a0 = firstBar - quiet;
        const double a1 = lastBar + quiet;
        const double b0 = minB - grow, b1 = maxB + grow;
        const QPolygonF band { across * a0 + along * b0, across * a1 + along * b0, across * a1 + along * b1,
            across * a0 + along * b1 };
        const QRectF bounds = band.boundingRect();
        regions.push_back(QRectF(bounds.topLeft() * toSource, bounds.size() * toSource));
    }
}

} // namespace

std::vector<QRectF> barTextureRegions(const QImage& image)
{
    if (image.isNull() || image.width() < smallestSide || image.height() < smallestSide / 3)
        return {};
    TextureScales scales;
    scales.maxFullScalePixels = maxFullScalePixels;
    scales.maxScales = maxScales;
    scales.bigEnough = [](const cv::Mat& scaled) { return std::max(scaled.cols, scaled.rows) >= smallestSide; };
    scales.atScale = [](const cv::Mat& scaled, double factor, std::vector<QRectF>& regions) {
        regionsAtScale(scaled, factor, regions);
    };
    return scales.regions(image);
}

} // namespace veilbrook
