// The real-time mixer thread against host-thread calls: plays, stops, steals,
// parameter changes, group moves and callback delivery at the same time.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>
#include "api/kwavlo_systemi.h"
#include "kwav.hpp"

using namespace KWAV;

namespace
{

std::atomic<int> gCallbacks{0};
std::atomic<int> gOffThread{0};
// Written once before the host threads start and only read afterwards, so it needs no atomic.
std::thread::id  gHostThread;

KWAV_RESULT countSync(KWAV_CHANNEL *channel, KWAV_CHANNEL_CALLBACKTYPE, void *, void *)
{
    void *ud = nullptr;
    // The value is not used. The call is there because it enters the library again from inside a
    // callback, which must not deadlock.
    KWAV_Channel_GetUserData(channel, &ud);
    gCallbacks.fetch_add(1);
    if (std::this_thread::get_id() != gHostThread)
        gOffThread.fetch_add(1); // callbacks belong to the thread that calls update
    return KWAV_OK;
}

} // namespace

TEST(KwavloMixerStress, HostCallsWhileTheMixerThreadRuns)
{
    System *sys = nullptr;
    ASSERT_EQ(System_Create(&sys), KWAV_OK);
    sys->setOutput(KWAV_OUTPUTTYPE_NOSOUND);
    sys->setDSPBufferSize(64, 2);
    ASSERT_EQ(sys->init(16, KWAVLO_INIT_NORMAL, nullptr), KWAV_OK);
    // The sources below point into data and sync without owning them, so both vectors have to
    // outlive the system's release at the end.
    std::vector<float>    data(2000, 0.25f);
    std::vector<uint32_t> sync = {0, 500, 1500};
    ChannelGroup         *groups[3] = {};
    for (ChannelGroup *&g : groups)
        sys->createChannelGroup(nullptr, &g);
    groups[0]->addGroup(groups[1]);
    DSP *osc = nullptr;
    sys->createDSPByType(KWAV_DSP_TYPE_OSCILLATOR, &osc);
    groups[2]->addDSP(osc);

    gHostThread = std::this_thread::get_id();
    std::atomic<bool> stop{false};
    auto              host = [&](int seed) {
        uint32_t               x = static_cast<uint32_t>(seed);
        std::vector<Channel *> mine;
        while (!stop.load())
        {
            // A linear congruential generator; unsigned overflow wraps by definition. Seed 1 gives
            // 2745024, whose upper bits are 41, and 41 % 8 = 1 means a play. Each thread's
            // sequence repeats from run to run, the interleaving does not.
            x = x * 214013u + 2531011u;
            const int op = static_cast<int>((x >> 16) % 8);
            if (op < 3 || mine.empty())
            {
                VoiceSource src;
                src.channels = 1;
                src.rate = 48000;
                src.length = static_cast<uint32_t>(data.size());
                src.loopEnd = src.length;
                src.data = data.data();
                src.type = VOICE_SAMPLE_FLOAT;
                src.syncFrames = sync.data();
                src.numSyncPoints = static_cast<uint32_t>(sync.size());
                src.mode = (x & 0x100) ? KWAV_LOOP_NORMAL : KWAV_LOOP_OFF;
                Channel *ch = nullptr;
                // Started paused, so that the callback is in place before the sync point at frame
                // 0 is reached.
                if (SystemI::fromPublic(sys)->playSource(KWAV_CHANNEL_FREE, src, true, &ch) == KWAV_OK)
                {
                    ch->setCallback(countSync);
                    ch->setUserData(ch);
                    ch->setChannelGroup(groups[(x >> 9) % 3]);
                    ch->setPaused(false);
                    mine.push_back(ch);
                }
            }
            else
            {
                // The branch above guarantees that mine is not empty. The handle may belong to a
                // channel that has ended or been stolen; such calls are part of the load, so their
                // results are ignored.
                Channel *ch = mine[(x >> 12) % mine.size()];
                switch (op)
                {
                case 3: ch->setVolume(static_cast<float>((x >> 20) % 100) / 100.0f); break;
                case 4: ch->setFrequency(24000.0f + static_cast<float>((x >> 18) % 48000)); break;
                case 5: ch->setPaused((x >> 21) & 1); break;
                case 6: ch->setPan(static_cast<float>((x >> 19) % 200) / 100.0f - 1.0f); break;
                default: ch->stop(); break;
                }
                if (mine.size() > 64)
                    mine.erase(mine.begin());
            }
        }
    };
    // The event system calls the library from the host thread; a second
    // host thread doubles the pressure on the one lock.
    std::thread a(host, 1), b(host, 2);
    const auto  until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    while (std::chrono::steady_clock::now() < until)
    {
        // Callbacks are counted as belonging to this thread, so update is called here and never
        // from the two host threads.
        sys->update();
        groups[1]->setVolume(0.5f);
        groups[0]->setPitch(1.25f);
        groups[2]->setMute(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop.store(true);
    // The threads use locals of this test by reference, so they must have ended before those go
    // away. The update after the joins delivers callbacks still waiting.
    a.join();
    b.join();
    sys->update();
    unsigned int hi, lo;
    sys->getDSPClock(&hi, &lo);
    // The clock has moved although no call here renders a block, so the mixer thread did run.
    EXPECT_GT(lo, 0u);
    EXPECT_GT(gCallbacks.load(), 0);
    EXPECT_EQ(gOffThread.load(), 0);
    osc->release();
    groups[1]->release();
    EXPECT_EQ(sys->release(), KWAV_OK);
}
