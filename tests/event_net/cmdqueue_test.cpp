// The command ring: lengths, wrapping, and the framing of commands by the
// two length bytes of their headers, including at the ring's end.
#include "kwav_event_net_cmdqueue.h"
#include "kwav_event_net_packet.h"

#include <gtest/gtest.h>

#include <vector>

using namespace KWAV;

namespace
{

// A command of the given length whose bytes after the header count up, so
// a torn copy shows.
std::vector<uint8_t> command(uint32_t length, uint32_t lengthField)
{
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; i++)
        bytes[i] = (uint8_t)(i * 7 + 3);
    Net::put32(bytes.data(), lengthField);
    return bytes;
}
std::vector<uint8_t> command(uint32_t length) { return command(length, length); }

} // namespace

TEST(NetCmdQueue, ANewRingHoldsOneByteLessThanItsSize)
{
    NetCmdQueue q;
    ASSERT_TRUE(q.init(Net::QUEUE_SIZE));
    EXPECT_EQ(q.getLengthUsed(), 0u);
    EXPECT_EQ(q.getLengthFree(), 32767u);
    std::vector<uint8_t> big(32768, 1);
    EXPECT_FALSE(q.pushCmd(big.data(), 32768));
    EXPECT_TRUE(q.isEmpty());
    EXPECT_TRUE(q.pushCmd(big.data(), 32767));
    EXPECT_EQ(q.getLengthFree(), 0u);
    EXPECT_FALSE(q.useBytes(1));
    EXPECT_TRUE(q.freeBytes(32767));
    EXPECT_FALSE(q.freeBytes(1));
}

TEST(NetCmdQueue, FramesCommandsByTheirLengthFieldWhereverTheyLie)
{
    struct Case
    {
        const char *what;
        uint32_t start;                 // where read and write stand before the case
        std::vector<uint32_t> lengths;  // whole commands pushed
        uint32_t partial;               // then this many bytes of one more 40-byte command
        uint32_t lengthField;           // the length field of the partial or first command when not 0
        uint32_t commands;              // complete commands counted
        int32_t firstLength;            // getCmdLength at read
        bool malformed;
    } cases[] = {
        { "one command", 0, { 40 }, 0, 0, 1, 40, false },
        { "ten bytes of a header", 0, {}, 10, 0, 0, 0, false },
        { "39 of 40 bytes", 0, {}, 39, 0, 0, 0, false },
        { "two and the start of a third", 0, { 40, 24 }, 5, 0, 2, 40, false },
        { "straddles the end", 32768 - 30, { 100 }, 0, 0, 1, 100, false },
        { "length bytes straddle the end", 32767, { 60, 24 }, 0, 0, 2, 60, false },
        { "largest command", 1000, { 31744 }, 0, 0, 1, 31744, false },
        { "length 0", 0, {}, 40, 0x10000000, 0, NetCmdQueue::MALFORMED, true },
        { "length 23", 0, {}, 40, 23, 0, NetCmdQueue::MALFORMED, true },
        { "length 31745", 0, {}, 40, 31745, 0, NetCmdQueue::MALFORMED, true },
        { "upper bytes set", 0, {}, 40, 0x00010018, 0, NetCmdQueue::MALFORMED, true },
        { "malformed behind a good one", 0, { 40 }, 30, 23, 1, 40, true },
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        NetCmdQueue q;
        ASSERT_TRUE(q.init(Net::QUEUE_SIZE));
        std::vector<uint8_t> filler(c.start, 0);
        ASSERT_TRUE(q.pushCmd(filler.data(), c.start));
        ASSERT_TRUE(q.freeBytes(c.start));
        std::vector<std::vector<uint8_t>> pushed;
        for (uint32_t length : c.lengths)
        {
            pushed.push_back(command(length));
            ASSERT_TRUE(q.pushCmd(pushed.back().data(), length));
        }
        if (c.partial)
        {
            uint32_t field = c.lengthField ? (c.lengthField == 0x10000000 ? 0 : c.lengthField) : 40;
            std::vector<uint8_t> part = command(40, field);
            ASSERT_TRUE(q.pushCmd(part.data(), c.partial));
        }
        bool malformed = false;
        EXPECT_EQ(q.getNumCmds(&malformed), c.commands);
        EXPECT_EQ(malformed, c.malformed);
        EXPECT_EQ(q.getCmdLength(q.getReadOffset()), c.firstLength);
        // Every complete command comes back intact.
        for (const std::vector<uint8_t> &expected : pushed)
        {
            std::vector<uint8_t> out(Net::MAX_CMD_SIZE);
            ASSERT_EQ(q.popCmd(out.data(), (uint32_t)out.size()), 1);
            out.resize(expected.size());
            EXPECT_EQ(out, expected);
        }
    }
}

TEST(NetCmdQueue, APopIntoASmallBufferKeepsTheCommandAndANullBufferDropsIt)
{
    NetCmdQueue q;
    ASSERT_TRUE(q.init(Net::QUEUE_SIZE));
    std::vector<uint8_t> a = command(40), b = command(24);
    ASSERT_TRUE(q.pushCmd(a.data(), 40));
    ASSERT_TRUE(q.pushCmd(b.data(), 24));
    uint8_t small[39];
    EXPECT_EQ(q.popCmd(small, sizeof(small)), 0);
    EXPECT_EQ(q.getNumCmds(), 2u);
    EXPECT_EQ(q.popCmd(nullptr, 0), 1);
    EXPECT_EQ(q.getNumCmds(), 1u);
    EXPECT_EQ(q.getCmdLength(q.getReadOffset()), 24);
    EXPECT_EQ(q.popCmd(nullptr, 0), 1);
    EXPECT_EQ(q.popCmd(nullptr, 0), 0);
}
