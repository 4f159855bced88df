/* Play modes: which sample of a segment's list a new segment instance
 * plays. A PlayMode is the rule, a PlayModeState the position in the
 * sequence it produces.
 *
 * Types 0-3 (sequential, random, random without repeat, shuffled) are
 * process-wide objects shared by every container; each chain of instances
 * gets its own state (reference count 0 when made, one per holding
 * instance). Types 4-6 (sequential, random without repeat and shuffled,
 * global) are one object per container that embeds the single state every
 * instance of that container shares; its count holds the container's
 * reference plus one per instance, and the last release frees the whole
 * play mode. A container without samples hands out the null state.
 *
 * Random choices use the event system's generator (eventRand). */
#ifndef KWAV_PLAYMODE_H
#define KWAV_PLAYMODE_H

#include "system/kwav_eventbase.h"

#include <stdint.h>

namespace KWAV
{

enum PlayModeType
{
    PLAYMODE_SEQUENTIAL = 0,
    PLAYMODE_RANDOM = 1,
    PLAYMODE_RANDOM_NOREPEAT = 2,
    PLAYMODE_SHUFFLED = 3,
    PLAYMODE_SEQUENTIAL_GLOBAL = 4,
    PLAYMODE_RANDOM_NOREPEAT_GLOBAL = 5,
    PLAYMODE_SHUFFLE_GLOBAL = 6,
    PLAYMODE_TYPE_COUNT = 7
};

class PlayModeState
{
public:
    PlayModeState() : mRefCount(0) {}
    virtual ~PlayModeState() {}
    /* The sample index to play now; 0xFFFFFFFF: none. */
    virtual uint32_t getIndex() = 0;
    virtual int32_t getCount() = 0;
    /* The type of the play mode the state belongs to; -1: the null state. */
    virtual int32_t getType() = 0;
    virtual KWAV_RESULT advance() = 0;
    virtual void destroy() = 0;

    void addRef() { mRefCount++; }
    void release()
    {
        if (mRefCount && --mRefCount == 0)
            destroy();
    }
    uint32_t getRefCount() const { return mRefCount; }

    /* A state for count samples of a play mode; the null state below 1. */
    static KWAV_RESULT create(class PlayMode *mode, int32_t count, PlayModeState **out);
    static PlayModeState *nullState();

private:
    uint32_t mRefCount;
};

class PlayMode
{
public:
    virtual ~PlayMode() {}
    virtual uint32_t getType() = 0;
    virtual void release() = 0;
    virtual KWAV_RESULT reset() = 0;
    virtual KWAV_RESULT clone(PlayMode **out) = 0;
    virtual KWAV_RESULT createState(int32_t count, PlayModeState **out) = 0;

    /* Types 0-3: the shared object; 4-6: a new global mode for count
     * samples; any other type 33. */
    static KWAV_RESULT create(uint32_t type, uint32_t count, PlayMode **out);
};

/* A single-cycle shuffle: order[i] = i, then from the top down swap entry i
 * with entry rand % i, so no entry stays in place when there are two or
 * more. */
void shuffleIndices(uint32_t *order, int32_t count);

} // namespace KWAV

#endif
