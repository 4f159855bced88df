/* ReverbDef: a named reverb preset defined by a project file. The event
 * system keeps the definitions of every loaded project in one list and
 * answers the preset queries from it. */
#ifndef KWAV_REVERBDEF_H
#define KWAV_REVERBDEF_H

#include "system/kwav_eventbase.h"
#include "kwav_event.h"

#include <stdint.h>

namespace KWAV
{

class EventProjectI;
class MemoryTracker;

class ReverbDef : public LinkedListNode
{
public:
    ReverbDef();
    ~ReverbDef() override {}

    static KWAV_RESULT create(ReverbDef **definition);
    /* Frees the name, leaves the list and frees the definition. */
    KWAV_RESULT release();
    KWAV_RESULT copy(const ReverbDef *other);
    /* The definition under event type 4096, its name as a string. */
    virtual KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    virtual KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

    const char *getName() const { return mName; }
    /* Takes over a name from the memory pool. */
    void setName(char *name) { mName = name; }
    KWAV_REVERB_PROPERTIES *getProperties() { return &mProperties; }
    EventProjectI *getProject() const { return mProject; }
    void setProject(EventProjectI *project) { mProject = project; }

private:
    bool mMemoryTracked;
    char *mName;
    KWAV_REVERB_PROPERTIES mProperties;
    EventProjectI *mProject;
};

} // namespace KWAV

#endif
