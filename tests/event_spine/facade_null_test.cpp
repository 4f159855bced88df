// Every EventSystem method refuses a null system with 36, in an optimised
// build too, and the C functions refuse a null object with 37.
#include "kwav_event.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace KWAV;

namespace
{

// Kept out of the optimiser's sight, as a host's stale pointer would be.
EventSystem *volatile gNoSystem = nullptr;

} // namespace

// Calls each method in the list through a null object pointer and expects the same answer from all
// of them. The check has to come before a method touches a member or looks at its arguments.
TEST(EventSystemFacade, NullSystemAnswersBadHandleEverywhere)
{
    // The volatile is read once into a plain local, which the lambdas then capture. The compiler
    // has to treat the loaded value as unknown.
    EventSystem *s = gNoSystem;
    unsigned int u = 0;
    int i = 0;
    void *p = nullptr;
    // getLanguage takes no buffer size, so the buffer has room for the longest name the system
    // keeps, 255 characters and the terminator.
    char text[256];
    KWAV_REVERB_PROPERTIES reverb;
    KWAV_VECTOR v;
    Event *event = nullptr;
    // Wrapping each call in a lambda gives methods with different signatures one common type. The
    // lambdas capture by reference, so they must run while these locals exist. Some arguments are
    // null on purpose: getInfo(nullptr) on a live system answers bad argument, so a bad handle
    // here shows that the system is checked first.
    const std::vector<std::function<KWAV_RESULT()>> calls = {
        [&] { return s->init(32, 0, nullptr, 0); },
        [&] { return s->release(); },
        [&] { return s->update(); },
        [&] { return s->setMediaPath("a/"); },
        [&] { return s->setPluginPath("a/"); },
        [&] { return s->getVersion(&u); },
        [&] { return s->getInfo(nullptr); },
        [&] { System *x; return s->getSystemObject(&x); },
        [&] { MusicSystem *x; return s->getMusicSystem(&x); },
        [&] { return s->setLanguage("en"); },
        [&] { return s->getLanguage(text); },
        [&] { return s->registerDSP(nullptr, &u); },
        [&] { EventProject *x; return s->load("a.kwe", nullptr, &x); },
        [&] { return s->unload(); },
        [&] { EventProject *x; return s->getProject("a", &x); },
        [&] { EventProject *x; return s->getProjectByIndex(0, &x); },
        [&] { return s->getNumProjects(&i); },
        [&] { EventCategory *x; return s->getCategory("a", &x); },
        [&] { EventCategory *x; return s->getCategoryByIndex(0, &x); },
        [&] { EventCategory *x; return s->getMusicCategory(&x); },
        [&] { return s->getNumCategories(&i); },
        [&] { EventGroup *x; return s->getGroup("a/b", false, &x); },
        [&] { return s->getEvent("a/b/c", 0, &event); },
        [&] { return s->getEventBySystemID(0, 0, &event); },
        [&] { KWAV_GUID g = {}; return s->getEventByGUID(&g, 0, &event); },
        [&] { return s->getEventByGUIDString("{}", 0, &event); },
        [&] { return s->getNumEvents(&i); },
        [&] { return s->setReverbProperties(&reverb); },
        [&] { return s->getReverbProperties(&reverb); },
        [&] { return s->getReverbPreset("a", &reverb, &i); },
        [&] { char *n; return s->getReverbPresetByIndex(0, &reverb, &n); },
        [&] { return s->getNumReverbPresets(&i); },
        [&] { EventReverb *x; return s->createReverb(&x); },
        [&] { return s->setReverbAmbientProperties(&reverb); },
        [&] { return s->getReverbAmbientProperties(&reverb); },
        [&] { EventQueue *x; return s->createEventQueue(&x); },
        [&] { EventQueueEntry *x; return s->createEventQueueEntry(event, &x); },
        [&] { return s->set3DNumListeners(1); },
        [&] { return s->get3DNumListeners(&i); },
        [&] { return s->set3DListenerAttributes(0, &v, &v, &v, &v); },
        [&] { return s->get3DListenerAttributes(0, &v, &v, &v, &v); },
        [&] { return s->setUserData(p); },
        [&] { return s->getUserData(&p); },
        [&] { return s->preloadKWB("a.kwb", 0, nullptr, false); },
        [&] { return s->unloadKWB("a.kwb", 0); },
        [&] { return s->getMemoryInfo(0, 0, &u, nullptr); },
    };
    // Pins the length of the list: a line dropped by mistake fails here, and adding a method means
    // raising the number.
    EXPECT_EQ(calls.size(), 46u);
    // The number in a failure message counts from zero, so "method 0" is init and "method 12" is
    // load.
    for (size_t n = 0; n < calls.size(); n++)
        EXPECT_EQ(calls[n](), KWAV_ERR_BAD_HANDLE) << "method " << n;
}

// The C functions take the object as an ordinary parameter, so a null one counts as a bad argument
// and not as a bad handle. The other arguments are usable ones, which leaves the null object as
// the reason for the refusal.
TEST(EventSystemCInterface, NullObjectAnswersBadArgument)
{
    unsigned int version = 0;
    EXPECT_EQ(KWAV_EventSystem_Init(nullptr, 32, 0, nullptr, 0), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KWAV_EventSystem_Release(nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KWAV_EventSystem_Update(nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KWAV_EventSystem_SetMediaPath(nullptr, "a/"), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KWAV_EventSystem_SetPluginPath(nullptr, "a/"), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KWAV_EventSystem_GetVersion(nullptr, &version), KWAV_ERR_BAD_ARGUMENT);
}
