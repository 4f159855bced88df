/* NullFile: a file of the length given to open that holds no data. Reads
 * report the bytes as read without writing them; past the end they answer
 * 37. */
#ifndef KWAV_FILE_NULL_H
#define KWAV_FILE_NULL_H

#include "kwav_file.h"

namespace KWAV
{

class NullFile : public File
{
public:
    NullFile();

    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;
    KWAV_RESULT reallyOpen(const void *name, unsigned int *filesize) override;
    KWAV_RESULT reallyClose() override;
    KWAV_RESULT reallyRead(void *buffer, unsigned int size, unsigned int *bytesread) override;
    KWAV_RESULT reallySeek(unsigned int position) override;

private:
    bool mNullTracked;
    unsigned int mPosition;
};

} // namespace KWAV

#endif
