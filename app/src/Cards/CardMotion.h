#pragma once

#include <QEasingCurve>

namespace veilbrook {

// How the cards move: a new card slides in from the trailing edge while it
// fades in, a removed one fades out while it shrinks to 0.92 of its size
// around its centre, the other cards move to their new places, each with a
// spring of response 0.34 s and damping fraction 0.82; the thumbnail grows
// and shrinks with a spring of response 0.32 s; the scan state's changes
// (the dark layer, the picture) ease in and out over 0.25 s.
namespace CardMotion {

// A critically damped or underdamped spring that starts at rest at 0 and
// settles at 1: `response` is the period of its undamped swing in seconds,
// `damping` the fraction of critical damping (0 < damping <= 1).
struct Spring {
    double response;
    double damping;
};

inline constexpr Spring countChange { 0.34, 0.82 };
inline constexpr Spring hover { 0.32, 0.82 };
inline constexpr int scanStateMilliseconds = 250;
inline constexpr double removedScale = 0.92;

// Where the spring is `seconds` after it started, 0 at the start; it may
// overshoot 1 a little before it settles there.
double springValue(Spring spring, double seconds);
// How long the spring takes until it stays within 0.1 % of its end.
int springMilliseconds(Spring spring);
// The spring as an easing curve over springMilliseconds(spring); only the
// damping fraction 0.82 of both springs above is offered.
QEasingCurve springCurve(Spring spring);
// The scan state's easing: in and out.
QEasingCurve scanStateCurve();

} // namespace CardMotion

} // namespace veilbrook
