/* The operating-system layer: every call of the runtime into the operating
 * system goes through these plain functions. Failures come back as result
 * codes; nothing here throws or aborts.
 *
 * Names handed to this layer may use '\' as separator (project data written
 * on other systems does); they are turned into '/' before the system sees
 * them. */
#ifndef KWAV_OS_H
#define KWAV_OS_H
/* Part of the runtime that the event library links against in libkwavlo:
 * exported although the libraries are built with hidden visibility. */
#pragma GCC visibility push(default)

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif
#include "kwav_errors.h"
#include "kwav_clock.h"

/* C linkage, so that a host written in C can install its clock. */
#ifdef __cplusplus
extern "C" {
#endif

/* ---- Handles ------------------------------------------------------------
 * Files, threads and libraries are opaque pointer-sized values. A file that
 * did not open holds KWAV_OS_INVALID_HANDLE (all bits set), never null, so
 * that descriptor 0 stays a valid file. */
typedef void *KWAV_OS_FILE;
typedef void *KWAV_OS_THREAD;
typedef void *KWAV_OS_LIBRARY;
#define KWAV_OS_INVALID_HANDLE ((void *)~(uintptr_t)0)

typedef struct KWAV_OS_CRITICALSECTION KWAV_OS_CRITICALSECTION; /* recursive lock */
typedef struct KWAV_OS_SEMAPHORE_REC  *KWAV_OS_SEMAPHORE;        /* counting semaphore */

/* Memory type of the lock objects taken from the memory pool. */
#define KWAV_OS_MEMTYPE_LOCK 0x200000u
/* Largest count of a semaphore; signals beyond it are dropped. */
#define KWAV_OS_SEMAPHORE_MAX 65535

/* ---- Heap (the C heap; the memory type is not used) ---------------------- */
void *KWAV_OS_Memory_Alloc(unsigned int size, unsigned int memtype);
void *KWAV_OS_Memory_Realloc(void *ptr, unsigned int size, unsigned int memtype);
void  KWAV_OS_Memory_Free(void *ptr, unsigned int memtype);

/* ---- Files (read only) ---------------------------------------------------
 * Open: name is a char string, or a char16_t string when unicode is set
 * (UTF-16, converted to UTF-8 for the system); mode is not used. The handle
 * is always written (the invalid value on failure); filesize (may be null)
 * receives the low 32 bits of the size. 23 for a missing file or path, 19
 * (with a log line) for anything else, directories, pipes and devices
 * included (only regular files open); 37 for a null
 * name or handle output. */
KWAV_RESULT KWAV_OS_File_Open(const void *name, const char *mode, int unicode,
                              unsigned int *filesize, KWAV_OS_FILE *handle);
KWAV_RESULT KWAV_OS_File_Close(KWAV_OS_FILE handle);
/* 0 when size bytes were read, 22 when fewer (end of file), 19 on failure;
 * bytesread (may be null) receives the count in every case. */
KWAV_RESULT KWAV_OS_File_Read(KWAV_OS_FILE handle, void *buffer, unsigned int size,
                              unsigned int *bytesread);
/* Absolute position from the start of the file. */
KWAV_RESULT KWAV_OS_File_Seek(KWAV_OS_FILE handle, unsigned int position);
KWAV_RESULT KWAV_OS_File_Cancel(KWAV_OS_FILE handle);

/* ---- Debugger output -----------------------------------------------------
 * Writes to standard error unless a sink is installed. A sink receives every
 * text exactly as given; installing null restores standard error. */
typedef void (*KWAV_OS_DEBUGOUTPUT)(const char *text, void *userdata);
KWAV_RESULT KWAV_OS_Debug_OutputStr(const char *text);
void        KWAV_OS_Debug_SetOutput(KWAV_OS_DEBUGOUTPUT sink, void *userdata);

/* ---- Clocks ----------------------------------------------------------------
 * Milliseconds: the replaceable clock of kwav_clock.h (public, for hosts
 * that render offline). */
/* Microseconds of the monotonic clock, kept to 32 bits (wraps after about 71
 * minutes); replaceable the same way for tests of CPU-usage stamps. */
typedef unsigned int (*KWAV_OS_USCLOCK)(void *userdata);
void        KWAV_OS_Time_SetUsClock(KWAV_OS_USCLOCK clock, void *userdata);
KWAV_RESULT KWAV_OS_Time_GetUs(unsigned int *us);
/* Sleeps on the monotonic clock, or calls the installed sleep (tests that run
 * under an injected clock advance it there); null restores the real sleep. */
typedef void (*KWAV_OS_SLEEP)(unsigned int ms, void *userdata);
void        KWAV_OS_Time_SetSleep(KWAV_OS_SLEEP sleep, void *userdata);
KWAV_RESULT KWAV_OS_Time_Sleep(unsigned int ms);

/* ---- Threads ---------------------------------------------------------------
 * Priority -2..3 (lowest, below normal, normal, above normal, highest, time
 * critical); other values leave the thread at normal priority. Raising the
 * priority needs privileges here and is best effort: it never fails the
 * create. The stack size has a floor (small stacks cannot hold the log's
 * buffers); 0 means the default. The name (may be null) only labels the
 * thread for debuggers; the stack memory is not used.
 * Close waits for the thread to end (it must be ending: call it after the
 * thread's own stop handshake) and frees the handle. */
typedef unsigned int (*KWAV_OS_THREADFUNC)(void *arg);
KWAV_RESULT KWAV_OS_Thread_GetCurrentID(uint64_t *id);
KWAV_RESULT KWAV_OS_Thread_Create(const char *name, KWAV_OS_THREADFUNC func, void *arg,
                                  int priority, void *stackmemory, unsigned int stacksize,
                                  KWAV_OS_THREAD *handle);
KWAV_RESULT KWAV_OS_Thread_Close(KWAV_OS_THREAD handle);
/* The priority level for a priority: -2, -1, 0, 1, 2, 15, or 0 out of range. */
int KWAV_OS_Thread_MapPriority(int priority);
/* The change of nice value that stands for a level (0 for normal). */
int KWAV_OS_Thread_LevelToNice(int level);
#define KWAV_OS_THREAD_MIN_STACK (256u * 1024u)

/* ---- Recursive locks -------------------------------------------------------
 * With memorycrit set the lock is the one static lock of the process (the
 * memory pool's own): it is initialised exactly once, every create hands out
 * the same lock and free leaves it alone. Otherwise the lock comes from the
 * memory pool (memory type KWAV_OS_MEMTYPE_LOCK; 43 when that fails). */
KWAV_RESULT KWAV_OS_CriticalSection_Create(KWAV_OS_CRITICALSECTION **crit, int memorycrit);
KWAV_RESULT KWAV_OS_CriticalSection_Free(KWAV_OS_CRITICALSECTION *crit, int memorycrit);
KWAV_RESULT KWAV_OS_CriticalSection_Enter(KWAV_OS_CRITICALSECTION *crit);
KWAV_RESULT KWAV_OS_CriticalSection_Leave(KWAV_OS_CRITICALSECTION *crit);

/* ---- Counting semaphores (initial count 0, maximum 65535) -----------------
 * Null and KWAV_OS_INVALID_HANDLE answer 37. */
KWAV_RESULT KWAV_OS_Semaphore_Create(KWAV_OS_SEMAPHORE *semaphore);
KWAV_RESULT KWAV_OS_Semaphore_Free(KWAV_OS_SEMAPHORE semaphore);
KWAV_RESULT KWAV_OS_Semaphore_Wait(KWAV_OS_SEMAPHORE semaphore);
KWAV_RESULT KWAV_OS_Semaphore_Signal(KWAV_OS_SEMAPHORE semaphore, int flag);

/* ---- Dynamic libraries -------------------------------------------------- */
KWAV_RESULT KWAV_OS_Library_Load(const char *name, KWAV_OS_LIBRARY *handle);
KWAV_RESULT KWAV_OS_Library_GetProcAddress(KWAV_OS_LIBRARY handle, const char *name,
                                           void **function);
KWAV_RESULT KWAV_OS_Library_Free(KWAV_OS_LIBRARY handle);
/* Loads a library only when neither the file (its links resolved) nor any
 * folder above it can be changed by another user: 24 when they can (logged),
 * 23 when missing, 25 when it is no library. The file checked is the file
 * loaded. */
KWAV_RESULT KWAV_OS_Library_LoadTrusted(const char *name, KWAV_OS_LIBRARY *handle);

/* ---- Output device list ----------------------------------------------------
 * changed becomes true when the device count differs from the one seen by
 * the previous call (never on the first call). The count comes from a source
 * that the low-level library (or a test) installs; installing a source also
 * forgets the stored count. Without one the count is 0. */
typedef unsigned int (*KWAV_OS_DEVICECOUNT)(void *userdata);
void        KWAV_OS_SetDeviceCountSource(KWAV_OS_DEVICECOUNT source, void *userdata);
KWAV_RESULT KWAV_OS_CheckDriverList(bool *changed);

/* ---- Names ------------------------------------------------------------------
 * Copies a name for the system, '\' turned into '/'; always terminated.
 * 37 for a null argument or zero size, 19 when it does not fit. */
KWAV_RESULT KWAV_OS_FixPath(const char *name, char *out, unsigned int size);

#ifdef __cplusplus
}
#endif

#pragma GCC visibility pop
#endif
