// The one Global block of the process and its entry, SystemI::getGlobals.
// It lives in the core runtime so that the pool and the log, which sit below
// the low-level system, can reach it before any System exists.
#include "kwav_global.h"

#include <string.h>
#include <new>

#include "kwav_memory.h"
#include "kwav_os.h"

namespace KWAV
{

Global *gGlobal = nullptr;

namespace
{

// Static storage that is never destroyed: blocks freed by other statics'
// destructors at exit still find their pool.
alignas(Global) unsigned char gGlobalStorage[sizeof(Global)];
alignas(MemPool) unsigned char gPoolStorage[sizeof(MemPool)];

Global *createGlobals()
{
    Global *g = new (gGlobalStorage) Global();
    MemPool *pool = new (gPoolStorage) MemPool();
    // The process pool takes its lock now rather than on first use, so
    // that two threads' first allocations cannot race to create it.
    KWAV_OS_CriticalSection_Create(&pool->mCrit, 1);
    g->mMemPool = pool;
    g->mDebugLevel = 0;
    g->mDebugMode = 0;
    strncpy(g->mDebugFilename, KWAV_GLOBAL_DEFAULT_LOGFILE, sizeof(g->mDebugFilename) - 1);
    g->mDebugFileFresh = true;
    g->mDiskBusy = 0;
    g->mSystemCallback = nullptr;
    g->mMemoryTypeFlags = KWAV_GLOBAL_DEFAULT_MEMTYPE_MASK;
    g->mDiskBusyCrit = nullptr;
    // Published with release order: threads that find gGlobal set without
    // calling getGlobals see the block whole.
    __atomic_store_n(&gGlobal, g, __ATOMIC_RELEASE);
    return g;
}

} // namespace

KWAV_RESULT SystemI::getGlobals(Global **global)
{
    if (!global)
        return KWAV_ERR_BAD_ARGUMENT;
    static Global *const block = createGlobals();
    if (global == &gGlobal)
        return KWAV_OK; // set by createGlobals
    *global = block;
    return KWAV_OK;
}

} // namespace KWAV
