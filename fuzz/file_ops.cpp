// Random operation sequences on a file over every kind of buffering and
// device behaviour (short reads, failures, no seeking, a key, swapping, a
// start offset), checked against the bytes a plain array gives. A mismatch
// or a code that the array cannot explain aborts.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

#include "../tests/files/file_fixture.h"
#include "kwav_file_memory.h"

namespace
{

// Decodes the input into a setup (block size, contents, device behaviour, key, flags, start
// offset) and then up to 64 reads, seeks and tells on one file. The variable position models where
// the file should stand, as an absolute offset into data, and each step is compared with what data
// and position predict. When the device is scripted to fail, exact relaxes the checks on codes and
// counts, but delivered bytes must still match.
struct Input
{
    const uint8_t *data;
    size_t size, at = 0;
    // Takes up to three bytes, high byte first, and 0 when none are left. Bytes 01 00 00 make
    // 65536, so next(9000) gives 2536; a range of 0 returns the value unreduced.
    uint32_t next(uint32_t range)
    {
        uint32_t v = 0;
        for (int i = 0; i < 3 && at < size; ++i)
            v = (v << 8) | data[at++];
        return range ? v % range : v;
    }
    bool done() const { return at >= size; }
};

void fail(int line)
{
    fprintf(stderr, "file_ops: check at line %d failed\n", line);
    abort();
}
// A macro, so that __LINE__ names the line of the failing check.
#define check(ok) ((ok) ? (void)0 : fail(__LINE__))

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    globals();
    Input in{bytes, size};
    static const unsigned int blocks[] = {0, 1, 7, 64, 2048};
    unsigned int block = blocks[in.next(5)];
    uint32_t length = 1 + in.next(9000);
    std::vector<uint8_t> data = referenceData(length, in.next(0) & 0xFF);
    bool useDevice = in.next(2) != 0;
    ScriptFile device(data);
    device.seekable = in.next(4) != 0;
    device.maxPerRead = in.next(3) == 0 ? 1 + in.next(300) : 0;
    device.failOnRead = in.next(6) == 0 ? (int)in.next(20) : -1;
    KWAV::MemoryFile memory;
    KWAV::File *file = useDevice ? (KWAV::File *)&device : (KWAV::File *)&memory;
    char key[5] = {};
    unsigned int keylen = in.next(5);
    // Key bytes run from 1 to 255 and at most four are set, so the string ends exactly at keylen.
    for (unsigned int i = 0; i < keylen; ++i)
        key[i] = char(1 + in.next(255));
    file->init(nullptr, 0, block);
    // The memory file gets the address of the bytes as its name, so data must stay unchanged while
    // it is open.
    const void *name = useDevice ? (const void *)"device" : (const void *)data.data();
    check(file->open(name, useDevice ? 0 : length, false, keylen ? key : nullptr) == KWAV_OK);
    bool swap = in.next(2) != 0;
    bool xorFirst = in.next(2) != 0;
    file->setFlag(KWAV::KWAV_FILE_SWAPBYTES, swap);
    file->setFlag(KWAV::KWAV_FILE_XORFIRST, xorFirst);
    uint32_t start = 0, position = 0;
    if (in.next(3) == 0 && device.seekable)
    {
        start = in.next(length);
        check(file->setStartOffset(start) == KWAV_OK);
        check(file->seek(0, 0) == KWAV_OK || !useDevice);
        position = start;
    }
    uint32_t end = length;
    bool exact = !useDevice || (device.failOnRead < 0);

    std::vector<uint8_t> out;
    for (int step = 0; step < 64 && !in.done(); ++step)
    {
        uint32_t op = in.next(8);
        if (op < 5)
        {
            unsigned int elementSize = 1u << in.next(3);
            unsigned int count = in.next(3) == 0 ? in.next(20000) : in.next(64);
            // The extra byte keeps out.data() usable when count is 0.
            out.assign((size_t)elementSize * count + 1, 0);
            unsigned int got = 0;
            KWAV_RESULT result = file->read(out.data(), elementSize, count, &got);
            uint64_t want = (uint64_t)elementSize * count;
            // Cannot wrap: reads advance by at most what is left and seeks are clamped, so
            // position never passes end.
            uint64_t left = end - position;
            uint64_t expectBytes = want < left ? want : left;
            if (!exact)
            {
                if (result != KWAV_OK && result != KWAV_ERR_END_OF_FILE)
                    break; // a failing device: stop, but nothing may have crashed
            }
            check(result == (want > left ? KWAV_ERR_END_OF_FILE : KWAV_OK) || !exact);
            // Only whole elements count: with 30 bytes left, ten elements of 4 bytes give got = 7,
            // yet position moves on by all 30.
            check(got == expectBytes / elementSize || !exact);
            for (uint64_t i = 0; i < (uint64_t)got * elementSize; ++i)
            {
                uint64_t e = i / elementSize, k = i % elementSize;
                // Swapping mirrors the bytes within an element: for size 4, output byte 5 (element
                // 1, byte 1) comes from source byte 6.
                uint64_t src = (swap && (elementSize == 2 || elementSize == 4)) ? e * elementSize + (elementSize - 1 - k)
                                                                                : i;
                uint8_t v = data[position + src];
                uint32_t at = position + (uint32_t)i;
                // The key is indexed by the absolute offset of the output byte, start offset
                // included, so it applies after the swap and does not depend on how reads are
                // split.
                if (keylen)
                {
                    uint8_t kb = (uint8_t)key[at % keylen];
                    v = xorFirst ? bitReverse(v ^ kb) : uint8_t(bitReverse(v) ^ kb);
                }
                check(out[i] == v);
            }
            position += (uint32_t)expectBytes;
        }
        else if (op < 7)
        {
            int origin = (int)in.next(3);
            int offset = (int)in.next(24000) - 12000;
            // Signed 64-bit, so that a target before the start goes negative instead of wrapping.
            // Targets are then clamped: start 100, position 150 and offset -200 give -50, which
            // becomes 100.
            int64_t base = origin == 0 ? start : origin == 1 ? position : end;
            int64_t target = base + offset;
            if (target > end)
                target = offset >= 0 ? end : start;
            if (target < start)
                target = start;
            KWAV_RESULT result = file->seek(offset, origin);
            // A refused seek leaves position as it was, so later steps also check that the file
            // did not move.
            if (result == KWAV_ERR_SEEK_FAILED && useDevice && !device.seekable)
                continue;
            check(result == KWAV_OK || !exact);
            position = (uint32_t)target;
        }
        else
        {
            unsigned int at = 0;
            check(file->tell(&at) == KWAV_OK);
            // tell counts from the start offset, while position is absolute.
            check(at == position - start);
        }
    }
    file->close();
    return 0;
}
