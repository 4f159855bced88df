// Fixtures of the core runtime tests: the debug output captured at a chosen
// level, and recording host callbacks that can be told to fail, installed
// on a pool of the test's own.
#ifndef KWAV_TEST_CORE_FIXTURE_H
#define KWAV_TEST_CORE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kwav_debug.h"
#include "kwav_global.h"
#include "kwav_memory.h"
#include "kwav_os.h"

// One call seen by the recording host callbacks or the system callback.
struct HostCall
{
    char         kind; // 'a' alloc, 'r' realloc, 'f' free, 's' system callback
    void        *ptr;  // what was handed out (a, r) or given back (r, f)
    unsigned int size;
    unsigned int type;
    std::string  source;
};

class CoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sSelf = this;
        KWAV::SystemI::getGlobals(&mGlobal);
        mOldMask = mGlobal->mMemoryTypeFlags;
        mOldCallback = mGlobal->mSystemCallback;
        KWAV_Debug_GetLevel(&mOldLevel);
        KWAV_Debug_SetLevel(0);
        KWAV::Debug_ResetState();
        KWAV_OS_Debug_SetOutput(&CoreTest::sink, this);
    }
    void TearDown() override
    {
        KWAV_OS_Debug_SetOutput(nullptr, nullptr);
        KWAV_Debug_SetLevel(mOldLevel);
        KWAV::Debug_ResetState();
        mGlobal->mMemoryTypeFlags = mOldMask;
        mGlobal->mSystemCallback = mOldCallback;
        sSelf = nullptr;
    }

    // Installs the recording callbacks on a pool.
    void record(KWAV::MemPool &pool) { ASSERT_EQ(pool.setCallbacks(recAlloc, recRealloc, recFree), KWAV_OK); }
    void watchSystemCallback() { mGlobal->mSystemCallback = systemCallback; }
    void logAt(unsigned int level) { KWAV_Debug_SetLevel(level); }

    const std::string &log() const { return mLog; }
    void clearLog() { mLog.clear(); }

    std::vector<HostCall> mCalls;
    int                   mFailNext = 0; // host calls that fail before they succeed again
    KWAV::Global         *mGlobal = nullptr;

private:
    static CoreTest *sSelf;
    static void sink(const char *text, void *self) { static_cast<CoreTest *>(self)->mLog += text; }
    static bool fail()
    {
        if (sSelf->mFailNext <= 0)
            return false;
        --sSelf->mFailNext;
        return true;
    }
    static void *recAlloc(unsigned int size, unsigned int type, const char *source)
    {
        void *p = fail() ? nullptr : std::malloc(size);
        if (p)
            std::memset(p, 0xAA, size); // so that a missing clear shows
        sSelf->mCalls.push_back({'a', p, size, type, source});
        return p;
    }
    static void *recRealloc(void *ptr, unsigned int size, unsigned int type, const char *source)
    {
        void *p = fail() ? nullptr : std::realloc(ptr, size);
        sSelf->mCalls.push_back({'r', p, size, type, source});
        return p;
    }
    static void recFree(void *ptr, unsigned int type, const char *source)
    {
        sSelf->mCalls.push_back({'f', ptr, 0, type, source});
        std::free(ptr);
    }
    static KWAV_RESULT systemCallback(void *system, KWAV_SYSTEM_CALLBACKTYPE type, void *first, void *second)
    {
        sSelf->mCalls.push_back({'s', system, static_cast<unsigned int>(reinterpret_cast<uintptr_t>(second)),
                                 static_cast<unsigned int>(type), static_cast<const char *>(first)});
        return KWAV_OK;
    }

    std::string              mLog;
    unsigned int             mOldMask = 0;
    unsigned int             mOldLevel = 0;
    KWAV_SYSTEM_CALLBACK     mOldCallback = nullptr;
};

#endif
