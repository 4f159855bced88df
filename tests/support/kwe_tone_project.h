// A project description that simple events can play from: one property
// block at full volume and the oscillator sound definition "tone".
#ifndef KWE_TONE_PROJECT_H
#define KWE_TONE_PROJECT_H

#include "kwe_writer.h"

namespace KweTest
{

ProjectDesc toneProject(Container container, uint32_t version, float hz = 440.0f);
// The oscillator sound definition alone, for projects with several.
SoundDefDesc toneDef(const std::string &name, float hz);

} // namespace KweTest

#endif
