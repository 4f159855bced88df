// IMA ADPCM banks: decoded into memory at load, or decoded block by block by
// a stream; both give the same samples, also from a start offset inside a
// block and through loops whose points are not on block boundaries.
#include <gtest/gtest.h>
#include <cmath>
#include "sound_fixture.h"
#include "kwavlo_analysis.h"

using namespace KWAV;
using namespace SoundTest;

namespace
{

// Encodes sine waves as IMA ADPCM and plays them by three routes: decoded at load, streamed from a
// file, and kept compressed and decoded while mixing. The first test measures the decoded samples
// against the source; the other two demand output equal to that of the bank decoded at load, so an
// error shared by all routes can only show in the first. sine16 gives each channel its own
// multiple of the pitch, which makes mixed-up channels audible in the left output that is
// compared.
std::vector<int16_t> sine16(uint32_t frames, int channels, double hz)
{
    std::vector<int16_t> v(size_t(frames) * size_t(channels));
    for (uint32_t i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++)
            v[size_t(i) * size_t(channels) + size_t(c)] =
                int16_t(std::lround(12000.0 * std::sin(2 * M_PI * hz * (c + 1) * i / 48000.0)));
    return v;
}

// Neither length is a whole number of blocks: 4000 = 7 * 505 + 465 and 3000 = 11 * 257 + 173. The
// loop end 1337 = 5 * 257 + 52 and the start 100 both fall inside a block, so a loop jump has to
// decode from the middle of one.
KwbWriter adpcmBank()
{
    KwbWriter w;
    w.addImaAdpcm(sine16(4000, 1, 440.0), 1, 48000, 505, "mono");
    int st = w.addImaAdpcm(sine16(3000, 2, 300.0), 2, 48000, 257, "stereo");
    w.sound(st).loopStart = 100;
    w.sound(st).loopEnd = 1337;
    return w;
}

// The channel starts paused so that mode and loop count are in place before the first frame is
// mixed. With loops at 0 it keeps the mode and count it took from the sound.
std::vector<float> play(KWAVTest::RenderSystem &rs, Sound *s, uint32_t frames, int loops = 0)
{
    rs.clear();
    Channel *ch = nullptr;
    EXPECT_EQ(KWAV_OK, rs.system()->playSound(KWAV_CHANNEL_FREE, s, true, &ch));
    if (loops)
    {
        ch->setMode(KWAV_LOOP_NORMAL);
        ch->setLoopCount(loops);
    }
    ch->setPaused(false);
    return renderLeft(rs, frames);
}

} // namespace

TEST(SoundAdpcm, DecodesCloseToTheSourceAtLoad)
{
    KWAVTest::RenderSystem rs;
    std::vector<uint8_t> bank = adpcmBank().build();
    Sound *s = createFromMemory(rs.system(), bank, KWAV_CREATESAMPLE, nullptr);
    ASSERT_NE(nullptr, s);
    Sound *mono = nullptr;
    s->getSubSound(0, &mono);
    KWAV_SOUND_FORMAT f;
    int bits = 0;
    mono->getFormat(nullptr, &f, nullptr, &bits);
    EXPECT_EQ(KWAV_SOUND_FORMAT_IMAADPCM, f);
    EXPECT_EQ(4, bits);
    unsigned len = 0, raw = 0;
    mono->getLength(&len, KWAV_TIMEUNIT_PCM);
    mono->getLength(&raw, KWAV_TIMEUNIT_RAWBYTES);
    EXPECT_EQ(4000u, len);
    // A mono block has a 4-byte header with its first sample and 4 bits for each of the other 504
    // frames: 4 + 252 = 256. 4000 / 505 is 7.9, so an eighth, partly filled block is needed.
    EXPECT_EQ(8u * 256u, raw) << "8 blocks of 505 frames, 256 bytes each";
    void *p = nullptr, *p2 = nullptr;
    unsigned l1 = 0, l2 = 0;
    // The lock counts decoded bytes, 4000 frames of 2 bytes, although the raw length above is that
    // of the compressed blocks.
    ASSERT_EQ(KWAV_OK, mono->lock(0, 8000, &p, &p2, &l1, &l2));
    const int16_t *d = static_cast<const int16_t *>(p);
    std::vector<int16_t> src = sine16(4000, 1, 440.0);
    double err = 0, sig = 0;
    for (size_t i = 0; i < 4000; i++)
    {
        err += double(d[i] - src[i]) * (d[i] - src[i]);
        sig += double(src[i]) * src[i];
        // The header stores the block's first sample unencoded, so the error built up in one block
        // does not carry into the next.
        if (i % 505 == 0)
        {
            EXPECT_EQ(src[i], d[i]) << "a block starts with its exact sample";
        }
    }
    // 25 dB means the signal's energy is about 316 times that of the error.
    EXPECT_GT(10.0 * std::log10(sig / err), 25.0) << "signal to noise in dB";
    s->release();
}

TEST(SoundAdpcm, StreamsDecodeTheSameSamplesAsTheBankInMemory)
{
    KWAVTest::RenderSystem rs;
    KwbWriter w = adpcmBank();
    TempBank file(w);
    // Asks, before the stream is opened, for a buffer of little more than two of the mono sound's
    // eight 256-byte blocks.
    rs.system()->setStreamBufferSize(600, KWAV_TIMEUNIT_RAWBYTES);
    Sound *memory = nullptr, *stream = nullptr;
    // Frame 700 is 195 frames into the second block, which begins at 505.
    KWAV_CREATESOUNDEXINFO ex = streamExinfo(0, 700, KWAV_TIMEUNIT_PCM); // inside the second block
    openBoth(rs.system(), file.path, KWAV_LOOP_NORMAL, &ex, &memory, &stream);
    Sound *m0 = nullptr, *m1 = nullptr, *s0 = nullptr, *s1 = nullptr;
    memory->getSubSound(0, &m0);
    memory->getSubSound(1, &m1);
    stream->getSubSound(0, &s0);

    // From the start offset: the memory sound set to the same position.
    rs.clear();
    Channel *ch = nullptr;
    ASSERT_EQ(KWAV_OK, rs.system()->playSound(KWAV_CHANNEL_FREE, m0, true, &ch));
    ch->setMode(KWAV_LOOP_OFF);
    ch->setPosition(700, KWAV_TIMEUNIT_PCM);
    ch->setPaused(false);
    // 4000 - 700 = 3300 frames are left; the 480 more also compare the silence after the end.
    std::vector<float> want = renderLeft(rs, 3300 + 480);
    rs.clear();
    ASSERT_EQ(KWAV_OK, rs.system()->playSound(KWAV_CHANNEL_FREE, s0, true, &ch));
    // Both sounds were opened looping, so each channel has to be switched to a single pass.
    ch->setMode(KWAV_LOOP_OFF);
    ch->setPaused(false);
    std::vector<float> got = renderLeft(rs, 3300 + 480);
    EXPECT_EQ(want, got);
    // Two silent recordings would be equal too; this makes sure something was heard.
    EXPECT_GT(KWAVTest::rms(got, 0, 3000), 0.1);

    // Re-primed at the stereo subsound, looping over block boundaries (the
    // sound's own loop count, and one given to the channel).
    for (int loops : {0, 2, 3})
    {
        // In the pass with 3 the sound's own count is 1, so the channel's count must win over it;
        // in the others the two agree.
        m1->setLoopCount(loops == 3 ? 1 : loops);
        stream->getSubSound(1, &s1);
        s1->setLoopCount(loops == 3 ? 1 : loops);
        rs.update();
        // Each extra loop replays 1337 - 100 = 1237 frames, so 2 loops give 3000 + 2474 + 480 =
        // 5954.
        uint32_t total = 3000 + uint32_t(loops) * 1237 + 480;
        want = play(rs, m1, total, loops);
        got = play(rs, s1, total, loops);
        EXPECT_EQ(want, got) << loops << " loops";
        rs.update(20); // both channels end
    }
    memory->release();
    stream->release();
}

// A bank kept compressed decodes while mixing: each channel has its own
// decoder, and the samples are those of the bank decoded at load.
TEST(SoundAdpcm, CompressedBanksDecodeWhileMixing)
{
    KWAVTest::RenderSystem rs;
    std::vector<uint8_t> bank = adpcmBank().build();
    Sound *decoded = createFromMemory(rs.system(), bank, KWAV_CREATESAMPLE | KWAV_LOOP_NORMAL, nullptr);
    Sound *compressed = createFromMemory(rs.system(), bank, KWAV_CREATECOMPRESSEDSAMPLE | KWAV_LOOP_NORMAL, nullptr);
    ASSERT_NE(nullptr, decoded);
    ASSERT_NE(nullptr, compressed);
    unsigned dBytes = 0, cBytes = 0;
    decoded->getMemoryInfo(0x400, 0, &dBytes, nullptr);
    compressed->getMemoryInfo(0x400, 0, &cBytes, nullptr);
    // 4000 mono and 6000 stereo samples of 2 bytes make 20000 bytes, against 8 * 256 + 12 * 264 =
    // 5216 for the blocks.
    EXPECT_EQ((4000u + 3000u * 2u) * 2u, dBytes);
    EXPECT_LT(cBytes * 3, dBytes) << "the blocks stay at about a quarter of the size";
    for (int index : {0, 1})
    {
        Sound *d = nullptr, *c = nullptr;
        decoded->getSubSound(index, &d);
        compressed->getSubSound(index, &c);
        d->setLoopCount(index);
        c->setLoopCount(index);
        // One length serves both sounds: the longer run is the stereo one with a single loop, 3000
        // + 1237 = 4237 frames.
        std::vector<float> want = play(rs, d, 4000 + 1237 + 480, index);
        std::vector<float> got = play(rs, c, 4000 + 1237 + 480, index);
        EXPECT_EQ(want, got) << index;
        // Two channels of the same sound at different places decode apart.
        rs.clear();
        Channel *a = nullptr, *b = nullptr;
        ASSERT_EQ(KWAV_OK, rs.system()->playSound(KWAV_CHANNEL_FREE, c, true, &a));
        ASSERT_EQ(KWAV_OK, rs.system()->playSound(KWAV_CHANNEL_FREE, c, true, &b));
        a->setMode(KWAV_LOOP_OFF);
        b->setMode(KWAV_LOOP_OFF);
        // Frame 333 lies in the first mono block but 76 frames into the second stereo block. A
        // decoder shared by both channels would spoil the sum.
        b->setPosition(333, KWAV_TIMEUNIT_PCM);
        a->setPaused(false);
        b->setPaused(false);
        std::vector<float> two = renderLeft(rs, 2000);
        // Stopped before the recording is cleared, so that neither channel sounds into the
        // reference that follows.
        a->stop();
        b->stop();
        rs.clear();
        rs.system()->playSound(KWAV_CHANNEL_FREE, d, true, &a);
        rs.system()->playSound(KWAV_CHANNEL_FREE, d, true, &b);
        a->setMode(KWAV_LOOP_OFF);
        b->setMode(KWAV_LOOP_OFF);
        b->setPosition(333, KWAV_TIMEUNIT_PCM);
        a->setPaused(false);
        b->setPaused(false);
        EXPECT_EQ(renderLeft(rs, 2000), two) << index;
        a->stop();
        b->stop();
    }
    decoded->release();
    compressed->release();
}

