/*
 * Checks the list of recent captures and recordings, and the rules of the items in it. The store
 * owns what is added, lists the newest first and keeps five cards, but lets the list grow rather
 * than drop a running scan. Removed items are deleted through the event loop, so the tests flush
 * deferred deletions before they look at what is left. The last tests cover when an item may be
 * shared, how durations are written and how source names are parsed.
 */
#include "Capture/CaptureStore.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {
// The item has no owner yet: the caller hands it to a store or deletes it.
CaptureItem* capture(ScanState state)
{
    auto* item = new CaptureItem(CaptureKind::area, QImage(4, 4, QImage::Format_RGBA8888_Premultiplied), "Capture", {});
    item->setScanState(state);
    return item;
}
} // namespace

TEST(CaptureStore, KeepsFiveNewestAndEvictsTheOldestFinishedOrFailed)
{
    CaptureStore store;
    std::vector<CaptureItem*> added;
    for (int i = 0; i < 5; ++i) {
        added.push_back(capture(i == 0 ? ScanState::failed() : ScanState::done(i)));
        store.add(added.back());
    }
    auto* sixth = capture(ScanState::scanning());
    store.add(sixth);
    ASSERT_EQ(store.items().size(), 5u);
    EXPECT_EQ(store.items().front(), sixth);
    // This still reads the evicted card's id, so eviction must not delete the card on the spot.
    EXPECT_EQ(store.item(added[0]->id), nullptr); // the failed one counts as finished
    EXPECT_EQ(store.items().back(), added[1]);
}

TEST(CaptureStore, NeverEvictsRunningScans)
{
    CaptureStore store;
    for (int i = 0; i < 6; ++i)
        store.add(capture(ScanState::scanning()));
    EXPECT_EQ(store.items().size(), 6u);
    // Seven cards are added in all and two of them are finished, so the last add leaves five: one
    // call to add may have to make up for more than one card.
    store.items().back()->setScanState(ScanState::done(0));
    store.items()[3]->setScanState(ScanState::done(0));
    store.add(capture(ScanState::scanning()));
    EXPECT_EQ(store.items().size(), 5u);
}

TEST(CaptureStore, RemovalAndLookupOfUnknownIdentifiersChangeNothing)
{
    CaptureStore store;
    store.add(capture(ScanState::done(1)));
    // The spy starts after the add, so it counts only signals from the removals below.
    QSignalSpy spy(&store, &CaptureStore::itemsChanged);
    store.remove(QUuid::createUuid());
    store.removeRecording(QUuid::createUuid());
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(store.item(QUuid::createUuid()), nullptr);
    EXPECT_EQ(store.recording(QUuid::createUuid()), nullptr);
}

// Removing any card but the oldest once freed the oldest and kept it listed,
// so the next capture's panel rebuild read freed memory.
TEST(CaptureStore, RemovingAnyCardFreesThatCardAloneAndKeepsTheOthersInOrder)
{
    // Index 0 is the newest card and 2 the oldest, so each position is removed once from a fresh
    // store.
    for (int removed = 0; removed < 3; ++removed) {
        SCOPED_TRACE(removed);
        CaptureStore store;
        // A QPointer turns null when its object is deleted, which shows what was freed without
        // touching freed memory.
        std::vector<QPointer<CaptureItem>> cards;
        std::vector<QPointer<RecordingItem>> recordings;
        for (int i = 0; i < 3; ++i) {
            auto* item = capture(ScanState::done(i));
            store.add(item);
            cards.insert(cards.begin(), item);
            auto* recording = new RecordingItem(QUrl::fromLocalFile("/tmp/raw.mov"), 1.0, QImage(), "Recording", {});
            store.insertRecording(recording);
            recordings.insert(recordings.begin(), recording);
        }
        store.remove(cards[removed]->id);
        store.removeRecording(recordings[removed]->id);
        // No event loop runs here, so the deletions would otherwise stay pending and the removed
        // items would still look alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::vector<CaptureItem*> keptCards;
        std::vector<RecordingItem*> keptRecordings;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(cards[i].isNull(), i == removed);
            EXPECT_EQ(recordings[i].isNull(), i == removed);
            if (i != removed) {
                keptCards.push_back(cards[i]);
                keptRecordings.push_back(recordings[i]);
            }
        }
        EXPECT_EQ(store.items(), keptCards);
        EXPECT_EQ(store.recordings(), keptRecordings);
        // Adding a card and then reading every name touches each listed item, which a freed one
        // left in the list would not survive unnoticed.
        store.add(capture(ScanState::scanning()));
        for (CaptureItem* item : store.items())
            EXPECT_FALSE(item->name.isEmpty());
    }
}

// A redacted picture alone is not enough: the PNG stays empty while scanning and after a failure,
// and appears once the state is done.
TEST(CaptureItem, ShareablePngOnlyAfterAFinishedScan)
{
    auto* item = capture(ScanState::scanning());
    QImage redacted(4, 4, QImage::Format_RGBA8888_Premultiplied);
    redacted.fill(Qt::black);
    item->setRedacted(redacted);
    EXPECT_FALSE(item->shareablePNGData());
    item->setScanState(ScanState::failed());
    EXPECT_FALSE(item->shareablePNGData());
    item->setScanState(ScanState::done(2));
    ASSERT_TRUE(item->shareablePNGData());
    EXPECT_TRUE(item->shareablePNGData()->startsWith("\x89PNG"));
    QSignalSpy spy(item, &CaptureItem::scanStateChanged);
    // Setting an equal state again must not emit the signal.
    item->setScanState(ScanState::done(2));
    EXPECT_EQ(spy.count(), 0);
    delete item;
}

// Seconds are rounded before they are split into minutes, so 59.5 becomes 60 and reads "1:00", not
// "0:60". Negative lengths count as zero, and an hour stays as 60 minutes.
TEST(RecordingItem, DurationLabelRoundsAndNeverSplitsHours)
{
    const std::pair<double, const char*> rows[]
        = { { 0, "0:00" }, { -3, "0:00" }, { 59.5, "1:00" }, { 61.4, "1:01" }, { 3600, "60:00" } };
    for (const auto& [seconds, label] : rows)
        EXPECT_EQ(RecordingItem(QUrl(), seconds, QImage(), "r", {}).durationLabel(), label) << seconds;
}

// Raw names match by exact case and spelling, so "Area" and "full screen" give no kind.
TEST(RedactionSource, KindsParseExactly)
{
    EXPECT_EQ(fromRawValue<RedactionSource::Kind>("fullscreen"), RedactionSource::Kind::fullscreen);
    EXPECT_FALSE(fromRawValue<RedactionSource::Kind>("Area"));
    EXPECT_FALSE(fromRawValue<RedactionSource::Kind>("full screen"));
    EXPECT_EQ(rawValue(redactionSourceKind(CaptureKind::scrolling)), "scrolling");
}
