#pragma once

#include <QImage>

#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

namespace veilbrook {

// Joins screenshots of one page, taken from top to bottom while it scrolled,
// into one tall picture: for each pair of neighbours it finds how many rows at
// the bottom of the upper frame reappear at the top of the lower one, stacks
// the frames with those rows overlapping, and marks every seam it is not sure
// of with a red band. Pure; any thread.
namespace ScrollingStitcher {

// Every row of a frame squeezed into this many grey values.
inline constexpr int signatureColumns = 24;
// At most this many rows of the lower frame are matched per candidate.
inline constexpr int maxComparedRows = 40;
// A seam whose best score is this or more is marked as uncertain.
inline constexpr double confidentBelow = 14.0;
// The tallest picture made, and the most pixels: a taller one is what the
// common image formats and viewers refuse, and a larger one is more than the
// application opens from a file, so its saved copy could not be opened again.
inline constexpr int maxOutputHeight = 65'535;
inline constexpr std::int64_t maxOutputPixels = 100'000'000;

// The frame drawn into an 8-bit grey bitmap without alpha, 24 pixels wide and
// as high as the frame, rows from the top (24 × height bytes): each grey value
// is the average of its share of the row, the colours as premultiplied over
// black. Empty for a null image.
using GreySignature = std::vector<std::uint8_t>;
GreySignature greySignature(const QImage& frame);

struct Overlap {
    int rows = 0; // rows of the lower frame that repeat the bottom of the upper one
    bool confident = false;
    friend bool operator==(const Overlap&, const Overlap&) = default;
};

// The overlap of two frames from their signatures and heights. Candidates run
// from max(2, 5 % of the shorter height) to one less than the shorter height;
// each is scored by the mean difference of up to its first 40 rows of `next`
// against the matching rows of `prev`; the lowest score wins, a tie keeps the
// fewer rows. Confident when that score is below 14. Frames of 2 rows or less,
// or too short for any candidate, give (0, not confident).
Overlap bestOverlap(const GreySignature& prev, int prevHeight, const GreySignature& next, int nextHeight);

enum class Failure {
    noFrames, // nothing (usable) to stitch
    tooLarge, // the joined picture would pass maxOutputHeight or maxOutputPixels
    noSurface, // the picture could not be allocated
};

struct Result {
    // The joined picture (Format_RGBA8888_Premultiplied, or the only usable
    // frame unchanged); nothing on failure.
    std::optional<QImage> image;
    Failure failure = Failure::noFrames; // why there is no image
    int leftOut = 0; // frames not as wide as the first, or null
    int uncertainSeams = 0; // seams marked with the red band
};

// The frames in scroll order, top of the page first. Null frames and frames
// not exactly as wide as the first usable one are left out (and counted); one
// usable frame comes back unchanged. Throws Cancelled when `stop` is requested.
Result stitchFrames(const std::vector<QImage>& frames, std::stop_token stop = {});

// The joined picture alone; nothing when stitchFrames fails.
std::optional<QImage> stitch(const std::vector<QImage>& frames);

} // namespace ScrollingStitcher

} // namespace veilbrook
