#include "core/kwavlo_changequeue.h"
#include <cstddef>
#include <cstring>
#include "core/kwavlo_platform.h"

namespace KWAV
{

bool ChangeQueue::init(uint32_t capacity)
{
    release();
    uint64_t n = 64;
    while (n < capacity)
        n <<= 1;
    mCells = static_cast<Cell *>(KWAVLO_ALLOC(sizeof(Cell) * n, KWAVLO_MEMTYPE_CHANNEL));
    if (!mCells)
        return false;
    for (uint64_t i = 0; i < n; i++)
        new (&mCells[i].sequence) std::atomic<uint32_t>(static_cast<uint32_t>(i));
    mMask = n - 1;
    mTail.store(0, std::memory_order_relaxed);
    mHead = 0;
    mOverflowing.store(false, std::memory_order_relaxed);
    mOverflowed.store(0, std::memory_order_relaxed);
    return true;
}

void ChangeQueue::release()
{
    KWAVLO_FREE(mCells);
    mCells = nullptr;
    std::lock_guard<std::mutex> guard(mOverflowLock);
    KWAVLO_FREE(mOverflow);
    mOverflow = nullptr;
    mOverflowCount = mOverflowCap = 0;
    mOverflowing.store(false, std::memory_order_relaxed);
}

bool ChangeQueue::push(const Change &c)
{
    if (!mCells)
        return false;
    if (isOneValueChange(c.kind))
        return pushValue(c.kind, c.slot, c.generation, c.value);
    if (isWordChange(c))
        return pushWord(c.kind, c.slot, c.generation, c.value, c.clock);
    if (!mOverflowing.load(std::memory_order_acquire) && pushRing(c))
        return true;
    return pushOverflow(c);
}

namespace
{

// What a change of more than one value carries after its head cell: the
// values up to the last one that is not zero (the rest come back as zero).
struct ChangeRest
{
    uint32_t slot;
    uint32_t flags;
    uint64_t word; // the clock, group, unit or callback
    float    values[sizeof(Change::values) / sizeof(float)];
};
const size_t REST_FIXED = offsetof(ChangeRest, values);
const size_t CELL_PAYLOAD = 12;
const size_t REST_CELLS = (sizeof(ChangeRest) + CELL_PAYLOAD - 1) / CELL_PAYLOAD;

// The rest padded to whole cells.
struct RestCells
{
    ChangeRest    rest;
    unsigned char tail[REST_CELLS * CELL_PAYLOAD - sizeof(ChangeRest)];
};
static_assert(sizeof(RestCells) >= REST_CELLS * CELL_PAYLOAD, "the rest fills whole cells");

// The record of a change for the overflow.
Change record(ChangeKind kind, uint32_t slot, uint32_t generation)
{
    Change c{};
    c.kind = kind;
    c.slot = slot;
    c.generation = generation;
    return c;
}

} // namespace

bool ChangeQueue::isWordChange(const Change &c)
{
    if (c.flags != 0 || c.slot > 0xFFFFu)
        return false;
    static_assert(sizeof(Change::values) % 8 == 0, "the values are read as whole words");
    uint64_t words[sizeof(Change::values) / 8];
    std::memcpy(words, c.values, sizeof(words));
    uint64_t any = 0;
    for (uint64_t w : words)
        any |= w;
    return any == 0;
}

// A change of one value, or of a word and a value, that does not fit the
// ring's short form (a slot beyond 16 bits) or finds it full.
bool ChangeQueue::pushWordOverflow(ChangeKind kind, uint32_t slot, uint32_t generation, float value, uint64_t word)
{
    if (!mCells)
        return false;
    Change c = record(kind, slot, generation);
    c.value = value;
    c.clock = word;
    if (slot > 0xFFFFu && !mOverflowing.load(std::memory_order_acquire) && pushRing(c))
        return true;
    return pushOverflow(c);
}

bool ChangeQueue::pushValues(ChangeKind kind, uint32_t slot, uint32_t generation, uint32_t flags, const float *values,
                             int count, uint64_t word)
{
    if (!mCells)
        return false;
    const int most = static_cast<int>(sizeof(Change::values) / sizeof(float));
    if (count > most)
        count = most;
    if (!mOverflowing.load(std::memory_order_acquire) &&
        pushRecord(kind, slot, generation, flags, 0.0f, word, values, count < 0 ? 0 : count))
        return true;
    Change c = record(kind, slot, generation);
    c.flags = flags;
    c.clock = word;
    for (int i = 0; i < count; i++)
        c.values[i] = values[i];
    return pushOverflow(c);
}

bool ChangeQueue::pushRing(const Change &c)
{
    return pushRecord(c.kind, c.slot, c.generation, c.flags, c.value, c.clock, c.values,
                      static_cast<int>(sizeof(c.values) / sizeof(float)));
}

// The rest is laid out in a buffer of whole cells, so every cell is one
// fixed-size copy; trailing zero values are left out of the count.
bool ChangeQueue::pushRecord(ChangeKind kind, uint32_t slot, uint32_t generation, uint32_t flags, float value,
                             uint64_t word, const float *values, int count)
{
    uint32_t bits;
    while (count > 0 && (std::memcpy(&bits, &values[count - 1], sizeof(bits)), bits == 0))
        count--;
    RestCells   buf;
    ChangeRest &rest = buf.rest;
    rest.slot = slot;
    rest.flags = flags;
    rest.word = word;
    std::memcpy(rest.values, values, static_cast<size_t>(count) * sizeof(float));
    const size_t   bytes = REST_FIXED + static_cast<size_t>(count) * sizeof(float);
    const uint32_t more = static_cast<uint32_t>((bytes + CELL_PAYLOAD - 1) / CELL_PAYLOAD);
    // The bytes of the last cell past the values are zero, so that a reader
    // never sees what the stack held.
    unsigned char *raw = reinterpret_cast<unsigned char *>(&buf);
    std::memset(raw + bytes, 0, more * CELL_PAYLOAD - bytes);
    uint64_t pos;
    if (!claim(1 + more, &pos))
        return false;
    for (uint32_t i = 0; i < more; i++)
        std::memcpy(mCells[(pos + 1 + i) & mMask].payload, raw + i * CELL_PAYLOAD, CELL_PAYLOAD);
    Cell          &head = mCells[pos & mMask];
    writeHead(head, static_cast<uint8_t>(kind), more, 0, generation, value);
    head.sequence.store(static_cast<uint32_t>(pos + 1), std::memory_order_release);
    return true;
}

namespace
{

// Zero values without a block fill (a string store costs more than the whole
// change): whole words, which the compiler keeps in registers.
inline void zeroValues(float *values)
{
    static_assert(sizeof(Change::values) == 64, "four 16-byte words");
    uint64_t zero[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(values, zero, sizeof(zero));
}

} // namespace

bool ChangeQueue::pop(Change *c)
{
    Cell &cell = mCells[mHead & mMask];
    if (cell.sequence.load(std::memory_order_acquire) != static_cast<uint32_t>(mHead + 1))
        return false; // empty, or the next change is still being written
    CellHead h;
    std::memcpy(&h, cell.payload, sizeof(h));
    c->kind = static_cast<ChangeKind>(h.kind);
    c->slot = h.slot;
    c->generation = h.generation;
    c->flags = 0;
    c->clock = 0;
    c->value = h.value;
    zeroValues(c->values);
    const uint32_t cells = h.more & ~MORE_WORD_ONLY;
    if (h.more & MORE_WORD_ONLY)
        std::memcpy(&c->clock, mCells[(mHead + 1) & mMask].payload, sizeof(c->clock));
    else if (h.more)
    {
        // The writer zeroed its last cell past the values, so whole cells
        // are copied and the values beyond them stay zero.
        unsigned char  buf[REST_CELLS * CELL_PAYLOAD];
        const uint32_t more = h.more < REST_CELLS ? h.more : REST_CELLS;
        for (uint32_t i = 0; i < more; i++)
            std::memcpy(buf + i * CELL_PAYLOAD, mCells[(mHead + 1 + i) & mMask].payload, CELL_PAYLOAD);
        const size_t got = more * CELL_PAYLOAD;
        std::memcpy(&c->slot, buf + offsetof(ChangeRest, slot), sizeof(c->slot));
        std::memcpy(&c->flags, buf + offsetof(ChangeRest, flags), sizeof(c->flags));
        std::memcpy(&c->clock, buf + offsetof(ChangeRest, word), sizeof(c->clock));
        if (got > REST_FIXED)
            std::memcpy(c->values, buf + REST_FIXED,
                        got - REST_FIXED < sizeof(c->values) ? got - REST_FIXED : sizeof(c->values));
    }
    // Freed in order, so that a producer that finds the last cell of its
    // claim free knows the others are.
    for (uint32_t i = 0; i <= cells; i++)
        mCells[(mHead + i) & mMask].sequence.store(static_cast<uint32_t>(mHead + i + mMask + 1),
                                                   std::memory_order_release);
    mHead += 1 + cells;
    return true;
}

bool ChangeQueue::pushValueOverflow(ChangeKind kind, uint32_t slot, uint32_t generation, float value)
{
    return pushWordOverflow(kind, slot, generation, value, 0);
}

bool ChangeQueue::pushOverflow(const Change &c)
{
    std::lock_guard<std::mutex> guard(mOverflowLock);
    if (mOverflowCount == mOverflowCap)
    {
        const uint32_t cap = mOverflowCap ? mOverflowCap * 2 : 1024;
        Change *grown = static_cast<Change *>(KWAVLO_ALLOC(sizeof(Change) * cap, KWAVLO_MEMTYPE_CHANNEL));
        if (!grown)
        {
            KWAVLO_LOG(KWAVLO_LOG_ERROR, "ChangeQueue::push", "out of memory: a channel change is lost\n");
            return false;
        }
        if (mOverflowCount)
            std::memcpy(grown, mOverflow, sizeof(Change) * mOverflowCount);
        KWAVLO_FREE(mOverflow);
        mOverflow = grown;
        mOverflowCap = cap;
    }
    mOverflow[mOverflowCount++] = c;
    mOverflowing.store(true, std::memory_order_release);
    mOverflowed.fetch_add(1, std::memory_order_relaxed);
    return true;
}

} // namespace KWAV
