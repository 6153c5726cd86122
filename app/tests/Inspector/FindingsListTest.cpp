/*
 * Checks the findings list from its ordering rules up to the rows it shows. The order is worked
 * out by static functions, tested first on findings made by hand; the later tests build a list
 * over a model and read its rows back. A switch in a row changes the model, and the list then
 * follows the model's new state. Long lists are ordered in the background and filled in slices,
 * yet the accessors must still answer for the latest state.
 */
#include "Inspector/FindingsList.h"

#include "Inspector/TypeBadgeButton.h"
#include "Support/FakePaneModelSupport.h"
#include "Support/WorkspaceTestSupport.h"
#include "VeilbrookKit/StoredNames.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QToolButton>

#include <limits>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

using Kind = EntityType::Kind;
using Field = FindingsList::SortField;

// Makes a finding at the first place where the value occurs in the text. The value has to occur
// there, since indexOf gives -1 otherwise, and a value that occurs twice would get the first place
// both times. Offsets count UTF-16 units, as QString does.
DetectedEntity textFinding(const QString& text, const QString& value, EntityType type, double confidence = 0.9)
{
    const qsizetype start = text.indexOf(value);
    return DetectedEntity::make(
        type, value, confidence, DetectionSource::regex, Locus::text(TextRange { start, start + value.size() }));
}

QStringList values(const std::vector<DetectedEntity>& findings)
{
    QStringList out;
    for (const auto& f : findings)
        out << f.value;
    return out;
}

class FindingsListTest : public WorkspaceTest {
protected:
    // Reads the labels of the row widgets in the order of the row ids, so a test compares what is
    // shown and not what the model holds.
    QStringList shownValues(FindingsList& list) const
    {
        QStringList out;
        for (const QUuid& id : list.rowIDs())
            out << list.row(id)->findChild<QLabel*>(QStringLiteral("findingValue"))->text();
        return out;
    }
    static QString cell(FindingsList& list, const QUuid& id, const char* name)
    {
        const auto* label = list.row(id)->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<none>");
    }
};

} // namespace

TEST(FindingsListOrder, ReadingOrderTypeAndConfidenceSortStablyAndReverseWhole)
{
    // The emoji take more than one UTF-16 unit each, two for the first and four for the second
    // with its skin tone. With the space, Bob starts at 7, and reading order has to hold with such
    // offsets.
    const QString text = QStringLiteral("😀👍🏽 Bob met Alice, call 555-0100");
    // Detected in the order A (Alice), B (Bob), then the phone.
    const std::vector<DetectedEntity> findings = {
        textFinding(text, QStringLiteral("Alice"), Kind::name, 0.9),
        textFinding(text, QStringLiteral("Bob"), Kind::name, 0.5),
        textFinding(text, QStringLiteral("555-0100"), Kind::phone, 0.9),
    };
    struct Row {
        Field field;
        bool ascending;
        QStringList expected;
    };
    // Descending is the ascending list turned round whole, ties included. By confidence, Bob at
    // 0.5 comes first, then Alice and the phone, both 0.9, in model order; descending gives the
    // phone, Alice, Bob, so the tied pair swaps too.
    const Row rows[] = {
        { Field::readingOrder, true, { "Bob", "Alice", "555-0100" } },
        { Field::readingOrder, false, { "555-0100", "Alice", "Bob" } },
        // Same type keeps model order ascending, reverses descending.
        { Field::type, true, { "Alice", "Bob", "555-0100" } },
        { Field::type, false, { "555-0100", "Bob", "Alice" } },
        // 0.9a, 0.5, 0.9b.
        { Field::confidence, true, { "Bob", "Alice", "555-0100" } },
        { Field::confidence, false, { "555-0100", "Alice", "Bob" } },
    };
    for (const Row& row : rows) {
        // Doubling the field and adding the direction gives each row a number of its own, which
        // names the row that failed.
        SCOPED_TRACE(static_cast<int>(row.field) * 2 + row.ascending);
        EXPECT_EQ(
            values(FindingsList::displayedEntities(findings, false, text, row.field, row.ascending)), row.expected);
    }

    // Image regions keep detection order whatever their place on the image.
    const std::vector<DetectedEntity> regions = {
        DetectedEntity::make(Kind::name, "low", 1, DetectionSource::vision, Locus::region(QRectF(0, 90, 10, 10))),
        DetectedEntity::make(Kind::name, "high", 1, DetectionSource::vision, Locus::region(QRectF(0, 0, 10, 10))),
    };
    // The region called low lies at the bottom of the image but was detected first, so it stays
    // first.
    EXPECT_EQ(values(FindingsList::displayedEntities(regions, true, QString(), Field::readingOrder, true)),
        QStringList({ "low", "high" }));

    // A confidence that is not a number comes last in either direction.
    auto withNaN = findings;
    // A NaN compares false with everything, so a plain comparison cannot place it. Alice, the
    // first finding, gets it and has to end up last both ways, which also means that this case is
    // not simply reversed.
    withNaN[0].confidence = std::numeric_limits<double>::quiet_NaN();
    for (const bool ascending : { true, false })
        EXPECT_EQ(values(FindingsList::displayedEntities(withNaN, false, text, Field::confidence, ascending)).last(),
            "Alice");
}

TEST(FindingsListOrder, OnlyDrawnBoxesCanBeSwitchedOnAPendingVideo)
{
    const auto detected
        = DetectedEntity::make(Kind::face, "", 1, DetectionSource::face, Locus::region(QRectF(0, 0, 5, 5)));
    const auto drawn = DetectedEntity::make(
        EntityType::other("REGION"), "manual", 1, DetectionSource::manual, Locus::region(QRectF(0, 0, 5, 5)));
    // The second argument says that the video is still pending. It blocks the switch of a detected
    // face, but not that of a box whose source is manual.
    EXPECT_TRUE(FindingsList::switchUsable(detected, false));
    EXPECT_FALSE(FindingsList::switchUsable(detected, true));
    EXPECT_TRUE(FindingsList::switchUsable(drawn, true));
}

TEST(FindingsListColumns, EveryBuiltInTypeBadgeFitsItsColumnWhole)
{
    for (const Kind kind : EntityType::fixedKinds()) {
        const QString prefix = EntityType(kind).tokenPrefix();
        EXPECT_LE(TypeBadgeButton::widthFor(prefix), FindingsList::typeColumnWidth()) << prefix.toStdString();
    }
    // Shows that the width follows the text; if it were the same for each prefix, the loop above
    // would prove little.
    EXPECT_GT(TypeBadgeButton::widthFor("BENEFICIARY"), TypeBadgeButton::widthFor("MRN"));
}

TEST_F(FindingsListTest, NothingDetectedThenRowsWithSwitchesBadgesAndTheCountLine)
{
    auto model = makeModel();
    FindingsList list(*model, *m_defaults);
    EXPECT_EQ(list.message(), "Nothing detected yet.");
    EXPECT_TRUE(list.rowIDs().isEmpty());
    EXPECT_EQ(list.countLine(), QString());

    typeAndDetect(*model, QStringLiteral("Bob wrote to alice@example.org about E11.9 and Alice"));
    EXPECT_EQ(list.message(), QString());
    // Without a sort chosen, rows follow the text and not the types.
    EXPECT_EQ(shownValues(list), QStringList({ "Bob", "alice@example.org", "E11.9", "Alice" }));
    // Four findings but three redacted: the code E11.9 starts switched off, which also keeps the
    // switch for all rows unchecked.
    EXPECT_EQ(list.countLine(), "3 of 4 redacted");
    EXPECT_FALSE(list.allSwitch()->isChecked());

    // The flagged code is kept: its mark shows until it is switched on.
    const QUuid code = list.rowIDs()[2];
    EXPECT_EQ(cell(list, code, "keptMark"), "kept");
    EXPECT_EQ(cell(list, code, "findingConfidence"), "90%");
    EXPECT_EQ(list.row(code)->findChild<TypeBadgeButton*>()->text(), "ICD10");
    // Badge widths mean something only after a layout, so the list is given a size, shown and
    // allowed to handle its events first.
    list.resize(420, 400);
    list.show();
    QCoreApplication::processEvents();
    for (const TypeBadgeButton* badge : list.findChildren<TypeBadgeButton*>())
        EXPECT_GE(badge->width(), badge->sizeHint().width()) << badge->text().toStdString();
    EXPECT_EQ(list.rowSwitch(code)->accessibleName(), "Redact ICD10");
    EXPECT_EQ(list.rowSwitch(code)->toolTip(), "Cover this, or leave it in.");
    // Switching on the last finding that was off removes its mark and also checks the switch for
    // all rows, as the count reaches 4 of 4.
    list.rowSwitch(code)->click();
    EXPECT_EQ(cell(list, code, "keptMark"), "<none>");
    EXPECT_TRUE(list.allSwitch()->isChecked());
    EXPECT_EQ(list.countLine(), "4 of 4 redacted");

    // A row's switch goes through the model, which re-redacts.
    const QUuid bob = list.rowIDs()[0];
    list.rowSwitch(bob)->click();
    EXPECT_TRUE(model->redactedText().startsWith("Bob wrote"));
    EXPECT_FALSE(list.allSwitch()->isChecked());
    // Bob alone is off, so the common switch is unchecked, and a press turns everything on instead
    // of off.
    list.allSwitch()->click();
    EXPECT_EQ(model->enabledCount(), 4);
    EXPECT_TRUE(model->redactedText().startsWith("[NAME_1] wrote"));
}

TEST_F(FindingsListTest, SortHeadersCycleAndDeveloperDetailsShowTheToken)
{
    auto model = makeModel();
    FindingsList list(*model, *m_defaults);
    // The phone number stands before the name, so reading order and type order differ and the sort
    // can be seen.
    typeAndDetect(*model, QStringLiteral("call 555-0100 or Bob"));
    EXPECT_EQ(shownValues(list), QStringList({ "555-0100", "Bob" }));
    QToolButton* type = list.sortButton(Field::type);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->toolTip(), "Sort by type");
    EXPECT_EQ(type->property("chevron").toString(), "chevron.up.chevron.down");
    type->click();
    EXPECT_EQ(list.sortField(), Field::type);
    EXPECT_EQ(shownValues(list), QStringList({ "Bob", "555-0100" }));
    // A second press on the same header turns the direction round; a press on another header, as
    // below, starts ascending again.
    list.sortButton(Field::type)->click();
    EXPECT_FALSE(list.sortAscending());
    EXPECT_EQ(list.sortButton(Field::type)->property("chevron").toString(), "chevron.down");
    EXPECT_EQ(shownValues(list), QStringList({ "555-0100", "Bob" }));
    list.sortButton(Field::confidence)->click();
    EXPECT_EQ(list.sortField(), Field::confidence);
    EXPECT_TRUE(list.sortAscending());

    EXPECT_EQ(list.findChild<QLabel*>(QStringLiteral("detectorHeader")), nullptr);
    m_defaults->setValue(stored::settingDevDetails, true);
    // Brings the list up to date with the changed setting at once, without waiting for the event
    // loop.
    list.flush();
    ASSERT_NE(list.findChild<QLabel*>(QStringLiteral("detectorHeader")), nullptr);
    const QUuid phone = model->entities()[0].id;
    EXPECT_EQ(cell(list, phone, "findingDetector"), "[PHONE_1]");
    // The token belongs to a redacted finding only; switched off, the row keeps its label but has
    // no token to show.
    list.rowSwitch(phone)->click();
    EXPECT_EQ(cell(list, phone, "findingDetector"), "");
}

// Over a fake: the list reads only its narrow view of the workspace.
TEST_F(FindingsListTest, AFinalizedItemWithoutFindingsSaysSo)
{
    FakeFindingsModel model;
    model.text = QStringLiteral("[NAME_1] was here");
    FindingsList list(model, *m_defaults);
    EXPECT_EQ(list.message(), "Nothing detected yet.");
    model.finalized = true;
    // The fake's fields are plain values, so the signal has to be sent by hand after the change,
    // and flush then applies it.
    emit model.changed();
    list.flush();
    EXPECT_TRUE(list.message().startsWith("Finalized redaction — reopen the source file"));
    EXPECT_EQ(list.countLine(), QString());
}

TEST_F(FindingsListTest, RowsStopAtTheLimitAndTheRestAreCountedAndStillSwitchedAll)
{
    auto model = makeModel();
    FindingsList list(*model, *m_defaults);
    QString text;
    // Ten findings more than there are rows, so the note must count exactly 10 while the count
    // line still covers them all.
    for (int i = 0; i < FindingsList::rowLimit + 10; ++i)
        text += QStringLiteral("Bob ");
    typeAndDetect(*model, text);
    EXPECT_EQ(list.rowIDs().size(), FindingsList::rowLimit);
    EXPECT_EQ(list.overflowNote(), "10 more not listed — switch them by type or all at once.");
    EXPECT_EQ(list.countLine(), QStringLiteral("%1 of %1 redacted").arg(FindingsList::rowLimit + 10));
    // The common switch reaches the findings without a row as well: the model is left with none
    // enabled, not with ten.
    list.allSwitch()->click();
    EXPECT_EQ(model->enabledCount(), 0);
    typeAndDetect(*model, QStringLiteral("Bob"));
    EXPECT_EQ(list.overflowNote(), QString());
}

TEST_F(FindingsListTest, ManyFindingsAreOrderedOffTheGuiThreadAndTheirRowsArriveInSlices)
{
    auto model = makeModel();
    FindingsList list(*model, *m_defaults);
    QString text;
    // Each third line holds a name and a phone number, the others one name, so three lines give
    // four findings and the total is well past the number where background ordering begins.
    for (std::size_t i = 0; i < FindingsList::backgroundOrderFrom + 50; ++i)
        text += i % 3 == 0 ? QStringLiteral("Alice 555-0100\n") : QStringLiteral("Bob\n");
    typeAndDetect(*model, text);
    // The event loop turns while the order is made and the rows come in.
    EXPECT_TRUE(waitFor([&] { return !list.isBuilding(); }));
    // The same order is worked out directly, as indexes into the model's findings, and its first
    // rowLimit entries must match the rows that came in by the background way.
    const std::vector<std::size_t> order
        = FindingsList::displayOrder(model->entities(), false, model->processedInput(), Field::readingOrder, true);
    QList<QUuid> expected;
    for (std::size_t i = 0; i < std::size_t(FindingsList::rowLimit); ++i)
        expected << model->entities()[order[i]].id;
    EXPECT_EQ(list.rowIDs(), expected);

    // A change while the order is under way wins over it; the accessors
    // bring the list up to date at once.
    list.pressSortHeader(Field::type);
    // Comes right after the sort press, with no wait between them, so the list must end up with
    // both changes: ordered by type, and with the phones off.
    model->setEnabled(false, Kind::phone);
    const std::vector<std::size_t> byType
        = FindingsList::displayOrder(model->entities(), false, model->processedInput(), Field::type, true);
    // Asking for the rows completes the build, which is why isBuilding is already false below
    // without a wait.
    ASSERT_EQ(list.rowIDs().size(), FindingsList::rowLimit);
    EXPECT_EQ(list.rowIDs().front(), model->entities()[byType.front()].id);
    EXPECT_FALSE(list.isBuilding());
    // The count comes from the model after the phones were switched off, so a list still showing
    // the earlier state would fail here.
    EXPECT_EQ(
        list.countLine(), QStringLiteral("%1 of %2 redacted").arg(model->enabledCount()).arg(model->totalCount()));
    // The rows of earlier states are all gone once the event loop has turned.
    EXPECT_TRUE(waitFor(
        [&] { return list.findChildren<QWidget*>(QStringLiteral("findingRow")).size() == FindingsList::rowLimit; }));
}
