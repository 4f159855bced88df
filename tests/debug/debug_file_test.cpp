// The log-file modes and the ring's allocation from the memory pool.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "debug_fixture.h"
#include "kwav_global.h"
#include "kwav_memory.h"

namespace
{

// The tests here point the log at a file in a temporary folder, send lines through Debug_Log and
// compare the file byte for byte with lines built by hand. They also swap the memory pool's heap
// callbacks to see how the ring is requested and what happens when that fails. File name and fresh
// flag live in the shared global block, so the fixture saves them and puts them back around each
// test. The text captured by the base fixture shows whether a line went to the debugger output
// instead.
std::string plain(const char *function, const char *message)
{
    char line[256];
    std::snprintf(line, sizeof(line), "KWAV: %-30s : %s", function, message);
    return line;
}

// A file that can't be opened reads as an empty string, which the ring test relies on to show that
// nothing was written before the flush.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class DebugLogFile : public DebugLog
{
protected:
    void SetUp() override
    {
        // The base goes first: it puts the log in debugger mode and installs the capture before
        // the file settings change.
        DebugLog::SetUp();
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/kwav_log_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        mDir = tmpl;
        mPath = mDir + "/run.log";
        KWAV::Global *g = nullptr;
        // Fetches the global block before setFile and the tests go through gGlobal directly.
        ASSERT_EQ(KWAV::SystemI::getGlobals(&g), KWAV_OK);
        std::memcpy(mOldName, g->mDebugFilename, sizeof(mOldName));
        mOldFresh = g->mDebugFileFresh;
        setFile(mPath, true);
    }
    void TearDown() override
    {
        std::memcpy(KWAV::gGlobal->mDebugFilename, mOldName, sizeof(mOldName));
        KWAV::gGlobal->mDebugFileFresh = mOldFresh;
        std::string cmd = "rm -rf '" + mDir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        DebugLog::TearDown();
    }
    // Takes effect at the next logged line, so a test can switch files halfway without setting the
    // mode again. A name longer than the global buffer is cut.
    void setFile(const std::string &path, bool fresh)
    {
        std::snprintf(KWAV::gGlobal->mDebugFilename, KWAV_GLOBAL_LOGFILE_NAME_SIZE, "%s", path.c_str());
        KWAV::gGlobal->mDebugFileFresh = fresh;
    }

    std::string mDir, mPath;
    char        mOldName[KWAV_GLOBAL_LOGFILE_NAME_SIZE] = {};
    bool        mOldFresh = false;
};

TEST_F(DebugLogFile, FreshFileIsTruncatedByTheFirstLineThenAppendedTo)
{
    { std::ofstream(mPath) << "left over from an earlier run\n"; }
    KWAV_Debug_SetLevel(KWAV_LOG_INFO);
    ASSERT_EQ(KWAV_Debug_SetMode(KWAV_LOG_MODE_FILE, 0), KWAV_OK);
    KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "first\n");
    // Writing the first line clears the flag; if it stayed set, the second line would truncate the
    // file again and "first" would be lost.
    EXPECT_FALSE(KWAV::gGlobal->mDebugFileFresh);
    KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "second\n");
    EXPECT_EQ(readFile(mPath), plain("A::b", "first\n") + plain("A::b", "second\n"));
    EXPECT_EQ(text(), ""); // nothing went to the debugger output

    // A file that is not fresh is appended to from the start.
    setFile(mPath, false);
    KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "third\n");
    EXPECT_EQ(readFile(mPath), plain("A::b", "first\n") + plain("A::b", "second\n") + plain("A::b", "third\n"));
}

TEST_F(DebugLogFile, UnopenableFileLosesTheLineSilently)
{
    KWAV_Debug_SetLevel(KWAV_LOG_INFO);
    ASSERT_EQ(KWAV_Debug_SetMode(KWAV_LOG_MODE_FILE, 0), KWAV_OK);
    // Neither the truncating open of a folder nor the appending open below a missing folder may
    // fall back to the debugger output.
    setFile(mDir, true); // a folder
    KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "lost\n");
    setFile(mDir + "/no/such/folder/x.log", false);
    KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "lost\n");
    EXPECT_EQ(text(), "");
}

TEST_F(DebugLogFile, RingFlushedToTheFileInModeThree)
{
    KWAV_Debug_SetLevel(KWAV_LOG_INFO | KWAV_LOG_FOLD_REPEATS);
    // Each line is 47 bytes, 39 of prefix and 8 of message, so ten make 470. The 200-byte ring
    // keeps entries 6 to 9 whole (188 bytes) and the last 12 bytes of entry 5.
    ASSERT_EQ(KWAV_Debug_SetMode(KWAV_LOG_MODE_BUFFER_FILE, 200), KWAV_OK);
    std::string all;
    for (int i = 0; i < 10; ++i)
    {
        KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "entry %d\n", i);
        char m[32];
        std::snprintf(m, sizeof(m), "entry %d\n", i);
        all += plain("A::b", m);
    }
    EXPECT_EQ(readFile(mPath), ""); // not written before the flush
    KWAV::Debug_FlushBuffer();
    EXPECT_EQ(readFile(mPath), all.substr(all.size() - 200));
    EXPECT_EQ(text(), "");
}

// ---- The ring's memory ---------------------------------------------------------

struct FailingHeap
{
    static int allocs;
    static void *alloc(unsigned int, unsigned int, const char *) { ++allocs; return nullptr; }
    static void *realloc(void *, unsigned int, unsigned int, const char *) { return nullptr; }
    static void free(void *p, unsigned int, const char *) { std::free(p); }
};
int FailingHeap::allocs = 0;

// Copies the pool's callbacks on construction, so it must be built before they are replaced. There
// is no destructor to put them back: restore() has to be called.
struct SavedCallbacks
{
    explicit SavedCallbacks(KWAV::MemPool *p)
        : pool(p), a(p->mAllocCallback), r(p->mReallocCallback), f(p->mFreeCallback) {}
    void restore() { pool->setCallbacks(a, r, f); }
    KWAV::MemPool                     *pool;
    KWAV::KWAV_MEMORY_ALLOC_CALLBACK   a;
    KWAV::KWAV_MEMORY_REALLOC_CALLBACK r;
    KWAV::KWAV_MEMORY_FREE_CALLBACK    f;
};


TEST_F(DebugLogFile, RingAllocationFailureRevertsToTheStandardModeWithoutRecursing)
{
    KWAV::MemPool *pool = KWAV::Memory_GetPool();
    ASSERT_NE(pool, nullptr);
    SavedCallbacks saved(pool);
    // Memory entries too: the pool's own failure entry is raised while the
    // log allocates its ring and must not ask for the ring again.
    KWAV_Debug_SetLevel(KWAV_LOG_INFO | KWAV_LOG_ERROR | KWAV_LOG_MEMORY);
    for (unsigned int mode : {KWAV_LOG_MODE_BUFFER, KWAV_LOG_MODE_BUFFER_FILE})
    {
        clear();
        FailingHeap::allocs = 0;
        // Setting the mode only records the size; the ring is requested by the first line logged,
        // which is why the heap can be broken after this call.
        ASSERT_EQ(KWAV_Debug_SetMode(mode, 4096), KWAV_OK);
        ASSERT_EQ(pool->setCallbacks(FailingHeap::alloc, FailingHeap::realloc, FailingHeap::free), KWAV_OK);
        KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "never buffered\n");
        saved.restore();

        // One request although further entries were logged during the failure: a second would mean
        // that the pool's entry had asked for the ring again.
        EXPECT_EQ(FailingHeap::allocs, 1);
        unsigned int now = 99;
        KWAV_Debug_GetMode(&now);
        EXPECT_EQ(now, mode == KWAV_LOG_MODE_BUFFER ? KWAV_LOG_MODE_DEBUGGER : KWAV_LOG_MODE_FILE);
        EXPECT_EQ(KWAV::Debug_GetBuffer(nullptr, nullptr), nullptr);
        // The pool's failure entry first, then the log's own, by the
        // standard mode; the entry that asked for the ring is not written.
        const std::string error = plain("Debug_AddToBuffer",
            "!!! ERROR TRYING TO ALLOCATE DEBUG LOG BUFFER OF 4096 BYTES.  REVERTING TO STANDARD LOG MODE\n");
        std::string out = mode == KWAV_LOG_MODE_BUFFER ? text() : readFile(mPath);
        // Stops here when the output is too short, since the subtraction below would wrap and
        // substr would throw.
        ASSERT_GE(out.size(), error.size()) << mode;
        EXPECT_EQ(out.substr(out.size() - error.size()), error);
        EXPECT_EQ(out.find("KWAV: MemPool::alloc"), 0u);
        EXPECT_EQ(out.find("never buffered"), std::string::npos);
    }
}

// Hands out dirty memory and remembers the first request.
struct DirtyHeap
{
    static std::string  source;
    static unsigned int size;
    static void *alloc(unsigned int size, unsigned int, const char *src)
    {
        // An empty source marks that nothing has been recorded yet, so a test must clear it before
        // installing this heap.
        if (source.empty())
        {
            source = src;
            DirtyHeap::size = size;
        }
        void *p = std::malloc(size);
        // A ring that was not zeroed would show these bytes in the flushed text, since only
        // never-written zero bytes are left out.
        if (p)
            std::memset(p, 0xAB, size);
        return p;
    }
};
std::string  DirtyHeap::source;
unsigned int DirtyHeap::size = 0;

TEST_F(DebugLog, RingComesZeroedFromThePoolWithItsSourcePosition)
{
    KWAV::MemPool *pool = KWAV::Memory_GetPool();
    SavedCallbacks saved(pool);
    KWAV_Debug_SetLevel(KWAV_LOG_INFO);
    ASSERT_EQ(KWAV_Debug_SetMode(KWAV_LOG_MODE_BUFFER, 1000), KWAV_OK);
    DirtyHeap::source.clear();
    ASSERT_EQ(pool->setCallbacks(DirtyHeap::alloc, saved.r, saved.f), KWAV_OK);
    KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "x\n");
    saved.restore();
    EXPECT_EQ(DirtyHeap::source, "kwav_debug(201)");
    // The pool adds its own header to the 1000 bytes asked for, and the heap sees the sum.
    EXPECT_EQ(DirtyHeap::size, 1000u + KWAV_MEMORY_HEADER_SIZE);
    KWAV::Debug_FlushBuffer();
    EXPECT_EQ(text(), plain("A::b", "x\n"));
}

} // namespace
