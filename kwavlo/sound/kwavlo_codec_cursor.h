// A channel's reader of a sound kept compressed in memory: it decodes one
// unit (block) at a time into its own buffer, so every channel has its own
// decoder state and any position can be reached by decoding one block.
#ifndef KWAVLO_CODEC_CURSOR_H
#define KWAVLO_CODEC_CURSOR_H

#include "core/kwavlo_voice_source.h"

namespace KWAV
{

class SoundI;

// 25 when the sound's format has no codec, 43.
KWAV_RESULT compressedCursorCreate(SoundI *sound, VoiceCursor **cursor);

} // namespace KWAV

#endif
