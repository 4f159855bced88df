/* Scope guard for multi-step creation: it holds a freshly built object and
 * releases it when the creating function returns early, unless the object
 * has been handed over with releasePtr() first.
 *
 *     Thing *thing = KWAV_Memory_New(Thing);
 *     if (!thing) return KWAV_ERR_OUT_OF_MEMORY;
 *     AutoCleanup<Thing, AutoRelease> guard(thing);  // thing->release() on exit
 *     KWAV_RESULT result = thing->init();
 *     if (result != KWAV_OK) return result;
 *     mThing = guard.releasePtr();
 *
 * Policies:
 *   AutoFree        (default) frees the memory through the pool, runs no
 *                   destructor: raw buffers and objects that hold nothing yet;
 *   AutoRelease     calls object->release(), which tears down what was built;
 *   AutoReleaseTo<O> calls object->release(owner) with the owner held by the
 *                   guard (for example the event-data pool the object came from).
 *
 * The guard copies the pointer's value when it is made: a later change of
 * the caller's variable (say after a realloc) is not seen by the guard. */
#ifndef KWAV_AUTOCLEANUP_H
#define KWAV_AUTOCLEANUP_H

#include "kwav_memory.h"

namespace KWAV
{

struct AutoFree
{
    typedef void Owner;
    template <class T> static void cleanup(Owner *, T *ptr)
    {
        Memory_Free(const_cast<void *>(static_cast<const void *>(ptr)), "kwav_autocleanup", 183);
    }
};

struct AutoRelease
{
    typedef void Owner;
    template <class T> static void cleanup(Owner *, T *ptr) { ptr->release(); }
};

template <class O> struct AutoReleaseTo
{
    typedef O Owner;
    template <class T> static void cleanup(Owner *owner, T *ptr) { ptr->release(owner); }
};

template <class T, class Policy = AutoFree> class AutoCleanup
{
public:
    typedef typename Policy::Owner Owner;

    explicit AutoCleanup(T *ptr) : mOwner(nullptr), mPtr(ptr) {}
    AutoCleanup(Owner *owner, T *ptr) : mOwner(owner), mPtr(ptr) {}
    ~AutoCleanup()
    {
        if (mPtr)
            cleanup(mPtr);
    }

    AutoCleanup(const AutoCleanup &) = delete;
    AutoCleanup &operator=(const AutoCleanup &) = delete;

    /* Hands the object over: the guard does nothing at scope exit. */
    T *releasePtr()
    {
        T *ptr = mPtr;
        mPtr = nullptr;
        return ptr;
    }

    T     *get() const { return mPtr; }
    Owner *getOwner() const { return mOwner; }

    void cleanup(T *ptr) { Policy::cleanup(mOwner, ptr); }

private:
    Owner *mOwner;
    T     *mPtr;
};

} // namespace KWAV

#endif
