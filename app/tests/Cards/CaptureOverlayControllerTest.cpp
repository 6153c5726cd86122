/*
 * Tests the stack of floating cards from the store down to single cards. A change of the store's
 * lists makes the controller sync its view, which keeps, adds or removes card widgets by item id
 * and moves them with springs, while the panel is sized, placed and hidden to match. Single cards
 * are built straight on an item and follow its scan state; their buttons and drags call the
 * actions that Calls records. Syncs and animations depend on the event loop, so tests process
 * events or wait for a condition before they look at the result.
 */
#include "Cards/CaptureOverlayController.h"

#include "Capture/CaptureStore.h"
#include "Cards/CaptureCard.h"
#include "Cards/CaptureOverlayView.h"
#include "Cards/CardMotion.h"
#include "Cards/RecordingCard.h"
#include "DesignSystem/ElidedLabel.h"
#include "Foundation/FloatingPanelAnchor.h"
#include "Foundation/FloatingWindows.h"
#include "Foundation/PanelPlacement.h"
#include "Sharing/DragOutSource.h"
#include "Support/EveryDesktopSupport.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace veilbrook;

namespace {

QImage picture(QColor color)
{
    QImage image(200, 100, QImage::Format_RGBA8888_Premultiplied);
    image.fill(color);
    return image;
}

// The source is white and the redacted picture black, so one pixel tells which of them a card
// shows. State and picture are set apart, which lets a test build a finished scan that has no
// redacted picture. The pointer owns the item: tests hand it to a store or wrap it in a
// unique_ptr.
CaptureItem* capture(const QString& name, ScanState state = ScanState::scanning(), bool redacted = false)
{
    auto* item = new CaptureItem(CaptureKind::area, picture(Qt::white), name, std::nullopt);
    item->setScanState(state);
    if (redacted)
        item->setRedacted(picture(Qt::black));
    return item;
}

// The path names no real file. Duration and first frame are passed in, so label and thumbnail can
// be tested without decoding a video.
RecordingItem* recording(double duration = 75)
{
    return new RecordingItem(QUrl::fromLocalFile(QStringLiteral("/nonexistent/rec.mp4")), duration, picture(Qt::gray),
        QStringLiteral("Recording"), std::nullopt);
}

// Reads the statusText property instead of text(), so the checks compare the plain sentence
// whatever the label itself draws.
QString statusOf(const QLabel* label)
{
    return label->property("statusText").toString();
}

// Every call of the card actions, by name.
struct Calls {
    QStringList names;
    // What the copy action reports back. It is read at each call, so a test can change it after
    // the card is built.
    bool copySucceeds = true;
    // The lambdas capture this, so a Calls object must outlive the cards and controllers that use
    // its actions. Tests therefore declare it before them.
    CaptureCardActions actions()
    {
        CaptureCardActions a;
        // The auto* parameter lets one helper fill callbacks for captures and recordings alike.
        // Only the pointer to the name is kept, which is enough for string literals.
        auto note = [this](const char* name) { return [this, name](auto*) { names << QString::fromLatin1(name); }; };
        a.copy = [this](CaptureItem*) {
            names << QStringLiteral("copy");
            return copySucceeds;
        };
        a.save = note("save");
        a.share = note("share");
        a.pin = note("pin");
        a.openInWorkspace = note("open");
        a.retry = note("retry");
        a.discard = note("discard");
        a.beginDragExport = [this](CaptureItem*, const QUuid&) { names << QStringLiteral("beginDrag"); };
        // Records the file name too, so a test can compare it with the name the drag source
        // signals.
        a.dragExport
            = [this](CaptureItem*, const QString& name, const QUuid&) { names << QStringLiteral("drag:") + name; };
        a.cancelDragExport = [this](const QUuid&) { names << QStringLiteral("cancelDrag"); };
        a.reviewRecording = note("review");
        a.deleteRecording = note("delete");
        a.retryScan = note("retryScan");
        return a;
    }
};

} // namespace

TEST(CardPanel, CardsAlreadyInTheStoreAreShownAtOnceRecordingsFirstThenCapturesNewestFirst)
{
    CaptureStore store;
    CaptureItem* oldest = capture(QStringLiteral("one"));
    store.add(oldest);
    CaptureItem* middle = capture(QStringLiteral("two"));
    store.add(middle);
    RecordingItem* movie = recording();
    store.insertRecording(movie);
    Calls calls;
    // The store is already filled here, so the panel must exist and be visible straight after
    // construction, with no turn of the event loop in between.
    CaptureOverlayController controller(store, calls.actions());
    ASSERT_NE(controller.panel(), nullptr);
    EXPECT_TRUE(controller.panel()->isVisible());
    EXPECT_TRUE(controller.panel()->windowFlags() & Qt::WindowStaysOnTopHint);
    // A card that pops up must not take the keyboard from the application in use: the flag refuses
    // focus, and the attribute below keeps showing the panel from activating it.
    EXPECT_TRUE(controller.panel()->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(controller.panel()->testAttribute(Qt::WA_ShowWithoutActivating));

    CaptureItem* newest = capture(QStringLiteral("three"));
    store.add(newest);
    const QList<QWidget*> cards = controller.view()->cards();
    ASSERT_EQ(cards.size(), 4);
    EXPECT_EQ(cards[0], controller.view()->recordingCard(movie->id));
    EXPECT_EQ(cards[1], controller.view()->captureCard(newest->id));
    EXPECT_EQ(cards[2], controller.view()->captureCard(middle->id));
    EXPECT_EQ(cards[3], controller.view()->captureCard(oldest->id));
    // Captures and recordings get the same width: the stack's width less the padding on both
    // sides.
    for (QWidget* card : cards)
        EXPECT_EQ(card->width(), CaptureOverlayView::width - 2 * CaptureOverlayView::padding);
}

TEST(CardPanel, OnXThePanelIsOnEveryDesktopAndWithoutACompositorItIsDrawnOpaque)
{
    if (!test::canReadWindowProperties())
        GTEST_SKIP() << "needs an X display and xprop";
    CaptureStore store;
    Calls calls;
    CaptureOverlayController controller(store, calls.actions());
    store.add(capture(QStringLiteral("a"), ScanState::done(0), true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.panel() && controller.panel()->isVisible(); }, 2000));
    EXPECT_TRUE(test::onEveryDesktop(*controller.panel()));

    // The test display runs no compositing manager: see-through corners
    // would show black, so the panel is filled with the window colour.
    ASSERT_FALSE(FloatingWindows::translucencyAvailable());
    EXPECT_FALSE(controller.panel()->testAttribute(Qt::WA_TranslucentBackground));
    const QImage drawn = controller.panel()->grab().toImage();
    const QColor window = controller.panel()->palette().color(QPalette::Window);
    // Opposite corners are sampled because that is where see-through rounding would show. rgb()
    // leaves alpha out of the comparison.
    EXPECT_EQ(drawn.pixelColor(0, 0).rgb(), window.rgb());
    EXPECT_EQ(drawn.pixelColor(drawn.width() - 1, drawn.height() - 1).rgb(), window.rgb());
}

TEST(CardPanel, ChangesWithinOneTurnSyncOnceAndTheLastCardGoneHidesThePanel)
{
    CaptureStore store;
    Calls calls;
    CaptureOverlayController controller(store, calls.actions());
    EXPECT_EQ(controller.panel(), nullptr); // nothing to show yet
    // Taken as a base because construction may already have counted a sync. The two captures and
    // the recording added below must then raise it by one, not by three.
    const int before = controller.syncCount();
    CaptureItem* a = capture(QStringLiteral("a"));
    store.add(a);
    store.add(capture(QStringLiteral("b")));
    store.insertRecording(recording());
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.syncCount(), before + 1);
    ASSERT_NE(controller.panel(), nullptr);
    EXPECT_TRUE(controller.panel()->isVisible());

    // A card keeps its place (and its state) while others come and go.
    CaptureCard* card = controller.view()->captureCard(a->id);
    store.add(capture(QStringLiteral("c")));
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.view()->captureCard(a->id), card);

    // A change inside an item is not a change of the lists.
    const int syncs = controller.syncCount();
    // The card listens to its item for this, so the controller has nothing to do.
    a->setScanState(ScanState::done(0));
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.syncCount(), syncs);

    // The loop ends only because remove shortens the list at once, without waiting for a sync.
    while (!store.items().empty())
        store.remove(store.items().front()->id);
    QCoreApplication::processEvents();
    EXPECT_TRUE(controller.panel()->isVisible()) << "a recording alone keeps the panel";
    store.removeRecording(store.recordings().front()->id);
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller.panel()->isVisible());

    // The panel was hidden, not destroyed, so the same controller can show it again for the next
    // card.
    store.add(capture(QStringLiteral("again")));
    QCoreApplication::processEvents();
    EXPECT_TRUE(controller.panel()->isVisible());
}

TEST(CardPanel, ThePanelFollowsTheStacksSize)
{
    CaptureStore store;
    Calls calls;
    store.add(capture(QStringLiteral("a"), ScanState::done(1), true));
    CaptureOverlayController controller(store, calls.actions());
    // Gives the layout time to settle before the height of one card is taken as the base for the
    // comparisons below.
    QTest::qWait(20);
    const int oneCard = controller.panel()->height();
    EXPECT_EQ(controller.panel()->width(), CaptureOverlayView::width);
    store.add(capture(QStringLiteral("b")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.panel()->height() > oneCard; }, 2000));

    // Resting on a thumbnail enlarges it and the panel grows with it.
    CaptureCard* card = controller.view()->captureCard(store.items().front()->id);
    const int twoCards = controller.panel()->height();
    card->setThumbnailHovered(true);
    // The thumbnail is waited for first and the panel second, because the panel's height follows
    // from the card's. From 96 by 72 to 300 by 225 the ratio stays 4:3.
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->thumbnail()->size() == QSize(300, 225); }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.panel()->height() > twoCards; }, 2000));
    card->setThumbnailHovered(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->thumbnail()->size() == QSize(96, 72); }, 2000));
    // The exact earlier height must come back, so no part of the enlarged layout may stick.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.panel()->height() == twoCards; }, 2000));
}

TEST(CardMotionValues, TheSpringsSettleAtOneWithinTheirTimeAndBarelyOvershoot)
{
    for (const CardMotion::Spring spring : { CardMotion::countChange, CardMotion::hover }) {
        // The settling time doubles as the animation's duration, so the spring has to be within
        // 0.002 of its end by then or the last step would show as a jump.
        const int settle = CardMotion::springMilliseconds(spring);
        EXPECT_EQ(CardMotion::springValue(spring, 0), 0.0);
        EXPECT_NEAR(CardMotion::springValue(spring, settle / 1000.0), 1.0, 0.002);
        // The peak of an underdamped spring depends on its damping alone. For 0.82 the overshoot
        // is exp(-pi * 0.82 / sqrt(1 - 0.82 * 0.82)), about 0.011, which puts the highest value
        // near 1.011 and inside the limits below.
        double highest = 0;
        for (int ms = 0; ms <= settle; ms += 5)
            highest = std::max(highest, CardMotion::springValue(spring, ms / 1000.0));
        EXPECT_GT(highest, 1.0); // underdamped: a small overshoot, about 1 %
        EXPECT_LT(highest, 1.02);
        // The curve over the settling time is the spring itself.
        const QEasingCurve curve = CardMotion::springCurve(spring);
        // Progress is a share of the settling time: with 456 ms, a progress of 0.25 is compared
        // with the spring at 0.114 s.
        for (const double at : { 0.1, 0.25, 0.5 })
            EXPECT_NEAR(curve.valueForProgress(at), CardMotion::springValue(spring, at * settle / 1000.0), 0.002);
    }
    // A shorter response settles sooner; response 0.34 s at damping 0.82 in under half a second.
    EXPECT_LT(
        CardMotion::springMilliseconds(CardMotion::hover), CardMotion::springMilliseconds(CardMotion::countChange));
    // This agrees with the time in which the decay falls to a thousandth: 2 * pi / 0.34 = 18.48
    // per second, times the damping 0.82 is 15.15, and ln(1000) / 15.15 = 0.456 s. A change of
    // response or damping moves this number.
    EXPECT_NEAR(CardMotion::springMilliseconds(CardMotion::countChange), 456, 2);
    EXPECT_NEAR(CardMotion::springValue(CardMotion::countChange, 0.17), 1.0, 0.1); // half a period in: nearly there
}

TEST(CardStackMotion, ANewCardSlidesInFromTheTrailingEdgeFadingInAndTheOthersMoveDown)
{
    CaptureStore store;
    Calls calls;
    CaptureOverlayController controller(store, calls.actions());
    CaptureItem* first = capture(QStringLiteral("first"), ScanState::done(0), true);
    store.add(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.view() != nullptr; }, 2000));
    QWidget* older = controller.view()->captureCard(first->id);
    // The first card slides in as well, so its resting place can be read only once its own
    // animation has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.view()->animationOf(older); }, 2000));
    const QPoint olderPlace = older->pos();

    CaptureItem* second = capture(QStringLiteral("second"), ScanState::done(0), true);
    store.add(second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.view()->captureCard(second->id) != nullptr; }, 2000));
    QWidget* newer = controller.view()->captureCard(second->id);
    // This has to be read while the card is still entering. Once it has settled there is no
    // animation, no opacity effect, and x equals the padding.
    QVariantAnimation* entering = controller.view()->animationOf(newer);
    ASSERT_NE(entering, nullptr);
    EXPECT_EQ(entering->duration(), CardMotion::springMilliseconds(CardMotion::countChange));
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(newer->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_LT(fade->opacity(), 1.0);
    EXPECT_GT(newer->x(), CaptureOverlayView::padding); // still to the trailing side
    // The older card moves down under the new one.
    EXPECT_NE(controller.view()->animationOf(older), nullptr);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.view()->animationOf(newer); }, 3000));
    EXPECT_EQ(newer->pos(), QPoint(CaptureOverlayView::padding, CaptureOverlayView::padding));
    // The effect is removed at the end, not just left at full opacity, since Qt renders a widget
    // with a graphics effect through an extra pixmap.
    EXPECT_EQ(newer->graphicsEffect(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.view()->animationOf(older); }, 3000));
    EXPECT_GT(older->y(), olderPlace.y());
    // The older card moves straight down: its y has grown, while its x is back at the padding.
    EXPECT_EQ(older->x(), CaptureOverlayView::padding);
}

TEST(CardStackMotion, ARemovedCardsWidgetGoesAtOnceItsPictureFadesAndTheNextCaptureIsSafe)
{
    CaptureStore store;
    Calls calls;
    CaptureOverlayController controller(store, calls.actions());
    std::vector<CaptureItem*> items;
    for (const char* name : { "one", "two", "three" }) {
        items.push_back(capture(QString::fromLatin1(name), ScanState::done(0), true));
        store.add(items.back());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.panel() && controller.panel()->isVisible(); }, 2000));
    // Lets the three entrances finish, so that the animations seen later come from the removal and
    // the additions below.
    QTest::qWait(CardMotion::springMilliseconds(CardMotion::countChange) + 100);

    // A newer card, not the oldest, is discarded.
    const QPointer<QWidget> discarded = controller.view()->captureCard(items[1]->id);
    ASSERT_TRUE(discarded);
    store.remove(items[1]->id);
    // A QPointer turns null when its object is destroyed, so this waits for the widget's deletion
    // and not merely for it to be hidden.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !discarded; }, 2000));
    EXPECT_EQ(controller.view()->cards().size(), 2);
    // The card widget is gone by now, so the one leaving widget is a separate object that carries
    // the picture through the fade. It is not counted among cards().
    const QList<QWidget*> leaving = controller.view()->leavingCards();
    ASSERT_EQ(leaving.size(), 1);
    const QPointer<QWidget> picture = leaving.front();

    // A capture right after: a new card while the old one's picture fades.
    CaptureItem* next = capture(QStringLiteral("next"));
    store.add(next);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.view()->captureCard(next->id) != nullptr; }, 2000));
    EXPECT_EQ(controller.view()->cards().size(), 3);
    // The fading picture must be deleted when it has finished, or each discarded card would leave
    // a widget behind.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picture; }, 3000));
    EXPECT_TRUE(controller.view()->leavingCards().isEmpty());

    // Emptied newest first and oldest first, with the pictures still fading.
    store.remove(next->id);
    store.remove(items[0]->id);
    store.remove(items[2]->id);
    // One turn takes in all three removals, so the next capture arrives in an empty stack.
    QCoreApplication::processEvents();
    store.add(capture(QStringLiteral("after")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.view()->cards().size() == 1; }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.view()->leavingCards().isEmpty(); }, 3000));
}

TEST(CaptureCardView, TheScanStateEasesInAndOutOverAQuarterSecond)
{
    Calls calls;
    std::unique_ptr<CaptureItem> item(capture(QStringLiteral("shot")));
    CaptureCard card(item.get(), calls.actions());
    const QVariantAnimation& layer = card.thumbnail()->scanStateAnimation();
    EXPECT_EQ(layer.duration(), 250);
    EXPECT_EQ(layer.easingCurve().type(), QEasingCurve::InOutQuad);
    // The scanning layer fades in too. Waiting for full opacity gives the fade out a known start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return card.thumbnail()->layerOpacity() == 1.0; }, 2000));

    // The picture is set before the state, so it is already there when done(1) starts the
    // cross-fade.
    item->setRedacted(picture(Qt::black));
    item->setScanState(ScanState::done(1));
    // The logical state switches at once; only the layer's opacity and the picture's progress lag
    // behind for the length of the animation.
    EXPECT_FALSE(card.thumbnail()->scanning());
    EXPECT_EQ(layer.state(), QAbstractAnimation::Running);
    EXPECT_LT(card.thumbnail()->pictureProgress(), 1.0); // the redacted picture fades over the source
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return card.thumbnail()->layerOpacity() == 0.0 && card.thumbnail()->pictureProgress() == 1.0; }, 2000));
    EXPECT_EQ(card.thumbnail()->image().pixelColor(0, 0), QColor(Qt::black));
}

TEST(CaptureCardView, TheThumbnailGrowsAndShrinksWithTheHoverSpring)
{
    Calls calls;
    std::unique_ptr<CaptureItem> item(capture(QStringLiteral("shot"), ScanState::done(0), true));
    CaptureCard card(item.get(), calls.actions());
    card.setThumbnailHovered(true);
    EXPECT_EQ(card.hoverAnimation().state(), QAbstractAnimation::Running);
    EXPECT_EQ(card.hoverAnimation().duration(), CardMotion::springMilliseconds(CardMotion::hover));
    // The end value gives the target straight away, before the thumbnail has grown to it, and
    // below it turns back to 96 by 72 as soon as the hover ends.
    EXPECT_EQ(card.hoverAnimation().endValue().toSizeF(), QSizeF(300, 225));
    ASSERT_TRUE(QTest::qWaitFor([&] { return card.thumbnail()->size() == QSize(300, 225); }, 2000));
    card.setThumbnailHovered(false);
    EXPECT_EQ(card.hoverAnimation().endValue().toSizeF(), QSizeF(96, 72));
    ASSERT_TRUE(QTest::qWaitFor([&] { return card.thumbnail()->size() == QSize(96, 72); }, 2000));
}

TEST(CaptureCardView, EachScanStateShowsItsLineAndOffersOnlyWhatIsSafe)
{
    // One state of an item and what its card must show. The row fields stand for copy, save, share
    // and pin together, and showsRedacted tells whether the thumbnail has the black picture or the
    // white source.
    struct Case {
        ScanState state;
        bool redacted;
        QString line;
        bool rowShown, rowEnabled, retryShown, openEnabled;
        bool showsRedacted;
    };
    // The fourth case has a finished scan but no redacted picture: the row is shown yet disabled,
    // and the thumbnail keeps the source. A finished scan alone is therefore not enough to share.
    // A failed scan hides the row and offers Retry, while opening stays possible.
    const std::vector<Case> cases {
        { ScanState::scanning(), false, QStringLiteral("Scanning for PHI\u2026"), true, false, false, false, false },
        { ScanState::done(0), true, QStringLiteral("Clean \u2014 nothing detected"), true, true, false, true, true },
        { ScanState::done(1), true, QStringLiteral("1 redacted"), true, true, false, true, true },
        { ScanState::done(3), false, QStringLiteral("3 redacted"), true, false, false, true, false },
        { ScanState::failed(), false, QStringLiteral("Scan failed \u2014 not safe to share"), false, false, true, true,
            false },
    };
    for (const Case& c : cases) {
        Calls calls;
        std::unique_ptr<CaptureItem> item(capture(QStringLiteral("shot"), c.state, c.redacted));
        CaptureCard card(item.get(), calls.actions());
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(statusOf(card.status()), c.line);
        for (QToolButton* button : { card.copyButton(), card.saveButton(), card.shareButton(), card.pinButton() }) {
            // isHidden() tells what was set on the button itself. isVisible() would be false for
            // all of them, because the card is not shown in this test.
            EXPECT_EQ(!button->isHidden(), c.rowShown);
            EXPECT_EQ(button->isEnabled(), c.rowEnabled);
        }
        EXPECT_EQ(!card.retryButton()->isHidden(), c.retryShown);
        EXPECT_EQ(card.openButton()->isEnabled(), c.openEnabled);
        EXPECT_EQ(card.thumbnail()->scanning(), c.state.phase == ScanState::Phase::scanning);
        EXPECT_EQ(card.thumbnail()->image().pixelColor(0, 0), c.showsRedacted ? QColor(Qt::black) : QColor(Qt::white));
        // The drag-out gives the file only once the capture is safe to share.
        EXPECT_EQ(item->shareablePNGData().has_value(), c.rowEnabled);

        // Where nothing can take a share, Share is never offered.
        CaptureCardActions noPortal = calls.actions();
        noPortal.shareAvailable = false;
        CaptureCard withoutShare(item.get(), noPortal);
        EXPECT_TRUE(withoutShare.shareButton()->isHidden());
        // Leaving out Share must not take the rest of the row with it.
        EXPECT_EQ(!withoutShare.copyButton()->isHidden(), c.rowShown);
    }
}

TEST(CaptureCardView, ALongTitleEndsInAnEllipsisWithinTheCard)
{
    Calls calls;
    const QString name = QStringLiteral("Area capture of the patient portal appointment summary 2026-12-17 09.41.07");
    std::unique_ptr<CaptureItem> shortItem(capture(QStringLiteral("shot"), ScanState::done(0), true));
    std::unique_ptr<CaptureItem> longItem(capture(name, ScanState::done(0), true));
    CaptureCard shortCard(shortItem.get(), calls.actions());
    CaptureCard longCard(longItem.get(), calls.actions());
    // Where the title is cut depends on the width the layout gives it, so both cards have to be on
    // screen before the shown text is read.
    for (CaptureCard* card : { &shortCard, &longCard }) {
        card->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(card));
    }
    // The long title must not widen its card, which would break the common width of the stack.
    EXPECT_EQ(longCard.width(), shortCard.width());
    auto* title = qobject_cast<ElidedLabel*>(longCard.title());
    ASSERT_NE(title, nullptr);
    // text() and the tooltip keep the whole name; only shownText() is shortened.
    EXPECT_EQ(title->text(), name);
    EXPECT_EQ(title->toolTip(), name);
    EXPECT_TRUE(title->shownText().endsWith(QStringLiteral("…"))) << title->shownText().toStdString();
    EXPECT_TRUE(title->shownText().startsWith(QStringLiteral("Area capture")));
    EXPECT_LE(title->geometry().right(), longCard.contentsRect().right());
}

TEST(CaptureCardView, TheCardFollowsItsItemAndEachButtonCallsItsAction)
{
    Calls calls;
    std::unique_ptr<CaptureItem> item(capture(QStringLiteral("shot")));
    CaptureCard card(item.get(), calls.actions());
    // The card is built while the item is still scanning. The same card must then change with the
    // item, without being made again.
    EXPECT_EQ(statusOf(card.status()), QStringLiteral("Scanning for PHI\u2026"));
    item->setRedacted(picture(Qt::black));
    item->setScanState(ScanState::done(2));
    EXPECT_EQ(statusOf(card.status()), QStringLiteral("2 redacted"));
    EXPECT_TRUE(card.copyButton()->isEnabled());

    // click() does nothing on a disabled button, so the scan has to be done with a redacted
    // picture before these presses can reach their actions.
    for (QToolButton* button : { card.saveButton(), card.shareButton(), card.pinButton(), card.openButton() })
        button->click();
    card.cornerButton()->click();
    EXPECT_EQ(calls.names, QStringList({ "save", "share", "pin", "open", "discard" }));
    // Comes after the other presses, because a failed scan takes the row away and brings up Retry.
    item->setScanState(ScanState::failed());
    card.retryButton()->click();
    EXPECT_EQ(calls.names.last(), QStringLiteral("retry"));
}

TEST(CaptureCardView, TheCopyCheckmarkShowsOnlyForACopyThatHappenedAndLastsFromTheFirstPress)
{
    Calls calls;
    std::unique_ptr<CaptureItem> item(capture(QStringLiteral("shot"), ScanState::done(1), true));
    CaptureCard card(item.get(), calls.actions());
    // The action still runs and is recorded, but it reports failure, so no checkmark may appear.
    calls.copySucceeds = false;
    card.copyButton()->click();
    EXPECT_FALSE(card.copied());
    calls.copySucceeds = true;
    QElapsedTimer clock;
    // Started before the press that succeeds, so the measured time covers the whole life of the
    // checkmark.
    clock.start();
    card.copyButton()->click();
    EXPECT_TRUE(card.copied());
    QTest::qWait(300);
    card.copyButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !card.copied(); }, 3000));
    // Gone 1.2 s after the first successful press, not after the second.
    EXPECT_LT(clock.elapsed(), CaptureCard::copiedMilliseconds + 250);
    // The failed press counts as well: one failure and two successes.
    EXPECT_EQ(calls.names.count(QStringLiteral("copy")), 3);
}

TEST(CaptureCardView, ADragOffersTheRedactedPngUnderASafeNameAndNothingWhileScanning)
{
    Calls calls;
    // The name holds slashes, which a file name cannot contain, so the drag has to offer a changed
    // one.
    std::unique_ptr<CaptureItem> item(
        new CaptureItem(CaptureKind::area, picture(Qt::white), QStringLiteral("Capture 1/2/2026"), std::nullopt));
    CaptureCard card(item.get(), calls.actions());
    QByteArray delivered;
    QString deliveredName;
    // The runner takes the place of a real drag, which would block the test, and returns the
    // outcome of the drop: ignored here, copied further down.
    card.dragSource()->setDragRunner([&](QMimeData*, const QPixmap&) { return Qt::IgnoreAction; });
    QTest::mousePress(card.dragSource(), Qt::LeftButton, {}, QPoint(10, 10));
    // The move of 30 pixels each way is well past the distance at which Qt regards a press as a
    // drag.
    QTest::mouseMove(card.dragSource(), QPoint(40, 40));
    QTest::mouseRelease(card.dragSource(), Qt::LeftButton, {}, QPoint(40, 40));
    // A full drag gesture while scanning reaches no action at all, not even the one that announces
    // a drag.
    EXPECT_TRUE(calls.names.isEmpty()) << calls.names.join(',').toStdString();

    item->setRedacted(picture(Qt::black));
    item->setScanState(ScanState::done(1));
    card.dragSource()->setDragRunner([&](QMimeData*, const QPixmap&) { return Qt::CopyAction; });
    QObject::connect(card.dragSource(), &DragOutSource::completed, &card,
        [&](const QString& name, const QUuid&) { deliveredName = name; });
    QTest::mousePress(card.dragSource(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(card.dragSource(), QPoint(40, 40));
    QTest::mouseRelease(card.dragSource(), Qt::LeftButton, {}, QPoint(40, 40));
    ASSERT_FALSE(calls.names.isEmpty());
    // The start is announced before the file is handed over, and the hand-over is the last call,
    // with the same name that the completed signal carried.
    EXPECT_EQ(calls.names.first(), QStringLiteral("beginDrag"));
    EXPECT_FALSE(deliveredName.contains(QLatin1Char('/'))) << deliveredName.toStdString();
    EXPECT_TRUE(deliveredName.endsWith(QStringLiteral(".png")));
    EXPECT_EQ(calls.names.last(), QStringLiteral("drag:") + deliveredName);
}

TEST(RecordingCardView, ShowsTheFirstFrameWithItsDurationAndFollowsTheScan)
{
    struct Duration {
        double seconds;
        const char* label;
    };
    // Seconds are rounded to the nearest whole one: 59.6 becomes 60 and so 1:00, while 0.4 becomes
    // 0. Minutes do not roll over into hours, so 3600 gives 60:00. Negative, NaN and infinite
    // durations fall back to 0:00.
    for (const Duration d : { Duration { 59.6, "1:00" }, { 0.4, "0:00" }, { -3, "0:00" }, { 3600, "60:00" },
             { std::nan(""), "0:00" }, { INFINITY, "0:00" } }) {
        std::unique_ptr<RecordingItem> movie(recording(d.seconds));
        EXPECT_EQ(movie->durationLabel(), QString::fromLatin1(d.label)) << d.seconds;
    }

    Calls calls;
    std::unique_ptr<RecordingItem> movie(recording(75));
    RecordingCard card(movie.get(), calls.actions());
    EXPECT_EQ(card.thumbnail()->badge(), QStringLiteral("1:15"));
    // A single "&" would be drawn as a mnemonic mark under the next letter.
    EXPECT_EQ(card.reviewButton()->text(), QStringLiteral("Review && Redact"));
    // The accessible name is not subject to mnemonics, so it has the single "&" that a user would
    // expect to hear.
    EXPECT_EQ(card.reviewButton()->accessibleName(), QStringLiteral("Review & Redact"));
    EXPECT_EQ(card.thumbnail()->size(), QSize(96, 72));
    EXPECT_EQ(card.note()->text(),
        QStringLiteral("Stored privately by VeilBrook \u2014 pick folder and name when you export."));

    struct Case {
        RecordingScanStatus status;
        QString line;
        bool retry, progress;
        QString help;
    };
    const QString longHelp = QStringLiteral(
        "Open in VeilBrook to review, redact, and export. The scan carries on there \u2014 it is not started again.");
    const QString shortHelp = QStringLiteral("Open in VeilBrook to review, redact, and export.");
    // For a finished scan the last number picks the line: 1 names the regions found, 0 says that
    // nothing was found, and both still ask for a review. The longer help text goes with the
    // running scan alone.
    const std::vector<Case> cases {
        { { RecordingScanStatus::Phase::scanning, 0.4, QStringLiteral("about 5 seconds"), 0 },
            QStringLiteral("Checking every frame \u2014 about 5 seconds left"), false, true, longHelp },
        { { RecordingScanStatus::Phase::done, 1, std::nullopt, 1 },
            QStringLiteral("1 regions detected \u2014 review required"), false, false, shortHelp },
        { { RecordingScanStatus::Phase::done, 1, std::nullopt, 0 },
            QStringLiteral("Scan found nothing \u2014 review required"), false, false, shortHelp },
        { { RecordingScanStatus::Phase::failed, 0, std::nullopt, 0 },
            QStringLiteral("Scan failed \u2014 retry before you review"), true, false, shortHelp },
    };
    for (const Case& c : cases) {
        // One card goes through all the states in turn, so each state must also undo the Retry
        // button or progress bar of the one before it.
        card.setScanStatus(c.status);
        EXPECT_EQ(statusOf(card.status()), c.line);
        EXPECT_EQ(!card.retryButton()->isHidden(), c.retry) << c.line.toStdString();
        EXPECT_EQ(!card.progress()->isHidden(), c.progress) << c.line.toStdString();
        EXPECT_EQ(card.reviewButton()->toolTip(), c.help);
        // Review stays possible in each of these states, even during the scan and after a failed
        // one.
        EXPECT_TRUE(card.reviewButton()->isEnabled());
    }
    // The last case left the card in the failed state, so Retry is on offer when it is pressed
    // here.
    card.reviewButton()->click();
    card.retryButton()->click();
    card.cornerButton()->click();
    EXPECT_EQ(calls.names, QStringList({ "review", "retryScan", "delete" }));

    // A new card shows its recording's own scan from the start.
    std::unique_ptr<RecordingItem> fresh(recording(75));
    // The recording brings its scan along from construction. The card below reads its status from
    // there, with no call to setScanStatus.
    ASSERT_TRUE(fresh->scan);
    RecordingCard following(fresh.get(), calls.actions());
    EXPECT_TRUE(statusOf(following.status()).startsWith(QStringLiteral("Checking every frame \u2014 ")))
        << statusOf(following.status()).toStdString();
    EXPECT_FALSE(following.progress()->isHidden());
    EXPECT_EQ(card.cornerButton()->toolTip(), QStringLiteral("Delete this recording \u2014 the raw file is removed"));
}

TEST(CardPanel, APanelShownAgainStartsAtTheBottomLeftCornerEvenAfterTheUserMovedIt)
{
    CaptureStore store;
    Calls calls;
    CaptureOverlayController controller(store, calls.actions());
    store.add(capture(QStringLiteral("a")));
    QTest::qWait(30);
    QWidget* panel = controller.panel();
    ASSERT_NE(panel, nullptr);
    // Worked out anew at each call, because the corner depends on the screen under the pointer and
    // on the panel's current size, which may still be changing during a wait.
    const auto corner = [&] {
        return PanelPlacement::bottomLeft(PanelPlacement::screenContaining(QCursor::pos()),
            QSizeF(panel->frameGeometry().size()), PanelPlacement::panelInset)
            .toPoint();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->frameGeometry().topLeft() == corner(); }, 2000));

    // The user drags it; a new card keeps it where it was put.
    panel->move(panel->pos() + QPoint(60, -80));
    const QPoint dropped = panel->pos();
    // Lets the move take effect before the next card changes the panel's size.
    QTest::qWait(30);
    store.add(capture(QStringLiteral("b")));
    QTest::qWait(60);
    // Only x is compared, since the panel grows with the new card and its y may change with the
    // height.
    EXPECT_EQ(panel->pos().x(), dropped.x());
    EXPECT_TRUE(controller.anchor()->wasDragged());

    // Hidden and shown again: back at the corner.
    while (!store.items().empty())
        store.remove(store.items().front()->id);
    // Hiding needs its own turn of the event loop. If the next card were added at once, both
    // changes would fall into one sync and the panel would never have been hidden.
    QTest::qWait(30);
    EXPECT_FALSE(panel->isVisible());
    store.add(capture(QStringLiteral("c")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return panel->isVisible() && panel->frameGeometry().topLeft() == corner(); }, 2000))
        << panel->frameGeometry().x() << "," << panel->frameGeometry().y();
    // The mark of a drag is cleared as well, so the panel counts as placed by the program again.
    EXPECT_FALSE(controller.anchor()->wasDragged());
}
