// A load's file slot: the reader publishes the file it reads and clears the
// slot before it closes and frees the file; a canceller on another thread
// never reaches a file that is closed or freed (AddressSanitizer and
// ThreadSanitizer would see it).
#include "kwav_file_memory.h"
#include "kwav_fileslot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace KWAV;

namespace
{

TEST(FileSlotStress, CancelNeverReachesAClosedFile)
{
    std::vector<uint8_t> data(4096, 0x5a);
    File *slot = nullptr;
    std::atomic<bool> done{false};
    std::atomic<int> cancels{0};
    std::thread canceller([&] {
        while (!done.load())
        {
            FileSlot_Cancel(&slot);
            cancels.fetch_add(1);
        }
    });
    while (cancels.load() == 0)
        std::this_thread::yield();
    int reads = 0;
    for (int i = 0; i < 3000; i++)
    {
        MemoryFile *file = new MemoryFile();
        ASSERT_EQ(KWAV_OK, file->init(nullptr, 0, 0));
        ASSERT_EQ(KWAV_OK, file->open(data.data(), unsigned(data.size()), false, nullptr));
        FileSlot_Publish(&slot, file);
        uint8_t buffer[64];
        unsigned int got = 0;
        if (file->read(buffer, 1, sizeof(buffer), &got) == KWAV_OK)
            reads++;
        FileSlot_Clear(&slot);
        file->close();
        delete file;
    }
    done.store(true);
    canceller.join();
    EXPECT_EQ(nullptr, FileSlot_Peek(&slot));
    EXPECT_GT(cancels.load(), 0);
    EXPECT_GE(reads, 0);
    EXPECT_EQ(KWAV_OK, FileSlot_Cancel(nullptr)); // no slot: nothing to do
}

} // namespace
