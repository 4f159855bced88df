// The C entries of the system.
#include "kwav.hpp"

using namespace KWAV;

extern "C" {

KWAV_RESULT KWAV_System_Create(KWAV_SYSTEM **system) { return System_Create(system); }

KWAV_RESULT KWAV_System_Release(KWAV_SYSTEM *system)
{
    return system ? system->release() : KWAV_ERR_BAD_ARGUMENT;
}

KWAV_RESULT KWAV_System_SetOutput(KWAV_SYSTEM *system, KWAV_OUTPUTTYPE output)
{
    return system ? system->setOutput(output) : KWAV_ERR_BAD_ARGUMENT;
}

KWAV_RESULT KWAV_System_Init(KWAV_SYSTEM *system, int maxchannels, KWAV_INITFLAGS flags, void *extradriverdata)
{
    return system ? system->init(maxchannels, flags, extradriverdata) : KWAV_ERR_BAD_ARGUMENT;
}

KWAV_RESULT KWAV_System_Close(KWAV_SYSTEM *system) { return system ? system->close() : KWAV_ERR_BAD_ARGUMENT; }
KWAV_RESULT KWAV_System_Update(KWAV_SYSTEM *system) { return system ? system->update() : KWAV_ERR_BAD_ARGUMENT; }

KWAV_RESULT KWAV_System_GetDSPClock(KWAV_SYSTEM *system, unsigned int *hi, unsigned int *lo)
{
    return system ? system->getDSPClock(hi, lo) : KWAV_ERR_BAD_ARGUMENT;
}

} // extern "C"
