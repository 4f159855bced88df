/* Compiled as C99 with -Wall -Wextra -pedantic -Werror: the public headers
 * declare every C function of the lists for a C host, and this table holds
 * the address of each, taken through its declaration. */
#include "kwav_event.h"
#include "kwav_event_net.h" /* declared for C too: compiled here, exported by libkwavevent_net */
#include "kwav_fileio.h"
#include "kwav_log.h"

#include "c_families.h"
#include "c_header_table.h"

#define KWAV_C_ADDRESS(family, method, kinds) { #family "_" #method, (KwavCFunction)&KWAV_##family##_##method },
#define KWAV_C_RUNTIME_ADDRESS(family, method) { #family "_" #method, (KwavCFunction)&KWAV_##family##_##method },

const KwavCEntry kwavCEntries[] = {
    { "EventSystem_Create", (KwavCFunction)&KWAV_EventSystem_Create },
    KWAV_C_FAMILIES(KWAV_C_ADDRESS)
    KWAV_C_RUNTIME(KWAV_C_RUNTIME_ADDRESS)
};
const int kwavCEntryCount = (int)(sizeof(kwavCEntries) / sizeof(kwavCEntries[0]));
