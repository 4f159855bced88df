// Skips of the record reader: a count read from a file is unsigned, a seek
// moves by a signed amount; a skip of 2 GiB or more must still go forward.
#include <gtest/gtest.h>

#include <vector>

#include "kwav_file_memory.h"
#include "load/kwav_recordreader.h"

using namespace KWAV;

TEST(RecordSkip, SkipsOf2GiBOrMoreGoForwardToTheEnd)
{
    std::vector<uint8_t> data(100);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (uint8_t)i;
    struct
    {
        uint32_t skip;
        unsigned int position;
    } cases[] = {{0, 10}, {5, 15}, {0x7FFFFFFFu, 100}, {0x80000000u, 100}, {0xFFFFFFF6u, 100}, {0xFFFFFFFFu, 100}};
    for (auto &c : cases)
    {
        MemoryFile file;
        file.init(nullptr, 0, 0);
        ASSERT_EQ(KWAV_OK, file.open(data.data(), (unsigned int)data.size(), false, nullptr));
        uint8_t head[10];
        ASSERT_EQ(KWAV_OK, recordReadBytes(&file, head, sizeof(head)));
        EXPECT_EQ(KWAV_OK, recordSkip(&file, c.skip)) << c.skip;
        unsigned int position = 0;
        file.tell(&position);
        EXPECT_EQ(c.position, position) << c.skip;
        uint8_t next = 0;
        if (c.position < data.size())
        {
            ASSERT_EQ(KWAV_OK, recordReadBytes(&file, &next, 1));
            EXPECT_EQ(data[c.position], next);
        }
        else
        {
            EXPECT_EQ(KWAV_ERR_END_OF_FILE, recordReadBytes(&file, &next, 1)) << c.skip;
        }
        file.close();
    }
}
