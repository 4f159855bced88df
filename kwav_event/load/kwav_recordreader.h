/* Reading the unframed records of a project file safely: every length and
 * count read from the file is checked against the bytes that remain before
 * it is used, and names must end with their NUL. Bad data answers 19. */
#ifndef KWAV_RECORDREADER_H
#define KWAV_RECORDREADER_H

#include "system/kwav_eventbase.h"
#include "kwav_file.h"

#include <stdint.h>

namespace KWAV
{

class EventMemPool;

/* Bytes from the current position to the end of the file's window. */
KWAV_RESULT recordRemaining(File *file, uint32_t *remaining);
/* 19 (with a log line naming the caller) unless count elements of size
 * bytes fit in what remains. */
KWAV_RESULT recordCheckCount(File *file, uint64_t count, uint64_t size, const char *function);
KWAV_RESULT recordReadFloat(File *file, float *value);
KWAV_RESULT recordSkip(File *file, uint32_t bytes);
/* Reads exactly length bytes. */
KWAV_RESULT recordReadBytes(File *file, void *buffer, uint32_t length);
/* A name of length bytes (its NUL included) into zeroed memory from the
 * pool (null: the memory pool). A length of 0, one past the remaining bytes,
 * or a last byte that is not NUL gives 19; memory 43. */
KWAV_RESULT recordReadName(File *file, uint32_t length, EventMemPool *pool, char **name, const char *function);
/* The same into a caller's buffer of capacity bytes (19 beyond it). */
KWAV_RESULT recordReadNameInto(File *file, uint32_t length, char *buffer, uint32_t capacity, const char *function);

/* Records nest (categories, groups); deeper files are refused with 19 so
 * that a few bytes per level cannot exhaust the stack. */
static const int RECORD_MAX_DEPTH = 64;

} // namespace KWAV

#endif
