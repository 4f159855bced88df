// The reverb engine: a feedback delay network of eight lines (lossless
// Householder mixing), each line scaled so that the tail falls by 60 dB in the
// set decay time, with a one-pole damping filter for the high-frequency decay
// ratio and a low-band gain for the low-frequency decay ratio, a pre-delay and
// a few early-reflection taps, and output shelves for the wet high- and
// low-frequency levels at their reference frequencies. Mono in, stereo out.
#ifndef KWAVLO_REVERB_ENGINE_H
#define KWAVLO_REVERB_ENGINE_H

#include <cstdint>
#include "kwav.h"

namespace KWAV
{

// Millibels to a linear gain; -10000 and below is silence.
float millibelsToGain(float mb);
// The construction values of a reverb record (silent: wet level -10000).
void defaultReverbProperties(KWAV_REVERB_PROPERTIES *p, int instance);
// Zone blending: `out` = the weighted sum of `in` (levels blended as linear
// gains, times and frequencies linearly); weights sum to 1.
void blendReverbProperties(const KWAV_REVERB_PROPERTIES *const *in, const float *weights, int count,
                           KWAV_REVERB_PROPERTIES *out);

class ReverbEngine
{
public:
    enum { LINES = 8 };
    ~ReverbEngine() { release(); }

    // Buffers for `rate`; false when out of memory.
    bool init(int rate);
    void release();
    void setProperties(const KWAV_REVERB_PROPERTIES &p);
    void clear();
    // True when the output is silent (wet level off).
    bool silent() const { return mWet == 0.0f; }
    bool ready() const { return mMemory != nullptr; }
    unsigned int byteSize() const;
    // Adds the reverb of `in` (mono, n frames) to `left` and `right`.
    void process(const float *in, float *left, float *right, uint32_t n);

private:
    void  setLowFrequencyDecay(float ratio, float reference, float decay);
    void  setShelves(const KWAV_REVERB_PROPERTIES &p);
    float shelve(int side, float x);

    int      mRate = 0;
    float   *mMemory = nullptr;
    float   *mLine[LINES] = {};
    uint32_t mLineCap[LINES] = {};
    uint32_t mLineLen[LINES] = {};
    uint32_t mLinePos[LINES] = {};
    float    mGain[LINES] = {};
    float    mDamp = 0.0f;
    float    mLow[LINES] = {};
    float   *mPre = nullptr;
    uint32_t mPreCap = 0;
    uint32_t mPrePos = 0;
    uint32_t mPreLate = 0;
    uint32_t mEarlyTap[4] = {};
    // Low-frequency decay: per line, the low band (one-pole at the LF
    // reference) is scaled so that it decays `lfDecayRatio` times as long.
    bool     mLfDecayOn = false;
    float    mLfCoef = 0.0f;
    float    mLfBoost[LINES] = {};
    float    mLfLine[LINES] = {};
    // Output shelves: above the HF reference the wet sound is scaled by the
    // HF level, below the LF reference by the LF level.
    bool     mShelvesOn = false;
    float    mHfCoef = 0.0f, mHfGain = 1.0f;
    float    mLfOutCoef = 0.0f, mLfGain = 1.0f;
    float    mShelfHf[2] = {}, mShelfLf[2] = {};
    float    mWet = 0.0f;
    float    mEarly = 0.0f;
    float    mLate = 0.0f;
};

} // namespace KWAV

#endif
