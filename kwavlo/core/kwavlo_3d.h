// 3D helpers shared by the mixer and the system (audibility, zones).
#ifndef KWAVLO_3D_H
#define KWAVLO_3D_H

#include "kwav.h"

namespace KWAV
{

// Rolloff by the mode's rolloff bits: logarithmic, linear, linear squared;
// any other combination gives 1.
float rolloffAttenuation(KWAV_MODE mode, float distance, float minDist, float maxDist, float rolloffScale);
// Cone factor for a source at `toSource` (source minus listener) facing `orientation`.
float coneAttenuation(float distance, const KWAV_VECTOR &toSource, const KWAV_VECTOR &orientation, float inside,
                      float outside, float outsideVolume);
// Speaker-slot levels for a direction (radians, 0 ahead, positive right).
void  panByAzimuth(float azimuth, int outChannels, float *levels);

} // namespace KWAV

#endif
