/* The C functions of a music prompt, in their order of declaration: each refuses a
 * null object and forwards to the class interface unchanged. */
#include "facade/kwav_event_c.h"

using namespace KWAV;

extern "C" KWAV_RESULT KWAV_MusicPrompt_Release(KWAV_MUSICPROMPT *musicprompt)
{
    KWAV_C_FORWARD(musicprompt, release());
}

extern "C" KWAV_RESULT KWAV_MusicPrompt_Begin(KWAV_MUSICPROMPT *musicprompt)
{
    KWAV_C_FORWARD(musicprompt, begin());
}

extern "C" KWAV_RESULT KWAV_MusicPrompt_End(KWAV_MUSICPROMPT *musicprompt)
{
    KWAV_C_FORWARD(musicprompt, end());
}

extern "C" KWAV_RESULT KWAV_MusicPrompt_IsActive(KWAV_MUSICPROMPT *musicprompt, int *active)
{
    KWAV_C_FORWARD_FLAG(musicprompt, active, isActive(flag));
}

extern "C" KWAV_RESULT KWAV_MusicPrompt_GetMemoryInfo(KWAV_MUSICPROMPT *musicprompt, unsigned int memorybits,
                                                      unsigned int event_memorybits, unsigned int *memoryused,
                                                      KWAV_MEMORY_USAGE_DETAILS *memoryused_details)
{
    KWAV_C_FORWARD(musicprompt, getMemoryInfo(memorybits, event_memorybits, memoryused, memoryused_details));
}
