// The resample-and-mix kernels (vector and scalar) against a plain
// reference, over source and output layouts, steps, lengths and ramps.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "core/kwavlo_resample.h"
#include "kwav.hpp"
#include "kwavlo_analysis.h"
#include "kwavlo_render.h"

using namespace KWAV;

namespace
{

struct Layout
{
    VoiceSampleType type;
    int             srcCh;
    int             outCh;
};

double reference(const std::vector<float> &src, int srcCh, uint64_t pos, int c)
{
    const uint32_t idx = static_cast<uint32_t>(pos >> 32);
    const double   f = static_cast<double>(static_cast<uint32_t>(pos) >> 8) / 16777216.0;
    const double   a = src[static_cast<size_t>(idx) * srcCh + c], b = src[static_cast<size_t>(idx + 1) * srcCh + c];
    return a + (b - a) * f;
}

} // namespace

TEST(KwavloResample, KernelsMatchAPlainReference)
{
    const Layout   layouts[] = {{VOICE_SAMPLE_PCM16, 1, 2}, {VOICE_SAMPLE_FLOAT, 1, 2}, {VOICE_SAMPLE_PCM16, 2, 2},
                                {VOICE_SAMPLE_FLOAT, 2, 2}, {VOICE_SAMPLE_FLOAT, 3, 2}, {VOICE_SAMPLE_PCM16, 1, 6}};
    const double   steps[] = {0.37, 0.5, 1.0, 1.3337, 1.9999, 3.7};
    const uint32_t lengths[] = {1, 7, 8, 61, 480};
    const uint32_t frames = 4000;
    for (const Layout &l : layouts)
    {
        // Source data: 16-bit values, kept as float too for the reference.
        std::vector<int16_t> pcm(frames * l.srcCh);
        std::vector<float>   flt(frames * l.srcCh), ref(frames * l.srcCh);
        uint32_t             x = 7;
        for (size_t i = 0; i < pcm.size(); i++)
        {
            x = x * 214013u + 2531011u;
            pcm[i] = static_cast<int16_t>((x >> 16) & 0xffff);
            flt[i] = pcm[i] / 32768.0f;
            ref[i] = flt[i];
        }
        const void *data = l.type == VOICE_SAMPLE_PCM16 ? static_cast<const void *>(pcm.data()) : flt.data();
        for (double stepValue : steps)
            for (uint32_t n : lengths)
                for (int ramped = 0; ramped < 2; ramped++)
                {
                    const uint64_t     step = static_cast<uint64_t>(stepValue * 4294967296.0);
                    const uint64_t     pos = (static_cast<uint64_t>(13) << 32) | 0x9abcdef0u;
                    std::vector<float> g(l.srcCh * l.outCh), dg(l.srcCh * l.outCh);
                    for (size_t k = 0; k < g.size(); k++)
                    {
                        g[k] = 0.1f + 0.07f * static_cast<float>(k);
                        dg[k] = ramped ? 0.001f * static_cast<float>(k + 1) : 0.0f;
                    }
                    std::vector<std::vector<float>> out(l.outCh, std::vector<float>(n, 0.25f));
                    std::vector<float *>            o;
                    for (auto &v : out)
                        o.push_back(v.data());
                    resampleMix(l.type, data, l.srcCh, pos, step, n, o.data(), l.outCh, g.data(),
                                ramped ? dg.data() : nullptr);
                    for (uint32_t i = 0; i < n; i++)
                        for (int oc = 0; oc < l.outCh; oc++)
                        {
                            double want = 0.25;
                            for (int c = 0; c < l.srcCh; c++)
                            {
                                const int k = c * l.outCh + oc;
                                want += reference(ref, l.srcCh, pos + step * i, c) * (g[k] + dg[k] * i);
                            }
                            ASSERT_NEAR(out[oc][i], want, 2e-5)
                                << "type " << l.type << " in " << l.srcCh << " out " << l.outCh << " step "
                                << stepValue << " n " << n << " ramp " << ramped << " frame " << i;
                        }
                }
    }
}

namespace
{

// Two renders the same to the bit, or the first frame where not.
::testing::AssertionResult sameBits(const std::vector<float> &got, const std::vector<float> &want)
{
    for (size_t i = 0; i < got.size(); i++)
        if (std::memcmp(&got[i], &want[i], sizeof(float)) != 0)
            return ::testing::AssertionFailure() << "frame " << i << ": " << got[i] << " where " << want[i];
    return ::testing::AssertionSuccess();
}

// What the eight-frame kernel for a mono source into stereo computes, to the
// bit: the interpolation and the mix fused, 16-bit samples scaled after the
// interpolation; the frames after the last whole eight go the scalar way.
void mixExactly(VoiceSampleType type, const void *data, uint64_t pos, uint64_t step, uint32_t n, float *l, float *r,
                const float *g, const float *dg)
{
    auto value = [&](uint32_t i) {
        return type == VOICE_SAMPLE_PCM16 ? static_cast<float>(static_cast<const int16_t *>(data)[i])
                                          : static_cast<const float *>(data)[i];
    };
    const float    scale = type == VOICE_SAMPLE_PCM16 ? 1.0f / 32768.0f : 1.0f;
    const uint32_t whole = n / 8 * 8;
    for (uint32_t i = 0; i < n; i++, pos += step)
    {
        const uint32_t idx = static_cast<uint32_t>(pos >> 32);
        const float    fr = static_cast<float>(static_cast<uint32_t>(pos) >> 8) * (1.0f / 16777216.0f);
        const float    fi = static_cast<float>(i);
        if (i < whole)
        {
            const float a = value(idx), b = value(idx + 1);
            const float s = std::fma(b - a, fr, a) * scale;
            l[i] = std::fma(s, dg ? std::fma(dg[0], fi, g[0]) : g[0], l[i]);
            if (r)
                r[i] = std::fma(s, dg ? std::fma(dg[1], fi, g[1]) : g[1], r[i]);
            continue;
        }
        const float a = value(idx) * scale, b = value(idx + 1) * scale;
        const float s = a + (b - a) * fr;
        if (dg)
        {
            const float k = static_cast<float>(i - whole), w = static_cast<float>(whole);
            l[i] += s * ((g[0] + dg[0] * w) + dg[0] * k);
            r[i] += s * ((g[1] + dg[1] * w) + dg[1] * k);
        }
        else
        {
            l[i] += s * g[0];
            if (r)
                r[i] += s * g[1];
        }
    }
}

} // namespace

// The same for a stereo source into stereo: each channel interpolated, then
// the left input and the right one into each output; the frames after the
// last whole eight go the generic way (the ramp taken from where they start).
void mixStereoExactly(VoiceSampleType type, const void *data, uint64_t pos, uint64_t step, uint32_t n, float *l,
                      float *r, const float *g, const float *dg)
{
    auto value = [&](size_t i) {
        return type == VOICE_SAMPLE_PCM16 ? static_cast<float>(static_cast<const int16_t *>(data)[i])
                                          : static_cast<const float *>(data)[i];
    };
    const float    scale = type == VOICE_SAMPLE_PCM16 ? 1.0f / 32768.0f : 1.0f;
    const uint32_t whole = n / 8 * 8;
    float         *out[2] = {l, r};
    for (uint32_t i = 0; i < n; i++, pos += step)
    {
        const size_t idx = static_cast<size_t>(pos >> 32) * 2;
        const float  fr = static_cast<float>(static_cast<uint32_t>(pos) >> 8) * (1.0f / 16777216.0f);
        const float  fi = static_cast<float>(i);
        float        s[2];
        for (int c = 0; c < 2; c++)
        {
            if (i < whole)
                s[c] = std::fma(value(idx + 2 + c) - value(idx + c), fr, value(idx + c)) * scale;
            else
            {
                const float a = value(idx + c) * scale, b = value(idx + 2 + c) * scale;
                s[c] = a + (b - a) * fr;
            }
        }
        for (int o = 0; o < 2; o++)
        {
            if (i < whole)
            {
                const float gl = dg ? std::fma(dg[o], fi, g[o]) : g[o];
                const float gr = dg ? std::fma(dg[2 + o], fi, g[2 + o]) : g[2 + o];
                out[o][i] = std::fma(s[1], gr, std::fma(s[0], gl, out[o][i]));
                continue;
            }
            const float w = static_cast<float>(whole), k = static_cast<float>(i - whole);
            for (int c = 0; c < 2; c++)
                out[o][i] += s[c] * (dg ? (g[c * 2 + o] + dg[c * 2 + o] * w) + dg[c * 2 + o] * k : g[c * 2 + o]);
        }
    }
}

// A mono voice into stereo, the mix of almost every voice, and into a buffer
// of its own stay the same to the bit whichever kernel takes the step (a window of loads below two source
// frames a frame, the gather above), over chunk edges and with ramps.
TEST(KwavloResample, MonoIntoStereoIsBitExactAtEveryStep)
{
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
        GTEST_SKIP() << "the vector kernels need AVX2 and FMA";
    const uint32_t frames = 20000;
    std::vector<int16_t> pcm(frames);
    std::vector<float>   flt(frames);
    uint32_t             x = 99;
    for (uint32_t i = 0; i < frames; i++)
    {
        x = x * 214013u + 2531011u;
        pcm[i] = static_cast<int16_t>((x >> 16) & 0xffff);
        flt[i] = static_cast<float>(pcm[i]) / 32768.0f * 0.75f;
    }
    // 1.8571428... (52/28) is where the lanes above four steps stop fitting
    // one fixed base.
    const double   steps[] = {0.25, 0.4567, 0.999999, 1.0, 1.000001, 1.5, 1.7, 1.837, 1.857142, 1.8571429, 1.9,
                              1.99999999, 2.0, 2.75};
    const uint32_t lengths[] = {7, 8, 255, 256, 257, 1000, 1024, 4099};
    for (VoiceSampleType type : {VOICE_SAMPLE_PCM16, VOICE_SAMPLE_FLOAT})
        for (double stepValue : steps)
            for (uint32_t n : lengths)
                for (int ramped = 0; ramped < 3; ramped++)
                {
                    const uint64_t step = static_cast<uint64_t>(stepValue * 4294967296.0);
                    const uint64_t pos = (static_cast<uint64_t>(3) << 32) | 0xfedcba98u;
                    // The third case: gains and a ramp far below hearing,
                    // into silence, where scaling them would lose bits.
                    const bool  tiny = ramped == 2;
                    const float g[2] = {tiny ? 3e-30f : 0.3f, 0.11f};
                    const float dg[2] = {tiny ? 2e-37f : 1.3e-5f, -2.1e-5f};
                    std::vector<float> l(n, tiny ? 0.0f : 0.125f), r(n, -0.5f), wantL = l, wantR = r;
                    float             *o[2] = {l.data(), r.data()};
                    const void *data = type == VOICE_SAMPLE_PCM16 ? static_cast<const void *>(pcm.data()) : flt.data();
                    resampleMix(type, data, 1, pos, step, n, o, 2, g, ramped ? dg : nullptr);
                    mixExactly(type, data, pos, step, n, wantL.data(), wantR.data(), g, ramped ? dg : nullptr);
                    ASSERT_TRUE(sameBits(l, wantL) && sameBits(r, wantR))
                        << "type " << type << " step " << stepValue << " n " << n << " ramp " << ramped;
                    // A voice into its own buffer (filtered voices): one output.
                    if (ramped)
                        continue;
                    std::vector<float> own(n, 0.0625f), wantOwn = own;
                    float             *one[1] = {own.data()};
                    resampleMix(type, data, 1, pos, step, n, one, 1, g, nullptr);
                    mixExactly(type, data, pos, step, n, wantOwn.data(), nullptr, g, nullptr);
                    ASSERT_TRUE(sameBits(own, wantOwn)) << "one output, step " << stepValue;
                }
}

namespace
{

uint64_t hashSamples(const std::vector<float> &a, uint64_t h)
{
    for (float f : a)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof(bits));
        for (int k = 0; k < 4; k++)
            h = (h ^ ((bits >> (8 * k)) & 0xffu)) * 0x100000001b3ull;
    }
    return h;
}

} // namespace

// The whole mix of a busy scene, to the bit: mono and stereo voices, 16-bit
// and float, steps from a third of a frame to three, one-shots that end
// inside a block, forward and ping-pong loops, pans and volumes changed while
// playing (ramps), a start and a stop inside a block. The hash is that of
// the render before the mix kernels were reworked for speed: a change of the
// kernels or of the order in which voices are summed that moves one bit of
// the output fails here. It holds for the vector kernels only (the scalar
// path rounds differently, within the tolerance of the reference test).
TEST(KwavloResample, ABusySceneMixesToTheSameBits)
{
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
        GTEST_SKIP() << "the hash is that of the vector kernels";
    KWAVTest::RenderSystem r(64, 1024);
    ASSERT_EQ(r.initResult(), KWAV_OK);
    const uint32_t       frames = 30000;
    std::vector<int16_t> mono16(frames), stereo16(frames * 2);
    std::vector<float>   monoF(frames), stereoF(frames * 2);
    uint32_t             x = 4242;
    auto next = [&x] {
        x = x * 214013u + 2531011u;
        return static_cast<int>((x >> 16) & 0x7fff);
    };
    for (uint32_t i = 0; i < frames; i++)
    {
        mono16[i] = static_cast<int16_t>(12000.0 * std::sin(i * 0.0631) + (next() & 1023) - 512);
        monoF[i] = static_cast<float>(0.4 * std::sin(i * 0.0177) + 0.001 * (next() & 255));
        for (int c = 0; c < 2; c++)
        {
            stereo16[i * 2 + c] = static_cast<int16_t>(next() - 16384);
            stereoF[i * 2 + c] = static_cast<float>(std::sin(i * (0.01 + 0.02 * c)));
        }
    }
    std::vector<KWAV::Channel *> channels;
    for (int v = 0; v < 40; v++)
    {
        KWAV::VoiceSource src;
        const bool        stereo = v % 5 == 4, pcm = v % 3 != 2;
        src.channels = stereo ? 2 : 1;
        src.rate = 44100;
        src.length = v % 7 == 3 ? 5000 + 97 * v : frames; // some end inside the render
        src.loopEnd = src.length;
        src.data = stereo ? (pcm ? static_cast<const void *>(stereo16.data()) : stereoF.data())
                          : (pcm ? static_cast<const void *>(mono16.data()) : monoF.data());
        src.type = pcm ? KWAV::VOICE_SAMPLE_PCM16 : KWAV::VOICE_SAMPLE_FLOAT;
        const bool pingPong = v % 7 != 3 && v % 6 == 1;
        src.mode = (v % 7 == 3 ? KWAV_LOOP_OFF : (pingPong ? KWAV_LOOP_BIDI : KWAV_LOOP_NORMAL)) | KWAV_2D;
        src.loopStart = pingPong ? 1000 : 0;
        src.loopEnd = pingPong ? 1000 + 331 * (v + 1) : src.length;
        src.startPosition = (pingPong ? 1000 : 0) + static_cast<uint32_t>(next()) % 600;
        KWAV::Channel *ch = nullptr;
        ASSERT_EQ(r.playSource(src, false, &ch), KWAV_OK);
        ch->setFrequency(44100.0f * (0.33f + 2.8f * next() / 32767.0f));
        ch->setPan(next() / 16383.5f - 1.0f);
        ch->setVolume(0.02f + 0.03f * next() / 32767.0f);
        channels.push_back(ch);
    }
    r.update(3);
    channels[5]->setVolume(0.07f);
    channels[8]->setPan(-0.6f);
    channels[10]->setFrequency(48000.0f); // a step of exactly one frame
    channels[11]->setFrequency(96000.0f); // exactly two
    unsigned int hi = 0, lo = 0;
    r.system()->getDSPClock(&hi, &lo);
    ASSERT_EQ(channels[12]->setDelay(KWAV_DELAYTYPE_DSPCLOCK_END, hi, lo + 4096 + 77), KWAV_OK);
    KWAV::Channel *late = r.playSamples(monoF, 1, 37000, true, KWAV_LOOP_NORMAL | KWAV_2D);
    ASSERT_NE(late, nullptr);
    ASSERT_EQ(late->setDelay(KWAV_DELAYTYPE_DSPCLOCK_START, hi, lo + 1024 + 333), KWAV_OK);
    late->setVolume(0.1f);
    late->setPaused(false);
    r.update(6);
    int playing = 0;
    r.system()->getChannelsPlaying(&playing);
    EXPECT_GT(playing, 30); // the one-shots and the stopped voice have ended, the rest play
    EXPECT_LT(playing, 41);
    EXPECT_GT(KWAVTest::rms(r.channel(0), 0, r.channel(0).size()), 0.02);
    const uint64_t h = hashSamples(r.channel(1), hashSamples(r.channel(0), 0xcbf29ce484222325ull));
    EXPECT_EQ(h, 0xd183f56536e05e8eull) << std::hex << h;
}

// A ping-pong loop entered from far past its end (a position set there, or a
// step longer than the loop) turns round on its last frame: it keeps playing
// the loop's frames, never reads outside the sound and never hangs.
TEST(KwavloResample, APingPongLoopTurnsRoundFromAnyPosition)
{
    struct Case
    {
        uint32_t loopStart, loopEnd, position;
        float    hz;
    };
    const Case cases[] = {{1000, 1662, 4000, 48000.0f},  // set twice the loop past its end
                          {1000, 1002, 1001, 2880000.0f}, // a step of 60 frames, the loop two long
                          {1000, 1003, 5000, 700000.0f}};
    for (const Case &c : cases)
    {
        KWAVTest::RenderSystem r(4, 1024);
        std::vector<float>     data(6000);
        for (size_t i = 0; i < data.size(); i++)
            data[i] = i >= c.loopStart && i < c.loopEnd ? 0.5f : -1.0f; // the loop's frames alone are 0.5
        KWAV::VoiceSource src;
        src.channels = 1;
        src.rate = 48000;
        src.length = static_cast<uint32_t>(data.size());
        src.loopStart = c.loopStart;
        src.loopEnd = c.loopEnd;
        src.data = data.data();
        src.type = KWAV::VOICE_SAMPLE_FLOAT;
        src.mode = KWAV_LOOP_BIDI | KWAV_2D;
        KWAV::Channel *ch = nullptr;
        ASSERT_EQ(r.playSource(src, true, &ch), KWAV_OK);
        ASSERT_EQ(ch->setPosition(c.position, KWAV_TIMEUNIT_PCM), KWAV_OK);
        ch->setFrequency(c.hz);
        ch->setPan(-1.0f);
        ch->setPaused(false);
        r.update(4);
        bool playing = false;
        EXPECT_EQ(ch->isPlaying(&playing), KWAV_OK);
        EXPECT_TRUE(playing) << c.position;
        const std::vector<float> left = r.channel(0);
        // After the first block the voice is inside its loop.
        for (size_t i = 1024; i < left.size(); i++)
            ASSERT_NEAR(left[i], 0.5f, 1e-6f)
                << left[i] << " loop " << c.loopStart << "-" << c.loopEnd << " frame " << i;
    }
}

// The kernels read no frame past the last one they interpolate from (the
// caller guarantees that one and no more): each source here ends right there,
// on the heap, where the address sanitizer sees any read beyond.
TEST(KwavloResample, KernelsReadNoFurtherThanTheLastFrameTheyUse)
{
    const double   steps[] = {0.37, 1.0, 1.5, 1.857142, 1.99999999, 2.5, 3.9};
    const uint32_t lengths[] = {8, 61, 1024, 2500};
    for (int srcCh : {1, 2})
        for (VoiceSampleType type : {VOICE_SAMPLE_PCM16, VOICE_SAMPLE_FLOAT})
            for (double stepValue : steps)
                for (uint32_t n : lengths)
                    for (int outCh : {1, 2})
                    {
                        const uint64_t step = static_cast<uint64_t>(stepValue * 4294967296.0);
                        const uint64_t pos = (static_cast<uint64_t>(5) << 32) | 0x7fffffffu;
                        const size_t   frames = static_cast<size_t>((pos + step * (n - 1)) >> 32) + 2;
                        std::vector<int16_t> pcm(frames * srcCh, 1000);
                        std::vector<float>   flt(frames * srcCh, 0.25f);
                        const void *data = type == VOICE_SAMPLE_PCM16 ? static_cast<const void *>(pcm.data())
                                                                      : flt.data();
                        std::vector<std::vector<float>> out(outCh, std::vector<float>(n, 0.0f));
                        std::vector<float *>            o;
                        for (auto &v : out)
                            o.push_back(v.data());
                        const float g[4] = {0.5f, 0.5f, 0.5f, 0.5f};
                        resampleMix(type, data, srcCh, pos, step, n, o.data(), outCh, g, nullptr);
                        // A constant source mixes to a constant.
                        const float want = (type == VOICE_SAMPLE_PCM16 ? 1000.0f / 32768.0f : 0.25f) * 0.5f * srcCh;
                        ASSERT_NEAR(out[0][n - 1], want, 1e-6f)
                            << "in " << srcCh << " type " << type << " step " << stepValue << " n " << n;
                    }
}

// A stereo voice into stereo stays the same to the bit whichever kernel takes
// the step (a window a channel below two source frames a frame, the gathers
// above), over chunk edges and with ramps.
TEST(KwavloResample, StereoIntoStereoIsBitExactAtEveryStep)
{
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
        GTEST_SKIP() << "the vector kernels need AVX2 and FMA";
    const uint32_t       frames = 12000;
    std::vector<int16_t> pcm(frames * 2);
    std::vector<float>   flt(frames * 2);
    uint32_t             x = 5;
    for (size_t i = 0; i < pcm.size(); i++)
    {
        x = x * 214013u + 2531011u;
        pcm[i] = static_cast<int16_t>((x >> 16) & 0xffff);
        flt[i] = static_cast<float>(pcm[i]) / 32768.0f * 0.75f;
    }
    const double   steps[] = {0.3, 0.999999, 1.0, 1.25, 1.7, 1.8571429, 1.99999999, 2.0, 3.1};
    const uint32_t lengths[] = {7, 8, 257, 1024, 2100};
    for (VoiceSampleType type : {VOICE_SAMPLE_PCM16, VOICE_SAMPLE_FLOAT})
        for (double stepValue : steps)
            for (uint32_t n : lengths)
                for (int ramped = 0; ramped < 2; ramped++)
                {
                    const uint64_t     step = static_cast<uint64_t>(stepValue * 4294967296.0);
                    const uint64_t     pos = (static_cast<uint64_t>(2) << 32) | 0x89abcdefu;
                    const float        g[4] = {0.3f, 0.11f, -0.07f, 0.45f};
                    const float        dg[4] = {1.3e-5f, -2.1e-5f, 3e-6f, -7e-6f};
                    std::vector<float> l(n, 0.125f), r(n, -0.5f), wantL = l, wantR = r;
                    float             *o[2] = {l.data(), r.data()};
                    const void *data = type == VOICE_SAMPLE_PCM16 ? static_cast<const void *>(pcm.data()) : flt.data();
                    resampleMix(type, data, 2, pos, step, n, o, 2, g, ramped ? dg : nullptr);
                    mixStereoExactly(type, data, pos, step, n, wantL.data(), wantR.data(), g, ramped ? dg : nullptr);
                    ASSERT_TRUE(sameBits(l, wantL) && sameBits(r, wantR))
                        << "type " << type << " step " << stepValue << " n " << n << " ramp " << ramped;
                }
}
