// FileThread: the background filler of double-buffered files, and the
// choice of the thread that serves a file.
#define KWAV_SOURCE "kwav_filethread"

#include "kwav_filethread.h"

#include <ctype.h>
#include <mutex>
#include <string.h>

#include "kwav_debug.h"
#include "kwav_file.h"
#include "kwav_global.h"
#include "kwav_memory.h"

namespace KWAV
{

namespace
{

// Guards the global block's list of file threads: threads are created and
// released from any thread that opens or closes a double-buffered file.
std::recursive_mutex &listLock()
{
    // Recursive because releaseAll holds the lock while each release takes it again, and
    // getFileThread holds it while init links the new thread. The local static is built on first
    // use, even when threads race for it.
    static std::recursive_mutex lock;
    return lock;
}

LinkedListNode *threadList()
{
    Global *global = nullptr;
    SystemI::getGlobals(&global);
    return global ? &global->mFileThreadHead : nullptr;
}

// Atomic, since one thread may replace the test while another picks a thread for its file. Null
// selects defaultExclusiveTest.
std::atomic<FileThreadExclusiveTest> gExclusiveTest{nullptr};

bool isDriveLetter(const char *name)
{
    // The checks stop at the first mismatch, so an empty name is never read past its end. "D:"
    // passes, "D:a" does not. The cast keeps isalpha defined for characters above 127.
    return isalpha((unsigned char)name[0]) && name[1] == ':' && name[2] == 0;
}

// Pairs of digits separated by colons: three decimal pairs ("01:02:03"), or
// the CD layer's four hex fields of adapter, bus, target and unit
// ("00:01:0a:00").
bool isDeviceAddress(const char *name)
{
    // The length picks the form: 8 characters are three decimal pairs, 11 are four hex pairs. So
    // "0a:00:00" is refused while "00:01:0a:00" passes.
    size_t len = strlen(name);
    if (len != 8 && len != 11)
        return false;
    for (size_t i = 0; i < len; ++i)
    {
        // Every third character is a separator: in "01:02:03" these are the indices 2 and 5.
        bool colon = (i % 3) == 2;
        bool digit = len == 8 ? isdigit((unsigned char)name[i]) != 0 : isxdigit((unsigned char)name[i]) != 0;
        if (colon ? name[i] != ':' : !digit)
            return false;
    }
    return true;
}

} // namespace

// Either the device kind or the name is enough, and the network test comes first. A null file
// counts as no device and a null name skips the name tests. The kind is written only when the
// answer is true.
bool FileThread::defaultExclusiveTest(const File *file, const char *name, unsigned int *kind)
{
    unsigned int device = file ? file->getDeviceKind() : KWAV_FILE_DEVICE_NONE;
    if (device == KWAV_FILE_DEVICE_NET || (name && strncasecmp(name, "http://", 7) == 0))
    {
        *kind = KWAV_FILE_DEVICE_NET;
        return true;
    }
    if (device == KWAV_FILE_DEVICE_CDDA || (name && (isDriveLetter(name) || isDeviceAddress(name))))
    {
        *kind = KWAV_FILE_DEVICE_CDDA;
        return true;
    }
    return false;
}

void FileThread::setExclusiveTest(FileThreadExclusiveTest test) { gExclusiveTest = test; }

FileThread::FileThread()
    : mActive(false), mCurrent(nullptr), mNext(nullptr), mCrit(nullptr), mKind(0), mExclusive(false)
{
}

FileThread::~FileThread() {}

KWAV_RESULT FileThread::init(unsigned int kind, bool exclusive, void *system)
{
    KWAV_LOG(KWAV_LOG_FILE, "FileThread::init", "created thread for %p\n", (void *)this);
    DebugIndent indent;
    mKind = kind;
    mExclusive = exclusive;
    // The lock exists before the thread starts, because threadFunc enters it.
    KWAV_RESULT result = KWAV_OS_CriticalSection_Create(&mCrit, 0);
    if (result != KWAV_OK)
    {
        mCrit = nullptr;
        return result;
    }
    result = mThread.initThread("KWAV file thread", &FileThread::callback, this, 1, nullptr, 16384, false, 10, system);
    if (result != KWAV_OK)
    {
        KWAV_OS_CriticalSection_Free(mCrit, 0);
        mCrit = nullptr;
        return result;
    }
    // Until this is set, threadFunc returns at once without touching the lists. Linking comes
    // last, so a failed init leaves the object out of the process list and the caller can simply
    // delete it.
    mActive = true;
    LinkedListNode *head = threadList();
    {
        std::lock_guard<std::recursive_mutex> guard(listLock());
        if (head)
            addAfter(head);
    }
    KWAV_LOG(KWAV_LOG_FILE, "FileThread::init", "done\n");
    return KWAV_OK;
}

// Destroys the object, so callers must not touch it afterwards. The order matters: leave the
// process list first, so getFileThread can no longer pick this thread; then stop it; then detach
// its files; and free the lock last.
KWAV_RESULT FileThread::release()
{
    {
        std::lock_guard<std::recursive_mutex> guard(listLock());
        removeNode();
    }
    mActive = false;
    mThread.close();
    // Files still linked (their owner did not close them first) lose their
    // thread: a request they made is served here, later ones by themselves.
    if (mCrit)
        KWAV_OS_CriticalSection_Enter(mCrit);
    // Takes the first file until none is left, which stays correct although each round unlinks
    // one. The pending fill runs on the calling thread.
    while (!mFiles.isEmpty())
    {
        File *file = static_cast<File *>(mFiles.getNext());
        file->removeNode();
        file->mFileThread = nullptr;
        if (file->hasFlag(KWAV_FILE_FLIPREQUEST))
            file->flip(false);
    }
    if (mCrit)
        KWAV_OS_CriticalSection_Leave(mCrit);
    if (mCrit)
    {
        KWAV_OS_CriticalSection_Free(mCrit, 0);
        mCrit = nullptr;
    }
    // Kept for the log line, which runs after the object is gone.
    void *address = this;
    Memory_Delete(this, KWAV_SOURCE, __LINE__);
    KWAV_LOG(KWAV_LOG_DETAIL, "FileThread::release", "released thread for %p\n", address);
    return KWAV_OK;
}

KWAV_RESULT FileThread::callback(void *filethread)
{
    return static_cast<FileThread *>(filethread)->threadFunc();
}

KWAV_RESULT FileThread::threadFunc()
{
    if (!mActive.load())
        return KWAV_OK;
    KWAV_OS_CriticalSection_Enter(mCrit);
    mCurrent = mFiles.getNext();
    while (mCurrent != &mFiles)
    {
        // The next node is held in a member rather than a local so that removeFile can move it on
        // while the lock is open. With files A, B, C and A being filled, closing B sets mNext to
        // C, and the walk goes on there instead of following B's detached node.
        mNext = mCurrent->getNext();
        File *file = static_cast<File *>(mCurrent);
        if (file->hasFlag(KWAV_FILE_FLIPREQUEST))
        {
            // The fill runs outside the lock, so that closing and linking
            // files on other threads is not held up by a device read. The
            // file cannot go meanwhile: close waits for the fill.
            KWAV_OS_CriticalSection_Leave(mCrit);
            file->flip(false);
            KWAV_OS_CriticalSection_Enter(mCrit);
        }
        mCurrent = mNext;
    }
    // Between passes mNext is null, so removeFile has no walk to correct.
    mCurrent = nullptr;
    mNext = nullptr;
    KWAV_OS_CriticalSection_Leave(mCrit);
    return KWAV_OK;
}

void FileThread::addFile(File *file)
{
    KWAV_OS_CriticalSection_Enter(mCrit);
    // A file that is already linked stays where it is, since addAfter must not get a linked node.
    // A new one goes to the front, which a running pass has already left, so its turn comes with
    // the next pass.
    if (file->isEmpty())
        file->addAfter(&mFiles);
    KWAV_OS_CriticalSection_Leave(mCrit);
}

void FileThread::removeFile(File *file)
{
    KWAV_OS_CriticalSection_Enter(mCrit);
    // Must come before removeNode, which makes the file's links point to itself.
    if (mNext == file)
        mNext = file->getNext();
    file->removeNode();
    KWAV_OS_CriticalSection_Leave(mCrit);
    // Done after leaving mCrit, which release enters and then frees. It also deletes this object,
    // so nothing may follow.
    if (mExclusive)
        release();
}

unsigned int FileThread::countFiles()
{
    KWAV_OS_CriticalSection_Enter(mCrit);
    unsigned int n = mFiles.count();
    KWAV_OS_CriticalSection_Leave(mCrit);
    return n;
}

KWAV_RESULT FileThread::releaseAll()
{
    LinkedListNode *head = threadList();
    if (!head)
        return KWAV_OK;
    std::lock_guard<std::recursive_mutex> guard(listLock());
    for (LinkedListNode *node = head->getNext(); node != head;)
    {
        // Fetched first, because release unlinks and frees the node.
        LinkedListNode *next = node->getNext();
        static_cast<FileThread *>(node)->release();
        node = next;
    }
    return KWAV_OK;
}

unsigned int FileThread::countThreads()
{
    LinkedListNode *head = threadList();
    if (!head)
        return 0;
    std::lock_guard<std::recursive_mutex> guard(listLock());
    return head->count();
}

KWAV_RESULT File::getFileThread()
{
    KWAV_LOG(KWAV_LOG_FILE, "File::getFileThread", "creating file thread\n");
    unsigned int kind = KWAV_FILE_DEVICE_DISK;
    bool exclusive = false;
    // Loaded once, so a concurrent setExclusiveTest(nullptr) cannot slip in between the check and
    // the call.
    FileThreadExclusiveTest test = gExclusiveTest.load();
    if (!test)
        test = &FileThread::defaultExclusiveTest;
    // A separate variable, so a test that writes a kind but answers false leaves the disk kind in
    // place.
    unsigned int claimed = kind;
    if (test(this, mName, &claimed))
    {
        kind = claimed;
        exclusive = true;
    }

    // Held from the search until the new thread is linked; otherwise two files opened together
    // could each miss the shared disk thread and create one.
    std::lock_guard<std::recursive_mutex> guard(listLock());
    FileThread *thread = nullptr;
    LinkedListNode *head = threadList();
    if (!exclusive && head)
        for (LinkedListNode *node = head->getNext(); node != head; node = node->getNext())
        {
            FileThread *candidate = static_cast<FileThread *>(node);
            if (!candidate->isExclusive() && candidate->getKind() == KWAV_FILE_DEVICE_DISK)
            {
                thread = candidate;
                break;
            }
        }
    if (!thread)
    {
        thread = KWAV_Memory_New(FileThread);
        if (!thread)
            return KWAV_ERR_OUT_OF_MEMORY;
        KWAV_RESULT result = thread->init(kind, exclusive, mSettings ? mSettings->system : nullptr);
        if (result != KWAV_OK)
        {
            // Deleted directly rather than through release: a failed init has already freed its
            // lock and linked nothing.
            KWAV_Memory_Delete(thread);
            return result;
        }
    }
    mFileThread = thread;
    KWAV_LOG(KWAV_LOG_FILE, "File::getFileThread", "done\n");
    return KWAV_OK;
}

} // namespace KWAV
