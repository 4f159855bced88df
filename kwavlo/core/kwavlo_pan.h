// 2D panning: constant-power pan, speaker levels and the fold-down of the
// eight speaker slots to the output's channels.
#ifndef KWAVLO_PAN_H
#define KWAVLO_PAN_H

namespace KWAV
{

// Levels of the eight speaker slots for a pan of -1..1. A mono source gets a
// constant-power pair (pan 0 gives 0.7071 to each side); a multichannel source
// gets a balance (1 on both sides at 0).
void panToLevels(float pan, int sourceChannels, float *levels);

// fold[slot * outChannels + out]: how much of a speaker slot reaches an output
// channel, for 1, 2, 4, 6 and 8 output channels.
void speakerFold(int outChannels, float *fold);

} // namespace KWAV

#endif
