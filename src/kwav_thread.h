/* Thread: a worker thread that runs a loop of "wait for a wake-up (when it
 * has a wake semaphore), run the body, sleep a fixed time", with a start and
 * stop handshake over a control semaphore.
 *
 *     Thread worker;
 *     worker.initThread("mixer", body, this, 1, nullptr, 0, true, 0, system);
 *     worker.wakeupThread();          // one pass of body(this) per wake-up
 *     worker.close();                 // stops and joins; safe to repeat
 *
 * The body is the callback when one is given, else the virtual threadFunc
 * (derive to use it). initThread returns once the thread runs, so a close
 * right after it always stops it. Never call close from the thread's own
 * body: it waits for that body to finish. */
#ifndef KWAV_THREAD_H
#define KWAV_THREAD_H

#include <atomic>
#include <stdint.h>
#include "kwav_errors.h"
#include "kwav_os.h"

namespace KWAV
{

class MemoryTracker;

typedef KWAV_RESULT (*KWAV_THREAD_CALLBACK)(void *param);

/* Priorities of initThread. */
constexpr int KWAV_THREAD_PRIORITY_LOWEST = -2;
constexpr int KWAV_THREAD_PRIORITY_HIGHEST_ALLOWED = 3; /* time critical */

class Thread
{
public:
    Thread();
    virtual KWAV_RESULT threadFunc();
    /* No cleanup: call close first. */
    virtual ~Thread();

    /* name may be null ("?????"); priority -2..3 (37 otherwise); stack
     * memory is not used here; stack size 0 takes the default (small sizes
     * are raised to a floor); with usesemaphore each pass waits for a
     * wake-up; sleeptime (ms) follows every pass; system is handed to the
     * system callback of the global block (thread created). */
    KWAV_RESULT initThread(const char *name, KWAV_THREAD_CALLBACK callback, void *param, int priority,
                           void *stackmemory, unsigned int stacksize, bool usesemaphore, unsigned int sleeptime,
                           void *system);
    KWAV_RESULT close();
    KWAV_RESULT wakeupThread(bool flag = false);
    static KWAV_RESULT getCurrentID(uint64_t *id);
    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);

    bool isRunning() const { return mRunning.load(); }
    const char *getName() const { return mName; }
    KWAV_OS_THREAD getHandle() const { return mHandle; }

private:
    static unsigned int callback(void *thread);

    char mName[256];
    KWAV_OS_THREAD mHandle;
    std::atomic<bool> mRunning;
    void *mParam;
    KWAV_OS_SEMAPHORE mWakeSemaphore;
    KWAV_OS_SEMAPHORE mControlSemaphore;
    KWAV_THREAD_CALLBACK mCallback;
    unsigned int mSleepTime;
};

} // namespace KWAV

#endif
