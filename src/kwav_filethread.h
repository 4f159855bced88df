/* FileThread: refills the second block of double-buffered files while their
 * readers copy from the first (File::enableDoubleBuffer links a file in).
 *
 * Disk files (and every kind without a thread of its own) share one thread;
 * a file whose name begins with "http://" (any case), a CD drive name ("D:"
 * or a device address "01:02:03"), or a file of the network or CD kinds gets
 * a thread of its own, released when that file closes. Other file kinds can
 * claim exclusive threads through FileThread::setExclusiveTest.
 *
 * The process-wide list of file threads (in the global block) is guarded by
 * one lock; each thread's list of served files by that thread's lock. */
#ifndef KWAV_FILETHREAD_H
#define KWAV_FILETHREAD_H

#include <atomic>
#include "kwav_errors.h"
#include "kwav_linkedlist.h"
#include "kwav_os.h"
#include "kwav_thread.h"

namespace KWAV
{

class File;

/* Decides whether a file needs a thread of its own: true with the device
 * kind the thread serves in kind. */
typedef bool (*FileThreadExclusiveTest)(const File *file, const char *name, unsigned int *kind);

class FileThread : public LinkedListNode
{
public:
    FileThread();
    virtual ~FileThread();

    KWAV_RESULT init(unsigned int kind, bool exclusive, void *system);
    /* Unlinks, stops the thread, frees the lock and the object itself. */
    KWAV_RESULT release();
    static KWAV_RESULT callback(void *filethread);
    /* One fill pass over the served files. */
    KWAV_RESULT threadFunc();

    /* Links a file at the front of the served files. */
    void addFile(File *file);
    /* Unlinks a file (moving the walk on when it stands there) and releases
     * the thread when it is exclusive to that file. */
    void removeFile(File *file);

    unsigned int getKind() const { return mKind; }
    bool isExclusive() const { return mExclusive; }
    unsigned int countFiles();

    /* Releases every file thread of the process (File::shutDown). */
    static KWAV_RESULT releaseAll();
    /* Running file threads, for checks and tests. */
    static unsigned int countThreads();
    /* Replaces the test for exclusive threads; null restores the built-in
     * one (network names and CD drive names). */
    static void setExclusiveTest(FileThreadExclusiveTest test);
    /* The built-in test. */
    static bool defaultExclusiveTest(const File *file, const char *name, unsigned int *kind);

private:
    Thread mThread;
    std::atomic<bool> mActive;
    LinkedListNode mFiles;
    LinkedListNode *mCurrent;
    LinkedListNode *mNext;
    KWAV_OS_CRITICALSECTION *mCrit;
    unsigned int mKind;
    bool mExclusive;
};

} // namespace KWAV

#endif
