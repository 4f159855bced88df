// Measurements on rendered audio: level, power at a frequency, onsets and
// zero crossings. All work on one channel of interleaved float samples.
#ifndef KWAVLO_ANALYSIS_H
#define KWAVLO_ANALYSIS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KWAVTest
{

// One channel of an interleaved buffer.
std::vector<float> channelOf(const float *interleaved, size_t frames, int channels, int channel);

// Root mean square of samples [start, start + count).
double rms(const std::vector<float> &x, size_t start, size_t count);
// RMS of consecutive windows of `window` samples.
std::vector<double> rmsWindows(const std::vector<float> &x, size_t window);
// Amplitude of the component at `hz` (a full-scale sine gives 1), by the
// Goertzel recurrence over [start, start + count).
double goertzelAmplitude(const std::vector<float> &x, double hz, int rate, size_t start, size_t count);
// Index of the first sample whose magnitude exceeds `threshold`; -1 when none.
long firstAbove(const std::vector<float> &x, float threshold, size_t from = 0);
// Index of the last sample whose magnitude exceeds `threshold`; -1 when none.
long lastAbove(const std::vector<float> &x, float threshold);
// Number of rising zero crossings in [start, start + count).
size_t risingZeroCrossings(const std::vector<float> &x, size_t start, size_t count);
// Frequency estimated from the rising crossings.
double zeroCrossingFrequency(const std::vector<float> &x, int rate, size_t start, size_t count);
// Largest magnitude in [start, start + count).
float peak(const std::vector<float> &x, size_t start, size_t count);

} // namespace KWAVTest

#endif
