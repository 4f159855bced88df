// The record of a file's device read, kept on the heap so that a read the
// device never ends (a cancelled host read, a network device that stopped
// answering) can outlive the file's close: the record and the buffer the
// read copies into go to a list of reads left behind, freed once the device
// answers or when the file services shut down.
#ifndef KWAV_FILE_REQUEST_H
#define KWAV_FILE_REQUEST_H

#include <stdint.h>

#include "kwav_fileio.h"

namespace KWAV
{

struct FileRequest
{
    KWAV_FILE_READREQUEST record; /* what the device sees; first */
    uint8_t *buffer;              /* memory the read still writes, once left behind */
    FileRequest *next;
};

/* A zeroed request, or null without memory. */
FileRequest *FileRequest_Create();
/* Frees a request the device has finished with, together with `buffer`;
 * one the device still runs goes, with `buffer`, to the left-behind list.
 * Either way the caller no longer owns either. Null requests are ignored. */
void FileRequest_Release(FileRequest *request, uint8_t *buffer);
/* Frees every left-behind request whose device read has ended. */
void FileRequest_Sweep();
/* At shut-down: frees every left-behind request, ended or not. */
void FileRequest_FreeAll();
/* How many requests are left behind (for tests and the memory report). */
unsigned int FileRequest_CountLeft();

} // namespace KWAV

#endif
