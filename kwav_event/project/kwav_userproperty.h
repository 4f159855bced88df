/* UserProperty: a named value that the sound designer attached to an event
 * group or an event: a 32-bit integer (type 0), a float (type 1) or a
 * string (type 2). Read from the project file, copied from a template into
 * each instance, released with its owner. */
#ifndef KWAV_USERPROPERTY_H
#define KWAV_USERPROPERTY_H

#include "system/kwav_eventbase.h"

#include <stdint.h>

namespace KWAV
{

class EventDataVisitor;
class EventMemPool;
class File;
class MemoryTracker;

enum
{
    USERPROPERTY_INT = 0,
    USERPROPERTY_FLOAT = 1,
    USERPROPERTY_STRING = 2
};

class UserProperty : public LinkedListNode
{
public:
    UserProperty() : mTracked(0), m_name(nullptr), mType(0) { m_value.bits = 0; }
    ~UserProperty() override {}

    static UserProperty *fromNode(LinkedListNode *node) { return static_cast<UserProperty *>(node); }

    /* One record: name, type, then the value by type; the name and a
     * string value come zeroed from the pool (null: the memory pool). */
    KWAV_RESULT load(File *file, unsigned int version, EventMemPool *pool);
    /* Names and string values are duplicated into memory this property
     * owns, so the copy outlives its source. */
    KWAV_RESULT copy(const UserProperty *source);
    /* Frees the name, a string value and the property itself. */
    KWAV_RESULT release(EventMemPool *pool);
    KWAV_RESULT accept(EventDataVisitor *visitor);
    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

    /* Writes the value as the owners' getters do: four bytes for types 0
     * and 1, the string pointer for type 2, nothing for other types. */
    void getValue(void *out) const;

    /* Writes the value the same way round: four bytes for types 0 and 1; for
     * type 2 a copy of the string the pointer names, in memory this
     * property owns (the caller's text may go away). 37 for a null string,
     * 43 when the copy cannot be made; the old value stays on failure. */
    KWAV_RESULT setValue(const void *in);

    const char *getName() const { return m_name; }
    uint32_t getType() const { return mType; }
    int32_t getInt() const { return (int32_t)(uint32_t)m_value.bits; }
    const char *getString() const { return mType == USERPROPERTY_STRING ? m_value.text : nullptr; }

    uint8_t mTracked;
    /* The string value is a copy made by setValue, on the heap whatever
     * pool the property came from. */
    bool mOwnsText = false;
    char *m_name;
    uint32_t mType;
    union
    {
        uint64_t bits;
        char *text;
    } m_value;
};

} // namespace KWAV

#endif
