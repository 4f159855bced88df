/* The seven play modes, their states and the shuffle; see kwav_playmode.h. */
#include "music/kwav_playmode.h"

#include "system/kwav_eventrandom.h"

#include <new>

namespace KWAV
{

// Chooses sample indices in sequential, random or shuffled order. Creating a mode yields either
// one of four shared objects without data or a newly allocated global mode. Asking a mode for a
// state then yields a separate position for a shared mode, or the one position embedded in a
// global mode. Users read the current index from the state and call advance to move on. States are
// counted by reference, and the last release destroys them, which for a global state takes the
// whole mode with it.
static const char *SOURCE = "kwav_playmode";

// Lies above every int32_t count, so it cannot be mistaken for a real index.
static const uint32_t NO_SAMPLE = 0xFFFFFFFFu;

void shuffleIndices(uint32_t *order, int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        order[i] = (uint32_t)i;
    // Stopping at 1 keeps the modulo from dividing by zero. For three entries, draws of 1 and 0
    // turn 0 1 2 into 0 2 1 and then 2 0 1.
    for (int32_t i = count - 1; i >= 1; i--)
    {
        int32_t j = eventRand() % i;
        uint32_t t = order[i];
        order[i] = order[j];
        order[j] = t;
    }
}

static uint32_t *allocOrder(int32_t count)
{
    // Refuses a byte size that does not fit 32 bits: 1073741823 entries pass, one more does not.
    // Callers report null as out of memory in either case.
    if (count < 1 || (uint64_t)count * sizeof(uint32_t) > 0xFFFFFFFFu)
        return nullptr;
    return (uint32_t *)evAlloc((unsigned int)count * (unsigned int)sizeof(uint32_t), SOURCE, __LINE__);
}

/* The index of a state, or no sample when it is outside the count. */
static uint32_t indexIn(int32_t index, int32_t count)
{
    // Negative covers the -1 that stands for a position before the first advance.
    return index >= 0 && index < count ? (uint32_t)index : NO_SAMPLE;
}

/* The next index of the random modes: without repeat, a draw equal to the
 * current index moves one on. */
static int32_t randomNext(int32_t index, int32_t count, bool noRepeat)
{
    if (count < 1)
        return -1;
    int32_t r = eventRand() % count;
    // With count 5 and index 4, a draw of 4 wraps to 0. A single sample still repeats, and an
    // index of -1 matches no draw, so the first choice is free.
    if (noRepeat && r == index)
        r = (r + 1) % count;
    return r;
}

/* ---- the null state ----------------------------------------------------------- */

class PlayModeNullState : public PlayModeState
{
public:
    uint32_t getIndex() override { return NO_SAMPLE; }
    int32_t getCount() override { return 0; }
    int32_t getType() override { return -1; }
    KWAV_RESULT advance() override { return KWAV_OK; }
    // The object is static, so a count that falls to zero must not free it.
    void destroy() override {}
};

PlayModeState *PlayModeState::nullState()
{
    static PlayModeNullState state;
    return &state;
}

/* ---- per-instance states ------------------------------------------------------ */

class InstanceState : public PlayModeState
{
public:
    explicit InstanceState(int32_t type) : mIndex(-1), mCount(0), mType(type) {}
    uint32_t getIndex() override { return indexIn(mIndex, mCount); }
    int32_t getCount() override { return mCount; }
    int32_t getType() override { return mType; }
    // Undoes newState: the virtual destructor runs first, so a shuffled state frees its order, and
    // then the raw memory goes back to the event allocator.
    void destroy() override
    {
        this->~InstanceState();
        evFree(this, SOURCE, __LINE__);
    }

    int32_t mIndex;
    int32_t mCount;

private:
    int32_t mType;
};

class PlayModeSequentialState : public InstanceState
{
public:
    PlayModeSequentialState() : InstanceState(PLAYMODE_SEQUENTIAL) {}
    KWAV_RESULT advance() override
    {
        // Three samples give 0, 1, 2, 0; without samples the index stays at -1, which also avoids
        // a modulo by zero.
        mIndex = mCount > 0 ? (mIndex + 1) % mCount : -1;
        return KWAV_OK;
    }
};

class PlayModeRandomState : public InstanceState
{
public:
    PlayModeRandomState() : InstanceState(PLAYMODE_RANDOM) {}
    KWAV_RESULT advance() override
    {
        mIndex = randomNext(mIndex, mCount, false);
        return KWAV_OK;
    }
};

class PlayModeRandomNoRepeatState : public InstanceState
{
public:
    PlayModeRandomNoRepeatState() : InstanceState(PLAYMODE_RANDOM_NOREPEAT) {}
    KWAV_RESULT advance() override
    {
        mIndex = randomNext(mIndex, mCount, true);
        return KWAV_OK;
    }
};

class PlayModeShuffledState : public InstanceState
{
public:
    PlayModeShuffledState() : InstanceState(PLAYMODE_SHUFFLED), mOrder(nullptr) {}
    ~PlayModeShuffledState() override
    {
        if (mOrder)
            evFree(mOrder, SOURCE, __LINE__);
    }
    // The index is a place in the order, not a sample: place 1 of 2 0 1 means sample 0.
    uint32_t getIndex() override { return mOrder && indexIn(mIndex, mCount) != NO_SAMPLE ? mOrder[mIndex] : NO_SAMPLE; }
    KWAV_RESULT advance() override
    {
        // The order holds for one full pass and is shuffled anew only when the pass is used up.
        if (++mIndex >= mCount)
        {
            if (mOrder)
                shuffleIndices(mOrder, mCount);
            mIndex = 0;
        }
        return KWAV_OK;
    }

    uint32_t *mOrder;
};

// Builds the object in memory from the event allocator, so it must be freed through destroy and
// not with delete.
template <class T> static T *newState()
{
    void *memory = evAlloc(sizeof(T), SOURCE, __LINE__);
    return memory ? new (memory) T() : nullptr;
}

struct DestroyState
{
    typedef void Owner;
    static void cleanup(void *, PlayModeState *state) { state->destroy(); }
};

/* ---- the shared stateless modes ----------------------------------------------- */

class StatelessPlayMode : public PlayMode
{
public:
    explicit StatelessPlayMode(uint32_t type) : mType(type) {}
    uint32_t getType() override { return mType; }
    void release() override {}
    KWAV_RESULT reset() override { return KWAV_OK; }
    // The mode holds nothing but its type, so a clone can be the same shared object.
    KWAV_RESULT clone(PlayMode **out) override
    {
        *out = this;
        return KWAV_OK;
    }
    KWAV_RESULT createState(int32_t count, PlayModeState **out) override;

private:
    uint32_t mType;
};

KWAV_RESULT StatelessPlayMode::createState(int32_t count, PlayModeState **out)
{
    InstanceState *state = nullptr;
    switch (mType)
    {
    case PLAYMODE_SEQUENTIAL: state = newState<PlayModeSequentialState>(); break;
    case PLAYMODE_RANDOM: state = newState<PlayModeRandomState>(); break;
    case PLAYMODE_RANDOM_NOREPEAT: state = newState<PlayModeRandomNoRepeatState>(); break;
    // Only the shuffled type remains here, since sharedMode builds these objects with types 0 to
    // 3.
    default: state = newState<PlayModeShuffledState>(); break;
    }
    if (!state)
        return KWAV_ERR_OUT_OF_MEMORY;
    // From here a failed return destroys the half-built state, until releasePtr hands it to the
    // caller.
    AutoCleanup<PlayModeState, DestroyState> guard(state);
    state->mCount = count;
    if (mType == PLAYMODE_SEQUENTIAL)
        state->mIndex = 0;
    else if (mType == PLAYMODE_SHUFFLED)
    {
        PlayModeShuffledState *shuffled = static_cast<PlayModeShuffledState *>(state);
        shuffled->mOrder = allocOrder(count);
        if (!shuffled->mOrder)
            return KWAV_ERR_OUT_OF_MEMORY;
        shuffleIndices(shuffled->mOrder, count);
        state->mIndex = 0;
    }
    else
        state->advance();
    *out = guard.releasePtr();
    return KWAV_OK;
}

static PlayMode *sharedMode(uint32_t type)
{
    static StatelessPlayMode modes[4] = {StatelessPlayMode(0), StatelessPlayMode(1), StatelessPlayMode(2),
                                         StatelessPlayMode(3)};
    // The type must be below 4; PlayMode::create checks this before calling.
    return &modes[type];
}

/* ---- the global modes ------------------------------------------------------------ */

class GlobalPlayMode;

// Lives inside its GlobalPlayMode and takes its rule from the owner's type, so instances of one
// container move a common index.
class GlobalState : public PlayModeState
{
public:
    explicit GlobalState(GlobalPlayMode *owner) : mIndex(0), mCount(0), mOrder(nullptr), mOwner(owner) {}
    uint32_t getIndex() override;
    int32_t getCount() override { return mCount; }
    int32_t getType() override;
    KWAV_RESULT advance() override;
    void destroy() override;

    int32_t mIndex;
    int32_t mCount;
    uint32_t *mOrder; /* shuffle-global only */
    GlobalPlayMode *mOwner;
};

class GlobalPlayMode : public PlayMode
{
public:
    explicit GlobalPlayMode(uint32_t type) : mType(type), mState(this) {}
    uint32_t getType() override { return mType; }
    /* The container's reference goes; the last one frees the mode. */
    void release() override { mState.release(); }
    KWAV_RESULT reset() override
    {
        if (mType == PLAYMODE_SHUFFLE_GLOBAL && mState.mOrder)
            shuffleIndices(mState.mOrder, mState.mCount);
        // One before the start: the next advance, which createState makes itself, lands on place 0
        // in the sequential and shuffled modes.
        mState.mIndex = -1;
        return KWAV_OK;
    }
    KWAV_RESULT clone(PlayMode **out) override;
    KWAV_RESULT createState(int32_t count, PlayModeState **out) override;

    static KWAV_RESULT create(uint32_t type, uint32_t count, PlayMode **out);

    uint32_t mType;
    GlobalState mState;
};

uint32_t GlobalState::getIndex()
{
    if (mOwner->mType != PLAYMODE_SHUFFLE_GLOBAL)
        return indexIn(mIndex, mCount);
    return mOrder && indexIn(mIndex, mCount) != NO_SAMPLE ? mOrder[mIndex] : NO_SAMPLE;
}

int32_t GlobalState::getType()
{
    return (int32_t)mOwner->getType();
}

KWAV_RESULT GlobalState::advance()
{
    switch (mOwner->mType)
    {
    case PLAYMODE_SEQUENTIAL_GLOBAL:
        if (++mIndex >= mCount)
            mIndex = 0;
        break;
    case PLAYMODE_RANDOM_NOREPEAT_GLOBAL: mIndex = randomNext(mIndex, mCount, true); break;
    // Shuffle global, the one type left: it shuffles again after each full pass.
    default:
        if (++mIndex >= mCount)
        {
            if (mOrder)
                shuffleIndices(mOrder, mCount);
            mIndex = 0;
        }
        break;
    }
    return KWAV_OK;
}

void GlobalState::destroy()
{
    if (mOrder)
        evFree(mOrder, SOURCE, __LINE__);
    mOrder = nullptr;
    // This state is part of the owner, so the pointer is copied out before the destructor ends the
    // life of both. The memory was allocated for the owner, and it is the owner's address that
    // must be freed.
    GlobalPlayMode *owner = mOwner;
    owner->~GlobalPlayMode();
    evFree(owner, SOURCE, __LINE__);
}

struct ReleasePlayMode
{
    typedef void Owner;
    static void cleanup(void *, PlayMode *mode) { mode->release(); }
};

KWAV_RESULT GlobalPlayMode::create(uint32_t type, uint32_t count, PlayMode **out)
{
    void *memory = evAlloc(sizeof(GlobalPlayMode), SOURCE, __LINE__);
    if (!memory)
        return KWAV_ERR_OUT_OF_MEMORY;
    GlobalPlayMode *mode = new (memory) GlobalPlayMode(type);
    // The container's reference has to exist before the guard does: release ignores a count of 0,
    // so a failure below would otherwise free nothing.
    mode->mState.addRef();
    AutoCleanup<PlayMode, ReleasePlayMode> guard(mode);
    // Counts from 0x80000000 up turn negative as int32_t and are refused before they can size an
    // array.
    if ((int32_t)count < 0)
        return KWAV_ERR_BAD_DATA;
    mode->mState.mCount = (int32_t)count;
    // A count of 0 gets no array yet; createState allocates one when samples are first asked for.
    if (type == PLAYMODE_SHUFFLE_GLOBAL && count > 0)
    {
        mode->mState.mOrder = allocOrder((int32_t)count);
        if (!mode->mState.mOrder)
            return KWAV_ERR_OUT_OF_MEMORY;
    }
    mode->reset();
    *out = guard.releasePtr();
    return KWAV_OK;
}

// Makes a new mode with its own single reference, then copies position and order over the fresh
// shuffle, so the copy continues the same sequence independently.
KWAV_RESULT GlobalPlayMode::clone(PlayMode **out)
{
    PlayMode *copy = nullptr;
    KWAV_RESULT result = create(mType, (uint32_t)mState.mCount, &copy);
    if (result != KWAV_OK)
        return result;
    GlobalPlayMode *g = static_cast<GlobalPlayMode *>(copy);
    g->mState.mIndex = mState.mIndex;
    if (mType == PLAYMODE_SHUFFLE_GLOBAL && mState.mOrder && g->mState.mOrder)
        for (int32_t i = 0; i < mState.mCount; i++)
            g->mState.mOrder[i] = mState.mOrder[i];
    *out = copy;
    return KWAV_OK;
}

KWAV_RESULT GlobalPlayMode::createState(int32_t count, PlayModeState **out)
{
    if (mType == PLAYMODE_SHUFFLE_GLOBAL)
    {
        // Compares with the present count, not the size of the array: after 5 and then 3 samples,
        // the array is reused, but a following 4 allocates again.
        if (count > mState.mCount || !mState.mOrder)
        {
            if (mState.mOrder)
                evFree(mState.mOrder, SOURCE, __LINE__);
            mState.mOrder = allocOrder(count);
            if (!mState.mOrder)
                return KWAV_ERR_OUT_OF_MEMORY;
            /* A new array holds no order yet: shuffle it below. */
            mState.mCount = -1;
        }
        // A changed count, or the -1 set for a new array, starts a new shuffle. With the same
        // count the running order carries on across instances.
        if (count != mState.mCount)
        {
            mState.mCount = count;
            reset();
        }
    }
    else
        mState.mCount = count;
    // Each new state request moves the common sequence on by one, so successive requests from a
    // container get successive samples. No reference is added here.
    mState.advance();
    *out = &mState;
    return KWAV_OK;
}

/* ---- creation -------------------------------------------------------------------- */

KWAV_RESULT PlayMode::create(uint32_t type, uint32_t count, PlayMode **out)
{
    if (type >= PLAYMODE_TYPE_COUNT)
        return KWAV_ERR_INCONSISTENT;
    // Relies on the enum listing the shared types before the global ones. The count is not used
    // for shared modes.
    if (type < PLAYMODE_SEQUENTIAL_GLOBAL)
    {
        *out = sharedMode(type);
        return KWAV_OK;
    }
    return GlobalPlayMode::create(type, count, out);
}

KWAV_RESULT PlayModeState::create(PlayMode *mode, int32_t count, PlayModeState **out)
{
    // Handled before the mode is asked, so an empty container does not move a global sequence, and
    // createState gets a count of at least 1 from here.
    if (count < 1)
    {
        *out = nullState();
        return KWAV_OK;
    }
    return mode->createState(count, out);
}

} // namespace KWAV
