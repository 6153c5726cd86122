#pragma once

#include <QRectF>

#include <algorithm>

namespace veilbrook {

// Rectangle helpers with the plain geometric meaning: unlike QRectF::united,
// a rectangle of zero width or height still counts in a union.

inline QRectF unionRect(const QRectF& a, const QRectF& b)
{
    const double left = std::min(a.left(), b.left());
    const double top = std::min(a.top(), b.top());
    const double right = std::max(a.right(), b.right());
    const double bottom = std::max(a.bottom(), b.bottom());
    return QRectF(left, top, right - left, bottom - top);
}

inline double rectArea(const QRectF& r)
{
    return r.width() * r.height();
}

// Area shared by two rectangles; 0 when they only touch or do not meet.
inline double intersectionArea(const QRectF& a, const QRectF& b)
{
    const double w = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
    const double h = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
    return (w > 0 && h > 0) ? w * h : 0.0;
}

// True when the two rectangles share at least half of the smaller one's area.
inline bool overlapsByHalfOfSmaller(const QRectF& a, const QRectF& b)
{
    const double shared = intersectionArea(a, b);
    const double smaller = std::min(rectArea(a), rectArea(b));
    return shared > 0 && smaller > 0 && shared / smaller >= 0.5;
}

} // namespace veilbrook
