/* A growable array in the process's memory pool, for the short lists the
 * event library builds while it works (distinct banks, names). Growing
 * answers KWAV_ERR_OUT_OF_MEMORY when the pool fails; nothing throws. */
#ifndef KWAV_EVENTARRAY_H
#define KWAV_EVENTARRAY_H

#include <new>
#include <utility>
#include "system/kwav_eventbase.h"

namespace KWAV
{

// Slots 0 to mSize - 1 hold live objects and the rest up to mCapacity are raw memory, so elements
// are built with placement new and destroyed by hand.
template <class T> class EventArray
{
public:
    EventArray() = default;
    // Takes the block over and leaves the source empty, so that only one of the two frees it.
    EventArray(EventArray &&other) noexcept : mData(other.mData), mSize(other.mSize), mCapacity(other.mCapacity)
    {
        other.mData = nullptr;
        other.mSize = other.mCapacity = 0;
    }
    EventArray(const EventArray &) = delete;
    EventArray &operator=(const EventArray &) = delete;
    ~EventArray()
    {
        for (unsigned int i = 0; i < mSize; i++)
            mData[i].~T();
        if (mData)
            evFree(mData, KWAV_HERE);
    }

    // Taking the value by copy keeps push(a[0]) valid while grow moves the elements; on failure
    // the array keeps its contents.
    KWAV_RESULT push(T value)
    {
        if (mSize == mCapacity && !grow())
            return KWAV_ERR_OUT_OF_MEMORY;
        new (&mData[mSize++]) T(std::move(value));
        return KWAV_OK;
    }

    unsigned int size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    T &operator[](unsigned int i) { return mData[i]; }
    const T &operator[](unsigned int i) const { return mData[i]; }
    // Needs a non-empty array; with mSize 0 the index would wrap.
    T &back() { return mData[mSize - 1]; }
    T *begin() { return mData; }
    T *end() { return mData + mSize; }
    const T *begin() const { return mData; }
    const T *end() const { return mData + mSize; }

private:
    // Capacity goes 0, 8, 16, 32. mData changes only once the new block exists; pointers and
    // iterators into the old block end here.
    bool grow()
    {
        unsigned int capacity = mCapacity ? mCapacity * 2 : 8;
        T *data = (T *)evAlloc(capacity * (unsigned int)sizeof(T), KWAV_HERE);
        if (!data)
            return false;
        for (unsigned int i = 0; i < mSize; i++)
        {
            new (&data[i]) T(std::move(mData[i]));
            mData[i].~T();
        }
        if (mData)
            evFree(mData, KWAV_HERE);
        mData = data;
        mCapacity = capacity;
        return true;
    }

    T *mData = nullptr;
    unsigned int mSize = 0;
    unsigned int mCapacity = 0;
};

} // namespace KWAV

#endif
