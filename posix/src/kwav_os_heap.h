/* The OS layer's heap (the C heap; the memory type is not used), inline for
 * the memory pool's default callbacks, which run on every allocation:
 * KWAV_OS_Memory_Alloc, _Realloc and _Free are these same calls behind the
 * layer's plain functions. */
#ifndef KWAV_OS_HEAP_H
#define KWAV_OS_HEAP_H

#include <stdlib.h>

namespace KWAV
{
namespace OsHeap
{

inline void *alloc(unsigned int size, unsigned int) { return ::malloc(size); }
inline void *realloc(void *ptr, unsigned int size, unsigned int) { return ::realloc(ptr, size); }
inline void  free(void *ptr, unsigned int) { ::free(ptr); }

} // namespace OsHeap
} // namespace KWAV

#endif
