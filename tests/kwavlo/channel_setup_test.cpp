// The setup a play started paused keeps on the host side (its callback,
// group and speaker levels, its pause flag and its stop): what is heard once it is unpaused is what was
// set, whether the setup reached the voice with the unpause, through a locked
// call in between, or when a newer play started; a stop right after it still
// delivers the end to the callback; a play that takes the slot over never
// inherits it; and host threads doing all of it while the mixer runs.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>
#include "api/kwavlo_systemi.h"
#include "kwav.hpp"
#include "kwavlo_analysis.h"
#include "kwavlo_render.h"

using namespace KWAV;
using KWAVTest::RenderSystem;

namespace
{

std::atomic<int> gEnds{0};
KWAV_RESULT countEnd(KWAV_CHANNEL *, KWAV_CHANNEL_CALLBACKTYPE type, void *, void *)
{
    gEnds += type == KWAV_CHANNEL_CALLBACKTYPE_END;
    return KWAV_OK;
}

const std::vector<float> kOnes(48000, 1.0f);

} // namespace

TEST(ChannelSetup, WhatANewPausedPlayWasGivenIsHeardOnceUnpaused)
{
    // How the kept setup reaches the voice before the unpause is heard.
    enum Way { WITH_THE_UNPAUSE, A_LOCKED_CALL_BETWEEN, A_NEWER_PLAY_BETWEEN };
    for (Way way : {WITH_THE_UNPAUSE, A_LOCKED_CALL_BETWEEN, A_NEWER_PLAY_BETWEEN})
    {
        SCOPED_TRACE(way);
        RenderSystem  r;
        ChannelGroup *g = nullptr;
        ASSERT_EQ(r.system()->createChannelGroup(nullptr, &g), KWAV_OK);
        g->setVolume(0.25f);
        Channel *ch = r.playSamples(kOnes, 1, 48000, true);
        ASSERT_NE(ch, nullptr);
        gEnds = 0;
        ASSERT_EQ(ch->setCallback(countEnd), KWAV_OK);
        ASSERT_EQ(ch->setChannelGroup(g), KWAV_OK);
        ASSERT_EQ(ch->setSpeakerMix(0, 1, 0, 0, 0, 0, 0, 0), KWAV_OK);
        if (way == A_LOCKED_CALL_BETWEEN)
        {
            ChannelGroup *in = nullptr;
            EXPECT_EQ(ch->getChannelGroup(&in), KWAV_OK);
            EXPECT_EQ(in, g);
            float left = -1, right = -1;
            EXPECT_EQ(ch->getSpeakerMix(&left, &right, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), KWAV_OK);
            EXPECT_EQ(left, 0.0f);
            EXPECT_EQ(right, 1.0f);
        }
        if (way == A_NEWER_PLAY_BETWEEN)
        {
            ASSERT_NE(r.playSamples(kOnes, 1, 48000, true), nullptr); // stays paused and silent
            // Set after the newer play took over the keeping: queued behind
            // what was kept, so it wins.
            ASSERT_EQ(ch->setSpeakerMix(0, 0.5f, 0, 0, 0, 0, 0, 0), KWAV_OK);
        }
        ASSERT_EQ(ch->setPaused(false), KWAV_OK);
        r.update(1);
        const double right = way == A_NEWER_PLAY_BETWEEN ? 0.5 * 0.25 : 0.25;
        EXPECT_NEAR(KWAVTest::peak(r.channel(1), 0, 480), right, 1e-6);
        EXPECT_EQ(KWAVTest::peak(r.channel(0), 0, 480), 0.0);
        int inGroup = 0;
        EXPECT_EQ(g->getNumChannels(&inGroup), KWAV_OK);
        EXPECT_EQ(inGroup, 1);
        ASSERT_EQ(ch->stop(), KWAV_OK);
        r.update(1);
        EXPECT_EQ(gEnds.load(), 1) << "the kept callback hears the end";
        g->release();
    }
}

// The pause flag a new play is given before it is mixed, as a table of the
// calls made: what the first block holds.
TEST(ChannelSetup, ThePauseFlagLastSetBeforeTheMixIsTheOneHeard)
{
    struct Case
    {
        const char *calls; // u: unpause, p: pause, v: volume 0.5, g: a locked getter
        double      right;
    };
    const Case cases[] = {
        {"u", 1.0}, {"up", 0.0}, {"upu", 1.0}, {"p", 0.0}, {"", 0.0}, {"uv", 0.5}, {"vu", 0.5}, {"gu", 1.0},
        {"ug", 1.0}, {"ugp", 0.0}, {"pgu", 1.0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.calls);
        RenderSystem r;
        Channel     *ch = r.playSamples(kOnes, 1, 48000, true);
        ASSERT_NE(ch, nullptr);
        ASSERT_EQ(ch->setSpeakerMix(0, 1, 0, 0, 0, 0, 0, 0), KWAV_OK);
        for (const char *k = c.calls; *k; k++)
        {
            if (*k == 'u' || *k == 'p')
            {
                ASSERT_EQ(ch->setPaused(*k == 'p'), KWAV_OK);
                bool paused = *k != 'p';
                EXPECT_EQ(ch->getPaused(&paused), KWAV_OK);
                EXPECT_EQ(paused, *k == 'p');
            }
            else if (*k == 'v')
            {
                ASSERT_EQ(ch->setVolume(0.5f), KWAV_OK);
            }
            else
            {
                float right = -1;
                EXPECT_EQ(ch->getSpeakerMix(nullptr, &right, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                          KWAV_OK);
                EXPECT_EQ(right, 1.0f);
            }
        }
        r.update(1);
        EXPECT_NEAR(KWAVTest::peak(r.channel(1), 0, 480), c.right, 1e-6);
        EXPECT_EQ(KWAVTest::peak(r.channel(0), 0, 480), 0.0);
    }
}

// The real-time mixer takes a kept unpause itself, before its next block:
// the play moves on with no call that takes the lock.
TEST(ChannelSetup, TheRealTimeMixerTakesAKeptUnpauseOnItsOwn)
{
    System *sys = nullptr;
    ASSERT_EQ(KWAVTest::startRealTimeSystem(8, &sys), KWAV_OK);
    const std::vector<float> data(48000, 0.25f);
    const VoiceSource src = KWAVTest::floatSource(data.data(), static_cast<uint32_t>(data.size()), 1, 48000);
    Channel          *ch = nullptr;
    ASSERT_EQ(SystemI::fromPublic(sys)->playSource(KWAV_CHANNEL_FREE, src, true, &ch), KWAV_OK);
    gEnds = 0;
    ASSERT_EQ(ch->setCallback(countEnd), KWAV_OK);
    ASSERT_EQ(ch->setSpeakerMix(0, 1, 0, 0, 0, 0, 0, 0), KWAV_OK);
    ASSERT_EQ(ch->setPaused(false), KWAV_OK);
    unsigned int position = 0;
    const auto   until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (position == 0 && ch->getPosition(&position, KWAV_TIMEUNIT_PCM) == KWAV_OK &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_GT(position, 0u) << "the mixer unpaused the play";
    ASSERT_EQ(ch->stop(), KWAV_OK);
    while (gEnds.load() == 0 && std::chrono::steady_clock::now() < until)
    {
        sys->update();
        std::this_thread::yield();
    }
    EXPECT_EQ(gEnds.load(), 1);
    EXPECT_EQ(sys->release(), KWAV_OK);
}

TEST(ChannelSetup, AStopRightAfterTheSetupEndsThePlayAndCallsItsCallback)
{
    // Unpaused first or not; the stop taken by a locked call or by the mix.
    for (int way = 0; way < 4; way++)
    {
        const bool unpaused = way & 1, lockedCall = way & 2;
        SCOPED_TRACE(way);
        RenderSystem  r;
        ChannelGroup *g = nullptr;
        ASSERT_EQ(r.system()->createChannelGroup(nullptr, &g), KWAV_OK);
        Channel *ch = r.playSamples(kOnes, 1, 48000, true);
        gEnds = 0;
        ch->setCallback(countEnd);
        ch->setChannelGroup(g);
        ch->setSpeakerMix(0, 1, 0, 0, 0, 0, 0, 0);
        if (unpaused)
        {
            ASSERT_EQ(ch->setPaused(false), KWAV_OK);
        }
        EXPECT_EQ(ch->stop(), KWAV_OK);
        EXPECT_EQ(ch->stop(), KWAV_ERR_BAD_HANDLE);
        EXPECT_EQ(ch->setPaused(false), KWAV_ERR_BAD_HANDLE);
        int playing = -1, inGroup = -1;
        if (lockedCall)
        {
            EXPECT_EQ(r.system()->getChannelsPlaying(&playing), KWAV_OK);
            EXPECT_EQ(playing, 0);
        }
        r.update(1);
        EXPECT_EQ(gEnds.load(), 1);
        EXPECT_EQ(KWAVTest::peak(r.channel(1), 0, 480), 0.0);
        EXPECT_EQ(r.system()->getChannelsPlaying(&playing), KWAV_OK);
        EXPECT_EQ(playing, 0);
        EXPECT_EQ(g->getNumChannels(&inGroup), KWAV_OK);
        EXPECT_EQ(inGroup, 0);
        g->release();
    }
}

TEST(ChannelSetup, APlayThatTakesTheSlotOverDoesNotInheritWhatWasKept)
{
    for (bool fixedSlot : {false, true})
    {
        SCOPED_TRACE(fixedSlot ? "played into the slot" : "stolen");
        RenderSystem  r(1);
        ChannelGroup *g = nullptr;
        ASSERT_EQ(r.system()->createChannelGroup(nullptr, &g), KWAV_OK);
        g->setVolume(0.25f);
        Channel *first = r.playSamples(kOnes, 1, 48000, true);
        gEnds = 0;
        first->setCallback(countEnd);
        first->setChannelGroup(g);
        first->setSpeakerMix(0, 1, 0, 0, 0, 0, 0, 0);
        Channel *second = nullptr;
        if (fixedSlot)
        {
            const VoiceSource src = KWAVTest::floatSource(kOnes.data(), static_cast<uint32_t>(kOnes.size()), 1, 48000);
            ASSERT_EQ(SystemI::fromPublic(r.system())->playSource(0, src, false, &second), KWAV_OK);
        }
        else
            second = r.playSamples(kOnes, 1, 48000);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(first->setPaused(false), KWAV_OK);
        r.update(1);
        // The new play: centred, at full level, outside the group.
        const double centre = 0.70710678;
        EXPECT_NEAR(KWAVTest::peak(r.channel(0), 0, 480), centre, 1e-5);
        EXPECT_NEAR(KWAVTest::peak(r.channel(1), 0, 480), centre, 1e-5);
        int inGroup = -1;
        EXPECT_EQ(g->getNumChannels(&inGroup), KWAV_OK);
        EXPECT_EQ(inGroup, 0);
        EXPECT_EQ(gEnds.load(), 0) << "a play taken over gets no end callback";
        g->release();
    }
}

namespace
{

// Ends counted per host thread (its index is the channel's user data).
std::atomic<int> gThreadEnds[3];
KWAV_RESULT countThreadEnd(KWAV_CHANNEL *channel, KWAV_CHANNEL_CALLBACKTYPE type, void *, void *)
{
    void *who = nullptr;
    if (type == KWAV_CHANNEL_CALLBACKTYPE_END && KWAV_Channel_GetUserData(channel, &who) == KWAV_OK)
        gThreadEnds[reinterpret_cast<uintptr_t>(who)]++;
    return KWAV_OK;
}

} // namespace

// Host threads start paused plays, set them up, unpause (some through a
// locked call first) and stop them while the real-time mixer mixes and
// another thread takes the lock; every play's end reaches its callback.
TEST(ChannelSetupStress, HostThreadsSetUpPlaysWhileTheMixerRuns)
{
    System *sys = nullptr;
    ASSERT_EQ(KWAVTest::startRealTimeSystem(64, &sys), KWAV_OK);
    SystemI      *s = SystemI::fromPublic(sys);
    ChannelGroup *g = nullptr;
    ASSERT_EQ(sys->createChannelGroup(nullptr, &g), KWAV_OK);
    const std::vector<float> data(4000, 0.25f);
    const VoiceSource        src =
        KWAVTest::floatSource(data.data(), static_cast<uint32_t>(data.size()), 1, 48000, KWAV_LOOP_NORMAL);
    const int         rounds = 300;
    std::atomic<bool> stop{false};
    std::atomic<int>  failures{0};
    for (std::atomic<int> &e : gThreadEnds)
        e = 0;
    auto player = [&](uintptr_t who) {
        for (int n = 0; n < rounds && failures.load() == 0; n++)
        {
            Channel *ch = nullptr;
            if (s->playSource(KWAV_CHANNEL_FREE, src, true, &ch) != KWAV_OK)
            {
                failures++;
                break;
            }
            int bad = ch->setUserData(reinterpret_cast<void *>(who)) != KWAV_OK;
            bad += ch->setCallback(countThreadEnd) != KWAV_OK;
            bad += ch->setChannelGroup(n % 2 ? g : nullptr) != KWAV_OK;
            bad += ch->setSpeakerMix(0.5f, 0.25f, 0, 0, 0, 0, 0, 0) != KWAV_OK;
            if (n % 3 == 0)
            {
                float left = 0;
                bad += ch->getSpeakerMix(&left, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) !=
                           KWAV_OK ||
                       left != 0.5f;
            }
            bad += ch->setPaused(false) != KWAV_OK;
            bad += ch->stop() != KWAV_OK;
            // The next play once this one's end has been delivered, so that
            // the slots never run out.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (gThreadEnds[who].load() <= n && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            bad += gThreadEnds[who].load() != n + 1;
            failures += bad;
        }
    };
    auto locker = [&] {
        while (!stop.load())
        {
            int n = 0;
            sys->getChannelsPlaying(&n);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    };
    std::vector<std::thread> players;
    for (uintptr_t k = 0; k < 3; k++)
        players.emplace_back(player, k);
    std::thread lockThread(locker);
    std::atomic<int> finished{0};
    std::thread      joiner([&] {
        for (std::thread &t : players)
            t.join();
        finished = 1;
    });
    while (!finished.load())
    {
        sys->update(); // delivers the end callbacks
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    joiner.join();
    stop = true;
    lockThread.join();
    EXPECT_EQ(failures.load(), 0);
    for (std::atomic<int> &e : gThreadEnds)
        EXPECT_EQ(e.load(), rounds);
    g->release();
    EXPECT_EQ(sys->release(), KWAV_OK);
}
