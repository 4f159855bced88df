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

/* Strings. */
char *evStrDup(const char *text, const char *file, int line);
int evStrICmp(const char *a, const char *b);

/* Scope guard with the foundation's policies. */
struct AutoFree
{
    template <class T> static void cleanup(T *p) { evFree(p, "kwav_autocleanup", 183); }
};
struct AutoRelease
{
    template <class T> static void cleanup(T *p) { p->release(); }
};
template <class T, class Policy = AutoFree> class AutoCleanup
{
public:
    explicit AutoCleanup(T *p) : mPtr(p) {}
    ~AutoCleanup() { if (mPtr) Policy::cleanup(mPtr); }
    T *releasePtr() { T *p = mPtr; mPtr = nullptr; return p; }
    T *get() const { return mPtr; }
    AutoCleanup(const AutoCleanup &) = delete;
    AutoCleanup &operator=(const AutoCleanup &) = delete;
private:
    T *mPtr;
};

/* Open-addressing hash of entry pointers with linear probing, sized for an
 * expected count (capacity = count / 0.7). */
typedef bool (*BucketHashCompare)(const void *key, void *entry);
typedef uint64_t (*BucketHashFunction)(const void *key);
class BucketHash
{
public:
    BucketHash() : mBuckets(nullptr), mCapacity(0), mCompare(nullptr), mHash(nullptr) {}
    virtual ~BucketHash() { close(); }
    KWAV_RESULT init(uint64_t count, BucketHashCompare compare, BucketHashFunction hash);
    KWAV_RESULT insert(const void *key, void *entry);
    void *find(const void *key) const;
    void close();
    KWAV_RESULT release();
    KWAV_RESULT moveTo(BucketHash *other);
    uint64_t getCapacity() const { return mCapacity; }

    void **mBuckets;
    uint64_t mCapacity;
    BucketHashCompare mCompare;
    BucketHashFunction mHash;
};

} // namespace KWAV

#endif
