// A unit whose processing is a host's or a plug-in's callbacks, from its
// description. The chain is planar; the callbacks see interleaved frames.
#ifndef KWAVLO_DSP_USER_H
#define KWAVLO_DSP_USER_H

#include "core/kwavlo_dspunit.h"

namespace KWAV
{

class UserDSPUnit : public DSPUnit
{
public:
    // `params` and `description` outlive the unit (the plug-in table keeps them).
    UserDSPUnit(const KWAV_DSP_DESCRIPTION *description, const DSPParamDesc *params, int numParams);
    ~UserDSPUnit() override;
    // Buffers for one block and the create callback; false when either fails.
    bool create(KWAV_DSP *instance, uint32_t blockFrames, int channels);

    void process(float *const *buffers, uint32_t frames, int channels, int rate) override;
    void reset() override;
    void setParameter(int index, float value) override;
    unsigned int byteSize() const override;

private:
    const KWAV_DSP_DESCRIPTION *mDesc;
    KWAV_DSP_STATE              mState;
    float                      *mIn = nullptr;
    float                      *mOut = nullptr;
    uint32_t                    mFrames = 0;
    int                         mChannels = 0;
    bool                        mCreated = false;
};

} // namespace KWAV

#endif
