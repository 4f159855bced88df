/* A reference slot of one pointer's width: after a chunked load it holds the
 * 32-bit index stored in the file, and after the lookup pass the pointer to
 * the thing the index names. */
#ifndef KWAV_LOOKUPREF_H
#define KWAV_LOOKUPREF_H

#include <stdint.h>

namespace KWAV
{

template <class T> class LookupRefT
{
public:
    LookupRefT() : mValue(0) {}
    T *get() const { return (T *)mValue; }
    void set(T *ptr) { mValue = (uintptr_t)ptr; }
    void setIndex(uint32_t index) { mValue = index; }
    uint32_t getIndex() const { return (uint32_t)mValue; }
    uintptr_t *slot() { return &mValue; }

private:
    uintptr_t mValue;
};

typedef LookupRefT<void> LookupRef;

} // namespace KWAV

#endif
