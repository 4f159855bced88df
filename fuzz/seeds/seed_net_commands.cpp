// Writes the seed files of the live-update command fuzz target: one valid
// request of every assigned command code, with the handle stand-ins the
// target maps to live objects (1 system, 2 event, 3 category, 4 group), and
// one stream holding all of them.
#include "kwav_event_net_packet.h"

#include <stdio.h>
#include <string>
#include <vector>

using namespace KWAV::Net;

namespace
{

// Builds one packet by chaining: the constructor lays down the header, each field method appends
// to the payload and returns the same object, and done() ends the chain. Fields carry no tags or
// padding, so the order of the calls is the layout of the payload.
struct Request
{
    // The header's space is reserved first as zero bytes, so that putHeader can write in place and
    // every later append lands behind it.
    Request(uint16_t command, uint64_t handle, uint16_t flags = 0) : bytes(HEADER_SIZE, 0)
    {
        putHeader(bytes.data(), 0, flags, command, command, handle);
    }
    Request &u32(uint32_t v)
    {
        // Lowest byte first, whatever the host's byte order: 53 becomes 35 00 00 00 in hex.
        for (int i = 0; i < 4; i++)
            bytes.push_back((uint8_t)(v >> (8 * i)));
        return *this;
    }
    Request &f32(float v)
    {
        // Goes through the packet code's own putF32, so the float's byte order is that of the
        // shared helper.
        uint8_t b[4];
        putF32(b, v);
        bytes.insert(bytes.end(), b, b + 4);
        return *this;
    }
    Request &u8(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    Request &zeros(size_t n)
    {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    // The terminating zero is part of the payload, so "data" adds five bytes and an empty text
    // still adds one.
    Request &text(const std::string &t)
    {
        bytes.insert(bytes.end(), t.begin(), t.end());
        bytes.push_back(0);
        return *this;
    }
    // Returns a copy, because the Request in a chain is a temporary that is gone once its list
    // entry has been built.
    std::vector<uint8_t> done()
    {
        put32(bytes.data(), (uint32_t)bytes.size());
        return bytes;
    }
    std::vector<uint8_t> bytes;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
    {
        fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    const uint64_t SYS = 1, EVT = 2, CAT = 3, GRP = 4;
    // List order matters twice: it numbers the output files, and it is the order of the packets in
    // the combined stream, where the open, write and close file requests must follow one another.
    // The paths name the tone event in the project that the fuzz target loads, so a renamed group
    // or event there has to be changed here too. In the live-update requests the second number
    // equals the size of the last field: 4 for a float, 32 for the block of 32 zeros.
    std::vector<std::vector<uint8_t>> seeds = {
        Request(CMD_GETREMOTEPOINTER, 0).done(),
        Request(CMD_GETVERSION, 0).done(),
        Request(CMD_SYSTEM_LIVEUPDATE, SYS).u32(53).u32(4).text("game/sfx/tone").zeros(2).f32(0.5f).done(),
        Request(CMD_SYSTEM_LIVEUPDATE, SYS).u32(31).u32(4).text("master").u8(0).f32(0.5f).done(),
        Request(CMD_SYSTEM_LIVEUPDATE, SYS).u32(64).u32(32).text("game/sfx/tone").zeros(2).zeros(32).done(),
        Request(CMD_SYSTEM_INIT, SYS).u32(32).u32(0).zeros(8).u32(0).done(),
        Request(CMD_SYSTEM_RELEASE, SYS).done(),
        Request(CMD_SYSTEM_UPDATE, SYS).done(),
        Request(CMD_SYSTEM_SETMEDIAPATH, SYS).text("media").done(),
        Request(CMD_SYSTEM_SETPLUGINPATH, SYS).text("plugins").done(),
        Request(CMD_SYSTEM_GETVERSION, SYS).done(),
        Request(CMD_SYSTEM_LOAD, SYS).u32(0).text("x.kwe").text("").done(),
        Request(CMD_SYSTEM_UNLOAD, SYS).done(),
        Request(CMD_SYSTEM_GETEVENT, SYS).u32(0).text("game/sfx/tone").done(),
        Request(CMD_SYSTEM_SET3DNUMLISTENERS, SYS).u32(1).done(),
        Request(CMD_SYSTEM_GET3DNUMLISTENERS, SYS).done(),
        Request(CMD_SYSTEM_SET3DLISTENERATTRIBUTES, SYS).u32(0).zeros(48).done(),
        Request(CMD_SYSTEM_GET3DLISTENERATTRIBUTES, SYS).u32(0).done(),
        Request(CMD_SYSTEM_OPENFILE, SYS).u32(0).text("a.dat").done(),
        Request(CMD_SYSTEM_WRITEFILEDATA, SYS, FLAG_NOREPLY).text("data").done(),
        Request(CMD_SYSTEM_CLOSEFILE, SYS).u32(0).text("a.dat").done(),
        Request(CMD_SYSTEM_SETLANGUAGE, SYS).text("english").done(),
        Request(CMD_CATEGORY_GETINFO, CAT).done(),
        Request(CMD_CATEGORY_GETCATEGORY, CAT).text("music").done(),
        Request(CMD_CATEGORY_GETCATEGORYBYINDEX, CAT).u32(0).done(),
        Request(CMD_CATEGORY_GETPARAMETER, CAT).text("p").done(),
        Request(CMD_CATEGORY_GETPARAMETERBYINDEX, CAT).u32(0).done(),
        Request(CMD_CATEGORY_SETVOLUME, CAT).f32(0.5f).done(),
        Request(CMD_CATEGORY_GETVOLUME, CAT).done(),
        Request(CMD_CATEGORY_SETPITCH, CAT).f32(1.0f).done(),
        Request(CMD_CATEGORY_GETPITCH, CAT).done(),
        Request(CMD_CATEGORY_SETPAUSED, CAT).u8(0).done(),
        Request(CMD_CATEGORY_GETPAUSED, CAT).done(),
        Request(CMD_GROUP_LOADEVENTDATA, GRP).u32(0).u32(0).done(),
        Request(CMD_GROUP_FREEEVENTDATA, GRP).done(),
        Request(CMD_GROUP_GETINFO, GRP).done(),
        Request(CMD_GROUP_GETGROUP, GRP).u32(0).text("sub").done(),
        Request(CMD_GROUP_GETGROUPBYINDEX, GRP).u32(0).u32(0).done(),
        Request(CMD_GROUP_GETEVENT, GRP).u32(0).text("tone").done(),
        Request(CMD_GROUP_GETEVENTBYINDEX, GRP).u32(0).u32(0).done(),
        Request(CMD_EVENT_START, EVT).done(),
        Request(CMD_EVENT_STOP, EVT).u8(1).done(),
        Request(CMD_EVENT_GETINFO, EVT).done(),
        Request(CMD_EVENT_GETPARAMETER, EVT).text("p").done(),
        Request(CMD_EVENT_GETPARAMETERBYINDEX, EVT).u32(0).done(),
        Request(CMD_EVENT_GETPROPERTY, EVT).u8(0).text("volume").done(),
        Request(CMD_EVENT_GETPROPERTYBYINDEX, EVT).u32(1).u8(0).done(),
        Request(CMD_EVENT_GETCATEGORY, EVT).done(),
        Request(CMD_EVENT_SETCALLBACK, EVT).zeros(16).done(),
        Request(CMD_EVENT_SETVOLUME, EVT).f32(0.5f).done(),
        Request(CMD_EVENT_GETVOLUME, EVT).done(),
        Request(CMD_EVENT_SETPITCH, EVT).f32(1.0f).done(),
        Request(CMD_EVENT_GETPITCH, EVT).done(),
        Request(CMD_EVENT_SETPAUSED, EVT).u8(0).done(),
        Request(CMD_EVENT_GETPAUSED, EVT).done(),
        Request(CMD_EVENT_SET3DATTRIBUTES, EVT, FLAG_NOREPLY).zeros(24).done(),
        Request(CMD_EVENT_GET3DATTRIBUTES, EVT).done(),
        Request(CMD_EVENT_GETSTATE, EVT).done(),
        Request(CMD_EVENT_GETPARENTGROUP, EVT).done(),
        Request(CMD_EVENT_GETPARENTGROUP2, EVT).done(),
        Request(CMD_PARAMETER_GETINFO, EVT).done(),
        Request(CMD_PARAMETER_GETRANGE, EVT).done(),
        Request(CMD_PARAMETER_SETVALUE, EVT, FLAG_NOREPLY).f32(0.5f).done(),
        Request(CMD_PARAMETER_GETVALUE, EVT).done(),
    };
    // The folder has to exist already, since fopen creates files but no directories.
    std::string folder = argv[1];
    std::vector<uint8_t> all;
    for (size_t i = 0; i < seeds.size(); i++)
    {
        // The number is the list index, so a request inserted in the middle renames all the seeds
        // after it.
        std::string path = folder + "/cmd" + std::to_string(i);
        FILE *f = fopen(path.c_str(), "wb");
        // A null f ends the test before fwrite can use it; a short write is reported the same way,
        // and the loop goes on with the next seed.
        if (!f || fwrite(seeds[i].data(), 1, seeds[i].size(), f) != seeds[i].size())
            fprintf(stderr, "cannot write %s\n", path.c_str());
        // Tested again because a file whose write came up short is still open and needs closing.
        if (f)
            fclose(f);
        // Done even when the single file could not be written, so the combined stream does not
        // depend on the outcome of the writes above.
        all.insert(all.end(), seeds[i].begin(), seeds[i].end());
    }
    // The packets stand back to back with no separator; the target finds the next one by stepping
    // over the length at the start of each.
    FILE *f = fopen((folder + "/all").c_str(), "wb");
    if (f)
    {
        fwrite(all.data(), 1, all.size(), f);
        fclose(f);
    }
    return 0;
}
