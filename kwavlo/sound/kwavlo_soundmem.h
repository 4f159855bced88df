/* Memory-type bits of the sound, bank and stream code (bit n is counter n of
 * the memory usage details). Allocation and logging go through the
 * library's platform calls. */
#ifndef KWAVLO_SOUNDMEM_H
#define KWAVLO_SOUNDMEM_H

#include "core/kwavlo_platform.h"

namespace KWAV
{

enum SoundMemoryType : unsigned int
{
    SOUNDMEM_CODEC = 0x80,
    SOUNDMEM_OBJECT = 0x200,
    SOUNDMEM_SAMPLEDATA = 0x400,
    SOUNDMEM_STREAMBUFFER = 0x800,
    SOUNDMEM_SYNCPOINT = 0x10000,
    SOUNDMEM_ASYNC = 0x40000
};

#define KWAVLO_NEW(T, type, ...) ::KWAV::kwavloNew<T>((type), ##__VA_ARGS__)
#define KWAVLO_DELETE(p) ::KWAV::kwavloDelete(p)

} // namespace KWAV

#endif
