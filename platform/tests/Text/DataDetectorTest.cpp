/*
 * Checks the detector as a caller sees it: a mask of kinds goes into the constructor, and
 * matches() turns a text into spans with a kind and, for links, a URL. Expected spans are cut back
 * out of the text by start and length, so a span that is off by one unit fails. One test goes
 * below the detector to the step that settles overlaps and compares it with a slow, plain model on
 * random lists. Another shares one const detector between threads.
 */
#include "VeilbrookPlatform/DataDetector.h"

#include "Text/MatchOverlaps.h"
#include "VeilbrookPlatform/Error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

namespace veilbrook {
namespace {

// A single unknown bit refuses the whole mask, even beside a valid kind. The bit of value 1 is
// unknown because allTypes, 2104 = 2048 + 32 + 16 + 8, doesn't contain it.
TEST(DataDetector, RefusesAnEmptyOrUnknownSetOfKinds)
{
    EXPECT_THROW(DataDetector(0), Error);
    EXPECT_THROW(DataDetector(DataDetector::date | 1), Error);
    EXPECT_NO_THROW(DataDetector { DataDetector::allTypes });
    EXPECT_EQ(DataDetector::allTypes, 2104u);
}

TEST(DataDetector, LooksOnlyForTheRequestedKinds)
{
    const QString text = QStringLiteral("On 4/14/2021 call 618-226-1460 or mail a@b.example.");
    const auto dates = DataDetector(DataDetector::date).matches(text);
    ASSERT_EQ(dates.size(), 1u);
    EXPECT_EQ(dates[0].kind, DataDetectorMatch::Kind::date);
    // The mask names link first, yet the phone number is expected first: results follow the text,
    // not the mask. The date is left out although the same text holds one.
    const auto links = DataDetector(DataDetector::link | DataDetector::phoneNumber).matches(text);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].kind, DataDetectorMatch::Kind::phoneNumber);
    EXPECT_EQ(links[1].kind, DataDetectorMatch::Kind::link);
    EXPECT_EQ(links[1].url, QStringLiteral("mailto:a@b.example"));
}

TEST(DataDetector, MatchesComeInTextOrderWithoutOverlaps)
{
    // The house number run "370 3911" also reads as a phone number; the whole address wins.
    const QString text = QStringLiteral(
        "Date: 1978-04-13 12:20:39\nAddress: 370 3911 Fourth Avenue Suite 697, Mora de Rubielos, Spain 16200\n"
        "Phone: 0496 46 46 70");
    const auto found = DataDetector(DataDetector::allTypes).matches(text);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(text.mid(found[0].start, found[0].length), QStringLiteral("1978-04-13 12:20:39"));
    EXPECT_EQ(text.mid(found[1].start, found[1].length),
        QStringLiteral("370 3911 Fourth Avenue Suite 697, Mora de Rubielos, Spain 16200"));
    EXPECT_EQ(found[1].kind, DataDetectorMatch::Kind::address);
    EXPECT_EQ(text.mid(found[2].start, found[2].length), QStringLiteral("0496 46 46 70"));
    EXPECT_EQ(found[2].kind, DataDetectorMatch::Kind::phoneNumber);
    // Spans are half-open, so a match may end at the very unit where the next one starts.
    for (size_t i = 1; i < found.size(); ++i)
        EXPECT_LE(found[i - 1].end(), found[i].start);
}

// A date written right after a post-office box: its day-and-month reading loses to the box, and the date its
// month opens is found on its own. Both leave the text as what they are.
TEST(DataDetector, ADateRightAfterABoxNumberIsFoundWhole)
{
    // "PO Box 12" covers units 8 to 17, "12 March" 15 to 23 and "March 4, 1961" 18 to 31. The
    // middle reading has 8 units and overlaps both neighbours, which have 9 and 13, so dropping it
    // leaves the two that don't touch each other.
    const QString text = QStringLiteral("Mail to PO Box 12 March 4, 1961 please");
    const auto found = DataDetector(DataDetector::allTypes).matches(text);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(text.mid(found[0].start, found[0].length), QStringLiteral("PO Box 12"));
    EXPECT_EQ(found[0].kind, DataDetectorMatch::Kind::address);
    EXPECT_EQ(text.mid(found[1].start, found[1].length), QStringLiteral("March 4, 1961"));
    EXPECT_EQ(found[1].kind, DataDetectorMatch::Kind::date);
}

// Settling overlaps one group of overlapping matches at a time must keep what
// one greedy pass over all matches keeps: longest first, then by kind, then in
// the order found, each claiming its units.
TEST(DataDetector, OverlapsAreSettledAsOneGreedyPassWould)
{
    using Kind = DataDetectorMatch::Kind;
    const Kind kinds[] = { Kind::address, Kind::phoneNumber, Kind::date, Kind::link };
    // The lower rank wins between matches of equal length: link, date, phone number, address.
    auto rank = [](Kind k) { return k == Kind::link ? 0 : k == Kind::date ? 1 : k == Kind::phoneNumber ? 2 : 3; };
    auto reference = [&](const std::vector<DataDetectorMatch>& all) {
        std::vector<std::size_t> order;
        // A match without units can't claim any, so it is left out here; the random lengths below
        // include 0.
        for (std::size_t k = 0; k < all.size(); ++k)
            if (all[k].length > 0)
                order.push_back(k);
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            if (all[a].length != all[b].length)
                return all[a].length > all[b].length;
            if (rank(all[a].kind) != rank(all[b].kind))
                return rank(all[a].kind) < rank(all[b].kind);
            // The index as last key leaves no two entries equal, so the result doesn't depend on
            // std::sort, which keeps no order among equals.
            return a < b;
        });
        // One flag for each text unit. Starts reach 59 and lengths 11, so no end goes past 70.
        std::vector<bool> taken(200, false);
        std::vector<DataDetectorMatch> kept;
        for (const std::size_t k : order) {
            const auto first = taken.begin() + all[k].start;
            const auto last = taken.begin() + all[k].end();
            // One taken unit drops the whole match; nothing is trimmed. With 5 to 12 kept, a match
            // from 10 to 13 goes, even though unit 12 is free.
            if (std::find(first, last, true) != last)
                continue;
            std::fill(first, last, true);
            kept.push_back(all[k]);
        }
        // Kept matches are non-empty and share no unit, so their starts differ and need no second
        // key.
        std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
        return kept;
    };
    // The fixed seed gives the same rounds on each run, so the round number printed on failure is
    // enough to find the lists again.
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        // Up to four recognizers' lists, most of them by start, some not;
        // short spans over a short text make chains of overlaps and ties.
        std::vector<DataDetectorMatch> all;
        // Holds, for each list, the index just past its last match in all. Lists of 3, 0 and 2
        // matches give 3, 3, 5; an empty list repeats the end before it.
        std::vector<std::size_t> ends;
        const int lists = 1 + int(random() % 4);
        for (int list = 0; list < lists; ++list) {
            const std::size_t from = all.size();
            const int count = int(random() % 6);
            for (int i = 0; i < count; ++i) {
                DataDetectorMatch m;
                m.kind = kinds[random() % 4];
                m.start = qsizetype(random() % 60);
                m.length = qsizetype(random() % 12);
                all.push_back(m);
            }
            // About one list in four keeps its random order. The sort touches only the list just
            // added, from its first index on, so the ranges described by ends stay valid.
            if (random() % 4 != 0)
                std::stable_sort(all.begin() + qsizetype(from), all.end(),
                    [](const auto& a, const auto& b) { return a.start < b.start; });
            ends.push_back(all.size());
        }
        ASSERT_EQ(detect::withoutOverlaps(all, ends), reference(all)) << "round " << round;
    }
}

TEST(DataDetector, ConcurrentCallsOnOneDetectorAgree)
{
    const QString text
        = QStringLiteral("Seen Tuesday, 3 March 2020 at 217 Lovers Lane, Springfield, IL 62704; call (217) 555-0134, "
                         "mail ann@example.org or see www.example.org/a.");
    const DataDetector detector(DataDetector::allTypes);
    const auto expected = detector.matches(text);
    ASSERT_EQ(expected.size(), 5u);
    std::vector<std::vector<DataDetectorMatch>> results(4);
    std::vector<std::thread> threads;
    // Each thread writes only its own element of results, which has its full size before the first
    // thread starts, so no lock is needed. The index is captured by value because the loop goes on
    // changing it. The results are read only after all threads are joined.
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 20; ++k)
                results[i] = detector.matches(text);
        });
    for (std::thread& t : threads)
        t.join();
    for (const auto& r : results)
        EXPECT_EQ(r, expected);
}

TEST(DataDetector, EmptyTextHasNoMatches)
{
    EXPECT_TRUE(DataDetector(DataDetector::allTypes).matches(QString()).empty());
}

} // namespace
} // namespace veilbrook
