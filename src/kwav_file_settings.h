/* What the file classes and threads read of the low-level System object.
 *
 * The System keeps one FileSettings and fills it from setFileSystem
 * (the six host callbacks and the block size), attachFileSystem (the four
 * rider callbacks) and init (the id of its main thread, taken with
 * KWAV_OS_Thread_GetCurrentID). Files receive a pointer to it at init and
 * keep it for their life; a null pointer stands for "no System": no host
 * callbacks, no riders, no main thread. Keeping the record here lets the
 * core runtime reach these settings without knowing the mixer. */
#ifndef KWAV_FILE_SETTINGS_H
#define KWAV_FILE_SETTINGS_H

#include <stdint.h>
#include "kwav_fileio.h"

namespace KWAV
{

struct FileSettings
{
    /* The System object itself, passed on to the system callback of the
     * global block (thread created). */
    void *system = nullptr;

    /* Bytes per block of buffered files; 0 reads unbuffered. */
    unsigned int blockSize = 2048;

    /* Host file callbacks; all null when the host does not serve files. */
    KWAV_FILE_OPENCALLBACK        open = nullptr;
    KWAV_FILE_CLOSECALLBACK       close = nullptr;
    KWAV_FILE_READCALLBACK        read = nullptr;
    KWAV_FILE_SEEKCALLBACK        seek = nullptr;
    KWAV_FILE_ASYNCREADCALLBACK   asyncRead = nullptr;
    KWAV_FILE_ASYNCCANCELCALLBACK asyncCancel = nullptr;

    /* Rider callbacks, each may be null. */
    KWAV_FILE_RIDEROPENCALLBACK  riderOpen = nullptr;
    KWAV_FILE_RIDERCLOSECALLBACK riderClose = nullptr;
    KWAV_FILE_RIDERREADCALLBACK  riderRead = nullptr;
    KWAV_FILE_RIDERSEEKCALLBACK  riderSeek = nullptr;

    /* The System's main thread; reads on other threads mark the disk busy. */
    bool     hasMainThread = false;
    uint64_t mainThreadId = 0;

    /* True when the host serves files (open or async read installed). */
    bool usesHostCallbacks() const { return open != nullptr || asyncRead != nullptr; }
};

} // namespace KWAV

#endif
