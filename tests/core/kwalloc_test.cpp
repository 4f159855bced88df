// The block allocator over a caller block: filled, fragmented and freed
// against a simple model of the live blocks; nothing is ever handed out
// outside the block, and freed neighbours merge back.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "kwalloc/kwalloc.h"

using namespace KWAV;

namespace
{

// A caller block with guard bytes on both sides that must never change.
class GuardedBlock
{
public:
    explicit GuardedBlock(size_t length, size_t offset = 0) : mStorage(length + 2 * kGuard + offset, 0xA5)
    {
        mBlock = mStorage.data() + kGuard + offset;
        mLength = length;
    }
    unsigned char *data() { return mBlock; }
    size_t length() const { return mLength; }
    bool guardsIntact() const
    {
        for (const unsigned char *p = mStorage.data(); p < mBlock; ++p)
        {
            if (*p != 0xA5)
                return false;
        }
        for (const unsigned char *p = mBlock + mLength; p < mStorage.data() + mStorage.size(); ++p)
        {
            if (*p != 0xA5)
                return false;
        }
        return true;
    }
    bool inside(const void *p, size_t n) const
    {
        const unsigned char *c = static_cast<const unsigned char *>(p);
        return c >= mBlock && c + n <= mBlock + mLength;
    }

private:
    static const size_t        kGuard = 64;
    std::vector<unsigned char> mStorage;
    unsigned char             *mBlock;
    size_t                     mLength;
};

struct Live
{
    size_t        size;
    unsigned char fill;
};

// Every live block lies inside the caller block, keeps its fill, and no two
// overlap.
void checkLive(const GuardedBlock &block, const std::map<unsigned char *, Live> &live)
{
    const unsigned char *end = nullptr;
    for (const auto &entry : live)
    {
        ASSERT_TRUE(block.inside(entry.first, kwallocUsableSize(entry.first)));
        ASSERT_GE(kwallocUsableSize(entry.first), entry.second.size);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(entry.first) % 16, 0u);
        if (end)
        {
            ASSERT_GE(entry.first, end) << "blocks overlap";
        }
        end = entry.first + kwallocUsableSize(entry.first);
        for (size_t i = 0; i < entry.second.size; ++i)
            ASSERT_EQ(entry.first[i], entry.second.fill);
    }
}

} // namespace

TEST(Kwalloc, CreateNeedsRoomForItsRecordAndOneChunk)
{
    GuardedBlock tiny(256);
    EXPECT_EQ(kwallocCreate(nullptr, 4096, nullptr), nullptr);
    EXPECT_EQ(kwallocCreate(tiny.data(), tiny.length(), nullptr), nullptr);
    EXPECT_EQ(kwallocCreate(tiny.data(), 0, nullptr), nullptr);
    EXPECT_TRUE(tiny.guardsIntact());

    GuardedBlock block(8192, 3); // an odd start
    KwallocParams params = {};
    KwallocSpace *space = kwallocCreate(block.data(), block.length(), &params);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(params.initialised, 1u);
    EXPECT_EQ(params.alignment, 16u);
    KwallocStats stats;
    ASSERT_TRUE(kwallocCheck(space, &stats));
    EXPECT_EQ(stats.usedChunks, 0u);
    EXPECT_EQ(stats.freeBytes, stats.capacity);

    // Too much, and sizes that would wrap, fail cleanly.
    EXPECT_EQ(kwallocMalloc(space, 8192), nullptr);
    EXPECT_EQ(kwallocMalloc(space, SIZE_MAX), nullptr);
    EXPECT_EQ(kwallocMalloc(space, SIZE_MAX - 7), nullptr);
    void *zero = kwallocMalloc(space, 0);
    ASSERT_NE(zero, nullptr);
    EXPECT_GE(kwallocUsableSize(zero), 1u);
    kwallocFree(space, zero);
    kwallocFree(space, zero);    // a second free is ignored
    kwallocFree(space, nullptr); // and null
    ASSERT_TRUE(kwallocCheck(space, &stats));
    EXPECT_EQ(stats.usedChunks, 0u);
    EXPECT_TRUE(block.guardsIntact());
}

TEST(Kwalloc, FillFragmentAndFreeAgainstAModel)
{
    GuardedBlock block(256 * 1024, 8);
    KwallocSpace *space = kwallocCreate(block.data(), block.length(), nullptr);
    ASSERT_NE(space, nullptr);
    KwallocStats fresh;
    ASSERT_TRUE(kwallocCheck(space, &fresh));

    std::map<unsigned char *, Live> live;
    std::mt19937 rng(1234);
    unsigned char fill = 1;
    auto allocate = [&](size_t size) {
        unsigned char *p = static_cast<unsigned char *>(kwallocMalloc(space, size));
        if (p)
        {
            std::memset(p, fill, size);
            live[p] = Live{size, fill++};
        }
        return p;
    };

    // Fill with small blocks until the block is full.
    while (allocate(16 + rng() % 241))
    {
    }
    ASSERT_GT(live.size(), 500u);
    checkLive(block, live);
    KwallocStats full;
    ASSERT_TRUE(kwallocCheck(space, &full));
    EXPECT_LT(full.freeBytes, 512u);

    // Fragment: free every other block; the holes do not merge.
    bool odd = false;
    size_t freed = 0;
    for (auto it = live.begin(); it != live.end();)
    {
        if ((odd = !odd))
        {
            ++freed;
            kwallocFree(space, it->first);
            it = live.erase(it);
        }
        else
            ++it;
    }
    KwallocStats holes;
    ASSERT_TRUE(kwallocCheck(space, &holes));
    EXPECT_EQ(holes.cachedChunks, freed); // small frees wait in the caches
    kwallocConsolidate(space);
    ASSERT_TRUE(kwallocCheck(space, &holes));
    EXPECT_EQ(holes.cachedChunks, 0u);
    EXPECT_GT(holes.freeChunks, live.size() / 2);
    EXPECT_LT(holes.largestFree, 1024u);
    // A request larger than every hole fails although the free bytes add up.
    EXPECT_GT(holes.freeBytes, 16384u);
    EXPECT_EQ(kwallocMalloc(space, 4096), nullptr);

    // Random churn with reallocs, checked against the model each round.
    for (int step = 0; step < 4000; ++step)
    {
        int op = static_cast<int>(rng() % 3);
        if (op == 0 || live.empty())
            allocate(1 + rng() % 300);
        else
        {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            if (op == 1)
            {
                kwallocFree(space, it->first);
                live.erase(it);
            }
            else
            {
                size_t size = 1 + rng() % 600;
                Live old = it->second;
                unsigned char *q = static_cast<unsigned char *>(kwallocRealloc(space, it->first, size));
                if (!q)
                    continue; // the old block stays as it was
                size_t keep = std::min(old.size, size);
                for (size_t i = 0; i < keep; ++i)
                    ASSERT_EQ(q[i], old.fill) << step;
                live.erase(it);
                std::memset(q, old.fill, size);
                live[q] = Live{size, old.fill};
            }
        }
        if (step % 200 == 0)
        {
            checkLive(block, live);
            ASSERT_TRUE(kwallocCheck(space, nullptr)) << step;
        }
    }
    checkLive(block, live);

    // Free everything: the neighbours merge back into one free top.
    for (auto &entry : live)
        kwallocFree(space, entry.first);
    live.clear();
    kwallocConsolidate(space);
    KwallocStats empty;
    ASSERT_TRUE(kwallocCheck(space, &empty));
    EXPECT_EQ(empty.usedChunks, 0u);
    EXPECT_EQ(empty.freeChunks, 0u);
    EXPECT_EQ(empty.freeBytes, fresh.freeBytes);
    void *whole = kwallocMalloc(space, fresh.largestFree - 64);
    EXPECT_NE(whole, nullptr);
    EXPECT_TRUE(block.inside(whole, kwallocUsableSize(whole)));
    EXPECT_TRUE(block.guardsIntact());
}

TEST(Kwalloc, ReallocGrowsInPlaceShrinksAndMoves)
{
    GuardedBlock block(64 * 1024);
    KwallocSpace *space = kwallocCreate(block.data(), block.length(), nullptr);
    ASSERT_NE(space, nullptr);
    unsigned char *a = static_cast<unsigned char *>(kwallocMalloc(space, 100));
    std::memset(a, 1, 100);
    // Next to the top: grows in place.
    unsigned char *grown = static_cast<unsigned char *>(kwallocRealloc(space, a, 1000));
    EXPECT_EQ(grown, a);
    unsigned char *b = static_cast<unsigned char *>(kwallocMalloc(space, 100));
    std::memset(b, 2, 100);
    // Shrinking keeps the address and gives the tail back.
    EXPECT_EQ(kwallocRealloc(space, a, 50), a);
    EXPECT_LT(kwallocUsableSize(a), 100u);
    // The freed tail lies between a and b, so a grows into it again.
    EXPECT_EQ(kwallocRealloc(space, a, 500), a);
    // Wedged in by b: a larger size moves the block and keeps its bytes.
    unsigned char *moved = static_cast<unsigned char *>(kwallocRealloc(space, a, 5000));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(moved[i], 1);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(b[i], 2);
    // Too large: null, and the block is untouched.
    EXPECT_EQ(kwallocRealloc(space, moved, 1 << 20), nullptr);
    EXPECT_EQ(moved[0], 1);
    // The owner's bit travels with the block.
    kwallocSetUserFlag(b, true);
    unsigned char *b2 = static_cast<unsigned char *>(kwallocRealloc(space, b, 9000));
    EXPECT_TRUE(kwallocGetUserFlag(b2));
    EXPECT_TRUE(kwallocOwns(space, b2));
    EXPECT_FALSE(kwallocOwns(space, block.data() - 1));
    unsigned char *n = static_cast<unsigned char *>(kwallocRealloc(space, nullptr, 10));
    EXPECT_NE(n, nullptr);
    ASSERT_TRUE(kwallocCheck(space, nullptr));
    EXPECT_TRUE(block.guardsIntact());
}

TEST(Kwalloc, LargeAndSmallListsAreBothServed)
{
    GuardedBlock block(1024 * 1024);
    KwallocSpace *space = kwallocCreate(block.data(), block.length(), nullptr);
    ASSERT_NE(space, nullptr);
    // Holes of many sizes between pinned blocks, then requests that fit
    // only some of them: each must land in a hole that holds it.
    std::vector<void *> pins, holes;
    const size_t sizes[] = {40, 300, 1000, 1500, 3000, 9000, 20000, 70000};
    for (size_t size : sizes)
    {
        holes.push_back(kwallocMalloc(space, size));
        pins.push_back(kwallocMalloc(space, 16));
    }
    for (void *h : holes)
        kwallocFree(space, h);
    kwallocConsolidate(space);
    KwallocStats stats;
    ASSERT_TRUE(kwallocCheck(space, &stats));
    EXPECT_EQ(stats.freeChunks, 8u);
    for (size_t size : {8000, 1200, 35, 65000, 2500, 290})
    {
        void *p = kwallocMalloc(space, size);
        ASSERT_NE(p, nullptr) << size;
        ASSERT_LT(static_cast<char *>(p), static_cast<char *>(pins.back())) << "from a hole, not the top: " << size;
        ASSERT_TRUE(kwallocCheck(space, nullptr)) << size;
    }
    EXPECT_TRUE(block.guardsIntact());
}

TEST(Kwalloc, CachedSmallChunksAreMergedWhenNeeded)
{
    GuardedBlock block(32 * 1024);
    KwallocSpace *space = kwallocCreate(block.data(), block.length(), nullptr);
    ASSERT_NE(space, nullptr);
    KwallocStats fresh;
    ASSERT_TRUE(kwallocCheck(space, &fresh));
    // Fill the block with small chunks and free them all: they wait in the
    // caches, and the next small request of the same size reuses the last one.
    std::vector<void *> blocks;
    while (void *p = kwallocMalloc(space, 100))
        blocks.push_back(p);
    for (void *p : blocks)
        kwallocFree(space, p);
    KwallocStats cached;
    ASSERT_TRUE(kwallocCheck(space, &cached));
    EXPECT_EQ(cached.cachedChunks, blocks.size());
    EXPECT_EQ(kwallocMalloc(space, 100), blocks.back());
    kwallocFree(space, blocks.back());
    // A small request of another size finds no free list and no top: the
    // caches are merged and it is served.
    void *other = kwallocMalloc(space, 200);
    ASSERT_NE(other, nullptr);
    kwallocFree(space, other);
    // A large request merges everything first.
    void *large = kwallocMalloc(space, fresh.largestFree - 64);
    ASSERT_NE(large, nullptr);
    kwallocFree(space, large);
    ASSERT_TRUE(kwallocCheck(space, nullptr));
    EXPECT_TRUE(block.guardsIntact());
}

// The pool's one-call free: usable size and owner's bit in one word, and 0
// (nothing freed) for a block that is not live, small (cached) or large.
TEST(Kwalloc, FreeTellsSizeAndFlagOnceOnly)
{
    GuardedBlock block(64 * 1024);
    KwallocSpace *space = kwallocCreate(block.data(), block.length(), nullptr);
    ASSERT_NE(space, nullptr);
    for (size_t size : {size_t(1), size_t(100), size_t(5000)})
    {
        for (bool flag : {false, true})
        {
            size_t usable = 0;
            void *p = kwallocMallocEx(space, size, flag, &usable);
            ASSERT_NE(p, nullptr);
            EXPECT_GE(usable, size);
            uint64_t told = kwallocFreeEx(space, p);
            EXPECT_EQ(told & ~KWALLOC_FLAGGED, usable) << size;
            EXPECT_EQ((told & KWALLOC_FLAGGED) != 0, flag) << size;
            EXPECT_EQ(kwallocFreeEx(space, p), 0u) << size; // a second free finds no live block
        }
    }
    EXPECT_EQ(kwallocFreeEx(space, block.data()), 0u); // not a block at all
    ASSERT_TRUE(kwallocCheck(space, nullptr));
    EXPECT_TRUE(block.guardsIntact());
}
