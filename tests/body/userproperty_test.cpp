// User properties: the record of the project file, copies and the log lines
// of a failed read.
#include "body_records.h"
#include "event_test_support.h"
#include "project/kwav_userproperty.h"

#include <gtest/gtest.h>

#include <new>
#include <string.h>

using namespace KWAV;
using BodyTest::Bytes;
using BodyTest::RecordFile;

namespace
{

// Writes user property records byte by byte, loads them through UserProperty and checks values,
// copies, results and log lines. A record is a length-prefixed name, a type, and a value whose
// form depends on the type. Properties are built in evAlloc memory, so each ends with release
// instead of delete, after a failed load too.
UserProperty *newProperty()
{
    return new (evAlloc(sizeof(UserProperty), "test", 1)) UserProperty();
}

} // namespace

TEST(UserProperty, RecordsOfEachTypeReadBackAndEndWhereTheyShould)
{
    EventTest::SystemFixture fixture;
    Bytes b;
    b.name("count").u32(0).u32(0xFFFFFFF9u);         // -7
    b.name("gain").u32(1).f32(1.5f);
    b.name("label").u32(2).name("abc");
    b.name("empty").u32(2).name("");
    b.name("odd").u32(3);                              // ends after its type
    // Type 3 has no value, so load must stop right after the type; reading this marker back shows
    // that it took neither too much nor too little.
    b.u32(0xA5A5A5A5u);                                // the next field
    RecordFile f(b);
    const char *names[] = { "count", "gain", "label", "empty", "odd" };
    UserProperty *p[5];
    for (int i = 0; i < 5; i++)
    {
        p[i] = newProperty();
        // The loads share one file position, so a record that ends in the wrong place would spoil
        // the ones after it.
        ASSERT_EQ(KWAV_OK, p[i]->load(&f.file, 0x170000, nullptr)) << i;
        EXPECT_STREQ(names[i], p[i]->getName());
    }
    int32_t asInt = 0;
    p[0]->getValue(&asInt);
    EXPECT_EQ(-7, asInt);
    float asFloat = 0;
    p[1]->getValue(&asFloat);
    EXPECT_EQ(1.5f, asFloat); // bit-exact
    char *text = nullptr;
    p[2]->getValue(&text);
    EXPECT_STREQ("abc", text);
    p[3]->getValue(&text);
    EXPECT_STREQ("", text);
    EXPECT_EQ(3u, p[4]->getType());
    uint32_t next = 0;
    ASSERT_EQ(KWAV_OK, f.file.readU32(&next));
    EXPECT_EQ(0xA5A5A5A5u, next);

    UserProperty *copy = newProperty();
    ASSERT_EQ(KWAV_OK, copy->copy(p[2]));
    EXPECT_NE(p[2]->getString(), copy->getString());
    // The sources go first, so the copy's text can be read below only if it has its own storage.
    for (UserProperty *q : p)
        q->release(nullptr);
    EXPECT_STREQ("abc", copy->getString()); // independent of its source
    copy->release(nullptr);
}

TEST(UserProperty, BadRecordsAnswerWithTheFilesResultOrBadData)
{
    EventTest::SystemFixture fixture;
    struct Case
    {
        const char *what;
        Bytes bytes;
        KWAV_RESULT result;
        const char *log;
    };
    // A name cut short is bad data: the first case promises 6 bytes and has 2. A type or number
    // that is missing or cut short gives the end-of-file result instead.
    Case cases[] = {
        { "ends inside the name", Bytes().u32(6).raw("ab", 2), KWAV_ERR_BAD_DATA, "file->read 58" },
        { "name without NUL", Bytes().u32(3).raw("abc", 3).u32(0).u32(1), KWAV_ERR_BAD_DATA, "file->read 58" },
        { "zero-length name", Bytes().u32(0).u32(0), KWAV_ERR_BAD_DATA, "file->read 58" },
        { "huge name", Bytes().u32(0xFFFFFFFFu).u32(0), KWAV_ERR_BAD_DATA, "file->read 58" },
        { "no type", Bytes().name("x"), KWAV_ERR_END_OF_FILE, "file->read 59" },
        { "short value", Bytes().name("x").u32(0).u16(1), KWAV_ERR_END_OF_FILE, "file->read 60" },
        { "huge string", Bytes().name("x").u32(2).u32(1u << 30), KWAV_ERR_BAD_DATA, "file->read 63" },
    };
    for (Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        EventTest::LogCapture log;
        RecordFile f(c.bytes);
        UserProperty *p = newProperty();
        EXPECT_EQ(c.result, p->load(&f.file, 0x170000, nullptr));
        EXPECT_TRUE(log.contains(c.log));
        p->release(nullptr);
    }
}
