/* The process-wide Global block shared by the low-level library and the
 * event system: the memory pool, the debug log's level, mode and file, the
 * disk-busy flag and lock, the system callback, the memory-type mask, the
 * running file threads and the allocator's parameter block.
 *
 * There is one block in the process. SystemI::getGlobals creates it on its
 * first call (with the pool in host-callback mode over the C heap) and hands
 * out the same block on every call; it also fills gGlobal, which stays null
 * until the first call. It works before any System exists.
 *
 * The fields below are in their fixed order; the low-level library adds its
 * own fields after them. */
#ifndef KWAV_GLOBAL_H
#define KWAV_GLOBAL_H

#include <stdint.h>
#include "kwav_errors.h"
#include "kwav_linkedlist.h"
#include "kwalloc/kwalloc.h"

struct KWAV_OS_CRITICALSECTION;

/* Types of the system callback. */
typedef enum KWAV_SYSTEM_CALLBACKTYPE
{
    KWAV_SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED = 0,
    KWAV_SYSTEM_CALLBACKTYPE_DEVICELOST        = 1,
    KWAV_SYSTEM_CALLBACKTYPE_ALLOC_FAILED      = 2, /* first: "%s (%d)" of source and line; second: the size */
    KWAV_SYSTEM_CALLBACKTYPE_THREAD_CREATED    = 3, /* first: the thread handle; second: its name */
    KWAV_SYSTEM_CALLBACKTYPE_FORCEINT          = 65536
} KWAV_SYSTEM_CALLBACKTYPE;

/* Called as (system object or null, type, first parameter, second
 * parameter); the result is ignored. */
typedef KWAV_RESULT (*KWAV_SYSTEM_CALLBACK)(void *system, KWAV_SYSTEM_CALLBACKTYPE type,
                                            void *commanddata1, void *commanddata2);

namespace KWAV
{

class MemPool;

#define KWAV_GLOBAL_LOGFILE_NAME_SIZE 256

struct Global
{
    MemPool                 *mMemPool;
    unsigned int             mDebugLevel;      /* set through Memory_SetDebugLevel only */
    unsigned int             mDebugMode;
    char                     mDebugFilename[KWAV_GLOBAL_LOGFILE_NAME_SIZE];
    bool                     mDebugFileFresh;  /* the next log-file write truncates and clears it */
    int                      mDiskBusy;
    KWAV_SYSTEM_CALLBACK     mSystemCallback;
    unsigned int             mMemoryTypeFlags; /* ANDed into the type host callbacks receive */
    LinkedListNode           mFileThreadHead;
    KWAV_OS_CRITICALSECTION *mDiskBusyCrit;
    KwallocParams            mAllocParams;
};

/* Null until the first SystemI::getGlobals. */
extern Global *gGlobal;

/* Defaults the block starts with. */
#define KWAV_GLOBAL_DEFAULT_LOGFILE "kwav.log"
#define KWAV_GLOBAL_DEFAULT_MEMTYPE_MASK 0xFFFFFFFFu

/* The low-level system's entry to the Global block. The low-level library
 * declares the rest of SystemI's members in this class when it lands; the
 * core runtime needs only this entry. */
class SystemI
{
public:
    /* 37 for a null output; else the one block (created on first use). */
    static KWAV_RESULT getGlobals(Global **global);
};

} // namespace KWAV

#endif
