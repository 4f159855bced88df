#include "core/kwavlo_resample.h"
#include <cmath>
#include <cstring>
#include <immintrin.h>

namespace KWAV
{

namespace
{

inline float fracOf(uint64_t pos) { return positionFraction(pos); }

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
        const float    f = fracOf(pos);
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
        const float    f = fracOf(pos);
        const float    a = toFloat(d[idx]);
        const float    s = a + (toFloat(d[idx + 1]) - a) * f;
        const float    fi = static_cast<float>(i);
        l[i] += s * (gl + dl * fi);
        r[i] += s * (gr + dr * fi);
        pos += step;
    }
}

// Adds eight frames of a mono signal into one or two outputs at their gains;
// ramped gains step along the frame counter `fi`.
template <bool RAMP, bool TWO>
__attribute__((target("avx2,fma"), always_inline)) inline void mixEight(__m256 sv, float *l, float *r, __m256 vgl,
                                                                         __m256 vgr, __m256 vdl, __m256 vdr,
                                                                         __m256 &fi)
{
    __m256 gL = vgl, gR = vgr;
    if (RAMP)
    {
        gL = _mm256_fmadd_ps(vdl, fi, vgl);
        gR = _mm256_fmadd_ps(vdr, fi, vgr);
        fi = _mm256_add_ps(fi, _mm256_set1_ps(8.0f));
    }
    _mm256_storeu_ps(l, _mm256_fmadd_ps(sv, gL, _mm256_loadu_ps(l)));
    if (TWO)
        _mm256_storeu_ps(r, _mm256_fmadd_ps(sv, gR, _mm256_loadu_ps(r)));
}

// The gain matrix of a stereo source into stereo ([in][out] = g[in * 2 +
// out]) as vectors, with its change per frame (zero without a ramp).
struct StereoGains
{
    __m256 g[4], d[4];

    __attribute__((target("avx2,fma"), always_inline)) inline StereoGains(const float *gains, const float *ramp)
    {
        for (int k = 0; k < 4; k++)
        {
            g[k] = _mm256_set1_ps(gains[k]);
            d[k] = _mm256_set1_ps(ramp ? ramp[k] : 0.0f);
        }
    }
};

// Adds eight frames of a stereo signal into the two outputs: the left input,
// then the right one, into each.
template <bool RAMP>
__attribute__((target("avx2,fma"), always_inline)) inline void mixStereoEight(__m256 sl, __m256 sr, float *lp,
                                                                               float *rp, const StereoGains &m,
                                                                               __m256 &fi)
{
    __m256 a = m.g[0], bq = m.g[1], c = m.g[2], d = m.g[3];
    if (RAMP)
    {
        a = _mm256_fmadd_ps(m.d[0], fi, m.g[0]);
        bq = _mm256_fmadd_ps(m.d[1], fi, m.g[1]);
        c = _mm256_fmadd_ps(m.d[2], fi, m.g[2]);
        d = _mm256_fmadd_ps(m.d[3], fi, m.g[3]);
        fi = _mm256_add_ps(fi, _mm256_set1_ps(8.0f));
    }
    _mm256_storeu_ps(lp, _mm256_fmadd_ps(sr, c, _mm256_fmadd_ps(sl, a, _mm256_loadu_ps(lp))));
    _mm256_storeu_ps(rp, _mm256_fmadd_ps(sr, d, _mm256_fmadd_ps(sl, bq, _mm256_loadu_ps(rp))));
}

// Eight frames at a time: one gather fetches each frame and its successor
// (two adjacent 16-bit samples in one 32-bit word). Positions advance as
// 32-bit index and 32-bit fraction with the carry taken by hand.
template <bool RAMP, bool PCM16, bool TWO = true>
__attribute__((target("avx2,fma"))) uint32_t monoToStereoAvx2(const void *data, uint64_t &pos, uint64_t step,
                                                               uint32_t n, float *__restrict l, float *__restrict r,
                                                               float gl, float gr, float dl, float dr)
{
    if (n < 8)
        return 0;
    alignas(32) uint32_t idx0[8], frac0[8];
    for (int k = 0; k < 8; k++)
    {
        const uint64_t p = pos + step * k;
        idx0[k] = static_cast<uint32_t>(p >> 32);
        frac0[k] = static_cast<uint32_t>(p);
    }
    const uint64_t step8 = step * 8;
    __m256i        idx = _mm256_load_si256(reinterpret_cast<const __m256i *>(idx0));
    __m256i        frac = _mm256_load_si256(reinterpret_cast<const __m256i *>(frac0));
    const __m256i  stepInt = _mm256_set1_epi32(static_cast<int>(step8 >> 32));
    const __m256i  stepFrac = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(step8)));
    const __m256i  sign = _mm256_set1_epi32(static_cast<int>(0x80000000u));
    const __m256   fracScale = _mm256_set1_ps(1.0f / 16777216.0f);
    const __m256   sampleScale = _mm256_set1_ps(PCM16 ? 1.0f / 32768.0f : 1.0f);
    __m256         vgl = _mm256_set1_ps(gl), vgr = _mm256_set1_ps(gr);
    __m256         vdl = _mm256_set1_ps(dl), vdr = _mm256_set1_ps(dr);
    __m256         fi = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    const uint32_t blocks = n / 8;
    for (uint32_t b = 0; b < blocks; b++)
    {
        __m256 a, bb;
        if (PCM16)
        {
            const __m256i w = _mm256_i32gather_epi32(static_cast<const int *>(data), idx, 2);
            a = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(w, 16), 16));
            bb = _mm256_cvtepi32_ps(_mm256_srai_epi32(w, 16));
        }
        else
        {
            const float *f = static_cast<const float *>(data);
            a = _mm256_i32gather_ps(f, idx, 4);
            bb = _mm256_i32gather_ps(f + 1, idx, 4);
        }
        const __m256 fr = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(frac, 8)), fracScale);
        __m256       sv = _mm256_mul_ps(_mm256_fmadd_ps(_mm256_sub_ps(bb, a), fr, a), sampleScale);
        mixEight<RAMP, TWO>(sv, l + b * 8, TWO ? r + b * 8 : nullptr, vgl, vgr, vdl, vdr, fi);
        // Advance: fraction first, a carry where it wrapped (unsigned compare).
        const __m256i nf = _mm256_add_epi32(frac, stepFrac);
        const __m256i carry = _mm256_cmpgt_epi32(_mm256_xor_si256(frac, sign), _mm256_xor_si256(nf, sign));
        idx = _mm256_sub_epi32(_mm256_add_epi32(idx, stepInt), carry);
        frac = nf;
    }
    pos += step8 * blocks;
    return blocks * 8;
}

// Below a step of two source frames, eight output frames read at most
// sixteen consecutive source frames: two plain loads of a float window and a
// lane permute take the place of the gather. The window holds the samples
// already converted (16-bit data scaled by 2^-15, which is exact), so the
// result is the same, bit for bit, as the gather kernel's.
//
// A chunk is a whole block of the usual length: the window is filled well
// ahead of the loads that read it, so that none of them waits for a store
// still on its way to the cache (a short window, read at once, made the
// kernel stall on every block).
const uint32_t WINDOW_CHUNK = 1024;
const uint32_t WINDOW_MAX_STEP = 2;

// How a voice's lanes read the window, by its step: below one frame a frame
// every lane reads the first eight frames of the block's base (NARROW; also
// right at one); above, each half of the lanes reads from its own base
// (WIDE), which for most steps can be the same whole number of frames past
// the block's base in every block (WIDE_FIXED, see wideFixed); at exactly
// one no permute is needed at all (UNIT).
enum WindowMode { WINDOW_NARROW, WINDOW_WIDE, WINDOW_WIDE_FIXED, WINDOW_UNIT };

// Lanes 4-7 may read from `whole frames of four steps` past the block's base
// in every block when lane 7's frame and the one after it lie within eight
// frames of there wherever the block starts within its frame: its offset
// from there is the block position's fraction plus the fraction of four
// steps plus three steps, which must stay below seven frames.
inline bool wideFixed(uint64_t step)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(step * 4)) + step * 3) <= (6ull << 32);
}

// One voice's eight lanes over a window, a block of eight output frames at a
// time. Each block's lanes are placed from the block's own position: lane k
// lies k x step past it, a constant split into whole frames and a 32-bit
// fraction, so a lane's offset into the window is those whole frames plus
// the carry out of adding the fractions.
//
// The lanes' fractions are carried in vectors, biased by 2^31 for the signed
// compare that finds the carries, and advance by the fraction of eight steps
// a block, modulo 2^32 as the positions' own do (a broadcast of the block's
// position from a general register would put several cycles at the head of
// every block's chain of work). The bias drops out of the interpolation
// weight exactly: shifted down arithmetically it is 2^23 off, which the
// weight's own multiply-add puts back as one half.
template <int MODE>
struct WindowLanes
{
    const float *win;
    uint64_t     pos, step8, step4;
    uint32_t     four; // the whole frames of four steps
    __m256i      whole, fracBiased, frac, frac8; // lanes 0-7
    __m256       fracScale, halfWeight;
    // WIDE: lanes 0-3 twice (for a lane's frame, then for the one after it),
    // and lanes 4-7 twice, these with their whole frames less lane 4's.
    __m256i      wholeLo, fracBiasedLo, fracLo, wholeHi, fracBiasedHi, fracHi;

    __attribute__((target("avx2,fma"), always_inline)) inline WindowLanes(const float *w, uint64_t p, uint64_t step)
        : win(w), pos(p), step8(step * 8), step4(step * 4), four(static_cast<uint32_t>((step * 4) >> 32))
    {
        // Lane k's offset, k x step, as whole frames and fraction, worked
        // out in registers (through memory, eight stores would stall the
        // vector loads that read them, on every call).
        const __m256i sv = _mm256_set1_epi64x(static_cast<long long>(step));
        const __m256i sHi = _mm256_srli_epi64(sv, 32);
        const __m256i k03 = _mm256_setr_epi64x(0, 1, 2, 3), k47 = _mm256_setr_epi64x(4, 5, 6, 7);
        const __m256i o03 =
            _mm256_add_epi64(_mm256_mul_epu32(sv, k03), _mm256_slli_epi64(_mm256_mul_epu32(sHi, k03), 32));
        const __m256i o47 =
            _mm256_add_epi64(_mm256_mul_epu32(sv, k47), _mm256_slli_epi64(_mm256_mul_epu32(sHi, k47), 32));
        // Low words first, then high words, in lane order.
        const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
        const __m256i a = _mm256_permutevar8x32_epi32(o03, split), b = _mm256_permutevar8x32_epi32(o47, split);
        const __m256i sign = _mm256_set1_epi32(static_cast<int>(0x80000000u));
        whole = _mm256_permute2x128_si256(a, b, 0x31);
        fracBiased = _mm256_xor_si256(_mm256_permute2x128_si256(a, b, 0x20), sign);
        const __m256i at = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(p)));
        frac = _mm256_add_epi32(at, fracBiased);
        frac8 = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(step * 8)));
        if (MODE == WINDOW_WIDE || MODE == WINDOW_WIDE_FIXED)
        {
            const __m256i upper = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
            const __m256i lane4 = _mm256_permutevar8x32_epi32(whole, _mm256_set1_epi32(4));
            wholeLo = _mm256_add_epi32(_mm256_permute2x128_si256(whole, whole, 0x00), upper);
            wholeHi = _mm256_add_epi32(_mm256_sub_epi32(_mm256_permute2x128_si256(whole, whole, 0x11), lane4), upper);
            fracBiasedLo = _mm256_permute2x128_si256(fracBiased, fracBiased, 0x00);
            fracBiasedHi = _mm256_permute2x128_si256(fracBiased, fracBiased, 0x11);
            fracLo = _mm256_add_epi32(at, fracBiasedLo);
            fracHi = _mm256_add_epi32(at, fracBiasedHi);
        }
        fracScale = _mm256_set1_ps(1.0f / 16777216.0f);
        halfWeight = _mm256_set1_ps(0.5f);
    }

    // Where the lanes of the current block read: the permutes' indices, and
    // for WIDE the offset of lanes 4-7's load.
    struct Reads
    {
        __m256i  lo, hi;
        uint32_t half;
    };

    __attribute__((target("avx2,fma"), always_inline)) inline Reads reads() const
    {
        Reads r;
        if (MODE == WINDOW_WIDE || MODE == WINDOW_WIDE_FIXED)
        {
            const __m256i carryLo = _mm256_cmpgt_epi32(fracBiasedLo, fracLo);
            const __m256i carryHi = _mm256_cmpgt_epi32(fracBiasedHi, fracHi);
            r.lo = _mm256_sub_epi32(wholeLo, carryLo);
            if (MODE == WINDOW_WIDE_FIXED)
            {
                r.hi = _mm256_sub_epi32(wholeHi, carryHi);
                r.half = four;
            }
            else
            {
                // From lane 4's own frame: four steps' whole frames and its carry.
                r.hi = _mm256_add_epi32(_mm256_sub_epi32(wholeHi, carryHi), _mm256_shuffle_epi32(carryHi, 0));
                r.half = static_cast<uint32_t>((pos + step4) >> 32) - static_cast<uint32_t>(pos >> 32);
            }
        }
        else if (MODE == WINDOW_NARROW)
        {
            // A lane's fraction below its offset's own wrapped: one frame more.
            r.lo = _mm256_sub_epi32(whole, _mm256_cmpgt_epi32(fracBiased, frac));
            r.hi = r.lo;
            r.half = 0;
        }
        else
        {
            r.lo = r.hi = whole;
            r.half = 0;
        }
        return r;
    }

    // The current block's samples from a window (`w`: its frame of the
    // block's base), interpolated at weights `fr`.
    __attribute__((target("avx2,fma"), always_inline)) inline __m256 sample(const float *w, const Reads &r,
                                                                          __m256 fr) const
    {
        __m256 a, bb;
        if (MODE == WINDOW_UNIT)
        {
            // A step of exactly one frame: lane k reads frame k.
            a = _mm256_loadu_ps(w);
            bb = _mm256_loadu_ps(w + 1);
        }
        else if (MODE == WINDOW_WIDE || MODE == WINDOW_WIDE_FIXED)
        {
            // Three steps of less than two frames span less than six, so lanes
            // 0-3 and the frames after theirs lie in the eight frames from
            // the block's first on, and lanes 4-7 and theirs in the eight
            // from lane 4's: one permute a half gathers its lanes' frames
            // into its low four and the frames after them into its high
            // four, and two fixed shuffles of halves sort them out.
            const __m256 lo = _mm256_permutevar8x32_ps(_mm256_loadu_ps(w), r.lo);
            const __m256 hi = _mm256_permutevar8x32_ps(_mm256_loadu_ps(w + r.half), r.hi);
            a = _mm256_insertf128_ps(lo, _mm256_castps256_ps128(hi), 1);
            bb = _mm256_permute2f128_ps(lo, hi, 0x31);
        }
        else
        {
            a = _mm256_permutevar8x32_ps(_mm256_loadu_ps(w), r.lo);
            bb = _mm256_permutevar8x32_ps(_mm256_loadu_ps(w + 1), r.lo);
        }
        return _mm256_fmadd_ps(_mm256_sub_ps(bb, a), fr, a);
    }

    __attribute__((target("avx2,fma"), always_inline)) inline __m256 weights() const
    {
        return _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_srai_epi32(frac, 8)), fracScale, halfWeight);
    }

    __attribute__((target("avx2,fma"), always_inline)) inline void advance()
    {
        pos += step8;
        frac = _mm256_add_epi32(frac, frac8);
        if (MODE == WINDOW_WIDE || MODE == WINDOW_WIDE_FIXED)
        {
            fracLo = _mm256_add_epi32(fracLo, frac8);
            fracHi = _mm256_add_epi32(fracHi, frac8);
        }
    }

    // The interpolated samples of the next eight output frames.
    __attribute__((target("avx2,fma"), always_inline)) inline __m256 next()
    {
        const __m256 s = sample(win + static_cast<uint32_t>(pos >> 32), reads(), weights());
        advance();
        return s;
    }

    // The same for a second channel of the same frames, in a window of its
    // own: the lanes are placed once for both.
    __attribute__((target("avx2,fma"), always_inline)) inline __m256 next2(const float *win2, __m256 &s2)
    {
        const uint32_t base = static_cast<uint32_t>(pos >> 32);
        const Reads    r = reads();
        const __m256   fr = weights();
        s2 = sample(win2 + base, r, fr);
        const __m256 s = sample(win + base, r, fr);
        advance();
        return s;
    }
};

template <bool RAMP, int MODE, bool TWO>
__attribute__((target("avx2,fma"))) void monoToStereoWindowAvx2(const float *win, uint64_t pos, uint64_t step,
                                                                uint32_t blocks, float *__restrict l,
                                                                float *__restrict r, float gl, float gr, float dl,
                                                                float dr, float fiStart)
{
    WindowLanes<MODE> lanes(win, pos, step);
    const __m256      vgl = _mm256_set1_ps(gl), vgr = _mm256_set1_ps(gr);
    const __m256      vdl = _mm256_set1_ps(dl), vdr = _mm256_set1_ps(dr);
    __m256            fi = _mm256_add_ps(_mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_ps(fiStart));
    // Unrolled: the loop's own count, compare and branch, and the copy of
    // the samples the two outputs' multiply-adds each want, are a tenth of
    // one block's work.
#pragma GCC unroll 4
    for (uint32_t b = 0; b < blocks; b++)
        mixEight<RAMP, TWO>(lanes.next(), l + b * 8, TWO ? r + b * 8 : nullptr, vgl, vgr, vdl, vdr, fi);
}

// A stereo source into stereo: the lanes are placed once for both channels,
// each read from its own window; the gain matrix as the gather kernel mixes
// it (left input, then right, into each output), so the sums are the same.
template <bool RAMP, int MODE>
__attribute__((target("avx2,fma"))) void stereoToStereoWindowAvx2(const float *winL, const float *winR, uint64_t pos,
                                                                  uint64_t step, uint32_t blocks,
                                                                  float *__restrict l, float *__restrict r,
                                                                  const float *g, const float *dg, float fiStart)
{
    WindowLanes<MODE> lanes(winL, pos, step);
    const StereoGains gains(g, dg);
    __m256            fi = _mm256_add_ps(_mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_ps(fiStart));
#pragma GCC unroll 2
    for (uint32_t b = 0; b < blocks; b++)
    {
        __m256       sr;
        const __m256 sl = lanes.next2(winR, sr);
        mixStereoEight<RAMP>(sl, sr, l + b * 8, r + b * 8, gains, fi);
    }
}

// Source frames as float: in the scale the kernels mix, or (RAW) 16-bit
// samples as their integer values, for a kernel whose gains carry the scale.
template <bool RAW>
__attribute__((target("avx2,fma"))) void toWindow(const int16_t *d, uint32_t n, float *out)
{
    const __m256 scale = _mm256_set1_ps(1.0f / 32768.0f);
    uint32_t     i = 0;
#pragma GCC unroll 4
    for (; i + 8 <= n; i += 8)
    {
        const __m256 v =
            _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i))));
        _mm256_store_ps(out + i, RAW ? v : _mm256_mul_ps(v, scale));
    }
    for (; i < n; i++)
        out[i] = RAW ? static_cast<float>(d[i]) : d[i] * (1.0f / 32768.0f);
}

template <bool RAW>
void toWindow(const float *d, uint32_t n, float *out)
{
    std::memcpy(out, d, n * sizeof(float));
}

// One chunk of `m` output frames from `pos` on: the source frames they read
// into the window as float, and sixteen zeros after them, since the last
// block's loads reach past the frames it uses. Returns the position relative
// to the window.
template <bool RAW, typename T>
__attribute__((target("avx2,fma"))) uint64_t fillWindow(const T *d, uint64_t pos, uint64_t step, uint32_t m,
                                                         float *win)
{
    const uint32_t first = static_cast<uint32_t>(pos >> 32);
    const uint32_t count = static_cast<uint32_t>((pos + step * (m - 1)) >> 32) - first + 2;
    toWindow<RAW>(d + first, count, win);
    _mm256_storeu_ps(win + count, _mm256_setzero_ps());
    _mm256_storeu_ps(win + count + 8, _mm256_setzero_ps());
    return pos - (static_cast<uint64_t>(first) << 32);
}

// Stereo source frames into a window a channel, as toWindow does.
template <bool RAW>
__attribute__((target("avx2,fma"))) void toWindows(const int16_t *d, uint32_t n, float *l, float *r)
{
    const __m256 scale = _mm256_set1_ps(1.0f / 32768.0f);
    uint32_t     i = 0;
#pragma GCC unroll 2
    for (; i + 8 <= n; i += 8)
    {
        // A frame is one 32-bit word: left in its low half, right in its high.
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d + 2 * i));
        const __m256  a = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(w, 16), 16));
        const __m256  b = _mm256_cvtepi32_ps(_mm256_srai_epi32(w, 16));
        _mm256_store_ps(l + i, RAW ? a : _mm256_mul_ps(a, scale));
        _mm256_store_ps(r + i, RAW ? b : _mm256_mul_ps(b, scale));
    }
    for (; i < n; i++)
    {
        l[i] = RAW ? static_cast<float>(d[2 * i]) : d[2 * i] * (1.0f / 32768.0f);
        r[i] = RAW ? static_cast<float>(d[2 * i + 1]) : d[2 * i + 1] * (1.0f / 32768.0f);
    }
}

template <bool RAW>
__attribute__((target("avx2,fma"))) void toWindows(const float *d, uint32_t n, float *l, float *r)
{
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8)
    {
        // Even floats, then odd ones, each half's pairs put in order.
        const __m256 x0 = _mm256_loadu_ps(d + 2 * i), x1 = _mm256_loadu_ps(d + 2 * i + 8);
        _mm256_store_ps(l + i, _mm256_castpd_ps(_mm256_permute4x64_pd(
                                   _mm256_castps_pd(_mm256_shuffle_ps(x0, x1, 0x88)), 0xD8)));
        _mm256_store_ps(r + i, _mm256_castpd_ps(_mm256_permute4x64_pd(
                                   _mm256_castps_pd(_mm256_shuffle_ps(x0, x1, 0xDD)), 0xD8)));
    }
    for (; i < n; i++)
    {
        l[i] = d[2 * i];
        r[i] = d[2 * i + 1];
    }
}

// fillWindow for a stereo source: a window a channel.
template <bool RAW, typename T>
__attribute__((target("avx2,fma"))) uint64_t fillWindows(const T *d, uint64_t pos, uint64_t step, uint32_t m,
                                                          float *l, float *r)
{
    const uint32_t first = static_cast<uint32_t>(pos >> 32);
    const uint32_t count = static_cast<uint32_t>((pos + step * (m - 1)) >> 32) - first + 2;
    toWindows<RAW>(d + static_cast<size_t>(first) * 2, count, l, r);
    float *const wins[2] = {l, r};
    for (float *w : wins)
    {
        _mm256_storeu_ps(w + count, _mm256_setzero_ps());
        _mm256_storeu_ps(w + count + 8, _mm256_setzero_ps());
    }
    return pos - (static_cast<uint64_t>(first) << 32);
}

// 16-bit samples interpolated as integers and mixed at gains scaled by 2^-15
// give the same sums, to the bit, as samples scaled first and mixed at the
// gains: scaling by a power of two is exact and commutes with every rounding
// on the way, as long as nothing falls below the normal range. The samples'
// interpolations are multiples of 2^-24 (of 2^-39 once scaled); a gain or
// ramp step of 2^-60 or more has a scaled product, and a ramped gain, of
// 2^-98 or more. Smaller ones (never audible) take the scaled window.
inline bool scalesExactly(float g)
{
    return g == 0.0f || std::fabs(g) >= 0x1p-60f;
}

typedef float WindowBuffer[WINDOW_CHUNK * WINDOW_MAX_STEP + 32];

// The whole eight-frame blocks of `n`, a chunk at a time through the window;
// returns the frames done and advances `pos` past them.
template <bool RAMP, bool TWO = true, typename T>
uint32_t monoToStereoWindowed(const T *d, uint64_t &pos, uint64_t step, uint32_t n, float *l, float *r, float gl,
                              float gr, float dl, float dr)
{
    alignas(32) WindowBuffer win;
    const uint32_t           total = n / 8 * 8;
    // 16-bit data goes into the window unscaled where the gains can carry
    // the scale: one multiply less for every source frame.
    const bool raw = sizeof(T) == 2 && scalesExactly(gl) && scalesExactly(gr) && scalesExactly(dl) &&
                     scalesExactly(dr);
    if (raw)
    {
        const float k = 1.0f / 32768.0f;
        gl *= k, gr *= k, dl *= k, dr *= k;
    }
    for (uint32_t done = 0; done < total;)
    {
        const uint32_t m = total - done < WINDOW_CHUNK ? total - done : WINDOW_CHUNK;
        const uint64_t rel = raw ? fillWindow<true>(d, pos, step, m, win) : fillWindow<false>(d, pos, step, m, win);
        float *const   rr = TWO ? r + done : nullptr;
        const float    fd = static_cast<float>(done);
        if (step == (1ull << 32))
            monoToStereoWindowAvx2<RAMP, WINDOW_UNIT, TWO>(win, rel, step, m / 8, l + done, rr, gl, gr, dl, dr, fd);
        else if (step < (1ull << 32))
            monoToStereoWindowAvx2<RAMP, WINDOW_NARROW, TWO>(win, rel, step, m / 8, l + done, rr, gl, gr, dl, dr, fd);
        else if (wideFixed(step))
            monoToStereoWindowAvx2<RAMP, WINDOW_WIDE_FIXED, TWO>(win, rel, step, m / 8, l + done, rr, gl, gr, dl, dr,
                                                                  fd);
        else
            monoToStereoWindowAvx2<RAMP, WINDOW_WIDE, TWO>(win, rel, step, m / 8, l + done, rr, gl, gr, dl, dr, fd);
        pos += step * m;
        done += m;
    }
    return total;
}

// The whole eight-frame blocks of a stereo source's `n` frames, as
// monoToStereoWindowed does.
template <bool RAMP, typename T>
uint32_t stereoToStereoWindowed(const T *d, uint64_t &pos, uint64_t step, uint32_t n, float *l, float *r,
                                const float *g, const float *dg)
{
    alignas(32) WindowBuffer winL, winR;
    const uint32_t           total = n / 8 * 8;
    float                    gs[4], ds[4];
    bool                     raw = sizeof(T) == 2;
    for (int k = 0; k < 4; k++)
    {
        gs[k] = g[k];
        ds[k] = RAMP ? dg[k] : 0.0f;
        raw = raw && scalesExactly(gs[k]) && scalesExactly(ds[k]);
    }
    if (raw)
        for (int k = 0; k < 4; k++)
        {
            gs[k] *= 1.0f / 32768.0f;
            ds[k] *= 1.0f / 32768.0f;
        }
    for (uint32_t done = 0; done < total;)
    {
        const uint32_t m = total - done < WINDOW_CHUNK ? total - done : WINDOW_CHUNK;
        const uint64_t rel =
            raw ? fillWindows<true>(d, pos, step, m, winL, winR) : fillWindows<false>(d, pos, step, m, winL, winR);
        float *const lo = l + done, *const ro = r + done;
        const float  fd = static_cast<float>(done);
        if (step == (1ull << 32))
            stereoToStereoWindowAvx2<RAMP, WINDOW_UNIT>(winL, winR, rel, step, m / 8, lo, ro, gs, ds, fd);
        else if (step < (1ull << 32))
            stereoToStereoWindowAvx2<RAMP, WINDOW_NARROW>(winL, winR, rel, step, m / 8, lo, ro, gs, ds, fd);
        else if (wideFixed(step))
            stereoToStereoWindowAvx2<RAMP, WINDOW_WIDE_FIXED>(winL, winR, rel, step, m / 8, lo, ro, gs, ds, fd);
        else
            stereoToStereoWindowAvx2<RAMP, WINDOW_WIDE>(winL, winR, rel, step, m / 8, lo, ro, gs, ds, fd);
        pos += step * m;
        done += m;
    }
    return total;
}

// A stereo source into a stereo output: two gathers fetch a frame and its
// successor (both channels in one 32-bit word for 16-bit data).
template <bool RAMP, bool PCM16>
__attribute__((target("avx2,fma"))) uint32_t stereoToStereoAvx2(const void *data, uint64_t &pos, uint64_t step,
                                                                 uint32_t n, float *__restrict l, float *__restrict r,
                                                                 const float *g, const float *dg)
{
    if (n < 8)
        return 0;
    alignas(32) uint32_t idx0[8], frac0[8];
    for (int k = 0; k < 8; k++)
    {
        const uint64_t p = pos + step * k;
        idx0[k] = static_cast<uint32_t>(p >> 32) * 2; // in samples
        frac0[k] = static_cast<uint32_t>(p);
    }
    const uint64_t step8 = step * 8;
    __m256i        idx = _mm256_load_si256(reinterpret_cast<const __m256i *>(idx0));
    __m256i        frac = _mm256_load_si256(reinterpret_cast<const __m256i *>(frac0));
    const __m256i  stepInt = _mm256_set1_epi32(static_cast<int>((step8 >> 32) * 2));
    const __m256i  stepFrac = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(step8)));
    const __m256i  two = _mm256_set1_epi32(2);
    const __m256i  sign = _mm256_set1_epi32(static_cast<int>(0x80000000u));
    const __m256   fracScale = _mm256_set1_ps(1.0f / 16777216.0f);
    const __m256   sampleScale = _mm256_set1_ps(PCM16 ? 1.0f / 32768.0f : 1.0f);
    const StereoGains gains(g, RAMP ? dg : nullptr);
    __m256            fi = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    const uint32_t blocks = n / 8;
    for (uint32_t b = 0; b < blocks; b++)
    {
        __m256 la, ra, lb, rb;
        if (PCM16)
        {
            const int    *base = static_cast<const int *>(data);
            const __m256i wa = _mm256_i32gather_epi32(base, idx, 2);
            const __m256i wb = _mm256_i32gather_epi32(base, _mm256_add_epi32(idx, two), 2);
            la = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(wa, 16), 16));
            ra = _mm256_cvtepi32_ps(_mm256_srai_epi32(wa, 16));
            lb = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(wb, 16), 16));
            rb = _mm256_cvtepi32_ps(_mm256_srai_epi32(wb, 16));
        }
        else
        {
            const float *f = static_cast<const float *>(data);
            la = _mm256_i32gather_ps(f, idx, 4);
            ra = _mm256_i32gather_ps(f + 1, idx, 4);
            lb = _mm256_i32gather_ps(f + 2, idx, 4);
            rb = _mm256_i32gather_ps(f + 3, idx, 4);
        }
        const __m256 fr = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(frac, 8)), fracScale);
        const __m256 sl = _mm256_mul_ps(_mm256_fmadd_ps(_mm256_sub_ps(lb, la), fr, la), sampleScale);
        const __m256 sr = _mm256_mul_ps(_mm256_fmadd_ps(_mm256_sub_ps(rb, ra), fr, ra), sampleScale);
        mixStereoEight<RAMP>(sl, sr, l + b * 8, r + b * 8, gains, fi);
        const __m256i nf = _mm256_add_epi32(frac, stepFrac);
        const __m256i carry = _mm256_cmpgt_epi32(_mm256_xor_si256(frac, sign), _mm256_xor_si256(nf, sign));
        idx = _mm256_sub_epi32(_mm256_add_epi32(idx, stepInt), _mm256_add_epi32(carry, carry));
        frac = nf;
    }
    pos += step8 * blocks;
    return blocks * 8;
}

// The frames from `done` to `n` the scalar way, after the vector kernel's
// whole blocks (`pos` is the position of frame `done`).
template <typename T>
void monoToStereoTail(const T *d, uint64_t pos, uint64_t step, uint32_t n, uint32_t done, float *l, float *r,
                      const float *g, const float *dg)
{
    if (done == n)
        return;
    const float fd = static_cast<float>(done);
    if (dg)
        monoToStereoRamp(d, pos, step, n - done, l + done, r + done, g[0] + dg[0] * fd, g[1] + dg[1] * fd, dg[0],
                         dg[1]);
    else
        monoToStereo(d, pos, step, n - done, l + done, r + done, g[0], g[1]);
}

bool haveAvx2()
{
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return yes;
}

template <typename T>
void generic(const T *d, int srcCh, uint64_t pos, uint64_t step, uint32_t n, float *const *out, int outCh,
             const float *g, const float *dg)
{
    for (uint32_t i = 0; i < n; i++)
    {
        const uint32_t idx = static_cast<uint32_t>(pos >> 32);
        const float    f = fracOf(pos);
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
    // The vector kernels index with signed 32-bit sample offsets.
    const bool vector = haveAvx2() && ((pos + step * n) >> 32) < (1u << 28);
    if (srcCh == 1 && outCh == 2)
    {
        if (vector)
        {
            const bool     pcm = sizeof(T) == 2;
            const float    dl = dg ? dg[0] : 0.0f, dr = dg ? dg[1] : 0.0f;
            uint32_t done;
            if (step < (static_cast<uint64_t>(WINDOW_MAX_STEP) << 32))
                done = dg ? monoToStereoWindowed<true>(d, pos, step, n, out[0], out[1], g[0], g[1], dl, dr)
                          : monoToStereoWindowed<false>(d, pos, step, n, out[0], out[1], g[0], g[1], dl, dr);
            else
                done = dg ? (pcm ? monoToStereoAvx2<true, true>(d, pos, step, n, out[0], out[1], g[0], g[1], dl, dr)
                                 : monoToStereoAvx2<true, false>(d, pos, step, n, out[0], out[1], g[0], g[1], dl, dr))
                          : (pcm ? monoToStereoAvx2<false, true>(d, pos, step, n, out[0], out[1], g[0], g[1], dl, dr)
                                 : monoToStereoAvx2<false, false>(d, pos, step, n, out[0], out[1], g[0], g[1], dl,
                                                                  dr));
            monoToStereoTail(d, pos, step, n, done, out[0], out[1], g, dg);
            return;
        }
        if (dg)
            monoToStereoRamp(d, pos, step, n, out[0], out[1], g[0], g[1], dg[0], dg[1]);
        else
            monoToStereo(d, pos, step, n, out[0], out[1], g[0], g[1]);
        return;
    }
    if (srcCh == 1 && outCh == 1 && vector && !dg)
    {
        // A voice rendered into its own buffer (filters, sends).
        const uint32_t done =
            step < (static_cast<uint64_t>(WINDOW_MAX_STEP) << 32)
                ? monoToStereoWindowed<false, false>(d, pos, step, n, out[0], nullptr, g[0], 0, 0, 0)
                : (sizeof(T) == 2 ? monoToStereoAvx2<false, true, false>(d, pos, step, n, out[0], nullptr, g[0], 0, 0, 0)
                                  : monoToStereoAvx2<false, false, false>(d, pos, step, n, out[0], nullptr, g[0], 0, 0,
                                                                          0));
        if (done < n)
        {
            float *rest[1] = {out[0] + done};
            generic(d, srcCh, pos, step, n - done, rest, outCh, g, dg);
        }
        return;
    }
    if (srcCh == 2 && outCh == 2 && vector)
    {
        const bool pcm = sizeof(T) == 2;
        uint32_t   done;
        if (step < (static_cast<uint64_t>(WINDOW_MAX_STEP) << 32))
            done = dg ? stereoToStereoWindowed<true>(d, pos, step, n, out[0], out[1], g, dg)
                      : stereoToStereoWindowed<false>(d, pos, step, n, out[0], out[1], g, dg);
        else
            done = dg ? (pcm ? stereoToStereoAvx2<true, true>(d, pos, step, n, out[0], out[1], g, dg)
                             : stereoToStereoAvx2<true, false>(d, pos, step, n, out[0], out[1], g, dg))
                      : (pcm ? stereoToStereoAvx2<false, true>(d, pos, step, n, out[0], out[1], g, dg)
                             : stereoToStereoAvx2<false, false>(d, pos, step, n, out[0], out[1], g, dg));
        if (done == n)
            return;
        float  g2[4];
        float *rest[2] = {out[0] + done, out[1] + done};
        for (int k = 0; k < 4; k++)
            g2[k] = dg ? g[k] + dg[k] * static_cast<float>(done) : g[k];
        generic(d, srcCh, pos, step, n - done, rest, outCh, g2, dg);
        return;
    }
    generic(d, srcCh, pos, step, n, out, outCh, g, dg);
}

} // namespace

namespace
{

__attribute__((target("avx2,fma"))) uint32_t mixScaledAvx(const float *__restrict x, float *__restrict y, float g,
                                                          uint32_t n)
{
    const __m256 vg = _mm256_set1_ps(g);
    uint32_t     i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(y + i, _mm256_fmadd_ps(_mm256_loadu_ps(x + i), vg, _mm256_loadu_ps(y + i)));
    return i;
}

} // namespace

void interleaveStereo(const float *l, const float *r, float *out, uint32_t frames)
{
    uint32_t i = 0;
    for (; i + 4 <= frames; i += 4)
    {
        const __m128 a = _mm_loadu_ps(l + i), b = _mm_loadu_ps(r + i);
        _mm_storeu_ps(out + 2 * i, _mm_unpacklo_ps(a, b));
        _mm_storeu_ps(out + 2 * i + 4, _mm_unpackhi_ps(a, b));
    }
    for (; i < frames; i++)
    {
        out[2 * i] = l[i];
        out[2 * i + 1] = r[i];
    }
}

void mixScaled(const float *__restrict x, float *__restrict y, float g, uint32_t n)
{
    uint32_t i = haveAvx2() ? mixScaledAvx(x, y, g, n) : 0;
    for (; i < n; i++)
        y[i] += x[i] * g;
}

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
