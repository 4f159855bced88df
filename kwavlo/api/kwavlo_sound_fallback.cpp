// Stand-ins for the sound module's entries, used only while the library is
// built without it: weak, so the sound module's own definitions take over.
#include "api/kwavlo_systemi.h"

namespace KWAV
{

__attribute__((weak)) KWAV_RESULT soundModuleCreate(SystemI *, const char *, KWAV_MODE, unsigned int, KWAV_TIMEUNIT,
                                                    KWAV_CREATESOUNDEXINFO *, File **, bool, Sound **sound)
{
    if (sound)
        *sound = nullptr;
    return KWAV_ERR_NOT_SUPPORTED;
}

__attribute__((weak)) KWAV_RESULT soundModuleGetVoiceSource(Sound *, VoiceSource *) { return KWAV_ERR_NOT_SUPPORTED; }
__attribute__((weak)) void        soundModuleSystemUpdate(SystemI *) {}
__attribute__((weak)) void        soundModuleSystemClose(SystemI *) {}

} // namespace KWAV
