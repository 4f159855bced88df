// The C entries of the 3D and reverb calls, driven from a C source, act as
// the methods: the rendered dry level follows the distance set through them
// and the send set through them feeds the reverb.
#include <gtest/gtest.h>
#include <vector>
#include "kwav.hpp"
#include "kwavlo_analysis.h"
#include "kwavlo_render.h"

using namespace KWAV;
using namespace KWAVTest;

extern "C" {
KWAV_RESULT capiSetScene(KWAV_SYSTEM *system, float wetLevel);
KWAV_RESULT capiPlaceChannel(KWAV_CHANNEL *channel, float distance);
KWAV_RESULT capiZoneRoundTrip(KWAV_SYSTEM *system);
}

TEST(KwavloCApi, ThreeDAndReverbEntriesActAsTheMethods)
{
    std::vector<double> dry, tail;
    for (float distance : {1.0f, 10.0f})
    {
        RenderSystem r;
        ASSERT_EQ(KWAV_OK, capiSetScene(r.system(), 0.0f));
        std::vector<float> burst(48000, 0.0f);
        for (size_t i = 0; i < 2400; i++)
            burst[i] = (i % 7 < 3) ? 0.5f : -0.5f;
        Channel *ch = r.playSamples(burst, 1, 48000, true);
        ASSERT_EQ(KWAV_OK, ch->setMode(KWAV_3D | KWAV_3D_LOGROLLOFF));
        ASSERT_EQ(KWAV_OK, capiPlaceChannel(ch, distance));
        ch->setPaused(false);
        r.renderTo(24000);
        dry.push_back(rms(r.channel(0), 0, 300)); // before the first reflection
        tail.push_back(rms(r.channel(0), 2400 + 4800, 9600));
    }
    EXPECT_NEAR(dry[1] / dry[0], 0.1, 0.005) << "log rolloff at ten times the minimum distance";
    EXPECT_GT(tail[0], 1e-3) << "the send reaches the reverb";
    EXPECT_NEAR(tail[1] / tail[0], 1.0, 0.03) << "rolloff factor 0: the send keeps its level";
}

TEST(KwavloCApi, ZoneLifeAndNullObjects)
{
    RenderSystem r;
    EXPECT_EQ(KWAV_OK, capiZoneRoundTrip(r.system()));
    float f = 0.0f;
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_System_Get3DSettings(nullptr, &f, &f, &f));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_Channel_Set3DSpread(nullptr, 90.0f));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_Reverb_Release(nullptr));
    int active = 0;
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_Reverb_GetActive(nullptr, &active));
}
