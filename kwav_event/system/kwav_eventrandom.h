/* The pseudo-random generator of the event system: the linear congruence
 * x * 214013 + 2531011 (mod 2^32), 15-bit results (bits 16 to 30), one state
 * per thread, seeded by EventSystem::init. Uniform fractions are
 * eventRand() / 32767 and choices eventRand() % n. */
#ifndef KWAV_EVENTRANDOM_H
#define KWAV_EVENTRANDOM_H

#include <stdint.h>

namespace KWAV
{

static const int EVENT_RAND_MAX = 32767;

void eventRandSeed(uint32_t seed);
int eventRand();

} // namespace KWAV

#endif
