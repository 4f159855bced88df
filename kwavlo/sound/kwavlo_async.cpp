/*
 * Keeps a fixed set of numbered worker threads, shared by the whole process, that serve streams
 * and then call registered callbacks. The public facade forwards to AsyncThreadI objects, which
 * are created on first request and start their thread when work is added or a wakeup is asked for.
 * Each pass of the loop copies the stream and callback lists under mLock and does the work with
 * the lock released. mCv wakes the loop, while mIdle tells a remover that the work it waits for is
 * over.
 */
#include "sound/kwavlo_async.h"
#include "sound/kwavlo_soundmem.h"
#include "sound/kwavlo_stream.h"
#include <algorithm>
#include <chrono>
#include <stdio.h>

namespace KWAV
{

namespace
{

std::mutex gAsyncLock;
AsyncThreadI *gAsync[AsyncThreadI::COUNT];

} // namespace

AsyncThreadI *AsyncThreadI::get(int number)
{
    if (number < 0 || number >= COUNT)
    {
        return nullptr;
    }
    std::lock_guard<std::mutex> g(gAsyncLock);
    if (!gAsync[number])
    {
        /* Made once and kept for the process: handed-out pointers stay valid
         * across systems; only the threads come and go. */
        gAsync[number] = kwavloNew<AsyncThreadI>(SOUNDMEM_ASYNC, number);
    }
    return gAsync[number];
}

void AsyncThreadI::stopIdle()
{
    for (int i = 0; i < COUNT; i++)
    {
        AsyncThreadI *t;
        {
            // Held only to read the pointer, so stopping a thread below does not hold up get().
            // The object is never deleted, which keeps `t` valid afterwards.
            std::lock_guard<std::mutex> g(gAsyncLock);
            t = gAsync[i];
        }
        if (t)
        {
            bool idle;
            {
                std::lock_guard<std::mutex> g(t->mLock);
                idle = t->mCallbacks.empty() && t->mStreams.empty();
            }
            // Called with mLock released, because stop() takes it itself and the mutex is not
            // recursive.
            if (idle) t->stop();
        }
    }
}

AsyncThreadI::AsyncThreadI(int number) : mNumber(number)
{
    snprintf(mName, sizeof(mName), "kwavlo async %d", number);
}

// Does nothing and returns KWAV_OK when the thread is already started, so callers can use it
// freely before adding work.
KWAV_RESULT AsyncThreadI::start()
{
    /* mStartLock orders starts and stops; mLock cannot be held here because
     * the new thread takes it at once. */
    std::lock_guard<std::mutex> s(mStartLock);
    {
        std::lock_guard<std::mutex> g(mLock);
        if (mStarted)
        {
            return KWAV_OK;
        }
        // Clears what an earlier stop() left behind; otherwise the new thread would leave its loop
        // at once.
        mExit = false;
    }
    /* Threads are process-wide, shared by every system: no system to name. */
    KWAV_RESULT r = mThread.initThread(mName, &AsyncThreadI::body, this, 0, nullptr, 0, false, 0, nullptr);
    if (r != KWAV_OK)
    {
        KWAVLO_LOG(KWAVLO_LOG_ERROR, "AsyncThreadI::start", "cannot start %s (%d)\n", mName, (int)r);
        return r;
    }
    std::lock_guard<std::mutex> g(mLock);
    mStarted = true;
    return KWAV_OK;
}

void AsyncThreadI::stop()
{
    std::lock_guard<std::mutex> s(mStartLock);
    {
        std::lock_guard<std::mutex> g(mLock);
        if (!mStarted)
        {
            return;
        }
        // Set under mLock, so the loop cannot miss it between testing its wait condition and going
        // to sleep.
        mExit = true;
        mStarted = false;
    }
    mCv.notify_all();
    // mLock must be free here, since the thread needs it to wake up and see mExit. mStartLock is
    // still held, so a concurrent start() waits until the close has returned.
    mThread.close();
}

KWAV_RESULT AsyncThreadI::body(void *self)
{
    static_cast<AsyncThreadI *>(self)->run();
    return KWAV_OK;
}

KWAV_RESULT AsyncThreadI::addCallbackImpl(KWAV_ASYNCTHREAD_CALLBACK callback)
{
    if (!callback)
    {
        return KWAV_ERR_BAD_ARGUMENT;
    }
    KWAV_RESULT r = start();
    if (r != KWAV_OK) return r;
    std::lock_guard<std::mutex> g(mLock);
    // A callback is kept once; adding it again still returns KWAV_OK.
    if (std::find(mCallbacks.begin(), mCallbacks.end(), callback) == mCallbacks.end())
    {
        mCallbacks.push_back(callback);
    }
    return KWAV_OK;
}

KWAV_RESULT AsyncThreadI::removeCallbackImpl(KWAV_ASYNCTHREAD_CALLBACK callback)
{
    std::unique_lock<std::mutex> g(mLock);
    auto it = std::find(mCallbacks.begin(), mCallbacks.end(), callback);
    if (it == mCallbacks.end())
    {
        return KWAV_ERR_BAD_ARGUMENT;
    }
    mCallbacks.erase(it);
    /* From inside the callback itself there is nothing to wait for. */
    if (!onOwnThread())
    {
        // The callback may be running right now, with mLock released. Waiting here means that it
        // is no longer executing on this thread when the caller gets control back.
        mIdle.wait(g, [&] { return mRunning != callback; });
    }
    return KWAV_OK;
}

KWAV_RESULT AsyncThreadI::wakeupImpl()
{
    KWAV_RESULT r = start();
    if (r != KWAV_OK) return r;
    std::lock_guard<std::mutex> g(mLock);
    // The flag stays set if the thread is busy, so its next wait returns immediately and the
    // wakeup is not lost.
    mWake = true;
    mCv.notify_all();
    return KWAV_OK;
}

void AsyncThreadI::addStream(Stream *stream)
{
    start();
    std::lock_guard<std::mutex> g(mLock);
    mStreams.push_back(stream);
    mWake = true;
    mCv.notify_all();
}

void AsyncThreadI::removeStream(Stream *stream)
{
    std::unique_lock<std::mutex> g(mLock);
    mStreams.erase(std::remove(mStreams.begin(), mStreams.end(), stream), mStreams.end());
    if (!onOwnThread())
    {
        // The running pass works on a copy of the list that may still hold this stream, so erasing
        // it is not enough. A call from the pass itself must skip the wait, or it would wait for
        // its own end.
        mIdle.wait(g, [&] { return !mStreamPass; });
    }
}

unsigned long AsyncThreadI::runs()
{
    std::lock_guard<std::mutex> g(mLock);
    return mRuns;
}

// Call with mLock held: mStarted and mThreadId are both written under it. The mStarted test
// matters because mThreadId keeps its old value after the thread has stopped.
bool AsyncThreadI::onOwnThread() const
{
    uint64_t id = 0;
    Thread::getCurrentID(&id);
    return mStarted && id == mThreadId;
}

/* The runtime thread calls this body in its loop; it returns only to stop. */
void AsyncThreadI::run()
{
    std::unique_lock<std::mutex> g(mLock);
    Thread::getCurrentID(&mThreadId);
    while (!mExit)
    {
        int period = mStreams.empty() ? PERIOD_MS : STREAM_PERIOD_MS;
        // Returns on a wakeup, on exit or when the period is over, so streams and callbacks are
        // served regularly even if nobody calls wakeupThread.
        mCv.wait_for(g, std::chrono::milliseconds(period), [this] { return mExit || mWake; });
        if (mExit)
        {
            break;
        }
        mWake = false;
        /* Stream reads first: a starving channel is waiting for them. */
        std::vector<Stream *> streams = mStreams;
        // Set before the lock is released, so a removeStream that gets the lock during the pass
        // sees that it has to wait.
        mStreamPass = true;
        g.unlock();
        for (Stream *s : streams) s->pass();
        g.lock();
        mStreamPass = false;
        mIdle.notify_all();
        /* Callbacks in order; one that is removed meanwhile is not called. */
        std::vector<KWAV_ASYNCTHREAD_CALLBACK> list = mCallbacks;
        for (KWAV_ASYNCTHREAD_CALLBACK cb : list)
        {
            // Checked again before each call because the lock was free during the previous one. If
            // A removes B while both are in the copy, B is skipped; a callback added meanwhile
            // waits for the next pass.
            if (mExit || std::find(mCallbacks.begin(), mCallbacks.end(), cb) == mCallbacks.end())
            {
                continue;
            }
            mRunning = cb;
            g.unlock();
            KWAV_RESULT r = cb(mNumber);
            g.lock();
            mRunning = nullptr;
            mIdle.notify_all();
            // An error ends only this pass. With A, B and C registered and B failing, C is not
            // called, and the next pass begins with A again.
            if (r != KWAV_OK)
            {
                break;
            }
        }
        mRuns++;
        mIdle.notify_all();
    }
}

/* ---- public facade ---- */

KWAV_RESULT AsyncThread::getAsyncThread(int number, AsyncThread **thread)
{
    if (!thread)
    {
        return KWAV_ERR_BAD_ARGUMENT;
    }
    *thread = nullptr;
    AsyncThreadI *t = AsyncThreadI::get(number);
    if (!t)
    {
        return KWAV_ERR_BAD_ARGUMENT;
    }
    // The caller receives a pointer only if the thread could be started; on failure `*thread`
    // stays null.
    KWAV_RESULT r = t->start();
    if (r == KWAV_OK)
    {
        *thread = t;
    }
    return r;
}

KWAV_RESULT AsyncThread::addCallback(KWAV_ASYNCTHREAD_CALLBACK callback)
{
    return AsyncThreadI::fromPublic(this)->addCallbackImpl(callback);
}

KWAV_RESULT AsyncThread::removeCallback(KWAV_ASYNCTHREAD_CALLBACK callback)
{
    return AsyncThreadI::fromPublic(this)->removeCallbackImpl(callback);
}

KWAV_RESULT AsyncThread::wakeupThread()
{
    return AsyncThreadI::fromPublic(this)->wakeupImpl();
}

KWAV_RESULT AsyncThread::getNumber(int *number)
{
    if (!number)
    {
        return KWAV_ERR_BAD_ARGUMENT;
    }
    *number = AsyncThreadI::fromPublic(this)->number();
    return KWAV_OK;
}

} // namespace KWAV
