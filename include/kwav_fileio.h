/* Host file access: the callbacks a host installs to serve the library's
 * file reads itself, the request record of asynchronous reads, the "rider"
 * callbacks that are told of every open, read, seek and close, and the
 * process-wide disk-busy flag.
 *
 * An asynchronous read callback receives a KWAV_FILE_READREQUEST and may
 * return before the bytes are there: it leaves `result` at KWAV_ERR_NOT_YET
 * (54) and writes `bytesread` and then `result` when the read is done, from
 * any thread. Write both with release semantics (for example
 * __atomic_store_n(..., __ATOMIC_RELEASE)); the library polls them. */
#ifndef KWAV_FILEIO_H
#define KWAV_FILEIO_H
/* The library's interface: exported although the libraries are built
 * with hidden visibility. */
#pragma GCC visibility push(default)

#include <stddef.h>
#include <stdint.h>
#include "kwav_errors.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One read request, 48 bytes. `handle` is the library's file object, or the
 * host's own file handle for reads served by host callbacks. */
typedef struct KWAV_FILE_READREQUEST
{
    void        *handle;      /*  0 */
    unsigned int offset;      /*  8: file offset to read from */
    unsigned int sizebytes;   /* 12: bytes wanted */
    void        *reserved1;   /* 16: not touched by the library */
    void        *buffer;      /* 24: destination */
    unsigned int bytesread;   /* 32: written by the reader */
    KWAV_RESULT  result;      /* 36: written by the reader; 54 while running */
    void        *reserved2;   /* 40: not touched by the library */
} KWAV_FILE_READREQUEST;

/* Host file callbacks. */
typedef KWAV_RESULT (*KWAV_FILE_OPENCALLBACK)(const void *name, int unicode, unsigned int *filesize,
                                              void **handle, void **userdata);
typedef KWAV_RESULT (*KWAV_FILE_CLOSECALLBACK)(void *handle, void *userdata);
typedef KWAV_RESULT (*KWAV_FILE_READCALLBACK)(void *handle, void *buffer, unsigned int sizebytes,
                                              unsigned int *bytesread, void *userdata);
typedef KWAV_RESULT (*KWAV_FILE_SEEKCALLBACK)(void *handle, unsigned int pos, void *userdata);
typedef KWAV_RESULT (*KWAV_FILE_ASYNCREADCALLBACK)(KWAV_FILE_READREQUEST *request, void *userdata);
typedef KWAV_RESULT (*KWAV_FILE_ASYNCCANCELCALLBACK)(void *handle, void *userdata);

/* Rider callbacks: told of what the library reads, whoever serves it. The
 * open rider may hand back a handle and user data of its own, which the
 * other three receive. */
typedef KWAV_RESULT (*KWAV_FILE_RIDEROPENCALLBACK)(const void *name, int unicode, unsigned int *filesize,
                                                   void **handle, void **userdata);
typedef KWAV_RESULT (*KWAV_FILE_RIDERCLOSECALLBACK)(void *handle, void *userdata);
typedef KWAV_RESULT (*KWAV_FILE_RIDERREADCALLBACK)(void *handle, void *buffer, unsigned int sizebytes,
                                                   unsigned int *bytesread, void *userdata);
typedef KWAV_RESULT (*KWAV_FILE_RIDERSEEKCALLBACK)(void *handle, unsigned int pos, void *userdata);

/* The disk-busy flag. Setting it takes a process-wide lock that is held
 * until the same thread clears it again, so a second setter (a disk read
 * made off the main thread, or another host thread) waits. Sets nest on the
 * owning thread; a clear by a thread that does not hold the flag is
 * ignored. */
KWAV_RESULT KWAV_File_SetDiskBusy(int busy);
KWAV_RESULT KWAV_File_GetDiskBusy(int *busy);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(KWAV_FILE_READREQUEST) == 48, "request record layout");
static_assert(offsetof(KWAV_FILE_READREQUEST, offset) == 8, "request record layout");
static_assert(offsetof(KWAV_FILE_READREQUEST, sizebytes) == 12, "request record layout");
static_assert(offsetof(KWAV_FILE_READREQUEST, buffer) == 24, "request record layout");
static_assert(offsetof(KWAV_FILE_READREQUEST, bytesread) == 32, "request record layout");
static_assert(offsetof(KWAV_FILE_READREQUEST, result) == 36, "request record layout");
#endif

#pragma GCC visibility pop
#endif
