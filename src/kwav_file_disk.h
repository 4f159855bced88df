/* DiskFile: a file on disk, through the OS layer.
 *
 *     DiskFile file;
 *     file.init(settings, 0, 2048);
 *     KWAV_RESULT r = file.open("banks/music.kwb", 0, false, nullptr);  // 23: missing
 *
 * Reads made on a thread other than the System's main thread hold the
 * disk-busy flag while the OS reads. */
#ifndef KWAV_FILE_DISK_H
#define KWAV_FILE_DISK_H
/* Part of the runtime that the event library links against in libkwavlo:
 * exported although the libraries are built with hidden visibility. */
#pragma GCC visibility push(default)

#include <limits.h>

#include "kwav_file.h"
#include "kwav_os.h"

namespace KWAV
{

/* Longest full path a DiskFile forms, in characters: the system's own limit. */
constexpr unsigned int KWAV_FILE_MAX_PATH = PATH_MAX - 1;

class DiskFile : public File
{
public:
    DiskFile();
    virtual ~DiskFile();

    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;
    KWAV_RESULT getMemoryUsed(MemoryTracker *tracker) override;
    KWAV_RESULT reallyOpen(const void *name, unsigned int *filesize) override;
    KWAV_RESULT reallyClose() override;
    KWAV_RESULT reallyRead(void *buffer, unsigned int size, unsigned int *bytesread) override;
    KWAV_RESULT reallySeek(unsigned int position) override;
    KWAV_RESULT reallyCancel() override;

    /* The absolute, lexically normalised form of a name (the file need not
     * exist): 0, 23 for an empty name, 37 when it does not fit size or the
     * working folder is unknown. */
    static KWAV_RESULT fullPath(const char *name, char *out, unsigned int size);

private:
    bool mDiskTracked;
    KWAV_OS_FILE mHandle;
};

} // namespace KWAV

#pragma GCC visibility pop
#endif
