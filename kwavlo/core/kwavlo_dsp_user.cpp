/*
 * Lets a set of callbacks work as a unit of the mixer. create sizes two interleaved buffers for
 * one block and runs the create callback; process then interleaves the planar channels into mIn,
 * has the read callback fill mOut and spreads that back over the channels. The release, reset and
 * setparameter callbacks are held back until mCreated is set.
 */
#include "core/kwavlo_dsp_user.h"
#include <cstring>
#include "core/kwavlo_platform.h"

namespace KWAV
{

UserDSPUnit::UserDSPUnit(const KWAV_DSP_DESCRIPTION *description, const DSPParamDesc *params, int numParams)
    : DSPUnit(KWAV_DSP_TYPE_UNKNOWN, params, numParams), mDesc(description)
{
    mState.instance = nullptr;
    mState.plugindata = nullptr;
}

UserDSPUnit::~UserDSPUnit()
{
    // A state whose create callback failed never set mCreated, so it gets no release callback.
    if (mCreated && mDesc->release)
        mDesc->release(&mState);
    KWAVLO_FREE(mIn);
    KWAVLO_FREE(mOut);
}

bool UserDSPUnit::create(KWAV_DSP *instance, uint32_t blockFrames, int channels)
{
    mState.instance = instance;
    mFrames = blockFrames;
    mChannels = channels;
    const size_t bytes = sizeof(float) * blockFrames * channels;
    mIn = static_cast<float *>(KWAVLO_ALLOC(bytes, KWAVLO_MEMTYPE_DSPBUFFER));
    mOut = static_cast<float *>(KWAVLO_ALLOC(bytes, KWAVLO_MEMTYPE_DSPBUFFER));
    if (!mIn || !mOut)
        return false;
    if (mDesc->create && mDesc->create(&mState) != KWAV_OK)
        return false;
    mCreated = true;
    // This must follow mCreated, since setParameter forwards to the callback only once it is set.
    for (int i = 0; i < mNumParams; i++)
        setParameter(i, mParams[i]);
    return true;
}

void UserDSPUnit::process(float *const *buffers, uint32_t frames, int channels, int rate)
{
    (void)rate;
    if (!mDesc->read || frames > mFrames || channels != mChannels)
        return;
    for (uint32_t i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++)
            mIn[i * channels + c] = buffers[c][i];
    std::memcpy(mOut, mIn, sizeof(float) * frames * channels); // a unit that writes nothing passes through
    // On an error nothing is copied back, so the chain keeps its unprocessed signal.
    if (mDesc->read(&mState, mIn, mOut, frames, channels, channels) != KWAV_OK)
        return;
    for (uint32_t i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++)
            buffers[c][i] = mOut[i * channels + c];
}

void UserDSPUnit::reset()
{
    if (mCreated && mDesc->reset)
        mDesc->reset(&mState);
}

void UserDSPUnit::setParameter(int index, float value)
{
    DSPUnit::setParameter(index, value);
    // Passes on the clamped value the base class stored, not the caller's.
    if (mCreated && mDesc->setparameter)
        mDesc->setparameter(&mState, index, mParams[index]);
}

unsigned int UserDSPUnit::byteSize() const
{
    return static_cast<unsigned int>(sizeof(*this) + 2 * sizeof(float) * mFrames * mChannels);
}

} // namespace KWAV
