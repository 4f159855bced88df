/* Reading the unframed records of a project file safely: every length and
 * count read from the file is checked against the bytes that remain before
 * it is used, and names must end with their NUL. Bad data answers 19. */
#ifndef KWAV_RECORDREADER_H
#define KWAV_RECORDREADER_H

#include "system/kwav_eventbase.h"
#include "kwav_file.h"

#include <atomic>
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

/* How many words the fixed fields of a version-gated record hold in a
 * version, remembered for the version asked last: a load asks for the same
 * version once per record, thousands of times, and walking the field table
 * each time costs more than the read. count(version) walks the table. Safe
 * for loads on several threads (one word holds version and count). */
class RecordWordCount
{
public:
    template <class Count> unsigned int get(unsigned int version, Count count)
    {
        uint64_t last = mLast.load(std::memory_order_relaxed);
        if ((uint32_t)(last >> 32) == version && (uint32_t)last != NONE)
            return (uint32_t)last;
        unsigned int words = count(version);
        mLast.store((uint64_t)version << 32 | words, std::memory_order_relaxed);
        return words;
    }

private:
    static const uint32_t NONE = 0xFFFFFFFFu;
    std::atomic<uint64_t> mLast{~(uint64_t)0};
};

/* Records nest (categories, groups); deeper files are refused with 19 so
 * that a few bytes per level cannot exhaust the stack. */
static const int RECORD_MAX_DEPTH = 64;

} // namespace KWAV

#endif
