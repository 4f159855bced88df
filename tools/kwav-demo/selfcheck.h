// The demo host's check of the core runtime.
#ifndef KWAV_DEMO_SELFCHECK_H
#define KWAV_DEMO_SELFCHECK_H

/* Prints one line per check; answers the number of failed checks. */
int runCoreSelfCheck();

#endif
