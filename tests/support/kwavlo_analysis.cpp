/*
 * Measures level, pitch and onsets in one channel of float samples, which channelOf picks out of
 * an interleaved buffer. The functions that take a start and a count pass them through clampCount
 * first, so a range running past the end is shortened and an empty one measures as zero. The
 * threshold searches scan to an end of the vector instead and return -1 when they find nothing.
 */
#include "kwavlo_analysis.h"
#include <cmath>

namespace KWAVTest
{

std::vector<float> channelOf(const float *interleaved, size_t frames, int channels, int channel)
{
    std::vector<float> out(frames);
    for (size_t i = 0; i < frames; i++)
        out[i] = interleaved[i * channels + channel];
    return out;
}

// The count is compared with what is left after start, not start + count with the size, so a huge
// count cannot overflow and simply means "to the end". With 100 samples, start 90 and count 50
// give 10.
static size_t clampCount(const std::vector<float> &x, size_t start, size_t count)
{
    if (start >= x.size())
        return 0;
    return count > x.size() - start ? x.size() - start : count;
}

double rms(const std::vector<float> &x, size_t start, size_t count)
{
    count = clampCount(x, start, count);
    if (count == 0)
        return 0.0;
    double sum = 0.0;
    for (size_t i = start; i < start + count; i++)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / count);
}

std::vector<double> rmsWindows(const std::vector<float> &x, size_t window)
{
    std::vector<double> out;
    // A window of 0 gives no values instead of an endless loop, and an incomplete last window is
    // dropped: 1000 samples in windows of 300 give three values.
    for (size_t s = 0; window && s + window <= x.size(); s += window)
        out.push_back(rms(x, s, window));
    return out;
}

double goertzelAmplitude(const std::vector<float> &x, double hz, int rate, size_t start, size_t count)
{
    count = clampCount(x, start, count);
    if (count == 0)
        return 0.0;
    const double w = 2.0 * M_PI * hz / rate;
    const double coeff = 2.0 * std::cos(w);
    double       s1 = 0.0, s2 = 0.0;
    for (size_t i = start; i < start + count; i++)
    {
        const double s = x[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // Only the last two states are needed for the squared magnitude. Rounding can leave it
    // slightly below zero, hence the test before the root. A sine of amplitude 1 over whole cycles
    // has magnitude count / 2, which the factor 2 / count turns into 1.
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2.0 * std::sqrt(power > 0.0 ? power : 0.0) / count;
}

long firstAbove(const std::vector<float> &x, float threshold, size_t from)
{
    for (size_t i = from; i < x.size(); i++)
        if (std::fabs(x[i]) > threshold)
            return static_cast<long>(i);
    return -1;
}

long lastAbove(const std::vector<float> &x, float threshold)
{
    // Testing before the decrement lets the unsigned index reach 0 without wrapping round.
    for (size_t i = x.size(); i-- > 0;)
        if (std::fabs(x[i]) > threshold)
            return static_cast<long>(i);
    return -1;
}

size_t risingZeroCrossings(const std::vector<float> &x, size_t start, size_t count)
{
    count = clampCount(x, start, count);
    size_t n = 0;
    for (size_t i = start + 1; i < start + count; i++)
        n += x[i - 1] < 0.0f && x[i] >= 0.0f;
    return n;
}

double zeroCrossingFrequency(const std::vector<float> &x, int rate, size_t start, size_t count)
{
    count = clampCount(x, start, count);
    // Ten crossings in 480 samples at 48000 Hz give 1000 Hz. Whole crossings are counted, so short
    // ranges give coarse results.
    return count ? static_cast<double>(risingZeroCrossings(x, start, count)) * rate / count : 0.0;
}

float peak(const std::vector<float> &x, size_t start, size_t count)
{
    count = clampCount(x, start, count);
    float p = 0.0f;
    for (size_t i = start; i < start + count; i++)
        p = std::fabs(x[i]) > p ? std::fabs(x[i]) : p;
    return p;
}

} // namespace KWAVTest
