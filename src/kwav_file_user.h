/* UserFile: a file that the host serves through its file callbacks.
 *
 * Each operation uses the file's own callback when one is set
 * (setCallbacks), else the System's of the same role (FileSettings). With an
 * asynchronous read callback every read is a KWAV_FILE_READREQUEST that
 * carries its own offset, and seeks are not passed on. A host seek that
 * answers 20 at open makes the file non-seekable.
 *
 *     UserFile file;
 *     file.init(settings, 0, settings->blockSize);
 *     file.open("level1.kwe", 0, false, nullptr);   // 23 when no open callback exists */
#ifndef KWAV_FILE_USER_H
#define KWAV_FILE_USER_H
/* Part of the runtime that the event library links against in libkwavlo:
 * exported although the libraries are built with hidden visibility. */
#pragma GCC visibility push(default)

#include "kwav_file.h"

namespace KWAV
{

class UserFile : public File
{
public:
    UserFile();
    virtual ~UserFile();

    /* The file's own callbacks; null entries fall back to the System's. */
    void setCallbacks(KWAV_FILE_OPENCALLBACK open, KWAV_FILE_CLOSECALLBACK close, KWAV_FILE_READCALLBACK read,
                      KWAV_FILE_SEEKCALLBACK seek, KWAV_FILE_ASYNCREADCALLBACK asyncread,
                      KWAV_FILE_ASYNCCANCELCALLBACK asynccancel);
    void *getHostHandle() const { return mHandle; }

    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;
    KWAV_RESULT getMemoryUsed(MemoryTracker *tracker) override;
    KWAV_RESULT reallyOpen(const void *name, unsigned int *filesize) override;
    KWAV_RESULT reallyClose() override;
    KWAV_RESULT reallyRead(void *buffer, unsigned int size, unsigned int *bytesread) override;
    KWAV_RESULT reallySeek(unsigned int position) override;
    KWAV_RESULT reallyCancel() override;
    KWAV_RESULT reallyAsyncRead(KWAV_FILE_READREQUEST *request) override;

private:
    KWAV_FILE_ASYNCREADCALLBACK asyncReadCallback() const;

    bool mUserTracked;
    KWAV_FILE_OPENCALLBACK mOpen;
    KWAV_FILE_CLOSECALLBACK mClose;
    KWAV_FILE_READCALLBACK mRead;
    KWAV_FILE_SEEKCALLBACK mSeek;
    KWAV_FILE_ASYNCREADCALLBACK mAsyncRead;
    KWAV_FILE_ASYNCCANCELCALLBACK mAsyncCancel;
    void *mHandle;
    void *mUserData;
};

} // namespace KWAV

#pragma GCC visibility pop
#endif
