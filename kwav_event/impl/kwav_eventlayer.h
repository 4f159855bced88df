/* EventLayer: one layer of a complex event. Its sounds are placed along the
 * axis of its control parameter, its envelopes are driven by parameters,
 * and when an envelope drives an effect the layer gets a channel group of
 * its own holding the effect units, created by the effects' registered
 * names in envelope order. */
#ifndef KWAV_EVENTLAYER_H
#define KWAV_EVENTLAYER_H

#include "system/kwav_eventbase.h"
#include "impl/kwav_eventlayerlevels.h"

#include <stdint.h>

namespace KWAV
{

class ChannelGroup;
class EventDataVisitor;
class EventEnvelope;
class EventEnvelopeDef;
class EventI;
class EventMemPool;
class EventParameterI;
class EventSound;
class MemoryTracker;

static const unsigned int EVENT_MEMTYPE_LAYER = 0x40000;

/* Layer flags. */
enum
{
    EVENTLAYER_NO_STARTS      = 0x1,
    EVENTLAYER_SOFTWARE       = 0x2,
    EVENTLAYER_SKIPPED        = 0x8,
    EVENTLAYER_HAS_EFFECTS    = 0x10   /* set by the loader only */
};

class EventLayer : public LinkedListNode
{
public:
    EventLayer() { init(); }
    ~EventLayer() override {}
    virtual KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    virtual KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

    static EventLayer *fromNode(LinkedListNode *node) { return static_cast<EventLayer *>(node); }

    void init();
    KWAV_RESULT release(EventMemPool *pool);
    /* Each envelope's parent from its definition's parent index: 19 (and a
     * log line) for an index past the envelopes. */
    KWAV_RESULT dereferenceParentEnvelopes();
    KWAV_RESULT createDSPNetwork(ChannelGroup *parent);
    KWAV_RESULT releaseDSPNetwork();
    KWAV_RESULT setEffectsActive(bool active);
    KWAV_RESULT updateEffectEnvelopes();
    /* The first envelope whose definition has any bit of the mask. */
    EventEnvelope *findEnvelope(uint32_t mask);
    EventEnvelope *getEnvelope(int index);
    /* The latest DSP-clock end among the sounds and their copies, and the
     * sound that ends then; 0 and null while any sound still loops. */
    KWAV_RESULT getLatestSoundEnd(uint64_t *clock, EventSound **sound);
    /* Schedules every clock-scheduled start again (software layers only). */
    KWAV_RESULT rechainSounds();
    KWAV_RESULT replacePrevious(EventSound *oldSound, EventSound *newSound);
    /* Whether a sound outside the given sound's family has started. */
    bool hasOtherStartedSounds(EventSound *sound);
    bool allSoundsEndByThemselves();
    KWAV_RESULT accept(EventDataVisitor *visitor);

    LinkedListNode *getSoundHead() { return &m_sounds; }
    LinkedListNode *getEnvelopeHead() { return &m_envelopes; }

    uint8_t m_counted;
    EventI *m_event;
    uint32_t m_flags;
    int32_t m_priority;
    uint32_t m_numplaying;
    EventParameterI *m_parameter;
    /* While loading: the controlling parameter's index (from files with
     * indices; 0xFFFF none) or its name (older files), never m_parameter. */
    uint32_t m_parameterindex;
    char *m_parametername;
    ChannelGroup *m_channelgroup;
    ChannelGroup *m_ownchannelgroup;
    EventSound *m_startingsound;
    LinkedListNode m_sounds;
    LinkedListNode m_envelopes;
    EventEnvelope *m_envelopememory;
    EventEnvelopeDef *m_envelopedefmemory;
    uint32_t m_envelopecount;
    float m_spawnintensity;
    /* The 3D settings every channel of the layer holds from the last update
     * that gave them to all (m_sent3dvalid false: not known). */
    Channel3DSettings m_sent3d;
    bool m_sent3dvalid;

private:
    KWAV_RESULT applyEffectValue(EventEnvelope *envelope);
    bool skipsEffectValue(EventEnvelope *envelope);
};

static const uint32_t EVENTLAYER_NO_PARAMETER = 0xFFFF;

} // namespace KWAV

#endif
