/* EventGroupI: one group of a project's group tree. Only the tree and the
 * event list that the event table walks are here yet; the group tree and
 * event-data loading extend it. */
#ifndef KWAV_EVENTGROUPI_H
#define KWAV_EVENTGROUPI_H

#include "kwav_eventbase.h"

#include <atomic>
#include <stdint.h>

namespace KWAV
{

class EventProjectI;
class SoundBank;

class EventGroupI : public LinkedListNode
{
public:
    EventGroupI() : mName(nullptr), mProject(nullptr), mParentGroup(nullptr), mPendingLoads(0), mLoadResult(0),
                    mNumSoundBanks(0), mSoundBanks(nullptr), mSubsoundLists(nullptr) {}
    ~EventGroupI() override {}

    const char *getName() const { return mName; }
    void setName(const char *name) { mName = name; }
    EventProjectI *getProject() const { return mProject; }
    void setProject(EventProjectI *project) { mProject = project; }
    EventGroupI *getParentGroup() const { return mParentGroup; }
    void setParentGroup(EventGroupI *parent) { mParentGroup = parent; }

    /* Sample-bank loads queued for the group or one of its subgroups. The
     * host and the load workers change it, so every change is one atomic
     * step on the group and on each ancestor; it never goes below 0. */
    void addPendingLoads(int delta)
    {
        for (EventGroupI *g = this; g; g = g->mParentGroup)
        {
            int16_t old = g->mPendingLoads.load(std::memory_order_relaxed);
            int16_t now;
            do
            {
                int value = old + delta;
                now = (int16_t)(value < 0 ? 0 : value > 32767 ? 32767 : value);
            } while (!g->mPendingLoads.compare_exchange_weak(old, now, std::memory_order_acq_rel));
        }
    }
    int getPendingLoads() const { return mPendingLoads.load(std::memory_order_acquire); }
    /* The result of the group's last queued load (a worker writes it). */
    void setLoadResult(KWAV_RESULT result) { mLoadResult.store((int)result, std::memory_order_release); }
    KWAV_RESULT getLoadResult() const { return (KWAV_RESULT)mLoadResult.load(std::memory_order_acquire); }

    /* Subgroups (EventGroupI nodes) and event templates (EventI nodes). */
    LinkedListNode *getSubgroupHead() { return &mSubgroups; }
    LinkedListNode *getEventHead() { return &mEvents; }

    /* The distinct sample banks of the group's own events, and per bank the
     * distinct subsound indices they use (ended by 0xFFFFFFFF). */
    int getNumSoundBanks() const { return mNumSoundBanks; }
    SoundBank **getSoundBanks() const { return mSoundBanks; }
    uint32_t **getSubsoundLists() const { return mSubsoundLists; }
    void setSoundBanks(int count, SoundBank **banks, uint32_t **lists)
    {
        mNumSoundBanks = count;
        mSoundBanks = banks;
        mSubsoundLists = lists;
    }

private:
    const char *mName;
    EventProjectI *mProject;
    EventGroupI *mParentGroup;
    std::atomic<int16_t> mPendingLoads;
    std::atomic<int> mLoadResult;
    int32_t mNumSoundBanks;
    SoundBank **mSoundBanks;
    uint32_t **mSubsoundLists;
    LinkedListNode mSubgroups;
    LinkedListNode mEvents;
};

} // namespace KWAV

#endif
