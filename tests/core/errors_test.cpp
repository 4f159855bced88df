/*
 * Checks that result codes translate to their own spelling.
 */
#include <gtest/gtest.h>
#include "kwav_errors.h"

TEST(ErrorNames, KnownAndUnknownCodes)
{
    EXPECT_STREQ(KWAV_ErrorName(KWAV_OK), "KWAV_OK");
    EXPECT_STREQ(KWAV_ErrorName(KWAV_ERR_BAD_DATA), "KWAV_ERR_BAD_DATA");
    EXPECT_STREQ(KWAV_ErrorName(KWAV_ERR_NO_MUSIC_CALLBACK), "KWAV_ERR_NO_MUSIC_CALLBACK");
    // A code without a name yields fixed text, not null.
    EXPECT_STREQ(KWAV_ErrorName(static_cast<KWAV_RESULT>(2)), "unknown");
}
