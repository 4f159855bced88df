// Event and parameter handle layouts, serial wrap and the limits they impose.
#include "system/kwav_eventhandle.h"

#include <gtest/gtest.h>

using namespace KWAV;

// From the top: one set bit, 7 bits of project, 12 of slot and 12 of serial. Project 1, slot 2,
// serial 3 gives 0x80000000 + 0x01000000 + 0x2000 + 3 = 0x81002003.
TEST(EventHandleLayout, PooledFieldsRoundTripAtTheirLimits)
{
    struct Case { uint32_t project, slot, serial, handle; };
    const Case cases[] = {
        { 0, 0, 1, 0x80000001u },
        { 1, 2, 3, 0x81002003u },
        { 127, 4095, 4095, 0xFFFFFFFFu },
    };
    for (const Case &c : cases)
    {
        uint32_t h = EventHandle::makePooled(c.project, c.slot, c.serial);
        EXPECT_EQ(h, c.handle);
        EXPECT_TRUE(EventHandle::isPooled(h));
        EventHandle::Pooled p = EventHandle::splitPooled(h);
        EXPECT_EQ(p.projectId, c.project);
        EXPECT_EQ(p.slot, c.slot);
        EXPECT_EQ(p.serial, c.serial);
    }
}

TEST(EventHandleLayout, TableAndParameterLayoutsAreShiftedByOne)
{
    // 13 bits of system id, 7 of instance and 11 of serial make 31, so even the largest values
    // leave the top bit clear, and that bit tells the layouts apart.
    uint32_t table = EventHandle::makeTable(8191, 127, 2047);
    EXPECT_EQ(table, 0x7FFFFFFFu);
    EXPECT_FALSE(EventHandle::isPooled(table));
    EventHandle::Table t = EventHandle::splitTable(EventHandle::makeTable(5, 3, 9));
    EXPECT_EQ(t.systemId, 5u);
    EXPECT_EQ(t.instanceIndex, 3u);
    EXPECT_EQ(t.serial, 9u);
    EXPECT_EQ(EventHandle::makeTable(5, 3, 9), (5u << 18) | (3u << 11) | 9u);

    // The extra four bits for the parameter leave eight for the serial, so 0x1FF is cut to 0xFF.
    // The fields fill all 32 bits.
    uint32_t parameter = EventHandle::makeParameter(5, 3, 15, 0x1FF);
    EXPECT_EQ(parameter, (5u << 19) | (3u << 12) | (15u << 8) | 0xFFu);
    EventHandle::Parameter p = EventHandle::splitParameter(EventHandle::makeParameter(8191, 127, 15, 0xAB));
    EXPECT_EQ(p.systemId, 8191u);
    EXPECT_EQ(p.instanceIndex, 127u);
    EXPECT_EQ(p.parameterIndex, 15u);
    EXPECT_EQ(p.serial8, 0xABu);
}

TEST(EventHandleLayout, SerialsWrapToOneNeverZero)
{
    EXPECT_EQ(EventHandle::nextSerial(0, false), 1u);
    EXPECT_EQ(EventHandle::nextSerial(2046, false), 2047u);
    EXPECT_EQ(EventHandle::nextSerial(2047, false), 1u);
    EXPECT_EQ(EventHandle::nextSerial(2047, true), 2048u);
    EXPECT_EQ(EventHandle::nextSerial(4095, true), 1u);
    uint32_t serial = 0;
    // Starting from 0, 2047 steps reach 2047, and the next one returns to 1.
    for (int i = 0; i < 2047; i++)
        serial = EventHandle::nextSerial(serial, false);
    EXPECT_EQ(serial, 2047u);
    EXPECT_EQ(EventHandle::nextSerial(serial, false), 1u);
}
