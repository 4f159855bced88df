/* MemoryFile: reads a block of memory that the caller keeps alive.
 *
 *     MemoryFile file;
 *     file.init(settings, 0, 0);
 *     file.open(data, length, false, nullptr);   // the address takes the name's place */
#ifndef KWAV_FILE_MEMORY_H
#define KWAV_FILE_MEMORY_H
/* Part of the runtime that the event library links against in libkwavlo:
 * exported although the libraries are built with hidden visibility. */
#pragma GCC visibility push(default)

#include "kwav_file.h"

namespace KWAV
{

class MemoryFile : public File
{
public:
    MemoryFile();
    virtual ~MemoryFile();

    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;
    KWAV_RESULT getMemoryUsed(MemoryTracker *tracker) override;
    KWAV_RESULT reallyOpen(const void *data, unsigned int *filesize) override;
    KWAV_RESULT reallyClose() override;
    KWAV_RESULT reallyRead(void *buffer, unsigned int size, unsigned int *bytesread) override;
    KWAV_RESULT reallySeek(unsigned int position) override;

private:
    bool mMemoryTracked;
    unsigned int mPosition;
    const uint8_t *mData;
};

} // namespace KWAV

#pragma GCC visibility pop
#endif
