// The real-time mixer thread against host-thread 3D, reverb and effect calls.
#include <gtest/gtest.h>
#include <chrono>
#include <thread>
#include <vector>
#include "api/kwavlo_systemi.h"
#include "kwav.hpp"

using namespace KWAV;

// Runs 300 ms of host calls against a running mixer whose blocks are only 64 samples long, so the
// two sides meet often. Each round tries to start a looping 3D voice, moves the voices it still
// holds, then changes listeners, room reverb, a short-lived reverb zone and the group's echo
// before calling update. Most results go unchecked: the test asks that the calls return and that
// more than ten rounds finish, not how the output sounds.
TEST(KwavloSpatialStress, HostMovesSourcesListenersZonesAndEffectsWhileTheMixerRuns)
{
    System *sys = nullptr;
    ASSERT_EQ(System_Create(&sys), KWAV_OK);
    sys->setOutput(KWAV_OUTPUTTYPE_NOSOUND);
    sys->setDSPBufferSize(64, 2);
    ASSERT_EQ(sys->init(16, KWAVLO_INIT_OCCLUSION_CALLBACK, nullptr), KWAV_OK);
    // A sawtooth with a period of 100 samples; 4000 samples hold 40 whole periods, so the loop has
    // no jump. The voices point into this vector, so it must outlive the system released at the
    // end.
    std::vector<float> data(4000);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (i % 100) / 100.0f - 0.5f;
    KWAV_REVERB_PROPERTIES room{};
    room.sizeScale = 1.0f;
    room.decayTime = 0.5f;
    room.hfDecayRatio = 0.5f;
    room.hfReference = 4000.0f;
    room.earlyLevel = -1000;
    room.earlyDelay = 0.01f;
    room.lateDelay = 0.01f;
    ChannelGroup *g = nullptr;
    sys->createChannelGroup("fx", &g);
    DSP *echo = nullptr;
    sys->createDSPByType(KWAV_DSP_TYPE_ECHO, &echo);
    g->addDSP(echo);
    DSP *head = nullptr;
    g->getDSPHead(&head);
    std::vector<Channel *> chans;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    int        round = 0;
    while (std::chrono::steady_clock::now() < deadline)
    {
        round++;
        VoiceSource src;
        src.channels = 1;
        src.rate = 48000;
        src.length = static_cast<uint32_t>(data.size());
        src.loopEnd = src.length;
        src.data = data.data();
        src.type = VOICE_SAMPLE_FLOAT;
        src.mode = KWAV_LOOP_NORMAL | KWAV_3D | KWAV_3D_LINEARROLLOFF;
        Channel *ch = nullptr;
        if (SystemI::fromPublic(sys)->playSource(KWAV_CHANNEL_FREE, src, false, &ch) == KWAV_OK)
        {
            ch->setCallback([](KWAV_CHANNEL *, KWAV_CHANNEL_CALLBACKTYPE, void *d1, void *) -> KWAV_RESULT {
                if (d1)
                    *static_cast<float *>(d1) = 0.1f;
                return KWAV_OK;
            });
            ch->set3DDistanceFilter(round & 1, 0.5f, 2000.0f);
            if (round % 3 == 0)
                ch->setChannelGroup(g);
            // The mask alternates between 0x20 on odd rounds and 0x10 on even ones. Every fourth
            // round names the group's head unit, so head goes only with 0x10.
            const KWAV_REVERB_CHANNELPROPERTIES send{0, -300, 0x10u << (round % 2), round % 4 ? nullptr : head};
            ch->setReverbProperties(&send);
            chans.push_back(ch);
        }
        for (Channel *c : chans)
        {
            const KWAV_VECTOR p{static_cast<float>(round % 17) - 8.0f, 0.0f, 3.0f}, v{1.0f, 0.0f, -2.0f};
            c->set3DAttributes(&p, &v);
            c->set3DSpread(static_cast<float>(round % 360));
        }
        const KWAV_VECTOR lp{0.0f, 0.0f, static_cast<float>(round % 7)};
        // The position is set before the count. In round 3 listener 3 moves while three listeners
        // are active, and the next call brings it in.
        sys->set3DListenerAttributes(round % 4, &lp, nullptr, nullptr, nullptr);
        sys->set3DNumListeners(1 + round % 4);
        room.instance = round % 2;
        room.wetLevel = round % 5 ? -200 : -10000;
        sys->setReverbProperties(&room);
        Reverb *zone = nullptr;
        if (sys->createReverb(&zone) == KWAV_OK)
        {
            const KWAV_VECTOR at{0, 0, 0};
            zone->set3DAttributes(&at, 1.0f, 10.0f);
            zone->setProperties(&room);
        }
        g->set3DOcclusion(0.2f, 0.3f);
        echo->setParameter(0, static_cast<float>(10 + round % 300));
        if (round % 5 == 0)
            head->disconnectAll(false, true);
        sys->update();
        if (zone)
            zone->release();
        // The oldest voice goes once 13 are held, so a round ends with at most 12 of the 16
        // channels given to init. Erasing the pointer keeps later rounds from moving a stopped
        // voice.
        if (chans.size() > 12)
        {
            chans.front()->stop();
            chans.erase(chans.begin());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(round, 10);
    echo->release();
    sys->release();
}
