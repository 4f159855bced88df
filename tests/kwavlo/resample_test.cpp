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
