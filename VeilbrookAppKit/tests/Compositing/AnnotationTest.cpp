/*
 * Checks the Annotation value type without drawing anything: its bounding rectangle, its
 * translation and its trip through JSON and back. Sample values come from one helper that gives
 * them all the same id, so two built from the same arguments compare equal and a decoded value can
 * be compared whole. The JSON tests fix the written text, read it back, then spoil one key at a
 * time to see that reading refuses it.
 */
#include "VeilbrookAppKit/Annotation.h"

#include "VeilbrookKit/Json.h"

#include <gtest/gtest.h>

using namespace veilbrook;
using Kind = Annotation::Kind;

namespace {

Annotation mark(Kind kind, QPointF start, QPointF end = {})
{
    Annotation a;
    a.id = QUuid::fromString(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    a.kind = kind;
    a.start = start;
    a.end = end;
    a.color = RGBA(1, 0, 0, 1);
    a.fontName = QStringLiteral("Helvetica");
    return a;
}

} // namespace

TEST(Annotation, BoundingRectByKind)
{
    // Corners in any order span the same rectangle.
    EXPECT_EQ(mark(Kind::box, { 50, 40 }, { 10, 80 }).boundingRect(), QRectF(10, 40, 40, 40));

    // A counter is a circle around its start, so the far-off end must not matter. With no font
    // size the radius is 18, giving 100 - 18 = 82 and a side of 36; a size of 10 becomes the
    // radius itself, and a negative size counts as none.
    auto counter = mark(Kind::counter, { 100, 100 }, { 500, 500 });
    EXPECT_EQ(counter.counterRadius(), 18);
    EXPECT_EQ(counter.boundingRect(), QRectF(82, 82, 36, 36));
    counter.fontSize = 10;
    EXPECT_EQ(counter.boundingRect(), QRectF(90, 90, 20, 20));
    counter.fontSize = -3;
    EXPECT_EQ(counter.counterRadius(), 18);

    // Any kind that carries points takes its rectangle from them.
    auto boxWithPoints = mark(Kind::box, { 0, 0 }, { 500, 500 });
    // The smallest and largest coordinates are 10 to 30 across and 60 to 90 down, whatever the
    // order of the points.
    boxWithPoints.points = std::vector<QPointF> { { 30, 70 }, { 10, 90 }, { 20, 60 } };
    EXPECT_EQ(boxWithPoints.boundingRect(), QRectF(10, 60, 20, 30));
    // A list that is present but empty has no extent, so start and end count again.
    boxWithPoints.points = std::vector<QPointF> {};
    EXPECT_EQ(boxWithPoints.boundingRect(), QRectF(0, 0, 500, 500));
}

TEST(Annotation, TranslateMovesEveryPointAndKeepsAbsentPointsAbsent)
{
    auto a = mark(Kind::freehand, { 1, 2 }, { 3, 4 });
    a.translate({ 10, -1 });
    EXPECT_EQ(a.start, QPointF(11, 1));
    EXPECT_EQ(a.end, QPointF(13, 3));
    EXPECT_FALSE(a.points);

    // An empty list is a different value from no list, and moving must not turn one into the
    // other.
    a.points = std::vector<QPointF> {};
    a.translate({ 1, 1 });
    ASSERT_TRUE(a.points);
    EXPECT_TRUE(a.points->empty());

    a.points = std::vector<QPointF> { { 0, 0 }, { 5, 5 } };
    a.translate({ 2, 3 });
    EXPECT_EQ(*a.points, (std::vector<QPointF> { { 2, 3 }, { 7, 8 } }));
}

TEST(Annotation, JsonWritesKeysInRecordOrderAndOptionalOnesOnlyWhenPresent)
{
    auto a = mark(Kind::arrow, { 1.5, 2 }, { 3, 4 });
    // The ordered type keeps the keys as they were inserted; plain nlohmann::json would sort them
    // and hide the record order.
    const nlohmann::ordered_json bare = a;
    EXPECT_EQ(writeJson(bare, { .sortedKeys = false }),
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"arrow","start":[1.5,2],"end":[3,4],)"
        R"("text":"","color":{"red":1,"green":0,"blue":0,"alpha":1},"fontSize":0,"fontName":"Helvetica"})");

    a.arrowHead = Annotation::ArrowHead::none;
    a.strokeWidth = 2.5;
    a.points = std::vector<QPointF> { { 1, 2 }, { 3, 4 } };
    a.filled = false;
    const nlohmann::ordered_json full = a;
    // The shorter text ends in a closing brace, so cutting at its size minus one leaves just the
    // optional keys and the final brace.
    EXPECT_EQ(writeJson(full, { .sortedKeys = false }).substr(writeJson(bare, { .sortedKeys = false }).size() - 1),
        R"(,"arrowHead":"none","strokeWidth":2.5,"points":[[1,2],[3,4]],"filled":false})");

    EXPECT_EQ(full.get<Annotation>(), a);
    EXPECT_EQ(bare.get<Annotation>(), mark(Kind::arrow, { 1.5, 2 }, { 3, 4 }));
    // Here the keys are sorted by name, which shows that reading does not depend on their order.
    const nlohmann::json unordered = a;
    EXPECT_EQ(unordered.get<Annotation>(), a);
}

TEST(Annotation, JsonReadingIsStrictAboutRequiredKeysAndTypes)
{
    const nlohmann::json good = mark(Kind::counter, { 1, 2 });
    // Each case works on a fresh copy of the good object, so one key alone is at fault.
    auto with = [&](const char* key, nlohmann::json value) {
        nlohmann::json j = good;
        j[key] = std::move(value);
        return j;
    };
    auto without = [&](const char* key) {
        nlohmann::json j = good;
        j.erase(key);
        return j;
    };
    // Optional keys may be null.
    const auto nulls = with("arrowHead", nullptr);
    EXPECT_FALSE(nulls.get<Annotation>().arrowHead);
    EXPECT_FALSE(with("points", nullptr).get<Annotation>().points);
    EXPECT_EQ(with("id", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f").get<Annotation>().id, mark(Kind::box, {}).id);

    const std::vector<std::pair<std::string, nlohmann::json>> bad {
        { "no id", without("id") },
        { "no fontName", without("fontName") },
        { "null text", with("text", nullptr) },
        { "unknown kind", with("kind", "Arrow") },
        { "unknown head", with("arrowHead", "barbed") },
        { "id not a UUID", with("id", "nope") },
        { "point of three", with("start", { 1, 2, 3 }) },
        { "point of text", with("end", { "1", "2" }) },
        { "fontSize as text", with("fontSize", "12") },
        { "filled as number", with("filled", 1) },
        { "points not a list", with("points", 5) },
        { "colour missing alpha", with("color", { { "red", 1 }, { "green", 0 }, { "blue", 0 } }) },
        { "not an object", nlohmann::json::array() },
    };
    for (const auto& [what, j] : bad)
        EXPECT_THROW(j.get<Annotation>(), JsonDecodeError) << what;
}

TEST(Annotation, KindsAndHeadsAreStoredByName)
{
    const std::vector<std::pair<Kind, const char*>> kinds {
        { Kind::arrow, "arrow" },
        { Kind::box, "box" },
        { Kind::text, "text" },
        { Kind::counter, "counter" },
        { Kind::highlight, "highlight" },
        { Kind::ellipse, "ellipse" },
        { Kind::freehand, "freehand" },
        { Kind::blur, "blur" },
    };
    for (const auto& [kind, name] : kinds) {
        EXPECT_EQ(rawValue(kind), QLatin1String(name));
        EXPECT_EQ(fromRawValue<Kind>(QLatin1String(name)), kind);
    }
    // Names match by exact case, and an unknown one gives an empty result instead of a default
    // kind.
    EXPECT_FALSE(fromRawValue<Kind>(QStringLiteral("Box")));
    EXPECT_EQ(fromRawValue<Annotation::ArrowHead>(QStringLiteral("standard")), Annotation::ArrowHead::standard);
    EXPECT_FALSE(fromRawValue<Annotation::ArrowHead>(QStringLiteral("")));
}
