/* What the envelopes of one layer give every channel of that layer at the
 * parameters' current positions: the volume and pitch factors, pan,
 * speaker and input levels, occlusion, 3D spread and pan level, and the
 * reverb levels. They are the same for every sound of the layer, so the
 * update works them out once per layer and applies them to each sound. */
#ifndef KWAV_EVENTLAYERLEVELS_H
#define KWAV_EVENTLAYERLEVELS_H

#include "system/kwav_eventbase.h"

namespace KWAV
{

class EventI;
class EventLayer;

/* The 3D settings the update gives a channel each frame. */
struct Channel3DSettings
{
    float spread, panLevel, filterCentre;
    bool filterCustom;

    bool operator==(const Channel3DSettings &o) const
    {
        return spread == o.spread && panLevel == o.panLevel && filterCentre == o.filterCentre &&
               filterCustom == o.filterCustom;
    }
};

struct LayerLevels
{
    /* Walks the layer's envelopes once (every field is set again); the
     * event gives the values an envelope does not (spread, 3D pan level,
     * speaker levels). */
    KWAV_RESULT collect(EventI *event, EventLayer *layer);

    /* No initial values: collect sets them all, and the update keeps one
     * of these per layer on its stack. */
    float envVolume;
    float envPitch;          /* a factor on the frequency */
    bool haveOcclusion;
    float direct, reverbOcclusion;
    bool haveInput;
    float input[16];         /* set only with haveInput */
    bool haveSpeakerMix;
    float speakerMix[8];     /* the speaker levels with the surround pan;
                              * set only with haveSpeakerMix */
    float spread;            /* degrees */
    float panLevel;
    bool havePan;
    float pan;               /* -1 left to 1 right */
    bool reverbEnvelopes;
    int wet, dry;            /* millibels the reverb envelopes add */
};

} // namespace KWAV

#endif
