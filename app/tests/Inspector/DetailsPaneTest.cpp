/*
 * Runs the details pane against a real workspace model and checks that both stay in step. Content
 * put into the model decides which sections show; presses in the findings list, type filter, style
 * cards and backdrop controls go back into the model, which renders again and tells the pane.
 * Signal spies count the renders, so a control that causes two for one change is noticed. Two
 * table tests need no window and check the rules for sections and filter rows alone. Time is moved
 * by a scheduler the tests advance by hand.
 */
#include "Inspector/DetailsPane.h"

#include "Inspector/BackdropControls.h"
#include "Inspector/FindingsList.h"
#include "Inspector/InspectorSection.h"
#include "Inspector/RedactionStyleControls.h"
#include "Inspector/TypeFilterPopover.h"
#include "Support/WorkspaceTestSupport.h"
#include "VeilbrookAppKit/HistorySession.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

using namespace veilbrook;
using namespace veilbrook::test;
using namespace std::chrono_literals;

namespace {

using Part = DetailsPane::Part;

// Gives each test a model and a shown pane. The pane is built on references to the model and the
// settings, so TearDown drops the pane first, then the model, and only then lets the base class
// take down its own part.
class DetailsPaneTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        // The base class goes first because makeModel and m_defaults come from it.
        WorkspaceTest::SetUp();
        m_model = makeModel();
        m_pane = std::make_unique<DetailsPane>(*m_model, *m_defaults);
        m_pane->resize(440, 900);
        m_pane->show();
        // Many tests ask isVisible, which is false for a child widget as long as its window is not
        // shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pane.get()));
    }
    void TearDown() override
    {
        m_pane.reset();
        m_model.reset();
        WorkspaceTest::TearDown();
    }

    // A picture whose reading holds one line with an e-mail address; loaded
    // and scanned.
    void loadMailPicture()
    {
        QImage picture = solidPicture(QColor(200, 30, 30));
        // The reader finds its scripted lines by the colour of the top left pixel, and they have
        // to be in place before setImage, which starts the scan.
        m_reader->script(
            picture.pixel(0, 0), { textLine(QStringLiteral("write alice@example.org now"), QRectF(10, 10, 180, 20)) });
        m_model->setImage(picture);
        ASSERT_TRUE(waitFor([&] { return !m_model->isProcessing(); }));
        // Lets events still in the queue be handled, so that the pane has caught up before a test
        // looks at it.
        QCoreApplication::processEvents();
    }

    std::unique_ptr<WorkspaceModel> m_model;
    std::unique_ptr<DetailsPane> m_pane;
};

} // namespace

TEST(DetailsPaneParts, SectionsFollowTheContentKind)
{
    struct Row {
        const char* what;
        DetailsPane::Content content;
        std::vector<Part> parts;
    };
    // The rows show what takes a section away. A picture has no compliance note, even when
    // pseudonymising; a finalized one loses the redaction style, as its boxes can no longer be
    // restyled; a document page loses the background. A final document page loses both and keeps
    // only the findings.
    const Row rows[] = {
        { "text, redact", { .mode = OutputMode::redact }, { Part::redactedInformation } },
        { "text, pseudonymise", { .mode = OutputMode::pseudonymise },
            { Part::redactedInformation, Part::complianceNote } },
        { "picture", { .hasImage = true }, { Part::redactedInformation, Part::redactionStyle, Part::background } },
        { "picture, pseudonymise", { .hasImage = true, .mode = OutputMode::pseudonymise },
            { Part::redactedInformation, Part::redactionStyle, Part::background } },
        { "finalized picture", { .hasImage = true, .isFinalized = true },
            { Part::redactedInformation, Part::background } },
        { "document page", { .hasImage = true, .hasPages = true },
            { Part::redactedInformation, Part::redactionStyle } },
        { "final document page", { .hasImage = true, .isFinalized = true, .hasPages = true },
            { Part::redactedInformation } },
    };
    for (const Row& row : rows)
        EXPECT_EQ(DetailsPane::partsFor(row.content), row.parts) << row.what;
}

TEST_F(DetailsPaneTest, ShowsTheSectionsOfTheContentAndKeepsAClosedSectionClosed)
{
    EXPECT_EQ(m_pane->parts(), std::vector<Part> { Part::redactedInformation });
    // The pane may be resized between fixed limits, no narrower than 360 and no wider than 520,
    // and it asks for 440 between them.
    EXPECT_GE(m_pane->minimumWidth(), 360);
    EXPECT_LE(m_pane->maximumWidth(), 520);
    EXPECT_EQ(m_pane->sizeHint().width(), 440);
    m_model->setMode(OutputMode::pseudonymise);
    EXPECT_EQ(m_pane->parts(), (std::vector<Part> { Part::redactedInformation, Part::complianceNote }));
    EXPECT_TRUE(m_pane->findChild<QWidget*>(QStringLiteral("complianceNote"))->isVisible());
    m_model->setMode(OutputMode::redact);

    loadMailPicture();
    EXPECT_EQ(
        m_pane->parts(), (std::vector<Part> { Part::redactedInformation, Part::redactionStyle, Part::background }));
    EXPECT_TRUE(m_pane->section(Part::redactionStyle)->isVisible());
    EXPECT_FALSE(m_pane->findChild<QWidget*>(QStringLiteral("complianceNote"))->isVisible());
    // Closed by hand here. The text below takes the section away and the next picture brings it
    // back, and it must come back still closed.
    m_pane->section(Part::background)->disclosure()->click();
    EXPECT_FALSE(m_pane->section(Part::background)->isExpanded());

    m_model->setInputText(QStringLiteral("Alice"));
    // Typed text is processed only after a quiet period, which is skipped here by moving the
    // scheduler on, without a real wait.
    m_scheduler->advance(WorkspaceModel::quietPeriod);
    waitForIdle(*m_model);
    EXPECT_EQ(m_pane->parts(), std::vector<Part> { Part::redactedInformation });
    loadMailPicture();
    EXPECT_TRUE(m_pane->section(Part::background)->isVisible());
    EXPECT_FALSE(m_pane->section(Part::background)->isExpanded());
}

TEST_F(DetailsPaneTest, SwitchingARowOffUncoversItInTheOutputAndTheHistoryEntry)
{
    loadMailPicture();
    // An assertion, not an expectation, because the next line takes the first element.
    ASSERT_EQ(m_model->imageRegions().size(), 1u);
    const DetectedEntity region = m_model->imageRegions()[0];
    const QPoint centre = region.locus.rect().center().toPoint();
    // The centre of the found region tells covered from uncovered: black under the default box,
    // and the picture's own 200, 30, 30 once the row is off.
    ASSERT_EQ(m_model->redactedImage()->pixelColor(centre), QColor(Qt::black));
    FindingsList& list = *m_pane->findingsList();
    ASSERT_EQ(list.rowIDs(), QList<QUuid> { region.id });

    QSignalSpy renders(m_model.get(), &WorkspaceModel::redactedImageChanged);
    QTest::mouseClick(list.rowSwitch(region.id), Qt::LeftButton);
    // One press gives exactly one new picture; a second render would mean that the change was
    // handled twice.
    EXPECT_EQ(renders.count(), 1);
    EXPECT_EQ(m_model->redactedImage()->pixelColor(centre), QColor(200, 30, 30));
    EXPECT_EQ(list.countLine(), "0 of 1 redacted");
    // The history entry is checked after the quiet period. There must be one session, not a second
    // one for the change, and it keeps the region but marks it as off.
    m_scheduler->advance(WorkspaceModel::quietPeriod);
    ASSERT_EQ(m_history->sessions().size(), 1u);
    ASSERT_EQ(m_history->sessions()[0].regions.size(), 1u);
    EXPECT_FALSE(m_history->sessions()[0].regions[0].isEnabled);

    // And on again.
    QTest::mouseClick(list.rowSwitch(region.id), Qt::LeftButton);
    EXPECT_EQ(m_model->redactedImage()->pixelColor(centre), QColor(Qt::black));
}

TEST_F(DetailsPaneTest, TypeFilterOffersWholeTypesWithCountsAndFollowsTheModel)
{
    typeAndDetect(*m_model, QStringLiteral("Alice"));
    // With a single type there is nothing to choose between, so the button is hidden until the
    // phone number adds a second one.
    EXPECT_FALSE(m_pane->typeFilterButton()->isVisible());
    typeAndDetect(*m_model, QStringLiteral("Alice, Bob, Alice and 555-0100"));
    ASSERT_TRUE(m_pane->typeFilterButton()->isVisible());
    EXPECT_EQ(m_pane->typeFilterButton()->toolTip(), "Show or hide whole types at once");
    EXPECT_EQ(m_pane->typeFilterButton()->accessibleName(), "Filter by type");
    // Switches off one of the three names, so that the filter opens on a mixed row of 2/3.
    m_model->toggle(m_model->entities()[1].id);
    m_pane->typeFilterButton()->click();
    TypeFilterPopover* filter = m_pane->typeFilter();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->width(), TypeFilterPopover::popoverWidth);
    EXPECT_EQ(filter->rowTexts(), QStringList({ "NAME minus.square.fill 2/3", "PHONE checkmark.square.fill 1/1" }));
    // A press on a mixed row completes it, from 2/3 to 3/3. The next press, on a full row, clears
    // it to 0/3, so a mixed row needs two presses to be emptied.
    filter->row(QStringLiteral("NAME"))->click();
    EXPECT_EQ(filter->rowTexts().first(), "NAME checkmark.square.fill 3/3");
    filter->row(QStringLiteral("NAME"))->click();
    EXPECT_EQ(filter->rowTexts().first(), "NAME square 0/3");
    // Only the names are readable again; the phone number keeps its token because its row was not
    // pressed.
    EXPECT_EQ(m_model->redactedText(), "Alice, Bob, Alice and [PHONE_1]");
    filter->noneButton()->click();
    EXPECT_EQ(filter->rowTexts(), QStringList({ "NAME square 0/3", "PHONE square 0/1" }));
    filter->allButton()->click();
    EXPECT_EQ(filter->rowTexts(), QStringList({ "NAME checkmark.square.fill 3/3", "PHONE checkmark.square.fill 1/1" }));
    // Presses inside the filter leave it open, so several types can be changed in one go.
    EXPECT_TRUE(filter->isVisible());

    // Down to one type: the button goes, and the open filter with it.
    typeAndDetect(*m_model, QStringLiteral("Bob"));
    EXPECT_FALSE(m_pane->typeFilterButton()->isVisible());
    // The filter is deleted later, through an event. Sending such events by hand makes the
    // deletion happen now, so the next line can check that the pointer is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(m_pane->typeFilter(), nullptr);
}

TEST(TypeFilterRows, StateSymbolAndWhatAPressDoes)
{
    using S = TypeFilterPopover::RowState;
    struct Row {
        int total;
        int enabled;
        S state;
        const char* symbol;
        bool switchesOn;
    };
    // Any count between none and all gives the same mixed state, so 1 of 3 and 2 of 3 look alike.
    // A press switches a type off only when all of it is on; in the other two states it switches
    // the rest on.
    const Row rows[] = {
        { 3, 3, S::allOn, "checkmark.square.fill", false },
        { 3, 2, S::someOn, "minus.square.fill", true },
        { 3, 1, S::someOn, "minus.square.fill", true },
        { 3, 0, S::allOff, "square", true },
    };
    for (const Row& row : rows) {
        const auto state = TypeFilterPopover::rowState({ EntityType::Kind::name, row.total, row.enabled });
        EXPECT_EQ(state, row.state) << row.enabled;
        EXPECT_EQ(TypeFilterPopover::symbolName(state), QString::fromLatin1(row.symbol));
        EXPECT_EQ(TypeFilterPopover::switchesOn(state), row.switchesOn);
    }
}

TEST_F(DetailsPaneTest, StyleCardsSwapTheirControlsAndEachChangeRendersOnce)
{
    loadMailPicture();
    RedactionStyleControls& style = *m_pane->styleControls();
    EXPECT_TRUE(style.card(RedactionStyle::solid)->isChecked());
    EXPECT_EQ(style.card(RedactionStyle::solid)->accessibleName(), "Colored box");
    EXPECT_TRUE(style.solidControls()->isVisible());
    EXPECT_FALSE(style.reversibleWarning()->isVisible());

    QSignalSpy renders(m_model.get(), &WorkspaceModel::redactedImageChanged);
    const QPoint centre = m_model->imageRegions()[0].locus.rect().center().toPoint();
    // Blur has a warning that it can be reversed and no colour controls, so the solid controls
    // give way to the warning.
    style.card(RedactionStyle::blur)->click();
    EXPECT_EQ(renders.count(), 1);
    EXPECT_EQ(m_model->look().redactionStyle(), RedactionStyle::blur);
    EXPECT_TRUE(style.reversibleWarning()->isVisible());
    EXPECT_FALSE(style.solidControls()->isVisible());
    EXPECT_FALSE(style.gradientControls()->isVisible());
    style.card(RedactionStyle::gradient)->click();
    EXPECT_TRUE(style.gradientControls()->isVisible());
    EXPECT_FALSE(style.reversibleWarning()->isVisible());

    // A gradient colour picked is stored opaque.
    style.setColorPrompt([](const QColor&, const QString& title) -> std::optional<QColor> {
        // The callback answers in place of a colour dialog. Its title shows that the start button
        // asked, and its answer has an alpha of 0.5 that must be stored as 1.
        EXPECT_EQ(title, "Gradient start color");
        return QColor::fromRgbF(0.2F, 0.4F, 0.6F, 0.5F);
    });
    // Drops the renders made by the card presses, so that the next count covers the picked colour
    // alone.
    renders.clear();
    style.gradientStartButton()->click();
    EXPECT_EQ(renders.count(), 1);
    // The colour passes through single precision floats, so it is compared with a tolerance; alpha
    // is set to 1 and can be compared exactly.
    EXPECT_NEAR(m_model->look().gradientStart().red, 0.2, 1e-6);
    EXPECT_EQ(m_model->look().gradientStart().alpha, 1);

    // A preset writes its exact colour, opaque; a colour within 0.01 rings it.
    style.card(RedactionStyle::solid)->click();
    // A grey of 0.3 is not close to one of the nine presets, so none is ringed. Its alpha of 0.4
    // shows below that a preset replaces the alpha too.
    m_model->look().setSolidColor({ 0.3, 0.3, 0.3, 0.4 });
    for (int i = 0; i < 9; ++i)
        EXPECT_FALSE(style.preset(i)->isChecked()) << i;
    style.preset(3)->click();
    EXPECT_EQ(m_model->look().solidColor(), (RGBA { 0.86, 0.15, 0.15, 1 }));
    // The comparison uses rgb(), which has eight bits a channel, because the rendered pixel holds
    // no more than that.
    EXPECT_EQ(m_model->redactedImage()->pixelColor(centre).rgb(), QColor::fromRgbF(0.86F, 0.15F, 0.15F).rgb());
    m_model->look().setSolidColor({ 0.155, 0.455, 0.895, 1 });
    EXPECT_TRUE(style.preset(7)->isChecked());
    EXPECT_FALSE(style.preset(3)->isChecked());
    // The largest difference here is 0.009, which still matches, and the alpha of 0.2 against 1 is
    // ignored. In the next line a single channel at 0.51, against 0.5, is enough to fail.
    EXPECT_TRUE(RedactionStyleControls::presetMatches({ 0.5, 0.5, 0.5, 1 }, { 0.509, 0.491, 0.5, 0.2 }));
    EXPECT_FALSE(RedactionStyleControls::presetMatches({ 0.5, 0.5, 0.5, 1 }, { 0.51, 0.5, 0.5, 1 }));
}

TEST_F(DetailsPaneTest, BackdropSwatchesShowTheFramingOnlyWithABackdrop)
{
    loadMailPicture();
    BackdropControls& backdrop = *m_pane->backdropControls();
    // The second preset is used below, so there have to be at least two.
    ASSERT_TRUE(Backgrounds::presets().size() >= 2);
    EXPECT_TRUE(backdrop.swatch(QStringLiteral("none"))->isChecked());
    EXPECT_FALSE(backdrop.framing()->isVisible());

    const GradientBackdrop& second = Backgrounds::presets()[1];
    QSignalSpy renders(m_model.get(), &WorkspaceModel::redactedImageChanged);
    backdrop.swatch(second.id)->click();
    EXPECT_EQ(renders.count(), 1);
    EXPECT_EQ(m_model->look().background().id, second.id);
    EXPECT_TRUE(backdrop.swatch(second.id)->isChecked());
    EXPECT_FALSE(backdrop.swatch(QStringLiteral("none"))->isChecked());
    EXPECT_TRUE(backdrop.framing()->isVisible());
    EXPECT_EQ(backdrop.swatch(second.id)->accessibleName(), second.name);

    struct Row {
        double padding;
        double corner;
        const char* paddingText;
        const char* cornerText;
    };
    // The percentages are shares of a largest value, 0.25 for the padding and 0.08 for the corner.
    // So 0.1 of 0.25 is 40% and 0.02 of 0.08 is 25%. A padding of 0.0624 is 24.96% and shows as
    // 24%: the fraction is cut off, not rounded.
    const Row rows[] = {
        { 0.25, 0.08, "100%", "100%" },
        { 0.0624, 0.04, "24%", "50%" },
        { 0.1, 0.02, "40%", "25%" },
        { 0, 0, "0%", "0%" },
    };
    for (const Row& row : rows) {
        m_model->look().setPaddingRatio(row.padding);
        m_model->look().setCornerRatio(row.corner);
        EXPECT_EQ(backdrop.paddingPercent(), QString::fromLatin1(row.paddingText));
        EXPECT_EQ(backdrop.cornerPercent(), QString::fromLatin1(row.cornerText));
    }
    // The loop above changed the look several times, so the spy is emptied before the slider is
    // counted.
    renders.clear();
    // Half of the slider's steps is half of the largest padding: 0.5 times 0.25 gives 0.125, shown
    // as 50%.
    backdrop.paddingSlider()->setValue(BackdropControls::sliderSteps / 2);
    EXPECT_EQ(renders.count(), 1);
    EXPECT_DOUBLE_EQ(m_model->look().paddingRatio(), 0.125);
    EXPECT_EQ(backdrop.paddingPercent(), "50%");
    backdrop.windowFrameSwitch()->click();
    EXPECT_TRUE(m_model->look().windowMockup());

    backdrop.swatch(QStringLiteral("none"))->click();
    EXPECT_FALSE(backdrop.framing()->isVisible());
}
