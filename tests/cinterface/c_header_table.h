/* The table of C function addresses that c_header_c99.c builds in C. */
#ifndef KWAV_C_HEADER_TABLE_H
#define KWAV_C_HEADER_TABLE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*KwavCFunction)(void);
typedef struct
{
    const char *name; /* without the KWAV_ prefix */
    KwavCFunction function;
} KwavCEntry;

extern const KwavCEntry kwavCEntries[];
extern const int kwavCEntryCount;

#ifdef __cplusplus
}
#endif

#endif
