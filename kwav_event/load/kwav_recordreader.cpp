/* Bounded record reads; see kwav_recordreader.h. */
#include "load/kwav_recordreader.h"

#include "system/kwav_simplemempool.h"

#include <string.h>

namespace KWAV
{

// Gives the bytes between the current position and the end of the file. A position at or past the
// end gives 0, so the unsigned subtraction can't wrap. On failure *remaining is left unwritten.
KWAV_RESULT recordRemaining(File *file, uint32_t *remaining)
{
    unsigned int size = 0, position = 0;
    KWAV_RESULT result = file->getSize(&size);
    if (result == KWAV_OK)
        result = file->tell(&position);
    if (result != KWAV_OK)
        return result;
    *remaining = position < size ? size - position : 0;
    return KWAV_OK;
}

KWAV_RESULT recordCheckCount(File *file, uint64_t count, uint64_t size, const char *function)
{
    uint32_t remaining = 0;
    KWAV_RESULT result = recordRemaining(file, &remaining);
    if (result != KWAV_OK)
        return result;
    // The product alone could wrap in 64 bits: a count of 2^62 with size 4 multiplies to 0 and
    // would pass. Comparing count itself with the remaining bytes refuses that case. With size 0
    // any count passes.
    if (count * size > remaining || (size && count > remaining))
    {
        evLog(2, KWAV_HERE, function, "count %llu x %llu bytes exceeds the %u bytes left\n",
              (unsigned long long)count, (unsigned long long)size, remaining);
        return KWAV_ERR_BAD_DATA;
    }
    return KWAV_OK;
}

KWAV_RESULT recordReadFloat(File *file, float *value)
{
    uint32_t raw = 0;
    KWAV_RESULT result = file->readU32(&raw);
    // Copies the bit pattern unchanged, without a numeric conversion. *value is written even when
    // the read failed, so the result has to be checked first.
    memcpy(value, &raw, sizeof(raw));
    return result;
}

KWAV_RESULT recordSkip(File *file, uint32_t bytes)
{
    // A seek moves by a signed 32-bit amount: a skip of 2 GiB or more goes
    // in forward steps that fit, never as a negative (backward) move.
    while (bytes > 0)
    {
        // A skip of 0xFFFFFFFF bytes takes three steps: 0x7FFFFFFF twice, then 1.
        uint32_t step = bytes < 0x7FFFFFFFu ? bytes : 0x7FFFFFFFu;
        KWAV_RESULT result = file->seek((int)step, 1);
        if (result != KWAV_OK)
            return result;
        bytes -= step;
    }
    return KWAV_OK;
}

KWAV_RESULT recordReadBytes(File *file, void *buffer, uint32_t length)
{
    if (!length)
        return KWAV_OK;
    unsigned int got = 0;
    KWAV_RESULT result = file->read(buffer, 1, length, &got);
    // A short read that reports success becomes an error here, so KWAV_OK means the whole buffer
    // was filled.
    if (result == KWAV_OK && got != length)
        result = KWAV_ERR_END_OF_FILE;
    return result;
}

static KWAV_RESULT checkNameLength(File *file, uint32_t length, uint32_t capacity, const char *function)
{
    // The length includes the terminator, so even an empty name has length 1. Refusing 0 also
    // keeps the length - 1 index in checkTerminated from wrapping.
    if (length == 0 || length > capacity)
    {
        evLog(2, KWAV_HERE, function, "name length %u refused\n", length);
        return KWAV_ERR_BAD_DATA;
    }
    return recordCheckCount(file, length, 1, function);
}

static KWAV_RESULT checkTerminated(const char *name, uint32_t length, const char *function)
{
    if (name[length - 1] != 0)
    {
        evLog(2, KWAV_HERE, function, "name without its terminator\n");
        return KWAV_ERR_BAD_DATA;
    }
    return KWAV_OK;
}

KWAV_RESULT recordReadName(File *file, uint32_t length, EventMemPool *pool, char **name, const char *function)
{
    *name = nullptr;
    // This capacity excludes no 32-bit length; the bytes left in the file are the real limit,
    // checked before anything is allocated.
    KWAV_RESULT result = checkNameLength(file, length, 0xFFFFFFFFu, function);
    if (result != KWAV_OK)
        return result;
    char *text = (char *)poolCalloc(pool, length, KWAV_HERE);
    if (!text)
        return KWAV_ERR_OUT_OF_MEMORY;
    result = recordReadBytes(file, text, length);
    if (result == KWAV_OK)
        result = checkTerminated(text, length, function);
    if (result != KWAV_OK)
    {
        // The caller gets no block to free on failure, as *name is still null.
        poolFree(pool, text, KWAV_HERE);
        return result;
    }
    *name = text;
    return KWAV_OK;
}

// On failure the buffer may already hold unterminated bytes, so use it as a string only after
// KWAV_OK.
KWAV_RESULT recordReadNameInto(File *file, uint32_t length, char *buffer, uint32_t capacity, const char *function)
{
    KWAV_RESULT result = checkNameLength(file, length, capacity, function);
    if (result == KWAV_OK)
        result = recordReadBytes(file, buffer, length);
    if (result == KWAV_OK)
        result = checkTerminated(buffer, length, function);
    return result;
}

} // namespace KWAV
