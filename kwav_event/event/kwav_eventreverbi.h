/* EventReverbI: a 3D reverb zone that the host creates through the event
 * system and places in the world. It owns one low-level reverb zone and
 * passes every call on to it; the event system keeps the instances in a list
 * and releases them with unload. */
#ifndef KWAV_EVENTREVERBI_H
#define KWAV_EVENTREVERBI_H

#include "system/kwav_eventbase.h"
#include "kwav_event.hpp"

namespace KWAV
{

class MemoryTracker;
class Reverb;
class ReverbDef;

class EventReverbI : public EventReverb, public LinkedListNode
{
public:
    EventReverbI();
    ~EventReverbI() override {}

    /* A new instance from the memory pool: 43 when there is none. */
    static KWAV_RESULT create(EventReverbI **reverb);
    static EventReverbI *fromPublic(EventReverb *reverb) { return static_cast<EventReverbI *>(reverb); }
    static EventReverbI *fromNode(LinkedListNode *node) { return static_cast<EventReverbI *>(node); }
    EventReverb *toPublic() { return static_cast<EventReverb *>(this); }

    /* The public operations; those that reach the zone answer 36 without
     * one and pass the low-level result on unchanged. */
    KWAV_RESULT release() override;
    KWAV_RESULT set3DAttributes(const KWAV_VECTOR *position, float mindistance, float maxdistance) override;
    KWAV_RESULT get3DAttributes(KWAV_VECTOR *position, float *mindistance, float *maxdistance) override;
    KWAV_RESULT setProperties(const KWAV_REVERB_PROPERTIES *properties) override;
    KWAV_RESULT getProperties(KWAV_REVERB_PROPERTIES *properties) override;
    KWAV_RESULT setActive(bool active) override;
    KWAV_RESULT getActive(bool *active) override;
    KWAV_RESULT setUserData(void *userdata) override;
    KWAV_RESULT getUserData(void **userdata) override;
    KWAV_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits, unsigned int *memoryused,
                              KWAV_MEMORY_USAGE_DETAILS *memoryused_details) override;

    /* Takes over the low-level zone; 0. */
    KWAV_RESULT setReverb(Reverb *reverb);
    Reverb *getReverb() const { return mReverb; }

    /* The preset this instance plays, so that a live edit of the preset
     * reaches it; null for instances the host made itself. */
    void setReverbDef(ReverbDef *definition) { mReverbDef = definition; }
    ReverbDef *getReverbDef() const { return mReverbDef; }

    /* The instance under event type 8192, then the zone's own memory. */
    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

private:
    bool mMemoryTracked;
    Reverb *mReverb;
    ReverbDef *mReverbDef;
    void *mUserData;
};

} // namespace KWAV

#endif
