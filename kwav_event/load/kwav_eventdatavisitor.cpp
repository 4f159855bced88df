/* The traversals of the loaded data and the two passes; see
 * kwav_eventdatavisitor.h. */
#include "load/kwav_eventdatavisitor.h"

#include "load/kwav_eventbodyhook.h"
#include "project/kwav_eventgroupi.h"
#include "event/kwav_eventi.h"
#include "impl/kwav_eventimpl.h"
#include "project/kwav_eventprojecti.h"
#include "system/kwav_eventsystemi.h"
#include "load/kwav_loadinfo.h"
#include "banks/kwav_sounddef.h"
#include "project/kwav_userproperty.h"

#include <string.h>

namespace KWAV
{

/* Visits, then passes the visitor to each node of a list in order. */
template <class T, class F> static KWAV_RESULT walk(LinkedListNode *head, F accept)
{
    for (LinkedListNode *n = head->getNext(); n != head;)
    {
        // The successor is read before the call, so accept may unlink the current node; the
        // successor itself must stay in the list.
        LinkedListNode *next = n->getNext();
        KWAV_RESULT result = accept(static_cast<T *>(n));
        if (result != KWAV_OK)
            return result;
        n = next;
    }
    return KWAV_OK;
}

// Goes depth first: the group itself, then its subgroups with all they hold, then its own events
// and last its user properties. Each step runs only while the result is still KWAV_OK, so an error
// deep in a subgroup comes back unchanged and skips the rest.
KWAV_RESULT EventDataVisitor::traverseGroup(EventGroupI *group)
{
    KWAV_RESULT result = visitGroup(group);
    if (result == KWAV_OK)
        result = walk<EventGroupI>(group->getSubgroupHead(), [this](EventGroupI *g) { return traverseGroup(g); });
    if (result == KWAV_OK)
        result = walk<EventI>(group->getEventHead(), [this](EventI *e) { return traverseEvent(e); });
    if (result == KWAV_OK)
        result = walk<UserProperty>(group->getPropertyHead(), [this](UserProperty *p) { return p->accept(this); });
    return result;
}

// The event is visited even when its body is not, so names are resolved with or without installed
// hooks.
KWAV_RESULT EventDataVisitor::traverseEvent(EventI *event)
{
    KWAV_RESULT result = visitEvent(event);
    if (result != KWAV_OK)
        return result;
    /* Bodies written by an installed reader hold nothing to visit. */
    if (EventBody_GetHooks() || !event->getEventImpl())
        return KWAV_OK;
    // The implementation's accept picks the traversal for its own kind, which is why no test for
    // simple or complex is needed here.
    return event->getEventImpl()->accept(this);
}

// The definition is visited before its properties and entries, both of which may be absent. The
// loop condition carries the result, so a failed visit or a failed entry ends the walk without a
// separate return.
KWAV_RESULT EventDataVisitor::traverseSoundDef(SoundDef *definition)
{
    KWAV_RESULT result = visitSoundDef(definition);
    if (result == KWAV_OK && definition->properties)
        result = definition->properties->accept(this);
    for (uint32_t i = 0; result == KWAV_OK && definition->entries && i < definition->entryCount; i++)
        result = definition->entries[i].accept(this);
    return result;
}

// The traversals from here on only forward to the visit. A child added to one of these kinds is
// reached by no pass unless something else hands the visitor on to it.
KWAV_RESULT EventDataVisitor::traverseSoundBank(SoundBank *bank) { return visitSoundBank(bank); }
KWAV_RESULT EventDataVisitor::traverseEventImplSimple(EventImplSimple *impl) { return visitEventImplSimple(impl); }
KWAV_RESULT EventDataVisitor::traverseEventImplComplex(EventImplComplex *impl) { return visitEventImplComplex(impl); }
KWAV_RESULT EventDataVisitor::traverseReserved(void *object) { return visitReserved(object); }
KWAV_RESULT EventDataVisitor::traverseLayer(EventLayer *layer) { return visitLayer(layer); }
KWAV_RESULT EventDataVisitor::traverseParameter(EventParameterI *parameter) { return visitParameter(parameter); }
KWAV_RESULT EventDataVisitor::traverseParameterDef(EventParameterDef *definition) { return visitParameterDef(definition); }
KWAV_RESULT EventDataVisitor::traverseUserProperty(UserProperty *property) { return visitUserProperty(property); }
KWAV_RESULT EventDataVisitor::traverseEnvelope(EventEnvelope *envelope) { return visitEnvelope(envelope); }
KWAV_RESULT EventDataVisitor::traverseEnvelopeDef(EventEnvelopeDef *definition) { return visitEnvelopeDef(definition); }
KWAV_RESULT EventDataVisitor::traverseEnvelopePoint(EventEnvelopePoint *point) { return visitEnvelopePoint(point); }
KWAV_RESULT EventDataVisitor::traverseReverbDef(ReverbDef *definition) { return visitReverbDef(definition); }
KWAV_RESULT EventDataVisitor::traverseSoundDefProperties(SoundDefProperties *properties) { return visitSoundDefProperties(properties); }
KWAV_RESULT EventDataVisitor::traverseBankSampleEntry(SoundDefBankSampleEntry *entry) { return visitBankSampleEntry(entry); }
KWAV_RESULT EventDataVisitor::traverseOscillatorEntry(SoundDefOscillatorEntry *entry) { return visitOscillatorEntry(entry); }
KWAV_RESULT EventDataVisitor::traverseDontPlayEntry(SoundDefDontPlayEntry *entry) { return visitDontPlayEntry(entry); }
KWAV_RESULT EventDataVisitor::traverseProgrammerEntry(SoundDefProgrammerEntry *entry) { return visitProgrammerEntry(entry); }
KWAV_RESULT EventDataVisitor::traverseSound(EventSound *sound) { return visitSound(sound); }
KWAV_RESULT EventDataVisitor::traverseEventSoundDef(EventSoundDef *definition) { return visitEventSoundDef(definition); }

/* ---- index lookups --------------------------------------------------------- */

KWAV_RESULT RepositoryLookupVisitor::visitGroup(EventGroupI *group)
{
    // The slot holds a string index before this call and a pointer after it. A second pass with
    // real lookups would take the low 32 bits of the pointer for an index; only the null lookup
    // ignores what the slot holds.
    return resolveSlot(mStrings, group->getNameRef()->slot());
}

// Unlike the other names, an event's index sits in its template record, and the pointer goes to
// the event through setName. An event without a record has no index to resolve and passes.
KWAV_RESULT RepositoryLookupVisitor::visitEvent(EventI *event)
{
    EventParentData *record = event->getTemplateData();
    if (!record)
        return KWAV_OK;
    // The lookup writes to a local, so the record keeps its index and a failed lookup leaves the
    // event's name as it was. A null lookup writes 0 here, which sets the name to null.
    uintptr_t slot = record->nameIndex;
    KWAV_RESULT result = mStrings->lookup(record->nameIndex, &slot);
    if (result == KWAV_OK)
        event->setName((char *)slot);
    return result;
}

KWAV_RESULT RepositoryLookupVisitor::visitSoundDef(SoundDef *definition)
{
    // This runs before the entries are walked, so a bad name index ends the pass with this
    // definition's bank slots still holding indices.
    return resolveSlot(mStrings, definition->name.slot());
}

KWAV_RESULT RepositoryLookupVisitor::visitBankSampleEntry(SoundDefBankSampleEntry *entry)
{
    /* Entries of application-supplied sounds name no bank: their slot is
     * cleared rather than left holding an index. */
    if (gEventSystem && (gEventSystem->mEventInitFlags & KWAV_INIT_USERSOUNDS))
    {
        // No lookup takes place on this path, so an index that matches no bank cannot fail the
        // load. Without the flag, or without an event system, the same index would be looked up
        // and its error returned.
        entry->bank.set(nullptr);
        return KWAV_OK;
    }
    return resolveSlot(mBanks, entry->bank.slot());
}

/* ---- post-load fixups -------------------------------------------------------- */

uint32_t PostLoadFixupVisitor::builtInParameterBits(const char *name)
{
    // The caller ORs the answer into the definition's flags, so 0 for a missing name leaves them
    // unchanged.
    if (!name)
        return 0;
    if (!strcmp(name, "(distance)"))
        return 0x10;
    if (!strcmp(name, "(listener angle)"))
        return 0x20;
    // 0x30 is both of the other values together, so a reader must mask with 0x30 and compare the
    // whole field; testing bit 0x10 alone would also match this name.
    if (!strcmp(name, "(event angle)"))
        return 0x30;
    return 0;
}

} // namespace KWAV
