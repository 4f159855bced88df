// A short self-check of the core runtime, run by the demo host: the memory
// pool in its default mode and over a caller block, the debug log, a list
// and the hash table. Each check prints one line; the result is the number
// of checks that failed.
#include "selfcheck.h"

#include <cstdio>
#include <cstring>

#include "kwalloc/kwalloc.h"
#include "kwav_buckethash.h"
#include "kwav_debug.h"
#include "kwav_global.h"
#include "kwav_linkedlist.h"
#include "kwav_memory.h"
#include "kwav_string.h"

#define KWAV_SOURCE "kwav_demo"

namespace
{

// The 0 or 1 it returns is what runCoreSelfCheck adds up. "ok" is padded to the width of "FAILED"
// to keep the detail column aligned.
int report(const char *what, bool ok, const char *detail)
{
    std::printf("  %-34s %s  %s\n", what, ok ? "ok    " : "FAILED", detail);
    return ok ? 0 : 1;
}

int checkDefaultPool()
{
    KWAV::MemPool *pool = KWAV::Memory_GetPool();
    unsigned int before = pool->getCurrentPrimary();
    char *name = KWAV_String_Duplicate("core runtime");
    // "core runtime" is 12 characters plus the terminator, 13 bytes, and the pool is expected to
    // count 8 more per block: 21 in all. The exact comparison holds only if nothing else uses the
    // global pool in the meantime.
    bool ok = name && std::strcmp(name, "core runtime") == 0 && pool->getCurrentPrimary() == before + 13 + 8;
    char detail[96];
    // The text has to be made before the free, while the copy is still counted.
    std::snprintf(detail, sizeof(detail), "13-byte copy counted as %u bytes", pool->getCurrentPrimary() - before);
    KWAV::Memory_Free(name, KWAV_SOURCE, __LINE__);
    ok = ok && pool->getCurrentPrimary() == before;
    return report("pool over the C heap", ok, detail);
}

int checkCallerBlockPool()
{
    // Static storage keeps the 64 KB off the stack. The requests below run from 16 to 214 bytes,
    // 11500 in total, so they fit with ample room for bookkeeping.
    alignas(256) static unsigned char block[64 * 1024];
    KWAV::MemPool pool;
    if (pool.init(block, sizeof(block), 16) != KWAV_OK)
        return report("pool over a caller block", false, "init failed");
    void *blocks[100];
    bool inside = true;
    for (int i = 0; i < 100; ++i)
    {
        blocks[i] = pool.alloc(16 + i * 2, KWAV_SOURCE, __LINE__);
        unsigned char *p = static_cast<unsigned char *>(blocks[i]);
        // Both ends of each block must lie within the caller's memory. One null or stray block
        // turns the flag false for good.
        inside = inside && p && p >= block && p + 16 + i * 2 <= block + sizeof(block);
    }
    unsigned int used = pool.getCurrentPrimary();
    for (void *p : blocks)
        pool.free(p, KWAV_SOURCE, __LINE__);
    // Freed chunks are merged before the heap is examined, since the check accepts no used chunk
    // and no separate free chunk.
    kwallocConsolidate(pool.mAllocator);
    KWAV::KwallocStats stats;
    bool whole = KWAV::kwallocCheck(pool.mAllocator, &stats) && stats.usedChunks == 0 && stats.freeChunks == 0;
    char detail[96];
    std::snprintf(detail, sizeof(detail), "100 blocks, %u bytes, all inside, merged back: %s", used,
                  whole ? "yes" : "no");
    // The pool's own byte count must agree with the heap, and is read before close.
    bool ok = inside && whole && pool.getCurrentPrimary() == 0;
    pool.close();
    return report("pool over a caller block", ok, detail);
}

// The result is a fixed ok; whether the message appeared is for the reader to see. The level is
// raised just for this line and then put back.
int checkDebugLog()
{
    unsigned int level = 0;
    KWAV_Debug_GetLevel(&level);
    KWAV_Debug_SetLevel(KWAV_LOG_INFO);
    std::fflush(stdout); // the log goes to standard error: keep the lines in order
    KWAV_LOG(KWAV_LOG_INFO, "SelfCheck::debugLog", "the debug log writes to standard error\n");
    KWAV_Debug_SetLevel(level);
    return report("debug log", true, "the line above, on standard error");
}

// The item is its own list node, so linking allocates nothing.
struct Item : KWAV::LinkedListNode
{
    uint32_t id;
};

// The cast is valid because insert is given an Item pointer; an entry stored through another type
// would be misread here.
bool sameId(const void *key, void *entry) { return *static_cast<const uint32_t *>(key) == static_cast<Item *>(entry)->id; }

int checkListAndHash()
{
    // Declared before the list head and the table, the items are destroyed after both, so neither
    // is left pointing at dead items.
    Item items[10];
    KWAV::LinkedListNode head;
    KWAV::BucketHash table;
    if (table.init(10, sameId, KWAV::hashFirstWord) != KWAV_OK)
        return report("list and hash table", false, "init failed");
    for (uint32_t i = 0; i < 10; ++i)
    {
        // The ids 1000, 1016 up to 1144 all leave 8 when divided by 16, so a table that used just
        // the low four bits would put them in one bucket.
        items[i].id = 1000 + i * 16; // ids that share their low bits
        items[i].addBefore(&head);
        table.insert(&items[i].id, &items[i]);
    }
    // Adding before the head appends, so the last item inserted must be found at index 9.
    bool ok = head.count() == 10 && head.getNodeByIndex(9) == &items[9];
    for (uint32_t i = 0; i < 10; ++i)
        ok = ok && table.find(&items[i].id) == &items[i];
    // 7 is below every id in use, so this lookup has to come back empty.
    uint32_t missing = 7;
    ok = ok && table.find(&missing) == nullptr;
    for (Item &item : items)
        item.removeNode();
    ok = ok && head.isEmpty();
    char detail[96];
    std::snprintf(detail, sizeof(detail), "10 linked and found in %llu buckets",
                  static_cast<unsigned long long>(table.getCapacity()));
    return report("list and hash table", ok, detail);
}

} // namespace

int runCoreSelfCheck()
{
    std::printf("core runtime self-check\n");
    int failed = 0;
    // Each check runs whatever the earlier ones returned, so one run shows every failure.
    failed += checkDefaultPool();
    failed += checkCallerBlockPool();
    failed += checkDebugLog();
    failed += checkListAndHash();
    std::printf("%s\n", failed ? "self-check FAILED" : "self-check passed");
    return failed;
}
