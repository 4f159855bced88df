/* Passes over a loaded project. Every kind of object hands itself to the
 * traversal operation of its kind (double dispatch); the traversal calls the
 * visitor's visit operation and then passes the visitor on to the object's
 * children, stopping at the first non-zero result.
 *
 * RepositoryLookupVisitor turns the indices that a chunked project file
 * stores in place of names, envelope points and banks into pointers;
 * PostLoadFixupVisitor finishes a project of either layout (bank lists of the
 * groups, the current language, the bank file names, built-in parameters). */
#ifndef KWAV_EVENTDATAVISITOR_H
#define KWAV_EVENTDATAVISITOR_H

#include "system/kwav_eventbase.h"
#include "load/kwav_lookupref.h"

#include <stdint.h>

struct KWAV_EVENT_LOADINFO;

namespace KWAV
{

class EventEnvelope;
class EventEnvelopeDef;
class EventEnvelopePoint;
class EventGroupI;
class EventI;
class EventImplComplex;
class EventImplSimple;
class EventLayer;
class EventParameterDef;
class EventParameterI;
class EventProjectI;
class EventSound;
class EventSoundDef;
class ReverbDef;
class SoundBank;
class SoundDef;
struct SoundDefBankSampleEntry;
struct SoundDefDontPlayEntry;
struct SoundDefOscillatorEntry;
struct SoundDefProgrammerEntry;
struct SoundDefProperties;
class UserProperty;

class EventDataVisitor
{
public:
    virtual ~EventDataVisitor() {}

    virtual KWAV_RESULT visitProject(EventProjectI *) = 0;
    virtual KWAV_RESULT visitSoundBank(SoundBank *) = 0;
    virtual KWAV_RESULT visitGroup(EventGroupI *) = 0;
    virtual KWAV_RESULT visitEvent(EventI *) = 0;
    virtual KWAV_RESULT visitEventImplSimple(EventImplSimple *) = 0;
    virtual KWAV_RESULT visitEventImplComplex(EventImplComplex *) = 0;
    virtual KWAV_RESULT visitReserved(void *) = 0;
    virtual KWAV_RESULT visitLayer(EventLayer *) = 0;
    virtual KWAV_RESULT visitParameter(EventParameterI *) = 0;
    virtual KWAV_RESULT visitParameterDef(EventParameterDef *) = 0;
    virtual KWAV_RESULT visitUserProperty(UserProperty *) = 0;
    virtual KWAV_RESULT visitEnvelope(EventEnvelope *) = 0;
    virtual KWAV_RESULT visitEnvelopeDef(EventEnvelopeDef *) = 0;
    virtual KWAV_RESULT visitEnvelopePoint(EventEnvelopePoint *) = 0;
    virtual KWAV_RESULT visitReverbDef(ReverbDef *) = 0;
    virtual KWAV_RESULT visitSoundDef(SoundDef *) = 0;
    virtual KWAV_RESULT visitSoundDefProperties(SoundDefProperties *) = 0;
    virtual KWAV_RESULT visitBankSampleEntry(SoundDefBankSampleEntry *) = 0;
    virtual KWAV_RESULT visitOscillatorEntry(SoundDefOscillatorEntry *) = 0;
    virtual KWAV_RESULT visitDontPlayEntry(SoundDefDontPlayEntry *) = 0;
    virtual KWAV_RESULT visitProgrammerEntry(SoundDefProgrammerEntry *) = 0;
    virtual KWAV_RESULT visitSound(EventSound *) = 0;
    virtual KWAV_RESULT visitEventSoundDef(EventSoundDef *) = 0;

    /* Visit, then the children in their fixed order. The kinds of event
     * playback (implementations, layers, parameters, envelopes, sounds)
     * pass the visitor to their children from their own accept. */
    KWAV_RESULT traverseProject(EventProjectI *project);
    KWAV_RESULT traverseSoundBank(SoundBank *bank);
    KWAV_RESULT traverseGroup(EventGroupI *group);
    KWAV_RESULT traverseEvent(EventI *event);
    KWAV_RESULT traverseEventImplSimple(EventImplSimple *impl);
    KWAV_RESULT traverseEventImplComplex(EventImplComplex *impl);
    KWAV_RESULT traverseReserved(void *object);
    KWAV_RESULT traverseLayer(EventLayer *layer);
    KWAV_RESULT traverseParameter(EventParameterI *parameter);
    KWAV_RESULT traverseParameterDef(EventParameterDef *definition);
    KWAV_RESULT traverseUserProperty(UserProperty *property);
    KWAV_RESULT traverseEnvelope(EventEnvelope *envelope);
    KWAV_RESULT traverseEnvelopeDef(EventEnvelopeDef *definition);
    KWAV_RESULT traverseEnvelopePoint(EventEnvelopePoint *point);
    KWAV_RESULT traverseReverbDef(ReverbDef *definition);
    KWAV_RESULT traverseSoundDef(SoundDef *definition);
    KWAV_RESULT traverseSoundDefProperties(SoundDefProperties *properties);
    KWAV_RESULT traverseBankSampleEntry(SoundDefBankSampleEntry *entry);
    KWAV_RESULT traverseOscillatorEntry(SoundDefOscillatorEntry *entry);
    KWAV_RESULT traverseDontPlayEntry(SoundDefDontPlayEntry *entry);
    KWAV_RESULT traverseProgrammerEntry(SoundDefProgrammerEntry *entry);
    KWAV_RESULT traverseSound(EventSound *sound);
    KWAV_RESULT traverseEventSoundDef(EventSoundDef *definition);
};

/* A visitor that answers 0 to every visit; derived passes override what
 * they need. */
class EventDataVisitorBase : public EventDataVisitor
{
public:
    KWAV_RESULT visitProject(EventProjectI *) override { return KWAV_OK; }
    KWAV_RESULT visitSoundBank(SoundBank *) override { return KWAV_OK; }
    KWAV_RESULT visitGroup(EventGroupI *) override { return KWAV_OK; }
    KWAV_RESULT visitEvent(EventI *) override { return KWAV_OK; }
    KWAV_RESULT visitEventImplSimple(EventImplSimple *) override { return KWAV_OK; }
    KWAV_RESULT visitEventImplComplex(EventImplComplex *) override { return KWAV_OK; }
    KWAV_RESULT visitReserved(void *) override { return KWAV_OK; }
    KWAV_RESULT visitLayer(EventLayer *) override { return KWAV_OK; }
    KWAV_RESULT visitParameter(EventParameterI *) override { return KWAV_OK; }
    KWAV_RESULT visitParameterDef(EventParameterDef *) override { return KWAV_OK; }
    KWAV_RESULT visitUserProperty(UserProperty *) override { return KWAV_OK; }
    KWAV_RESULT visitEnvelope(EventEnvelope *) override { return KWAV_OK; }
    KWAV_RESULT visitEnvelopeDef(EventEnvelopeDef *) override { return KWAV_OK; }
    KWAV_RESULT visitEnvelopePoint(EventEnvelopePoint *) override { return KWAV_OK; }
    KWAV_RESULT visitReverbDef(ReverbDef *) override { return KWAV_OK; }
    KWAV_RESULT visitSoundDef(SoundDef *) override { return KWAV_OK; }
    KWAV_RESULT visitSoundDefProperties(SoundDefProperties *) override { return KWAV_OK; }
    KWAV_RESULT visitBankSampleEntry(SoundDefBankSampleEntry *) override { return KWAV_OK; }
    KWAV_RESULT visitOscillatorEntry(SoundDefOscillatorEntry *) override { return KWAV_OK; }
    KWAV_RESULT visitDontPlayEntry(SoundDefDontPlayEntry *) override { return KWAV_OK; }
    KWAV_RESULT visitProgrammerEntry(SoundDefProgrammerEntry *) override { return KWAV_OK; }
    KWAV_RESULT visitSound(EventSound *) override { return KWAV_OK; }
    KWAV_RESULT visitEventSoundDef(EventSoundDef *) override { return KWAV_OK; }
};

/* Turns a stored index into the pointer it names, written into the slot. */
template <class T> class Lookup
{
public:
    virtual ~Lookup() {}
    virtual KWAV_RESULT lookup(uint32_t index, uintptr_t *slot) = 0;
};

/* Writes null for every index and never fails: the pass over a half-loaded
 * project before its release. */
template <class T> class NullLookup : public Lookup<T>
{
public:
    KWAV_RESULT lookup(uint32_t, uintptr_t *slot) override
    {
        *slot = 0;
        return KWAV_OK;
    }
};

/* Resolves a slot in place: reads its stored index, writes the pointer. */
template <class T> inline KWAV_RESULT resolveSlot(Lookup<T> *lookup, uintptr_t *slot)
{
    return lookup->lookup((uint32_t)*slot, slot);
}

class RepositoryLookupVisitor : public EventDataVisitorBase
{
public:
    /* languages: the project's language count, the suffixes each bank
     * resolves. */
    RepositoryLookupVisitor(Lookup<EventEnvelopePoint> *points, Lookup<char> *strings, Lookup<SoundBank> *banks,
                            uint32_t languages)
        : mPoints(points), mStrings(strings), mBanks(banks), mLanguages(languages) {}

    KWAV_RESULT visitSoundBank(SoundBank *bank) override;
    KWAV_RESULT visitGroup(EventGroupI *group) override;
    KWAV_RESULT visitEvent(EventI *event) override;
    KWAV_RESULT visitParameterDef(EventParameterDef *definition) override;
    KWAV_RESULT visitEnvelopeDef(EventEnvelopeDef *definition) override;
    KWAV_RESULT visitSoundDef(SoundDef *definition) override;
    KWAV_RESULT visitBankSampleEntry(SoundDefBankSampleEntry *entry) override;

    Lookup<EventEnvelopePoint> *getPointLookup() const { return mPoints; }
    Lookup<char> *getStringLookup() const { return mStrings; }

private:
    Lookup<EventEnvelopePoint> *mPoints;
    Lookup<char> *mStrings;
    Lookup<SoundBank> *mBanks;
    uint32_t mLanguages;
};

class PostLoadFixupVisitor : public EventDataVisitorBase
{
public:
    PostLoadFixupVisitor(const char *fileName, const KWAV_EVENT_LOADINFO *info);

    KWAV_RESULT visitProject(EventProjectI *project) override;
    KWAV_RESULT visitSoundBank(SoundBank *bank) override;
    KWAV_RESULT visitParameterDef(EventParameterDef *definition) override;

    const char *getDirectory() const { return mDirectory; }
    bool hasDirectory() const { return mHasDirectory; }

    /* Bits 4-5 of a parameter definition's flags for the built-in names
     * "(distance)" 0x10, "(listener angle)" 0x20, "(event angle)" 0x30
     * (case-sensitive); 0 for any other name or none. */
    static uint32_t builtInParameterBits(const char *name);

private:
    char mDirectory[512];
    bool mHasDirectory;
};

} // namespace KWAV

#endif
