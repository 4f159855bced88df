/* UserProperty; see kwav_userproperty.h. */
#include "project/kwav_userproperty.h"

#include "load/kwav_eventdatavisitor.h"
#include "kwav_file.h"
#include "kwav_memory.h"
#include "load/kwav_recordreader.h"
#include "system/kwav_simplemempool.h"

#include "kwav_memoryinfo.h"

#include <string.h>

namespace KWAV
{

static const char *LOAD = "UserProperty::load";

// Logs the message and hands the same result back, so that load can report and return in one
// statement.
static KWAV_RESULT failed(KWAV_RESULT result, const char *message)
{
    evLog(1, KWAV_HERE, LOAD, "%s", message);
    return result;
}

// Stops at the first failure and keeps what was read so far. A type other than the three known
// ones reads no value and still succeeds.
KWAV_RESULT UserProperty::load(File *file, unsigned int, EventMemPool *pool)
{
    uint32_t length = 0;
    KWAV_RESULT result = file->readU32(&length);
    if (result != KWAV_OK)
        return failed(result, "file->read 57\n");
    result = recordReadName(file, length, pool, &m_name, LOAD);
    if (result == KWAV_ERR_OUT_OF_MEMORY)
        return failed(result, "m_name\n");
    if (result != KWAV_OK)
        return failed(result, "file->read 58\n");
    result = file->readU32(&mType);
    if (result != KWAV_OK)
        return failed(result, "file->read 59\n");
    if (mType == USERPROPERTY_INT || mType == USERPROPERTY_FLOAT)
    {
        /* Four single bytes, so that a byte-swapping reader leaves them as
         * stored. */
        uint8_t bytes[4];
        result = recordReadBytes(file, bytes, 4);
        if (result != KWAV_OK)
            return failed(result, mType == USERPROPERTY_INT ? "file->read 60\n" : "file->read 61\n");
        // The 32 bits are sign-extended into the union: -2 becomes 0xFFFFFFFFFFFFFFFE, and getInt
        // gets -2 back from the low half. A float keeps its bit pattern there, unconverted.
        int32_t value;
        memcpy(&value, bytes, 4);
        m_value.bits = (uint64_t)(int64_t)value;
    }
    else if (mType == USERPROPERTY_STRING)
    {
        result = file->readU32(&length);
        if (result != KWAV_OK)
            return failed(result, "file->read 62\n");
        // Read into a local first, so that a failed read leaves the zero from the constructor in
        // m_value and release finds no text to free.
        char *text = nullptr;
        result = recordReadName(file, length, pool, &text, LOAD);
        if (result == KWAV_ERR_OUT_OF_MEMORY)
            return failed(result, "m_value\n");
        if (result != KWAV_OK)
            return failed(result, "file->read 63\n");
        m_value.text = text;
    }
    return KWAV_OK;
}

// Expects a freshly constructed property, because existing pointers are overwritten without being
// freed. The name is duplicated on the heap, yet release hands it to poolFree, so the pool given
// there has to suit heap memory.
KWAV_RESULT UserProperty::copy(const UserProperty *source)
{
    if (!source)
        return KWAV_ERR_BAD_ARGUMENT;
    if (source->m_name)
    {
        m_name = evStrDup(source->m_name, KWAV_HERE);
        if (!m_name)
            return KWAV_ERR_OUT_OF_MEMORY;
    }
    mType = source->mType;
    if (mType == USERPROPERTY_STRING)
    {
        m_value.text = nullptr;
        if (source->m_value.text)
        {
            m_value.text = evStrDup(source->m_value.text, KWAV_HERE);
            if (!m_value.text)
                return KWAV_ERR_OUT_OF_MEMORY;
            // Set only once the duplicate exists; it makes release use evFree instead of the pool.
            mOwnsText = true;
        }
    }
    else
    {
        m_value.bits = source->m_value.bits;
    }
    return KWAV_OK;
}

// Does not unlink the node, so a caller walking a list must take the next pointer first. The
// object itself is freed last and must not be touched afterwards.
KWAV_RESULT UserProperty::release(EventMemPool *pool)
{
    if (m_name)
        poolFree(pool, m_name, KWAV_HERE);
    // The type is tested first because number and pointer share the union: an integer 5 would
    // otherwise be freed as an address.
    if (mType == USERPROPERTY_STRING && m_value.text)
    {
        if (mOwnsText)
            evFree(m_value.text, KWAV_HERE);
        else
            poolFree(pool, m_value.text, KWAV_HERE);
    }
    mOwnsText = false;
    m_name = nullptr;
    m_value.bits = 0;
    evFree(this, KWAV_HERE);
    return KWAV_OK;
}

KWAV_RESULT UserProperty::setValue(const void *in)
{
    if (mType == USERPROPERTY_INT || mType == USERPROPERTY_FLOAT)
    {
        uint32_t low = 0;
        memcpy(&low, in, 4);
        m_value.bits = (uint64_t)(int64_t)(int32_t)low;
        return KWAV_OK;
    }
    // Unknown types ignore the input and report success.
    if (mType != USERPROPERTY_STRING)
        return KWAV_OK;
    // For a string, in points to a variable holding the char pointer, not to the characters.
    const char *text = nullptr;
    memcpy(&text, in, sizeof(char *));
    if (!text)
        return KWAV_ERR_BAD_ARGUMENT;
    // Copying before the old text is freed lets a caller pass the property's own current string.
    char *copy = evStrDup(text, KWAV_HERE);
    if (!copy)
        return KWAV_ERR_OUT_OF_MEMORY;
    /* A text read with the project stays in the project's pool until the
     * project goes; only an earlier copy of ours is freed here. */
    if (mOwnsText && m_value.text)
        evFree(m_value.text, KWAV_HERE);
    m_value.text = copy;
    mOwnsText = true;
    return KWAV_OK;
}

void UserProperty::getValue(void *out) const
{
    if (mType == USERPROPERTY_INT || mType == USERPROPERTY_FLOAT)
    {
        // Narrowing first picks the low half by value, whatever the byte order. A string reader
        // gets the stored pointer itself, which is good only until the next setValue or release.
        uint32_t low = (uint32_t)m_value.bits;
        memcpy(out, &low, 4);
    }
    else if (mType == USERPROPERTY_STRING)
    {
        memcpy(out, &m_value.text, sizeof(char *));
    }
}

KWAV_RESULT UserProperty::accept(EventDataVisitor *visitor)
{
    return visitor->traverseUserProperty(this);
}

KWAV_RESULT UserProperty::getMemoryUsedImpl(MemoryTracker *tracker)
{
    MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_USERPROPERTY, sizeof(*this));
    if (m_name)
        MemoryTracker::add(tracker, false, KWAV_MEMBITS_STRING, (unsigned int)strlen(m_name) + 1);
    if (mType == USERPROPERTY_STRING && m_value.text)
        MemoryTracker::add(tracker, false, KWAV_MEMBITS_STRING, (unsigned int)strlen(m_value.text) + 1);
    return KWAV_OK;
}

KWAV_RESULT UserProperty::getMemoryUsed(MemoryTracker *tracker)
{
    // mTracked is a byte and the helper works on a bool, so the mark passes through a local and is
    // stored back even when counting fails.
    bool counted = mTracked != 0;
    KWAV_RESULT result =
        MemoryTracker_Once(counted, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
    mTracked = counted ? 1 : 0;
    return result;
}

} // namespace KWAV
