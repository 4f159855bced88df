#include "core/kwavlo_resample.h"

namespace KWAV
{

namespace
{

const float kFrac = 1.0f / 4294967296.0f;

inline float toFloat(int16_t v) { return v * (1.0f / 32768.0f); }
inline float toFloat(float v) { return v; }

// The hot path: a mono source into a stereo output at constant gain.
template <typename T>
void monoToStereo(const T *d, uint64_t pos, uint64_t step, uint32_t n, float *__restrict l, float *__restrict r,
                  float gl, float gr)
{
    for (uint32_t i = 0; i < n; i++)
    {
        const uint32_t idx = static_cast<uint32_t>(pos >> 32);
        const float    f = static_cast<float>(static_cast<uint32_t>(pos)) * kFrac;
        const float    a = toFloat(d[idx]);
        const float    s = a + (toFloat(d[idx + 1]) - a) * f;
        l[i] += s * gl;
        r[i] += s * gr;
        pos += step;
    }
}

template <typename T>
void monoToStereoRamp(const T *d, uint64_t pos, uint64_t step, uint32_t n, float *__restrict l,
                      float *__restrict r, float gl, float gr, float dl, float dr)
{
    for (uint32_t i = 0; i < n; i++)
    {
        const uint32_t idx = static_cast<uint32_t>(pos >> 32);
        const float    f = static_cast<float>(static_cast<uint32_t>(pos)) * kFrac;
        const float    a = toFloat(d[idx]);
        const float    s = a + (toFloat(d[idx + 1]) - a) * f;
        const float    fi = static_cast<float>(i);
        l[i] += s * (gl + dl * fi);
        r[i] += s * (gr + dr * fi);
        pos += step;
    }
}

template <typename T>
void generic(const T *d, int srcCh, uint64_t pos, uint64_t step, uint32_t n, float *const *out, int outCh,
             const float *g, const float *dg)
{
    for (uint32_t i = 0; i < n; i++)
    {
        const uint32_t idx = static_cast<uint32_t>(pos >> 32);
        const float    f = static_cast<float>(static_cast<uint32_t>(pos)) * kFrac;
        const float    fi = static_cast<float>(i);
        const T       *p = d + static_cast<size_t>(idx) * srcCh;
        for (int c = 0; c < srcCh; c++)
        {
            const float a = toFloat(p[c]);
            const float s = a + (toFloat(p[c + srcCh]) - a) * f;
            const float *gc = g + c * outCh;
            for (int o = 0; o < outCh; o++)
            {
                const float gain = dg ? gc[o] + dg[c * outCh + o] * fi : gc[o];
                out[o][i] += s * gain;
            }
        }
        pos += step;
    }
}

template <typename T>
void dispatch(const T *d, int srcCh, uint64_t pos, uint64_t step, uint32_t n, float *const *out, int outCh,
              const float *g, const float *dg)
{
    if (srcCh == 1 && outCh == 2)
    {
        if (dg)
            monoToStereoRamp(d, pos, step, n, out[0], out[1], g[0], g[1], dg[0], dg[1]);
        else
            monoToStereo(d, pos, step, n, out[0], out[1], g[0], g[1]);
        return;
    }
    generic(d, srcCh, pos, step, n, out, outCh, g, dg);
}

} // namespace

void resampleMix(VoiceSampleType type, const void *data, int srcCh, uint64_t pos, uint64_t step, uint32_t n,
                 float *const *out, int outCh, const float *gains, const float *ramp)
{
    if (n == 0)
        return;
    if (type == VOICE_SAMPLE_PCM16)
        dispatch(static_cast<const int16_t *>(data), srcCh, pos, step, n, out, outCh, gains, ramp);
    else
        dispatch(static_cast<const float *>(data), srcCh, pos, step, n, out, outCh, gains, ramp);
}

} // namespace KWAV
