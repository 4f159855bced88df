// Pieces shared by the thread tests: the global block, a pool whose
// allocations can be made to fail, and a settable microsecond clock.
#ifndef KWAV_TEST_THREADS_FIXTURE_H
#define KWAV_TEST_THREADS_FIXTURE_H

#include <atomic>
#include <stdlib.h>

#include "kwav_global.h"
#include "kwav_memory.h"

inline KWAV::Global *threadGlobals()
{
    KWAV::Global *global = nullptr;
    KWAV::SystemI::getGlobals(&global);
    return global;
}

// While alive, the pool's allocations fail from the given allocation on
// (counted from 0), or every one with -1 never: failAfter(n).
class FailingPool
{
public:
    FailingPool()
    {
        threadGlobals();
        mPool = KWAV::Memory_GetPool();
        mAlloc = mPool->mAllocCallback;
        mRealloc = mPool->mReallocCallback;
        mFree = mPool->mFreeCallback;
        sAllowed = -1;
        mPool->setCallbacks(&FailingPool::alloc, &FailingPool::realloc, &FailingPool::release);
    }
    ~FailingPool() { mPool->setCallbacks(mAlloc, mRealloc, mFree); }
    void failAfter(int allocations) { sAllowed = allocations; }
    void succeed() { sAllowed = -1; }

private:
    static bool take()
    {
        int allowed = sAllowed.load();
        if (allowed < 0)
            return true;
        if (allowed == 0)
            return false;
        sAllowed = allowed - 1;
        return true;
    }
    static void *alloc(unsigned int size, unsigned int, const char *) { return take() ? malloc(size) : nullptr; }
    static void *realloc(void *ptr, unsigned int size, unsigned int, const char *)
    {
        return take() ? ::realloc(ptr, size) : nullptr;
    }
    static void release(void *ptr, unsigned int, const char *) { free(ptr); }

    static inline std::atomic<int> sAllowed{-1};
    KWAV::MemPool *mPool;
    KWAV::KWAV_MEMORY_ALLOC_CALLBACK mAlloc;
    KWAV::KWAV_MEMORY_REALLOC_CALLBACK mRealloc;
    KWAV::KWAV_MEMORY_FREE_CALLBACK mFree;
};

#endif
