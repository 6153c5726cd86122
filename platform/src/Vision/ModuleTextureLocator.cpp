#include "VeilbrookPlatform/ModuleTextureLocator.h"

#include "Vision/TextureScales.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace veilbrook {

namespace {

// Side of the square cells the image is judged in, in pixels of a scale.
constexpr int cellSide = 16;

// Scales looked at: each halves the last, down to this shorter side. Modules
// of 2 to about 7 pixels are judged at full size, larger ones at a smaller
// scale where they are that wide again.
constexpr int smallestSide = 48;
constexpr int maxScales = 5;

// An image larger than this is judged from half its size on.
constexpr qint64 maxFullScalePixels = 16'000'000;

// A cell of module texture has at least this standard deviation of grey: a
// code printed pale or photographed in poor light keeps this much.
constexpr double minimumDeviation = 9;

// Share of a cell's pixels on an edge (a gradient stronger than
// `edgeStrength`): modules a few pixels wide put an edge every few pixels.
constexpr int edgeStrength = 24;
constexpr double minimumEdgeShare = 0.2;

// Edges counted in bins of 5 degrees over half a turn. A cell of modules has
// at least `minimumSquareness` of its edge strength within 5 degrees of two
// perpendicular directions, and the weaker of the two directions has at
// least `minimumBalance` of the stronger's.
constexpr int angleBins = 36;
constexpr double minimumSquareness = 0.5;
constexpr double minimumBalance = 0.35;

// Dark pixels (below the mean of the area around them) per cell, and over a
// whole group of cells: modules are about half dark, text on its ground far
// less.
constexpr double minimumCellDark = 0.25;
constexpr double maximumCellDark = 0.75;
constexpr double minimumGroupDark = 0.36;
constexpr double maximumGroupDark = 0.64;

// Both black-white changes along rows and along columns: at least this many
// per row (or column) of a cell on average. Square modules change as often
// along rows as along columns; bricks, planks, tiles and the grain of grass
// do not. The ratio of the two is held within `maximumChangeRatio` per cell
// and `maximumGroupChangeRatio` over a group.
constexpr double minimumChangesPerLine = 0.75;
constexpr double maximumChangeRatio = 2.5;
constexpr double maximumGroupChangeRatio = 1.6;

// A group of cells is a code when it has at least this many cells, spans at
// least `minimumGroupSide` cells each way (a few lines of bold text do not),
// fills at least this share of its bounding box of cells, and that box is at
// most this elongated (rectangular Data Matrix symbols run to about 1 by 4).
constexpr int minimumCells = 6;
constexpr int minimumGroupSide = 3;
constexpr double minimumFill = 0.4;
constexpr double maximumElongation = 4.5;

// Modules are as wide dark as light: the median lengths of dark and of light
// runs across a group differ by at most this factor. Bricks and tiles (dark
// blocks between thin light joints) and text (thin dark strokes on wide
// light ground) differ far more.
constexpr double maximumRunRatio = 1.6;

// Modules are judged at a scale where they are 2 to about 8 pixels wide;
// half of the dark and light runs of random data are one module long. The
// median of a group's runs, dark and light, along rows and along columns,
// is at most this many pixels. Larger blocks (checks, tiles, book spines)
// judged at too fine a scale have longer runs.
constexpr double maximumMedianRun = 10;

// Along rows and along columns the median dark runs of a symbol are alike,
// and so are its median light runs; a texture regular in one direction only
// (spines on a shelf, planks, slats) has runs along it many times longer
// than across it.
constexpr double maximumDirectionRunRatio = 3;

// Woven cloth, mesh and tiles pass every test of a cell; they are told from
// modules by repeating. Each module cell of a group is judged on the square
// of `repetitionWindow` pixels around it, weighted towards its middle by a
// Gaussian of `taperSigma` pixels so that a code on cloth is judged by its
// own modules. The cell is woven when the square repeats, along two
// directions at least `minimumLatticeOffset` pixels apart, with a correlation
// of at least `wovenRepetition` (1 for a shift that changes nothing) at
// shifts of up to `repetitionReach` pixels. Cloth and mesh give 0.95 to 1 in
// nearly all their cells; codes stay below 0.6 in all but a few cells, more
// only where their data repeats (a run of zeros). A peak counts from
// `minimumPeak` and when it stands `minimumPeakDip` above the values between
// it and no shift. A group is judged cell by cell only when a sample of
// `wovenSample` of its cells holds at least `minimumWovenSampleShare` woven
// ones.
constexpr int repetitionWindow = 64;
constexpr double taperSigma = 16;
constexpr int repetitionReach = 24;
constexpr double wovenRepetition = 0.6;
constexpr float minimumPeak = 0.4F;
constexpr float minimumPeakDip = 0.25F;
constexpr double minimumLatticeOffset = 2;
constexpr std::size_t wovenSample = 48;
constexpr double minimumWovenSampleShare = 0.25;
constexpr std::size_t maxCellsJudgedEach = 512;

struct CellStats {
    std::array<double, angleBins> energy {};
    qint64 edges = 0;
    qint64 dark = 0;
    qint64 rowChanges = 0;
    qint64 columnChanges = 0;
    qint64 pixels = 0;
    double sum = 0;
    double sumSquares = 0;
};

bool moduleCell(const CellStats& cell, double& darkShare)
{
    if (cell.pixels < cellSide * cellSide / 2)
        return false;
    const auto n = static_cast<double>(cell.pixels);
    const double mean = cell.sum / n;
    const double variance = cell.sumSquares / n - mean * mean;
    if (variance < minimumDeviation * minimumDeviation)
        return false;
    if (static_cast<double>(cell.edges) < minimumEdgeShare * n)
        return false;
    darkShare = static_cast<double>(cell.dark) / n;
    if (darkShare < minimumCellDark || darkShare > maximumCellDark)
        return false;
    const double side = std::sqrt(n);
    if (static_cast<double>(cell.rowChanges) < minimumChangesPerLine * side
        || static_cast<double>(cell.columnChanges) < minimumChangesPerLine * side)
        return false;
    if (static_cast<double>(std::max(cell.rowChanges, cell.columnChanges))
        > maximumChangeRatio * static_cast<double>(std::min(cell.rowChanges, cell.columnChanges)))
        return false;
    double total = 0;
    for (double e : cell.energy)
        total += e;
    if (total <= 0)
        return false;
    auto around = [&](int bin) {
        return cell.energy[static_cast<std::size_t>((bin + angleBins - 1) % angleBins)]
            + cell.energy[static_cast<std::size_t>(bin)] + cell.energy[static_cast<std::size_t>((bin + 1) % angleBins)];
    };
    double best = 0, balance = 0;
    for (int bin = 0; bin < angleBins / 2; ++bin) {
        const double a = around(bin);
        const double b = around(bin + angleBins / 2);
        if (a + b > best) {
            best = a + b;
            balance = std::min(a, b) / std::max(a, b);
        }
    }
    return best >= minimumSquareness * total && balance >= minimumBalance;
}

double medianOf(std::vector<int>& values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Whether dark and light runs inside `area` of the dark mask are alike in
// length, along rows and along columns, and as short as modules' runs; runs
// cut by the area's edge are left out.
bool runsAlike(const cv::Mat& dark, const cv::Rect& area)
{
    // Dark and light runs along rows, then along columns.
    std::array<std::vector<int>, 2> darkRuns, lightRuns;
    auto scan = [&](int direction, int lines, int length, auto at) {
        for (int line = 0; line < lines; ++line) {
            int start = 0;
            for (int i = 1; i <= length; ++i) {
                if (i < length && at(line, i) == at(line, start))
                    continue;
                if (start > 0 && i < length)
                    (at(line, start) ? darkRuns : lightRuns)[static_cast<std::size_t>(direction)].push_back(i - start);
                start = i;
            }
        }
    };
    scan(0, area.height, area.width, [&](int y, int x) { return dark.at<uchar>(area.y + y, area.x + x) != 0; });
    scan(1, area.width, area.height, [&](int x, int y) { return dark.at<uchar>(area.y + y, area.x + x) != 0; });
    std::array<double, 2> darkMedians {}, lightMedians {};
    std::vector<int> all;
    for (std::size_t d = 0; d < 2; ++d) {
        darkMedians[d] = medianOf(darkRuns[d]);
        lightMedians[d] = medianOf(lightRuns[d]);
        if (darkMedians[d] <= 0 || lightMedians[d] <= 0)
            return false;
        all.insert(all.end(), darkRuns[d].begin(), darkRuns[d].end());
        all.insert(all.end(), lightRuns[d].begin(), lightRuns[d].end());
    }
    if (medianOf(all) > maximumMedianRun)
        return false;
    for (const auto& medians : { darkMedians, lightMedians })
        if (std::max(medians[0], medians[1]) > maximumDirectionRunRatio * std::min(medians[0], medians[1]))
            return false;
    std::vector<int> allDark = darkRuns[0], allLight = lightRuns[0];
    allDark.insert(allDark.end(), darkRuns[1].begin(), darkRuns[1].end());
    allLight.insert(allLight.end(), lightRuns[1].begin(), lightRuns[1].end());
    const double darkMedian = medianOf(allDark);
    const double lightMedian = medianOf(allLight);
    return darkMedian > 0 && lightMedian > 0 && darkMedian <= maximumRunRatio * lightMedian
        && lightMedian <= maximumRunRatio * darkMedian;
}

// Cells that a damaged or unevenly lit symbol leaves out between module
// cells (a cell around two sides and two corners) join them.
std::vector<char> joinedCells(const std::vector<char>& module, int cols, int rows)
{
    std::vector<char> joined = module;
    for (int cy = 1; cy + 1 < rows; ++cy)
        for (int cx = 1; cx + 1 < cols; ++cx) {
            const auto at = static_cast<std::size_t>(cy * cols + cx);
            if (module[at])
                continue;
            auto is = [&](int dx, int dy) { return module[static_cast<std::size_t>((cy + dy) * cols + cx + dx)] != 0; };
            const bool across = (is(-1, 0) && is(1, 0)) || (is(0, -1) && is(0, 1));
            const bool diagonal = (is(-1, -1) && is(1, 1)) || (is(1, -1) && is(-1, 1));
            if (across || diagonal)
                joined[at] = 1;
        }
    return joined;
}

// Groups of marked cells touching side or corner, as lists of cell indices.
std::vector<std::vector<int>> groupsOf(const std::vector<char>& marked, int cols, int rows)
{
    std::vector<std::vector<int>> groups;
    std::vector<char> seen(marked.size(), 0);
    std::vector<int> stack;
    for (int start = 0; start < static_cast<int>(marked.size()); ++start) {
        if (!marked[static_cast<std::size_t>(start)] || seen[static_cast<std::size_t>(start)])
            continue;
        std::vector<int>& group = groups.emplace_back();
        stack.assign(1, start);
        seen[static_cast<std::size_t>(start)] = 1;
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            group.push_back(at);
            const int cx = at % cols;
            const int cy = at / cols;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = cx + dx;
                    const int ny = cy + dy;
                    if (nx < 0 || ny < 0 || nx >= cols || ny >= rows)
                        continue;
                    const auto next = static_cast<std::size_t>(ny * cols + nx);
                    if (marked[next] && !seen[next]) {
                        seen[next] = 1;
                        stack.push_back(static_cast<int>(next));
                    }
                }
        }
    }
    return groups;
}

// The weights of a square, falling off from its middle, and their own
// autocorrelation, by which a weighted square's is divided. Squares are
// padded with zeros to `side`, so that no shift up to the reach wraps round.
struct Taper {
    int side = 0;
    cv::Mat weights;
    cv::Mat selfCorrelation;
};

const Taper& taper()
{
    static const Taper t = [] {
        Taper made;
        made.side = cv::getOptimalDFTSize(repetitionWindow + repetitionReach + 1);
        cv::Mat g = cv::getGaussianKernel(repetitionWindow, taperSigma, CV_32F);
        made.weights = g * g.t();
        cv::Mat padded = cv::Mat::zeros(made.side, made.side, CV_32F);
        made.weights.copyTo(padded(cv::Rect(0, 0, repetitionWindow, repetitionWindow)));
        cv::Mat frequencies, power;
        cv::dft(padded, frequencies, cv::DFT_COMPLEX_OUTPUT);
        cv::mulSpectrums(frequencies, frequencies, power, 0, true);
        cv::idft(power, made.selfCorrelation, cv::DFT_REAL_OUTPUT | cv::DFT_SCALE);
        made.selfCorrelation /= made.selfCorrelation.at<float>(0, 0);
        return made;
    }();
    return t;
}

// How strongly a square of grey repeats itself along two different
// directions: the weaker of the two best peaks of its weighted
// autocorrelation, on lags along different lines.
double latticeRepetition(const cv::Mat& square)
{
    const Taper& t = taper();
    cv::Mat values;
    square.convertTo(values, CV_32F);
    const double mean = cv::sum(values.mul(t.weights))[0] / cv::sum(t.weights)[0];
    values -= mean;
    values = values.mul(t.weights);
    cv::Mat padded = cv::Mat::zeros(t.side, t.side, CV_32F);
    values.copyTo(padded(cv::Rect(0, 0, repetitionWindow, repetitionWindow)));
    cv::Mat frequencies, power, correlation;
    cv::dft(padded, frequencies, cv::DFT_COMPLEX_OUTPUT);
    cv::mulSpectrums(frequencies, frequencies, power, 0, true);
    cv::idft(power, correlation, cv::DFT_REAL_OUTPUT | cv::DFT_SCALE);
    const float energy = correlation.at<float>(0, 0);
    if (energy <= 0)
        return 0;
    auto at = [&](int lx, int ly) {
        const int x = (lx + t.side) % t.side, y = (ly + t.side) % t.side;
        return correlation.at<float>(y, x) / energy / t.selfCorrelation.at<float>(y, x);
    };

    struct Peak {
        int x;
        int y;
        float value;
    };
    std::vector<Peak> peaks;
    for (int ly = -repetitionReach; ly <= repetitionReach; ++ly)
        for (int lx = -repetitionReach; lx <= repetitionReach; ++lx) {
            if (std::abs(lx) + std::abs(ly) < 2)
                continue;
            const float value = at(lx, ly);
            if (value < minimumPeak)
                continue;
            bool highest = true;
            for (int dy = -1; dy <= 1 && highest; ++dy)
                for (int dx = -1; dx <= 1 && highest; ++dx)
                    highest = (dx == 0 && dy == 0) || at(lx + dx, ly + dy) <= value;
            if (!highest)
                continue;
            const int steps = std::max(std::abs(lx), std::abs(ly));
            float lowest = value;
            for (int s = 1; s < steps; ++s)
                lowest = std::min(lowest,
                    at(static_cast<int>(std::lround(static_cast<double>(lx) * s / steps)),
                        static_cast<int>(std::lround(static_cast<double>(ly) * s / steps))));
            if (value - lowest >= minimumPeakDip)
                peaks.push_back({ lx, ly, value });
        }
    const auto best
        = std::max_element(peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) { return a.value < b.value; });
    if (best == peaks.end())
        return 0;
    const double length = std::hypot(best->x, best->y);
    float second = 0;
    for (const Peak& peak : peaks)
        if (std::abs(peak.x * best->y - peak.y * best->x) / length >= minimumLatticeOffset)
            second = std::max(second, peak.value);
    return std::min(best->value, second);
}

// Whether the square around cell `at`, kept inside the picture, repeats as
// cloth does.
bool wovenCell(const cv::Mat& grey, int at, int cols)
{
    if (grey.cols < repetitionWindow || grey.rows < repetitionWindow)
        return false;
    const int x
        = std::clamp((at % cols) * cellSide + cellSide / 2 - repetitionWindow / 2, 0, grey.cols - repetitionWindow);
    const int y
        = std::clamp((at / cols) * cellSide + cellSide / 2 - repetitionWindow / 2, 0, grey.rows - repetitionWindow);
    return latticeRepetition(grey(cv::Rect(x, y, repetitionWindow, repetitionWindow))) >= wovenRepetition;
}

// Leaves out of `module` the woven cells of one group of joined cells whose
// neighbouring module cells are mostly woven too. A few cells of a
// code may repeat by chance (a finder pattern, a run of like data); they
// stay, as they stand among cells that do not. The group is first judged on
// a sample of its cells, so that a code costs a few looks. Woven cells left
// in place are marked in `wovenLeft`.
void dropWovenCells(const cv::Mat& grey, const std::vector<int>& group, int cols, int rows, std::vector<char>& module,
    std::vector<char>& wovenLeft)
{
    std::vector<int> modules;
    for (const int at : group)
        if (module[static_cast<std::size_t>(at)])
            modules.push_back(at);
    if (static_cast<int>(modules.size()) < minimumCells)
        return;
    const std::size_t stride = std::max<std::size_t>(1, modules.size() / wovenSample);
    int sampled = 0, woven = 0;
    for (std::size_t i = 0; i < modules.size(); i += stride, ++sampled)
        woven += wovenCell(grey, modules[i], cols) ? 1 : 0;
    if (woven < minimumWovenSampleShare * sampled)
        return;
    // A large group (cloth filling a photo) is judged first at one cell of
    // each square of two by two; a cell takes that verdict where the squares
    // around agree, and is judged itself where they differ (at the edge of a
    // code on cloth).
    std::vector<signed char> verdicts(module.size(), -1);
    auto verdict = [&](int at) {
        signed char& v = verdicts[static_cast<std::size_t>(at)];
        if (v < 0)
            v = wovenCell(grey, at, cols) ? 1 : 0;
        return v == 1;
    };
    auto blockOf = [&](int cx, int cy) { return (cy & ~1) * cols + (cx & ~1); };
    std::vector<char> isWoven(module.size(), 0);
    const bool coarse = modules.size() > maxCellsJudgedEach;
    for (const int at : modules) {
        const int cx = at % cols;
        const int cy = at / cols;
        bool woven = coarse ? verdict(blockOf(cx, cy)) : verdict(at);
        if (coarse) {
            bool agreed = true;
            for (int dy = -2; dy <= 2 && agreed; dy += 2)
                for (int dx = -2; dx <= 2 && agreed; dx += 2) {
                    const int nx = cx + dx;
                    const int ny = cy + dy;
                    if (nx >= 0 && ny >= 0 && nx < cols && ny < rows)
                        agreed = verdict(blockOf(nx, ny)) == woven;
                }
            if (!agreed)
                woven = verdict(at);
        }
        isWoven[static_cast<std::size_t>(at)] = woven ? 1 : 0;
    }
    std::vector<int> dropped;
    for (const int at : modules) {
        if (!isWoven[static_cast<std::size_t>(at)])
            continue;
        int neighbours = 0, wovenNeighbours = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = at % cols + dx;
                const int ny = at / cols + dy;
                if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= cols || ny >= rows)
                    continue;
                const auto next = static_cast<std::size_t>(ny * cols + nx);
                neighbours += module[next] ? 1 : 0;
                wovenNeighbours += isWoven[next] ? 1 : 0;
            }
        if (2 * wovenNeighbours > neighbours)
            dropped.push_back(at);
    }
    for (const int at : modules)
        wovenLeft[static_cast<std::size_t>(at)] = isWoven[static_cast<std::size_t>(at)];
    for (const int at : dropped) {
        module[static_cast<std::size_t>(at)] = 0;
        wovenLeft[static_cast<std::size_t>(at)] = 0;
    }
}

// Groups of module cells at one scale, as boxes in pixels of that scale.
void regionsAtScale(const cv::Mat& grey, double toSource, std::vector<QRectF>& regions)
{
    const int cols = grey.cols / cellSide;
    const int rows = grey.rows / cellSide;
    if (cols < 2 || rows < 2)
        return;

    // Edges are taken on a lightly smoothed copy, so that the grain of a
    // noisy photograph does not scatter their directions.
    cv::Mat smooth, gx, gy, mean;
    cv::medianBlur(grey, smooth, 3);
    cv::Sobel(smooth, gx, CV_16S, 1, 0, 3);
    cv::Sobel(smooth, gy, CV_16S, 0, 1, 3);
    cv::boxFilter(
        grey, mean, CV_8U, cv::Size(2 * cellSide + 1, 2 * cellSide + 1), cv::Point(-1, -1), true, cv::BORDER_REPLICATE);

    std::vector<CellStats> cells(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
    // Each row of a cell is summed in locals, then added to the cell.
    cv::Mat darkMask(grey.rows, grey.cols, CV_8UC1, cv::Scalar(0));
    const uchar* above = nullptr;
    for (int y = 0; y < rows * cellSide; ++y) {
        const uchar* g = grey.ptr<uchar>(y);
        uchar* dark = darkMask.ptr<uchar>(y);
        const uchar* m = mean.ptr<uchar>(y);
        const short* dx = gx.ptr<short>(y);
        const short* dy = gy.ptr<short>(y);
        const bool firstRowOfCell = y % cellSide == 0;
        for (int cx = 0; cx < cols; ++cx) {
            CellStats& cell = cells[static_cast<std::size_t>((y / cellSide) * cols + cx)];
            qint64 sum = 0, sumSquares = 0, darkCount = 0, edges = 0, rowChanges = 0, columnChanges = 0;
            for (int x = cx * cellSide; x < (cx + 1) * cellSide; ++x) {
                const int v = g[x];
                dark[x] = v < m[x] ? 1 : 0;
                sum += v;
                sumSquares += v * v;
                darkCount += dark[x];
                if (x > cx * cellSide && dark[x] != dark[x - 1])
                    ++rowChanges;
                if (!firstRowOfCell && dark[x] != above[x])
                    ++columnChanges;
                const int squared = dx[x] * dx[x] + dy[x] * dy[x];
                if (squared >= edgeStrength * edgeStrength) {
                    ++edges;
                    // Directions in degrees over a whole turn, folded to half a turn.
                    const float degrees = cv::fastAtan2(static_cast<float>(dy[x]), static_cast<float>(dx[x]));
                    const int bin = static_cast<int>(degrees * (angleBins / 180.0F)) % angleBins;
                    cell.energy[static_cast<std::size_t>(bin)] += std::sqrt(static_cast<float>(squared));
                }
            }
            cell.pixels += cellSide;
            cell.sum += static_cast<double>(sum);
            cell.sumSquares += static_cast<double>(sumSquares);
            cell.dark += darkCount;
            cell.edges += edges;
            cell.rowChanges += rowChanges;
            cell.columnChanges += columnChanges;
        }
        above = dark;
    }

    std::vector<double> darkShare(cells.size(), 0);
    std::vector<char> module(cells.size(), 0);
    for (std::size_t i = 0; i < cells.size(); ++i)
        module[i] = moduleCell(cells[i], darkShare[i]) ? 1 : 0;

    // Woven cells are left out before the groups are judged.
    const std::vector<char> moduleBeforeWoven = module;
    std::vector<char> wovenLeft(module.size(), 0);
    const std::vector<std::vector<int>> candidates = groupsOf(joinedCells(module, cols, rows), cols, rows);
    for (const std::vector<int>& group : candidates)
        dropWovenCells(grey, group, cols, rows, module, wovenLeft);

    for (const std::vector<int>& group : groupsOf(joinedCells(module, cols, rows), cols, rows)) {
        int left = cols, top = rows, right = -1, bottom = -1, judged = 0, wovenJudged = 0;
        const auto count = static_cast<int>(group.size());
        double dark = 0;
        qint64 rowChanges = 0, columnChanges = 0;
        for (const int at : group) {
            const int cx = at % cols;
            const int cy = at / cols;
            left = std::min(left, cx);
            right = std::max(right, cx);
            top = std::min(top, cy);
            bottom = std::max(bottom, cy);
            if (module[static_cast<std::size_t>(at)]) {
                dark += darkShare[static_cast<std::size_t>(at)];
                rowChanges += cells[static_cast<std::size_t>(at)].rowChanges;
                columnChanges += cells[static_cast<std::size_t>(at)].columnChanges;
                ++judged;
                wovenJudged += wovenLeft[static_cast<std::size_t>(at)];
            }
        }
        const int width = right - left + 1;
        const int height = bottom - top + 1;
        // What cloth leaves once its woven cells are out (cells among few
        // module cells, cells at its edge where the square around them
        // reaches past it) is no code: a code's own cells are mostly not
        // woven, and outnumber the woven cells left out within its bounds.
        int wovenOut = 0;
        for (int cy = top; cy <= bottom; ++cy)
            for (int cx = left; cx <= right; ++cx) {
                const auto at = static_cast<std::size_t>(cy * cols + cx);
                wovenOut += moduleBeforeWoven[at] && !module[at] ? 1 : 0;
            }
        if (2 * wovenJudged > judged || wovenOut > judged)
            continue;
        const double meanDark = judged > 0 ? dark / judged : 0;
        if (count < minimumCells || std::min(width, height) < minimumGroupSide || count < minimumFill * width * height
            || std::max(width, height) > maximumElongation * std::min(width, height) || meanDark < minimumGroupDark
            || meanDark > maximumGroupDark
            || static_cast<double>(std::max(rowChanges, columnChanges))
                > maximumGroupChangeRatio * static_cast<double>(std::min(rowChanges, columnChanges)))
            continue;
        // A symbol has a quiet zone around it; a group reaching across the
        // whole picture, from one edge to the opposite one, is a surface
        // (a tablecloth, a tiled wall, a shelf of books). A symbol that
        // fills the picture is read by the readers themselves.
        if ((left == 0 && right == cols - 1) || (top == 0 && bottom == rows - 1))
            continue;
        if (!runsAlike(darkMask, cv::Rect(left * cellSide, top * cellSide, width * cellSide, height * cellSide)))
            continue;
        // Grown by a cell: the cells along a symbol's edge are part quiet
        // zone, and a finder pattern's solid middle is no texture.
        const QRectF cellsBox(
            (left - 1) * cellSide, (top - 1) * cellSide, (width + 2) * cellSide, (height + 2) * cellSide);
        regions.push_back(QRectF(cellsBox.topLeft() * toSource, cellsBox.size() * toSource));
    }
}

} // namespace

std::vector<QRectF> moduleTextureRegions(const QImage& image)
{
    if (image.isNull() || image.width() < smallestSide || image.height() < smallestSide)
        return {};
    TextureScales scales;
    scales.maxFullScalePixels = maxFullScalePixels;
    scales.maxScales = maxScales;
    scales.bigEnough = [](const cv::Mat& scaled) { return std::min(scaled.cols, scaled.rows) >= smallestSide; };
    scales.atScale = [](const cv::Mat& scaled, double factor, std::vector<QRectF>& regions) {
        regionsAtScale(scaled, factor, regions);
    };
    return scales.regions(image);
}

} // namespace veilbrook
