// See kwe_tone_project.h.
#include "kwe_tone_project.h"

namespace KweTest
{

// Fills in descriptions that writeProject later turns into bytes; the definition keeps the default
// propertyBlock 0, so from version 0x2e0000 on it refers to the one block toneProject adds.
SoundDefDesc toneDef(const std::string &name, float hz)
{
    SoundDefDesc def;
    def.name = name;
    WaveEntryDesc osc;
    osc.type = 1;
    osc.frequency = hz;
    def.entries = {osc};
    return def;
}

ProjectDesc toneProject(Container container, uint32_t version, float hz)
{
    ProjectDesc p;
    p.container = container;
    p.version = version;
    p.name = "game";
    PropertyBlockDesc block;
    block.volumeMin = block.volumeMax = 1.0f;
    p.propertyBlocks = {block};
    p.soundDefs = {toneDef("tone", hz)};
    return p;
}

} // namespace KweTest
