// The game side over loopback: a raw client speaks the wire format to a
// target attached to a playing event system. Handshake, framing, refusals,
// the changes a tool makes (heard in the render) and the upload folder.
#include "raw_client.h"

#include "event_test_support.h"
#include "kwav.hpp"
#include "kwav_event_net.hpp"
#include "kwe_tone_project.h"
#include "kwe_writer_complex.h"
#include "kwe_writer_body.h"
#include "kwe_writer_simple.h"
#include "api/kwavlo_systemi.h"
#include "system/kwav_eventsystemi.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace KWAV;
using namespace KweTest;
using namespace NetTest;
using namespace KWAV::Net;

namespace
{

ProjectDesc netProject()
{
    ProjectDesc p = toneProject(Container::Legacy, 0x400000);
    GroupDesc sfx("sfx");
    EventTemplateDesc tone("tone");
    tone.definitionFlags = 0x10;
    tone.body = encodeSimpleBody(SimpleBodyDesc(), p.version);
    sfx.events.push_back(encodeTemplate(tone, p.version));
    p.groups = {sfx};
    return p;
}

struct Heard
{
    KWAV_EVENT_CALLBACKTYPE type;
    uintptr_t param1, param2;
};

KWAV_RESULT hear(KWAV_EVENT *, KWAV_EVENT_CALLBACKTYPE type, void *p1, void *p2, void *log)
{
    static_cast<std::vector<Heard> *>(log)->push_back({ type, (uintptr_t)p1, (uintptr_t)p2 });
    return KWAV_OK;
}

class NetTarget : public ::testing::Test
{
protected:
    void SetUp() override
    {
        System *low = nullptr;
        f.sys->getSystemObject(&low);
        ASSERT_EQ(low->setOutput(KWAV_OUTPUTTYPE_MEMORY_NRT), KWAV_OK);
        ASSERT_EQ(low->setSoftwareFormat(48000, 2), KWAV_OK);
        ASSERT_EQ(low->setDSPBufferSize(480, 4), KWAV_OK);
        ASSERT_EQ(f.init(), KWAV_OK);
        output = SystemI::fromPublic(low);
        bytes = writeProject(netProject());
        KWAV_EVENT_LOADINFO info = {};
        info.size = sizeof(info);
        info.memorylength = (unsigned int)bytes.size();
        ASSERT_EQ(f.sys->load((const char *)bytes.data(), &info, nullptr), KWAV_OK);
        KWAV_NET_TARGET_SETTINGS settings = {};
        settings.size = sizeof(settings);
        settings.anyport = 1;
        ASSERT_EQ(NetEventSystem_InitEx(f.sys, 0, &settings), KWAV_OK);
        ASSERT_EQ(NetEventSystem_GetPort(&port), KWAV_OK);
        ASSERT_NE(port, 0);
    }
    void TearDown() override { EXPECT_EQ(NetEventSystem_Shutdown(), KWAV_OK); }

    // Connects and learns the system handle.
    std::unique_ptr<RawClient> attach()
    {
        std::unique_ptr<RawClient> c(new RawClient(port));
        EXPECT_TRUE(c->connected());
        Bytes r = c->call(Packet(CMD_GETREMOTEPOINTER));
        EXPECT_EQ(r.size(), 40u);
        system = out64(r);
        return c;
    }
    double level(int updates)
    {
        output->clearMemoryOutput();
        for (int i = 0; i < updates; i++)
            EXPECT_EQ(f.sys->update(), KWAV_OK);
        const float *samples = nullptr;
        uint64_t frames = 0;
        int channels = 0;
        output->getMemoryOutput(&samples, &frames, &channels);
        double sum = 0;
        for (uint64_t i = 0; i < frames; i++)
            sum += (double)samples[i * (uint64_t)channels] * samples[i * (uint64_t)channels];
        return frames ? std::sqrt(sum / (double)frames) : 0.0;
    }

    EventTest::SystemFixture f;
    SystemI *output = nullptr;
    std::vector<uint8_t> bytes;
    uint16_t port = 0;
    uint64_t system = 0;
};

} // namespace

TEST_F(NetTarget, AnswersTheHandshakeWithAnOpaqueHandleTheAttachModeAndItsVersion)
{
    RawClient c(port);
    ASSERT_TRUE(c.connected());
    Bytes r = c.call(Packet(CMD_GETREMOTEPOINTER, 0, 77));
    ASSERT_EQ(r.size(), 40u);
    EXPECT_EQ(get16(r.data() + OFF_FLAGS), FLAG_NOREPLY);
    EXPECT_EQ(get16(r.data() + OFF_COMMAND), CMD_GETREMOTEPOINTER);
    EXPECT_EQ(get64(r.data() + OFF_COOKIE), 77u);
    EXPECT_EQ(result(r), 0u);
    EXPECT_NE(out64(r), 0u);
    EXPECT_NE(out64(r), (uint64_t)(uintptr_t)f.sys); // never an address
    EXPECT_EQ(out32(r, 36) & 3u, 1u);                 // attached

    // The version exchange, byte for byte.
    Bytes request = { 0x18, 0, 0, 0, 0, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    ASSERT_TRUE(c.send(request));
    Bytes expected = { 0x20, 0, 0, 0, 2, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                       0, 0, 0, 0, 0x01, 0x42, 0x04, 0x00 };
    EXPECT_EQ(c.reply(), expected);
    unsigned int version = 0;
    EXPECT_EQ(NetEventSystem_GetVersion(&version), KWAV_OK);
    EXPECT_EQ(version, 0x44201u);
    EXPECT_EQ(NetEventSystem_GetVersion(nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(NetEventSystem_Init(f.sys, 0), KWAV_ERR_ALREADY_EXISTS);
}

TEST_F(NetTarget, ALengthThatCannotFrameTheStreamClosesTheConnectionAndTheNextToolIsServed)
{
    for (uint32_t length : { 0u, 23u, 31745u, 40000u, 0x00010018u })
    {
        SCOPED_TRACE(length);
        RawClient c(port);
        ASSERT_TRUE(c.connected());
        Packet p(CMD_GETVERSION);
        p.forceLength = true;
        p.length = length;
        ASSERT_TRUE(c.send(p.bytes()));
        EXPECT_TRUE(c.waitClosed());
        EXPECT_EQ(NetEventSystem_Update(), KWAV_OK);
    }
    // A reconnect after the drop is answered.
    RawClient again(port);
    EXPECT_EQ(again.call(Packet(CMD_GETVERSION)).size(), 32u);
}

TEST_F(NetTarget, RefusesMalformedRequestsAndForeignHandlesWithoutCallingAnything)
{
    std::unique_ptr<RawClient> c = attach();
    Event *game = nullptr;
    ASSERT_EQ(f.sys->getEvent("game/sfx/tone", 0, &game), KWAV_OK);
    float before = 0;
    game->getVolume(&before);
    uint64_t event = (uint64_t)(uintptr_t)game;

    struct Case
    {
        const char *what;
        Packet packet;
        uint32_t replySize;
        uint32_t result;
    } cases[] = {
        { "unassigned code", Packet(12, system), 28, KWAV_ERR_BAD_ARGUMENT },
        { "code above 75", Packet(200, system), 28, KWAV_ERR_BAD_ARGUMENT },
        { "volume without its float", Packet(CMD_EVENT_SETVOLUME, event), 28, KWAV_ERR_BAD_ARGUMENT },
        { "event path without terminator", Packet(CMD_SYSTEM_GETEVENT, system).u32(0).raw({ 'g', 'a' }), 36,
          KWAV_ERR_BAD_ARGUMENT },
        { "foreign system handle", Packet(CMD_SYSTEM_GETVERSION, system ^ 1), 32, KWAV_ERR_BAD_HANDLE },
        { "event handle above 32 bits", Packet(CMD_EVENT_SETVOLUME, event | 1ull << 40).f32(0.5f), 28,
          KWAV_ERR_BAD_HANDLE },
        { "stale event handle", Packet(CMD_EVENT_SETVOLUME, 0x7FFFFFF0u).f32(0.5f), 28, KWAV_ERR_BAD_HANDLE },
        { "group handle naming nothing", Packet(CMD_GROUP_GETINFO, 0x1234), 288, KWAV_ERR_BAD_HANDLE },
        { "category handle naming nothing", Packet(CMD_CATEGORY_SETVOLUME, 0x1234).f32(0.0f), 28,
          KWAV_ERR_BAD_HANDLE },
        { "value bytes past the end", Packet(CMD_SYSTEM_LIVEUPDATE, system).u32(53).u32(4).text("game/sfx/tone"), 28,
          KWAV_ERR_BAD_ARGUMENT },
        { "value too short for its code",
          Packet(CMD_SYSTEM_LIVEUPDATE, system).u32(53).u32(2).raw({ 'g', 0, 0, 0, 0, 0 }), 28,
          KWAV_ERR_BAD_ARGUMENT },
        { "callback address from the tool", Packet(CMD_EVENT_SETCALLBACK, event).u64(0x401000).u64(0), 28,
          KWAV_ERR_NOT_ALLOWED },
        { "re-initialise the game's system", Packet(CMD_SYSTEM_INIT, system).u32(32).u32(0).u64(0).u32(0), 28,
          KWAV_ERR_NOT_ALLOWED },
        { "unload the game's projects", Packet(CMD_SYSTEM_UNLOAD, system), 28, KWAV_ERR_NOT_ALLOWED },
        { "redirect the media path", Packet(CMD_SYSTEM_SETMEDIAPATH, system).text("/etc"), 28,
          KWAV_ERR_NOT_ALLOWED },
        { "plug-in path", Packet(CMD_SYSTEM_SETPLUGINPATH, system).text("/tmp"), 28, KWAV_ERR_NOT_ALLOWED },
        { "load from outside the media folder", Packet(CMD_SYSTEM_LOAD, system).u32(0).text("../x.kwe").text(""), 28,
          KWAV_ERR_BAD_ARGUMENT },
        { "load an absolute path", Packet(CMD_SYSTEM_LOAD, system).u32(0).text("/etc/passwd").text(""), 28,
          KWAV_ERR_BAD_ARGUMENT },
        { "category parameters", Packet(CMD_CATEGORY_GETPARAMETERBYINDEX, 0x1234).u32(0), 28, KWAV_ERR_BAD_HANDLE },
    };
    for (const Case &k : cases)
    {
        SCOPED_TRACE(k.what);
        Bytes r = c->call(k.packet);
        ASSERT_EQ(r.size(), k.replySize);
        EXPECT_EQ(result(r), k.result);
        // Outputs of a refused request are zero bytes.
        for (size_t i = 28; i < r.size(); i++)
            ASSERT_EQ(r[i], 0) << i;
    }
    float after = 0;
    game->getVolume(&after);
    EXPECT_EQ(after, before);
    int projects = 0;
    EXPECT_EQ(f.sys->getNumProjects(&projects), KWAV_OK);
    EXPECT_EQ(projects, 1);
    // The connection survived every refusal.
    EXPECT_EQ(c->call(Packet(CMD_GETVERSION)).size(), 32u);
}

// A resource word from the peer that names none of the three resources is
// refused before it becomes one (a fuzzed load request once carried
// 3092282 into the group's load).
TEST_F(NetTarget, AGroupLoadOfAResourceThatDoesNotExistIsRefused)
{
    std::unique_ptr<RawClient> c = attach();
    Event *game = nullptr;
    ASSERT_EQ(f.sys->getEvent("game/sfx/tone", 0, &game), KWAV_OK);
    Bytes parent = c->call(Packet(CMD_EVENT_GETPARENTGROUP, (uint64_t)(uintptr_t)game));
    ASSERT_EQ(parent.size(), 36u);
    ASSERT_EQ(result(parent), (uint32_t)KWAV_OK);
    uint64_t group = 0;
    memcpy(&group, parent.data() + 28, 8);
    for (uint32_t resource : { 3u, 3092282u, 0xFFFFFFFFu })
    {
        SCOPED_TRACE(resource);
        EXPECT_EQ(result(c->call(Packet(CMD_GROUP_LOADEVENTDATA, group).u32(resource).u32(0))),
                  (uint32_t)KWAV_ERR_BAD_ARGUMENT);
    }
    EXPECT_EQ(result(c->call(Packet(CMD_GROUP_LOADEVENTDATA, group).u32(KWAV_EVENT_RESOURCE_SAMPLES).u32(0))),
              (uint32_t)KWAV_OK);
}

TEST_F(NetTarget, ToolChangesToAPlayingEventAreHeardAndReportedToTheGamesCallback)
{
    std::unique_ptr<RawClient> c = attach();
    Event *game = nullptr;
    ASSERT_EQ(f.sys->getEvent("game/sfx/tone", 0, &game), KWAV_OK);
    std::vector<Heard> heard;
    ASSERT_EQ(game->setCallback(hear, &heard), KWAV_OK);
    ASSERT_EQ(game->start(), KWAV_OK);
    double loud = level(10);
    ASSERT_GT(loud, 0.05);

    uint64_t event = (uint64_t)(uintptr_t)game;
    Bytes r = c->call(Packet(CMD_EVENT_SETVOLUME, event, 9).f32(0.25f));
    ASSERT_EQ(r.size(), 28u);
    EXPECT_EQ(result(r), 0u);
    level(10); // the change ramps in
    EXPECT_NEAR(level(10) / loud, 0.25, 0.03);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back().type, KWAV_EVENT_CALLBACKTYPE_NET_MODIFIED);
    EXPECT_EQ(heard.back().param1, (uintptr_t)KWAV_EVENTPROP_VOLUME);
    uint32_t bits;
    float quarter = 0.25f;
    memcpy(&bits, &quarter, 4);
    EXPECT_EQ(heard.back().param2, (uintptr_t)bits);

    r = c->call(Packet(CMD_EVENT_GETVOLUME, event));
    EXPECT_FLOAT_EQ(outF32(r), 0.25f);
    r = c->call(Packet(CMD_EVENT_GETSTATE, event));
    EXPECT_TRUE(out32(r) & KWAV_EVENT_STATE_PLAYING);

    // A template-wide live change by path.
    Packet change(CMD_SYSTEM_LIVEUPDATE, system);
    change.u32(53).u32(4).text("game/sfx/tone").u8(0).u8(0).f32(0.5f); // 13 characters: p = 16
    r = c->call(change);
    ASSERT_EQ(r.size(), 28u);
    EXPECT_EQ(result(r), 0u);
    level(10);
    // The design volume of the template, under the host's 0.25.
    EXPECT_NEAR(level(10) / loud, 0.125, 0.02);

    // 59 is answered with cookie 0 although it asks for no reply.
    Packet place(CMD_EVENT_SET3DATTRIBUTES, event, 0, FLAG_NOREPLY);
    for (int i = 0; i < 6; i++)
        place.f32(0.0f);
    r = c->call(place);
    ASSERT_EQ(r.size(), 28u);
    EXPECT_EQ(get64(r.data() + OFF_COOKIE), 0u);

    // The category behind the event: its volume is heard too.
    r = c->call(Packet(CMD_EVENT_GETCATEGORY, event));
    uint64_t category = out64(r);
    ASSERT_NE(category, 0u);
    r = c->call(Packet(CMD_CATEGORY_GETINFO, category));
    ASSERT_EQ(r.size(), 288u);
    EXPECT_EQ(result(r), 0u);
    EXPECT_STREQ((const char *)r.data() + 32, "master");
    r = c->call(Packet(CMD_CATEGORY_SETVOLUME, category).f32(0.0f));
    EXPECT_EQ(result(r), 0u);
    level(10);
    EXPECT_LT(level(10), 1e-4);
    game->setCallback(nullptr, nullptr);
}

TEST_F(NetTarget, TransferFilesGoOnlyIntoAPrivateFolderUnderPlainNames)
{
    std::unique_ptr<RawClient> c = attach();
    struct Name
    {
        const char *name;
        uint32_t result;
    } names[] = {
        { "a/../../b", KWAV_ERR_BAD_ARGUMENT }, { "c:x", KWAV_ERR_BAD_ARGUMENT }, { "/abs", KWAV_ERR_BAD_ARGUMENT },
        { "", KWAV_ERR_BAD_ARGUMENT },          { ".", KWAV_ERR_BAD_ARGUMENT },   { "..", KWAV_ERR_BAD_ARGUMENT },
        { "sub/x", KWAV_ERR_BAD_ARGUMENT },     { "a.dat", KWAV_OK },
    };
    for (const Name &n : names)
    {
        SCOPED_TRACE(n.name);
        Bytes r = c->call(Packet(CMD_SYSTEM_OPENFILE, system).u32(0).text(n.name));
        ASSERT_EQ(r.size(), 29u);
        EXPECT_EQ(result(r), n.result);
        EXPECT_EQ(r[28], 0);
    }
    // A second open before the close is refused.
    EXPECT_EQ(result(c->call(Packet(CMD_SYSTEM_OPENFILE, system).u32(0).text("b.dat"))), (uint32_t)KWAV_ERR_BAD_DATA);
    ASSERT_TRUE(c->send(Packet(CMD_SYSTEM_WRITEFILEDATA, system, 0, FLAG_NOREPLY).raw({ 'h', 'i', '!' }).bytes()));
    EXPECT_EQ(result(c->call(Packet(CMD_SYSTEM_CLOSEFILE, system).u32(0).text("a.dat"))), 0u);
    EXPECT_EQ(result(c->call(Packet(CMD_SYSTEM_CLOSEFILE, system).u32(0).text("a.dat"))), (uint32_t)KWAV_ERR_BAD_DATA);

    char path[1024];
    ASSERT_EQ(f.es->getUploadedFile("a.dat", path, sizeof(path)), KWAV_OK);
    std::ifstream in(path);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "hi!");
    struct stat st;
    ASSERT_EQ(stat(f.es->mTempPath, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The game's media path is not the upload folder.
    EXPECT_TRUE(!f.es->mMediaPath || strcmp(f.es->mMediaPath, f.es->mTempPath) != 0);

    // A link planted in the folder is not followed.
    std::string target = std::string(f.es->mTempPath) + "/victim";
    std::string link = std::string(f.es->mTempPath) + "/link.dat";
    { std::ofstream(target) << "keep"; }
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(result(c->call(Packet(CMD_SYSTEM_OPENFILE, system).u32(0).text("link.dat"))), (uint32_t)KWAV_ERR_BAD_DATA);
    std::ifstream victim(target);
    std::string kept((std::istreambuf_iterator<char>(victim)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "keep");

    // The quota bounds what a tool may write in all.
    f.es->setUploadQuota(f.es->mUploadedBytes + 10);
    EXPECT_EQ(result(c->call(Packet(CMD_SYSTEM_OPENFILE, system).u32(0).text("big.dat"))), 0u);
    EXPECT_EQ(f.es->writeFileData("0123456789A", 11), KWAV_ERR_BAD_DATA);
    EXPECT_EQ(f.es->writeFileData("0123456789", 10), KWAV_OK);
    EXPECT_EQ(f.es->closeFile("big.dat"), KWAV_OK);
}

TEST_F(NetTarget, SilentHalfSentAndSecondPeersNeverStallTheGamesUpdate)
{
    RawClient silent(port);
    ASSERT_TRUE(silent.connected());
    pump(50);
    RawClient second(port); // waits in the backlog
    ASSERT_TRUE(second.connected());
    // Half a command, then nothing.
    Bytes half = Packet(CMD_GETVERSION).bytes();
    half.resize(10);
    ASSERT_TRUE(silent.send(half));
    for (int i = 0; i < 20; i++)
    {
        EXPECT_EQ(NetEventSystem_Update(), KWAV_OK);
        EXPECT_EQ(f.sys->update(), KWAV_OK);
    }
    ASSERT_TRUE(second.send(Packet(CMD_GETVERSION).bytes()));
    EXPECT_TRUE(second.reply(200).empty()); // not served while the first is attached
    silent.close();
    Bytes r = second.reply(3000);
    ASSERT_EQ(r.size(), 32u);
    EXPECT_EQ(out32(r), 0x44201u);
}

TEST_F(NetTarget, RequestsThatWantNoReplyGetNoneExceptThePlacementOne)
{
    std::unique_ptr<RawClient> c = attach();
    Event *game = nullptr;
    ASSERT_EQ(f.sys->getEvent("game/sfx/tone", 0, &game), KWAV_OK);
    uint64_t event = (uint64_t)(uintptr_t)game;
    Packet quiet(CMD_SYSTEM_LIVEUPDATE, system, 5, FLAG_NOREPLY);
    quiet.u32(53).u32(4).text("game/sfx/tone").u8(0).u8(0).f32(0.5f);
    ASSERT_TRUE(c->send(quiet.bytes()));
    ASSERT_TRUE(c->send(Packet(CMD_PARAMETER_SETVALUE, 0x7FFFFFF0u, 6, FLAG_NOREPLY).f32(1.0f).bytes()));
    ASSERT_TRUE(c->send(Packet(CMD_SYSTEM_WRITEFILEDATA, system, 7, FLAG_NOREPLY).u32(1).bytes()));
    // The next reply is the version's: nothing came for the three before it.
    Bytes r = c->call(Packet(CMD_GETVERSION, 0, 8));
    ASSERT_EQ(r.size(), 32u);
    EXPECT_EQ(get64(r.data() + OFF_COOKIE), 8u);
    // A float property by name travels as its 4 bytes; an unknown name gets the event's own code.
    r = c->call(Packet(CMD_EVENT_GETPROPERTYBYINDEX, event).u32(KWAV_EVENTPROP_VOLUME).u8(0));
    ASSERT_EQ(r.size(), 32u);
    EXPECT_EQ(result(r), 0u);
    float volume = 0;
    game->getVolume(&volume);
    EXPECT_GT(outF32(r), 0.0f);
    r = c->call(Packet(CMD_EVENT_GETPROPERTY, event).u8(0).text("no such property"));
    ASSERT_EQ(r.size(), 32u);
    EXPECT_NE(result(r), 0u);
    EXPECT_EQ(out32(r), 0u);
}

TEST(NetTargetAudition, ASystemIsMadeForEachToolAndReleasedWhenItLeaves)
{
    KWAV_NET_TARGET_SETTINGS settings = {};
    settings.size = sizeof(settings);
    settings.anyport = 1;
    ASSERT_EQ(NetEventSystem_InitEx(nullptr, 0, &settings), KWAV_OK);
    uint16_t port = 0;
    ASSERT_EQ(NetEventSystem_GetPort(&port), KWAV_OK);
    uint64_t first = 0;
    for (int round = 0; round < 2; round++)
    {
        SCOPED_TRACE(round);
        RawClient c(port);
        Bytes r = c.call(Packet(CMD_GETREMOTEPOINTER));
        ASSERT_EQ(r.size(), 40u);
        EXPECT_EQ(out32(r, 36) & 3u, 2u);
        EXPECT_NE(out64(r), first); // a fresh token for each connection
        first = out64(r);
        EventSystem *audition = nullptr;
        EXPECT_EQ(EventNet_TargetGetEventSystemObject(&audition), KWAV_OK);
        EXPECT_NE(audition, nullptr);
        // Release is answered and does nothing; the system goes with the tool.
        EXPECT_EQ(result(c.call(Packet(CMD_SYSTEM_RELEASE, out64(r)))), 0u);
        c.close();
        for (int i = 0; i < 200 && audition; i++)
        {
            pump(5);
            EventNet_TargetGetEventSystemObject(&audition);
        }
        EXPECT_EQ(audition, nullptr);
    }
    EXPECT_EQ(NetEventSystem_Shutdown(), KWAV_OK);
    EXPECT_EQ(NetEventSystem_Shutdown(), KWAV_OK);
    EXPECT_EQ(NetEventSystem_Update(), KWAV_OK);
}

TEST(NetTargetComplex, ParametersTravelAndTextPropertiesNeverBecomeOrLeaveAsPointers)
{
    EventTest::SystemFixture f;
    System *low = nullptr;
    f.sys->getSystemObject(&low);
    ASSERT_EQ(low->setOutput(KWAV_OUTPUTTYPE_NOSOUND_NRT), KWAV_OK);
    ASSERT_EQ(f.init(), KWAV_OK);
    ProjectDesc p = complexEventsProject({ exampleComplexBody() }, 0x400000, "engine");
    std::vector<uint8_t> bytes = writeProject(p);
    KWAV_EVENT_LOADINFO info = {};
    info.size = sizeof(info);
    info.memorylength = (unsigned int)bytes.size();
    ASSERT_EQ(f.sys->load((const char *)bytes.data(), &info, nullptr), KWAV_OK);
    KWAV_NET_TARGET_SETTINGS settings = {};
    settings.size = sizeof(settings);
    settings.anyport = 1;
    ASSERT_EQ(NetEventSystem_InitEx(f.sys, 0, &settings), KWAV_OK);
    uint16_t port = 0;
    ASSERT_EQ(NetEventSystem_GetPort(&port), KWAV_OK);
    {
        RawClient c(port);
        uint64_t system = out64(c.call(Packet(CMD_GETREMOTEPOINTER)));
        Event *game = nullptr;
        ASSERT_EQ(f.sys->getEvent("game/sfx/engine", 0, &game), KWAV_OK);
        uint64_t event = (uint64_t)(uintptr_t)game;

        Bytes r = c.call(Packet(CMD_EVENT_GETPARAMETER, event).text("rpm"));
        ASSERT_EQ(r.size(), 36u);
        ASSERT_EQ(result(r), 0u);
        uint64_t rpm = out64(r);
        r = c.call(Packet(CMD_PARAMETER_GETINFO, rpm));
        EXPECT_STREQ((const char *)r.data() + 32, "rpm");
        r = c.call(Packet(CMD_PARAMETER_GETRANGE, rpm));
        EXPECT_FLOAT_EQ(outF32(r, 28), 0.0f);
        EXPECT_FLOAT_EQ(outF32(r, 32), 8000.0f);
        ASSERT_TRUE(c.send(Packet(CMD_PARAMETER_SETVALUE, rpm, 0, FLAG_NOREPLY).f32(4000.0f).bytes()));
        r = c.call(Packet(CMD_PARAMETER_GETVALUE, rpm));
        EXPECT_FLOAT_EQ(outF32(r), 4000.0f);

        // Find the text property's index as the game sees it.
        int count = 0, tag = -1, weight = -1;
        game->getNumProperties(&count);
        for (int i = 0; i < count; i++)
        {
            int index = i;
            char *name = nullptr;
            if (game->getPropertyInfo(&index, &name) == KWAV_OK && name)
            {
                if (!strcmp(name, "tag"))
                    tag = i;
                if (!strcmp(name, "weight"))
                    weight = i;
            }
        }
        ASSERT_GE(tag, 0);
        ASSERT_GE(weight, 0);
        r = c.call(Packet(CMD_EVENT_GETPROPERTYBYINDEX, event).u32((uint32_t)tag).u8(0));
        EXPECT_EQ(result(r), 0u);
        EXPECT_EQ(out32(r), 0u); // the game's text pointer stays in the game
        r = c.call(Packet(CMD_EVENT_GETPROPERTY, event).u8(0).text("weight"));
        EXPECT_EQ(out32(r), 7u);
        Packet setText(CMD_SYSTEM_LIVEUPDATE, system);
        setText.u32(63).u32(12).text("game/sfx/engine").u32((uint32_t)tag).u64(0x4141414141414141ull);
        EXPECT_EQ(result(c.call(setText)), (uint32_t)KWAV_ERR_NOT_ALLOWED);
        char *text = nullptr;
        ASSERT_EQ(game->getPropertyByIndex(tag, &text), KWAV_OK);
        EXPECT_STREQ(text, "boss");
    }
    EXPECT_EQ(NetEventSystem_Shutdown(), KWAV_OK);
}

TEST_F(NetTarget, ASoundVolumeSentByPathIsHeardInThePlayingEvent)
{
    std::unique_ptr<RawClient> c = attach();
    Event *game = nullptr;
    ASSERT_EQ(f.sys->getEvent("game/sfx/tone", 0, &game), KWAV_OK);
    ASSERT_EQ(game->start(), KWAV_OK);
    double loud = level(10);
    ASSERT_GT(loud, 0.05);

    Packet change(CMD_SYSTEM_LIVEUPDATE, system);
    change.u32(76).u32(4).text("game/sfx/tone;;0;;0").f32(0.5f); // 19 characters: p = 20
    Bytes r = c->call(change);
    ASSERT_EQ(r.size(), 28u);
    EXPECT_EQ(result(r), 0u);
    level(10);
    EXPECT_NEAR(level(10) / loud, 0.5, 0.03);

    Packet mute(CMD_SYSTEM_LIVEUPDATE, system);
    mute.u32(77).u32(0).text("game/sfx/tone;;0;;0");
    EXPECT_EQ(result(c->call(mute)), (uint32_t)KWAV_ERR_BAD_ARGUMENT);
}
