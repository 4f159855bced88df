// Memory accounting of the system, its groups and its units.
#include <cstring>
#include "api/kwavlo_apiutil.h"
#include "api/kwavlo_channelgroupi.h"
#include "api/kwavlo_channeli.h"
#include "api/kwavlo_dspi.h"
#include "api/kwavlo_reverbi.h"
#include "api/kwavlo_systemi.h"
#include "core/kwavlo_platform.h"
#include "kwav_memory.h"

namespace KWAV
{

// Adds the group's own block, its name, its head unit and then its children, recursively. A child
// is reached from its parent and again from the system's group list, which is why each group hands
// its mTracked flag to MemoryTracker_Once. The first error ends the walk, and what was added until
// then stays in the tracker.
KWAV_RESULT ChannelGroupI::getMemoryUsedImpl(MemoryTracker *tracker)
{
    // What the memory pool gave each block, as its own counters add it up.
    MemoryTracker::add(tracker, false, KWAVLO_MEMTYPE_CHANNELGROUP, Memory_HeldBytes(this, sizeof(ChannelGroupI)));
    if (mName)
        MemoryTracker::add(tracker, false, KWAVLO_MEMTYPE_CHANNELGROUP,
                           Memory_HeldBytes(mName, static_cast<unsigned int>(std::strlen(mName) + 1)));
    // A head is not in the system's list of units, so this is where the system's walk reaches it.
    if (mHead)
    {
        KWAV_RESULT r = mHead->getMemoryUsed(tracker);
        if (r != KWAV_OK)
            return r;
    }
    for (MixGroup *c = firstChild; c; c = c->nextSibling)
    {
        KWAV_RESULT r = ChannelGroupI::fromMix(c)->getMemoryUsed(tracker);
        if (r != KWAV_OK)
            return r;
    }
    return KWAV_OK;
}

KWAV_RESULT ChannelGroup::getMemoryUsed(MemoryTracker *tracker)
{
    ChannelGroupI *g = ChannelGroupI::fromPublic(this);
    return MemoryTracker_Once(g->mTracked, tracker, [&](MemoryTracker *t) { return g->getMemoryUsedImpl(t); });
}

KWAV_RESULT DSPI::getMemoryUsedImpl(MemoryTracker *tracker)
{
    // A unit's own figure may add buffers beyond its object; the object
    // itself counts as the pool gave it.
    unsigned int unitBytes = 0;
    if (mUnit)
    {
        unitBytes = mUnit->byteSize();
        unsigned int held = Memory_HeldBytes(mUnit, unitBytes);
        // The larger of the two figures counts. If the unit reports 100 bytes and the pool holds
        // 112 for it, 112 is added; if it reports 5000 because of its buffers and the pool holds
        // 4096, 5000 is.
        unitBytes = held > unitBytes ? held : unitBytes;
    }
    MemoryTracker::add(tracker, false, KWAVLO_MEMTYPE_DSPUNIT, Memory_HeldBytes(this, sizeof(DSPI)) + unitBytes);
    return KWAV_OK;
}

KWAV_RESULT DSP::getMemoryUsed(MemoryTracker *tracker)
{
    DSPI *d = DSPI::fromPublic(this);
    return MemoryTracker_Once(d->mTracked, tracker, [&](MemoryTracker *t) { return d->getMemoryUsedImpl(t); });
}

KWAV_RESULT SystemI::getMemoryUsedImpl(MemoryTracker *tracker)
{
    // Held for the whole walk, so that no zone, group or unit is linked or freed while the lists
    // are followed.
    MixerLock guard(this);
    MemoryTracker::add(tracker, false, KWAVLO_MEMTYPE_SYSTEM, sizeof(SystemI));
    // The block holds one float per frame and channel: 1024 frames of 2 channels make 8192 bytes
    // with a 4-byte float.
    if (mBlock)
        MemoryTracker::add(tracker, false, KWAVLO_MEMTYPE_SYSTEM,
                           static_cast<unsigned int>(sizeof(float) * mBufferLength * mMixer.outChannels()));
    unsigned int voices = 0, buffers = 0;
    mMixer.memoryBytes(&voices, &buffers);
    // The channel objects and the delivery events are counted along with the voices, and just when
    // the channel array exists.
    if (mChannelIs)
        voices += static_cast<unsigned int>(sizeof(ChannelI) * mMixer.maxVoices() + sizeof(MixEvent) * mDelivery.capacity);
    MemoryTracker::add(tracker, false, KWAVLO_MEMTYPE_CHANNEL, voices);
    MemoryTracker::add(tracker, false, KWAVLO_MEMTYPE_DSPBUFFER, buffers);
    MemoryTracker::add(tracker, false, KWAVLO_MEMTYPE_PLUGIN, mPlugins.byteSize());
    MemoryTracker::add(tracker, false, KWAVLO_MEMTYPE_REVERB, mMixer.reverbBytes());
    for (ReverbI *z = mZones; z; z = z->mNext)
    {
        KWAV_RESULT r = z->getMemoryUsed(tracker);
        if (r != KWAV_OK)
            return r;
    }
    // Every group and unit of the system, the tree's and the detached ones.
    for (ChannelGroupI *g = mGroups; g; g = g->mSysNext)
    {
        KWAV_RESULT r = g->getMemoryUsed(tracker);
        if (r != KWAV_OK)
            return r;
    }
    for (DSPI *d = mDSPs; d; d = d->mSysNext)
    {
        KWAV_RESULT r = d->getMemoryUsed(tracker);
        if (r != KWAV_OK)
            return r;
    }
    // Released oscillators have left mDSPs but still hold their memory, so they need a walk of
    // their own.
    for (DSPI *d = mSpareOscillators; d; d = d->mSysNext)
    {
        KWAV_RESULT r = d->getMemoryUsed(tracker);
        if (r != KWAV_OK)
            return r;
    }
    return KWAV_OK;
}

KWAV_RESULT SystemI::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mTracked, tracker, [&](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

// The bits select what goes into the total only; the details are copied counter by counter without
// a filter, so that array must have room for KWAV_MEMORY_USAGE_COUNTERS values. Either output may
// be null.
KWAV_RESULT System::getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits, unsigned int *memoryused,
                                  unsigned int *memoryused_details)
{
    SystemI      *s = SystemI::fromPublic(this);
    MemoryTracker tracker;
    s->getMemoryUsed(nullptr); // a fresh pass
    KWAV_RESULT r = s->getMemoryUsed(&tracker);
    // This pass clears the marks the counting pass left on the objects. It comes before the result
    // is tested, so that they are cleared after a failed count too.
    s->getMemoryUsed(nullptr);
    if (r != KWAV_OK)
        return r;
    if (memoryused)
        *memoryused = tracker.getMemUsedFromBits(memorybits, event_memorybits);
    if (memoryused_details)
        for (int i = 0; i < KWAV_MEMORY_USAGE_COUNTERS; i++)
            memoryused_details[i] = tracker.getCounter(i);
    return KWAV_OK;
}

} // namespace KWAV
