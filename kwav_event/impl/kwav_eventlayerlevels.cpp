/* The levels a layer's envelopes give its channels; see
 * kwav_eventlayerlevels.h. */
#include "impl/kwav_eventlayerlevels.h"

#include "event/kwav_eventi.h"
#include "event/kwav_eventplayutil.h"
#include "impl/kwav_eventenvelope.h"
#include "impl/kwav_eventlayer.h"
#include "impl/kwav_eventpan.h"
#include "kwav.hpp"

#include <math.h>

namespace KWAV
{

namespace
{

// Turns a layer's envelopes into one set of levels for its channels. LayerLevels::collect walks
// the list once: unmuted envelopes go straight through multiplyIn, while SingleKinds keeps the
// first envelope of each kind that is read on its own. After the walk the kept ones are combined
// with the event's own values, and speaker levels and surround pan are joined into one mix. The
// order of the list matters, since surround pan and reverb balance take further values from the
// envelopes that follow them.
bool usable(const EventEnvelope *e)
{
    return e && e->m_def && !e->m_def->isMuted();
}

/* The next envelope of the layer's list after e, or null. */
EventEnvelope *nextEnvelope(EventLayer *layer, EventEnvelope *e)
{
    // The list is a ring closed by the layer's head node, which is no envelope and must not be
    // cast to one.
    LinkedListNode *n = e->getNext();
    return n == layer->getEnvelopeHead() ? nullptr : EventEnvelope::fromNode(n);
}

/* A reverb level factor in millibels; silence for 0 and below. */
int levelToMillibels(float v)
{
    // Written as a negation so that a NaN ends up as silence too.
    if (!(v > 0.0f))
        return -10000;
    // 0.5 gives log10(0.5) * 2000 = -602 and 1 gives 0. A factor above 1 gives a positive level,
    // since only the low end is limited.
    float mb = roundf(log10f(v) * 2000.0f);
    return mb < -10000.0f ? -10000 : (int)mb;
}

/* The first envelope of each kind that is read on its own (muted or not:
 * a muted first one hides a later one of the same kind). */
struct SingleKinds
{
    EventEnvelope *spread = nullptr, *reverbBalance = nullptr, *reverbLevel = nullptr, *panLevel = nullptr,
                  *pan = nullptr, *surround = nullptr;

    static const uint32_t KINDS = ENVELOPEDEF_SPEAKER_SPREAD | ENVELOPEDEF_REVERB_BALANCE | ENVELOPEDEF_REVERB_LEVEL |
                                  ENVELOPEDEF_PAN_LEVEL_3D | ENVELOPEDEF_PAN | ENVELOPEDEF_SURROUND_PAN;

    void note(EventEnvelope *e, uint32_t kind)
    {
        if (!(kind & KINDS))
            return;
        noteOne(&spread, e, kind & ENVELOPEDEF_SPEAKER_SPREAD);
        noteOne(&reverbBalance, e, kind & ENVELOPEDEF_REVERB_BALANCE);
        noteOne(&reverbLevel, e, kind & ENVELOPEDEF_REVERB_LEVEL);
        noteOne(&panLevel, e, kind & ENVELOPEDEF_PAN_LEVEL_3D);
        noteOne(&pan, e, kind & ENVELOPEDEF_PAN);
        noteOne(&surround, e, kind & ENVELOPEDEF_SURROUND_PAN);
    }
    static void noteOne(EventEnvelope **first, EventEnvelope *e, uint32_t has)
    {
        if (has && !*first)
            *first = e;
    }
};

/* All 1 on first use: most layers have neither kind. */
void firstUse(bool *have, float *levels, int count)
{
    // The arrays arrive unset and are multiplied into afterwards, so the fill has to precede the
    // first factor; a second fill would wipe out the factors already in.
    if (*have)
        return;
    *have = true;
    for (int i = 0; i < count; i++)
        levels[i] = 1.0f;
}

/* The kinds that multiply into volume, pitch, occlusion, input and speaker
 * levels, from one usable envelope. */
KWAV_RESULT multiplyIn(EventEnvelope *e, LayerLevels &c, float *speaker, bool *haveSpeaker)
{
    uint32_t kind = e->m_def->m_flags, extra = e->m_def->m_flags2;
    if (!(kind & (ENVELOPEDEF_VOLUME | ENVELOPEDEF_PITCH | ENVELOPEDEF_OCCLUSION | 0xFFFF0000u)) &&
        !(extra & ENVELOPEDEF2_SPEAKER_LEVELS))
        return KWAV_OK;
    float v = 0.0f;
    KWAV_RESULT result = e->getCurrentValue(&v);
    if (result != KWAV_OK)
        return result;
    // An envelope feeds only the first match of this chain; the speaker levels below are apart
    // from it and can come on top. Pitch is neutral at 0.5: 0.5 gives 2^0 = 1, 0.625 gives 2^1 = 2
    // and 1 gives 2^4 = 16.
    if (kind & ENVELOPEDEF_VOLUME)
        c.envVolume *= v;
    else if (kind & ENVELOPEDEF_PITCH)
        c.envPitch *= exp2f(v * 8.0f - 4.0f);
    else if (kind & ENVELOPEDEF_OCCLUSION)
    {
        // Occlusion is set and not multiplied, so the last unmuted envelope for each index counts.
        c.haveOcclusion = true;
        if (e->m_def->m_dsp_paramindex == 0)
            c.direct = v;
        else if (e->m_def->m_dsp_paramindex == 1)
            c.reverbOcclusion = v;
    }
    else if (kind & 0xFFFF0000u)
    {
        // Bits 16 to 31 stand for inputs 0 to 15: 0x30000 with v 0.5 halves inputs 0 and 1.
        firstUse(&c.haveInput, c.input, 16);
        for (int i = 0; i < 16; i++)
            if (kind & (0x10000u << i))
                c.input[i] *= v;
    }
    if (extra & ENVELOPEDEF2_SPEAKER_LEVELS)
    {
        firstUse(haveSpeaker, speaker, 8);
        for (int i = 0; i < 8; i++)
            if (extra & (0x100u << i))
                speaker[i] *= v;
    }
    return KWAV_OK;
}

/* The surround levels from a "Surround pan" envelope and the two that
 * follow it (a missing one counts as the centre). */
KWAV_RESULT surroundLevels(EventI *event, EventLayer *layer, EventEnvelope *e, float *levels, bool *have)
{
    *have = false;
    if (!usable(e) || !(event->getFlags() & KWAV_EVENTFLAG_SURROUND_PAN))
        return KWAV_OK;
    EventEnvelope *ey = nextEnvelope(layer, e);
    EventEnvelope *ez = ey ? nextEnvelope(layer, ey) : nullptr;
    // 0.5 becomes 2 * 0.5 - 1 = 0 on the first two axes, while vz is passed on unscaled.
    float vx = 0.5f, vy = 0.5f, vz = 0.5f;
    KWAV_RESULT result = e->getCurrentValue(&vx);
    if (result == KWAV_OK && ey)
        result = ey->getCurrentValue(&vy);
    if (result == KWAV_OK && ez)
        result = ez->getCurrentValue(&vz);
    if (result != KWAV_OK)
        return result;
    KWAV_SPEAKERMODE mode = KWAV_SPEAKERMODE_STEREO;
    System *system = eventLowLevelSystem();
    if (system)
        system->getSpeakerMode(&mode);
    // Gives 0 to 3: 7.1 adds 1 and the definition's layout bit adds 2. Without a system the mode
    // stays stereo.
    int layout = (mode == KWAV_SPEAKERMODE_7POINT1 ? 1 : 0) + ((e->m_def->m_flags & ENVELOPEDEF_SURROUND_LAYOUT) ? 2 : 0);
    for (int i = 0; i < 8; i++)
        levels[i] = event->shape().speakerLevels[i];
    calculateSpeakerLevelsFromPan(2.0f * vx - 1.0f, 2.0f * vy - 1.0f, vz, layout, levels);
    *have = true;
    return KWAV_OK;
}

/* The reverb envelopes into the wet and dry levels. The definitions' kind
 * bits are never touched here: they are shared by every instance. */
KWAV_RESULT reverbLevels(EventLayer *layer, const SingleKinds &k, LayerLevels &c)
{
    KWAV_RESULT result = KWAV_OK;
    float v = 0.0f;
    if (usable(k.reverbBalance))
    {
        if ((result = k.reverbBalance->getCurrentValue(&v)) != KWAV_OK)
            return result;
        c.wet += levelToMillibels(v);
        // The next envelope in the list supplies the dry level, whatever its own kind.
        EventEnvelope *follower = nextEnvelope(layer, k.reverbBalance);
        if (follower)
        {
            if ((result = follower->getCurrentValue(&v)) != KWAV_OK)
                return result;
            c.dry += levelToMillibels(v);
        }
        c.reverbEnvelopes = true;
    }
    if (usable(k.reverbLevel))
    {
        if ((result = k.reverbLevel->getCurrentValue(&v)) != KWAV_OK)
            return result;
        // Millibels add where factors multiply: a balance of 0.5 and a level of 0.5 give -602 -
        // 602 = -1204, the level of 0.25.
        c.wet += levelToMillibels(v);
        c.reverbEnvelopes = true;
    }
    return KWAV_OK;
}

/* The event's value times (or, for spread, replaced by) an envelope's. */
KWAV_RESULT scaledBy(EventEnvelope *e, float *value, float scale, bool replace)
{
    if (!usable(e))
        return KWAV_OK;
    float v = 0.0f;
    KWAV_RESULT result = e->getCurrentValue(&v);
    // A spread envelope at 0.25 gives 0.25 * 360 = 90 whatever the event had; an event pan level
    // of 0.8 with v 0.5 gives 0.4.
    if (result == KWAV_OK)
        *value = replace ? v * scale : *value * v * scale;
    return result;
}

} // namespace

KWAV_RESULT LayerLevels::collect(EventI *event, EventLayer *layer)
{
    // The remaining fields are filled step by step, haveSpeakerMix only near the end, so after a
    // failure the struct is not to be read.
    envVolume = envPitch = 1.0f;
    haveOcclusion = haveInput = havePan = reverbEnvelopes = false;
    direct = reverbOcclusion = pan = 0.0f;
    wet = dry = 0;
    float speaker[8];
    bool haveSpeaker = false;
    SingleKinds single;
    KWAV_RESULT result = KWAV_OK;
    LinkedListNode *head = layer->getEnvelopeHead();
    for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
    {
        EventEnvelope *e = EventEnvelope::fromNode(n);
        if (!e->m_def)
            continue;
        single.note(e, e->m_def->m_flags);
        if (!e->m_def->isMuted() && (result = multiplyIn(e, *this, speaker, &haveSpeaker)) != KWAV_OK)
            return result;
    }
    spread = event->shape().speakerSpread;
    panLevel = event->shape().panLevel3D;
    if ((result = scaledBy(single.spread, &spread, 360.0f, true)) != KWAV_OK ||
        (result = reverbLevels(layer, single, *this)) != KWAV_OK ||
        (result = scaledBy(single.panLevel, &panLevel, 1.0f, false)) != KWAV_OK)
        return result;
    if (usable(single.pan))
    {
        float v = 0.0f;
        if ((result = single.pan->getCurrentValue(&v)) != KWAV_OK)
            return result;
        havePan = true;
        // Runs against the envelope: v 0 gives 1, 0.25 gives 0.5, 0.5 gives 0 and 1 gives -1.
        pan = (1.0f - v) * 2.0f - 1.0f;
    }
    float surround[8];
    bool haveSurround = false;
    if ((result = surroundLevels(event, layer, single.surround, surround, &haveSurround)) != KWAV_OK)
        return result;
    haveSpeakerMix = haveSpeaker || haveSurround;
    // With both present they multiply, 0.5 and 0.8 giving 0.4; with neither, speakerMix is left
    // unset.
    for (int i = 0; haveSpeakerMix && i < 8; i++)
        speakerMix[i] = haveSpeaker && haveSurround ? speaker[i] * surround[i] : (haveSurround ? surround[i] : speaker[i]);
    return KWAV_OK;
}

} // namespace KWAV
