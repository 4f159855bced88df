// User sounds opened as streams: the read callback is asked for the data a
// chunk at a time as the channel plays (never the whole sound at open), on
// the host thread inside update in non-real time, and the samples come out
// exactly, through loops too.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>
#include "sound_fixture.h"
#include "api/kwavlo_sound.h"

using namespace KWAV;
using namespace SoundTest;

namespace
{

// A ramp from -0.5 up to 0.499 that repeats after 1000 frames: frame 1500 gives 500 / 1000 - 0.5 =
// 0. Neighbouring frames differ by 0.001, well above the tests' tolerance of 1e-6, so a skipped or
// doubled frame shows.
float valueAt(uint64_t frame) { return float(frame % 1000) / 1000.0f - 0.5f; }

// A generator the callbacks read through the sound's user data.
struct Generator
{
    uint64_t position = 0;       // next frame the host hands out
    uint64_t bytesAsked = 0;
    std::vector<unsigned int> setPositions;
    // Taken when the generator is constructed, so it has to be made on the thread that will call
    // update.
    std::thread::id thread = std::this_thread::get_id();
    bool allOnThread = true;
    KWAV_RESULT result = KWAV_OK;
};

Generator *generatorOf(KWAV_SOUND *sound)
{
    void *ud = nullptr;
    reinterpret_cast<Sound *>(sound)->getUserData(&ud);
    return static_cast<Generator *>(ud);
}

// len is in bytes, and with one channel a float is a frame: 4096 bytes move the position on by
// 1024. The buffer is filled and counted even when result is an error, which is returned
// afterwards.
KWAV_RESULT readFloats(KWAV_SOUND *sound, void *data, unsigned int len)
{
    Generator *g = generatorOf(sound);
    g->allOnThread &= std::this_thread::get_id() == g->thread;
    g->bytesAsked += len;
    float *p = static_cast<float *>(data);
    for (unsigned i = 0; i < len / sizeof(float); i++) p[i] = valueAt(g->position++);
    return g->result;
}

// Takes the position as a frame number and records it, so a test can see which seeks were asked
// for.
KWAV_RESULT setPosition(KWAV_SOUND *sound, int, unsigned int position, KWAV_TIMEUNIT unit)
{
    Generator *g = generatorOf(sound);
    EXPECT_EQ(KWAV_TIMEUNIT_PCM, unit);
    g->setPositions.push_back(position);
    g->position = position;
    return KWAV_OK;
}

// The length goes in as bytes: 48000 frames of one float channel are 192000. Fields not set here
// stay zero from the memset. The generator is passed by pointer and must outlive the sound.
KWAV_CREATESOUNDEXINFO userInfo(Generator *g, uint32_t frames)
{
    KWAV_CREATESOUNDEXINFO ex;
    std::memset(&ex, 0, sizeof(ex));
    ex.cbsize = sizeof(ex);
    ex.numchannels = 1;
    ex.defaultfrequency = 48000;
    ex.format = KWAV_SOUND_FORMAT_PCMFLOAT;
    ex.length = frames * sizeof(float);
    ex.userdata = g;
    ex.pcmreadcallback = readFloats;
    ex.pcmsetposcallback = setPosition;
    return ex;
}

} // namespace

TEST(SoundUserStream, ReadsAsItPlaysAndGivesTheExactSamples)
{
    KWAVTest::RenderSystem rs;
    Generator gen;
    const uint32_t length = 48000 * 60; // a minute: far more than any buffer
    KWAV_CREATESOUNDEXINFO ex = userInfo(&gen, length);
    Sound *s = nullptr;
    ASSERT_EQ(KWAV_OK, rs.system()->createStream(nullptr, KWAV_OPENUSER, &ex, &s));
    EXPECT_GT(gen.bytesAsked, 0u) << "primed at open";
    // 64 KiB are 16384 frames, a small part of the 2880000 the sound holds.
    EXPECT_LT(gen.bytesAsked, 64u * 1024u) << "not read whole";
    unsigned int len = 0;
    s->getLength(&len, KWAV_TIMEUNIT_PCM);
    EXPECT_EQ(length, len);
    Channel *ch = nullptr;
    ASSERT_EQ(KWAV_OK, rs.system()->playSound(KWAV_CHANNEL_FREE, s, false, &ch));
    const uint32_t frames = 48000;
    std::vector<float> l = renderLeft(rs, frames);
    // The factor is one over the square root of two, the left share of a centred mono sound at
    // equal power. Frame 0 is thus expected at about -0.35355.
    for (uint32_t i = 0; i < frames; i++) ASSERT_NEAR(valueAt(i) * 0.70710678f, l[i], 1e-6) << i;
    // The limit is 96000 frames, or 384000 bytes: the second just rendered and at most one more
    // read ahead.
    EXPECT_LT(gen.bytesAsked, (frames + 48000u) * sizeof(float)) << "read just ahead of the channel";
    EXPECT_TRUE(gen.allOnThread) << "the host's callback runs inside update on its own thread";
    // A second play starts over from the beginning, asking the host to seek.
    rs.clear();
    ASSERT_EQ(KWAV_OK, rs.system()->playSound(KWAV_CHANNEL_FREE, s, false, &ch));
    l = renderLeft(rs, 2000);
    ASSERT_FALSE(gen.setPositions.empty());
    // The newest seek is checked, because the first play may have left seeks in the list too.
    EXPECT_EQ(0u, gen.setPositions.back());
    for (uint32_t i = 0; i < 2000; i++) ASSERT_NEAR(valueAt(i) * 0.70710678f, l[i], 1e-6) << i;
    // Released while it plays: the channel stops and nothing reads any more.
    s->release();
    // Sampled after the release, so reads made during the release itself do not count against it.
    uint64_t asked = gen.bytesAsked;
    rs.update(4);
    EXPECT_EQ(asked, gen.bytesAsked);
}

TEST(SoundUserStream, LoopsWithoutAGap)
{
    KWAVTest::RenderSystem rs;
    Generator gen;
    const uint32_t length = 3000;
    KWAV_CREATESOUNDEXINFO ex = userInfo(&gen, length);
    Sound *s = nullptr;
    ASSERT_EQ(KWAV_OK, rs.system()->createStream(nullptr, KWAV_OPENUSER | KWAV_LOOP_NORMAL, &ex, &s));
    // Two loops mean three passes, so 9000 frames of sound are expected and then 3000 of exact
    // silence.
    s->setLoopCount(2);
    Channel *ch = nullptr;
    ASSERT_EQ(KWAV_OK, rs.system()->playSound(KWAV_CHANNEL_FREE, s, false, &ch));
    std::vector<float> l = renderLeft(rs, 4 * length);
    for (uint32_t i = 0; i < 3 * length; i++) ASSERT_NEAR(valueAt(i % length) * 0.70710678f, l[i], 1e-6) << i;
    for (uint32_t i = 3 * length; i < 4 * length; i++) ASSERT_EQ(0.0f, l[i]) << i;
    // at() throws on an empty list, so a missing seek fails the test instead of reading out of
    // bounds.
    EXPECT_EQ(0u, gen.setPositions.at(0)) << "the host is told of each wrap";
    s->release();
}

TEST(SoundUserStream, AFailingReadCallbackFailsTheOpenOrEndsTheChannel)
{
    KWAVTest::RenderSystem rs;
    Generator gen;
    // Set before the open, because priming already calls the read callback; its error comes back
    // from createStream unchanged.
    gen.result = KWAV_ERR_BAD_DATA;
    KWAV_CREATESOUNDEXINFO ex = userInfo(&gen, 48000 * 10);
    Sound *s = nullptr;
    EXPECT_EQ(KWAV_ERR_BAD_DATA, rs.system()->createStream(nullptr, KWAV_OPENUSER, &ex, &s));
    EXPECT_EQ(nullptr, s);
    // The same generator serves again with its position already moved on, which does no harm as no
    // samples are compared here.
    gen.result = KWAV_OK;
    ASSERT_EQ(KWAV_OK, rs.system()->createStream(nullptr, KWAV_OPENUSER, &ex, &s));
    Channel *ch = nullptr;
    ASSERT_EQ(KWAV_OK, rs.system()->playSound(KWAV_CHANNEL_FREE, s, false, &ch));
    gen.result = KWAV_ERR_BAD_DATA;
    rs.update(40);
    // Starts as true so that an isPlaying call that writes nothing cannot pass for a stopped
    // channel.
    bool playing = true;
    ch->isPlaying(&playing);
    EXPECT_FALSE(playing) << "a stream whose host fails ends its channel";
    s->release();
}

namespace
{

// Atomic because the stream thread adds to it while the test thread reads it.
std::atomic<uint64_t> gStressBytes{0};

// Uses no user data, as the stress test sets none. In a stereo buffer the even floats are the left
// channel at -0.25 and the odd ones the right at 0.25.
KWAV_RESULT readNoise(KWAV_SOUND *, void *data, unsigned int len)
{
    float *p = static_cast<float *>(data);
    for (unsigned i = 0; i < len / sizeof(float); i++) p[i] = (i & 1) ? 0.25f : -0.25f;
    gStressBytes += len;
    return KWAV_OK;
}

} // namespace

// In real time the stream thread feeds the ring while the mixer thread reads
// it and the host seeks, replays and finally releases the sound.
TEST(SoundUserStreamStress, TheStreamThreadFeedsWhileTheMixerReadsAndTheHostSeeks)
{
    System *sys = nullptr;
    ASSERT_EQ(KWAV_OK, System_Create(&sys));
    sys->setOutput(KWAV_OUTPUTTYPE_NOSOUND);
    sys->setDSPBufferSize(256, 4);
    ASSERT_EQ(KWAV_OK, sys->init(8, KWAVLO_INIT_NORMAL, nullptr));
    KWAV_CREATESOUNDEXINFO ex;
    std::memset(&ex, 0, sizeof(ex));
    ex.cbsize = sizeof(ex);
    ex.numchannels = 2;
    ex.defaultfrequency = 48000;
    ex.format = KWAV_SOUND_FORMAT_PCMFLOAT;
    // Thirty seconds in bytes: 48000 frames of two 4-byte floats, times 30, are 11520000.
    ex.length = 48000 * 2 * sizeof(float) * 30;
    ex.pcmreadcallback = readNoise;
    gStressBytes = 0;
    Sound *s = nullptr;
    ASSERT_EQ(KWAV_OK, sys->createStream(nullptr, KWAV_OPENUSER | KWAV_LOOP_NORMAL, &ex, &s));
    Channel *ch = nullptr;
    ASSERT_EQ(KWAV_OK, sys->playSound(KWAV_CHANNEL_FREE, s, false, &ch));
    // Priming has already counted some bytes, so the later check compares with this value and not
    // with zero.
    const uint64_t primed = gStressBytes;
    for (int i = 0; i < 60; i++)
    {
        sys->update();
        // Seeks six times, at i = 3, 13 and so on to 53, to frames 3000 to 53000, which lie well
        // inside the 1440000 frames.
        if (i % 10 == 3) ch->setPosition(unsigned(i) * 1000u, KWAV_TIMEUNIT_PCM);
        // Replays at i = 11, 31 and 51. ch then names the new channel, and later seeks go there.
        if (i % 20 == 11) sys->playSound(KWAV_CHANNEL_FREE, s, false, &ch);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    EXPECT_GT(gStressBytes.load(), primed) << "the stream thread read on";
    s->release();
    sys->update();
    sys->release();
}
