/* Interim stand-ins for core-runtime services that have not landed on this
 * branch yet. Each one keeps the name and contract of the service it stands
 * for, so that switching to the real one changes only kwav_eventbase.h. */
#ifndef KWAV_EVENTBASE_INTERIM_H
#define KWAV_EVENTBASE_INTERIM_H

#include <stdarg.h>
#include <stdint.h>
#include <stddef.h>

namespace KWAV
{

class LinkedListNode
{
public:
    LinkedListNode() { initNode(); }
    virtual ~LinkedListNode() {}
    void initNode() { mNext = mPrev = this; mData = nullptr; }
    LinkedListNode *getNext() const { return mNext; }
    LinkedListNode *getPrev() const { return mPrev; }
    void *getData() const { return mData; }
    void setData(void *data) { mData = data; }
    void addBefore(LinkedListNode *node)
    {
        mPrev = node->mPrev; mNext = node; mNext->mPrev = this; mPrev->mNext = this;
    }
    void addAfter(LinkedListNode *node)
    {
        mNext = node->mNext; mPrev = node; mNext->mPrev = this; mPrev->mNext = this;
    }
    void removeNode()
    {
        mPrev->mNext = mNext; mNext->mPrev = mPrev; mNext = mPrev = this; mData = nullptr;
    }
    bool isEmpty() const { return mNext == this && mPrev == this; }
    unsigned int count() const
    {
        unsigned int n = 0;
        for (LinkedListNode *c = mNext; c != this; c = c->mNext) n++;
        return n;
    }
    LinkedListNode *getNodeByIndex(int index) const
    {
        if (index < 0) return nullptr;
        LinkedListNode *c = mNext;
        for (; c != this && index > 0; c = c->mNext) index--;
        return c == this ? nullptr : c;
    }
    int getNodeIndex(const LinkedListNode *node) const
    {
        int i = 0;
        for (LinkedListNode *c = mNext; c != this; c = c->mNext, i++)
            if (c == node) return i;
        return -1;
    }
    bool contains(const LinkedListNode *node) const { return getNodeIndex(node) >= 0; }

private:
    LinkedListNode *mNext;
    LinkedListNode *mPrev;
    void *mData;
};

/* Memory with source tags. */
void *evAlloc(unsigned int size, const char *file, int line);
void *evCalloc(unsigned int size, const char *file, int line);
void evFree(void *ptr, const char *file, int line);

/* Test seam of the interim allocator: fail the n-th allocation from now
 * (0 = the next one); -1 disables. Returns the bytes currently allocated. */
void evInterimFailAllocation(int n);
long evInterimBytesInUse();

/* Debug log: flags, source file, line, "Class::method", format. */
void evLog(unsigned int flags, const char *file, int line, const char *function, const char *format, ...)
    __attribute__((format(printf, 5, 6)));
typedef void (*EvLogSink)(const char *line);
void evInterimSetLogSink(EvLogSink sink);

/* Millisecond clock (32 bits, wraps) and its replacement for tests. */
typedef unsigned int (*EvClock)();
KWAV_RESULT evTimeMs(unsigned int *ms);
void evSetClock(EvClock clock);

/* Strings. */
char *evStrDup(const char *text, const char *file, int line);
int evStrICmp(const char *a, const char *b);

/* Scope guard: frees (default), or calls release on the object. */
template <class T> struct FreePolicy
{
    static void cleanup(T *p) { evFree(p, "kwav_autocleanup", 183); }
};
template <class T> struct ReleasePolicy
{
    static void cleanup(T *p) { p->release(); }
};
template <class T, class Policy = FreePolicy<T> > class AutoCleanup
{
public:
    explicit AutoCleanup(T *p) : mPtr(p) {}
    ~AutoCleanup() { if (mPtr) Policy::cleanup(mPtr); }
    T *releasePtr() { T *p = mPtr; mPtr = nullptr; return p; }
private:
    AutoCleanup(const AutoCleanup &);
    AutoCleanup &operator=(const AutoCleanup &);
    T *mPtr;
};

} // namespace KWAV

#endif
