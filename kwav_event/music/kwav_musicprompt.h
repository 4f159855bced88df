/* Music prompts. MusicPromptI is the prompt base with its active flag and
 * the engine it was prepared with; CuePrompt holds one cue active (and the
 * theme it started pushed) between begin and end.
 *
 * The music system keeps every prompt it made on a list: a released prompt
 * is parked there and handed out again by the next prepareCue, so a host
 * that releases a prompt twice (or calls it after releasing it) reaches a
 * live object that answers 36 instead of freed memory. The list is freed
 * with the music system; a prompt whose engine has gone answers 93. */
#ifndef KWAV_MUSICPROMPT_H
#define KWAV_MUSICPROMPT_H

#include "music/kwav_musicstate.h"
#include "system/kwav_eventbase.h"
#include "kwav_event.hpp"

namespace KWAV
{

class MusicEngine;

class MusicPromptI : public MusicPrompt, public LinkedListNode
{
public:
    MusicPromptI() : mTracked(false), mActive(false), mEngine(nullptr), mReleased(false) {}
    KWAV_RESULT release() override;
    KWAV_RESULT begin() override;
    KWAV_RESULT end() override;
    KWAV_RESULT isActive(bool *active) override;
    KWAV_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits, unsigned int *memoryused,
                              KWAV_MEMORY_USAGE_DETAILS *memoryused_details) override;
    ~MusicPromptI() override {}
    virtual KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    virtual KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

    KWAV_RESULT init(MusicEngine *engine);
    bool isReleased() const { return mReleased; }
    /* The engine has gone: the prompt forgets it (and what it pushed). */
    virtual void detach();

protected:
    /* 36 (logged) for a prompt the host has released. */
    KWAV_RESULT checkLive(const char *function) const;

    bool mTracked;
    bool mActive;
    MusicEngine *mEngine;
    bool mReleased;
};

class CuePrompt : public MusicPromptI
{
public:
    CuePrompt() : mCueId(0) {}
    KWAV_RESULT release() override;
    KWAV_RESULT begin() override;
    KWAV_RESULT end() override;
    ~CuePrompt() override {}
    void detach() override;

    static KWAV_RESULT create(CuePrompt **out);
    KWAV_RESULT init(uint32_t cueId, MusicEngine *engine);
    /* Frees a prompt (the music system's list only). */
    void destroy();
    uint32_t getCueId() const { return mCueId; }

private:
    uint32_t mCueId;
    ThemeEntry mThemeEntry;
};

} // namespace KWAV

#endif
