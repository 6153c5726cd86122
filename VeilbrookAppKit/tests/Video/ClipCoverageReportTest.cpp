/*
 * Checks the gaps, unchecked runs, bare sightings and printed text that ClipCoverageReport derives
 * from a VideoRegionTrack. The tracks are built by hand, with times and boxes chosen so that each
 * expected figure can be counted on paper, and no video is decoded. Where a result depends on
 * whether the picture changed, the test passes in a function that answers this from the box and
 * the times. Two tests share one worked example and its expected text, so the track and the text
 * have to be changed together.
 */
#include "VeilbrookAppKit/ClipCoverageReport.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

using namespace veilbrook;
using Sample = VideoRegionTrack::Sample;
using Gap = ClipCoverageReport::Gap;

namespace {

// The rectangle, value and confidence are the same in each call, so findings made here differ only
// in type, switch and the sample they are put on.
DetectedEntity box(EntityType type, bool enabled = true)
{
    DetectedEntity e = DetectedEntity::make(
        type, QStringLiteral("x"), 0.9, DetectionSource::vision, Locus::region(QRectF(10, 10, 40, 20)));
    e.isEnabled = enabled;
    return e;
}

// Located by a character range instead of a rectangle, which lets a test put a finding on a sample
// without giving it a box.
DetectedEntity textFinding(EntityType type)
{
    return DetectedEntity::make(type, QStringLiteral("x"), 0.9, DetectionSource::regex, Locus::text({ 0, 3 }));
}

// The worked example: 40 samples 0.25 s apart, a name on all but the 11th to
// the 14th, a face on the first five.
VideoRegionTrack workedExample()
{
    std::vector<Sample> samples;
    for (int i = 0; i < 40; ++i) {
        // Multiples of 0.25 are exact in binary, so gap times can be compared with == and print
        // without rounding.
        Sample s { i * 0.25, {}, {} };
        // Indexes 10 to 13 are left out: 2.50 s to 3.25 s, 4 samples, which leaves 36 names.
        if (i < 10 || i > 13)
            s.regions.push_back(box(EntityType::Kind::name));
        // The faces stop after index 4, so their gap runs from 5 × 0.25 = 1.25 s to 39 × 0.25 =
        // 9.75 s, 35 samples.
        if (i < 5)
            s.regions.push_back(box(EntityType::Kind::face, false)); // the switch does not matter
        samples.push_back(s);
    }
    return VideoRegionTrack::verified(samples, 1.0 / 30);
}

// The face gap reaches the last sample and so carries the clip end note, while the name gap lies
// between two sightings and has none. Faces occur only on samples that also have a name, so the
// frames with no box are exactly those without a name. The text ends without a newline.
const char* const workedExampleText
    = "Clip coverage \u2014 40 read frames\n"
      "(after gap filling \u2014 a gap here is one the repair could not close)\n"
      "read from 0.00s to 9.75s\n"
      "frames carrying each type (out of 40):\n"
      "  face: 5\n"
      "    missing 1.25s\u20139.75s, 35 frames (clip end \u2014 nothing later to fill from)\n"
      "  name: 36\n"
      "    missing 2.50s\u20133.25s, 4 frames\n"
      "frames with no box at all:\n"
      "    missing 2.50s\u20133.25s, 4 frames";

} // namespace

TEST(ClipCoverageReport, WorkedExampleByteForByte)
{
    EXPECT_EQ(ClipCoverageReport::text(workedExample()).toUtf8(), QByteArray(workedExampleText));
}

TEST(ClipCoverageReport, DecimalPointWhateverTheLocale)
{
    // Decimal commas in both the C library and Qt's default locale.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // A default-constructed QLocale takes the current default, so this copy has to be made before
    // setDefault is called.
    const QLocale savedQt;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QByteArray text = ClipCoverageReport::text(workedExample()).toUtf8();
    QLocale::setDefault(savedQt);
    // The old name was copied into a std::string because a later setlocale call may overwrite the
    // buffer the first one returned. Both locales are put back before the comparison, so later
    // tests in this process do not run with decimal commas.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(text, QByteArray(workedExampleText));
}

TEST(ClipCoverageReport, EmptyTrack)
{
    const VideoRegionTrack empty;
    // A track without samples has no gap at all, unlike one whose samples are all bare, which has
    // a single gap over the whole clip.
    EXPECT_TRUE(ClipCoverageReport::gaps(empty).empty());
    EXPECT_EQ(ClipCoverageReport::text(empty), QStringLiteral("No frame of this clip was read."));
}

TEST(ClipCoverageReport, TrackWithoutFindingsIsOneWholeClipGap)
{
    const VideoRegionTrack track({ Sample { 0, {}, {} }, Sample { 0.25, {}, {} }, Sample { 0.5, {}, {} } });
    // A Gap holds its first and last sample times, its number of samples, and whether it reaches
    // the first and the last sample of the track. With both flags set the text says "the whole
    // clip".
    EXPECT_EQ(ClipCoverageReport::gaps(track), (std::vector<Gap> { Gap { 0, 0.5, 3, true, true } }));
    EXPECT_EQ(ClipCoverageReport::text(track).toUtf8(),
        QByteArray("Clip coverage \u2014 3 read frames\n"
                   "(after gap filling \u2014 a gap here is one the repair could not close)\n"
                   "read from 0.00s to 0.50s\n"
                   "no boxes at all \u2014 nothing was found on any frame\n"
                   "frames with no box at all:\n"
                   "    missing 0.00s\u20130.50s, 3 frames (the whole clip)"));
}

TEST(ClipCoverageReport, GapNotesAndPluralsAndTypeMatching)
{
    const DetectedEntity name = box(EntityType::Kind::name);
    // A text finding is no box; types are matched ignoring case.
    const VideoRegionTrack track({ Sample { 0, { textFinding(EntityType::Kind::name) }, {} },
        Sample { 1, { name }, {} }, Sample { 2, {}, {} }, Sample { 3, { name }, {} }, Sample { 4, {}, {} } });
    // Samples 0, 2 and 4 carry no name box, so each is a gap of one sample whose first and last
    // times are equal. Sample 0 counts as bare although it has a text finding of that very type.
    EXPECT_EQ(ClipCoverageReport::gaps(track, QStringLiteral("NAME")),
        (std::vector<Gap> {
            Gap { 0, 0, 1, true, false }, Gap { 2, 2, 1, false, false }, Gap { 4, 4, 1, false, true } }));
    const QString text = ClipCoverageReport::text(track);
    EXPECT_TRUE(text.contains(
        QStringLiteral("    missing 0.00s\u20130.00s, 1 frame (clip start \u2014 nothing earlier to fill from)\n")));
    // The newline straight after "1 frame" shows that a gap in the middle gets neither a note nor
    // a plural.
    EXPECT_TRUE(text.contains(QStringLiteral("    missing 2.00s\u20132.00s, 1 frame\n")));
    // The name section and the section for frames with no box list the same three gaps here.
    // Matching the end of the text ties this line to the last section.
    EXPECT_TRUE(text.endsWith(
        QStringLiteral("    missing 4.00s\u20134.00s, 1 frame (clip end \u2014 nothing later to fill from)")));
}

TEST(ClipCoverageReport, TypesInTextOrderCustomTypesLabelledOther)
{
    const VideoRegionTrack track({ Sample { 0,
        { box(EntityType::other(QStringLiteral("Badge"))), box(EntityType::other(QStringLiteral("Ward"))),
            box(EntityType::Kind::dateOfBirth), box(EntityType::Kind::address) },
        {} } });
    // The first three lines are the title, the note on gap filling and the time range, so the type
    // list starts at index 3. The two custom types keep a line each and are not added up as
    // "other: 2".
    const QStringList lines = ClipCoverageReport::text(track).split(QLatin1Char('\n'));
    // "address" < "badge" < "dob" < "ward"; a type on every sample has no gap lines.
    EXPECT_EQ(lines.mid(3, 5),
        (QStringList { QStringLiteral("frames carrying each type (out of 1):"), QStringLiteral("  address: 1"),
            QStringLiteral("  other: 1"), QStringLiteral("  dob: 1"), QStringLiteral("  other: 1") }));
    EXPECT_EQ(lines.last(), QStringLiteral("every read frame carries at least one box"));
}

TEST(ClipCoverageReport, FramesAnImageCheckCouldNotSearchAreNamed)
{
    const DetectedEntity name = box(EntityType::Kind::name);
    // The third member of a Sample lists the checks that could not run on it.
    const VideoRegionTrack track({ Sample { 0, { name }, {} }, Sample { 0.25, { name }, { QStringLiteral("faces") } },
        Sample { 0.5, { name }, { QStringLiteral("faces"), QStringLiteral("barcodes") } },
        Sample { 0.75, { name }, {} } });
    // The samples at 0.25 s and 0.5 s join into one run for faces, although the second lists
    // another check as well. Neither is the first or last sample, so both flags are false.
    EXPECT_EQ(ClipCoverageReport::uncheckedRuns(track, QStringLiteral("faces")),
        (std::vector<Gap> { Gap { 0.25, 0.5, 2, false, false } }));
    const QStringList lines = ClipCoverageReport::text(track).split(QLatin1Char('\n'));
    const auto at = lines.indexOf(QStringLiteral("every read frame carries at least one box"));
    // If the line were not found, at would be -1 and mid(0) would compare the whole text, so the
    // test stops here.
    ASSERT_GE(at, 0);
    // Checks are listed alphabetically, not in the order the sample gives them, and each has its
    // own count and runs.
    EXPECT_EQ(lines.mid(at + 1),
        (QStringList { QStringLiteral("checks that could not run \u2014 these frames were not searched for them:"),
            QStringLiteral("  barcodes: 1 of 4 read frames"),
            QStringLiteral("    not checked 0.50s\u20130.50s, 1 frame"), QStringLiteral("  faces: 2 of 4 read frames"),
            QStringLiteral("    not checked 0.25s\u20130.50s, 2 frames") }));
}

// A box that the next sample does not hold is an identifier left on screen
// without a box only where the picture under it did not change.
TEST(ClipCoverageReport, BareSightingsAreBoxesLostWhileTheirContentStays)
{
    const auto at = [](double x, double y, EntityType type = EntityType::Kind::mrn,
                        DetectionSource source = DetectionSource::vision) {
        return DetectedEntity::make(type, QStringLiteral("x"), 0.9, source, Locus::region(QRectF(x, y, 60, 14)));
    };
    // Its top edge is at 40, the one place stillUntilOne calls unchanged; the box named moved, at
    // 20, always counts as changed.
    const DetectedEntity mrn = at(100, 40);
    const DetectedEntity moved = at(100, 20);
    const DetectedEntity hand = at(300, 40, EntityType::Kind::name, DetectionSource::manual);
    DetectedEntity wider = at(90, 36);
    // This spans x 90 to 180 and y 36 to 58, so it wholly contains the box at x 100 to 160 and y
    // 40 to 54.
    wider.locus = Locus::region(QRectF(90, 36, 90, 22));
    // Content under the box at (100, 40) stays until 1.0 s; elsewhere it changes.
    const auto stillUntilOne
        = [](const QRectF& box, double time, double, double) { return box.top() == 40 && time <= 1.0; };
    // Each case also gives the number of boxes on each sample once the lost
    // boxes are kept while their content stays: then none is bare.
    struct Case {
        const char* what;
        std::vector<std::vector<DetectedEntity>> samples;
        // A sighting gives the time of the first sample that lacks the box, and the type that was
        // lost.
        std::vector<ClipCoverageReport::BareSighting> expected;
        std::vector<std::size_t> boxesOnceKept;
    };
    // Sample i lies at 0.25 × i seconds. In the first case the box is gone at 0.5 s and 0.75 s but
    // is reported once, at 0.5 s. In the second it is gone at 1.25 s, after its content changed at
    // 1.0 s, so nothing is reported. The box at (102, 41) covers 58 × 13 of the 60 × 14 pixels,
    // about 90 percent, which is enough to hold it.
    const std::vector<Case> cases {
        { "lost on a still picture", { { mrn }, { mrn }, {}, {} }, { { 0.5, QStringLiteral("mrn") } }, { 1, 1, 1, 1 } },
        { "lost once its content changed", { { mrn }, { mrn }, { mrn }, { mrn }, { mrn }, {} }, {},
            { 1, 1, 1, 1, 1, 0 } },
        { "held by a wider box", { { mrn }, { wider }, { wider } }, {}, { 1, 1, 1 } },
        { "held by a box of its type over most of it", { { mrn }, { at(102, 41) } }, {}, { 1, 1 } },
        { "moved with scrolled content (its old place changed)", { { moved }, {} }, {}, { 1, 0 } },
        { "hand-drawn boxes are the user's", { { hand, mrn }, { mrn } }, {}, { 2, 1 } },
        { "of another type", { { mrn }, { at(100, 40, EntityType::Kind::name) } }, {}, { 1, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Sample> samples;
        for (std::size_t i = 0; i < c.samples.size(); ++i)
            samples.push_back({ 0.25 * double(i), c.samples[i], {} });
        const VideoRegionTrack track = VideoRegionTrack::verified(samples, 1.0 / 30);
        EXPECT_EQ(ClipCoverageReport::bareSightings(track, stillUntilOne), c.expected);
        const VideoRegionTrack kept = ClipCoverageReport::keptWhileStill(track, stillUntilOne);
        EXPECT_TRUE(ClipCoverageReport::bareSightings(kept, stillUntilOne).empty());
        std::vector<std::size_t> boxes;
        // Counting boxes per sample also shows a box carried on too long or added where another
        // already holds it, which the empty list of sightings above would not.
        for (const Sample& sample : kept.samples())
            boxes.push_back(sample.regions.size());
        EXPECT_EQ(boxes, c.boxesOnceKept);
        EXPECT_TRUE(kept.verifiedFrames());
    }
    // Asked against the first sample of the run too: a picture that moved on
    // a little at every sample (a zoom) is no sighting.
    std::vector<double> firsts;
    // At 0.5 s the step from the sample before is 0.25 s and passes, but the distance to the start
    // of the run is 0.5 s and does not.
    const auto stepByStep = [&](const QRectF&, double time, double earlier, double first) {
        firsts.push_back(first);
        return time - earlier < 0.3 && time - first < 0.3;
    };
    const VideoRegionTrack zoom
        = VideoRegionTrack::verified({ { 0, { mrn }, {} }, { 0.25, { mrn }, {} }, { 0.5, {}, {} } }, 1.0 / 30);
    EXPECT_TRUE(ClipCoverageReport::bareSightings(zoom, stepByStep).empty());
    // One lost box leads to one question, asked with the time at which its run began.
    EXPECT_EQ(firsts, std::vector<double> { 0.0 });
    // A box that stood around a notification shown at 0.25 s only: the
    // picture at 0.75 s is the one at 0.5 s and at 0 s, not the one at 0.25 s.
    const auto shownAtQuarter = [](const QRectF&, double time, double earlier, double other) {
        const auto blank = [](double t) { return std::abs(t - 0.25) > 0.01; };
        return blank(time) == blank(earlier) && blank(time) == blank(other);
    };
    const VideoRegionTrack around = VideoRegionTrack::verified(
        { { 0, { mrn }, {} }, { 0.25, { mrn }, {} }, { 0.5, { mrn }, {} }, { 0.75, {}, {} } }, 1.0 / 30);
    // The times 0, 0.5 and 0.75 s all look alike to this function, so the list can be empty only
    // if the sample at 0.25 s, inside the run, is asked about too.
    EXPECT_TRUE(ClipCoverageReport::bareSightings(around, shownAtQuarter).empty());
    // Only the samples inside the range asked about.
    const VideoRegionTrack lost = VideoRegionTrack::verified({ { 0, { mrn }, {} }, { 0.25, {}, {} } }, 1.0 / 30);
    EXPECT_TRUE(ClipCoverageReport::bareSightings(lost, stillUntilOne, std::make_pair(0.5, 2.0)).empty());
    // The end of the range is inclusive: the loss at 0.25 s counts in a range that ends there.
    EXPECT_EQ(ClipCoverageReport::bareSightings(lost, stillUntilOne, std::make_pair(0.0, 0.25)).size(), 1u);
}
