// The asynchronous worker threads 0..4. Each runs, whenever it is woken and
// also periodically (so that a lost wake-up never stalls a load queue), the
// passes of the streams marked for it and then every registered callback
// with its number. A callback that answers non-zero ends that run; the rest
// wait for the next one.
#ifndef KWAVLO_ASYNC_H
#define KWAVLO_ASYNC_H

#include <condition_variable>
#include <mutex>
#include <stdint.h>
#include <vector>
#include "kwav.hpp"
#include "kwav_thread.h"

namespace KWAV
{

class Stream;

class AsyncThreadI : public AsyncThread
{
public:
    static const int COUNT = 5;
    // Period of the runs without a wake-up, and with streams to serve.
    static const int PERIOD_MS = 20;
    static const int STREAM_PERIOD_MS = 5;

    // The object of thread `number` (it always exists; its thread starts on demand).
    static AsyncThreadI *get(int number);
    static AsyncThreadI *fromPublic(AsyncThread *t) { return static_cast<AsyncThreadI *>(t); }
    // Stops the threads that have nothing registered (System::release).
    static void stopIdle();

    KWAV_RESULT start();
    KWAV_RESULT addCallbackImpl(KWAV_ASYNCTHREAD_CALLBACK callback);
    KWAV_RESULT removeCallbackImpl(KWAV_ASYNCTHREAD_CALLBACK callback);
    KWAV_RESULT wakeupImpl();
    void addStream(Stream *stream);
    // Returns when no pass of the stream runs on this thread.
    void removeStream(Stream *stream);
    int number() const { return mNumber; }
    // Completed runs, for tests that wait for the thread.
    unsigned long runs();

    explicit AsyncThreadI(int number);

private:
    static KWAV_RESULT body(void *self);
    // True on this object's worker thread (mLock held).
    bool onOwnThread() const;
    void run();
    void stop();

    int mNumber;
    std::mutex mStartLock;
    std::mutex mLock;
    std::condition_variable mCv;
    std::condition_variable mIdle;
    std::vector<KWAV_ASYNCTHREAD_CALLBACK> mCallbacks;
    std::vector<Stream *> mStreams;
    KWAV_ASYNCTHREAD_CALLBACK mRunning = nullptr;
    bool mStreamPass = false;
    /* A runtime thread, so that the host hears of it through the system
     * callback like of every other thread of the library. */
    Thread mThread;
    bool mStarted = false;
    uint64_t mThreadId = 0;
    char mName[32];
    bool mExit = false;
    bool mWake = false;
    unsigned long mRuns = 0;
};

} // namespace KWAV

#endif
