// 3D helpers shared by the mixer and the system (audibility, zones).
#ifndef KWAVLO_3D_H
#define KWAVLO_3D_H

#include "kwav.h"

namespace KWAV
{

// Rolloff by the mode's rolloff bits: logarithmic, linear, linear squared;
// any other combination gives 1.
float rolloffAttenuation(KWAV_MODE mode, float distance, float minDist, float maxDist, float rolloffScale);
// The distance rolloff of a reverb send: the channel's own rolloff with the
// bus's rolloff factor (log: the scale times the factor; linear forms: their
// loss times the factor). Factor 0 keeps the send level at any distance.
float sendRolloff(KWAV_MODE mode, float d, float minDist, float maxDist, float rolloffScale, float factor);
// Cone factor for a source at `toSource` (source minus listener) facing `orientation`.
float coneAttenuation(float distance, const KWAV_VECTOR &toSource, const KWAV_VECTOR &orientation, float inside,
                      float outside, float outsideVolume);
// Speaker-slot levels for a direction (radians, 0 ahead, positive right).
void  panByAzimuth(float azimuth, int outChannels, float *levels);

} // namespace KWAV

#endif
