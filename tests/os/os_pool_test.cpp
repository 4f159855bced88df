// OS-layer objects that live in the memory pool: locks and semaphores.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kwav_memory.h"
#include "kwav_os.h"

namespace
{

// One entry for each allocator callback made. A free is logged with size 0, because the free
// callback is told no size.
struct Call
{
    char         kind;
    unsigned int size, memtype;
    std::string  source;
};
std::vector<Call> gCalls;
bool              gFail = false;

// The call is logged before gFail is looked at, so a refused request still leaves an entry in
// gCalls.
void *recAlloc(unsigned int size, unsigned int memtype, const char *src)
{
    gCalls.push_back({'a', size, memtype, src});
    return gFail ? nullptr : std::malloc(size);
}
void *recRealloc(void *p, unsigned int size, unsigned int memtype, const char *src)
{
    gCalls.push_back({'r', size, memtype, src});
    return std::realloc(p, size);
}
void recFree(void *p, unsigned int memtype, const char *src)
{
    gCalls.push_back({'f', 0, memtype, src});
    std::free(p);
}

// Routes the pool through the recording callbacks for one test. Blocks handed out here come from
// malloc, so a test must free what it creates before TearDown puts the earlier callbacks back.
class OsPool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mPool = KWAV::Memory_GetPool();
        ASSERT_NE(mPool, nullptr);
        // The current callbacks are saved before setCallbacks replaces them; TearDown has no other
        // way to restore them.
        mA = mPool->mAllocCallback;
        mR = mPool->mReallocCallback;
        mF = mPool->mFreeCallback;
        gCalls.clear();
        gFail = false;
        ASSERT_EQ(mPool->setCallbacks(recAlloc, recRealloc, recFree), KWAV_OK);
    }
    void TearDown() override { mPool->setCallbacks(mA, mR, mF); }

    KWAV::MemPool                     *mPool = nullptr;
    KWAV::KWAV_MEMORY_ALLOC_CALLBACK   mA = nullptr;
    KWAV::KWAV_MEMORY_REALLOC_CALLBACK mR = nullptr;
    KWAV::KWAV_MEMORY_FREE_CALLBACK    mF = nullptr;
};

TEST_F(OsPool, LockIsFortyBytesOfLockMemory)
{
    KWAV_OS_CRITICALSECTION *lock = nullptr;
    ASSERT_EQ(KWAV_OS_CriticalSection_Create(&lock, 0), KWAV_OK);
    // Fatal on purpose: the lines below index gCalls[0].
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].kind, 'a');
    // The callback sees the request with the pool's header added, so a lock of 40 bytes arrives as
    // 40 + KWAV_MEMORY_HEADER_SIZE.
    EXPECT_EQ(gCalls[0].size, 40u + KWAV_MEMORY_HEADER_SIZE);
    EXPECT_EQ(gCalls[0].memtype, KWAV_OS_MEMTYPE_LOCK);
    // The source label is compared whole, number included, so changing either part of it fails
    // this test.
    EXPECT_EQ(gCalls[0].source, "kwav_os_misc(468)");
    EXPECT_EQ(KWAV_OS_CriticalSection_Enter(lock), KWAV_OK);
    EXPECT_EQ(KWAV_OS_CriticalSection_Leave(lock), KWAV_OK);
    ASSERT_EQ(KWAV_OS_CriticalSection_Free(lock, 0), KWAV_OK);
    ASSERT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(gCalls[1].kind, 'f');
    EXPECT_EQ(gCalls[1].memtype, KWAV_OS_MEMTYPE_LOCK);
    EXPECT_EQ(gCalls[1].source, "kwav_os_misc(505)");

    // The static lock takes no pool memory.
    ASSERT_EQ(KWAV_OS_CriticalSection_Create(&lock, 1), KWAV_OK);
    // Free gets the same second argument as Create. The count staying at 2 shows that neither call
    // reached the callbacks.
    EXPECT_EQ(KWAV_OS_CriticalSection_Free(lock, 1), KWAV_OK);
    EXPECT_EQ(gCalls.size(), 2u);
}

TEST_F(OsPool, FailedPoolMemoryAnswersOutOfMemory)
{
    gFail = true;
    // Starts from a non-null pointer, so the null found afterwards must have been written by the
    // failing Create.
    KWAV_OS_CRITICALSECTION *lock = reinterpret_cast<KWAV_OS_CRITICALSECTION *>(&gCalls);
    EXPECT_EQ(KWAV_OS_CriticalSection_Create(&lock, 0), KWAV_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(lock, nullptr);
    KWAV_OS_SEMAPHORE sem = reinterpret_cast<KWAV_OS_SEMAPHORE>(&gCalls);
    EXPECT_EQ(KWAV_OS_Semaphore_Create(&sem), KWAV_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(sem, nullptr);
    gFail = false;
    ASSERT_EQ(KWAV_OS_Semaphore_Create(&sem), KWAV_OK);
    // The two refused requests are in gCalls as well, so the entry of interest is taken from the
    // back.
    EXPECT_EQ(gCalls.back().memtype, 0u);
    EXPECT_EQ(KWAV_OS_Semaphore_Free(sem), KWAV_OK);
    EXPECT_EQ(gCalls.back().kind, 'f');
}

} // namespace
