/*
 * Counts change signals with spies to pin down which writes to the router are announced. Stitch
 * and glossary requests are announced on each write, so asking twice for the same thing reaches
 * the listeners twice. The video load request is announced only when the stored value really
 * changes.
 */
#include "Foundation/AppRouter.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace veilbrook;

TEST(AppRouter, EveryPostNotifiesEvenWithEqualPayloads)
{
    AppRouter router;
    QSignalSpy stitch(&router, &AppRouter::stitchRequestChanged);
    router.setStitchRequest(CommandToken {});
    router.setStitchRequest(CommandToken {});
    EXPECT_EQ(stitch.count(), 2);

    QSignalSpy glossary(&router, &AppRouter::glossaryRequestChanged);
    router.setGlossaryRequest(GlossaryRequest { .term = "ssn" });
    router.setGlossaryRequest(GlossaryRequest { .term = "ssn" });
    EXPECT_EQ(glossary.count(), 2);
}

TEST(AppRouter, EqualWritesAreSilent)
{
    AppRouter router;
    QSignalSpy video(&router, &AppRouter::loadVideoRequestChanged);
    router.setLoadVideoRequest(std::nullopt); // empty over empty
    EXPECT_EQ(video.count(), 0);

    // An empty list is a valid request, distinct from no request.
    router.setLoadVideoRequest(LoadVideoRequest {});
    // Asserted, not just expected, because the next line dereferences the optional.
    ASSERT_TRUE(router.loadVideoRequest());
    EXPECT_TRUE(router.loadVideoRequest()->urls.isEmpty());
    EXPECT_EQ(video.count(), 1);

    const auto same = *router.loadVideoRequest();
    router.setLoadVideoRequest(same); // the very record again
    EXPECT_EQ(video.count(), 1);
    // Going from an empty list back to no request counts as a change, which makes the second
    // signal.
    router.setLoadVideoRequest(std::nullopt);
    EXPECT_EQ(video.count(), 2);
}
