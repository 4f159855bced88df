/* MemoryKWB: one sample bank that the host opened itself and registered by
 * file name and stream-instance number. The sound stays the host's. */
#ifndef KWAV_MEMORYKWB_H
#define KWAV_MEMORYKWB_H

#include "system/kwav_eventbase.h"

namespace KWAV
{

class MemoryTracker;
class Sound;

class MemoryKWB : public LinkedListNode
{
public:
    MemoryKWB() : mCounted(false), mSound(nullptr), mStreamInstance(0) { mFileName[0] = 0; }
    ~MemoryKWB() override {}

    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

    bool mCounted;
    char mFileName[256];
    Sound *mSound;
    int mStreamInstance;
};

} // namespace KWAV

#endif
