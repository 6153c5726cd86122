/*
 * Checks that DetectedEntity::newId gives random version 4 UUIDs that do not repeat, either within
 * one thread or between threads.
 */
#include "VeilbrookKit/DetectedEntity.h"

#include <QSet>

#include <gtest/gtest.h>

#include <thread>

using namespace veilbrook;

TEST(DetectedEntityIdTest, FreshIdsAreRandomVersionFourAndNeverRepeat)
{
    QSet<QUuid> seen;
    for (int i = 0; i < 10000; ++i) {
        const QUuid id = DetectedEntity::newId();
        ASSERT_EQ(id.version(), QUuid::Random);
        ASSERT_EQ(id.variant(), QUuid::DCE);
        ASSERT_FALSE(seen.contains(id));
        seen.insert(id);
    }
}

TEST(DetectedEntityIdTest, ThreadsDrawDifferentIds)
{
    QUuid other[2];
    // Each thread writes only its own array element, and both are joined before the values are
    // read.
    std::thread a([&] { other[0] = DetectedEntity::newId(); });
    std::thread b([&] { other[1] = DetectedEntity::newId(); });
    a.join();
    b.join();
    EXPECT_NE(other[0], other[1]);
    EXPECT_NE(other[0], DetectedEntity::newId());
}
