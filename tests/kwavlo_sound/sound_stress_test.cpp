// Streams and worker threads under load: several threads open, play,
// re-prime and release streams while the mixer runs on its own thread, the
// host thread updates, and asynchronous callbacks load and free banks.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>
#include "sound_fixture.h"
#include "sound/kwavlo_async.h"

using namespace KWAV;
using namespace SoundTest;

namespace
{

// The load callback is a plain function that gets just an int, so it reaches the system and the
// bank through these pointers. The test sets both before it adds the callback and removes the
// callback before the system is released.
System *gSystem = nullptr;
const std::vector<uint8_t> *gBank = nullptr;
std::atomic<int> gLoads{0};

// What a load queue does on its thread: open a bank from memory and free it.
KWAV_RESULT loadingCallback(int)
{
    KWAV_CREATESOUNDEXINFO ex = exinfoFor(*gBank);
    const int list[] = {1, 3};
    ex.inclusionlist = list;
    ex.inclusionlistnum = 2;
    Sound *s = nullptr;
    if (gSystem->createSound(reinterpret_cast<const char *>(gBank->data()), KWAV_OPENMEMORY | KWAV_CREATESAMPLE, &ex,
                             &s) == KWAV_OK)
    {
        // A failed load is not counted and the callback still returns KWAV_OK, so the test asks
        // for one success at least.
        gLoads++;
        s->release();
    }
    return KWAV_OK;
}

// Polls with a sleep of 1 ms, up to 2000 times, so it gives up after two seconds or more. An error
// from getOpenState ends the wait at once.
bool waitReady(Sound *s)
{
    for (int i = 0; i < 2000; i++)
    {
        KWAV_OPENSTATE st;
        KWAV_RESULT r = s->getOpenState(&st, nullptr, nullptr);
        if (r != KWAV_OK) return false;
        if (st == KWAV_OPENSTATE_READY || st == KWAV_OPENSTATE_STREAMING) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace

TEST(SoundStreamStress, OpenPlayReprimeReleaseFromSeveralThreads)
{
    System *sys = nullptr;
    ASSERT_EQ(KWAV_OK, System_Create(&sys));
    sys->setOutput(KWAV_OUTPUTTYPE_NOSOUND);
    sys->setDSPBufferSize(256, 2);
    sys->setStreamBufferSize(1024, KWAV_TIMEUNIT_RAWBYTES);
    ASSERT_EQ(KWAV_OK, sys->init(64, KWAVLO_INIT_NORMAL, nullptr));
    gSystem = sys;
    std::vector<uint8_t> bank = fiveSoundBank().build();
    gBank = &bank;
    TempBank file(fiveSoundBank());

    AsyncThread *loader = nullptr;
    ASSERT_EQ(KWAV_OK, AsyncThread::getAsyncThread(1, &loader));
    loader->addCallback(loadingCallback);

    std::atomic<bool> stop{false};
    std::atomic<int> played{0}, reprimed{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; w++)
    {
        // w is copied because the loop goes on changing it; the rest is captured by reference and
        // lives until the joins below.
        workers.emplace_back([&, w] {
            for (int round = 0; round < 12; round++)
            {
                Sound *s = nullptr;
                // Odd rounds open without blocking, so the sound may still be opening here and the
                // next calls race with that.
                KWAV_MODE mode = (round % 2) ? KWAV_NONBLOCKING : 0;
                if (sys->createStream(file.path.c_str(), mode, nullptr, &s) != KWAV_OK) continue;
                SoundI *si = SoundI::fromPublic(s);
                if (w % 2) si->setAsyncThread(w);
                if (waitReady(s))
                {
                    Sound *sub = nullptr;
                    // The remainder keeps the index within the five sounds: worker 3 in round 11
                    // gives 14 % 5 = 4.
                    s->getSubSound((w + round) % 5, &sub);
                    reprimed++;
                    // Fetching a subsound can make the stream busy again, hence the second wait.
                    if (waitReady(s) && sub)
                    {
                        Channel *ch = nullptr;
                        if (sys->playSound(KWAV_CHANNEL_FREE, sub, false, &ch) == KWAV_OK) played++;
                        // Moving a playing stream to another server.
                        if (w >= 2) si->setAsyncThread((w + round) % 5);
                        std::this_thread::sleep_for(std::chrono::milliseconds(3));
                        si->hasChannelPlayed();
                        si->isFileBusy();
                        // Nothing waits for this second re-prime, so the release below can meet it
                        // unfinished.
                        s->getSubSound((w + round + 1) % 5, &sub);
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                }
                s->release();
            }
        });
    }
    std::thread host([&] {
        while (!stop)
        {
            sys->update();
            loader->wakeupThread();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // The host thread runs until the workers are done, since it drives update and wakes the
    // loader. The callback goes next and the system last.
    for (auto &t : workers) t.join();
    stop = true;
    host.join();
    loader->removeCallback(loadingCallback);
    EXPECT_GT(played.load(), 0);
    EXPECT_GT(reprimed.load(), 0);
    EXPECT_GT(gLoads.load(), 0);
    EXPECT_EQ(KWAV_OK, sys->release());
}
