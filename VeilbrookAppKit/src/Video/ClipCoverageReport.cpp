/*
 * Reports where a clip's samples carry boxes, lack them or went unchecked, and finds or fills
 * places where a machine-found box drops out although the picture under it has not changed. For
 * the report, a yes-or-no test over the samples is reduced to runs, which the text then lists. For
 * the dropouts, each sample is compared with the one before it, and the caller's picture
 * comparison decides whether the box still shows. Listing and filling share that test, and the
 * track passed in is left unaltered.
 */
#include "VeilbrookAppKit/ClipCoverageReport.h"

#include "VeilbrookPlatform/Error.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <map>
#include <set>

namespace veilbrook {

namespace ClipCoverageReport {

namespace {

// Decimal point whatever the user's locale.
QString twoDecimals(double value)
{
    return QString::number(value, 'f', 2);
}

// Without a type, a region box of whatever type will do. Entities whose locus is not a region do
// not count, since they cover nothing in the picture.
bool carriesBox(const VideoRegionTrack::Sample& sample, const std::optional<QString>& type)
{
    for (const DetectedEntity& e : sample.regions) {
        if (!e.locus.isRegion())
            continue;
        if (!type || e.type.identifier().compare(*type, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Groups neighbouring marked samples into runs with inclusive ends. With samples 0 to 5 and 0, 1
// and 4 marked, the runs are 0–1 (2 frames, at the clip start) and 4–4 (1 frame, at neither end).
// After a run the scan resumes at j + 1, so no sample falls into two runs.
template <typename Marked> std::vector<Gap> runsOf(const VideoRegionTrack& track, Marked isMarked)
{
    const auto& samples = track.samples();
    std::vector<Gap> runs;
    std::size_t i = 0;
    while (i < samples.size()) {
        if (!isMarked(samples[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j + 1 < samples.size() && isMarked(samples[j + 1]))
            ++j;
        runs.push_back(Gap { samples[i].time, samples[j].time, int(j - i + 1), i == 0, j == samples.size() - 1 });
        i = j + 1;
    }
    return runs;
}

QString note(const Gap& gap)
{
    if (gap.isAtClipStart && gap.isAtClipEnd)
        return QStringLiteral(" (the whole clip)");
    if (gap.isAtClipStart)
        return QStringLiteral(" (clip start — nothing earlier to fill from)");
    if (gap.isAtClipEnd)
        return QStringLiteral(" (clip end — nothing later to fill from)");
    return {};
}

QString runLine(const QString& what, const Gap& gap, bool withNote)
{
    // All values go in through one arg call, so a percent sign inside an inserted text is not
    // taken for another place marker.
    return QStringLiteral("    %1 %2s–%3s, %4 frame%5%6")
        .arg(what, twoDecimals(gap.start), twoDecimals(gap.end), QString::number(gap.frames),
            gap.frames == 1 ? QString() : QStringLiteral("s"), withNote ? note(gap) : QString());
}

// Identifiers of the built-in kinds, built once on first use. The report prints a type's
// identifier if it is in this set and "other" if not, so the names of other types stay out of the
// text.
const QSet<QString>& fixedIdentifiers()
{
    static const QSet<QString> ids = [] {
        QSet<QString> set;
        for (EntityType::Kind kind : EntityType::fixedKinds())
            set.insert(EntityType(kind).identifier());
        return set;
    }();
    return ids;
}

} // namespace

std::vector<Gap> gaps(const VideoRegionTrack& track, const std::optional<QString>& type)
{
    return runsOf(track, [&](const VideoRegionTrack::Sample& s) { return !carriesBox(s, type); });
}

std::vector<Gap> uncheckedRuns(const VideoRegionTrack& track, const QString& check)
{
    return runsOf(track, [&](const VideoRegionTrack::Sample& s) {
        return std::find(s.notChecked.begin(), s.notChecked.end(), check) != s.notChecked.end();
    });
}

// A region counts as held if a box has the same id and rectangle, if a box grown by 2 on each side
// contains it, or if the track's own sameRegion matches them. A box from 10 to 50 thus holds one
// from 8 to 52. Containment works one way: a small box does not hold a larger one around it.
bool holds(const std::vector<DetectedEntity>& regions, const DetectedEntity& region)
{
    const QRectF rect = region.locus.rect().normalized();
    return std::any_of(regions.begin(), regions.end(), [&](const DetectedEntity& other) {
        if (!other.locus.isRegion())
            return false;
        const QRectF there = other.locus.rect().normalized();
        return (other.id == region.id && there == rect) || there.adjusted(-2, -2, 2, 2).contains(rect)
            || VideoRegionTrack::sameRegion(other, region);
    });
}

namespace {

// The most samples of a box's run its content is compared with.
constexpr std::size_t runSamplesCompared = 6;

// Whether `region`, a machine finding of the sample before `i` that sample
// `i` does not hold, still shows there: the picture under it is the same as
// on the sample before and on the samples of the run that held it.
bool stillShows(const std::vector<VideoRegionTrack::Sample>& samples, std::size_t i, const DetectedEntity& region,
    const VideoRegionTrack::Confirm& unchanged)
{
    const VideoRegionTrack::Sample& before = samples[i - 1];
    const VideoRegionTrack::Sample& now = samples[i];
    // The picture has to be the same as on every sample that held the box (a
    // few of a long run, spread over it): a box put on the samples around a
    // short-lived identifier, or one whose picture moved on step by step (a
    // zoom, a fade), is no sighting.
    std::size_t first = i - 1;
    // Walks back to the first sample of the unbroken run that held the box; sample i - 1 holds it
    // by precondition, so the run is at least 1 long.
    while (first > 0 && holds(samples[first - 1].regions, region))
        --first;
    const std::size_t run = i - first;
    const std::size_t asked = std::min<std::size_t>(run, runSamplesCompared);
    bool same = true;
    for (std::size_t k = 0; k < asked && same; ++k) {
        // Spreads the picks evenly and includes both ends of the run. For a run of 11 with 6
        // asked, k * 10 / 5 gives offsets 0, 2, 4, 6, 8 and 10. A run of 1 is handled apart
        // because asked - 1 would divide by zero.
        const std::size_t at = asked == 1 ? first : first + k * (run - 1) / (asked - 1);
        same = unchanged(region.locus.rect(), now.time, before.time, samples[at].time);
    }
    return same;
}

// Whether `region` of the sample before `i` is one whose absence at `i` is
// asked about: a machine finding's box that sample `i` does not hold.
bool missingAt(const std::vector<VideoRegionTrack::Sample>& samples, std::size_t i, const DetectedEntity& region)
{
    // Boxes of manual source are left out: their absence from the next sample is not treated as a
    // dropout.
    return region.locus.isRegion() && region.source != DetectionSource::manual && !holds(samples[i].regions, region);
}

} // namespace

std::vector<BareSighting> bareSightings(const VideoRegionTrack& track, const VideoRegionTrack::Confirm& unchanged,
    const std::optional<std::pair<double, double>>& within, std::stop_token stop)
{
    std::vector<BareSighting> found;
    const auto& samples = track.samples();
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const VideoRegionTrack::Sample& now = samples[i];
        // Limits the samples that are reported, not the evidence: a run that began before the
        // range is still followed back to its start.
        if (within && (now.time < within->first || now.time > within->second))
            continue;
        for (const DetectedEntity& region : samples[i - 1].regions) {
            if (!missingAt(samples, i, region))
                continue;
            throwIfStopped(stop);
            if (stillShows(samples, i, region, unchanged)) {
                found.push_back({ now.time, region.type.identifier() });
                // One sighting per sample is enough, so the remaining regions of the sample before
                // need no picture comparison.
                break;
            }
        }
    }
    return found;
}

// Works on a copy of the samples from front to back. A box added to sample i is there when sample
// i + 1 looks back, so one box can be carried over a long dropout until the picture changes or a
// sample holds it again.
VideoRegionTrack keptWhileStill(
    const VideoRegionTrack& track, const VideoRegionTrack::Confirm& unchanged, std::stop_token stop)
{
    std::vector<VideoRegionTrack::Sample> samples = track.samples();
    for (std::size_t i = 1; i < samples.size(); ++i) {
        // Gathered apart and added after the loop, so that each box is checked against the
        // sample's own boxes and not against others being carried over at the same time.
        std::vector<DetectedEntity> kept;
        for (const DetectedEntity& region : samples[i - 1].regions) {
            if (!missingAt(samples, i, region))
                continue;
            throwIfStopped(stop);
            if (stillShows(samples, i, region, unchanged))
                kept.push_back(region);
        }
        samples[i].regions.insert(samples[i].regions.end(), kept.begin(), kept.end());
    }
    // The result is built the same way as the input, so a verified track stays verified and keeps
    // its frame duration.
    return track.verifiedFrames() ? VideoRegionTrack::verified(std::move(samples), track.frameDuration())
                                  : VideoRegionTrack(std::move(samples));
}

QString text(const VideoRegionTrack& track)
{
    const auto& samples = track.samples();
    const int n = int(samples.size());
    // Returning here also protects the front and back calls below, which need at least one sample.
    if (n == 0)
        return QStringLiteral("No frame of this clip was read.");

    QStringList lines;
    lines << QStringLiteral("Clip coverage — %1 read frames").arg(n);
    lines << QStringLiteral("(after gap filling — a gap here is one the repair could not close)");
    lines << QStringLiteral("read from %1s to %2s")
                 .arg(twoDecimals(samples.front().time), twoDecimals(samples.back().time));

    std::map<QString, int> counts;
    for (const auto& sample : samples) {
        // A set per sample, so that a frame with three boxes of one type adds 1 to that type's
        // count, not 3.
        std::set<QString> seen;
        for (const DetectedEntity& e : sample.regions)
            seen.insert(e.type.identifier());
        for (const QString& id : seen)
            ++counts[id];
    }
    if (counts.empty()) {
        lines << QStringLiteral("no boxes at all — nothing was found on any frame");
    } else {
        lines << QStringLiteral("frames carrying each type (out of %1):").arg(n);
        for (const auto& [id, count] : counts) {
            const QString label = fixedIdentifiers().contains(id) ? id : QStringLiteral("other");
            lines << QStringLiteral("  %1: %2").arg(label).arg(count);
            if (count < n)
                for (const Gap& gap : gaps(track, id))
                    lines << runLine(QStringLiteral("missing"), gap, true);
        }
    }

    const std::vector<Gap> bare = gaps(track);
    if (bare.empty()) {
        lines << QStringLiteral("every read frame carries at least one box");
    } else {
        lines << QStringLiteral("frames with no box at all:");
        for (const Gap& gap : bare)
            lines << runLine(QStringLiteral("missing"), gap, true);
    }

    // A frame an image check could not search is not covered for what that
    // check finds, whatever boxes it carries.
    std::set<QString> checks;
    for (const auto& sample : samples)
        checks.insert(sample.notChecked.begin(), sample.notChecked.end());
    if (!checks.empty()) {
        lines << QStringLiteral("checks that could not run — these frames were not searched for them:");
        for (const QString& check : checks) {
            const std::vector<Gap> runs = uncheckedRuns(track, check);
            int frames = 0;
            // Runs never overlap, so their lengths add up to the number of frames the check
            // missed.
            for (const Gap& run : runs)
                frames += run.frames;
            lines << QStringLiteral("  %1: %2 of %3 read frames").arg(check).arg(frames).arg(n);
            // No note here: its wording is about filling gaps from neighbouring frames, which says
            // nothing about a check that did not run.
            for (const Gap& run : runs)
                lines << runLine(QStringLiteral("not checked"), run, false);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace ClipCoverageReport

} // namespace veilbrook
