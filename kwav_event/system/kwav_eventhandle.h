/* The 32-bit public handles of events and event parameters.
 *
 * The host never holds addresses of events: it holds a value that names an
 * instance by where it lives (a project's instance pool, or the event table
 * and a template's instance array) and carries a serial that changes each
 * time the instance is handed out again, so a stale handle is refused instead
 * of reaching the wrong object. This header only packs and unpacks the bits;
 * the lookups behind them live in the event system. */
#ifndef KWAV_EVENTHANDLE_H
#define KWAV_EVENTHANDLE_H

#include <stdint.h>

namespace KWAV
{
namespace EventHandle
{

/* Pooled layout: bit 31 set, project id 24-30, pool slot 12-23, serial 0-11. */
static const uint32_t POOLED_BIT          = 0x80000000u;
static const uint32_t PROJECT_ID_COUNT    = 128;
static const uint32_t POOL_SLOT_COUNT     = 4096;
static const uint32_t POOLED_SERIAL_MAX   = 4095;

/* Table layout: bit 31 clear, system id 18-30, instance index 11-17, serial 0-10. */
static const uint32_t EVENT_TABLE_SIZE    = 8192;
static const uint32_t INSTANCE_INDEX_MAX  = 127;  /* the field value that can still name the template */
static const uint32_t TABLE_SERIAL_MAX    = 2047;

/* Parameter handles: system id 19-31, instance index 12-18, parameter 8-11, serial low byte 0-7. */
static const uint32_t PARAMETER_COUNT     = 16;

struct Pooled
{
    uint32_t projectId;
    uint32_t slot;
    uint32_t serial;
};

struct Table
{
    uint32_t systemId;
    uint32_t instanceIndex;
    uint32_t serial;
};

struct Parameter
{
    uint32_t systemId;
    uint32_t instanceIndex;
    uint32_t parameterIndex;
    uint32_t serial8;
};

inline bool isPooled(uint32_t handle)
{
    return (handle & POOLED_BIT) != 0;
}

inline uint32_t makePooled(uint32_t projectId, uint32_t slot, uint32_t serial)
{
    return POOLED_BIT | (projectId & 0x7Fu) << 24 | (slot & 0xFFFu) << 12 | (serial & 0xFFFu);
}

inline Pooled splitPooled(uint32_t handle)
{
    Pooled p = { (handle >> 24) & 0x7Fu, (handle >> 12) & 0xFFFu, handle & 0xFFFu };
    return p;
}

inline uint32_t makeTable(uint32_t systemId, uint32_t instanceIndex, uint32_t serial)
{
    return (systemId & 0x1FFFu) << 18 | (instanceIndex & 0x7Fu) << 11 | (serial & 0x7FFu);
}

inline Table splitTable(uint32_t handle)
{
    Table t = { (handle >> 18) & 0x1FFFu, (handle >> 11) & 0x7Fu, handle & 0x7FFu };
    return t;
}

inline uint32_t makeParameter(uint32_t systemId, uint32_t instanceIndex, uint32_t parameterIndex,
                              uint32_t serial)
{
    return (systemId & 0x1FFFu) << 19 | (instanceIndex & 0x7Fu) << 12 | (parameterIndex & 0xFu) << 8 |
           (serial & 0xFFu);
}

inline Parameter splitParameter(uint32_t handle)
{
    Parameter p = { (handle >> 19) & 0x1FFFu, (handle >> 12) & 0x7Fu, (handle >> 8) & 0xFu, handle & 0xFFu };
    return p;
}

/* Serials run 1..4095 (pooled) or 1..2047 (table) and never come back to 0. */
inline uint32_t nextSerial(uint32_t serial, bool pooled)
{
    uint32_t next = serial + 1;
    return next > (pooled ? POOLED_SERIAL_MAX : TABLE_SERIAL_MAX) ? 1 : next;
}

} // namespace EventHandle
} // namespace KWAV

#endif
