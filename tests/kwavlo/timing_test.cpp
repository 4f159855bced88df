// Sample-exact scheduling, loops, positions and sync-point callbacks.
#include <gtest/gtest.h>
#include <cmath>
#include <thread>
#include <vector>
#include "api/kwavlo_channeli.h"
#include "api/kwavlo_systemi.h"
#include "kwav.hpp"
#include "kwavlo_analysis.h"
#include "kwavlo_render.h"

using namespace KWAV;
using namespace KWAVTest;

namespace
{

std::vector<float> constant(size_t frames, float value) { return std::vector<float>(frames, value); }

// Values climb from -0.5 in steps of 1/997 and start over every 997 frames. Because 997 is odd no
// value is exactly zero: the nearest, at i = 498 and 499, are about 0.0005 away from it. Silence
// after the sound can thus be told from the sound itself.
std::vector<float> ramp(size_t frames)
{
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; i++)
        x[i] = static_cast<float>(i % 997) / 997.0f - 0.5f;
    return x;
}

} // namespace

class StartDelay : public ::testing::TestWithParam<unsigned int>
{
};

TEST_P(StartDelay, ChannelStartsAtTheExactOutputFrame)
{
    const unsigned int n = GetParam();
    RenderSystem       r;
    Channel           *ch = r.playSamples(constant(48000, 1.0f), 1, 48000, true);
    ASSERT_NE(ch, nullptr);
    // Panned hard left, the constant 1.0 reaches the left output at unity gain, which is what
    // allows the exact comparison with 1.0 at the end.
    ch->setPan(-1.0f);
    ASSERT_EQ(ch->setDelay(KWAV_DELAYTYPE_DSPCLOCK_START, 0, n), KWAV_OK);
    unsigned int hi, lo;
    // The clock is read back before anything is rendered, so a lost or rounded value shows up here
    // and not only in the audio.
    ch->getDelay(KWAV_DELAYTYPE_DSPCLOCK_START, &hi, &lo);
    EXPECT_EQ(lo, n);
    ch->setPaused(false);
    bool playing = false;
    ch->isPlaying(&playing);
    EXPECT_TRUE(playing); // waiting for its start is playing
    r.renderTo(n + 1000);
    const std::vector<float> left = r.channel(0);
    EXPECT_EQ(firstAbove(left, 0.5f), static_cast<long>(n));
    EXPECT_EQ(left[n], 1.0f);
}

// A block is 480 frames, so 479, 480 and 481 put the start just before, on and just after a block
// edge. 1234 and 5000 fall inside later blocks, at offsets 274 and 200.
INSTANTIATE_TEST_SUITE_P(Frames, StartDelay, ::testing::Values(1u, 479u, 480u, 481u, 1234u, 5000u));

class EndDelay : public ::testing::TestWithParam<unsigned int>
{
};

TEST_P(EndDelay, ChannelEndsAtTheExactOutputFrame)
{
    const unsigned int m = GetParam();
    RenderSystem       r;
    Channel           *ch = r.playSamples(constant(48000, 1.0f), 1, 48000, true);
    ch->setPan(-1.0f);
    // The start at 100 must stay below every m in the value list, or there would be no audible
    // span to measure.
    ch->setDelay(KWAV_DELAYTYPE_DSPCLOCK_START, 0, 100);
    ch->setDelay(KWAV_DELAYTYPE_DSPCLOCK_END, 0, m);
    ch->setPaused(false);
    r.renderTo(m + 2000);
    const std::vector<float> left = r.channel(0);
    EXPECT_EQ(firstAbove(left, 0.5f), 100);
    // The end clock is exclusive: with a start of 100 and m = 101, frame 100 alone sounds, so the
    // first and the last loud frame are the same.
    EXPECT_EQ(lastAbove(left, 0.5f), static_cast<long>(m) - 1);
    // Preset to true so the check below proves that isPlaying writes false even when it answers
    // with an error.
    bool playing = true;
    EXPECT_EQ(ch->isPlaying(&playing), KWAV_ERR_BAD_HANDLE);
    EXPECT_FALSE(playing);
}

INSTANTIATE_TEST_SUITE_P(Frames, EndDelay, ::testing::Values(101u, 480u, 959u, 1500u, 4321u));

TEST(KwavloTiming, PausedChannelWithAFutureStartBeginsAtItOnceUnpaused)
{
    RenderSystem r;
    Channel     *late = r.playSamples(constant(9600, 1.0f), 1, 48000, true);
    Channel     *early = r.playSamples(constant(9600, 1.0f), 1, 48000, true);
    // Each sound gets a side of its own, so a single render shows both start frames without one
    // masking the other.
    late->setPan(-1.0f);
    early->setPan(1.0f);
    late->setDelay(KWAV_DELAYTYPE_DSPCLOCK_START, 0, 3000);
    early->setDelay(KWAV_DELAYTYPE_DSPCLOCK_START, 0, 500);
    r.update(3); // clock 1440: the first start has passed, the second not
    late->setPaused(false);
    early->setPaused(false);
    r.update(10);
    EXPECT_EQ(firstAbove(r.channel(0), 0.5f), 3000);
    EXPECT_EQ(firstAbove(r.channel(1), 0.5f), 1440); // at once, at the next block
}

TEST(KwavloTiming, TwoSoundsScheduledBackToBackJoinWithoutGapOrOverlap)
{
    RenderSystem r;
    const unsigned int start = 700, lenA = 1000, lenB = 777;
    Channel           *a = r.playSamples(constant(lenA, 0.5f), 1, 48000, true);
    Channel           *b = r.playSamples(constant(lenB, 0.25f), 1, 48000, true);
    // Both sounds go to the left speaker at gain 1, so their levels of 0.5 and 0.25 can be
    // compared exactly.
    for (Channel *c : {a, b})
        c->setSpeakerMix(1, 0, 0, 0, 0, 0, 0, 0);
    a->setDelay(KWAV_DELAYTYPE_DSPCLOCK_START, 0, start);
    b->setDelay(KWAV_DELAYTYPE_DSPCLOCK_START, 0, start + lenA);
    a->setPaused(false);
    b->setPaused(false);
    r.renderTo(4000);
    const std::vector<float> x = r.channel(0);
    // Frames 700 to 1699 must hold 0.5, frames 1700 to 2476 must hold 0.25, and the rest zero. A
    // one-frame gap at the join would read 0 and a one-frame overlap 0.75, so either fails at the
    // frame it happens on.
    for (unsigned int i = 0; i < 4000; i++)
    {
        const float want = i < start ? 0.0f : (i < start + lenA ? 0.5f : (i < start + lenA + lenB ? 0.25f : 0.0f));
        ASSERT_EQ(x[i], want) << "frame " << i;
    }
}

TEST(KwavloTiming, EveryPlayHandsOutANewHandleAndGoneChannelsAnswer36)
{
    // With 4 channels and 64 plays the slots have to be reused many times, which is when an old
    // handle could come back.
    RenderSystem       r(4);
    std::vector<void *> seen;
    for (int i = 0; i < 64; i++)
    {
        Channel *ch = r.playSamples(constant(100, 0.1f), 1, 48000);
        ASSERT_NE(ch, nullptr);
        for (void *p : seen)
            ASSERT_NE(p, static_cast<void *>(ch));
        seen.push_back(ch);
        // Odd rounds end the channel by stop and even rounds by running out of data. Both ways
        // must leave the handle dead straight away, with no further update after the stop.
        if (i % 2)
            ch->stop();
        else
            r.update(1); // a one-shot of 100 frames finishes
        KWAV_MODE mode;
        EXPECT_EQ(ch->getMode(&mode), KWAV_ERR_BAD_HANDLE);
        EXPECT_EQ(ch->setVolume(0.5f), KWAV_ERR_BAD_HANDLE);
    }
    // A pointer that no play handed out must be refused as a value, not followed as an object.
    EXPECT_EQ(reinterpret_cast<Channel *>(0x12345)->stop(), KWAV_ERR_BAD_HANDLE);
}

TEST(KwavloTiming, StealingTakesTheLeastImportantThenTheQuietestAndAnswers11)
{
    RenderSystem r(3);
    Channel     *unimportant = r.playSamples(constant(48000, 1.0f), 1, 48000);
    Channel     *quiet = r.playSamples(constant(48000, 1.0f), 1, 48000);
    Channel     *loud = r.playSamples(constant(48000, 1.0f), 1, 48000);
    // A larger number means less important, so this channel goes first even though it plays at
    // full volume.
    unimportant->setPriority(200);
    quiet->setVolume(0.1f);
    Channel *c1 = r.playSamples(constant(48000, 1.0f), 1, 48000);
    ASSERT_NE(c1, nullptr);
    bool playing = true;
    EXPECT_EQ(unimportant->isPlaying(&playing), KWAV_ERR_CHANNEL_STOLEN);
    EXPECT_FALSE(playing);
    EXPECT_EQ(quiet->isPlaying(&playing), KWAV_OK);
    // The channels left, quiet, loud and c1, were given no priority of their own, so volume
    // decides and the one at 0.1 is taken.
    Channel *c2 = r.playSamples(constant(48000, 1.0f), 1, 48000);
    ASSERT_NE(c2, nullptr);
    KWAV_MODE mode;
    EXPECT_EQ(quiet->getMode(&mode), KWAV_ERR_CHANNEL_STOLEN);
    EXPECT_EQ(loud->getMode(&mode), KWAV_OK);
    EXPECT_NE(c1, unimportant);
    EXPECT_NE(c2, quiet);
    // Each steal replaces one channel with another, so the count stays at the three the system was
    // made with.
    int n = 0;
    r.system()->getChannelsPlaying(&n);
    EXPECT_EQ(n, 3);
}

TEST(KwavloTiming, LoopCountsAndLoopOffWhilePlaying)
{
    RenderSystem r;
    // A loop count of 3 means three repeats after the first pass, 1920 frames in all. The 8 blocks
    // rendered below give 3840 frames, enough to see the silence after the end.
    Channel     *ch = r.playSamples(constant(480, 1.0f), 1, 48000, false, KWAV_LOOP_NORMAL, 3);
    ch->setPan(-1.0f);
    r.update(8);
    EXPECT_EQ(lastAbove(r.channel(0), 0.5f), 4 * 480 - 1); // 1 pass + 3 more

    RenderSystem r2;
    // A count of -1 repeats without end, so only the later change to KWAV_LOOP_OFF can finish this
    // channel.
    Channel     *loop = r2.playSamples(ramp(1000), 1, 48000, false, KWAV_LOOP_NORMAL | KWAV_2D, -1);
    r2.update(10);
    // A mode without loop bits leaves looping alone.
    ASSERT_EQ(loop->setMode(KWAV_3D | KWAV_HARDWARE), KWAV_OK);
    KWAV_MODE mode = 0;
    loop->getMode(&mode);
    // The 3D bit replaces the 2D bit and the loop bit stays. The hardware request leaves the voice
    // marked as software.
    EXPECT_EQ(mode & (KWAV_LOOP_NORMAL | KWAV_3D | KWAV_2D | KWAV_SOFTWARE | KWAV_HARDWARE),
              KWAV_LOOP_NORMAL | KWAV_3D | KWAV_SOFTWARE);
    r2.update(10);
    bool playing = false;
    loop->isPlaying(&playing);
    EXPECT_TRUE(playing);
    unsigned int pos = 0;
    loop->getPosition(&pos, KWAV_TIMEUNIT_PCM);
    // Loop off now: it plays to the end of the sound and stops.
    loop->setMode(KWAV_LOOP_OFF);
    // No update may come between reading the position and reading the frame count, since the
    // expected end is worked out from both. After 20 blocks, 9600 frames, the 1000-frame loop
    // stands at 600, so 400 more frames follow and the sound ends at output frame 10000.
    const uint64_t at = r2.frames();
    r2.update(5);
    EXPECT_EQ(loop->isPlaying(&playing), KWAV_ERR_BAD_HANDLE);
    const std::vector<float> x = r2.channel(0);
    // The threshold of 1e-6 lies far below the smallest ramp value, so the last frame found is the
    // true last frame of the sound and not merely its last loud one.
    EXPECT_EQ(lastAbove(x, 1e-6f) + 1, static_cast<long>(at + (1000 - pos)));
}

TEST(KwavloTiming, PositionSetBeforeUnpauseGivesTheStartOffset)
{
    RenderSystem       r;
    std::vector<float> data = ramp(4800);
    Channel           *ch = r.playSamples(data, 1, 48000, true);
    ch->setSpeakerMix(1, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_EQ(ch->setPosition(50, KWAV_TIMEUNIT_MS), KWAV_OK); // frame 2400
    unsigned int pos;
    ch->getPosition(&pos, KWAV_TIMEUNIT_PCM);
    EXPECT_EQ(pos, 2400u);
    ch->setPaused(false);
    r.update(2);
    const std::vector<float> x = r.channel(0);
    // The two blocks must match the data bit for bit from frame 2400 on: at the source rate and
    // unity gain nothing may be interpolated or faded in.
    for (int i = 0; i < 960; i++)
        ASSERT_EQ(x[i], data[2400 + i]);
    ch->getPosition(&pos, KWAV_TIMEUNIT_MS);
    // 2400 + 960 = 3360 frames, which at 48 frames per millisecond is 70 ms.
    EXPECT_EQ(pos, 70u);
    EXPECT_EQ(ch->setPosition(1, KWAV_TIMEUNIT_RAWBYTES), KWAV_ERR_BAD_ARGUMENT);
}

TEST(KwavloTiming, FrequencyAndFinalFrequency)
{
    RenderSystem  r;
    ChannelGroup *g = nullptr;
    r.system()->createChannelGroup("g", &g);
    // The group's pitch multiplies the channel's rate: 24000 * 1.5 = 36000. It shows in
    // getFinalFrequency, while getFrequency still answers the channel's own 24000.
    g->setPitch(1.5f);
    Channel *ch = r.playSamples(constant(4800, 1.0f), 1, 24000, true);
    ch->setPan(-1.0f);
    ch->setChannelGroup(g);
    float f = 0;
    ch->getFrequency(&f);
    EXPECT_EQ(f, 24000.0f); // the source rate by default
    ChannelI *ci = nullptr;
    // validate turns the public handle into the internal object. The pointer is used only while
    // the channel lives; once it has ended, the same call answers that the handle is bad.
    ASSERT_EQ(ChannelI::validate(ch, &ci), KWAV_OK);
    ASSERT_EQ(ci->getFinalFrequency(&f), KWAV_OK);
    EXPECT_FLOAT_EQ(f, 36000.0f);
    // 4800 frames at 36 kHz last 6400 output frames.
    ch->setPaused(false);
    r.update(20);
    EXPECT_EQ(lastAbove(r.channel(0), 0.5f) + 1, 6400);
    EXPECT_EQ(ChannelI::validate(ch, &ci), KWAV_ERR_BAD_HANDLE);
}

namespace
{

// Shared between the test, which sets thread and inUpdate, and the callback, which fills in the
// rest. Nothing here is locked, so the log relies on the callback running on the test's own
// thread.
struct SyncLog
{
    std::thread::id     thread;
    bool                inUpdate = false;
    // The two all... flags start true and are only ever lowered with &=, so a single misplaced
    // callback fails the test however many good ones follow.
    bool                allInUpdate = true;
    bool                allOnThread = true;
    std::vector<size_t> indices;
    std::vector<void *> userData;
};
SyncLog gLog;

KWAV_RESULT onSync(KWAV_CHANNEL *channel, KWAV_CHANNEL_CALLBACKTYPE type, void *data1, void *)
{
    // Other callback types, such as the end of the channel, are left out so that indices holds
    // sync points alone.
    if (type != KWAV_CHANNEL_CALLBACKTYPE_SYNCPOINT)
        return KWAV_OK;
    gLog.allInUpdate &= gLog.inUpdate;
    gLog.allOnThread &= std::this_thread::get_id() == gLog.thread;
    // data1 carries the index of the point in the sound's list, not its frame: points at 100 and
    // 3000 arrive as 0 and 1.
    gLog.indices.push_back(reinterpret_cast<size_t>(data1));
    void *ud = nullptr;
    KWAV_Channel_GetUserData(channel, &ud);
    gLog.userData.push_back(ud);
    return KWAV_OK;
}

} // namespace

TEST(KwavloTiming, SyncPointsArriveOncePerLoopPassOnTheHostThreadInsideUpdate)
{
    // The log is a global used by more than one test, so it has to be reset before the channel can
    // call back.
    gLog = SyncLog();
    gLog.thread = std::this_thread::get_id();
    RenderSystem r;
    // A loop count of 2 gives three passes of 4800 frames, 14400 in all, and each pass crosses
    // both points. The 40 blocks below cover 19200 frames, so all six callbacks fit.
    Channel     *ch = r.playSamples(ramp(4800), 1, 48000, true, KWAV_LOOP_NORMAL, 2, {100, 3000});
    ch->setCallback(onSync);
    ch->setUserData(reinterpret_cast<void *>(0x1234));
    ch->setPaused(false);
    for (int i = 0; i < 40; i++)
    {
        // The flag is up only while update runs, so a callback delivered from anywhere else lowers
        // allInUpdate.
        gLog.inUpdate = true;
        r.update(1);
        gLog.inUpdate = false;
    }
    EXPECT_EQ(gLog.indices, (std::vector<size_t>{0, 1, 0, 1, 0, 1}));
    EXPECT_TRUE(gLog.allInUpdate);
    EXPECT_TRUE(gLog.allOnThread);
    for (void *p : gLog.userData)
        EXPECT_EQ(p, reinterpret_cast<void *>(0x1234));
}

TEST(KwavloTiming, UserDataIsReadableInACallbackOfAChannelThatJustEnded)
{
    gLog = SyncLog();
    gLog.thread = std::this_thread::get_id();
    RenderSystem r;
    // Point 399 is the last frame of the 400, so the channel has already run out when update
    // delivers the callback for it.
    Channel     *ch = r.playSamples(ramp(400), 1, 48000, true, KWAV_LOOP_OFF, 0, {399});
    ch->setCallback(onSync);
    ch->setUserData(reinterpret_cast<void *>(0x77));
    ch->setPaused(false);
    gLog.inUpdate = true;
    r.update(1); // the point and the end fall in the same block
    gLog.inUpdate = false;
    // An assert and not an expect, because the next line reads element 0.
    ASSERT_EQ(gLog.userData.size(), 1u);
    EXPECT_EQ(gLog.userData[0], reinterpret_cast<void *>(0x77));
    bool playing = true;
    EXPECT_EQ(ch->isPlaying(&playing), KWAV_ERR_BAD_HANDLE);
    void *ud = nullptr;
    EXPECT_EQ(KWAV_Channel_GetUserData(ch, &ud), KWAV_ERR_BAD_HANDLE); // after delivery it is gone
}

// ---- the end callback ----

namespace
{

struct EndLog
{
    bool                inUpdate = false;
    bool                allInUpdate = true;
    bool                allOnThread = true;
    std::thread::id     thread;
    std::vector<int>    types;
    std::vector<void *> userData;
    std::vector<int>    playing; // isPlaying inside the end callback: 1 true, 0 false, -1 failed
};
EndLog gEnd;

// Logs every callback type in order of arrival, so a test can check both that the end comes once
// and that it comes after the sync point. Only the end callback queries the channel further.
KWAV_RESULT onAny(KWAV_CHANNEL *channel, KWAV_CHANNEL_CALLBACKTYPE type, void *, void *)
{
    gEnd.allInUpdate &= gEnd.inUpdate;
    gEnd.allOnThread &= std::this_thread::get_id() == gEnd.thread;
    gEnd.types.push_back(type);
    if (type == KWAV_CHANNEL_CALLBACKTYPE_END)
    {
        void *ud = nullptr;
        KWAV_Channel_GetUserData(channel, &ud);
        gEnd.userData.push_back(ud);
        bool playing = true;
        KWAV_RESULT r = reinterpret_cast<Channel *>(channel)->isPlaying(&playing);
        // -1 keeps a failed call apart from a proper answer of false. The handle must still work
        // here, so the expected entry is 0.
        gEnd.playing.push_back(r == KWAV_OK ? int(playing) : -1);
    }
    return KWAV_OK;
}

// Every update goes through this helper in the end callback tests; a plain r.update would leave
// inUpdate false and make correct callbacks look misplaced.
void updateLogged(RenderSystem &r, int times)
{
    gEnd.inUpdate = true;
    r.update(times);
    gEnd.inUpdate = false;
}

// The ways a channel can end, used as the test parameter; each has a case in the switch of the
// test below.
enum class EndBy
{
    // Nothing is done to the channel: it plays its 4000 frames and runs out.
    DATA,
    STOP,
    // An end clock set a little ahead of the current clock ends the channel before its data does.
    STOP_DELAY,
    // Releases the channel group that the channel was put into.
    SOUND_GROUP_RELEASE
};

} // namespace

class EndCallback : public ::testing::TestWithParam<EndBy>
{
};

// However a channel ends, its end callback comes once, after its other
// callbacks, on the host thread inside the next update, with the user data
// still readable and the channel no longer playing.
TEST_P(EndCallback, ArrivesOnceInsideUpdateWithTheUserDataReadable)
{
    gEnd = EndLog();
    gEnd.thread = std::this_thread::get_id();
    RenderSystem r;
    ChannelGroup *group = nullptr;
    ASSERT_EQ(KWAV_OK, r.system()->createChannelGroup("g", &group));
    Channel *ch = r.playSamples(ramp(4000), 1, 48000, true, KWAV_LOOP_OFF, 0, {100});
    ch->setCallback(onAny);
    ch->setUserData(reinterpret_cast<void *>(0x5150));
    ch->setChannelGroup(group);
    ch->setPaused(false);
    // One block of 480 frames passes the sync point at 100 but not the end at 4000, so just the
    // sync callback may have come by now.
    updateLogged(r, 1);
    EXPECT_EQ(gEnd.types, (std::vector<int>{KWAV_CHANNEL_CALLBACKTYPE_SYNCPOINT}));
    switch (GetParam())
    {
    case EndBy::DATA:
        break;
    case EndBy::STOP:
        ASSERT_EQ(KWAV_OK, ch->stop());
        EXPECT_EQ(gEnd.types.size(), 1u) << "delivered in update, not inside stop";
        break;
    case EndBy::STOP_DELAY:
    {
        unsigned int hi = 0, lo = 0;
        r.system()->getDSPClock(&hi, &lo);
        // The end lies 100 frames past the current clock, inside the next block. The clock has
        // only just started, so adding to the low word needs no carry into the high one.
        ASSERT_EQ(KWAV_OK, ch->setDelay(KWAV_DELAYTYPE_DSPCLOCK_END, hi, lo + 100));
        break;
    }
    case EndBy::SOUND_GROUP_RELEASE:
        ASSERT_EQ(KWAV_OK, group->release());
        // Cleared so that the release at the end of the test does not touch the group a second
        // time.
        group = nullptr;
        break;
    }
    // 20 blocks are 9600 frames, more than the 3520 still to play when the channel is left to run
    // out of data.
    updateLogged(r, 20);
    EXPECT_EQ(gEnd.types, (std::vector<int>{KWAV_CHANNEL_CALLBACKTYPE_SYNCPOINT, KWAV_CHANNEL_CALLBACKTYPE_END}));
    EXPECT_EQ(gEnd.userData, (std::vector<void *>{reinterpret_cast<void *>(0x5150)}));
    EXPECT_EQ(gEnd.playing, (std::vector<int>{0}));
    EXPECT_TRUE(gEnd.allInUpdate);
    EXPECT_TRUE(gEnd.allOnThread);
    bool playing = true;
    EXPECT_EQ(ch->isPlaying(&playing), KWAV_ERR_BAD_HANDLE) << "gone once its callbacks are delivered";
    if (group)
        group->release();
}

INSTANTIATE_TEST_SUITE_P(Ways, EndCallback,
                         ::testing::Values(EndBy::DATA, EndBy::STOP, EndBy::STOP_DELAY, EndBy::SOUND_GROUP_RELEASE));

// A stolen channel gets no end callback (its handle answers "stolen" at
// once, so the callback could not reach its user data); the channel that
// took its slot does get its own.
TEST(KwavloTiming, AStolenChannelGetsNoEndCallback)
{
    gEnd = EndLog();
    gEnd.thread = std::this_thread::get_id();
    // With a single slot the second play has no choice but to take the first one's channel.
    RenderSystem r(1);
    Channel *first = r.playSamples(ramp(48000), 1, 48000, false);
    first->setCallback(onAny);
    first->setUserData(reinterpret_cast<void *>(1));
    updateLogged(r, 1);
    Channel *second = r.playSamples(ramp(400), 1, 48000, false);
    second->setCallback(onAny);
    second->setUserData(reinterpret_cast<void *>(2));
    bool playing = true;
    EXPECT_EQ(first->isPlaying(&playing), KWAV_ERR_CHANNEL_STOLEN);
    // Three blocks outlast the 400 frames of the second sound. The first would have run for 48000,
    // so a lone end with user data 2 can come only from the second channel.
    updateLogged(r, 3);
    EXPECT_EQ(gEnd.types, (std::vector<int>{KWAV_CHANNEL_CALLBACKTYPE_END}));
    EXPECT_EQ(gEnd.userData, (std::vector<void *>{reinterpret_cast<void *>(2)}));
}

// ---- sources read through a cursor ----

namespace
{

// Feeds a voice from a vector and counts how it is used. It borrows the vector, which must outlive
// it, and release only sets a flag, so the test can read the counters afterwards and deletes the
// cursor itself.
class ArrayCursor : public VoiceCursor
{
public:
    ArrayCursor(const std::vector<float> *data, int channels, uint32_t chunk)
        : mData(data), mChannels(channels), mChunk(chunk)
    {
    }
    // Hands out at most mChunk frames per call, so the voice has to cope with short reads. Returns
    // 0 while starving, and also at the end of the data, where the read is still counted.
    uint32_t read(float *out, uint32_t frames) override
    {
        const uint32_t total = static_cast<uint32_t>(mData->size() / mChannels);
        if (mStarve)
            return 0;
        uint32_t n = frames < mChunk ? frames : mChunk;
        // The difference is unsigned, so mPos must not exceed total. With 3000 frames in total,
        // mPos at 2990 and a chunk of 64, a request for 480 is cut to 64 and then to 10.
        if (n > total - mPos)
            n = total - mPos;
        // Samples are interleaved, so positions in frames are multiplied by the channel count to
        // index the vector.
        std::copy(mData->begin() + mPos * mChannels, mData->begin() + (mPos + n) * mChannels, out);
        mPos += n;
        reads++;
        return n;
    }
    KWAV_RESULT seek(uint32_t frame) override
    {
        mPos = frame;
        seeks++;
        return KWAV_OK;
    }
    void release() override { released = true; }

    const std::vector<float> *mData;
    int                       mChannels;
    uint32_t                  mChunk;
    uint32_t                  mPos = 0;
    bool                      mStarve = false;
    bool                      released = false;
    int                       reads = 0;
    int                       seeks = 0;
};

// Describes float data at 48 kHz with a loop inside the sound, so a looping voice has to jump to a
// point other than its start. Length and loop points are in frames, not samples. The source keeps
// a plain pointer into data, so the vector must stay alive and unchanged in size.
VoiceSource sourceOf(const std::vector<float> &data, int channels, KWAV_MODE mode, int loops)
{
    VoiceSource s;
    s.channels = channels;
    s.rate = 48000;
    s.length = static_cast<uint32_t>(data.size() / channels);
    s.loopStart = 300;
    s.loopEnd = 2500;
    s.data = data.data();
    s.type = VOICE_SAMPLE_FLOAT;
    s.mode = mode;
    s.loopCount = loops;
    return s;
}

} // namespace

// Playback rate, largest read the cursor will answer, and channel count for one comparison.
struct CursorCase
{
    float    frequency;
    uint32_t chunk;
    int      channels;
};

class CursorSource : public ::testing::TestWithParam<CursorCase>
{
};

TEST_P(CursorSource, PlaysExactlyWhatTheSameDataPlaysFromMemory)
{
    const CursorCase   c = GetParam();
    std::vector<float> data = ramp(3000 * c.channels);
    RenderSystem       mem, cur;
    VoiceSource        m = sourceOf(data, c.channels, KWAV_LOOP_NORMAL, 2);
    // Copied from the memory source before the data is swapped for the cursor, so length, loop and
    // mode are the same in both.
    VoiceSource        s = m;
    ArrayCursor       *cursor = new ArrayCursor(&data, c.channels, c.chunk);
    s.data = nullptr;
    s.type = VOICE_SAMPLE_NONE;
    s.cursor = cursor;
    Channel *a = nullptr, *b = nullptr;
    ASSERT_EQ(mem.playSource(m, true, &a), KWAV_OK);
    ASSERT_EQ(cur.playSource(s, true, &b), KWAV_OK);
    // The rate is set while both are paused, so the two voices resample alike from the first
    // frame.
    a->setFrequency(c.frequency);
    b->setFrequency(c.frequency);
    a->setPaused(false);
    b->setPaused(false);
    // The voice plays about 7400 source frames: the 3000 of the sound plus two repeats of the
    // 2200-frame loop. Even at 36000 Hz that is under 10000 output frames, so 19200 leave time for
    // the cursor to be released.
    mem.update(40);
    cur.update(40);
    for (int ch = 0; ch < 2; ch++)
    {
        const std::vector<float> x = mem.channel(ch), y = cur.channel(ch);
        ASSERT_EQ(x.size(), y.size());
        for (size_t i = 0; i < x.size(); i++)
            ASSERT_NEAR(x[i], y[i], 1e-6) << "frame " << i << " channel " << ch;
        // Two silent outputs would match as well, so each side must also carry real signal.
        EXPECT_GT(peak(x, 0, x.size()), 0.1f);
    }
    EXPECT_TRUE(cursor->released) << cursor->mPos << " reads " << cursor->reads;
    // One seek for each of the two jumps back to the loop start, and none for the first start.
    EXPECT_EQ(cursor->seeks, 2);
    delete cursor;
}

// The chunks range from one larger than the whole sound to 7 frames, which does not divide a
// 480-frame block. The rates cover unchanged, slower and faster playback.
INSTANTIATE_TEST_SUITE_P(Cases, CursorSource,
                         ::testing::Values(CursorCase{48000.0f, 100000, 1}, CursorCase{36000.0f, 64, 1},
                                           CursorCase{63000.0f, 1000, 2}, CursorCase{48000.0f, 7, 2}));

TEST(KwavloTiming, AStarvingCursorWaitsInSilenceAndResumes)
{
    std::vector<float> data = constant(48000, 1.0f);
    RenderSystem       r;
    ArrayCursor       *cursor = new ArrayCursor(&data, 1, 100000);
    VoiceSource        s = sourceOf(data, 1, KWAV_LOOP_OFF, 0);
    s.data = nullptr;
    s.cursor = cursor;
    s.startPosition = 1000;
    // The cursor is set by hand to the frame the source claims to start at; the two have to agree
    // for positions to match the data read.
    cursor->mPos = 1000;
    Channel *ch = nullptr;
    ASSERT_EQ(r.playSource(s, false, &ch), KWAV_OK);
    ch->setPan(-1.0f);
    r.update(2);
    unsigned int pos = 0;
    ch->getPosition(&pos, KWAV_TIMEUNIT_PCM);
    // 1000 + 2 blocks of 480 = 1960.
    EXPECT_EQ(pos, 1960u);
    cursor->mStarve = true;
    r.update(4);
    cursor->mStarve = false;
    r.update(2);
    const std::vector<float> x = r.channel(0);
    EXPECT_GT(peak(x, 0, 960), 0.5f);
    // The arguments are a start and a count, so this covers frames 970 to 2869. The starved blocks
    // span 960 to 2879, which leaves ten frames of margin at each side.
    EXPECT_EQ(peak(x, 970, 1900), 0.0f); // starving
    EXPECT_GT(peak(x, 2880, 960), 0.5f); // data again
    bool playing = false;
    ch->isPlaying(&playing);
    EXPECT_TRUE(playing);
    ch->stop();
    // The cursor must be released by the time stop returns, with no update in between, because it
    // is deleted next.
    EXPECT_TRUE(cursor->released);
    delete cursor;
}

TEST(KwavloTiming, PingPongLoopPlaysForwardThenBackward)
{
    // A rising ramp looped ping-pong comes out as a triangle.
    std::vector<float> up(1000);
    for (int i = 0; i < 1000; i++)
        up[i] = static_cast<float>(i) / 1000.0f;
    RenderSystem r;
    // Two repeats after the first pass give forward, backward, forward. The turning frames are not
    // played twice, so the passes last 1000, 999 and 999 frames, 2998 in all, and the last
    // sounding frame is 2997.
    Channel     *ch = r.playSamples(up, 1, 48000, false, KWAV_LOOP_BIDI, 2);
    ch->setSpeakerMix(1, 0, 0, 0, 0, 0, 0, 0);
    r.update(10);
    const std::vector<float> x = r.channel(0);
    EXPECT_FLOAT_EQ(x[0], 0.0f);
    EXPECT_FLOAT_EQ(x[999], 0.999f);       // forward to the last frame
    EXPECT_FLOAT_EQ(x[1000], 0.998f);      // then back
    EXPECT_FLOAT_EQ(x[1998], 0.0f);        // to the first
    EXPECT_FLOAT_EQ(x[1999], 0.001f);      // and forward again (the last pass)
    // The last pass plays out to the end of the sound and stops.
    EXPECT_FLOAT_EQ(x[2997], 0.999f);
    EXPECT_EQ(x[2998], 0.0f);
    bool playing = true;
    EXPECT_EQ(ch->isPlaying(&playing), KWAV_ERR_BAD_HANDLE);
}

TEST(KwavloTiming, SetModeChangesOnlyTheBitGroupsGiven)
{
    struct Case
    {
        KWAV_MODE set;
        KWAV_MODE want; // starting from loop normal | 2D | software
    };
    const Case cases[] = {
        {KWAV_LOOP_OFF, KWAV_LOOP_OFF | KWAV_2D | KWAV_SOFTWARE},
        {KWAV_3D, KWAV_LOOP_NORMAL | KWAV_3D | KWAV_SOFTWARE},
        {KWAV_HARDWARE, KWAV_LOOP_NORMAL | KWAV_2D | KWAV_SOFTWARE}, // every voice is software
        {KWAV_3D_LINEARROLLOFF | KWAV_3D_HEADRELATIVE,
         KWAV_LOOP_NORMAL | KWAV_2D | KWAV_SOFTWARE | KWAV_3D_LINEARROLLOFF | KWAV_3D_HEADRELATIVE},
        {KWAV_CHANNEL_MODEBIT, KWAV_LOOP_NORMAL | KWAV_2D | KWAV_SOFTWARE | KWAV_CHANNEL_MODEBIT},
        {0x80u | 0x100u | 0x10000u, KWAV_LOOP_NORMAL | KWAV_2D | KWAV_SOFTWARE}, // creation bits: ignored
    };
    for (const Case &c : cases)
    {
        // A new system and channel for each case, so every one starts from the same mode and no
        // earlier setMode shows through.
        RenderSystem r;
        Channel     *ch = r.playSamples(constant(1000, 0.1f), 1, 48000, true, KWAV_LOOP_NORMAL | KWAV_2D);
        ASSERT_EQ(ch->setMode(c.set), KWAV_OK);
        KWAV_MODE mode = 0;
        ch->getMode(&mode);
        EXPECT_EQ(mode, c.want) << std::hex << c.set;
    }
    // Rolloff bits replace each other.
    RenderSystem r;
    Channel     *ch = r.playSamples(constant(1000, 0.1f), 1, 48000, true, KWAV_3D | KWAV_3D_LOGROLLOFF);
    ch->setMode(KWAV_3D_CUSTOMROLLOFF);
    KWAV_MODE mode = 0;
    ch->getMode(&mode);
    // The mask isolates the rolloff bits: equality proves the custom bit was set and also that the
    // earlier logarithmic bit was cleared.
    EXPECT_EQ(mode & KWAV_MODE_ROLLOFF_MASK, KWAV_3D_CUSTOMROLLOFF);
}
