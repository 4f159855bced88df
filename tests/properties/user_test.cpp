// User properties of a complex event from index 53 on: by index and by
// name, of each type, the template's and an instance's own copies, and the
// property count, in memory and from a project file.
#include "event_test_support.h"
#include "kwe_writer_complex.h"
#include "play_fixture.h"
#include "event/kwav_eventi.h"
#include "impl/kwav_eventimpl_complex.h"
#include "project/kwav_userproperty.h"
#include "system/kwav_eventsystemi.h"

#include <gtest/gtest.h>

#include <math.h>
#include <new>
#include <string>

using namespace KWAV;

namespace
{

// Builds a property that is not yet in any list. The object is constructed in evAlloc memory and
// the name is an evStrDup copy; the caller still has to set the value and link it with addBefore.
UserProperty *property(const char *name, uint32_t type)
{
    UserProperty *p = new (evAlloc(sizeof(UserProperty), "test", 1)) UserProperty();
    p->m_name = evStrDup(name, "test", 2);
    p->mType = type;
    return p;
}

// A complex template with three user properties ("Count" = 7, "Gain" =
// 0.5, "Surface" = "wood") and one instance with its own copies, as
// instancing leaves them.
class UserProperties : public ::testing::Test
{
protected:
    // Builds the template and instance pair by hand, without a project file. The parent link and
    // the property copies that normal instancing would provide are made here, and the tests rely
    // on both.
    void SetUp() override
    {
        ASSERT_EQ(f.init(), KWAV_OK);
        ASSERT_EQ(f.es->createEvent(EVENT_RECORDS_FOR_TEMPLATE, KWAV_EVENTDEF_COMPLEX, nullptr, &tmpl), KWAV_OK);
        ASSERT_EQ(f.es->createEvent(EVENT_RECORDS_FOR_INSTANCE, KWAV_EVENTDEF_COMPLEX, nullptr, &inst), KWAV_OK);
        tmpl->setDefinitionFlags(KWAV_EVENTDEF_COMPLEX);
        inst->setDefinitionFlags(KWAV_EVENTDEF_COMPLEX);
        // Calls made on inst with the flag off find the template through this link.
        inst->getInstanceData()->parent = tmpl;
        fill(tmpl);
        // The list is circular and its head carries no property, so the walk starts after the head
        // and ends on returning to it. An empty list gives no rounds.
        for (LinkedListNode *n = head(tmpl)->getNext(); n != head(tmpl); n = n->getNext())
        {
            UserProperty *copy = new (evAlloc(sizeof(UserProperty), "test", 3)) UserProperty();
            ASSERT_EQ(copy->copy(UserProperty::fromNode(n)), KWAV_OK);
            // Inserting before the head of a circular list appends at the end, so the copies keep
            // the template's order and indices 53 to 55 mean the same property on both events.
            copy->addBefore(head(inst));
        }
    }
    // The instance goes first because it points to its parent. Both are released while the system
    // in f still exists, as members are destroyed after TearDown.
    void TearDown() override
    {
        inst->release(nullptr, true, true);
        tmpl->release(nullptr, true, true);
    }
    // The cast is unchecked and valid only for events created with KWAV_EVENTDEF_COMPLEX, as both
    // are here.
    static LinkedListNode *head(EventI *e)
    {
        return static_cast<EventImplComplex *>(e->getEventImpl())->getUserPropertyHead();
    }
    // The order of linking sets the indices: Count becomes 53, Gain 54 and Surface 55.
    static void fill(EventI *e)
    {
        UserProperty *count = property("Count", USERPROPERTY_INT);
        count->m_value.bits = 7;
        UserProperty *gain = property("Gain", USERPROPERTY_FLOAT);
        float half = 0.5f;
        // The float's four bytes are copied as they are; assigning 0.5 to an integer would convert
        // it to 0.
        memcpy(&gain->m_value.bits, &half, 4);
        UserProperty *surface = property("Surface", USERPROPERTY_STRING);
        surface->m_value.text = evStrDup("wood", "test", 4);
        count->addBefore(head(e));
        gain->addBefore(head(e));
        surface->addBefore(head(e));
    }

    EventTest::SystemFixture f;
    EventI *tmpl = nullptr;
    EventI *inst = nullptr;
};

} // namespace

// Values written by name are read by index and the other way round, which shows that both routes
// reach the same property.
TEST_F(UserProperties, EachTypeReadsAndWritesByIndexAndByName)
{
    int32_t count = 0;
    float gain = 0;
    const char *surface = nullptr;
    ASSERT_EQ(inst->getPropertyByIndex(53, &count, true), KWAV_OK);
    ASSERT_EQ(inst->getPropertyByIndex(54, &gain, true), KWAV_OK);
    ASSERT_EQ(inst->getPropertyByIndex(55, &surface, true), KWAV_OK);
    EXPECT_EQ(count, 7);
    EXPECT_FLOAT_EQ(gain, 0.5f);
    EXPECT_STREQ(surface, "wood");

    int32_t nine = 9;
    float quarter = 0.25f;
    ASSERT_EQ(inst->setProperty("count", &nine, true), KWAV_OK) << "names match ignoring case";
    ASSERT_EQ(inst->setPropertyByIndex(54, &quarter, true), KWAV_OK);
    ASSERT_EQ(inst->getProperty("COUNT", &count, true), KWAV_OK);
    ASSERT_EQ(inst->getProperty("Gain", &gain, true), KWAV_OK);
    EXPECT_EQ(count, 9);
    EXPECT_FLOAT_EQ(gain, 0.25f);

    // The text is copied: the caller's buffer may change or go.
    char buffer[16];
    strcpy(buffer, "gravel");
    // A string property is written through the address of a char pointer. text keeps pointing at
    // buffer, so the later write of "sand" can pass it again unchanged.
    const char *text = buffer;
    ASSERT_EQ(inst->setProperty("Surface", &text, true), KWAV_OK);
    // The new text has the same length as "gravel", so a property that had kept the pointer would
    // now read as "XXXXXX".
    strcpy(buffer, "XXXXXX");
    ASSERT_EQ(inst->getPropertyByIndex(55, &surface, true), KWAV_OK);
    EXPECT_STREQ(surface, "gravel");
    EXPECT_NE(surface, buffer);
    strcpy(buffer, "sand");
    ASSERT_EQ(inst->setPropertyByIndex(55, &text, true), KWAV_OK);
    ASSERT_EQ(inst->getProperty("surface", &surface, true), KWAV_OK);
    EXPECT_STREQ(surface, "sand");
}

// A user property written with the flag off changes the template alone. This differs from a
// built-in property such as the volume, whose template-wide write also reaches the instances.
TEST_F(UserProperties, TheFlagChoosesTheTemplatesOrTheInstancesOwnValue)
{
    int32_t five = 5, value = 0;
    ASSERT_EQ(inst->setPropertyByIndex(53, &five, false), KWAV_OK);
    ASSERT_EQ(tmpl->getPropertyByIndex(53, &value, true), KWAV_OK);
    EXPECT_EQ(value, 5) << "the template's property";
    ASSERT_EQ(inst->getPropertyByIndex(53, &value, true), KWAV_OK);
    EXPECT_EQ(value, 7) << "the instance keeps its own";
    ASSERT_EQ(inst->getPropertyByIndex(53, &value, false), KWAV_OK);
    EXPECT_EQ(value, 5);
}

TEST_F(UserProperties, CountInfoAndBadInput)
{
    int count = 0;
    ASSERT_EQ(inst->getNumProperties(&count), KWAV_OK);
    // The 53 built-in properties plus the three user ones.
    EXPECT_EQ(count, 56);

    int index = 54;
    char *name = nullptr;
    KWAV_EVENTPROPERTY_TYPE type = KWAV_EVENTPROPERTY_TYPE_STRING;
    // With a null name, index is the input: the call looks up 54 and fills in name and type.
    ASSERT_EQ(inst->getPropertyInfo(&index, &name, &type), KWAV_OK);
    EXPECT_STREQ(name, "Gain");
    EXPECT_EQ(type, KWAV_EVENTPROPERTY_TYPE_FLOAT);
    char surface[] = "surface";
    name = surface;
    // With a name given, the name decides and index becomes an output: it goes in as 54 and comes
    // back as 55. A null type pointer is accepted.
    ASSERT_EQ(inst->getPropertyInfo(&index, &name, nullptr), KWAV_OK);
    EXPECT_EQ(index, 55);
    index = 10;
    name = nullptr;
    EXPECT_EQ(inst->getPropertyInfo(&index, &name, &type), KWAV_ERR_BAD_ARGUMENT);
    char unknown[] = "Missing";
    name = unknown;
    // An unknown name is a bad argument here, while getProperty and setProperty report it as a
    // missing item.
    EXPECT_EQ(inst->getPropertyInfo(&index, &name, &type), KWAV_ERR_BAD_ARGUMENT);

    // Created after the getPropertyInfo refusals, so those are not part of the count checked
    // below.
    EventTest::LogCapture log;
    int32_t v = 1;
    EXPECT_EQ(inst->setPropertyByIndex(56, &v, true), KWAV_ERR_NO_SUCH_ITEM) << "past the count";
    EXPECT_EQ(inst->getPropertyByIndex(56, &v, true), KWAV_ERR_NO_SUCH_ITEM);
    EXPECT_EQ(inst->setProperty("Missing", &v, true), KWAV_ERR_NO_SUCH_ITEM);
    EXPECT_EQ(inst->getProperty("Missing", &v, false), KWAV_ERR_NO_SUCH_ITEM);
    EXPECT_EQ(inst->getProperty("Gain", nullptr, true), KWAV_ERR_BAD_ARGUMENT);
    float nan = NAN, inf = INFINITY;
    EXPECT_EQ(inst->setProperty("Gain", &nan, true), KWAV_ERR_BAD_FLOAT);
    EXPECT_EQ(inst->setPropertyByIndex(54, &inf, true), KWAV_ERR_BAD_FLOAT);
    // A string property given no string.
    const char *none = nullptr;
    EXPECT_EQ(inst->setProperty("Surface", &none, true), KWAV_ERR_BAD_ARGUMENT);
    // Eight calls were refused since the capture began, and each must have left at least one line.
    EXPECT_GE(log.lines().size(), 8u);

    // The instance must still hold its first values after the refused writes to Gain and Surface.
    float gain = 0;
    const char *text = nullptr;
    ASSERT_EQ(inst->getProperty("Gain", &gain, true), KWAV_OK);
    EXPECT_FLOAT_EQ(gain, 0.5f);
    ASSERT_EQ(inst->getProperty("Surface", &text, true), KWAV_OK);
    EXPECT_STREQ(text, "wood");
}

// The same read from a project file, through the Event facade: the user
// properties of a complex event as the design tool writes them.
TEST(LoadedUserProperties, AComplexEventsPropertiesReadAndWriteThroughItsHandle)
{
    using namespace KweTest;
    EventTest::SystemFixture f;
    ASSERT_EQ(f.init(), KWAV_OK);
    ComplexBodyDesc body;
    body.properties = { UserPropertyDesc::integer("Count", 7), UserPropertyDesc::real("Gain", 0.5f),
                        UserPropertyDesc::string("Surface", "wood") };
    // Declared at test scope, so this buffer outlives the unload at the end.
    std::vector<uint8_t> bytes;
    ASSERT_EQ(PlayTest::loadProject(f.sys, complexEventsProject({ body }, 0x450000), &bytes), KWAV_OK);
    Event *a = nullptr, *b = nullptr;
    ASSERT_EQ(f.sys->getEvent("game/sfx/event", 0, &a), KWAV_OK);
    // Asking twice for the same path yields two instances with separate property values, which the
    // Surface checks below depend on.
    ASSERT_EQ(f.sys->getEvent("game/sfx/event", 0, &b), KWAV_OK);
    int count = 0;
    ASSERT_EQ(a->getNumProperties(&count), KWAV_OK);
    EXPECT_EQ(count, 56);
    int32_t n = 0;
    float gain = 0;
    const char *surface = nullptr;
    ASSERT_EQ(a->getProperty("count", &n, true), KWAV_OK);
    ASSERT_EQ(a->getPropertyByIndex(54, &gain, true), KWAV_OK);
    ASSERT_EQ(a->getProperty("Surface", &surface, false), KWAV_OK);
    EXPECT_EQ(n, 7);
    EXPECT_FLOAT_EQ(gain, 0.5f);
    EXPECT_STREQ(surface, "wood");

    // One instance's own value, then the template's.
    std::string text = "stone";
    const char *p = text.c_str();
    ASSERT_EQ(a->setProperty("Surface", &p, true), KWAV_OK);
    // The replacement is as long as "stone", so it normally overwrites the characters p pointed to
    // and would expose a property that had kept the pointer.
    text = "XXXXX";
    ASSERT_EQ(a->getProperty("Surface", &surface, true), KWAV_OK);
    EXPECT_STREQ(surface, "stone");
    ASSERT_EQ(b->getProperty("Surface", &surface, true), KWAV_OK);
    EXPECT_STREQ(surface, "wood");
    int32_t twelve = 12;
    // The write goes through b and is read back through a: with the flag off, both reach the one
    // template they share.
    ASSERT_EQ(b->setPropertyByIndex(53, &twelve, false), KWAV_OK);
    ASSERT_EQ(a->getPropertyByIndex(53, &n, false), KWAV_OK);
    EXPECT_EQ(n, 12) << "the template's";
    ASSERT_EQ(a->getPropertyByIndex(53, &n, true), KWAV_OK);
    EXPECT_EQ(n, 7) << "the instance's own";
    int32_t kind = -1;
    ASSERT_EQ(a->getPropertyByIndex(KWAV_EVENTPROP_EVENT_KIND, &kind, true), KWAV_OK);
    // A complex event answers 1, where a simple one answers 0.
    EXPECT_EQ(kind, 1);
    int index = 0;
    char name[] = "gain";
    char *named = name;
    KWAV_EVENTPROPERTY_TYPE type = KWAV_EVENTPROPERTY_TYPE_INT;
    // The name is given, so the starting index 0 is ignored and overwritten; type starts as INT so
    // that the FLOAT result proves it was filled in.
    ASSERT_EQ(a->getPropertyInfo(&index, &named, &type), KWAV_OK);
    EXPECT_EQ(index, 54);
    EXPECT_EQ(type, KWAV_EVENTPROPERTY_TYPE_FLOAT);
    EXPECT_EQ(a->getProperty("Missing", &n, true), KWAV_ERR_NO_SUCH_ITEM);
    EXPECT_EQ(a->setPropertyByIndex(56, &n, true), KWAV_ERR_NO_SUCH_ITEM);
    f.sys->unload();
}
