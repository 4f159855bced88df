// The change queue between host threads and the mixer, and the channel and
// group calls that use it: changes arrive in each thread's order (also through
// the overflow), setters never wait for a block, stale handles are answered
// at once, and queries see what the host set.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>
#include "api/kwavlo_systemi.h"
#include "core/kwavlo_changequeue.h"
#include "kwav.hpp"
#include "kwavlo_analysis.h"
#include "kwavlo_render.h"

using namespace KWAV;
using KWAVTest::RenderSystem;

namespace
{

Change numbered(uint32_t producer, uint32_t n)
{
    Change c{};
    c.kind = CHANGE_VOICE_VOLUME;
    c.slot = producer;
    c.generation = n;
    return c;
}

// Takes everything queued and checks that each producer's numbers rise by one.
struct OrderCheck
{
    std::vector<uint32_t> next;
    uint64_t              taken = 0;
    bool                  inOrder = true;
    std::string           firstFault;
    explicit OrderCheck(int producers) : next(producers, 0) {}
    void operator()(const Change &c)
    {
        if (inOrder && c.generation != next[c.slot])
            firstFault = "producer " + std::to_string(c.slot) + ": change " + std::to_string(c.generation) +
                         " where " + std::to_string(next[c.slot]) + " was due";
        inOrder = inOrder && c.generation == next[c.slot];
        next[c.slot] = c.generation + 1;
        taken++;
    }
};

// `producers` threads push `perProducer` changes each, made by `make`,
// while this thread takes them as the mixer would.
template <class Take>
void produceAndTake(ChangeQueue &q, int producers, uint32_t perProducer, Change (*make)(uint32_t, uint32_t),
                    const OrderCheck &check, Take &&take)
{
    std::atomic<int>         done{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; p++)
        threads.emplace_back([&, p] {
            for (uint32_t n = 0; n < perProducer; n++)
                q.push(make(static_cast<uint32_t>(p), n));
            done.fetch_add(1);
        });
    // The taker holds off until the ring has spilled, so the overflow is
    // used however fast it would take; from then on both run side by side.
    while (q.overflowed() == 0 && done.load() < producers)
        std::this_thread::yield();
    while (done.load() < producers || check.taken < uint64_t(producers) * perProducer)
    {
        q.drain(take);
        if (done.load() == producers && check.taken < uint64_t(producers) * perProducer)
            std::this_thread::yield();
    }
    for (std::thread &t : threads)
        t.join();
}

} // namespace

TEST(ChangeQueue, KeepsOrderThroughTheOverflowAndTakesItOnceTheRingIsEmpty)
{
    ChangeQueue q;
    ASSERT_TRUE(q.init(64));
    // Far more than the ring holds, with nothing taken: the rest overflows.
    for (uint32_t n = 0; n < 1000; n++)
        ASSERT_TRUE(q.push(numbered(0, n)));
    EXPECT_EQ(q.overflowed(), 1000u - 64u);
    // While the overflow holds changes, new ones queue behind them.
    OrderCheck check(1);
    q.drain(check);
    EXPECT_EQ(check.taken, 1000u);
    for (uint32_t n = 1000; n < 1010; n++)
        q.push(numbered(0, n));
    q.drain(check);
    EXPECT_EQ(check.taken, 1010u);
    EXPECT_TRUE(check.inOrder);
    EXPECT_EQ(q.overflowed(), 1000u - 64u) << "the ring is used again once the overflow is taken";
    // Before a group is freed, everything is taken, the overflow too.
    for (uint32_t n = 1010; n < 1500; n++)
        q.push(numbered(0, n));
    q.drainAll(check);
    EXPECT_EQ(check.taken, 1500u);
    EXPECT_TRUE(check.inOrder);
}

TEST(ChangeQueueStress, ManyProducersOneTakerEachProducersOrderHolds)
{
    ChangeQueue q;
    ASSERT_TRUE(q.init(256)); // small, so the overflow is used under load
    const int      producers = 4;
    const uint32_t perProducer = 50000;
    OrderCheck     check(producers);
    produceAndTake(q, producers, perProducer, numbered, check, [&](const Change &c) { check(c); });
    EXPECT_TRUE(check.inOrder) << check.firstFault;
    EXPECT_EQ(check.taken, uint64_t(producers) * perProducer);
    EXPECT_GT(q.overflowed(), 0u) << "the test should reach the overflow";
}

namespace
{

// Every third change carries several values (and a clock), the others one:
// records of one and of several cells interleave, wrap round the ring's end
// and overflow, and come back whole.
Change mixed(uint32_t producer, uint32_t n)
{
    Change c = numbered(producer, n);
    if (n % 3 == 1)
    {
        c.kind = CHANGE_VOICE_SPEAKER_MIX;
        for (int i = 0; i < 8; i++)
            c.values[i] = static_cast<float>(n) + 0.125f * static_cast<float>(i);
        c.values[2] = -0.0f; // the sign of a zero survives too
    }
    else if (n % 3 == 2)
    {
        // A word and a value, as a unit parameter carries; with flags it no
        // longer fits a head and one cell.
        c.kind = CHANGE_VOICE_START_DELAY;
        c.clock = (static_cast<uint64_t>(n) << 32) | 0x9u;
        c.value = static_cast<float>(n) * 0.25f;
        if (n % 4 == 0)
            c.flags = 3;
    }
    else
        c.value = static_cast<float>(n) * 0.5f;
    return c;
}

bool sameAsMixed(const Change &c)
{
    const Change want = mixed(c.slot, c.generation);
    if (c.kind != want.kind || c.value != want.value || c.flags != want.flags)
        return false;
    if (want.kind == CHANGE_VOICE_START_DELAY)
        return c.clock == want.clock;
    return std::memcmp(c.values, want.values, sizeof(c.values)) == 0;
}

} // namespace

TEST(ChangeQueue, ChangesOfOneAndOfSeveralValuesComeBackWholeInOrder)
{
    ChangeQueue q;
    ASSERT_TRUE(q.init(64));
    OrderCheck check(2);
    bool whole = true;
    // Taken now and then, so that the ring wraps many times with records
    // of several cells across its end.
    for (uint32_t n = 0; n < 2000; n++)
    {
        ASSERT_TRUE(q.push(mixed(n % 2, n / 2)));
        if (n % 37 == 0)
            q.drain([&](const Change &c) { whole = whole && sameAsMixed(c); check(c); });
    }
    q.drainAll([&](const Change &c) { whole = whole && sameAsMixed(c); check(c); });
    EXPECT_EQ(check.taken, 2000u);
    EXPECT_TRUE(check.inOrder) << check.firstFault;
    EXPECT_TRUE(whole);
    EXPECT_GT(q.overflowed(), 0u);
    // A slot beyond what one cell holds still arrives.
    Change far = numbered(70000, 5);
    ASSERT_TRUE(q.push(far));
    uint32_t slot = 0;
    q.drain([&](const Change &c) { slot = c.slot; });
    EXPECT_EQ(slot, 70000u);
    Change farWord = mixed(70000, 5);
    ASSERT_TRUE(q.push(farWord));
    Change got{};
    q.drain([&](const Change &c) { got = c; });
    EXPECT_EQ(got.slot, 70000u);
    EXPECT_EQ(got.clock, farWord.clock);
    EXPECT_EQ(got.value, farWord.value);
}

TEST(ChangeQueueStress, ManyProducersOfMixedChangesEachProducersOrderHolds)
{
    ChangeQueue q;
    ASSERT_TRUE(q.init(256));
    const int      producers = 4;
    const uint32_t perProducer = 30000;
    OrderCheck     check(producers);
    bool           whole = true;
    produceAndTake(q, producers, perProducer, mixed, check, [&](const Change &c) {
        whole = whole && sameAsMixed(c);
        check(c);
    });
    EXPECT_TRUE(check.inOrder) << check.firstFault;
    EXPECT_TRUE(whole);
    EXPECT_EQ(check.taken, uint64_t(producers) * perProducer);
}

TEST(ChannelChanges, SettersAreReadBackAtOnceAndHeardFromTheNextBlock)
{
    RenderSystem r;
    Channel     *ch = r.playSamples(std::vector<float>(48000, 1.0f), 1, 48000, true);
    ChannelGroup *g = nullptr;
    ASSERT_EQ(r.system()->createChannelGroup(nullptr, &g), KWAV_OK);
    ASSERT_EQ(ch->setChannelGroup(g), KWAV_OK);
    ch->setPan(-1.0f);
    ch->setVolume(0.5f);
    g->setVolume(0.25f);
    ch->setPaused(false);
    float v = 0, gv = 0;
    bool  paused = true;
    EXPECT_EQ(ch->getVolume(&v), KWAV_OK);
    EXPECT_EQ(v, 0.5f);
    EXPECT_EQ(g->getVolume(&gv), KWAV_OK);
    EXPECT_EQ(gv, 0.25f);
    EXPECT_EQ(ch->getPaused(&paused), KWAV_OK);
    EXPECT_FALSE(paused);
    float a = 0;
    EXPECT_EQ(ch->getAudibility(&a), KWAV_OK);
    EXPECT_FLOAT_EQ(a, 0.5f * 0.25f);
    // A later locked call sees the queued changes first: the speaker mix set
    // now wins over the pan set before.
    ch->setSpeakerMix(0.0f, 1.0f, 0, 0, 0, 0, 0, 0);
    r.update(2);
    const std::vector<float> left = r.channel(0), right = r.channel(1);
    EXPECT_NEAR(KWAVTest::peak(right, 0, 960), 0.5 * 0.25, 1e-6);
    EXPECT_EQ(KWAVTest::peak(left, 0, 960), 0.0);
    unsigned int pos = 0;
    EXPECT_EQ(ch->getPosition(&pos, KWAV_TIMEUNIT_PCM), KWAV_OK);
    EXPECT_EQ(pos, 960u);
    g->release();
}

TEST(ChannelChanges, AStoppedOrStolenHandleIsAnsweredAtOnce)
{
    RenderSystem r(1);
    Channel     *first = r.playSamples(std::vector<float>(4800, 1.0f), 1, 48000);
    ASSERT_EQ(first->setVolume(0.5f), KWAV_OK);
    Channel *second = r.playSamples(std::vector<float>(4800, 1.0f), 1, 48000);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->setVolume(0.25f), KWAV_ERR_CHANNEL_STOLEN);
    bool playing = true;
    EXPECT_EQ(first->isPlaying(&playing), KWAV_ERR_CHANNEL_STOLEN);
    ASSERT_EQ(second->stop(), KWAV_OK);
    EXPECT_EQ(second->setVolume(0.25f), KWAV_ERR_BAD_HANDLE);
    EXPECT_EQ(second->setDelay(KWAV_DELAYTYPE_DSPCLOCK_START, 0, 100), KWAV_ERR_BAD_HANDLE);
    EXPECT_EQ(reinterpret_cast<Channel *>(uintptr_t(0x12345))->setPaused(true), KWAV_ERR_BAD_HANDLE);
    // A change queued for a play that then ends does not reach the next play
    // in the same slot.
    Channel *third = r.playSamples(std::vector<float>(4800, 1.0f), 1, 48000, true);
    third->setVolume(0.1f);
    third->stop();
    Channel *fourth = r.playSamples(std::vector<float>(4800, 1.0f), 1, 48000);
    fourth->setPan(-1.0f);
    r.clear();
    r.update(1);
    EXPECT_NEAR(KWAVTest::peak(r.channel(0), 0, 480), 1.0, 1e-6);
}

// Host threads change and query channels and groups while the real-time
// mixer thread mixes; the last value each host set is the one heard.
TEST(ChannelChangesStress, HostThreadsChangeAndQueryWhileTheMixerRuns)
{
    System *sys = nullptr;
    ASSERT_EQ(System_Create(&sys), KWAV_OK);
    sys->setOutput(KWAV_OUTPUTTYPE_NOSOUND);
    sys->setDSPBufferSize(64, 2);
    ASSERT_EQ(sys->init(64, KWAVLO_INIT_NORMAL, nullptr), KWAV_OK);
    std::vector<float> data(4000, 0.25f);
    ChannelGroup      *groups[2] = {};
    for (ChannelGroup *&g : groups)
        ASSERT_EQ(sys->createChannelGroup(nullptr, &g), KWAV_OK);
    std::vector<Channel *> channels;
    for (int i = 0; i < 32; i++)
    {
        VoiceSource src;
        src.channels = 1;
        src.rate = 48000;
        src.length = static_cast<uint32_t>(data.size());
        src.loopEnd = src.length;
        src.data = data.data();
        src.type = VOICE_SAMPLE_FLOAT;
        src.mode = KWAV_LOOP_NORMAL;
        src.loopCount = -1;
        Channel *ch = nullptr;
        ASSERT_EQ(SystemI::fromPublic(sys)->playSource(KWAV_CHANNEL_FREE, src, false, &ch), KWAV_OK);
        ch->setChannelGroup(groups[i % 2]);
        channels.push_back(ch);
    }
    std::atomic<bool> stop{false};
    std::atomic<int>  failures[9] = {};  // one a check, to name the one that failed
    auto              host = [&](int first) {
        uint32_t x = static_cast<uint32_t>(first + 1);
        for (int n = 0; !stop.load(); n++)
        {
            x = x * 214013u + 2531011u;
            // Each thread owns every other channel, so its last value stands.
            Channel *ch = channels[static_cast<size_t>(first + 2 * ((x >> 16) % 16))];
            bool     playing = false;
            float    a = 0;
            unsigned pos = 0;
            failures[0] += ch->setVolume(static_cast<float>((x >> 20) % 100) / 100.0f) != KWAV_OK;
            failures[1] += ch->setFrequency(24000.0f + static_cast<float>((x >> 18) % 48000)) != KWAV_OK;
            failures[2] += ch->isPlaying(&playing) != KWAV_OK || !playing;
            failures[3] += ch->getAudibility(&a) != KWAV_OK;
            failures[4] += ch->getPosition(&pos, KWAV_TIMEUNIT_PCM) != KWAV_OK || pos >= data.size();
            groups[first]->setVolume(static_cast<float>(n % 10) / 10.0f);
        }
        for (int k = 0; k < 16; k++)
            channels[static_cast<size_t>(first + 2 * k)]->setVolume(0.5f + 0.01f * k);
        groups[first]->setVolume(1.0f);
    };
    // A third thread plays and stops: a stopped handle answers at once,
    // whether the mixer was between blocks or mixing.
    auto player = [&] {
        for (int n = 0; !stop.load(); n++)
        {
            VoiceSource src;
            src.channels = 1;
            src.rate = 48000;
            src.length = static_cast<uint32_t>(data.size());
            src.data = data.data();
            src.type = VOICE_SAMPLE_FLOAT;
            src.loopEnd = src.length;
            src.mode = KWAV_LOOP_NORMAL; // it ends only by the stop, however late that comes
            src.loopCount = -1;
            src.defaultPriority = 256; // never takes the slot of a loop
            Channel *ch = nullptr;
            if (SystemI::fromPublic(sys)->playSource(KWAV_CHANNEL_FREE, src, false, &ch) != KWAV_OK)
                continue;
            const bool withCallback = n & 1;
            if (withCallback)
                ch->setCallback([](KWAV_CHANNEL *, KWAV_CHANNEL_CALLBACKTYPE, void *, void *) { return KWAV_OK; });
            ch->setVolume(0.5f);
            failures[5] += ch->stop() != KWAV_OK;
            bool        playing = true;
            KWAV_RESULT r = ch->isPlaying(&playing);
            failures[6] += withCallback ? (r != KWAV_OK || playing) : r != KWAV_ERR_BAD_HANDLE;
            failures[7] += ch->setVolume(0.25f) == KWAV_OK;
            failures[8] += ch->stop() == KWAV_OK;
            if (n % 16 == 0)
                sys->update(); // delivers the end callbacks, freeing their slots
        }
    };
    std::thread a(host, 0), b(host, 1), c(player);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.store(true);
    a.join();
    b.join();
    c.join();
    // Once the mixer has had a block, it holds what each thread set last.
    unsigned int hi, lo0, lo;
    sys->getDSPClock(&hi, &lo0);
    do
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        sys->getDSPClock(&hi, &lo);
    } while (lo < lo0 + 128);
    for (int k = 0; k < 9; k++)
        EXPECT_EQ(failures[k].load(), 0) << "check " << k;
    for (size_t i = 0; i < channels.size(); i++)
    {
        float a = 0;
        ASSERT_EQ(channels[i]->getAudibility(&a), KWAV_OK);
        EXPECT_FLOAT_EQ(a, 0.5f + 0.01f * static_cast<float>(i / 2));
        SystemI *s = SystemI::fromPublic(sys);
        s->lockMixer();
        EXPECT_FLOAT_EQ(s->mixer().audibility(s->mixer().voice(static_cast<uint32_t>(i))), a);
        s->unlockMixer();
    }
    for (ChannelGroup *g : groups)
        g->release();
    EXPECT_EQ(sys->release(), KWAV_OK);
}

// A stop made while the mixer lock is held only marks the play stopped and
// queues the stop for the next block. The same thread's next call must see it
// at once, also when that call finds the lock free and takes it while other
// threads' changes, half pushed or in the overflow, stand in the queue ahead
// of the stop. Pushers keep the queue busy; a locker holds the mixer lock on
// and off, so a stop finds it now held, now free.
TEST(ChannelChangesStress, AStopIsSeenByTheNextCallWhileOtherThreadsPush)
{
    System *sys = nullptr;
    ASSERT_EQ(System_Create(&sys), KWAV_OK);
    sys->setOutput(KWAV_OUTPUTTYPE_NOSOUND);
    sys->setDSPBufferSize(64, 2);
    ASSERT_EQ(sys->init(64, KWAVLO_INIT_NORMAL, nullptr), KWAV_OK);
    SystemI           *s = SystemI::fromPublic(sys);
    std::vector<float> data(4000, 0.25f);
    VoiceSource        src;
    src.channels = 1;
    src.rate = 48000;
    src.length = static_cast<uint32_t>(data.size());
    src.loopEnd = src.length;
    src.data = data.data();
    src.type = VOICE_SAMPLE_FLOAT;
    src.mode = KWAV_LOOP_NORMAL;
    src.loopCount = -1;
    std::vector<Channel *> loops(8);
    for (Channel *&ch : loops)
        ASSERT_EQ(s->playSource(KWAV_CHANNEL_FREE, src, false, &ch), KWAV_OK);
    std::atomic<bool> stop{false};
    auto              pusher = [&](int k) {
        for (uint32_t n = 0; !stop.load(std::memory_order_relaxed); n++)
            loops[(k + n) % loops.size()]->setVolume(static_cast<float>(n % 100) / 100.0f);
    };
    auto spin = [](int micros) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
        while (std::chrono::steady_clock::now() < until)
        {
        }
    };
    // Free in between for longer than it is held, so that the player's own
    // waits for the lock (its plays, its locked calls) are not starved.
    auto locker = [&] {
        while (!stop.load(std::memory_order_relaxed))
        {
            s->lockMixer();
            spin(10);
            s->unlockMixer();
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    };
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; k++)
        threads.emplace_back(pusher, k);
    threads.emplace_back(locker);
    int failures[4] = {}, rounds = 0;
    src.defaultPriority = 256; // never takes the slot of a loop
    // At least 400 ms and 500 rounds, however slow the machine.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    while (std::chrono::steady_clock::now() < until || rounds < 500)
    {
        Channel *ch = nullptr;
        if (s->playSource(KWAV_CHANNEL_FREE, src, false, &ch) != KWAV_OK)
            continue;
        rounds++;
        ch->setVolume(0.5f);
        failures[0] += ch->stop() != KWAV_OK;
        failures[1] += ch->stop() != KWAV_ERR_BAD_HANDLE;
        unsigned pos = 0;
        failures[2] += ch->setLoopCount(2) != KWAV_ERR_BAD_HANDLE; // under the lock
        failures[3] += ch->getPosition(&pos, KWAV_TIMEUNIT_PCM) != KWAV_ERR_BAD_HANDLE;
    }
    stop.store(true);
    for (std::thread &t : threads)
        t.join();
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(failures[k], 0) << "check " << k << " of " << rounds << " rounds";
    EXPECT_EQ(sys->release(), KWAV_OK);
}

namespace
{

int gEnded = 0;
KWAV_RESULT countEnd(KWAV_CHANNEL *, KWAV_CHANNEL_CALLBACKTYPE type, void *, void *)
{
    gEnded += type == KWAV_CHANNEL_CALLBACKTYPE_END;
    return KWAV_OK;
}

} // namespace

// While the mixer holds its lock (a block being mixed), the queued calls
// return at once and answer as they will once the mixer takes them: a stop
// makes the handle stale at once, its end callback comes with the next
// update, and what was set is heard.
TEST(ChannelChanges, CallsDoNotWaitWhileTheMixerHoldsItsLock)
{
    RenderSystem r;
    Channel     *stopped = r.playSamples(std::vector<float>(48000, 1.0f), 1, 48000);
    Channel     *kept = r.playSamples(std::vector<float>(48000, 1.0f), 1, 48000, true);
    ChannelGroup *g = nullptr;
    ASSERT_EQ(r.system()->createChannelGroup(nullptr, &g), KWAV_OK);
    kept->setChannelGroup(g);
    stopped->setCallback(countEnd);
    DSP *osc = nullptr;
    r.playOscillator(KWAV_OSCILLATOR_SINE, 440.0f, true, &osc);
    gEnded = 0;
    SystemI *s = SystemI::fromPublic(r.system());
    s->lockMixer(); // as the mixer does for a block
    auto calls = std::async(std::launch::async, [&] {
        int bad = 0;
        bad += stopped->stop() != KWAV_OK;
        bool playing = true;
        bad += stopped->isPlaying(&playing) != KWAV_OK || playing; // ended, its callback to come
        bad += stopped->setVolume(0.5f) != KWAV_ERR_BAD_HANDLE;
        KWAV_VECTOR at{1, 0, 0};
        bad += kept->set3DAttributes(&at, nullptr) != KWAV_OK;
        bad += kept->setMode(KWAV_LOOP_NORMAL) != KWAV_OK;
        KWAV_MODE mode = 0;
        bad += kept->getMode(&mode) != KWAV_OK || !(mode & KWAV_LOOP_NORMAL);
        bad += kept->setVolume(0.5f) != KWAV_OK || kept->setPan(1.0f) != KWAV_OK;
        bad += kept->setSpeakerMix(0, 1, 0, 0, 0, 0, 0, 0) != KWAV_OK;
        bad += g->setVolume(0.5f) != KWAV_OK;
        bad += kept->setPaused(false) != KWAV_OK;
        bad += osc->setParameter(KWAV_DSP_OSCILLATOR_RATE, 880.0f) != KWAV_OK;
        KWAV_VECTOR pos{0, 0, 1};
        bad += r.system()->set3DListenerAttributes(0, &pos, nullptr, nullptr, nullptr) != KWAV_OK;
        return bad;
    });
    ASSERT_EQ(calls.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "a call waited for the mixer";
    s->unlockMixer();
    EXPECT_EQ(calls.get(), 0);
    EXPECT_EQ(gEnded, 0);
    float hz = 0;
    EXPECT_EQ(osc->getParameter(KWAV_DSP_OSCILLATOR_RATE, &hz, nullptr, 0), KWAV_OK);
    EXPECT_EQ(hz, 880.0f);
    KWAV_VECTOR heard{};
    r.system()->get3DListenerAttributes(0, &heard, nullptr, nullptr, nullptr);
    EXPECT_EQ(heard.z, 1.0f);
    r.clear();
    r.update(1);
    EXPECT_EQ(gEnded, 1);
    int n = 0;
    r.system()->getChannelsPlaying(&n);
    EXPECT_EQ(n, 2); // the kept channel and the paused oscillator
    EXPECT_NEAR(KWAVTest::peak(r.channel(1), 0, 480), 0.25, 1e-6);
    EXPECT_EQ(KWAVTest::peak(r.channel(0), 0, 480), 0.0f);
    g->release();
}

// The real-time mixer holds its lock for a whole block. A frame's update with
// no callback to deliver returns without waiting for it; an end the mixer
// queues is still delivered by a later update.
TEST(ChannelChanges, AnUpdateWithNothingToDeliverDoesNotWaitForTheMixer)
{
    System *sys = nullptr;
    ASSERT_EQ(KWAVTest::startRealTimeSystem(8, &sys), KWAV_OK);
    SystemI                 *s = SystemI::fromPublic(sys);
    const std::vector<float> data(480, 0.25f);
    const VoiceSource src = KWAVTest::floatSource(data.data(), static_cast<uint32_t>(data.size()), 1, 48000);
    Channel          *ch = nullptr;
    ASSERT_EQ(s->playSource(KWAV_CHANNEL_FREE, src, true, &ch), KWAV_OK);
    gEnded = 0;
    ASSERT_EQ(ch->setCallback(countEnd), KWAV_OK);

    s->lockMixer(); // as the mixer does for a block
    auto update = std::async(std::launch::async, [&] { return sys->update(); });
    const bool returned = update.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    s->unlockMixer();
    EXPECT_TRUE(returned) << "the update waited for the mixer";
    EXPECT_EQ(update.get(), KWAV_OK);

    ASSERT_EQ(ch->setPaused(false), KWAV_OK);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (gEnded == 0 && std::chrono::steady_clock::now() < until)
    {
        EXPECT_EQ(sys->update(), KWAV_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(gEnded, 1);
    EXPECT_EQ(sys->release(), KWAV_OK);
}
