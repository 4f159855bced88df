/* EventProjectI: one loaded project. Only what the event system's spine
 * reads is here yet (its id, its group tree, its playing list, its instance
 * pool and its template count); the project data model extends it. */
#ifndef KWAV_EVENTPROJECTI_H
#define KWAV_EVENTPROJECTI_H

#include "kwav_eventbase.h"

#include <stdint.h>

namespace KWAV
{

class EventInstancePool;

class EventProjectI : public LinkedListNode
{
public:
    EventProjectI() : mId(0), mNumEvents(0), mInstancePool(nullptr), mNumLanguages(1), mCurrentLanguage(0) {}
    ~EventProjectI() override {}

    uint32_t getId() const { return mId; }
    void setId(uint32_t id) { mId = id; }
    /* Number of event templates of the project. */
    uint32_t getNumEvents() const { return mNumEvents; }
    void setNumEvents(uint32_t count) { mNumEvents = count; }
    EventInstancePool *getInstancePool() const { return mInstancePool; }
    void setInstancePool(EventInstancePool *pool) { mInstancePool = pool; }
    /* Top-level event groups (EventGroupI nodes). */
    LinkedListNode *getGroupHead() { return &mGroups; }
    /* Sample banks (SoundBank nodes, in file order). */
    LinkedListNode *getSoundBankHead() { return &mSoundBanks; }
    /* Languages of the bank file names; the reader keeps both below 32. */
    uint32_t getNumLanguages() const { return mNumLanguages; }
    void setNumLanguages(uint32_t count) { mNumLanguages = count; }
    uint32_t getCurrentLanguage() const { return mCurrentLanguage; }
    void setCurrentLanguage(uint32_t index) { mCurrentLanguage = index; }
    /* Playing instances: each node is an instance record's playing node. */
    LinkedListNode *getPlayingHead() { return &mPlaying; }

private:
    uint32_t mId;
    uint32_t mNumEvents;
    EventInstancePool *mInstancePool;
    uint32_t mNumLanguages;
    uint32_t mCurrentLanguage;
    LinkedListNode mGroups;
    LinkedListNode mPlaying;
    LinkedListNode mSoundBanks;
};

} // namespace KWAV

#endif
