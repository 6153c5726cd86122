/*
 * Checks the geometry and selection rules for marks on a canvas, where annotations and detected
 * regions are separate lists that share one set of selected identifiers. The functions take these
 * lists and return a result without keeping state, so most tests are tables of inputs and expected
 * values. They follow an interaction from finding the object at a point, through changing the
 * selection, to the rectangles and handles drawn for it. The last tests cover counter numbers,
 * regions made by hand, and display measures.
 */
#include "VeilbrookAppKit/CanvasMarks.h"

#include <gtest/gtest.h>

#include <limits>

using namespace veilbrook;
using Kind = Annotation::Kind;

namespace {

// Start and end are stored as given, not sorted, so a test can describe a mark drawn backwards.
// The default font size of 0 stands for a mark without a usable size.
Annotation mark(Kind kind, QPointF start, QPointF end, double fontSize = 0)
{
    Annotation a;
    a.id = QUuid::createUuid();
    a.kind = kind;
    a.start = start;
    a.end = end;
    a.fontSize = fontSize;
    a.fontName = QStringLiteral("Helvetica-Bold");
    a.color = RGBA(1, 0, 0, 1);
    return a;
}

DetectedEntity region(const QRectF& rect)
{
    return DetectedEntity::make(EntityType(EntityType::Kind::email), QStringLiteral("a@b.example"), 0.9,
        DetectionSource::vision, Locus::region(rect));
}

// Has a text range in place of a rectangle. It is mixed into the region lists to show that
// findings without a place on the canvas are passed over.
DetectedEntity textFinding()
{
    return DetectedEntity::make(EntityType(EntityType::Kind::email), QStringLiteral("a@b.example"), 0.9,
        DetectionSource::regex, Locus::text({ 0, 5 }));
}

} // namespace

TEST(CanvasMarks, HitTestTable)
{
    const Annotation box = mark(Kind::box, { 100, 100 }, { 200, 150 });
    const Annotation later = mark(Kind::arrow, { 180, 140 }, { 260, 220 });
    const DetectedEntity under = region({ 150, 120, 100, 100 });
    const DetectedEntity lone = region({ 400, 400, 50, 20 });
    const DetectedEntity laterRegion = region({ 420, 405, 50, 20 });
    const std::vector<Annotation> annotations { box, later };
    const std::vector<DetectedEntity> regions { under, lone, laterRegion, textFinding() };

    struct Case {
        QPointF at;
        std::optional<QUuid> expected;
        const char* why;
    };
    // The box covers 100 to 200 by 100 to 150 and grows by 12 to 88 to 212 by 88 to 162; the left
    // edge belongs to it, the right one does not. The arrow is hit by its grown bounds, 168 to 272
    // by 128 to 232, not by closeness to its line: (245, 230) is about 18 px from the line and
    // still hits. Regions are tested without growth.
    const Case cases[] = {
        { { 90, 120 }, box.id, "10 px left of an annotation still hits it" },
        { { 88, 120 }, box.id, "12 px is the edge of the margin, inside" },
        { { 87.9, 120 }, std::nullopt, "beyond the 12 px margin" },
        { { 211.9, 100 }, box.id, "just inside the grown right edge" },
        { { 212, 100 }, std::nullopt, "the grown right edge itself is outside" },
        { { 190, 145 }, later.id, "the later of two overlapping annotations wins" },
        { { 240, 210 }, later.id, "an annotation wins over a region below it" },
        { { 245, 230 }, later.id, "an annotation's margin wins over the region" },
        { { 390, 410 }, std::nullopt, "regions have no margin" },
        { { 430, 410 }, laterRegion.id, "the later region wins" },
        { { 405, 410 }, lone.id, "a region's own rectangle hits" },
        { { 450, 410 }, laterRegion.id, "max x of the earlier region is outside it" },
        { { 2, 2 }, std::nullopt, "a text finding is never hit" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CanvasMarks::objectID(c.at, annotations, regions), c.expected) << c.why;
}

TEST(CanvasMarks, ClickPickAndMarqueeSelection)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const QSet<QUuid> ab { a, b };
    // A plain click replaces the selection, and on empty canvas that clears it. With the additive
    // flag a click toggles the object it hits, and a miss changes nothing, so a stray click does
    // not lose a selection.
    EXPECT_EQ(CanvasMarks::clicked(ab, std::nullopt, false), QSet<QUuid> {});
    EXPECT_EQ(CanvasMarks::clicked(ab, std::nullopt, true), ab);
    EXPECT_EQ(CanvasMarks::clicked(ab, a, true), QSet<QUuid> { b });
    EXPECT_EQ(CanvasMarks::clicked({ b }, a, true), ab);
    EXPECT_EQ(CanvasMarks::clicked(ab, a, false), QSet<QUuid> { a });
    EXPECT_EQ(CanvasMarks::picked(ab, a, false), QSet<QUuid> { a });
    EXPECT_EQ(CanvasMarks::picked({ b }, a, true), ab);

    const Annotation box = mark(Kind::box, { 10, 10 }, { 50, 50 });
    const DetectedEntity r = region({ 100, 100, 20, 20 });
    const std::vector<Annotation> annotations { box };
    const std::vector<DetectedEntity> regions { r, textFinding() };
    // Bounds without the hit margin; touching along an edge does not count.
    EXPECT_EQ(CanvasMarks::marqueeSelection({}, { 40, 40, 70, 70 }, false, annotations, regions),
        (QSet<QUuid> { box.id, r.id }));
    EXPECT_EQ(CanvasMarks::marqueeSelection({}, { 50, 50, 10, 10 }, false, annotations, regions), QSet<QUuid> {});
    // This marquee lies within 12 px of the box, where a click would hit it, yet selects nothing.
    // Not being additive, it also drops the earlier selection.
    EXPECT_EQ(CanvasMarks::marqueeSelection({ a }, { 55, 55, 10, 10 }, false, annotations, regions), QSet<QUuid> {});
    // An additive marquee never removes, even what it covers again.
    EXPECT_EQ(CanvasMarks::marqueeSelection({ a, box.id }, { 0, 0, 30, 30 }, true, annotations, regions),
        (QSet<QUuid> { a, box.id }));
    EXPECT_EQ(CanvasMarks::marqueeSelection({ a }, { 500, 500, 5, 5 }, true, annotations, regions), QSet<QUuid> { a });
    // A marquee drawn from its far corner selects the same.
    EXPECT_EQ(
        CanvasMarks::marqueeSelection({}, { 110, 110, -20, -20 }, false, annotations, regions), QSet<QUuid> { r.id });
    EXPECT_EQ(CanvasMarks::marqueeSelection({}, QRectF(), false, annotations, regions), QSet<QUuid> {});
}

TEST(CanvasMarks, InsetTable)
{
    struct Case {
        Annotation annotation;
        double inset;
    };
    // Text gets an inset that grows with its size but not below 4: 60 gives 9, which is 0.15 of
    // it, while 20 would give 3 by the same ratio and is raised to 4. Other kinds get 0 even with
    // a large font size.
    const Case cases[] = {
        { mark(Kind::text, { 0, 0 }, { 50, 20 }, 20), 4 },
        { mark(Kind::text, { 0, 0 }, { 50, 60 }, 60), 9 },
        { mark(Kind::text, { 0, 0 }, { 50, 20 }, 0), 4 },
        { mark(Kind::box, { 0, 0 }, { 50, 20 }, 60), 0 },
        { mark(Kind::counter, { 0, 0 }, { 0, 0 }, 60), 0 },
    };
    for (const Case& c : cases) {
        const std::vector<Annotation> list { c.annotation };
        EXPECT_DOUBLE_EQ(CanvasMarks::selectionInset(list, c.annotation.id), c.inset);
        const auto rects = CanvasMarks::selectionRects(list, {}, { c.annotation.id });
        ASSERT_EQ(rects.size(), 1U);
        // The drawn rectangle must use the same inset on each side, or the two functions would
        // disagree about the outline.
        EXPECT_EQ(rects[0], c.annotation.boundingRect().adjusted(-c.inset, -c.inset, c.inset, c.inset));
    }
    // An unknown identifier gives 0 rather than an error.
    EXPECT_EQ(CanvasMarks::selectionInset({}, QUuid::createUuid()), 0);
}

TEST(CanvasMarks, SelectionRectsAndSingleSelection)
{
    const Annotation arrow = mark(Kind::arrow, { 30, 40 }, { 10, 5 });
    const Annotation blur = mark(Kind::blur, { 1, 2 }, { 3, 4 });
    const Annotation counter = mark(Kind::counter, { 100, 100 }, { 100, 100 }, 10);
    const DetectedEntity r = region({ 5, 6, 7, 8 });
    const DetectedEntity text = textFinding();
    const std::vector<Annotation> annotations { arrow, blur, counter };
    const std::vector<DetectedEntity> regions { r, text };

    // Annotations first in list order, then regions; unknown identifiers and text findings ignored.
    EXPECT_EQ(CanvasMarks::selectionRects(annotations, regions, { r.id, counter.id, arrow.id, text.id }),
        (std::vector<QRectF> { QRectF(10, 5, 20, 35), QRectF(90, 90, 20, 20), QRectF(5, 6, 7, 8) }));

    using S = SingleSelection;
    // An arrow keeps its ends as drawn, since swapping them would turn it round. Counters and
    // regions report opposite corners of their rectangle instead: the region at (5, 6), sized 7 by
    // 8, ends at (12, 14).
    EXPECT_EQ(CanvasMarks::singleSelection(annotations, regions, { arrow.id }),
        (S { arrow.id, SelectionKind::arrow, { 30, 40 }, { 10, 5 } }));
    EXPECT_EQ(CanvasMarks::singleSelection(annotations, regions, { blur.id })->kind, SelectionKind::box);
    EXPECT_EQ(CanvasMarks::singleSelection(annotations, regions, { counter.id }),
        (S { counter.id, SelectionKind::counter, { 90, 90 }, { 110, 110 } }));
    EXPECT_EQ(CanvasMarks::singleSelection(annotations, regions, { r.id }),
        (S { r.id, SelectionKind::region, { 5, 6 }, { 12, 14 } }));
    // No single selection exists when the identifier has no rectangle, matches nothing, or is one
    // of several. Callers must test the result before using it.
    EXPECT_FALSE(CanvasMarks::singleSelection(annotations, regions, { text.id }));
    EXPECT_FALSE(CanvasMarks::singleSelection(annotations, regions, { QUuid::createUuid() }));
    EXPECT_FALSE(CanvasMarks::singleSelection(annotations, regions, { arrow.id, r.id }));

    // Highlight, ellipse and blur share the box kind, because they too are handled by two opposite
    // corners.
    const std::pair<Kind, SelectionKind> kinds[] = { { Kind::box, SelectionKind::box },
        { Kind::text, SelectionKind::text }, { Kind::highlight, SelectionKind::box },
        { Kind::ellipse, SelectionKind::box }, { Kind::freehand, SelectionKind::freehand } };
    for (const auto& [kind, expected] : kinds) {
        const Annotation a = mark(kind, { 1, 1 }, { 9, 9 });
        EXPECT_EQ(CanvasMarks::singleSelection({ a }, {}, { a.id })->kind, expected);
    }
}

TEST(CanvasMarks, CounterNumbers)
{
    // Builds counters from UTF-8, because one of the cases below uses a digit outside ASCII.
    const auto counters = [](std::initializer_list<const char*> texts) {
        std::vector<Annotation> list;
        for (const char* t : texts) {
            Annotation a = mark(Kind::counter, { 0, 0 }, { 0, 0 });
            a.text = QString::fromUtf8(t);
            list.push_back(a);
        }
        return list;
    };
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    struct Case {
        std::vector<Annotation> annotations;
        qint64 next;
    };
    // The next number is one above the largest valid one, so gaps are not filled: 1 and 3 give 4.
    // Spaces, hexadecimal and bare signs are not numbers, but a leading sign is accepted: "+9"
    // leads to 10 and "-3" to -2. The largest 64-bit value is returned unchanged instead of
    // overflowing, and a text one above it does not fit and is ignored. The Arabic-Indic three
    // does not count, so that list starts at 1.
    const Case cases[] = {
        { {}, 1 },
        { counters({ "2", "7", "x" }), 8 },
        { counters({ "1", "3" }), 4 },
        { counters({ "", " 4", "4 ", "0x5", "+9", "-20" }), 10 },
        { counters({ "-3" }), -2 },
        { counters({ "9223372036854775807" }), largest },
        { counters({ "9223372036854775808", "5" }), 6 },
        { counters({ "+", "-", "٣" }), 1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CanvasMarks::nextCounterNumber(c.annotations), c.next);

    // Numbers on other kinds of mark do not count.
    Annotation text = mark(Kind::text, { 0, 0 }, { 0, 0 });
    text.text = QStringLiteral("40");
    EXPECT_EQ(CanvasMarks::nextCounterNumber({ text }), 1);
}

TEST(CanvasMarks, RegionsMadeByHand)
{
    // Dragged from the bottom right corner: the negative size is normalised to a rectangle
    // starting at (20, 20), so later code can rely on a positive width and height.
    const DetectedEntity made = CanvasMarks::manualRegion({ 40, 30, -20, -10 });
    EXPECT_EQ(made.type, EntityType::other(QStringLiteral("REGION")));
    EXPECT_EQ(made.value, QStringLiteral("manual"));
    EXPECT_EQ(made.confidence, 1.0);
    EXPECT_EQ(made.source, DetectionSource::manual);
    EXPECT_EQ(made.locus.rect(), QRectF(20, 20, 20, 10));
    EXPECT_FALSE(made.tokenLabel);
    EXPECT_EQ(made.disposition, Disposition::redact);
    EXPECT_TRUE(made.isEnabled);
    // Each region needs its own identifier, because selection works by identifier alone.
    EXPECT_NE(made.id, CanvasMarks::manualRegion({ 0, 0, 5, 5 }).id);

    // These values differ from those of a fresh manual region, so that a field reset by mistake
    // would show.
    DetectedEntity detected = region({ 1, 2, 3, 4 });
    detected.disposition = Disposition::flag;
    detected.isEnabled = false;
    detected.tokenLabel = QStringLiteral("EMAIL_1");
    const DetectedEntity moved = CanvasMarks::madeManual(detected, { 10, 10, -4, 6 });
    // The identifier must survive, otherwise the selection and any token tied to it would lose the
    // region. Source and disposition do change: a region moved by hand is to be redacted even if
    // it was only flagged before. Being switched off is kept.
    EXPECT_EQ(moved.id, detected.id);
    EXPECT_EQ(moved.type, detected.type);
    EXPECT_EQ(moved.value, detected.value);
    EXPECT_EQ(moved.confidence, detected.confidence);
    EXPECT_EQ(moved.tokenLabel, detected.tokenLabel);
    EXPECT_FALSE(moved.isEnabled);
    EXPECT_EQ(moved.source, DetectionSource::manual);
    EXPECT_EQ(moved.disposition, Disposition::redact);
    EXPECT_EQ(moved.locus.rect(), QRectF(6, 10, 4, 6));
}

TEST(CanvasMarks, DisplayWidthsTextBoxesAndColours)
{
    // A display length is divided by the scale: 24 at scale 2 is 12 image pixels.
    EXPECT_DOUBLE_EQ(CanvasMarks::pixelsFromDisplay(24, 2), 12);
    // Zero, negative and NaN scales behave like 0.0001, so 4 becomes 40000 and stays finite. NaN
    // needs its own case because it compares false with everything, and a plain check for values
    // up to zero would miss it.
    EXPECT_DOUBLE_EQ(CanvasMarks::pixelsFromDisplay(4, 0), 40000);
    EXPECT_DOUBLE_EQ(CanvasMarks::pixelsFromDisplay(4, -1), 40000);
    EXPECT_DOUBLE_EQ(CanvasMarks::pixelsFromDisplay(4, std::numeric_limits<double>::quiet_NaN()), 40000);

    // A wider text measures wider; the box is never lower than the size.
    const QPointF start(10, 20);
    // Only relations are checked, since exact widths depend on the fonts installed.
    const QPointF shortEnd = CanvasMarks::textEnd(start, QStringLiteral("ab"), QStringLiteral("Helvetica-Bold"), 20);
    const QPointF longEnd
        = CanvasMarks::textEnd(start, QStringLiteral("abcdefgh"), QStringLiteral("Helvetica-Bold"), 20);
    EXPECT_GT(shortEnd.x(), start.x());
    EXPECT_GT(longEnd.x(), shortEnd.x());
    EXPECT_GE(shortEnd.y() - start.y(), 20);
    // Even without text, and with a font name that is not expected to exist, the box keeps the
    // height of the font size, so an empty text mark can still be seen and hit.
    const QPointF empty = CanvasMarks::textEnd(start, QString(), QStringLiteral("No Such Font"), 30);
    EXPECT_GE(empty.y() - start.y(), 30);

    // Components are compared with a small tolerance, which absorbs rounding of about a millionth.
    // Alpha is compared too: 0.9 against 1 is a different colour.
    EXPECT_TRUE(CanvasMarks::sameColor(RGBA(0.5, 0.5, 0.5, 1), RGBA(0.5 + 1e-6, 0.5, 0.5, 1)));
    EXPECT_FALSE(CanvasMarks::sameColor(RGBA(0.5, 0.5, 0.5, 1), RGBA(0.5, 0.5, 0.5, 0.9)));
}
