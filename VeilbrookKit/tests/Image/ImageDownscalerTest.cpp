/*
 * Checks thumbnail sizes, and the inputs that come back unchanged or give no image.
 */
#include "VeilbrookKit/ImageDownscaler.h"

#include "Support/ImageFakesSupport.h"

#include <gtest/gtest.h>

using namespace veilbrook;
using veilbrook::testing::blankImage;

TEST(ImageDownscaler, ScalesTheLongerSideToTheMaximum)
{
    EXPECT_EQ(ImageDownscaler::thumbnail(blankImage(4000, 3000), 1000)->size(), QSize(1000, 750));
    // The shorter side is 2 * 2 / 3 = 1.33 here, which comes out as 1.
    EXPECT_EQ(ImageDownscaler::thumbnail(blankImage(3, 2), 2)->size(), QSize(2, 1));
    const QImage fits = blankImage(500, 400);
    EXPECT_EQ(ImageDownscaler::thumbnail(fits, 500)->cacheKey(), fits.cacheKey());
    EXPECT_FALSE(ImageDownscaler::thumbnail(fits, 0));
    EXPECT_FALSE(ImageDownscaler::thumbnail(QImage(), 100));
}
