/* The live-update wire format: a 24-byte header in front of every request
 * and reply, little-endian fields at fixed offsets with no alignment, and
 * the size limits that frame the stream.
 *
 * Fields are read and written byte by byte, never by
 * casting the buffer to a structure: a uint64 at offset 28 is unaligned. */
#ifndef KWAV_EVENT_NET_PACKET_H
#define KWAV_EVENT_NET_PACKET_H

#include <stdint.h>
#include <string.h>

namespace KWAV
{
namespace Net
{

static const uint32_t HEADER_SIZE = 24;
static const uint32_t MAX_CMD_SIZE = 31744;     /* the largest packet either side accepts */
static const uint32_t QUEUE_SIZE = 32768;       /* each node's read and write rings */
static const uint32_t VERSION = 0x44201;        /* this side's live-update version */
static const uint32_t MIN_VERSION = 0x10602;    /* the oldest target a host talks to */
static const uint16_t DEFAULT_PORT = 19287;
static const uint32_t MAX_FILE_BLOCK = MAX_CMD_SIZE - HEADER_SIZE;
static const uint32_t NAME_FIELD = 256;         /* name fields of the information replies */

/* Header offsets. */
static const uint32_t OFF_LENGTH = 0;
static const uint32_t OFF_FLAGS = 4;
static const uint32_t OFF_COMMAND = 6;
static const uint32_t OFF_COOKIE = 8;
static const uint32_t OFF_HANDLE = 16;
static const uint32_t OFF_RESULT = 24;          /* replies: the operation's result */
static const uint32_t OFF_OUT = 28;             /* replies: the first output */

/* Flag bits: 2 on a request asks for no reply and marks every reply; 1 is
 * only ever set in the requester's own copy, as its completion mark. */
static const uint16_t FLAG_DONE = 1;
static const uint16_t FLAG_NOREPLY = 2;

enum Command
{
    CMD_GETREMOTEPOINTER = 1,
    CMD_GETVERSION = 2,
    CMD_SYSTEM_LIVEUPDATE = 3,
    CMD_SYSTEM_INIT = 4,
    CMD_SYSTEM_RELEASE = 5,
    CMD_SYSTEM_UPDATE = 6,
    CMD_SYSTEM_SETMEDIAPATH = 7,
    CMD_SYSTEM_SETPLUGINPATH = 8,
    CMD_SYSTEM_GETVERSION = 9,
    CMD_SYSTEM_LOAD = 10,
    CMD_SYSTEM_UNLOAD = 11,
    CMD_SYSTEM_GETEVENT = 17,
    CMD_SYSTEM_SET3DNUMLISTENERS = 18,
    CMD_SYSTEM_GET3DNUMLISTENERS = 19,
    CMD_SYSTEM_SET3DLISTENERATTRIBUTES = 20,
    CMD_SYSTEM_GET3DLISTENERATTRIBUTES = 21,
    CMD_SYSTEM_OPENFILE = 22,
    CMD_SYSTEM_CLOSEFILE = 23,
    CMD_SYSTEM_WRITEFILEDATA = 24,
    CMD_SYSTEM_SETLANGUAGE = 25,
    CMD_CATEGORY_GETINFO = 26,
    CMD_CATEGORY_GETCATEGORY = 27,
    CMD_CATEGORY_GETCATEGORYBYINDEX = 28,
    CMD_CATEGORY_GETPARAMETER = 29,
    CMD_CATEGORY_GETPARAMETERBYINDEX = 30,
    CMD_CATEGORY_SETVOLUME = 31,
    CMD_CATEGORY_GETVOLUME = 32,
    CMD_CATEGORY_SETPITCH = 33,
    CMD_CATEGORY_GETPITCH = 34,
    CMD_CATEGORY_SETPAUSED = 35,
    CMD_CATEGORY_GETPAUSED = 36,
    CMD_GROUP_LOADEVENTDATA = 37,
    CMD_GROUP_FREEEVENTDATA = 38,
    CMD_GROUP_GETINFO = 39,
    CMD_GROUP_GETGROUP = 40,
    CMD_GROUP_GETGROUPBYINDEX = 41,
    CMD_GROUP_GETEVENT = 42,
    CMD_GROUP_GETEVENTBYINDEX = 43,
    CMD_EVENT_START = 44,
    CMD_EVENT_STOP = 45,
    CMD_EVENT_GETINFO = 46,
    CMD_EVENT_GETPARAMETER = 47,
    CMD_EVENT_GETPARAMETERBYINDEX = 48,
    CMD_EVENT_GETPROPERTY = 49,
    CMD_EVENT_GETPROPERTYBYINDEX = 50,
    CMD_EVENT_GETCATEGORY = 51,
    CMD_EVENT_SETCALLBACK = 52,
    CMD_EVENT_SETVOLUME = 53,
    CMD_EVENT_GETVOLUME = 54,
    CMD_EVENT_SETPITCH = 55,
    CMD_EVENT_GETPITCH = 56,
    CMD_EVENT_SETPAUSED = 57,
    CMD_EVENT_GETPAUSED = 58,
    CMD_EVENT_SET3DATTRIBUTES = 59,
    CMD_EVENT_GET3DATTRIBUTES = 60,
    CMD_EVENT_GETSTATE = 61,
    CMD_EVENT_GETPARENTGROUP = 62,
    CMD_EVENT_GETPARENTGROUP2 = 65,
    CMD_PARAMETER_GETINFO = 72,
    CMD_PARAMETER_GETRANGE = 73,
    CMD_PARAMETER_SETVALUE = 74,
    CMD_PARAMETER_GETVALUE = 75
};

inline uint16_t get16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t get32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
inline uint64_t get64(const uint8_t *p) { return (uint64_t)get32(p) | ((uint64_t)get32(p + 4) << 32); }
inline float getF32(const uint8_t *p)
{
    uint32_t bits = get32(p);
    float value;
    memcpy(&value, &bits, 4);
    return value;
}
inline void put16(uint8_t *p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
inline void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}
inline void put64(uint8_t *p, uint64_t v)
{
    put32(p, (uint32_t)v);
    put32(p + 4, (uint32_t)(v >> 32));
}
inline void putF32(uint8_t *p, float value)
{
    uint32_t bits;
    memcpy(&bits, &value, 4);
    put32(p, bits);
}

/* Fills a header at the start of a packet. */
inline void putHeader(uint8_t *p, uint32_t length, uint16_t flags, uint16_t command, uint64_t cookie,
                      uint64_t handle)
{
    put32(p + OFF_LENGTH, length);
    put16(p + OFF_FLAGS, flags);
    put16(p + OFF_COMMAND, command);
    put64(p + OFF_COOKIE, cookie);
    put64(p + OFF_HANDLE, handle);
}

/* The path block of a live-update change: the text, its terminator and zero
 * fill up to the next multiple of 4 above the text's length. */
inline uint32_t paddedPathSize(uint32_t textLength) { return (textLength + 4) & ~3u; }

} // namespace Net
} // namespace KWAV

#endif
