#include "core/kwavlo_biquad.h"
#include <cmath>

namespace KWAV
{

void BiquadCoeffs::design(BiquadKind kind, double hz, double q, double gainDb, int rate)
{
    const double nyquist = rate * 0.5;
    if (hz < 1.0)
        hz = 1.0;
    if (hz > nyquist * 0.995)
        hz = nyquist * 0.995;
    if (!(q > 0.01))
        q = 0.01;
    const double w = 2.0 * M_PI * hz / rate;
    const double cw = std::cos(w), sw = std::sin(w);
    const double alpha = sw / (2.0 * q);
    const double A = std::pow(10.0, gainDb / 40.0);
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
    b0 = static_cast<float>(B0 / A0);
    b1 = static_cast<float>(B1 / A0);
    b2 = static_cast<float>(B2 / A0);
    a1 = static_cast<float>(A1 / A0);
    a2 = static_cast<float>(A2 / A0);
}

} // namespace KWAV
