/*
 * Turns a filter kind, frequency, Q and gain into second-order filter coefficients, and runs such
 * a filter over a buffer in place, four samples per step. Coefficients come first from design,
 * then from() expands them into the matrices of a four-sample step, and run4 needs both. The two
 * state values z1 and z2 carry the filter from one call to the next, so consecutive blocks join
 * without a break.
 */
#include "core/kwavlo_biquad.h"
#include <cmath>
#include <immintrin.h>

namespace KWAV
{

void BiquadCoeffs::design(BiquadKind kind, double hz, double q, double gainDb, int rate)
{
    const double nyquist = rate * 0.5;
    if (hz < 1.0)
        hz = 1.0;
    if (hz > nyquist * 0.995)
        hz = nyquist * 0.995;
    // Written as a negated comparison so that a NaN q also ends up at 0.01; alpha below divides by
    // q.
    if (!(q > 0.01))
        q = 0.01;
    // Worked in double because low frequencies need it: at 1 Hz and 48000, 1 - cw is about 8.6e-9,
    // which would round to 0 in float and silence the low-pass.
    const double w = 2.0 * M_PI * hz / rate;
    const double cw = std::cos(w), sw = std::sin(w);
    const double alpha = sw / (2.0 * q);
    // The square root of the linear gain, since the peak and the shelves reach A * A. For +12 dB,
    // A is about 2.0 and the boost about 3.98. The first three kinds ignore it.
    const double A = std::pow(10.0, gainDb / 40.0);
    // These values pass the input through unchanged if no case matches.
    double B0 = 1, B1 = 0, B2 = 0, A0 = 1, A1 = 0, A2 = 0;
    switch (kind)
    {
    case BIQUAD_LOWPASS:
        B0 = (1 - cw) / 2; B1 = 1 - cw; B2 = (1 - cw) / 2;
        A0 = 1 + alpha; A1 = -2 * cw; A2 = 1 - alpha;
        break;
    case BIQUAD_HIGHPASS:
        B0 = (1 + cw) / 2; B1 = -(1 + cw); B2 = (1 + cw) / 2;
        A0 = 1 + alpha; A1 = -2 * cw; A2 = 1 - alpha;
        break;
    case BIQUAD_BANDPASS:
        B0 = alpha; B1 = 0; B2 = -alpha;
        A0 = 1 + alpha; A1 = -2 * cw; A2 = 1 - alpha;
        break;
    case BIQUAD_PEAKING:
        B0 = 1 + alpha * A; B1 = -2 * cw; B2 = 1 - alpha * A;
        A0 = 1 + alpha / A; A1 = -2 * cw; A2 = 1 - alpha / A;
        break;
    case BIQUAD_LOWSHELF:
    {
        const double s = 2 * std::sqrt(A) * alpha;
        B0 = A * ((A + 1) - (A - 1) * cw + s);
        B1 = 2 * A * ((A - 1) - (A + 1) * cw);
        B2 = A * ((A + 1) - (A - 1) * cw - s);
        A0 = (A + 1) + (A - 1) * cw + s;
        A1 = -2 * ((A - 1) + (A + 1) * cw);
        A2 = (A + 1) + (A - 1) * cw - s;
        break;
    }
    case BIQUAD_HIGHSHELF:
    {
        const double s = 2 * std::sqrt(A) * alpha;
        B0 = A * ((A + 1) + (A - 1) * cw + s);
        B1 = -2 * A * ((A - 1) + (A + 1) * cw);
        B2 = A * ((A + 1) + (A - 1) * cw - s);
        A0 = (A + 1) - (A - 1) * cw + s;
        A1 = 2 * ((A - 1) - (A + 1) * cw);
        A2 = (A + 1) - (A - 1) * cw - s;
        break;
    }
    }
    // Dividing by A0 makes the leading feedback coefficient 1, so it needs no storing.
    b0 = static_cast<float>(B0 / A0);
    b1 = static_cast<float>(B1 / A0);
    b2 = static_cast<float>(B2 / A0);
    a1 = static_cast<float>(A1 / A0);
    a2 = static_cast<float>(A2 / A0);
}

namespace
{

bool haveFma()
{
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return yes;
}

// The four outputs of a step as one vector; the state goes on with two fused
// multiply-adds per step, which is the only chain between steps.
__attribute__((target("avx2,fma"))) uint32_t run4Fma(const BiquadBlock &b, float &z1, float &z2, float *x,
                                                     uint32_t n)
{
    const __m128 c1 = _mm_loadu_ps(b.c1), c2 = _mm_loadu_ps(b.c2);
    // h0 to h3 are the impulse response shifted down one lane per input, so an input adds nothing
    // to outputs before it.
    const __m128 h0 = _mm_setr_ps(b.h[0], b.h[1], b.h[2], b.h[3]);
    const __m128 h1 = _mm_setr_ps(0.0f, b.h[0], b.h[1], b.h[2]);
    const __m128 h2 = _mm_setr_ps(0.0f, 0.0f, b.h[0], b.h[1]);
    const __m128 h3 = _mm_setr_ps(0.0f, 0.0f, 0.0f, b.h[0]);
    const __m128 g1 = _mm_loadu_ps(b.g[0]), g2 = _mm_loadu_ps(b.g[1]);
    const float  a00 = b.a[0][0], a01 = b.a[0][1], a10 = b.a[1][0], a11 = b.a[1][1];
    float        s1 = z1, s2 = z2;
    uint32_t     i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 xv = _mm_loadu_ps(x + i);
        __m128       y = _mm_mul_ps(h0, _mm_shuffle_ps(xv, xv, 0x00));
        y = _mm_fmadd_ps(h1, _mm_shuffle_ps(xv, xv, 0x55), y);
        y = _mm_fmadd_ps(h2, _mm_shuffle_ps(xv, xv, 0xAA), y);
        y = _mm_fmadd_ps(h3, _mm_shuffle_ps(xv, xv, 0xFF), y);
        y = _mm_fmadd_ps(c1, _mm_set1_ps(s1), y);
        y = _mm_fmadd_ps(c2, _mm_set1_ps(s2), y);
        _mm_storeu_ps(x + i, y);
        // Uses xv, not x, which already holds the outputs. Two horizontal adds leave the g1 sum in
        // lane 0 and the g2 sum in lane 1.
        __m128 u = _mm_hadd_ps(_mm_mul_ps(g1, xv), _mm_mul_ps(g2, xv));
        u = _mm_hadd_ps(u, u);
        const float u1 = _mm_cvtss_f32(u);
        const float u2 = _mm_cvtss_f32(_mm_shuffle_ps(u, u, 0x55));
        // Kept apart from s1 because the s2 line still needs the old s1.
        const float n1 = std::fma(a00, s1, std::fma(a01, s2, u1));
        s2 = std::fma(a10, s1, std::fma(a11, s2, u2));
        s1 = n1;
    }
    z1 = s1;
    z2 = s2;
    return i;
}

} // namespace

// The block must be built from the same coefficients, as c filters the zero to three samples left
// over: with n = 10, the vector loop does 8 and run does 2, continuing from the updated z1 and z2.
void BiquadState::run4(const BiquadBlock &b, const BiquadCoeffs &c, float *x, uint32_t n)
{
    if (!haveFma())
    {
        run4Plain(b, c, x, n);
        return;
    }
    const uint32_t done = run4Fma(b, z1, z2, x, n);
    run(c, x + done, n - done);
}

// Unrolls the recurrence four times. With b0 = 1, a1 = -0.5 and the rest 0, h and c1 are both 1,
// 0.5, 0.25, 0.125, and g[0] is 0.0625, 0.125, 0.25, 0.5.
void BiquadBlock::from(const BiquadCoeffs &q)
{
    // State (z1, z2) of the transposed direct form: s' = A s + B x, y = C s + D x.
    const double A[2][2] = {{-q.a1, 1.0}, {-q.a2, 0.0}};
    const double B[2] = {q.b1 - q.a1 * q.b0, q.b2 - q.a2 * q.b0};
    double       P[2][2] = {{1.0, 0.0}, {0.0, 1.0}}; // A^k
    double       Bk[4][2];                            // A^k B
    for (int k = 0; k < 4; k++)
    {
        c1[k] = static_cast<float>(P[0][0]);
        c2[k] = static_cast<float>(P[0][1]);
        Bk[k][0] = P[0][0] * B[0] + P[0][1] * B[1];
        Bk[k][1] = P[1][0] * B[0] + P[1][1] * B[1];
        // An input reaches later outputs only through the state, hence the previous pass's Bk.
        h[k] = static_cast<float>(k == 0 ? q.b0 : Bk[k - 1][0]);
        const double n00 = P[0][0] * A[0][0] + P[0][1] * A[1][0], n01 = P[0][0] * A[0][1] + P[0][1] * A[1][1];
        const double n10 = P[1][0] * A[0][0] + P[1][1] * A[1][0], n11 = P[1][0] * A[0][1] + P[1][1] * A[1][1];
        P[0][0] = n00, P[0][1] = n01, P[1][0] = n10, P[1][1] = n11;
    }
    for (int r = 0; r < 2; r++)
    {
        // P has been multiplied four times by now, so it is A^4, the state's own carry across a
        // step.
        a[r][0] = static_cast<float>(P[r][0]);
        a[r][1] = static_cast<float>(P[r][1]);
        for (int j = 0; j < 4; j++)
            g[r][j] = static_cast<float>(Bk[3 - j][r]);
    }
}

} // namespace KWAV
