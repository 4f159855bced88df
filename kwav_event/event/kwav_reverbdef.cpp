/* ReverbDef; see kwav_reverbdef.h. */
#include "event/kwav_reverbdef.h"

#include <new>
#include <string.h>

namespace KWAV
{

// setDefaultProperties copies 20 * 4 = 80 bytes over the record in one memcpy, so a field added to
// or resized in the struct has to stop the build here rather than give a short or overlong copy.
static_assert(sizeof(KWAV_REVERB_PROPERTIES) == 20 * 4, "a reverb record is twenty 4-byte fields");

/* Construction values of the twenty fields, in order; fields 0, 1, 3, 4, 5,
 * 9, 11 and 19 are integers, the others floats. A definition read from a file
 * overwrites every one of them. */
static void setDefaultProperties(KWAV_REVERB_PROPERTIES *properties)
{
    union Field { int32_t i; uint32_t u; float f; };
    Field fields[20];
    fields[0].i = 0;
    fields[1].i = -1;
    fields[2].f = 1.0f;
    fields[3].i = -10000;
    fields[4].i = -10000;
    fields[5].i = 0;
    fields[6].f = 1.0f;
    fields[7].f = 1.0f;
    fields[8].f = 1.0f;
    fields[9].i = -2602;
    fields[10].f = 0.007f;
    fields[11].i = 200;
    fields[12].f = 0.011f;
    fields[13].f = 0.25f;
    fields[14].f = 0.0f;
    fields[15].f = 5000.0f;
    fields[16].f = 250.0f;
    fields[17].f = 0.0f;
    fields[18].f = 0.0f;
    fields[19].u = 0x33F;
    // Each of the twenty slots is assigned above, so no indeterminate bytes reach the record.
    memcpy(properties, fields, sizeof(fields));
}

ReverbDef::ReverbDef() : mMemoryTracked(false), mName(nullptr), mProject(nullptr)
{
    setDefaultProperties(&mProperties);
}

// evAlloc returns raw memory, hence the placement new. When the pool has none, *definition becomes
// null along with the error.
KWAV_RESULT ReverbDef::create(ReverbDef **definition)
{
    if (!definition)
        return KWAV_ERR_BAD_ARGUMENT;
    void *memory = evAlloc(sizeof(ReverbDef), KWAV_HERE);
    *definition = memory ? new (memory) ReverbDef() : nullptr;
    return memory ? KWAV_OK : KWAV_ERR_OUT_OF_MEMORY;
}

KWAV_RESULT ReverbDef::release()
{
    if (mName)
        evFree(mName, KWAV_HERE);
    mName = nullptr;
    // Unlinking comes before the free; otherwise the neighbours in the list would keep links into
    // freed memory.
    removeNode();
    evFree(this, KWAV_HERE);
    return KWAV_OK;
}

KWAV_RESULT ReverbDef::getMemoryUsedImpl(MemoryTracker *tracker)
{
    MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_REVERBDEF, sizeof(*this));
    // The terminator counts too: a name of 4 characters adds 5 bytes.
    if (mName)
        MemoryTracker::add(tracker, false, KWAV_MEMBITS_STRING, (unsigned int)strlen(mName) + 1);
    return KWAV_OK;
}

KWAV_RESULT ReverbDef::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mMemoryTracked, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

KWAV_RESULT ReverbDef::copy(const ReverbDef *other)
{
    if (!other)
        return KWAV_ERR_BAD_ARGUMENT;
    // The new name is duplicated before the old one is freed, so running out of memory leaves this
    // definition unchanged, and copying a definition onto itself still reads a live name.
    char *name = nullptr;
    if (other->mName)
    {
        name = evStrDup(other->mName, KWAV_HERE);
        if (!name)
            return KWAV_ERR_OUT_OF_MEMORY;
    }
    if (mName)
        evFree(mName, KWAV_HERE);
    mName = name;
    mProperties = other->mProperties;
    // The owning project is not copied; a caller that needs one sets it afterwards with
    // setProject.
    mProject = nullptr;
    return KWAV_OK;
}

} // namespace KWAV
