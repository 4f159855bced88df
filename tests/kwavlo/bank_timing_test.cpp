// Bank sounds on the DSP clock: two subsounds scheduled back to back join
// with no gap and no overlap, at the source rate and resampled.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "kwav.hpp"
#include "kwavlo_analysis.h"
#include "kwavlo_render.h"
#include "kwb_writer.h"

using namespace KWAV;
using namespace KWAVTest;

namespace
{

// Loads a bank from memory as a sample and returns the parent sound, whose subsounds the tests
// then pick out by index. The caller releases it. The function returns a value, so it can't use
// ASSERT_ macros: a failed load is recorded by EXPECT_EQ, and the null that s starts with lets the
// callers' ASSERT_NE end the test.
Sound *loadBank(System *sys, const std::vector<uint8_t> &bank)
{
    KWAV_CREATESOUNDEXINFO ex;
    std::memset(&ex, 0, sizeof(ex));
    ex.cbsize = sizeof(ex);
    // With KWAV_OPENMEMORY the name argument is the bank's bytes, which carry no terminator, so
    // the size has to be given here.
    ex.length = static_cast<unsigned>(bank.size());
    ex.suggestedsoundtype = KWAV_SOUND_TYPE_KWB;
    Sound *s = nullptr;
    EXPECT_EQ(sys->createSound(reinterpret_cast<const char *>(bank.data()), KWAV_CREATESAMPLE | KWAV_OPENMEMORY, &ex,
                               &s),
              KWAV_OK);
    return s;
}

} // namespace

TEST(KwavloBankTiming, TwoBankSoundsScheduledBackToBackJoinWithoutGapOrOverlap)
{
    // Constant levels make a gap (0) or an overlap (the sum) visible at once.
    KwbWriter w;
    // 16384 / 32768 gives 0.5 and 8192 / 32768 gives 0.25, so an overlap would read 0.75. The
    // unequal lengths keep the two ends apart.
    w.addPcm16(std::vector<int16_t>(1234, 16384), 1, 48000, "first");
    w.addPcm16(std::vector<int16_t>(999, 8192), 1, 48000, "second");
    // Declared before the render system, so the bytes outlive it: locals are destroyed in reverse
    // order.
    const std::vector<uint8_t> bank = w.build();
    RenderSystem               r;
    Sound                     *s = loadBank(r.system(), bank);
    ASSERT_NE(s, nullptr);
    Sound *a = nullptr, *b = nullptr;
    ASSERT_EQ(s->getSubSound(0, &a), KWAV_OK);
    ASSERT_EQ(s->getSubSound(1, &b), KWAV_OK);
    unsigned int lenA = 0;
    a->getLength(&lenA, KWAV_TIMEUNIT_PCM);
    ASSERT_EQ(lenA, 1234u);
    r.update(3); // the clock is running: 1440
    unsigned int hi, lo;
    r.system()->getDSPClock(&hi, &lo);
    // 1440 + 960 + 17 = 2417, two blocks ahead and 17 frames into a block. The join at 2417 + 1234
    // = 3651 is also inside a block, so neither edge can pass merely by falling on a block
    // boundary.
    const unsigned int start = lo + 2 * 480 + 17;
    Channel           *ca = nullptr, *cb = nullptr;
    // Both start paused, so that neither is heard before its mix and start clock are set.
    ASSERT_EQ(r.system()->playSound(KWAV_CHANNEL_FREE, a, true, &ca), KWAV_OK);
    ASSERT_EQ(r.system()->playSound(KWAV_CHANNEL_FREE, b, true, &cb), KWAV_OK);
    for (Channel *c : {ca, cb})
        c->setSpeakerMix(1, 0, 0, 0, 0, 0, 0, 0);
    ca->setDelay(KWAV_DELAYTYPE_DSPCLOCK_START, 0, start);
    cb->setDelay(KWAV_DELAYTYPE_DSPCLOCK_START, 0, start + lenA);
    ca->setPaused(false);
    cb->setPaused(false);
    r.renderTo(start + 4000);
    const std::vector<float> x = r.channel(0);
    for (unsigned int i = 1440; i < start + 3000; i++)
    {
        // Frame index equals DSP clock here: silence up to 2417, 0.5 up to 3651, 0.25 up to 4650,
        // then silence again.
        const float want = i < start ? 0.0f : (i < start + 1234 ? 0.5f : (i < start + 1234 + 999 ? 0.25f : 0.0f));
        // Exact comparison works because the levels are powers of two and the sounds play at their
        // source rate.
        ASSERT_EQ(x[i], want) << "frame " << i;
    }
    s->release();
}

TEST(KwavloBankTiming, ResampledSoundsChainAtThePredictedEnd)
{
    // A 44.1 kHz sound played at 1.5 times its rate ends at
    // N + L / f * R; the next one starts there with no gap.
    KwbWriter w;
    w.addPcm16(std::vector<int16_t>(4410, 16384), 1, 44100, "first");
    w.addPcm16(std::vector<int16_t>(2000, 8192), 1, 44100, "second");
    const std::vector<uint8_t> bank = w.build();
    RenderSystem               r;
    Sound                     *s = loadBank(r.system(), bank);
    ASSERT_NE(s, nullptr);
    Sound *a = nullptr, *b = nullptr;
    s->getSubSound(0, &a);
    s->getSubSound(1, &b);
    Channel *ca = nullptr, *cb = nullptr;
    r.system()->playSound(KWAV_CHANNEL_FREE, a, true, &ca);
    r.system()->playSound(KWAV_CHANNEL_FREE, b, true, &cb);
    ca->setFrequency(66150.0f);
    cb->setFrequency(66150.0f);
    for (Channel *c : {ca, cb})
        c->setSpeakerMix(1, 0, 0, 0, 0, 0, 0, 0);
    const unsigned int start = 1000;
    // 4410 * 48000 = 211680000 fits in 32 bits, and dividing by 66150 leaves no remainder, so the
    // end is frame 4200 without rounding.
    const unsigned int end = start + 4410 * 48000 / 66150; // exact: 3200 frames
    ca->setDelay(KWAV_DELAYTYPE_DSPCLOCK_START, 0, start);
    cb->setDelay(KWAV_DELAYTYPE_DSPCLOCK_START, 0, end);
    ca->setPaused(false);
    cb->setPaused(false);
    r.renderTo(8000);
    const std::vector<float> x = r.channel(0);
    EXPECT_EQ(firstAbove(x, 0.1f), static_cast<long>(start));
    for (unsigned int i = start; i < end - 1; i++)
        ASSERT_NEAR(x[i], 0.5f, 1e-6) << "frame " << i;
    // The second sound lasts 2000 * 48000 / 66150, about 1451 frames, so 1400 stays clear of its
    // own end.
    for (unsigned int i = end + 1; i < end + 1400; i++)
        ASSERT_NEAR(x[i], 0.25f, 1e-6) << "frame " << i;
    // The join itself: the last frame of the first interpolates towards
    // silence, the first of the second starts at once.
    EXPECT_GT(x[end], 0.2f);
    s->release();
}

namespace
{

// The callback is a plain function without captures, so it hands its results to the test through
// these.
int                 gSyncCalls = 0;
std::vector<size_t> gSyncIndices;
void               *gSyncUserData = nullptr;

KWAV_RESULT onBankSync(KWAV_CHANNEL *channel, KWAV_CHANNEL_CALLBACKTYPE type, void *data1, void *)
{
    if (type != KWAV_CHANNEL_CALLBACKTYPE_SYNCPOINT)
        return KWAV_OK;
    gSyncCalls++;
    // For a sync point, data1 holds the point's index itself, not an address to read from.
    gSyncIndices.push_back(reinterpret_cast<size_t>(data1));
    KWAV_Channel_GetUserData(channel, &gSyncUserData);
    Sound *current = nullptr;
    KWAV_Channel_GetCurrentSound(channel, &current);
    EXPECT_NE(current, nullptr);
    return KWAV_OK;
}

} // namespace

TEST(KwavloBankTiming, BankSyncPointsArriveOncePerLoopPass)
{
    KwbWriter      w;
    KwbWriterSound snd;
    snd.format = 1;
    snd.length = 2400;
    // Two bytes for each of the 2400 frames. Silence will do, as only the callbacks are checked.
    snd.data.assign(2400 * 2, 0);
    snd.syncPoints = {{10, "start"}, {2000, "late"}};
    w.add(snd);
    const std::vector<uint8_t> bank = w.build();
    RenderSystem               r;
    Sound                     *s = loadBank(r.system(), bank);
    ASSERT_NE(s, nullptr);
    Sound *sub = nullptr;
    ASSERT_EQ(s->getSubSound(0, &sub), KWAV_OK);
    sub->setMode(KWAV_LOOP_NORMAL);
    // The count is of repeats after the first pass, so 3 gives four passes.
    sub->setLoopCount(3);
    Channel *ch = nullptr;
    ASSERT_EQ(r.system()->playSound(KWAV_CHANNEL_FREE, sub, true, &ch), KWAV_OK);
    // Set while still paused, so the point at frame 10 of the first pass is not missed.
    ch->setCallback(onBankSync);
    // An arbitrary value that is only compared, never dereferenced.
    ch->setUserData(reinterpret_cast<void *>(0x5150));
    ch->setPaused(false);
    // 14400 output frames against 9600 source frames in four passes, so the loop has time to
    // finish.
    r.update(30);
    EXPECT_EQ(gSyncCalls, 8); // 4 passes, 2 points each
    EXPECT_EQ(gSyncIndices, (std::vector<size_t>{0, 1, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(gSyncUserData, reinterpret_cast<void *>(0x5150));
    s->release();
}
