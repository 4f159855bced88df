// DSPUnit: one processing unit of the mixer. Units sit in the chain of a
// channel group (processing its submix in place) or are played as the source
// of a channel (generators such as the oscillator).
#ifndef KWAVLO_DSPUNIT_H
#define KWAVLO_DSPUNIT_H

#include <cstdint>
#include "kwav.h"

namespace KWAV
{

struct MixGroup;

struct DSPParamDesc
{
    float       min;
    float       max;
    float       defaultValue;
    const char *name;
    const char *label;
    const char *description;
};

class DSPUnit
{
public:
    enum { MAX_PARAMETERS = 16 };

    explicit DSPUnit(KWAV_DSP_TYPE type, const DSPParamDesc *params = nullptr, int numParams = 0);
    virtual ~DSPUnit() {}

    KWAV_DSP_TYPE type() const { return mType; }
    int           numParameters() const { return mNumParams; }
    const DSPParamDesc *parameterDesc(int index) const { return mParamDesc + index; }
    float         parameter(int index) const { return mParams[index]; }
    // The value is clamped to the parameter's range.
    virtual void  setParameter(int index, float value);

    // Processes `frames` planar frames of `channels` in place.
    virtual void process(float *const *buffers, uint32_t frames, int channels, int rate) = 0;
    // Generators can be played as the source of a channel.
    virtual bool isGenerator() const { return false; }
    virtual void reset() {}
    virtual unsigned int byteSize() const { return sizeof(*this); }
    // A unit that does audible work; inactive or bypassed units pass through.
    bool         doesWork() const { return mActive && !mBypass && mType != KWAV_DSP_TYPE_MIXER; }

    // The host sets the defaults without the mixer lock while the mixer
    // reads them: each field is read and written whole (relaxed atomics).
    template <class T> static T loadDefault(const T *field)
    {
        T value;
        __atomic_load(field, &value, __ATOMIC_RELAXED);
        return value;
    }
    template <class T> static void storeDefault(T *field, T value) { __atomic_store(field, &value, __ATOMIC_RELAXED); }

    bool  mActive = true;
    bool  mBypass = false;
    float mDefaultFrequency = 0.0f; // 0 = the output rate
    float mDefaultVolume = 1.0f;
    float mDefaultPan = 0.0f;
    int   mDefaultPriority = 128;
    void *mUserData = nullptr;

    // Voices playing the unit as their source (the mixer lock held): a unit
    // nobody plays is released without a search of the voices.
    uint32_t mPlayingVoices = 0;

    // Chain links, owned by the group the unit was added to.
    MixGroup *mChainOwner = nullptr;
    DSPUnit  *mChainNext = nullptr;
    DSPUnit  *mChainPrev = nullptr;

protected:
    KWAV_DSP_TYPE       mType;
    const DSPParamDesc *mParamDesc;
    int                 mNumParams;
    float               mParams[MAX_PARAMETERS];
};

// The head unit of a group: the group's output, no processing.
class DSPHeadUnit : public DSPUnit
{
public:
    DSPHeadUnit() : DSPUnit(KWAV_DSP_TYPE_MIXER) {}
    void process(float *const *, uint32_t, int, int) override {}
    unsigned int byteSize() const override { return sizeof(*this); }
};

// State of one running oscillator (each channel playing the unit has its own).
struct OscillatorState
{
    double   phase = 0.0;   // 0..1
    uint32_t noise = 1;     // the project's random generator state
};

class OscillatorUnit : public DSPUnit
{
public:
    OscillatorUnit();
    bool isGenerator() const override { return true; }
    void process(float *const *buffers, uint32_t frames, int channels, int rate) override;
    void reset() override { mState = OscillatorState(); }
    unsigned int byteSize() const override { return sizeof(*this); }
    // Writes `frames` mono samples at `hz`.
    static void generate(int waveform, double hz, int rate, OscillatorState &state, float *out, uint32_t frames);

private:
    OscillatorState mState;
};

} // namespace KWAV

#endif
