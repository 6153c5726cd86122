#include "VeilbrookPlatform/DataDetector.h"

#include "VeilbrookPlatform/Error.h"

#include <gtest/gtest.h>

#include <thread>

namespace veilbrook {
namespace {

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
    for (size_t i = 1; i < found.size(); ++i)
        EXPECT_LE(found[i - 1].end(), found[i].start);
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
