// The outputs without a device: no sound, the 32-bit float WAV writer and
// the memory output that tests read.
#include <cstdio>
#include <cstring>
#include "core/kwavlo_platform.h"
#include "output/kwavlo_output.h"

namespace KWAV
{

namespace
{

// Takes blocks and drops them. blocksInWrite stays false, so an OutputThread paces it by the
// clock.
class NoSoundOutput : public Output
{
public:
    KWAV_RESULT open(const OutputFormat &) override { return KWAV_OK; }
    KWAV_RESULT write(const float *, uint32_t) override { return KWAV_OK; }
    void        close() override {}
};

// Stores the low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
void put32(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

void put16(unsigned char *p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// Writes the header twice: open puts one with zero sizes at the front to reserve the space, the
// blocks follow it, and close goes back and overwrites it with the final sizes. This needs a
// target that can seek.
class WavOutput : public Output
{
public:
    // Header bytes: 12 for RIFF and WAVE, 26 for the fmt chunk, 12 for the fact chunk and 8 for
    // the start of the data chunk.
    enum { HEADER = 58 };

    KWAV_RESULT open(const OutputFormat &f) override
    {
        if (!f.target || !f.target[0])
        {
            KWAVLO_LOG(KWAVLO_LOG_ERROR, "WavOutput::open", "no file name given\n");
            return KWAV_ERR_OUTPUT_INIT;
        }
        mFile = std::fopen(f.target, "wb");
        if (!mFile)
        {
            KWAVLO_LOG(KWAVLO_LOG_ERROR, "WavOutput::open", "cannot create %s\n", f.target);
            return KWAV_ERR_OUTPUT_INIT;
        }
        mChannels = f.channels;
        mRate = f.rate;
        mFrames = 0;
        // writeHeader reads the three fields set above, so they must be set first. If it fails,
        // mFile stays set and close still closes the file.
        return writeHeader() ? KWAV_OK : KWAV_ERR_OUTPUT_WRITE;
    }

    KWAV_RESULT write(const float *samples, uint32_t frames) override
    {
        if (!mFile)
            return KWAV_ERR_OUTPUT_WRITE;
        // Little-endian float is the machine's own layout here.
        const size_t count = static_cast<size_t>(frames) * mChannels;
        if (std::fwrite(samples, sizeof(float), count, mFile) != count)
        {
            KWAVLO_LOG(KWAVLO_LOG_ERROR, "WavOutput::write", "write failed\n");
            return KWAV_ERR_OUTPUT_WRITE;
        }
        // Counted only after the whole block was written, since the header sizes are computed from
        // this.
        mFrames += frames;
        return KWAV_OK;
    }

    void close() override
    {
        if (!mFile)
            return;
        // Sizes in the header become known only now.
        std::fseek(mFile, 0, SEEK_SET);
        writeHeader();
        std::fclose(mFile);
        mFile = nullptr;
    }

    ~WavOutput() override { close(); }

private:
    bool writeHeader()
    {
        // Computed in 64 bits, then clamped so that adding the header bytes below cannot wrap 32
        // bits. 48000 stereo frames give 384000 data bytes and a RIFF size of 384050, which leaves
        // out the first 8 bytes of the file.
        const uint64_t dataBytes64 = mFrames * static_cast<uint64_t>(mChannels) * 4u;
        const uint32_t dataBytes = dataBytes64 > 0xFFFFFFFFull - HEADER ? 0xFFFFFFFFu - HEADER : static_cast<uint32_t>(dataBytes64);
        unsigned char h[HEADER];
        std::memcpy(h, "RIFF", 4);
        put32(h + 4, HEADER - 8 + dataBytes);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        // The fmt chunk body is 18 bytes: the 16 basic ones and the two-byte extension size at
        // offset 36, which is 0.
        put32(h + 16, 18);
        put16(h + 20, 3); // IEEE float
        put16(h + 22, static_cast<uint16_t>(mChannels));
        put32(h + 24, static_cast<uint32_t>(mRate));
        put32(h + 28, static_cast<uint32_t>(mRate * mChannels * 4));
        put16(h + 32, static_cast<uint16_t>(mChannels * 4));
        put16(h + 34, 32);
        put16(h + 36, 0);
        std::memcpy(h + 38, "fact", 4);
        put32(h + 42, 4);
        // Counts frames, not single floats, and is clamped separately from the data size.
        put32(h + 46, static_cast<uint32_t>(mFrames > 0xFFFFFFFFull ? 0xFFFFFFFFu : mFrames));
        std::memcpy(h + 50, "data", 4);
        put32(h + 54, dataBytes);
        return std::fwrite(h, 1, HEADER, mFile) == HEADER;
    }

    FILE    *mFile = nullptr;
    int      mChannels = 2;
    int      mRate = 48000;
    uint64_t mFrames = 0;
};

// Appends the blocks to one growing buffer, which lives until the destructor so that the samples
// can still be read after close.
class MemoryOutput : public Output
{
public:
    KWAV_RESULT open(const OutputFormat &f) override
    {
        mChannels = f.channels;
        return KWAV_OK;
    }

    KWAV_RESULT write(const float *samples, uint32_t frames) override
    {
        // Capacity and need are counted in floats, mFrames in frames; hence the channel factor.
        const uint64_t need = (mFrames + frames) * static_cast<uint64_t>(mChannels);
        if (need > mCapacity)
        {
            // Doubling keeps the number of copies low over a long run. A first stereo write of
            // 40000 frames needs 80000 floats, so 65536 is doubled to 131072.
            uint64_t cap = mCapacity ? mCapacity * 2 : 65536;
            while (cap < need)
                cap *= 2;
            float *grown = static_cast<float *>(KWAVLO_ALLOC(sizeof(float) * cap, KWAVLO_MEMTYPE_SYSTEM));
            // The old buffer has not been touched yet, so a failed allocation keeps the samples
            // recorded so far.
            if (!grown)
                return KWAV_ERR_OUT_OF_MEMORY;
            if (mData)
                std::memcpy(grown, mData, sizeof(float) * mFrames * mChannels);
            // A pointer obtained earlier through memory() is no longer valid once the buffer has
            // grown.
            KWAVLO_FREE(mData);
            mData = grown;
            mCapacity = cap;
        }
        std::memcpy(mData + mFrames * mChannels, samples, sizeof(float) * frames * mChannels);
        mFrames += frames;
        return KWAV_OK;
    }

    void close() override {}
    ~MemoryOutput() override { KWAVLO_FREE(mData); }

    void memory(const float **samples, uint64_t *frames) const override
    {
        *samples = mData;
        *frames = mFrames;
    }
    // Only the count goes back to zero; the allocation is kept and the next write starts at its
    // front.
    void clearMemory() override { mFrames = 0; }

private:
    float   *mData = nullptr;
    uint64_t mCapacity = 0; // floats
    uint64_t mFrames = 0;
    int      mChannels = 2;
};

} // namespace

Output *createNoSoundOutput() { return kwavloNew<NoSoundOutput>(KWAVLO_MEMTYPE_SYSTEM); }
Output *createWavOutput() { return kwavloNew<WavOutput>(KWAVLO_MEMTYPE_SYSTEM); }
Output *createMemoryOutput() { return kwavloNew<MemoryOutput>(KWAVLO_MEMTYPE_SYSTEM); }
// The virtual destructor of Output matters here: through it a WAV file gets its final header and a
// memory output frees its buffer.
void    destroyOutput(Output *output) { kwavloDelete(output); }

} // namespace KWAV
