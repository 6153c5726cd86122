/*
 * Holds the regions read from a video as samples in time order and answers which of them apply at
 * a given time. regions carries the latest sample forward, while verifiedRegions accepts only a
 * sample taken at practically the same moment. fillingMissedReads and forExport leave the track as
 * it is and return a new one, built through the constructor that sorts. Repair matches regions by
 * overlap using sameRegion; unionRegions instead drops duplicates by a rounded key.
 */
#include "VeilbrookKit/VideoRegionTrack.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <utility>

namespace veilbrook {

namespace {

// The sort is stable so that samples with equal times keep their given order, on which
// shownSample's choice of the last one depends.
void sortByTime(std::vector<VideoRegionTrack::Sample>& samples)
{
    std::stable_sort(samples.begin(), samples.end(),
        [](const VideoRegionTrack::Sample& a, const VideoRegionTrack::Sample& b) { return a.time < b.time; });
}

// The smallest rectangle holding both (each taken with non-negative sides).
QRectF unionOf(const QRectF& a, const QRectF& b)
{
    const QRectF x = a.normalized();
    const QRectF y = b.normalized();
    const double left = std::min(x.left(), y.left());
    const double top = std::min(x.top(), y.top());
    return QRectF(left, top, std::max(x.right(), y.right()) - left, std::max(x.bottom(), y.bottom()) - top);
}

// Halves away from zero; a coordinate that is not a number keeps its text.
QString roundedText(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    return QString::number(std::round(value), 'f', 0);
}

// Two regions share a key when type and rounded rectangle agree: x of 10.1 and 10.4 both give 10,
// but 10.6 gives 11 and counts as another region. Anything that is not a region is keyed by its
// id, so it is dropped only when that id repeats.
QString unionKey(const DetectedEntity& e)
{
    if (!e.locus.isRegion())
        return e.id.toString(QUuid::WithoutBraces);
    const QRectF r = e.locus.rect().normalized();
    return e.type.identifier() + QLatin1Char(':')
        + QStringList { roundedText(r.x()), roundedText(r.y()), roundedText(r.width()), roundedText(r.height()) }.join(
            QLatin1Char(','));
}

bool holdsMatch(const std::vector<DetectedEntity>& list, const DetectedEntity& r)
{
    return std::any_of(
        list.begin(), list.end(), [&](const DetectedEntity& e) { return VideoRegionTrack::sameRegion(e, r); });
}

} // namespace

VideoRegionTrack::VideoRegionTrack(std::vector<Sample> samples)
    : VideoRegionTrack(std::move(samples), false, 0)
{
}

VideoRegionTrack::VideoRegionTrack(std::vector<Sample> samples, bool verifiedFrames, double frameDuration)
    : m_samples(std::move(samples))
    , m_verifiedFrames(verifiedFrames)
    , m_frameDuration(frameDuration)
{
    // Both binary searches below rely on this order, and every constructor ends up here.
    sortByTime(m_samples);
}

VideoRegionTrack VideoRegionTrack::verified(std::vector<Sample> samples, double frameDuration)
{
    return VideoRegionTrack(std::move(samples), true, frameDuration);
}

std::vector<DetectedEntity> VideoRegionTrack::regions(double time) const
{
    if (m_samples.empty())
        return {};
    // A clip is covered from its very start by its first read.
    if (time <= m_samples.front().time)
        return m_samples.front().regions;
    // shownSample returns a copy, so moving its regions out does not touch the track.
    if (auto shown = shownSample(time))
        return std::move(shown->regions);
    return m_samples.front().regions;
}

std::optional<VideoRegionTrack::Sample> VideoRegionTrack::shownSample(double time) const
{
    // Past every sample at or before `time`; the last of equal times wins.
    const auto after = std::upper_bound(
        m_samples.begin(), m_samples.end(), time, [](double t, const Sample& s) { return t < s.time; });
    if (after == m_samples.begin())
        return std::nullopt;
    // With samples at 0, 1, 1 and 2 and a time of 1.5, `after` points at 2 and the second sample
    // at 1 is returned.
    return *std::prev(after);
}

// An empty list means a sample was taken here and held no regions; no value means no sample lies
// close enough. Callers must keep the two apart.
std::optional<std::vector<DetectedEntity>> VideoRegionTrack::verifiedRegions(double time) const
{
    // A frame duration of 0.04 gives 0.008, so a sample at 1.000 answers for 1.007 but not for
    // 1.010. A fifth of a frame is too narrow for two samples one frame apart to fit the same
    // time.
    const double tolerance = m_frameDuration > 0 ? m_frameDuration / 5 : 0.004;
    // Start a little early so that rounding never skips a sample the exact
    // test below accepts.
    auto it = std::lower_bound(
        m_samples.begin(), m_samples.end(), time - 2 * tolerance, [](const Sample& s, double t) { return s.time < t; });
    for (; it != m_samples.end() && it->time <= time + 2 * tolerance; ++it)
        if (std::abs(it->time - time) < tolerance)
            return it->regions;
    return std::nullopt;
}

// Samples are visited in time order, so the earliest of several entities with the same key is the
// one kept.
std::vector<DetectedEntity> VideoRegionTrack::unionRegions() const
{
    std::vector<DetectedEntity> kept;
    QSet<QString> seen;
    for (const Sample& sample : m_samples)
        for (const DetectedEntity& e : sample.regions) {
            const QString key = unionKey(e);
            if (seen.contains(key))
                continue;
            seen.insert(key);
            kept.push_back(e);
        }
    return kept;
}

// Divides the shared area by the smaller rectangle's area, so a small box wholly inside a large
// one scores 1. Two 10 by 10 boxes shifted by 4 share 60 of 100, which is 0.6 and just enough for
// sameRegion.
std::optional<double> VideoRegionTrack::overlapRatio(const QRectF& a, const QRectF& b)
{
    const QRectF x = a.normalized();
    const QRectF y = b.normalized();
    const double width = std::min(x.right(), y.right()) - std::max(x.left(), y.left());
    const double height = std::min(x.bottom(), y.bottom()) - std::max(x.top(), y.top());
    const double smaller = std::min(x.width() * x.height(), y.width() * y.height());
    // Rectangles that merely touch have no overlap. The negated tests also turn away NaN, which
    // `<= 0` would let through.
    if (!(width > 0) || !(height > 0) || !(smaller > 0))
        return std::nullopt;
    return width * height / smaller;
}

bool VideoRegionTrack::sameRegion(const DetectedEntity& a, const DetectedEntity& b)
{
    if (!a.locus.isRegion() || !b.locus.isRegion() || a.type.identifier() != b.type.identifier())
        return false;
    const auto ratio = overlapRatio(a.locus.rect(), b.locus.rect());
    return ratio && *ratio >= 0.6;
}

// Adds to a sample the regions it lacks although an earlier and a later sample both show them.
// Both neighbours must lie within `window` of the sample and of each other, and `confirm` has the
// final say.
VideoRegionTrack VideoRegionTrack::fillingMissedReads(double window, const Confirm& confirm) const
{
    const std::size_t n = m_samples.size();
    // A gap needs a sample before it and one after it, so fewer than three leave nothing to fill.
    // The negated test also covers a NaN window.
    if (!(window > 0) || n < 3 || !confirm)
        return *this;

    std::vector<Sample> repaired;
    repaired.reserve(n);
    // The window [first, i) of earlier samples and (i, end) of later ones;
    // both bounds only move forward.
    std::size_t first = 0;
    std::size_t end = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = m_samples[i].time;
        while (first < i && m_samples[first].time < t - window)
            ++first;
        // Keeps `end` beyond the sample itself, so the later range can be empty but does not
        // include i.
        end = std::max(end, i + 1);
        while (end < n && m_samples[end].time <= t + window)
            ++end;

        // Evidence comes from the original samples, not from `repaired`, so an added region cannot
        // justify further additions and spread along the track.
        const std::vector<DetectedEntity>& current = m_samples[i].regions;
        std::vector<DetectedEntity> added;
        if (end > i + 1) {
            // Walks from i - 1 down to `first`; the decrement inside the test keeps the unsigned
            // index from wrapping. The nearest earlier sample goes first, and its additions block
            // matching ones from older samples.
            for (std::size_t b = i; b-- > first;) {
                const Sample& earlier = m_samples[b];
                for (const DetectedEntity& r : earlier.regions) {
                    if (!r.locus.isRegion() || holdsMatch(current, r) || holdsMatch(added, r))
                        continue;
                    const Sample* later = nullptr;
                    const DetectedEntity* match = nullptr;
                    for (std::size_t a = i + 1; a < end && !match; ++a) {
                        for (const DetectedEntity& m : m_samples[a].regions)
                            if (sameRegion(m, r)) {
                                later = &m_samples[a];
                                match = &m;
                                break;
                            }
                    }
                    // With a window of 0.5 and samples at 0, 0.4 and 0.8, both neighbours are near
                    // enough to 0.4 but 0.8 apart, so nothing is added. `match` is the earliest
                    // later one, so searching on could not shorten the gap.
                    if (!match || later->time - earlier.time > window)
                        continue;
                    if (!confirm(r.locus.rect(), t, earlier.time, later->time))
                        continue;
                    // The more confident reading supplies type and other details; a tie keeps the
                    // earlier one.
                    DetectedEntity copy = match->confidence > r.confidence ? *match : r;
                    // The region may have moved between the two reads, so the added rectangle
                    // covers both positions.
                    copy.locus = Locus::region(unionOf(r.locus.rect(), match->locus.rect()));
                    added.push_back(std::move(copy));
                }
            }
        }
        Sample sample { t, current, m_samples[i].notChecked };
        sample.regions.insert(
            sample.regions.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
        repaired.push_back(std::move(sample));
    }
    return VideoRegionTrack(std::move(repaired), m_verifiedFrames, m_frameDuration);
}

VideoRegionTrack VideoRegionTrack::forExport(const ManualRegions& manualAt) const
{
    // A single sample at 0 makes regions return these manual regions at every time.
    if (m_samples.empty())
        return VideoRegionTrack({ Sample { 0, manualAt(0) } });
    std::vector<Sample> samples;
    samples.reserve(m_samples.size());
    for (const Sample& s : m_samples) {
        // Manual regions are asked for only at sample times and are placed ahead of the detected
        // ones.
        Sample merged { s.time, manualAt(s.time), s.notChecked };
        merged.regions.insert(merged.regions.end(), s.regions.begin(), s.regions.end());
        samples.push_back(std::move(merged));
    }
    return VideoRegionTrack(std::move(samples), m_verifiedFrames, m_frameDuration);
}

VideoRegionTrack VideoRegionTrack::forExport(const std::vector<DetectedEntity>& manual) const
{
    // Capturing by reference is enough, because the call finishes with the function before this
    // one returns and the new samples hold copies.
    return forExport([&manual](double) { return manual; });
}

} // namespace veilbrook
