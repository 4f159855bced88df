// The resample-and-mix kernels (vector and scalar) against a plain
// reference, over source and output layouts, steps, lengths and ramps.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "core/kwavlo_resample.h"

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
    const double   steps[] = {0.25, 0.4567, 0.999999, 1.0, 1.000001, 1.5, 1.837, 1.99999999, 2.0, 2.75};
    const uint32_t lengths[] = {7, 8, 255, 256, 257, 1000, 1024, 4099};
    for (VoiceSampleType type : {VOICE_SAMPLE_PCM16, VOICE_SAMPLE_FLOAT})
        for (double stepValue : steps)
            for (uint32_t n : lengths)
                for (int ramped = 0; ramped < 2; ramped++)
                {
                    const uint64_t step = static_cast<uint64_t>(stepValue * 4294967296.0);
                    const uint64_t pos = (static_cast<uint64_t>(3) << 32) | 0xfedcba98u;
                    const float    g[2] = {0.3f, 0.11f}, dg[2] = {1.3e-5f, -2.1e-5f};
                    std::vector<float> l(n, 0.125f), r(n, -0.5f), wantL = l, wantR = r;
                    float             *o[2] = {l.data(), r.data()};
                    const void *data = type == VOICE_SAMPLE_PCM16 ? static_cast<const void *>(pcm.data()) : flt.data();
                    resampleMix(type, data, 1, pos, step, n, o, 2, g, ramped ? dg : nullptr);
                    mixExactly(type, data, pos, step, n, wantL.data(), wantR.data(), g, ramped ? dg : nullptr);
                    for (uint32_t i = 0; i < n; i++)
                    {
                        ASSERT_EQ(l[i], wantL[i]) << "type " << type << " step " << stepValue << " n " << n
                                                  << " ramp " << ramped << " frame " << i;
                        ASSERT_EQ(r[i], wantR[i]) << "frame " << i;
                    }
                    // A voice into its own buffer (filtered voices): one output.
                    if (ramped)
                        continue;
                    std::vector<float> own(n, 0.0625f), wantOwn = own;
                    float             *one[1] = {own.data()};
                    resampleMix(type, data, 1, pos, step, n, one, 1, g, nullptr);
                    mixExactly(type, data, pos, step, n, wantOwn.data(), nullptr, g, nullptr);
                    for (uint32_t i = 0; i < n; i++)
                        ASSERT_EQ(own[i], wantOwn[i]) << "one output, step " << stepValue << " frame " << i;
                }
}
