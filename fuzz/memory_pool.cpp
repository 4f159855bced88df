// Random operation sequences on a pool over a caller block and on a block
// pool, from the fuzzer's bytes: every block stays inside its memory and
// keeps its contents, records keep their size, and everything given back
// leaves the counters and the allocator whole.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kwalloc/kwalloc.h"
#include "kwav_memory.h"

using namespace KWAV;

namespace
{

// Shared by reference, so each read uses up input for the loops, which end once size reaches 0.
// Past the end every read gives 0, so a final operation cut short still gets a size.
struct Reader
{
    const uint8_t *data;
    size_t         size;
    uint8_t byte() { return size ? (--size, *data++) : 0; }
    unsigned int word() { return static_cast<unsigned int>(byte()) << 8 | byte(); }
};

struct Held
{
    unsigned char *p;
    unsigned int   size;
    unsigned char  fill;
};

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void callerBlock(Reader &in)
{
    size_t length = 64 + static_cast<size_t>(in.word()) * 4; // up to 256 KiB, often tiny
    size_t offset = in.byte();
    // Alignments run from 1 to 2048, while offset shifts the block's start by up to 255 bytes from
    // the vector's own alignment.
    unsigned int alignment = 1u << (in.byte() % 12);
    std::vector<unsigned char> memory(length + offset);
    unsigned char *start = memory.data() + offset;
    MemPool pool;
    if (pool.init(start, length, alignment) != KWAV_OK)
        return;
    std::vector<Held> held;
    unsigned char fill = 1;
    while (in.size)
    {
        uint8_t op = in.byte();
        unsigned int size = in.word() % 5000;
        // An empty list forces an allocation whatever op says, which also keeps op % held.size()
        // below from dividing by zero.
        if (op % 3 == 0 || held.empty())
        {
            unsigned char *p = static_cast<unsigned char *>(pool.alloc(size, "fuzz", 1, (op & 8) ? KWAV_MEMTYPE_SECONDARY : 0));
            // A full pool may refuse, so null is not a failure.
            if (!p)
                continue;
            check(p >= start && p + size <= start + length);
            std::memset(p, fill, size);
            held.push_back({p, size, fill++});
            continue;
        }
        // The same byte picks action and block: with 4 held, op 7 frees (7 % 3 is 1) the block at
        // index 3.
        size_t at = op % held.size();
        Held &h = held[at];
        for (unsigned int i = 0; i < h.size; ++i)
            check(h.p[i] == h.fill);
        if (op % 3 == 1)
        {
            pool.free(h.p, "fuzz", 2);
            // Erasing invalidates h, so the free has to come first.
            held.erase(held.begin() + static_cast<long>(at));
        }
        else
        {
            unsigned char *q = static_cast<unsigned char *>(pool.realloc(h.p, size, "fuzz", 3));
            // After a refusal the old entry stays in held, and its contents are checked again when
            // it is next picked.
            if (!q)
                continue;
            check(q >= start && q + size <= start + length);
            // Only the shorter of both sizes must survive: growing 40 to 100 checks 40 bytes, then
            // the whole block is refilled for later checks.
            for (unsigned int i = 0; i < (h.size < size ? h.size : size); ++i)
                check(q[i] == h.fill);
            std::memset(q, h.fill, size);
            h.p = q;
            h.size = size;
        }
    }
    for (Held &h : held)
        pool.free(h.p, "fuzz", 4);
    check(pool.getCurrentPrimary() == 0 && pool.getCurrentSecondary() == 0);
    kwallocConsolidate(pool.mAllocator);
    KwallocStats stats;
    check(kwallocCheck(pool.mAllocator, &stats) && stats.usedChunks == 0 && stats.freeChunks == 0);
    pool.close();
}

void blockPool(Reader &in)
{
    int blocksize = 1 + in.byte();
    // Gives 0 to just under 256 blocks, often with a partial one: a word of 100 with 32-byte
    // blocks makes 200 bytes, or 6.25 blocks.
    size_t length = static_cast<size_t>(in.word() % 4096) * blocksize / 16;
    MemPool pool;
    if (pool.initBlockPool(nullptr, length, blocksize) != KWAV_OK)
        return;
    // Both lists share their indices, so every push and erase must be done on both.
    std::vector<MemBlockRecord *> held;
    std::vector<unsigned int> sizes;
    while (in.size)
    {
        uint8_t op = in.byte();
        unsigned int size = in.word() % 2048;
        if (op % 3 == 0 || held.empty())
        {
            // This pool hands out a record describing the blocks, not the memory itself.
            MemBlockRecord *r = static_cast<MemBlockRecord *>(pool.alloc(size, "fuzz", 5));
            if (!r)
                continue;
            check(r->size == size && r->firstBlock >= 0 && r->firstBlock <= pool.mBlockCount);
            held.push_back(r);
            sizes.push_back(size);
            continue;
        }
        size_t at = op % held.size();
        check(held[at]->size == sizes[at]);
        if (op % 3 == 1)
        {
            pool.free(held[at], "fuzz", 6);
            held.erase(held.begin() + static_cast<long>(at));
            // The record pointer in held is kept across a resize; on refusal the old size stays
            // the expected one.
            sizes.erase(sizes.begin() + static_cast<long>(at));
        }
        else if (pool.realloc(held[at], size, "fuzz", 7))
            sizes[at] = size;
        check(pool.mHint >= 0 && pool.mHint <= pool.mBlockCount);
    }
    for (MemBlockRecord *r : held)
        pool.free(r, "fuzz", 8);
    check(pool.getCurrentPrimary() == 0);
    // A free run as long as the pool, starting at block 0, means that no block is still taken.
    check(pool.mBlockCount == 0 || pool.findFreeRun(0, pool.mBlockCount, pool.mBlockCount) == 0);
    pool.close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader in{data, size};
    if (in.byte() & 1)
        callerBlock(in);
    else
        blockPool(in);
    return 0;
}
