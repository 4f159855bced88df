/* Music settings and the reader of their chunk. */
#include "music/kwav_musicsettings.h"

#include <new>

namespace KWAV
{

static const char *SOURCE = "kwav_musicsettings";

KWAV_RESULT MusicSettings::create(MusicSettings **out)
{
    void *memory = evAlloc(sizeof(MusicSettings), SOURCE, __LINE__);
    *out = memory ? new (memory) MusicSettings() : nullptr;
    return memory ? KWAV_OK : KWAV_ERR_OUT_OF_MEMORY;
}

void MusicSettings::destroy(MusicSettings *settings)
{
    if (!settings)
        return;
    settings->~MusicSettings();
    evFree(settings, SOURCE, __LINE__);
}

KWAV_RESULT readMusicSettingsChunk(const ChunkHeader &, File *file, uint32_t, MusicSettings **out)
{
    float volume = 0.0f, reverb = 0.0f;
    KWAV_RESULT result = musicReadFloat(file, &volume);
    if (result == KWAV_OK)
        result = musicReadFloat(file, &reverb);
    if (result != KWAV_OK)
        return result;
    result = MusicSettings::create(out);
    if (result != KWAV_OK)
        return result;
    (*out)->setLevel(volume);
    (*out)->setReverbLevel(reverb);
    return KWAV_OK;
}

} // namespace KWAV
