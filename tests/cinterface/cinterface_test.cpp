// The C interface, from the family lists (c_families.h): every function is
// exported by name from its shared library; a null object is refused with 37
// before anything is read or written; the n-th function of an interface
// family reaches the n-th operation of its interface, with its flags turned
// into bool, its flag output filled only on success and its result handed
// back unchanged; and the event functions on real handles.
#include "c_families.h"
#include "c_header_table.h"
#include "event_test_support.h"
#include "kwe_writer.h"
#include "kwe_writer_body.h"
#include "kwe_writer_complex.h"
#include "kwe_writer_simple.h"

#include "kwav_event.hpp"

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

using namespace KWAV;

namespace
{

// The bytes every pointer argument of a call points at; no refused call may
// change them.
struct Guard
{
    alignas(16) unsigned char bytes[4096];
    Guard() { memset(bytes, 0xA5, sizeof bytes); }
    bool untouched() const
    {
        for (unsigned char b : bytes)
            if (b != 0xA5)
                return false;
        return true;
    }
};

// What a call is given: `flag` for every int argument (flags and plain ints
// alike), `flagOut` for the flag output, the guard for every other pointer,
// no callback, 1.5 for floats and 1 for the other numbers and enumerations.
struct Args
{
    Guard *guard;
    int flag;
    int *flagOut;
};

template <class T> T argument(char kind, const Args &a)
{
    if constexpr (std::is_same_v<T, int>)
        return a.flag;
    else if constexpr (std::is_same_v<T, int *>)
        return kind == 'o' ? a.flagOut : reinterpret_cast<int *>(a.guard->bytes);
    else if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>)
        return nullptr;
    else if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(a.guard->bytes);
    else if constexpr (std::is_floating_point_v<T>)
        return T(1.5);
    else
        return static_cast<T>(1);
}

struct CFunction
{
    std::string family, method, kinds;
    int index = 0;              // position in its family
    bool kindsFitTypes = false; // one kind per argument, 'f' on an int, 'o' on an int*
    // Per argument: its place among the integer-class arguments after the
    // object, -1 for a float.
    std::vector<int> intRegister;
    std::function<KWAV_RESULT(void *object, const Args &)> call;
};

template <class O, class... A, size_t... I>
KWAV_RESULT callWith(KWAV_RESULT (*f)(O *, A...), void *object, const std::string &kinds, const Args &a,
                     std::index_sequence<I...>)
{
    return f(static_cast<O *>(object), argument<A>(kinds[I], a)...);
}

template <class O, class... A>
CFunction describe(const char *family, const char *method, const char *kinds, KWAV_RESULT (*f)(O *, A...))
{
    CFunction c;
    c.family = family;
    c.method = method;
    c.kinds = kinds;
    const bool isInt[] = { std::is_same_v<A, int>..., false };
    const bool isIntPointer[] = { std::is_same_v<A, int *>..., false };
    const bool isFloat[] = { std::is_floating_point_v<A>..., false };
    c.kindsFitTypes = c.kinds.size() == sizeof...(A);
    c.kinds.resize(sizeof...(A), '.');
    int reg = 0;
    for (size_t i = 0; i < sizeof...(A); i++)
    {
        if ((c.kinds[i] == 'f' && !isInt[i]) || (c.kinds[i] == 'o' && !isIntPointer[i]))
            c.kindsFitTypes = false;
        c.intRegister.push_back(isFloat[i] ? -1 : reg++);
    }
    const std::string padded = c.kinds;
    c.call = [f, padded](void *object, const Args &a) {
        return callWith(f, object, padded, a, std::index_sequence_for<A...>());
    };
    return c;
}

std::vector<CFunction> families()
{
#define KWAV_DESCRIBE(family, method, kinds) describe(#family, #method, kinds, &KWAV_##family##_##method),
    std::vector<CFunction> all = { KWAV_C_FAMILIES(KWAV_DESCRIBE) };
#undef KWAV_DESCRIBE
    std::map<std::string, int> next;
    for (CFunction &c : all)
        c.index = next[c.family]++;
    return all;
}

// ---- a stand-in object for the abstract interfaces ----------------------
//
// Its virtual table holds operations that record which slot was called and
// the first six integer-class arguments, the object included: the x86-64
// System V calling convention passes them in registers in order, floats
// apart, so one signature reads them for every operation. An operation fills
// the bool output it is told of and answers 1000 + its slot unless told
// otherwise.
struct Probe
{
    int calls = 0;
    int slot = -1;
    uintptr_t regs[6] = {};
    int flagRegister = -1; // argument register of the bool* to fill, -1 none
    bool flagValue = false;
    int answer = -1;       // -1: 1000 + slot
};
Probe gProbe;

template <size_t N>
KWAV_RESULT operation(uintptr_t self, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e)
{
    const uintptr_t regs[6] = { self, a, b, c, d, e };
    gProbe.calls++;
    gProbe.slot = (int)N;
    memcpy(gProbe.regs, regs, sizeof regs);
    if (gProbe.flagRegister >= 0 && regs[1 + gProbe.flagRegister])
        *reinterpret_cast<bool *>(regs[1 + gProbe.flagRegister]) = gProbe.flagValue;
    return (KWAV_RESULT)(gProbe.answer >= 0 ? gProbe.answer : 1000 + (int)N);
}

const size_t SLOTS = 32;

struct StandIn
{
    // The layout of a virtual table: offset to the top, type, operations;
    // the object's first word points at the operations.
    struct Table
    {
        ptrdiff_t offsetToTop;
        const std::type_info *type;
        void *slots[SLOTS];
    };

    template <size_t... I> StandIn(const std::type_info &type, std::index_sequence<I...>)
        : table{ 0, &type, { reinterpret_cast<void *>(&operation<I>)... } }, vptr(table.slots)
    {
    }
    explicit StandIn(const std::type_info &type) : StandIn(type, std::make_index_sequence<SLOTS>()) {}
    void *object() { return &vptr; }

    Table table;
    void **vptr;
};

// The families whose object is an abstract interface.
const std::map<std::string, const std::type_info *> INTERFACES = {
    { "EventProject", &typeid(EventProject) },       { "EventGroup", &typeid(EventGroup) },
    { "EventCategory", &typeid(EventCategory) },     { "EventReverb", &typeid(EventReverb) },
    { "EventQueue", &typeid(EventQueue) },           { "EventQueueEntry", &typeid(EventQueueEntry) },
    { "MusicSystem", &typeid(MusicSystem) },         { "MusicPrompt", &typeid(MusicPrompt) },
};

std::string where(const CFunction &c) { return "KWAV_" + c.family + "_" + c.method; }

// Defined symbols of a shared library's dynamic symbol table.
std::set<std::string> exportedFunctions(const char *library)
{
    std::set<std::string> names;
    FILE *nm = popen((std::string("nm -D --defined-only ") + library).c_str(), "r");
    if (!nm)
        return names;
    char line[1024];
    while (fgets(line, sizeof line, nm))
    {
        char address[64], type[8], name[900];
        if (sscanf(line, "%63s %7s %899s", address, type, name) == 3 && type[0] == 'T')
            names.insert(name);
    }
    pclose(nm);
    return names;
}

} // namespace

TEST(CInterface, TheListsHoldEveryFunctionOfEachFamilyAndTheHeaderDeclaresThemForC)
{
    std::map<std::string, int> counts;
    for (const CFunction &c : families())
    {
        counts[c.family]++;
        EXPECT_TRUE(c.kindsFitTypes) << where(c) << ": kinds \"" << c.kinds << "\" against its arguments";
    }
    const std::map<std::string, int> expected = {
        { "EventSystem", 46 }, { "EventProject", 14 }, { "EventGroup", 18 },      { "EventCategory", 20 },
        { "Event", 35 },       { "EventParameter", 13 }, { "EventReverb", 10 },   { "EventQueue", 16 },
        { "EventQueueEntry", 16 }, { "MusicSystem", 22 },  { "MusicPrompt", 5 },
    };
    EXPECT_EQ(counts, expected) << "EventSystem_Create comes on top of its family's 46";
    // The C99 table: the same functions and the six of the runtime.
    EXPECT_EQ(kwavCEntryCount, 1 + 215 + 6);
    for (int i = 0; i < kwavCEntryCount; i++)
        EXPECT_NE(kwavCEntries[i].function, nullptr) << kwavCEntries[i].name;
}

TEST(CInterface, EveryFunctionIsExportedWithCLinkageFromItsSharedLibrary)
{
    const std::set<std::string> event = exportedFunctions(KWAV_TEST_EVENT_LIBRARY);
    const std::set<std::string> low = exportedFunctions(KWAV_TEST_LO_LIBRARY);
    ASSERT_FALSE(event.empty()) << KWAV_TEST_EVENT_LIBRARY;
    ASSERT_FALSE(low.empty()) << KWAV_TEST_LO_LIBRARY;
    for (int i = 0; i < kwavCEntryCount; i++)
    {
        const std::string name = std::string("KWAV_") + kwavCEntries[i].name;
        const bool runtime = name.rfind("KWAV_Debug_", 0) == 0 || name.rfind("KWAV_File_", 0) == 0;
        EXPECT_EQ((runtime ? low : event).count(name), 1u)
            << name << " is not exported from " << (runtime ? "libkwavlo" : "libkwavevent");
    }
    // The four live-update entries come from the live-update library.
    const std::set<std::string> net = exportedFunctions(KWAV_TEST_NET_LIBRARY);
    for (const char *name : {"KWAV_NetEventSystem_Init", "KWAV_NetEventSystem_Update", "KWAV_NetEventSystem_Shutdown",
                             "KWAV_NetEventSystem_GetVersion"})
        EXPECT_EQ(net.count(name), 1u) << name << " is not exported from libkwavevent_net";
}

TEST(CInterface, ANullObjectIsRefusedBeforeAnythingIsReadOrWritten)
{
    for (const CFunction &c : families())
    {
        Guard guard;
        int out = -7;
        gProbe = Probe();
        EXPECT_EQ(c.call(nullptr, { &guard, 2, &out }), KWAV_ERR_BAD_ARGUMENT) << where(c);
        EXPECT_TRUE(guard.untouched()) << where(c);
        EXPECT_EQ(out, -7) << where(c);
        EXPECT_EQ(gProbe.calls, 0) << where(c);
    }
    KWAV_EVENTSYSTEM **none = nullptr;
    EXPECT_EQ(KWAV_EventSystem_Create(none), KWAV_ERR_BAD_ARGUMENT);
}

TEST(CInterface, EachInterfaceFunctionReachesItsOperationAndHandsBackItsResult)
{
    size_t reached = 0;
    for (const CFunction &c : families())
    {
        auto it = INTERFACES.find(c.family);
        if (it == INTERFACES.end())
            continue;
        StandIn standIn(*it->second);
        Guard guard;
        int out = -7;
        gProbe = Probe();
        const KWAV_RESULT r = c.call(standIn.object(), { &guard, 5, &out });
        EXPECT_EQ(gProbe.calls, 1) << where(c);
        EXPECT_EQ(gProbe.slot, c.index) << where(c) << " reaches the operation of its place";
        EXPECT_EQ(gProbe.regs[0], (uintptr_t)standIn.object()) << where(c);
        EXPECT_EQ((int)r, 1000 + c.index) << where(c) << ": the result unchanged";
        for (size_t i = 0; i < c.kinds.size(); i++)
        {
            if (c.kinds[i] == '.' && c.intRegister[i] >= 0 && c.intRegister[i] < 5)
            {
                // Plain arguments arrive as they came: a plain int as 5, the
                // guard's address for a pointer (callbacks are null).
                const uintptr_t got = gProbe.regs[1 + c.intRegister[i]];
                EXPECT_TRUE(got == (uintptr_t)guard.bytes || (uint32_t)got == 5 || (uint32_t)got == 1 || got == 0)
                    << where(c) << " argument " << i;
            }
        }
        reached++;
    }
    EXPECT_EQ(reached, 14u + 18 + 20 + 10 + 16 + 16 + 22 + 5);
}

TEST(CInterface, FlagsOfAnyNonZeroValueAreTrue)
{
    size_t flags = 0;
    for (const CFunction &c : families())
    {
        auto it = INTERFACES.find(c.family);
        if (it == INTERFACES.end() || c.kinds.find('f') == std::string::npos)
            continue;
        StandIn standIn(*it->second);
        for (int value : { 2, -1, 1, 0, INT32_MIN })
        {
            Guard guard;
            gProbe = Probe();
            c.call(standIn.object(), { &guard, value, nullptr });
            for (size_t i = 0; i < c.kinds.size(); i++)
            {
                if (c.kinds[i] == 'f')
                {
                    EXPECT_EQ(gProbe.regs[1 + c.intRegister[i]] & 0xFF, value != 0 ? 1u : 0u)
                        << where(c) << " flag " << i << " given " << value;
                }
            }
        }
        flags++;
    }
    EXPECT_EQ(flags, 16u);
}

TEST(CInterface, AFlagOutputIsWrittenOnlyOnSuccessAndNeverThroughANullPointer)
{
    struct Case
    {
        int answer;
        int writes; // -1: the operation leaves its bool alone
        bool withOut;
        int expected;
        const char *what;
    };
    const Case cases[] = {
        { KWAV_OK, 1, true, 1, "true on success" },
        { KWAV_OK, 0, true, 0, "false on success" },
        { KWAV_OK, -1, true, 0, "a success that sets nothing reads false" },
        { KWAV_ERR_NOT_SUPPORTED, 1, true, -7, "nothing on failure" },
        { KWAV_ERR_BAD_HANDLE, 0, true, -7, "nothing on failure" },
        { KWAV_OK, 1, false, -7, "no int: the operation is still called" },
    };
    size_t outputs = 0;
    for (const CFunction &c : families())
    {
        auto it = INTERFACES.find(c.family);
        const size_t at = c.kinds.find('o');
        if (it == INTERFACES.end() || at == std::string::npos)
            continue;
        StandIn standIn(*it->second);
        for (const Case &k : cases)
        {
            Guard guard;
            int out = -7;
            gProbe = Probe();
            gProbe.answer = k.answer;
            gProbe.flagRegister = k.writes < 0 ? -1 : c.intRegister[at];
            gProbe.flagValue = k.writes == 1;
            EXPECT_EQ(c.call(standIn.object(), { &guard, 1, k.withOut ? &out : nullptr }), k.answer) << where(c);
            EXPECT_EQ(gProbe.calls, 1) << where(c) << ": " << k.what;
            EXPECT_NE(gProbe.regs[1 + c.intRegister[at]], 0u) << where(c) << ": the operation gets a bool";
            EXPECT_EQ(out, k.expected) << where(c) << ": " << k.what;
        }
        outputs++;
    }
    EXPECT_EQ(outputs, 8u);
}

// ---- the event functions on a loaded project -----------------------------

namespace
{

// A null handle the optimiser cannot see through, as a host's would be.
Event *volatile gNoEvent = nullptr;

class CEvents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(f.init(), KWAV_OK);
        sys = reinterpret_cast<KWAV_EVENTSYSTEM *>(f.sys);
        char pattern[] = "/tmp/kwavcinterfaceXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        ASSERT_TRUE(KweTest::writeFile(folder + "/game.kwe", KweTest::writeProject(project())));
        ASSERT_EQ(KWAV_EventSystem_SetMediaPath(sys, (folder + "/").c_str()), KWAV_OK);
        ASSERT_EQ(KWAV_EventSystem_Load(sys, "game.kwe", nullptr, nullptr), KWAV_OK);
        ASSERT_EQ(KWAV_EventSystem_GetEvent(sys, "game/sfx/click", 0, &event), KWAV_OK);
    }
    // "game/sfx/event" a complex event with parameters, "game/sfx/click" a
    // simple one with one instance.
    static KweTest::ProjectDesc project()
    {
        const uint32_t version = 0x450000;
        const KweTest::ComplexBodyDesc body = KweTest::exampleComplexBody();
        KweTest::ProjectDesc p = KweTest::complexEventsProject({ body }, version);
        KweTest::EventTemplateDesc click("click");
        click.definitionFlags = 0x10;
        click.nameIndex = KweTest::internString(p.strings, "click");
        click.body = KweTest::encodeSimpleBody(KweTest::SimpleBodyDesc(), version);
        p.groups[0].events.push_back(KweTest::encodeTemplate(click, version));
        p.objectCounts = KweTest::complexObjectCounts({ body }, version, 1);
        return p;
    }
    void TearDown() override
    {
        unlink((folder + "/game.kwe").c_str());
        rmdir(folder.c_str());
    }

    EventTest::TestClock clock;
    EventTest::SystemFixture f;
    KWAV_EVENTSYSTEM *sys = nullptr;
    KWAV_EVENT *event = nullptr;
    std::string folder;
};

} // namespace

TEST_F(CEvents, ANullEventIsABadArgumentInCAndABadHandleInCpp)
{
    EXPECT_EQ(KWAV_Event_Start(nullptr), KWAV_ERR_BAD_ARGUMENT);
    Event *null = gNoEvent;
    EXPECT_EQ(null->start(), KWAV_ERR_BAD_HANDLE);
    EXPECT_EQ(KWAV_Event_Start(event), KWAV_OK);
    KWAV_EVENTSYSTEM *second = nullptr;
    EXPECT_EQ(KWAV_EventSystem_Create(&second), KWAV_ERR_ALREADY_EXISTS);
}

TEST_F(CEvents, FlagsReachTheEventAsBoolsAndComeBackAsZeroOrOne)
{
    int flag = -7;
    ASSERT_EQ(KWAV_Event_Start(event), KWAV_OK);
    for (int value : { 2, -1, 0, 1 })
    {
        ASSERT_EQ(KWAV_Event_SetPaused(event, value), KWAV_OK);
        ASSERT_EQ(KWAV_Event_GetPaused(event, &flag), KWAV_OK);
        EXPECT_EQ(flag, value != 0 ? 1 : 0) << value;
        ASSERT_EQ(KWAV_Event_SetMute(event, value), KWAV_OK);
        ASSERT_EQ(KWAV_Event_GetMute(event, &flag), KWAV_OK);
        EXPECT_EQ(flag, value != 0 ? 1 : 0) << value;
    }
    // No int to fill: the C function still asks the event and succeeds,
    // where the class method itself refuses a null bool*.
    EXPECT_EQ(KWAV_Event_GetPaused(event, nullptr), KWAV_OK);
    EXPECT_EQ(event->getPaused(nullptr), KWAV_ERR_BAD_ARGUMENT);
    KWAV_EVENTGROUP *group = nullptr;
    EXPECT_EQ(KWAV_EventSystem_GetGroup(sys, "game/sfx", -1, &group), KWAV_OK);
    EXPECT_NE(group, nullptr);
    EXPECT_EQ(KWAV_Event_Release(event, 2, -1), KWAV_ERR_NEEDS_POOLED_EVENT) << "the event's own answer";
    // A float goes through as it came, NaN too: the event clamps it.
    float volume = -1;
    EXPECT_EQ(KWAV_Event_SetVolume(event, NAN), KWAV_OK);
    EXPECT_EQ(KWAV_Event_GetVolume(event, &volume), KWAV_OK);
    EXPECT_EQ(volume, 0.0f);
    EXPECT_EQ(KWAV_Event_Stop(event, 2), KWAV_OK);
}

TEST_F(CEvents, AStaleEventLeavesTheCallersIntButClearsItsChannelGroup)
{
    KWAV_EVENT *again = nullptr;
    ASSERT_EQ(KWAV_EventSystem_GetEvent(sys, "game/sfx/click", 0, &again), KWAV_OK);
    ASSERT_EQ((uintptr_t)again >> 11, (uintptr_t)event >> 11) << "the same instance, handed out again";
    ASSERT_NE(again, event);
    int mute = -7;
    EXPECT_EQ(KWAV_Event_GetMute(event, &mute), KWAV_ERR_BAD_HANDLE);
    EXPECT_EQ(mute, -7);
    KWAV_CHANNELGROUP *channelgroup = reinterpret_cast<KWAV_CHANNELGROUP *>(uintptr_t(1));
    EXPECT_EQ(KWAV_Event_GetChannelGroup(event, &channelgroup), KWAV_ERR_BAD_HANDLE);
    EXPECT_EQ(channelgroup, nullptr) << "the facade clears it";
    EXPECT_EQ(KWAV_Event_GetMute(again, &mute), KWAV_OK);
    EXPECT_EQ(mute, 0);
    EXPECT_EQ(KWAV_Event_GetChannelGroup(again, &channelgroup), KWAV_OK);
    EXPECT_NE(channelgroup, nullptr);
}

TEST_F(CEvents, ParametersQueuesAndEntriesAnswerThroughTheirFunctions)
{
    KWAV_EVENT *complex = nullptr;
    KWAV_EVENTPARAMETER *parameter = nullptr;
    ASSERT_EQ(KWAV_EventSystem_GetEvent(sys, "game/sfx/event", 0, &complex), KWAV_OK);
    ASSERT_EQ(KWAV_Event_GetParameterByIndex(complex, 0, &parameter), KWAV_OK);
    float low = 0, high = 0, value = -1;
    ASSERT_EQ(KWAV_EventParameter_GetRange(parameter, &low, &high), KWAV_OK);
    const float middle = (low + high) / 2;
    ASSERT_EQ(KWAV_EventParameter_SetValue(parameter, middle), KWAV_OK);
    ASSERT_EQ(KWAV_EventParameter_GetValue(parameter, &value), KWAV_OK);
    EXPECT_FLOAT_EQ(value, middle);

    KWAV_EVENT *info = nullptr;
    ASSERT_EQ(KWAV_EventSystem_GetEvent(sys, "game/sfx/click", KWAV_EVENT_MODE_TEMPLATE_ONLY, &info), KWAV_OK);
    KWAV_EVENTQUEUE *queue = nullptr;
    KWAV_EVENTQUEUEENTRY *entry = nullptr, *first = nullptr;
    ASSERT_EQ(KWAV_EventSystem_CreateEventQueue(sys, &queue), KWAV_OK);
    ASSERT_EQ(KWAV_EventSystem_CreateEventQueueEntry(sys, info, &entry), KWAV_OK);
    for (int priority : { 0, 255, 128 })
    {
        unsigned char back = 7;
        ASSERT_EQ(KWAV_EventQueueEntry_SetPriority(entry, (unsigned char)priority), KWAV_OK);
        ASSERT_EQ(KWAV_EventQueueEntry_GetPriority(entry, &back), KWAV_OK);
        EXPECT_EQ(back, priority);
    }
    int interrupt = -7;
    ASSERT_EQ(KWAV_EventQueueEntry_SetInterrupt(entry, -1), KWAV_OK);
    ASSERT_EQ(KWAV_EventQueueEntry_GetInterrupt(entry, &interrupt), KWAV_OK);
    EXPECT_EQ(interrupt, 1);
    ASSERT_EQ(KWAV_EventQueue_Add(queue, entry, 2), KWAV_OK);
    ASSERT_EQ(KWAV_EventQueue_FindFirstEntry(queue, &first), KWAV_OK);
    EXPECT_EQ(first, entry);
    EXPECT_EQ(KWAV_EventQueue_Release(queue), KWAV_OK);

    // Without music data the music system answers success and sets no flag:
    // the int reads false.
    KWAV_MUSICSYSTEM *music = nullptr;
    ASSERT_EQ(KWAV_EventSystem_GetMusicSystem(sys, &music), KWAV_OK);
    int paused = -7, muted = -7;
    EXPECT_EQ(KWAV_MusicSystem_GetPaused(music, &paused), KWAV_OK);
    EXPECT_EQ(KWAV_MusicSystem_GetMute(music, &muted), KWAV_OK);
    EXPECT_EQ(paused, 0);
    EXPECT_EQ(muted, 0);
}
