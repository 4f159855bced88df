/*
 * Runs a mono input through a feedback network of delay lines and adds the filtered stereo result
 * onto the output buffers. One allocation holds the lines and a shared pre-delay ring. Property
 * sets, possibly blended from several by weight, are turned into the line lengths, gains and
 * filter coefficients that the per-sample loop reads. Memory has to be set up before properties
 * are applied, since without it both that step and processing return at once.
 */
#include "core/kwavlo_reverb_engine.h"
#include <cmath>
#include <cstring>
#include "core/kwavlo_platform.h"

namespace KWAV
{

namespace
{

// Mutually prime line lengths (frames at 44.1 kHz) for a size scale of 1.
const uint32_t kLineBase[ReverbEngine::LINES] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
const float    kMaxSize = 2.0f;      // the largest size scale the lines are made for
const float    kMaxPreDelay = 0.4f;  // seconds of pre-delay and early taps
// Multiples of the early delay. The last tap reaches the pre-delay limit first, once the early
// delay passes about 0.129 s (0.4 / 3.1).
const float    kEarlyTaps[4] = {1.0f, 1.7f, 2.3f, 3.1f};

} // namespace

float millibelsToGain(float mb)
{
    // Written as a negated test so that NaN also yields silence.
    if (!(mb > -10000.0f))
        return 0.0f;
    if (mb == 0.0f)
        return 1.0f; // every play's default send: what the power gives, without it
    // Levels are hundredths of a decibel of amplitude: -2000 gives 0.1 and -602 about 0.5.
    return std::pow(10.0f, mb / 2000.0f);
}

void defaultReverbProperties(KWAV_REVERB_PROPERTIES *p, int instance)
{
    // Fields not assigned below, such as rolloffFactor, stay zero.
    std::memset(p, 0, sizeof(*p));
    p->instance = instance;
    p->preset = -1;
    p->sizeScale = 1.0f;
    p->wetLevel = -10000;
    p->wetHFLevel = -10000;
    p->wetLFLevel = 0;
    p->decayTime = 1.0f;
    p->hfDecayRatio = 1.0f;
    p->lfDecayRatio = 1.0f;
    p->earlyLevel = -2602;
    p->earlyDelay = 0.007f;
    p->lateLevel = 200;
    p->lateDelay = 0.011f;
    p->reserved14 = 0.25f;
    p->hfReference = 5000.0f;
    p->lfReference = 250.0f;
    p->flags = 0x33F;
}

namespace
{

float gainToMillibels(float g)
{
    // The threshold 1e-5 equals -10000 mB, so the result meets the floor without a jump and log10
    // never sees zero.
    return g > 1e-5f ? 2000.0f * std::log10(g) : -10000.0f;
}

// Averages levels as linear gains, not as millibels: 0 and -10000 at weight 0.5 each give gain
// 0.5, hence -602 and not -5000.
int blendLevel(const KWAV_REVERB_PROPERTIES *const *in, const float *w, int count, int KWAV_REVERB_PROPERTIES::*field)
{
    float g = 0.0f;
    for (int i = 0; i < count; i++)
        g += w[i] * millibelsToGain(static_cast<float>(in[i]->*field));
    return static_cast<int>(std::lround(gainToMillibels(g)));
}

// The weights are not normalised, so they must sum to 1 for the result to be an average.
float blendValue(const KWAV_REVERB_PROPERTIES *const *in, const float *w, int count, float KWAV_REVERB_PROPERTIES::*field)
{
    float v = 0.0f;
    for (int i = 0; i < count; i++)
        v += w[i] * (in[i]->*field);
    return v;
}

} // namespace

void blendReverbProperties(const KWAV_REVERB_PROPERTIES *const *in, const float *w, int count,
                           KWAV_REVERB_PROPERTIES *out)
{
    // With no inputs, out is left untouched. Otherwise it starts as a copy of the first input,
    // which supplies every field not blended below. out may be in[0] itself but no later input,
    // because that copy would overwrite it before it is read.
    if (count <= 0)
        return;
    *out = *in[0];
    out->wetLevel = blendLevel(in, w, count, &KWAV_REVERB_PROPERTIES::wetLevel);
    out->wetHFLevel = blendLevel(in, w, count, &KWAV_REVERB_PROPERTIES::wetHFLevel);
    out->wetLFLevel = blendLevel(in, w, count, &KWAV_REVERB_PROPERTIES::wetLFLevel);
    out->earlyLevel = blendLevel(in, w, count, &KWAV_REVERB_PROPERTIES::earlyLevel);
    out->lateLevel = blendLevel(in, w, count, &KWAV_REVERB_PROPERTIES::lateLevel);
    out->sizeScale = blendValue(in, w, count, &KWAV_REVERB_PROPERTIES::sizeScale);
    out->decayTime = blendValue(in, w, count, &KWAV_REVERB_PROPERTIES::decayTime);
    out->hfDecayRatio = blendValue(in, w, count, &KWAV_REVERB_PROPERTIES::hfDecayRatio);
    out->lfDecayRatio = blendValue(in, w, count, &KWAV_REVERB_PROPERTIES::lfDecayRatio);
    out->earlyDelay = blendValue(in, w, count, &KWAV_REVERB_PROPERTIES::earlyDelay);
    out->lateDelay = blendValue(in, w, count, &KWAV_REVERB_PROPERTIES::lateDelay);
    out->hfReference = blendValue(in, w, count, &KWAV_REVERB_PROPERTIES::hfReference);
    out->lfReference = blendValue(in, w, count, &KWAV_REVERB_PROPERTIES::lfReference);
    out->rolloffFactor = blendValue(in, w, count, &KWAV_REVERB_PROPERTIES::rolloffFactor);
}

bool ReverbEngine::init(int rate)
{
    release();
    mRate = rate;
    size_t total = 0;
    for (int i = 0; i < LINES; i++)
    {
        // Room for the longest length setProperties can pick, plus a margin: the first line at
        // 44.1 kHz gets 1116 * 2 + 2 = 2234 frames.
        mLineCap[i] = static_cast<uint32_t>(kLineBase[i] * kMaxSize * rate / 44100.0) + 2;
        total += mLineCap[i];
    }
    mPreCap = static_cast<uint32_t>(kMaxPreDelay * rate) + 2;
    total += mPreCap;
    mMemory = static_cast<float *>(KWAVLO_ALLOC(total * sizeof(float), KWAVLO_MEMTYPE_REVERB));
    // On failure mMemory stays null, which turns the other methods into no-ops.
    if (!mMemory)
        return false;
    float *p = mMemory;
    for (int i = 0; i < LINES; i++)
    {
        mLine[i] = p;
        p += mLineCap[i];
    }
    mPre = p;
    // Must follow the pointer setup and precede setProperties, which folds the existing line
    // positions into the new lengths.
    clear();
    // The engine starts with a wet gain of 0, so process does nothing until other properties are
    // applied.
    KWAV_REVERB_PROPERTIES off;
    std::memset(&off, 0, sizeof(off));
    off.sizeScale = 1.0f;
    off.wetLevel = -10000;
    off.decayTime = 1.0f;
    off.hfDecayRatio = 1.0f;
    setProperties(off);
    return true;
}

unsigned int ReverbEngine::byteSize() const
{
    if (!mMemory)
        return 0;
    size_t total = mPreCap;
    for (int i = 0; i < LINES; i++)
        total += mLineCap[i];
    return static_cast<unsigned int>(total * sizeof(float));
}

void ReverbEngine::release()
{
    KWAVLO_FREE(mMemory);
    mMemory = nullptr;
    mPre = nullptr;
    for (int i = 0; i < LINES; i++)
        mLine[i] = nullptr;
}

void ReverbEngine::clear()
{
    if (!mMemory)
        return;
    // Clears the full capacity and not just the length in use, so that a later, longer setting
    // finds no old samples. Lengths and gains are kept.
    for (int i = 0; i < LINES; i++)
    {
        std::memset(mLine[i], 0, mLineCap[i] * sizeof(float));
        mLinePos[i] = 0;
        mLow[i] = 0.0f;
        mLfLine[i] = 0.0f;
    }
    mShelfHf[0] = mShelfHf[1] = mShelfLf[0] = mShelfLf[1] = 0.0f;
    std::memset(mPre, 0, mPreCap * sizeof(float));
    mPrePos = 0;
}

void ReverbEngine::setProperties(const KWAV_REVERB_PROPERTIES &p)
{
    if (!mMemory)
        return;
    float size = p.sizeScale;
    // NaN fails the comparison too and lands on the lower limit; the decay time below is guarded
    // the same way, which also keeps it from dividing by zero.
    if (!(size >= 0.1f))
        size = 0.1f;
    if (size > kMaxSize)
        size = kMaxSize;
    float decay = p.decayTime;
    if (!(decay >= 0.05f))
        decay = 0.05f;
    if (decay > 100.0f)
        decay = 100.0f;
    for (int i = 0; i < LINES; i++)
    {
        uint32_t len = static_cast<uint32_t>(kLineBase[i] * size * mRate / 44100.0);
        len = len < 8 ? 8 : (len > mLineCap[i] - 1 ? mLineCap[i] - 1 : len);
        // The position must end up below the new length: process wraps on equality, so a position
        // already past the end would run out of the buffer.
        if (mLineLen[i] != len)
        {
            mLineLen[i] = len;
            mLinePos[i] %= len;
        }
        // Every pass through a line loses its share of 60 dB per decay time.
        mGain[i] = static_cast<float>(std::pow(10.0, -3.0 * len / (decay * mRate)));
    }
    // High frequencies at the reference decay `ratio` times as long: a
    // one-pole low-pass in each line, fitted at the reference frequency for
    // the mean line length.
    mDamp = 0.0f;
    const float ratio = p.hfDecayRatio;
    const float ref = p.hfReference > 0.0f ? p.hfReference : 5000.0f;
    // Outside this range mDamp stays 0 and the low-pass hands samples through unchanged.
    if (ratio > 0.0f && ratio < 1.0f && ref < mRate * 0.5f)
    {
        double mean = 0.0;
        for (int i = 0; i < LINES; i++)
            mean += mLineLen[i];
        mean /= LINES;
        // At 44.1 kHz with size 1, decay 1 s, ratio 0.5 and reference 5000 Hz, the mean length is
        // 1378, gDc about 0.806, gHf about 0.649, and mDamp comes out near 0.40.
        const double gDc = std::pow(10.0, -3.0 * mean / (decay * mRate));
        const double gHf = std::pow(10.0, -3.0 * mean / (decay * ratio * mRate));
        const double r2 = (gHf / gDc) * (gHf / gDc);
        const double cw = std::cos(2.0 * M_PI * ref / mRate);
        // (1-d)^2 = r2 (1 - 2 d cw + d^2)  ->  (1 - r2) d^2 - 2 (1 - r2 cw) d + (1 - r2) = 0
        const double a = 1.0 - r2, b = -2.0 * (1.0 - r2 * cw);
        const double disc = b * b - 4.0 * a * a;
        // The two roots multiply to 1, so the smaller one is taken to keep the filter stable. A
        // ratio very close to 1 makes a vanish, and damping is then left off instead of dividing
        // by it.
        if (a > 1e-9 && disc >= 0.0)
            mDamp = static_cast<float>((-b - std::sqrt(disc)) / (2.0 * a));
    }
    // Reads mLineLen and mGain, so it has to run after the loop that sets them.
    setLowFrequencyDecay(p.lfDecayRatio, p.lfReference, decay);
    setShelves(p);
    float early = p.earlyDelay;
    float late = p.lateDelay;
    early = early > 0.0f ? early : 0.0f;
    late = late > 0.0f ? late : 0.0f;
    const uint32_t maxTap = mPreCap - 2;
    mPreLate = static_cast<uint32_t>((early + late) * mRate);
    if (mPreLate > maxTap)
        mPreLate = maxTap;
    // An early delay of 0.007 s at 44.1 kHz puts the taps at 308, 524, 710 and 956 frames.
    for (int k = 0; k < 4; k++)
    {
        uint32_t t = static_cast<uint32_t>(early * kEarlyTaps[k] * mRate);
        mEarlyTap[k] = t > maxTap ? maxTap : t;
    }
    mWet = millibelsToGain(static_cast<float>(p.wetLevel));
    // Four taps of full amplitude can add up to 4, which the factor 0.25 brings back to the
    // input's range.
    mEarly = millibelsToGain(static_cast<float>(p.earlyLevel)) * 0.25f;
    mLate = millibelsToGain(static_cast<float>(p.lateLevel)) * 0.35f;
}

namespace
{

// Coefficient of a one-pole low-pass y += (x - y) * c with its corner at hz.
float onePole(float hz, int rate)
{
    // A coefficient of 1 makes the filter output equal its input.
    if (!(hz > 0.0f))
        return 1.0f;
    const double c = 1.0 - std::exp(-2.0 * M_PI * hz / rate);
    return static_cast<float>(c < 1.0 ? c : 1.0);
}

} // namespace

void ReverbEngine::setLowFrequencyDecay(float ratio, float reference, float decay)
{
    // A ratio of 1 needs no correction, and zero or less switches the band off.
    mLfDecayOn = ratio > 0.0f && ratio != 1.0f;
    if (!mLfDecayOn)
        return;
    if (ratio < 0.1f)
        ratio = 0.1f;
    if (ratio > 20.0f)
        ratio = 20.0f;
    mLfCoef = onePole(reference > 0.0f ? reference : 250.0f, mRate);
    // The boost is relative to the line's own gain. For length 1116 at 44.1 kHz, decay 1 s and
    // ratio 2, gLf is about 0.916 against 0.840, giving 0.091; ratios below 1 give a negative
    // boost.
    for (int i = 0; i < LINES; i++)
    {
        // The low band passes with gLf instead of g per pass; always below 1.
        const double gLf = std::pow(10.0, -3.0 * mLineLen[i] / (decay * ratio * mRate));
        mLfBoost[i] = static_cast<float>(gLf / mGain[i] - 1.0);
    }
}

void ReverbEngine::setShelves(const KWAV_REVERB_PROPERTIES &p)
{
    // The shelves only cut: positive levels count as 0.
    mHfGain = millibelsToGain(static_cast<float>(p.wetHFLevel > 0 ? 0 : p.wetHFLevel));
    mLfGain = millibelsToGain(static_cast<float>(p.wetLFLevel > 0 ? 0 : p.wetLFLevel));
    mHfCoef = onePole(p.hfReference > 0.0f ? p.hfReference : 5000.0f, mRate);
    mLfOutCoef = onePole(p.lfReference > 0.0f ? p.lfReference : 250.0f, mRate);
    mShelvesOn = mHfGain != 1.0f || mLfGain != 1.0f;
}

void ReverbEngine::process(const float *in, float *left, float *right, uint32_t n)
{
    // Nothing advances while the wet gain is 0: the input is dropped and the lines keep their
    // contents.
    if (!mMemory || mWet == 0.0f)
        return;
    const float scaleMix = 2.0f / LINES;
    for (uint32_t f = 0; f < n; f++)
    {
        // Stored before the taps are read, so a delay of 0 returns the current sample. Adding
        // mPreCap first keeps the unsigned index differences from going below zero.
        mPre[mPrePos] = in[f];
        const uint32_t lateIdx = (mPrePos + mPreCap - mPreLate) % mPreCap;
        const float    x = mPre[lateIdx];
        float er = 0.0f;
        for (int k = 0; k < 4; k++)
            er += mPre[(mPrePos + mPreCap - mEarlyTap[k]) % mPreCap] * (k & 1 ? -1.0f : 1.0f);
        mPrePos = mPrePos + 1 == mPreCap ? 0 : mPrePos + 1;

        float y[LINES];
        float sum = 0.0f;
        for (int i = 0; i < LINES; i++)
        {
            // Reads the oldest sample; the same slot is refilled in the second loop, so the
            // position may advance only there.
            float s = mLine[i][mLinePos[i]] * mGain[i];
            if (mLfDecayOn)
            {
                mLfLine[i] += (s - mLfLine[i]) * mLfCoef;
                s += mLfBoost[i] * mLfLine[i];
            }
            mLow[i] = s + (mLow[i] - s) * mDamp;
            y[i] = mLow[i];
            sum += y[i];
        }
        // Subtracting a quarter of the sum from each line preserves energy, leaving decay to the
        // gains and filters. A lone 1 in one line returns as 0.75 there and -0.25 in the other
        // seven: 0.5625 + 7 * 0.0625 = 1.
        sum *= scaleMix;
        float l = 0.0f, r = 0.0f;
        for (int i = 0; i < LINES; i++)
        {
            mLine[i][mLinePos[i]] = x + y[i] - sum;
            mLinePos[i] = mLinePos[i] + 1 == mLineLen[i] ? 0 : mLinePos[i] + 1;
            // Even lines feed the left and odd lines the right, with alternating signs: left is y0
            // - y2 + y4 - y6.
            if (i & 1)
                r += (i & 2) ? -y[i] : y[i];
            else
                l += (i & 2) ? -y[i] : y[i];
        }
        float outL = mLate * l + mEarly * er;
        float outR = mLate * r + mEarly * er;
        // Applied outside the feedback loop, so the shelves colour the output without changing the
        // decay.
        if (mShelvesOn)
        {
            outL = shelve(0, outL);
            outR = shelve(1, outR);
        }
        left[f] += mWet * outL;
        right[f] += mWet * outR;
    }
    // Flushes fading filter states to zero once per call, since they would otherwise sink into
    // denormal numbers, which many processors handle slowly.
    for (int i = 0; i < LINES; i++)
    {
        if (mLow[i] > -1e-20f && mLow[i] < 1e-20f)
            mLow[i] = 0.0f;
        if (mLfLine[i] > -1e-20f && mLfLine[i] < 1e-20f)
            mLfLine[i] = 0.0f;
    }
    for (int c = 0; c < 2; c++)
    {
        if (mShelfHf[c] > -1e-20f && mShelfHf[c] < 1e-20f)
            mShelfHf[c] = 0.0f;
        if (mShelfLf[c] > -1e-20f && mShelfLf[c] < 1e-20f)
            mShelfLf[c] = 0.0f;
    }
}

// Each shelf splits the signal into a low-pass state and the remainder, scales one part and adds
// them again, so a gain of 1 restores the input. Each side needs its own state, and the low shelf
// works on the high shelf's result.
float ReverbEngine::shelve(int side, float x)
{
    // High shelf: the part above the HF corner is scaled by the HF level.
    mShelfHf[side] += (x - mShelfHf[side]) * mHfCoef;
    const float h = mShelfHf[side] + mHfGain * (x - mShelfHf[side]);
    // Low shelf: the part below the LF corner is scaled by the LF level.
    mShelfLf[side] += (h - mShelfLf[side]) * mLfOutCoef;
    return mLfGain * mShelfLf[side] + (h - mShelfLf[side]);
}

} // namespace KWAV
