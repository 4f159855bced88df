/*
 * Reads a sound that is kept encoded in memory as interleaved floats, from any frame on. read()
 * decodes the unit under the position into a scratch buffer and copies out the frames it needs,
 * while seek() moves the position and leaves the decoding to the next read. The cursor owns its
 * codec and buffer until release(), but the sample data belongs to the sound and must outlive it.
 */
#include "sound/kwavlo_codec_cursor.h"
#include "api/kwavlo_sound.h"
#include "sound/kwavlo_codec.h"
#include "sound/kwavlo_soundmem.h"
#include <algorithm>
#include <cstring>

namespace KWAV
{

namespace
{

class CompressedCursor : public VoiceCursor
{
public:
    CompressedCursor(const uint8_t *data, size_t bytes, uint32_t length, Codec *codec, float *scratch)
        : mData(data), mBytes(bytes), mLength(length), mCodec(codec), mScratch(scratch) {}

    uint32_t read(float *out, uint32_t frames) override
    {
        const uint32_t fpb = mCodec->unitFrames();
        const size_t ch = size_t(mCodec->channels());
        uint32_t done = 0;
        while (done < frames && mPosition < mLength)
        {
            uint64_t unit = mPosition / fpb;
            if (int64_t(unit) != mUnit)
            {
                // Data that ends early stops the read with the frames copied so far.
                if ((unit + 1) * mCodec->unitBytes() > mBytes) break;
                mCodec->decode(mData + unit * mCodec->unitBytes(), 1, mScratch);
                mUnit = int64_t(unit);
            }
            uint32_t off = mPosition % fpb;
            // A copy ends with the request, the unit or the sound. With 9-frame units, length 20
            // and position 7, a request for 5 takes 2 frames from unit 0 and 3 from unit 1.
            uint32_t n = std::min({frames - done, fpb - off, mLength - mPosition});
            std::memcpy(out + size_t(done) * ch, mScratch + size_t(off) * ch, sizeof(float) * n * ch);
            done += n;
            mPosition += n;
        }
        return done;
    }
    KWAV_RESULT seek(uint32_t frame) override
    {
        mPosition = std::min(frame, mLength);
        return KWAV_OK;
    }
    bool ended() const override { return mPosition >= mLength; }
    void release() override
    {
        // The object itself goes last, since the first two steps still read its members.
        KWAVLO_FREE(mScratch);
        KWAVLO_DELETE(mCodec);
        KWAVLO_DELETE(this);
    }
    ~CompressedCursor() override {}

private:
    const uint8_t *mData;
    size_t mBytes;
    uint32_t mLength;
    Codec *mCodec;
    float *mScratch;
    uint32_t mPosition = 0;
    // No unit is decoded yet; 64 bits keep -1 apart from every unit number.
    int64_t mUnit = -1;
};

} // namespace

KWAV_RESULT compressedCursorCreate(SoundI *sound, VoiceCursor **cursor)
{
    *cursor = nullptr;
    const KwbEntryCodec &e = sound->mCodecInfo;
    Codec *codec = codecCreate(sound->mStoredFormat, sound->mChannels, e.blockFrames, e.blockAlign);
    if (!codec) return KWAV_ERR_UNKNOWN_FORMAT;
    float *scratch = static_cast<float *>(
        KWAVLO_ALLOC(sizeof(float) * codec->unitFrames() * size_t(codec->channels()), SOUNDMEM_CODEC));
    CompressedCursor *c = scratch ? KWAVLO_NEW(CompressedCursor, SOUNDMEM_CODEC, static_cast<const uint8_t *>(sound->mData),
                                               sound->mDataBytes, sound->mLength, codec, scratch)
                                  : nullptr;
    // Until the cursor exists, codec and buffer belong to this function, so a failed allocation
    // gives them back here.
    if (!c)
    {
        KWAVLO_FREE(scratch);
        KWAVLO_DELETE(codec);
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    *cursor = c;
    return KWAV_OK;
}

} // namespace KWAV
