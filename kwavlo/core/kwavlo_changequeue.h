// The change queue: how parameter changes made on host threads reach the
// mixer without waiting for the block being mixed.
//
// Host threads push changes; whoever holds the mixer lock (the mixer at the
// start of each block, or a host call that needs the mixer's state) takes them
// all, in the order each thread made them. Pushing never blocks on the mixer:
// the ring is lock-free, and when it is full, changes go to an overflow list
// whose short lock only host threads wait for; the taker only tries it, and a
// change left there waits for the next block, with every later change behind
// it, so order holds.
#ifndef KWAVLO_CHANGEQUEUE_H
#define KWAVLO_CHANGEQUEUE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include "kwav.h"

namespace KWAV
{

struct MixGroup;
class DSPUnit;

enum ChangeKind : uint8_t
{
    CHANGE_VOICE_VOLUME = 0,
    CHANGE_VOICE_FREQUENCY,
    CHANGE_VOICE_PAN,
    CHANGE_VOICE_MUTE,
    CHANGE_VOICE_PAUSE,
    CHANGE_VOICE_START_DELAY,
    CHANGE_VOICE_END_DELAY,
    CHANGE_VOICE_STOP,
    CHANGE_VOICE_MODE,          // clock: the whole new mode
    CHANGE_VOICE_PRIORITY,
    CHANGE_VOICE_SPEAKER_MIX,   // values: the eight speaker levels
    CHANGE_VOICE_3D_ATTRIBUTES, // values 0..2 position, 3..5 velocity; flags 1 position, 2 velocity
    CHANGE_VOICE_3D_MINMAX,
    CHANGE_VOICE_3D_CONE,
    CHANGE_VOICE_3D_CONE_ORIENTATION,
    CHANGE_VOICE_3D_DOPPLER,
    CHANGE_VOICE_3D_SPREAD,
    CHANGE_VOICE_3D_PAN_LEVEL,
    CHANGE_VOICE_3D_OCCLUSION,
    CHANGE_VOICE_GROUP,         // group: the new group (null: the master group)
    CHANGE_VOICE_CALLBACK,      // callback
    CHANGE_VOICE_INPUT_MIX,     // flags: how many of values are input levels
    CHANGE_VOICE_SETUP,         // flags: the SetupPart bits; group, values as SetupPart says
    // Group changes from here on.
    CHANGE_GROUP_VOLUME,
    CHANGE_GROUP_PITCH,
    CHANGE_GROUP_PAUSE,
    CHANGE_GROUP_MUTE,
    // System changes.
    CHANGE_DSP_PARAMETER,       // unit, slot: the parameter's index, value
    CHANGE_LISTENER             // slot: the listener; values 0..11 position, velocity, forward, up; flags 1, 2, 4, 8
};

// The parts of a CHANGE_VOICE_SETUP record (a new play's setup, sent as one
// change): the group travels as its word, the speaker levels as values 0..7
// and the callback's bits as values 8 and 9. The unpause and the stop come
// after the rest (the callback set first hears the end).
enum SetupPart : uint32_t { SETUP_CALLBACK = 1, SETUP_GROUP = 2, SETUP_LEVELS = 4, SETUP_UNPAUSE = 8, SETUP_STOP = 16 };
enum { SETUP_LEVEL_VALUES = 8, SETUP_CALLBACK_VALUE = 8, SETUP_VALUES = 10 };

struct Change
{
    ChangeKind kind;
    uint32_t   slot;        // voice changes: the slot and the play it was made for
    uint32_t   generation;
    uint32_t   flags;
    union                   // one a kind at most
    {
        uint64_t              clock;    // delays (0 = none), the mode
        MixGroup             *group;    // group changes
        DSPUnit              *unit;     // unit changes
        KWAV_CHANNEL_CALLBACK callback;
    };
    float      value;       // volume, frequency, pan, pitch; bools as 0/1
    float      values[16];  // changes of several values
};

// Kinds that carry nothing but a voice, its play and `value`: they travel in
// one cell of the ring.
inline bool isOneValueChange(ChangeKind kind)
{
    const uint32_t oneValue = (1u << CHANGE_VOICE_VOLUME) | (1u << CHANGE_VOICE_FREQUENCY) | (1u << CHANGE_VOICE_PAN) |
                              (1u << CHANGE_VOICE_MUTE) | (1u << CHANGE_VOICE_PAUSE) | (1u << CHANGE_VOICE_STOP) |
                              (1u << CHANGE_VOICE_PRIORITY) | (1u << CHANGE_VOICE_3D_DOPPLER) |
                              (1u << CHANGE_VOICE_3D_SPREAD) | (1u << CHANGE_VOICE_3D_PAN_LEVEL);
    return kind < 32 && (oneValue >> kind) & 1u;
}

class ChangeQueue
{
public:
    ChangeQueue() {}
    ~ChangeQueue() { release(); }
    ChangeQueue(const ChangeQueue &) = delete;
    ChangeQueue &operator=(const ChangeQueue &) = delete;

    // `capacity` cells, rounded up to a power of two: a one-value change
    // takes one, others up to eight. False when out of memory.
    bool init(uint32_t capacity);
    void release();
    bool ready() const { return mCells != nullptr; }

    // Any thread. False only when both the ring and the overflow are out of
    // memory (the change is lost and logged).
    bool push(const Change &c);

    // A one-value change (isOneValueChange(kind)) of voice `slot`: the
    // setters' path, one cell and no record built.
    bool pushValue(ChangeKind kind, uint32_t slot, uint32_t generation, float value)
    {
        uint64_t pos;
        if (mCells && slot <= 0xFFFFu && !mOverflowing.load(std::memory_order_acquire) && claim(1, &pos))
        {
            Cell &cell = mCells[pos & mMask];
            writeHead(cell, kind, 0, slot, generation, value);
            cell.sequence.store(static_cast<uint32_t>(pos + 1), std::memory_order_release);
            return true;
        }
        return pushValueOverflow(kind, slot, generation, value);
    }

    // A change of one word (a clock, group, unit or callback) and a value of
    // voice or unit `slot`: the setters' path, a head and one cell and no
    // record built.
    bool pushWord(ChangeKind kind, uint32_t slot, uint32_t generation, float value, uint64_t word)
    {
        uint64_t pos;
        if (mCells && slot <= 0xFFFFu && !mOverflowing.load(std::memory_order_acquire) && claim(2, &pos))
        {
            fillWord(pos, kind, slot, generation, value, word);
            return true;
        }
        return pushWordOverflow(kind, slot, generation, value, word);
    }

    // A change of `count` values (and `flags`) of voice `slot`, written to
    // the ring without a record built first.
    bool pushValues(ChangeKind kind, uint32_t slot, uint32_t generation, uint32_t flags, const float *values,
                    int count, uint64_t word = 0);

    // The taker (the mixer lock held): calls apply(change) for every change
    // in order. Never blocks.
    template <class F> void drain(F &&apply)
    {
        Change c;
        while (pop(&c))
            apply(c);
        // The overflow holds only changes made after everything in the ring,
        // so it is taken once the ring is empty (no change half written).
        // The ring is looked at with the overflow's lock held: a producer
        // that put a change in the ring before one in the overflow claimed
        // its cells before it took the lock, so the taker cannot see the
        // second change and miss the first.
        if (!mOverflowing.load(std::memory_order_acquire) || !mOverflowLock.try_lock())
            return;
        if (mTail.load(std::memory_order_acquire) == mHead)
            takeOverflowLocked(apply);
        mOverflowLock.unlock();
    }

    // Takes every change pushed before the call, waiting for pushes that are
    // half done and for the overflow's lock: for a host thread about to free
    // what changes may name (a group), never for the mixer.
    template <class F> void drainAll(F &&apply)
    {
        const uint64_t upTo = mTail.load(std::memory_order_acquire);
        // Nothing claimed since the last take and nothing overflowed: the
        // usual case of a locked host call.
        if (upTo == mHead && !mOverflowing.load(std::memory_order_acquire))
            return;
        for (;;)
        {
            drain(apply);
            if (mHead >= upTo && !mOverflowing.load(std::memory_order_acquire))
                return;
            if (mHead >= upTo && mTail.load(std::memory_order_acquire) == mHead)
            {
                // Only the overflow may be left: wait for its lock, and take
                // it if the ring is still empty under the lock.
                std::lock_guard<std::mutex> guard(mOverflowLock);
                if (mTail.load(std::memory_order_acquire) == mHead)
                {
                    takeOverflowLocked(apply);
                    return;
                }
            }
            std::this_thread::yield();
        }
    }

    // Bytes of the ring (the overflow is rarely used and changes under its
    // own lock).
    uint64_t bytes() const { return mCells ? (mMask + 1) * sizeof(Cell) : 0; }
    // Changes that went to the overflow since init (for tests).
    uint64_t overflowed() const { return mOverflowed.load(std::memory_order_relaxed); }

private:
    // With the overflow's lock held and the ring empty.
    template <class F> void takeOverflowLocked(F &&apply)
    {
        for (uint32_t i = 0; i < mOverflowCount; i++)
            apply(mOverflow[i]);
        mOverflowCount = 0;
        mOverflowing.store(false, std::memory_order_release);
    }

    // A change is one head cell, and for kinds that carry more than one
    // value, `more` cells after it holding the rest (see kwavlo_changequeue.cpp).
    // Each cell's sequence says whose turn it is: at position p it is free
    // for a producer while it equals p (also while it holds the rest of a
    // change, as only a head is ever published), and a head at p is
    // published when it is p + 1; the taker frees every cell of a change, in
    // order, by making it p + capacity.
    struct CellHead
    {
        uint8_t  kind;
        uint8_t  more;
        uint16_t slot;
        uint32_t generation;
        float    value;
    };
    struct Cell
    {
        std::atomic<uint32_t> sequence;
        unsigned char         payload[12];
    };
    static_assert(sizeof(CellHead) == 12 && sizeof(Cell) == 16, "a cell is 16 bytes");
    // A head written as two words, laid out as CellHead (the target is
    // little-endian): a CellHead built field by field and copied out is
    // read back wider than it was written, which stalls the store.
    static void writeHead(Cell &cell, uint8_t kind, uint32_t more, uint32_t slot, uint32_t generation, float value)
    {
        static_assert(offsetof(CellHead, more) == 1 && offsetof(CellHead, slot) == 2 &&
                          offsetof(CellHead, generation) == 4 && offsetof(CellHead, value) == 8,
                      "the head's layout");
        const uint64_t first = kind | (static_cast<uint64_t>(more & 0xFFu) << 8) |
                               (static_cast<uint64_t>(slot & 0xFFFFu) << 16) | (static_cast<uint64_t>(generation) << 32);
        std::memcpy(cell.payload, &first, sizeof(first));
        std::memcpy(cell.payload + sizeof(first), &value, sizeof(value));
    }
    // A head's `more` with this bit set: the one cell after it holds only the
    // change's word (clock, group, unit or callback), its slot is the head's
    // and it has no flags and no values.
    static constexpr uint8_t MORE_WORD_ONLY = 0x80;

    // Claims `cells` cells from the tail; false when the ring has no room.
    bool claim(uint32_t cells, uint64_t *pos)
    {
        uint64_t at = mTail.load(std::memory_order_relaxed);
        for (;;)
        {
            // The taker frees cells in order, so the last one being free for
            // this lap means every one before it is.
            const uint64_t last = at + cells - 1;
            const uint32_t seq = mCells[last & mMask].sequence.load(std::memory_order_acquire);
            const int32_t  diff = static_cast<int32_t>(seq - static_cast<uint32_t>(last));
            if (diff == 0)
            {
                if (mTail.compare_exchange_weak(at, at + cells, std::memory_order_relaxed))
                {
                    *pos = at;
                    return true;
                }
            }
            else if (diff < 0)
                return false; // full
            else
                at = mTail.load(std::memory_order_relaxed);
        }
    }
    static bool isWordChange(const Change &c);
    void fillWord(uint64_t pos, ChangeKind kind, uint32_t slot, uint32_t generation, float value, uint64_t word)
    {
        std::memcpy(mCells[(pos + 1) & mMask].payload, &word, sizeof(word));
        Cell          &head = mCells[pos & mMask];
        writeHead(head, kind, MORE_WORD_ONLY | 1u, slot, generation, value);
        head.sequence.store(static_cast<uint32_t>(pos + 1), std::memory_order_release);
    }
    bool pushWordOverflow(ChangeKind kind, uint32_t slot, uint32_t generation, float value, uint64_t word);
    bool pushRecord(ChangeKind kind, uint32_t slot, uint32_t generation, uint32_t flags, float value, uint64_t word,
                    const float *values, int count);
    bool pushRing(const Change &c);
    bool pop(Change *c);
    bool pushOverflow(const Change &c);
    bool pushValueOverflow(ChangeKind kind, uint32_t slot, uint32_t generation, float value);

    Cell    *mCells = nullptr;
    uint64_t mMask = 0;
    // Producers and the taker write apart (padding, as the pool gives no
    // cache-line alignment).
    [[maybe_unused]] char mPad0[64];
    std::atomic<uint64_t> mTail{0}; // next cell a producer takes
    [[maybe_unused]] char mPad1[64];
    uint64_t              mHead = 0; // next cell the taker reads
    [[maybe_unused]] char mPad2[64];
    std::atomic<bool>     mOverflowing{false};
    std::mutex            mOverflowLock;
    Change               *mOverflow = nullptr;
    uint32_t              mOverflowCount = 0;
    uint32_t              mOverflowCap = 0;
    std::atomic<uint64_t> mOverflowed{0};
};

} // namespace KWAV

#endif
