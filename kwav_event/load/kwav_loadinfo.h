/* Fields of the host's load record, each read only when the record's size
 * covers it, so that a host built against a shorter record keeps working. */
#ifndef KWAV_LOADINFO_H
#define KWAV_LOADINFO_H

#include <stdint.h>
#include <string.h>

struct KWAV_EVENT_LOADINFO;

namespace KWAV
{

/* Byte offsets of the record's fields. */
static const int LOADINFO_BANKKEY = 8;
static const int LOADINFO_ENTRYFRACTION = 16;
static const int LOADINFO_MEMORYLENGTH = 20;
static const int LOADINFO_APPLYMIXING = 24;
static const int LOADINFO_INSTANCEPOOLSIZE = 28;

/* Copies width bytes at offset into out when the record covers them. */
inline bool loadInfoField(const KWAV_EVENT_LOADINFO *info, int offset, void *out, int width)
{
    if (!info)
        return false;
    int size;
    memcpy(&size, info, sizeof(size));
    if (size < offset + width)
        return false;
    memcpy(out, (const unsigned char *)info + offset, (size_t)width);
    return true;
}

inline uint32_t loadInfoU32(const KWAV_EVENT_LOADINFO *info, int offset)
{
    uint32_t value = 0;
    return loadInfoField(info, offset, &value, 4) ? value : 0;
}

inline bool loadInfoFraction(const KWAV_EVENT_LOADINFO *info, float *fraction)
{
    return loadInfoField(info, LOADINFO_ENTRYFRACTION, fraction, 4);
}

} // namespace KWAV

#endif
