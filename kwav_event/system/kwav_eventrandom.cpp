/*
 * Steps a per-thread congruence once per draw; threads never seeded start from state 1.
 */
#include "system/kwav_eventrandom.h"

namespace KWAV
{

static thread_local uint32_t tRandState = 1;

void eventRandSeed(uint32_t seed)
{
    tRandState = seed;
}

int eventRand()
{
    tRandState = tRandState * 214013u + 2531011u;
    return (int)((tRandState >> 16) & 0x7FFFu);
}

} // namespace KWAV
