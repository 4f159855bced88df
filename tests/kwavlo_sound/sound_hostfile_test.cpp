// Banks and streams served by the host's file callbacks, watched by the
// rider callbacks.
#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include "sound_fixture.h"

using namespace KWAV;
using namespace SoundTest;

namespace
{

// Borrowed pointer to the bank local to the test; it must be set before the first open, and the
// bank must outlive every handle that reads from it.
const std::vector<uint8_t> *gServed = nullptr;
std::atomic<unsigned> gRiderBytes{0};
std::atomic<int> gOpen{0};
std::atomic<bool> gFailReads{false};

// Each open gets its own read position, so several sounds can read the same bank independently.
struct HostHandle
{
    unsigned int pos = 0;
};

KWAV_RESULT hostOpen(const void *name, int, unsigned int *size, void **handle, void **)
{
    // An unknown name returns before anything is allocated or counted, so a failed open leaves
    // gOpen balanced.
    if (std::strcmp(static_cast<const char *>(name), "host/bank.kwb") != 0) return KWAV_ERR_NOT_FOUND;
    *size = unsigned(gServed->size());
    *handle = new HostHandle;
    gOpen++;
    return KWAV_OK;
}
KWAV_RESULT hostClose(void *handle, void *)
{
    delete static_cast<HostHandle *>(handle);
    gOpen--;
    return KWAV_OK;
}
KWAV_RESULT hostRead(void *handle, void *buffer, unsigned int size, unsigned int *read, void *)
{
    if (gFailReads) return KWAV_ERR_OUTPUT_WRITE; /* any device error */
    HostHandle *h = static_cast<HostHandle *>(handle);
    // The inner min keeps the unsigned subtraction from wrapping when the position lies past the
    // end. With 5000 bytes served, position 4000 and size 2048, n is 1000.
    unsigned n = std::min<unsigned>(size, unsigned(gServed->size()) - std::min<unsigned>(h->pos, unsigned(gServed->size())));
    std::memcpy(buffer, gServed->data() + h->pos, n);
    h->pos += n;
    *read = n;
    // A short read still delivers its n bytes and reports them in *read; the end-of-file result
    // accompanies that data.
    return n < size ? KWAV_ERR_END_OF_FILE : KWAV_OK;
}
KWAV_RESULT hostSeek(void *handle, unsigned int pos, void *)
{
    static_cast<HostHandle *>(handle)->pos = pos;
    return KWAV_OK;
}
KWAV_RESULT riderRead(void *, void *, unsigned int, unsigned int *read, void *)
{
    gRiderBytes += *read;
    return KWAV_OK;
}

} // namespace

TEST(SoundHostFile, BanksAndStreamsComeThroughTheHostCallbacks)
{
    std::vector<uint8_t> bank = fiveSoundBank().build();
    gServed = &bank;
    KWAVTest::RenderSystem rs;
    ASSERT_EQ(KWAV_OK, rs.system()->setFileSystem(hostOpen, hostClose, hostRead, hostSeek, nullptr, nullptr, 2048));
    ASSERT_EQ(KWAV_OK, rs.system()->attachFileSystem(nullptr, nullptr, riderRead, nullptr));
    Sound *memory = nullptr, *fromHost = nullptr, *stream = nullptr;
    memory = createFromMemory(rs.system(), bank, KWAV_CREATESAMPLE, nullptr);
    ASSERT_NE(nullptr, memory);
    ASSERT_EQ(KWAV_OK, rs.system()->createSound("host/bank.kwb", KWAV_CREATESAMPLE, nullptr, &fromHost));
    EXPECT_EQ(0, gOpen.load()) << "a sample bank closes its file once loaded";
    // The five subsounds total 8000 mono frames of 2 bytes, so at least 16000 bytes must pass the
    // rider; header reads may add more.
    EXPECT_GE(gRiderBytes.load(), 2 * (1000u + 1300 + 1600 + 1900 + 2200));
    ASSERT_EQ(KWAV_OK, rs.system()->createStream("host/bank.kwb", 0, nullptr, &stream));
    EXPECT_EQ(1, gOpen.load());
    Sound *a = nullptr, *b = nullptr, *c = nullptr;
    memory->getSubSound(3, &a);
    fromHost->getSubSound(3, &b);
    stream->getSubSound(3, &c);
    // Asking the stream for subsound 3 moves it away from where it was primed, and this update
    // completes the re-prime before playSound.
    rs.update();
    std::vector<float> want, got;
    Channel *ch = nullptr;
    for (Sound *s : {a, b, c})
    {
        rs.clear();
        ASSERT_EQ(KWAV_OK, rs.system()->playSound(KWAV_CHANNEL_FREE, s, false, &ch));
        // Subsound 3 has 1000 + 3 * 300 = 1900 frames; the extra 480 also compare what follows its
        // end.
        std::vector<float> l = renderLeft(rs, 1900 + 480);
        if (s == a) want = l;
        else EXPECT_EQ(want, l);
    }
    // A device error in the middle of a stream ends its channel and shows in
    // the open state.
    rs.system()->setStreamBufferSize(512, KWAV_TIMEUNIT_RAWBYTES);
    Sound *small = nullptr, *sub = nullptr;
    // The ring holds 512 bytes, while subsound 0 needs 2000, so playback must read again after the
    // open.
    ASSERT_EQ(KWAV_OK, rs.system()->createStream("host/bank.kwb", 0, nullptr, &small));
    small->getSubSound(0, &sub);
    ASSERT_EQ(KWAV_OK, rs.system()->playSound(KWAV_CHANNEL_FREE, sub, false, &ch));
    // Set only after the open and play have succeeded, so the failure hits a refill.
    gFailReads = true;
    rs.update(3);
    bool playing = true;
    EXPECT_TRUE(ch->isPlaying(&playing) != KWAV_OK || !playing);
    KWAV_OPENSTATE state;
    EXPECT_EQ(KWAV_ERR_OUTPUT_WRITE, small->getOpenState(&state, nullptr, nullptr));
    EXPECT_EQ(KWAV_OPENSTATE_ERROR, state);
    gFailReads = false;
    small->release();
    stream->release();
    EXPECT_EQ(0, gOpen.load());
    Sound *missing = nullptr;
    EXPECT_EQ(KWAV_ERR_NOT_FOUND, rs.system()->createSound("host/other.kwb", KWAV_CREATESAMPLE, nullptr, &missing));
    fromHost->release();
    memory->release();
}
