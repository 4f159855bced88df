// Thread: the worker loop with its start and stop handshake.
#define KWAV_SOURCE "kwav_thread"

#include "kwav_thread.h"

#include <string.h>

#include "kwav_autocleanup.h"
#include "kwav_debug.h"
#include "kwav_global.h"
#include "kwav_memory.h"
#include "kwav_meteredsection.h"

namespace KWAV
{

namespace
{

// Scope-guard policy for a semaphore that initThread has created.
struct SemaphoreFree
{
    // Freeing a semaphore needs no owner, so the type is void and cleanup ignores that argument.
    typedef void Owner;
    template <class T> static void cleanup(Owner *, T *semaphore) { KWAV_OS_Semaphore_Free(semaphore); }
};
typedef AutoCleanup<KWAV_OS_SEMAPHORE_REC, SemaphoreFree> SemaphoreGuard;

} // namespace

// A null handle lets initThread go ahead, and the cleared running flag makes close return at once
// on an object that was never started.
Thread::Thread()
    : mHandle(nullptr), mRunning(false), mParam(nullptr), mWakeSemaphore(nullptr), mControlSemaphore(nullptr),
      mCallback(nullptr), mSleepTime(0)
{
    mName[0] = 0;
}

// Does not stop or join the worker; close has to come first, since the loop keeps using this
// object.
Thread::~Thread() {}

// Default work of a thread without a callback; a derived class supplies its own.
KWAV_RESULT Thread::threadFunc() { return KWAV_OK; }

KWAV_RESULT Thread::initThread(const char *name, KWAV_THREAD_CALLBACK callback, void *param, int priority,
                               void *stackmemory, unsigned int stacksize, bool usesemaphore, unsigned int sleeptime,
                               void *system)
{
    KWAV_LOG(KWAV_LOG_INFO, "Thread::initThread", "Initializing %s.  priority %d\n", name ? name : "(null)", priority);
    KWAV_LOG(KWAV_LOG_INFO, "Thread::initThread",
             "- Stacksize %d.  Stack pointer %p : usesemaphore = %d : sleeptime = %d\n", (int)stacksize, stackmemory,
             usesemaphore ? 1 : 0, (int)sleeptime);
    if (mHandle)
        return KWAV_ERR_ALREADY_EXISTS; // a running thread is not started twice

    // Set before the thread is created, because the loop may read them as soon as it exists.
    mCallback = callback;
    mParam = param;
    mSleepTime = sleeptime;
    mRunning = false;

    KWAV_OS_SEMAPHORE control = nullptr;
    KWAV_OS_SEMAPHORE wake = nullptr;
    KWAV_RESULT result = KWAV_OS_Semaphore_Create(&control);
    if (result != KWAV_OK)
        return result;
    // Holds the semaphore until the end of the start, so that an early return, such as the one for
    // a bad priority, frees it.
    SemaphoreGuard controlGuard(control);
    if (usesemaphore)
    {
        result = KWAV_OS_Semaphore_Create(&wake);
        if (result != KWAV_OK)
            return result;
    }
    SemaphoreGuard wakeGuard(wake);
    if (priority < KWAV_THREAD_PRIORITY_LOWEST || priority > KWAV_THREAD_PRIORITY_HIGHEST_ALLOWED)
        return KWAV_ERR_BAD_ARGUMENT;

    if (name)
    {
        // strncpy writes no terminator when the name fills the space, hence the line after it.
        strncpy(mName, name, sizeof(mName) - 1);
        mName[sizeof(mName) - 1] = 0;
    }
    else
        strcpy(mName, "?????");

    // The new thread signals the control semaphore right away, so both members must be in place
    // before creation.
    mControlSemaphore = control;
    mWakeSemaphore = wake;
    result = KWAV_OS_Thread_Create(mName, &Thread::callback, this, priority, stackmemory, stacksize, &mHandle);
    if (result != KWAV_OK)
    {
        // The guards free both semaphores on this return; cleared members keep wakeupThread and
        // the memory count from using them.
        mHandle = nullptr;
        mControlSemaphore = nullptr;
        mWakeSemaphore = nullptr;
        return result;
    }

    // The thread signals once it runs.
    result = KWAV_OS_Semaphore_Wait(mControlSemaphore);
    if (result != KWAV_OK)
        return result;

    Global *global = nullptr;
    SystemI::getGlobals(&global);
    if (global && global->mSystemCallback)
        global->mSystemCallback(system, KWAV_SYSTEM_CALLBACKTYPE_THREAD_CREATED, mHandle, (void *)name);

    KWAV_LOG(KWAV_LOG_INFO, "Thread::initThread", "done.\n");
    // From here the members own the semaphores, and close frees them.
    controlGuard.releasePtr();
    wakeGuard.releasePtr();
    return KWAV_OK;
}

unsigned int Thread::callback(void *arg)
{
    Thread *thread = static_cast<Thread *>(arg);
    // Set before the signal, so that once initThread returns, close sees a running thread and
    // really stops it.
    thread->mRunning = true;
    KWAV_LOG(KWAV_LOG_INFO, "Thread::callback", "* %s started\n", thread->mName);
    KWAV_OS_Semaphore_Signal(thread->mControlSemaphore, 0);

    while (thread->mRunning.load())
    {
        // With a wake semaphore each pass waits for a signal; without one the loop runs freely,
        // paced only by the sleep time.
        if (thread->mWakeSemaphore)
            KWAV_OS_Semaphore_Wait(thread->mWakeSemaphore);
        // close uses the same signal to end the wait, so the flag is looked at again before any
        // work is done.
        if (!thread->mRunning.load())
            break;
        // The callback takes precedence over threadFunc. Neither result is looked at, so a failing
        // pass does not end the loop.
        if (thread->mCallback)
            thread->mCallback(thread->mParam);
        else
            thread->threadFunc();
        // The sleep is not cut short by close, which waits for the rest of it.
        if (thread->mSleepTime)
            KWAV_OS_Time_Sleep(thread->mSleepTime);
    }

    KWAV_LOG(KWAV_LOG_INFO, "Thread::callback", "* %s finished\n", thread->mName);
    // Second use of the control semaphore: the first signal answered initThread, this one answers
    // close.
    KWAV_OS_Semaphore_Signal(thread->mControlSemaphore, 0);
    return 0;
}

// Must be called from another thread: the worker would wait here for a signal it sends only after
// leaving its loop.
KWAV_RESULT Thread::close()
{
    if (!mRunning.load())
        return KWAV_OK;
    // Cleared before the wake signal; in the other order the worker could see the old flag, do a
    // pass and wait again, with close waiting for it.
    mRunning = false;
    KWAV_RESULT result;
    if (mWakeSemaphore)
    {
        result = KWAV_OS_Semaphore_Signal(mWakeSemaphore, 0);
        if (result != KWAV_OK)
            return result;
    }
    result = KWAV_OS_Semaphore_Wait(mControlSemaphore);
    if (result != KWAV_OK)
        return result;
    // Join before the semaphores go: the loop may still be on its way out
    // of the signal that woke us.
    if (mHandle)
    {
        KWAV_OS_Thread_Close(mHandle);
        mHandle = nullptr;
    }

    if (mWakeSemaphore)
    {
        result = KWAV_OS_Semaphore_Free(mWakeSemaphore);
        // Cleared even when freeing fails, so the old pointer is not used again.
        mWakeSemaphore = nullptr;
        if (result != KWAV_OK)
            return result;
    }
    result = KWAV_OS_Semaphore_Free(mControlSemaphore);
    mControlSemaphore = nullptr;
    if (result != KWAV_OK)
        return result;
    KWAV_LOG(KWAV_LOG_INFO, "Thread::close", "%s thread destroyed\n", mName);
    return KWAV_OK;
}

// Without a wake semaphore there is nothing to signal, and the answer is still KWAV_OK.
KWAV_RESULT Thread::wakeupThread(bool)
{
    if (mWakeSemaphore)
        KWAV_OS_Semaphore_Signal(mWakeSemaphore, 0);
    return KWAV_OK;
}

// Gives the ID of the calling thread, not of the worker this object holds.
KWAV_RESULT Thread::getCurrentID(uint64_t *id)
{
    if (!id)
        return KWAV_ERR_BAD_ARGUMENT;
    return KWAV_OS_Thread_GetCurrentID(id);
}

KWAV_RESULT Thread::getMemoryUsedImpl(MemoryTracker *tracker)
{
    // Each semaphore present is counted at the size of a MeteredSection, so a thread with a wake
    // semaphore counts two and one without counts one.
    const unsigned int semaphoreSize = sizeof(MeteredSection);
    if (mWakeSemaphore)
        MemoryTracker::add(tracker, false, 4, semaphoreSize);
    if (mControlSemaphore)
        MemoryTracker::add(tracker, false, 4, semaphoreSize);
    return KWAV_OK;
}

} // namespace KWAV
