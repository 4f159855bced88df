// Loads through the internal entry of the bank code: the file slot names the
// file while it is read, so that the host can cancel a load on a worker.
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include "sound_fixture.h"
#include "api/kwavlo_systemi.h"
#include "kwav_file.h"
#include "kwav_fileslot.h"

using namespace KWAV;
using namespace SoundTest;

TEST(SoundLoad, TheFileSlotNamesTheFileWhileItIsReadAndACancelFailsTheLoad)
{
    KWAVTest::RenderSystem rs;
    SystemI *sys = SystemI::fromPublic(rs.system());
    KwbWriter w;
    for (int i = 0; i < 6; i++) w.addPcm16(std::vector<int16_t>(1024 * 1024, int16_t(i)), 1, 48000);
    TempBank file(w);

    // Unhindered, the load succeeds and leaves the slot empty.
    File *slot = reinterpret_cast<File *>(1);
    Sound *s = nullptr;
    ASSERT_EQ(KWAV_OK, sys->createSoundInternal(file.path.c_str(), KWAV_CREATESAMPLE | KWAV_MODEFLAG_HINT | 0x2, 0,
                                                KWAV_TIMEUNIT_RAWBYTES, nullptr, &slot, true, &s));
    EXPECT_EQ(nullptr, slot);
    s->release();
    rs.update();

    // The host thread (this one) cancels through the slot while a worker loads.
    int cancelled = 0;
    for (int attempt = 0; attempt < 5 && cancelled == 0; attempt++)
    {
        slot = nullptr;
        std::atomic<bool> done{false};
        KWAV_RESULT result = KWAV_OK;
        Sound *loaded = nullptr;
        std::thread worker([&] {
            result = sys->createSoundInternal(file.path.c_str(), KWAV_CREATESAMPLE, 0, KWAV_TIMEUNIT_RAWBYTES, nullptr,
                                              &slot, false, &loaded);
            done = true;
        });
        bool hit = false;
        while (!done)
        {
            if (!hit && FileSlot_Peek(&slot))
            {
                FileSlot_Cancel(&slot);
                hit = true;
            }
        }
        worker.join();
        rs.update(); // the cancelled file is freed here, on the host thread
        EXPECT_EQ(nullptr, FileSlot_Peek(&slot));
        if (result == KWAV_ERR_SOUND_OPEN_FAILED)
        {
            EXPECT_EQ(nullptr, loaded);
            cancelled++;
        }
        else
        {
            ASSERT_EQ(KWAV_OK, result);
            loaded->release();
        }
    }
    EXPECT_EQ(1, cancelled) << "a cancelled read ends the load with 21";
}

namespace
{

// Host file callbacks over a damaged bank that note, at each close, whether
// the load's slot still named the file.
std::vector<uint8_t> gDamaged;
File **gWatchedSlot = nullptr;
std::atomic<int> gClosedWhilePublished{0};
std::atomic<int> gClosed{0};

KWAV_RESULT damagedOpen(const void *, int, unsigned int *size, void **handle, void **)
{
    *size = unsigned(gDamaged.size());
    *handle = new unsigned(0);
    return KWAV_OK;
}
KWAV_RESULT damagedClose(void *handle, void *)
{
    if (FileSlot_Peek(gWatchedSlot))
        gClosedWhilePublished++;
    gClosed++;
    delete static_cast<unsigned *>(handle);
    return KWAV_OK;
}
KWAV_RESULT damagedRead(void *handle, void *buffer, unsigned int size, unsigned int *read, void *)
{
    unsigned &pos = *static_cast<unsigned *>(handle);
    unsigned n = std::min<unsigned>(size, unsigned(gDamaged.size()) - std::min<unsigned>(pos, unsigned(gDamaged.size())));
    std::memcpy(buffer, gDamaged.data() + pos, n);
    pos += n;
    *read = n;
    return n < size ? KWAV_ERR_END_OF_FILE : KWAV_OK;
}
KWAV_RESULT damagedSeek(void *handle, unsigned int pos, void *)
{
    *static_cast<unsigned *>(handle) = pos;
    return KWAV_OK;
}

} // namespace

// A stream whose bank turns out damaged while it opens: the slot is cleared
// before its file is closed, so a canceller never meets a closed file.
TEST(SoundLoad, AStreamThatFailsToOpenClearsTheSlotBeforeItsFileCloses)
{
    KWAVTest::RenderSystem rs;
    SystemI *sys = SystemI::fromPublic(rs.system());
    gDamaged = fiveSoundBank().build();
    gDamaged.resize(24); // the header is cut short
    ASSERT_EQ(KWAV_OK, rs.system()->setFileSystem(damagedOpen, damagedClose, damagedRead, damagedSeek, nullptr,
                                                  nullptr, 2048));
    File *slot = nullptr;
    gWatchedSlot = &slot;
    gClosed = 0;
    gClosedWhilePublished = 0;
    Sound *s = nullptr;
    EXPECT_NE(KWAV_OK, sys->createSoundInternal("damaged.kwb", KWAV_CREATESTREAM, 0, KWAV_TIMEUNIT_RAWBYTES, nullptr,
                                                &slot, false, &s));
    EXPECT_EQ(nullptr, s);
    rs.update();
    EXPECT_EQ(nullptr, FileSlot_Peek(&slot));
    EXPECT_EQ(1, gClosed.load());
    EXPECT_EQ(0, gClosedWhilePublished.load());
    gWatchedSlot = nullptr;
}
