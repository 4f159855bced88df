/* EventReverbI; see kwav_eventreverbi.h. */
#include "event/kwav_eventreverbi.h"

#include "kwav.hpp"

#include <new>

namespace KWAV
{

// Wraps a low-level Reverb behind the event API. An object starts without a reverb, setReverb()
// attaches one, and from then on the 3D, property and active calls go straight through to it and
// return its result. User data stays in the wrapper, and release() ends both objects together.
static const char *SOURCE = "kwav_eventreverbi";

EventReverbI::EventReverbI() : mMemoryTracked(false), mReverb(nullptr), mReverbDef(nullptr), mUserData(nullptr)
{
}

KWAV_RESULT EventReverbI::create(EventReverbI **reverb)
{
    if (!reverb)
        return KWAV_ERR_BAD_ARGUMENT;
    // Raw pool memory and placement new go together with the explicit destructor call and evFree()
    // in release(), so plain delete must not be used. When allocation fails, the caller's pointer
    // is set to null.
    void *memory = evAlloc(sizeof(EventReverbI), SOURCE, __LINE__);
    *reverb = memory ? new (memory) EventReverbI() : nullptr;
    return memory ? KWAV_OK : KWAV_ERR_OUT_OF_MEMORY;
}

KWAV_RESULT EventReverbI::setReverb(Reverb *reverb)
{
    // From here on release() also releases this reverb. Null is accepted and makes the forwarding
    // calls answer KWAV_ERR_BAD_HANDLE.
    mReverb = reverb;
    return KWAV_OK;
}

/* The zone goes back to the low-level library whatever it answers. */
KWAV_RESULT EventReverbI::release()
{
    if (mReverb)
        mReverb->release();
    mReverb = nullptr;
    // Unlinking comes before the memory is freed, or the neighbouring nodes would keep pointing at
    // it. No member may be touched after evFree().
    removeNode();
    this->~EventReverbI();
    evFree(this, SOURCE, __LINE__);
    return KWAV_OK;
}

KWAV_RESULT EventReverbI::set3DAttributes(const KWAV_VECTOR *position, float mindistance, float maxdistance)
{
    return mReverb ? mReverb->set3DAttributes(position, mindistance, maxdistance) : KWAV_ERR_BAD_HANDLE;
}

KWAV_RESULT EventReverbI::get3DAttributes(KWAV_VECTOR *position, float *mindistance, float *maxdistance)
{
    return mReverb ? mReverb->get3DAttributes(position, mindistance, maxdistance) : KWAV_ERR_BAD_HANDLE;
}

KWAV_RESULT EventReverbI::setProperties(const KWAV_REVERB_PROPERTIES *properties)
{
    return mReverb ? mReverb->setProperties(properties) : KWAV_ERR_BAD_HANDLE;
}

KWAV_RESULT EventReverbI::getProperties(KWAV_REVERB_PROPERTIES *properties)
{
    return mReverb ? mReverb->getProperties(properties) : KWAV_ERR_BAD_HANDLE;
}

KWAV_RESULT EventReverbI::setActive(bool active)
{
    return mReverb ? mReverb->setActive(active) : KWAV_ERR_BAD_HANDLE;
}

KWAV_RESULT EventReverbI::getActive(bool *active)
{
    return mReverb ? mReverb->getActive(active) : KWAV_ERR_BAD_HANDLE;
}

KWAV_RESULT EventReverbI::setUserData(void *userdata)
{
    // The pointer is stored as given and is not freed by release().
    mUserData = userdata;
    return KWAV_OK;
}

KWAV_RESULT EventReverbI::getUserData(void **userdata)
{
    if (!userdata)
        return KWAV_ERR_BAD_ARGUMENT;
    *userdata = mUserData;
    return KWAV_OK;
}

KWAV_RESULT EventReverbI::getMemoryUsedImpl(MemoryTracker *tracker)
{
    // Counts the wrapper's own bytes first, then lets the attached reverb add its share to the
    // same tracker; without one, the wrapper's size is the whole result.
    MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_EVENTREVERB, sizeof(*this));
    return mReverb ? mReverb->getMemoryUsed(tracker) : KWAV_OK;
}

KWAV_RESULT EventReverbI::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mMemoryTracked, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

KWAV_RESULT EventReverbI::getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits,
                                        unsigned int *memoryused, KWAV_MEMORY_USAGE_DETAILS *details)
{
    return evReportMemory(this, memorybits, event_memorybits, memoryused, details);
}

} // namespace KWAV
