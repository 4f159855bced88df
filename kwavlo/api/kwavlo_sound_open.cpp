// Creating sounds: user PCM sounds, KWB banks loaded into memory, KWB streams,
// blocking and non-blocking; and the entries through which the system reaches
// the sound module.
#include "api/kwavlo_sound.h"
#include "api/kwavlo_systemi.h"
#include "sound/kwavlo_async.h"
#include "sound/kwavlo_codec_adpcm.h"
#include "sound/kwavlo_codec_cursor.h"
#include "sound/kwavlo_codec_pcm.h"
#include "sound/kwavlo_kwb.h"
#include "sound/kwavlo_kwb_file.h"
#include "kwav_file_settings.h"
#include "sound/kwavlo_soundmem.h"
#include "sound/kwavlo_stream.h"
#include "sound/kwavlo_user_stream.h"
#include <algorithm>
#include <cstring>

namespace KWAV
{

namespace
{

// Turns the host's arguments into playable sounds and describes a finished sound to the mixer's
// voice. SoundI::create makes the object, then takes one of three paths: createUser for host PCM,
// openBank on the calling thread, or a PendingOpen queued in gPending for which runPendingOpen
// later calls openBank. openBank reads the entries through a KwbReader, builds the subsounds aside
// and publishes them into the parent's table under its lock, with the count last. The open state
// on the root ties the threads together: a background open stores the result and then the state,
// and fillVoiceSource refuses a sound until that state is ready. Whatever an open needs later is
// copied into OpenArgs first, except a memory bank, which stays the host's.
const unsigned int SOUND_CREATION_BITS = KWAV_CREATESTREAM | KWAV_CREATESAMPLE | KWAV_CREATECOMPRESSEDSAMPLE |
                                         KWAV_OPENMEMORY | KWAV_OPENUSER | KWAV_NONBLOCKING;
// Upper bound of one readData call in loadSampleData: an entry of 2.5 MiB is read as 1 MiB, 1 MiB
// and 0.5 MiB.
const uint32_t READ_CHUNK = 1u << 20;

// Everything an open needs, copied so that a non-blocking open owns it.
struct OpenArgs
{
    KWAV_MODE mode = 0;
    char *path = nullptr;          // disk banks
    const void *memory = nullptr;  // memory banks (the host keeps the block)
    uint64_t memoryLength = 0;
    uint64_t fileOffset = 0;
    // 32 characters and a terminator. copyArgs writes at most the first 32 bytes, so the zero set
    // here ends a key of full length.
    char key[33] = {};
    int *inclusion = nullptr;
    int inclusionCount = 0;
    // Tells an empty list from no list: with an empty list no subsound is made, without a list all
    // of them are.
    bool hasInclusion = false;
    int initialSubsound = 0;
    uint32_t initialSeek = 0;
    KWAV_TIMEUNIT initialSeekUnit = KWAV_TIMEUNIT_MS;
    unsigned int bufferSize = 16384;
    KWAV_TIMEUNIT bufferUnit = KWAV_TIMEUNIT_RAWBYTES;
    File **fileSlot = nullptr;     // blocking opens: where the file being read is published

    // Frees the two copies. The memory block and the file slot belong to the caller and are left
    // alone.
    ~OpenArgs()
    {
        KWAVLO_FREE(path);
        KWAVLO_FREE(inclusion);
    }
};

// Fills `a` from the host's arguments. On failure it may return half filled; the destructor of
// OpenArgs frees whatever was allocated by then. `name` must not be null, which create has checked
// before.
KWAV_RESULT copyArgs(OpenArgs &a, const char *name, KWAV_MODE mode, unsigned int bufferSize, KWAV_TIMEUNIT unit,
                     const KWAV_CREATESOUNDEXINFO *ex)
{
    a.mode = mode;
    // Size and unit are judged separately: a zero size keeps 16384 and a unit out of range keeps
    // raw bytes, whatever the other one is.
    if (bufferSize) a.bufferSize = bufferSize;
    if (unit >= KWAV_TIMEUNIT_MS && unit <= KWAV_TIMEUNIT_RAWBYTES) a.bufferUnit = unit;
    if (mode & KWAV_OPENMEMORY)
    {
        // A memory block carries no length of its own, so an open from memory needs the extended
        // info.
        if (!ex || ex->length == 0) return KWAV_ERR_BAD_ARGUMENT;
        a.memory = name;
        a.memoryLength = ex->length;
    }
    else
    {
        size_t len = std::strlen(name);
        a.path = static_cast<char *>(KWAVLO_ALLOC(len + 1, SOUNDMEM_OBJECT));
        if (!a.path) return KWAV_ERR_OUT_OF_MEMORY;
        std::memcpy(a.path, name, len + 1);
    }
    if (!ex) return KWAV_OK;
    a.fileOffset = ex->fileoffset;
    if (ex->encryptionkey) std::strncpy(a.key, ex->encryptionkey, 32);
    a.initialSubsound = ex->initialsubsound;
    a.initialSeek = ex->initialseekposition;
    // Any other unit leaves milliseconds in place. openBank converts this value with a frame size
    // of 0, so a unit that needs the frame size has no place here.
    if (ex->initialseekpostype >= KWAV_TIMEUNIT_MS && ex->initialseekpostype <= KWAV_TIMEUNIT_PCM)
    {
        a.initialSeekUnit = ex->initialseekpostype;
    }
    if (ex->inclusionlist)
    {
        if (ex->inclusionlistnum < 0) return KWAV_ERR_BAD_ARGUMENT;
        a.hasInclusion = true;
        a.inclusionCount = ex->inclusionlistnum;
        // The extra element keeps the request above zero bytes for an empty list, so a null result
        // can be taken as out of memory.
        a.inclusion = static_cast<int *>(KWAVLO_ALLOC(sizeof(int) * size_t(ex->inclusionlistnum + 1), SOUNDMEM_OBJECT));
        if (!a.inclusion) return KWAV_ERR_OUT_OF_MEMORY;
        std::memcpy(a.inclusion, ex->inclusionlist, sizeof(int) * size_t(ex->inclusionlistnum));
    }
    return KWAV_OK;
}

/* The file settings of the system (host file callbacks, block size), when it has any. */
const FileSettings *fileSettingsOf(SystemI *system)
{
    return system ? system->fileSettings() : nullptr;
}

// Picks the source: a memory block wins over the host's file callbacks, and those win over the
// disk. On success the caller owns the input and must end it through closeInput or hand it to a
// Stream; on failure it gets null.
KWAV_RESULT makeInput(SystemI *system, const OpenArgs &a, KwbInput **input)
{
    *input = nullptr;
    const FileSettings *settings = fileSettingsOf(system);
    KwbFileInput::Kind kind = a.memory ? KwbFileInput::FROM_MEMORY
                            : (settings && settings->usesHostCallbacks()) ? KwbFileInput::FROM_HOST
                                                                         : KwbFileInput::FROM_DISK;
    // Both values are narrowed to unsigned below. Without this check an offset of 0x100000000
    // would quietly become 0.
    if (a.memoryLength > 0xFFFFFFFFu || a.fileOffset > 0xFFFFFFFFu) return KWAV_ERR_BAD_ARGUMENT;
    KwbFileInput *in = nullptr;
    const void *name = a.memory ? a.memory : static_cast<const void *>(a.path);
    KWAV_RESULT r = KwbFileInput::open(kind, settings, name, unsigned(a.memoryLength), unsigned(a.fileOffset), a.key, &in);
    if (r != KWAV_OK) return r;
    // From here until the slot is cleared, the holder of the slot can see which file the load is
    // reading.
    kwbPublishFile(a.fileSlot, in->file());
    *input = in;
    return KWAV_OK;
}

/* The load is over: the slot no longer names the file. */
void closeInput(SystemI *system, const OpenArgs &a, KwbInput *input)
{
    // When the file was published, somebody may have read the slot just before it is cleared and
    // still hold the pointer. The input is therefore handed to the service for a later free;
    // without a slot nobody else can know it and it is deleted at once.
    SoundService *svc = (a.fileSlot && system) ? SoundService::get(system, true) : nullptr;
    kwbPublishFile(a.fileSlot, nullptr);
    if (svc) svc->deferFree(input);
    else kwavloDelete(input);
}

void copyName(char *dst, const char *src)
{
    // `dst` must hold 256 bytes. Longer names are cut to 255 characters, and the last byte is set
    // by hand because strncpy leaves a full buffer without a terminator.
    std::strncpy(dst, src, 255);
    dst[255] = 0;
}

/* Reads the stored data of subsound `index` and converts it to what the
 * mixer plays from memory: 16-bit for 8- and 16-bit data, float otherwise. */
KWAV_RESULT loadSampleData(SoundI *sub, KwbReader &reader, uint32_t index)
{
    // The sound's data fields are set at the very end, so a failure on the way leaves `sub`
    // without data and each error path frees its own buffers.
    const KwbEntry &e = reader.entry(index);
    uint8_t *raw = static_cast<uint8_t *>(KWAVLO_ALLOC(e.dataSize, SOUNDMEM_SAMPLEDATA));
    if (!raw) return KWAV_ERR_OUT_OF_MEMORY;
    for (uint64_t off = 0; off < e.dataSize;)
    {
        uint32_t n = uint32_t(std::min<uint64_t>(READ_CHUNK, e.dataSize - off));
        KWAV_RESULT r = reader.readData(index, off, raw + off, n);
        if (r != KWAV_OK)
        {
            KWAVLO_FREE(raw);
            return r;
        }
        off += n;
    }
    size_t samples = size_t(e.length) * e.channels;
    // Starts as the stored buffer itself. Float, 16-bit and kept-compressed data stay in it, so
    // `bytes` is then the stored size; the other formats get a new buffer and free `raw`.
    void *data = raw;
    size_t bytes = e.dataSize;
    VoiceSampleType type = VOICE_SAMPLE_PCM16;
    // The mode is taken from the root, so a subsound must have its parent set before it gets here.
    // Data present together with type NONE is what fillVoiceSource later recognises as a sound
    // that needs a decoding cursor.
    if (e.format == KWB_FORMAT_IMAADPCM && (sub->rootOf()->mMode & KWAV_CREATECOMPRESSEDSAMPLE))
    {
        /* Kept compressed: each channel decodes it while mixing. */
        type = VOICE_SAMPLE_NONE;
    }
    else if (e.format == KWB_FORMAT_FLOAT)
    {
        type = VOICE_SAMPLE_FLOAT;
    }
    else if (e.format == KWB_FORMAT_PCM8 || e.format == KWB_FORMAT_PCM24)
    {
        bool wide = e.format == KWB_FORMAT_PCM24;
        // Conversion widens the data: 1000 stereo frames are 2000 samples, which grow from 6000 to
        // 8000 bytes for 24-bit data and from 2000 to 4000 bytes for 8-bit data.
        bytes = samples * (wide ? sizeof(float) : sizeof(int16_t));
        data = KWAVLO_ALLOC(bytes, SOUNDMEM_SAMPLEDATA);
        if (!data)
        {
            KWAVLO_FREE(raw);
            return KWAV_ERR_OUT_OF_MEMORY;
        }
        if (wide)
        {
            pcmToFloat(e.format, raw, static_cast<float *>(data), samples);
            type = VOICE_SAMPLE_FLOAT;
        }
        else
        {
            pcmToPcm16(e.format, raw, static_cast<int16_t *>(data), samples);
        }
        KWAVLO_FREE(raw);
    }
    else if (e.format == KWB_FORMAT_IMAADPCM)
    {
        /* Decoded into 16-bit samples at load, block by block. */
        ImaAdpcmCodec codec(e.channels, e.blockFrames, e.blockAlign);
        // The codec writes a whole block each time, so the scratch buffer has the size of a full
        // one even if the sound ends inside it.
        size_t blockSamples = size_t(e.blockFrames) * e.channels;
        bytes = samples * sizeof(int16_t);
        int16_t *pcm = static_cast<int16_t *>(KWAVLO_ALLOC(bytes, SOUNDMEM_SAMPLEDATA));
        int16_t *block = static_cast<int16_t *>(KWAVLO_ALLOC(blockSamples * sizeof(int16_t), SOUNDMEM_CODEC));
        if (!pcm || !block)
        {
            KWAVLO_FREE(pcm);
            KWAVLO_FREE(block);
            KWAVLO_FREE(raw);
            return KWAV_ERR_OUT_OF_MEMORY;
        }
        // `f` counts frames and `b` blocks. With 505 frames per block and a length of 1000, the
        // first pass copies 505 frames and the second 495. Decoding the last block straight into
        // `pcm` would run past its end.
        for (size_t f = 0, b = 0; f < e.length; f += e.blockFrames, b++)
        {
            codec.decodeBlock16(raw + b * e.blockAlign, block);
            size_t n = std::min<size_t>(e.blockFrames, e.length - f) * e.channels;
            std::memcpy(pcm + f * e.channels, block, n * sizeof(int16_t));
        }
        KWAVLO_FREE(block);
        KWAVLO_FREE(raw);
        data = pcm;
    }
    else
    {
        /* PCM16 is stored little-endian, which is the host's order here. */
        pcmToPcm16(e.format, raw, static_cast<int16_t *>(data), samples);
    }
    sub->mData = data;
    sub->mDataBytes = bytes;
    sub->mSampleType = type;
    // Added rather than assigned; openBank sums these counts into the parent's.
    sub->mSizeCount += bytes;
    return KWAV_OK;
}

/* Fills a playable sound from entry `index`: format, loop, defaults, name,
 * sync points and, for memory sounds, the sample data. */
KWAV_RESULT describeFromEntry(SoundI *sub, KwbReader &reader, uint32_t index, bool withData)
{
    const KwbEntry &e = reader.entry(index);
    sub->mStoredFormat = e.format;
    sub->mChannels = e.channels;
    sub->mRate = int(e.rate);
    sub->mLength = e.length;
    sub->mLoopStart = e.loopStart;
    sub->mLoopEnd = e.loopEnd;
    sub->mRawBytes = e.dataSize;
    sub->mCodecInfo.blockFrames = e.blockFrames;
    sub->mCodecInfo.blockAlign = e.blockAlign;
    sub->mDefFrequency = float(e.rate);
    sub->mDefVolume = e.volume;
    sub->mDefPriority = e.priority;
    // Without a stored name mName keeps what it had: nothing for a new subsound, the path for a
    // wave file opened from disk as a plain sound.
    if (e.nameOffset != KWB_NO_NAME) copyName(sub->mName, reader.name(e.nameOffset));
    KWAV_RESULT r = KWAV_OK;
    if (e.syncCount > 0)
    {
        const KwbSyncPoint *sp = reader.syncPoints(index);
        // Both arrays are scratch and are freed right after setSyncPoints, and the names point
        // into the reader, which a memory sound outlives. The sound must not keep any of these
        // pointers.
        KWAV_SYNCPOINT *pts = static_cast<KWAV_SYNCPOINT *>(KWAVLO_ALLOC(sizeof(KWAV_SYNCPOINT) * e.syncCount, SOUNDMEM_SYNCPOINT));
        const char **names = static_cast<const char **>(KWAVLO_ALLOC(sizeof(char *) * e.syncCount, SOUNDMEM_SYNCPOINT));
        if (pts && names)
        {
            for (uint32_t k = 0; k < e.syncCount; k++)
            {
                pts[k].frame = sp[k].frame;
                names[k] = reader.name(sp[k].nameOffset);
            }
            r = sub->setSyncPoints(pts, names, e.syncCount);
        }
        else
        {
            r = KWAV_ERR_OUT_OF_MEMORY;
        }
        // Reached with either pointer null when one allocation failed, so both are freed without a
        // test.
        KWAVLO_FREE(pts);
        KWAVLO_FREE(names);
    }
    // Sample data comes last, so a sound whose sync points failed does not read its data for
    // nothing. Streams pass false here and get their data through the Stream.
    if (r == KWAV_OK && withData)
    {
        r = loadSampleData(sub, reader, index);
    }
    return r;
}

// Makes one subsound that already knows its parent but is not in the parent's table yet; openBank
// publishes it once all of them have succeeded. The parent must have its type, mode and binding by
// now, since they are copied from it.
KWAV_RESULT makeSubsound(SoundI *parent, KwbReader &reader, uint32_t index, bool withData, SoundI **out)
{
    *out = nullptr;
    SoundI *sub = SoundI::make(parent->mSystem);
    if (!sub) return KWAV_ERR_OUT_OF_MEMORY;
    // Set before describeFromEntry, because loadSampleData asks the root's mode whether ADPCM
    // stays compressed.
    sub->mParent = parent;
    sub->mSubIndex = int(index);
    sub->mType = parent->mType;
    sub->mMode = parent->mMode;
    sub->mLoopCount = parent->mLoopCount;
    // Each subsound holds its own reference to the binding, so it can be detached from the parent
    // or outlive it.
    parent->mBinding->retain();
    sub->mBinding = parent->mBinding;
    sub->mUserDataInternal.store(parent->mUserDataInternal.load());
    KWAV_RESULT r = describeFromEntry(sub, reader, index, withData);
    if (r != KWAV_OK)
    {
        // The parent's table does not name this subsound, so it is cut loose first and released as
        // a sound of its own.
        sub->mParent = nullptr;
        sub->releaseImpl(false);
        return r;
    }
    *out = sub;
    return KWAV_OK;
}

/* Builds the bank (or stream) behind `s` from its arguments. */
KWAV_RESULT openBank(SoundI *s, OpenArgs &a)
{
    // Ownership changes on the way: this function ends the input through closeInput until
    // Stream::create succeeds. After that the stream has it, and the error paths destroy the
    // stream instead.
    KwbInput *input;
    KWAV_RESULT r = makeInput(s->mSystem, a, &input);
    if (r != KWAV_OK) return r;
    bool stream = (a.mode & KWAV_CREATESTREAM) != 0;
    Stream *st = nullptr;
    KwbReader local;
    // A stream goes on reading after the open, so its reader lives inside the Stream. A memory
    // load needs one just for this call.
    KwbReader *reader = &local;
    if (stream)
    {
        r = Stream::create(s->mSystem, s, input, a.bufferSize, a.bufferUnit, &st);
        if (r != KWAV_OK)
        {
            closeInput(s->mSystem, a, input);
            return r;
        }
        reader = &st->reader();
    }
    else
    {
        r = local.open(input);
    }
    if (r == KWAV_OK && a.hasInclusion) r = reader->checkInclusion(a.inclusion, a.inclusionCount);
    // Zero after any failure, so the steps below fall through to the common cleanup.
    uint32_t count = r == KWAV_OK ? reader->count() : 0;
    if (r == KWAV_OK && reader->isWav() && !stream)
    {
        /* A wave file in memory is one plain sound. */
        s->mType = KWAV_SOUND_TYPE_WAV;
        s->mBinding = SoundBinding::create(0, reader->header().bankFlags);
        r = s->mBinding ? describeFromEntry(s, *reader, 0, true) : KWAV_ERR_OUT_OF_MEMORY;
        closeInput(s->mSystem, a, input);
        return r;
    }
    if (r == KWAV_OK)
    {
        // A streamed wave file comes here too: unlike one loaded into memory, it becomes a parent
        // with its entries as subsounds.
        s->mType = reader->isWav() ? KWAV_SOUND_TYPE_WAV : KWAV_SOUND_TYPE_KWB;
        s->mBinding = SoundBinding::create(reader->header().checkValue, reader->header().bankFlags);
        // An empty bank still gets one slot, so a null table means out of memory. The slots are
        // not filled here; the count stays 0 until they have been.
        SoundI **subs = static_cast<SoundI **>(KWAVLO_ALLOC(sizeof(SoundI *) * (count ? count : 1), SOUNDMEM_OBJECT));
        {
            std::lock_guard<std::mutex> g(s->mTableLock);
            s->publishTable(subs, 0); // counted once its entries are in
        }
        if (!s->mBinding || !s->mSubs) r = KWAV_ERR_OUT_OF_MEMORY;
    }
    /* The table always has the file's full count; only the listed entries are made. */
    std::vector<SoundI *> made;
    // The outer loop runs over the file's entries and not over the list, so a number listed twice
    // still makes one subsound. With 8 entries and the list 2, 2, 5, entries 2 and 5 are made and
    // the other slots stay null.
    for (uint32_t i = 0; r == KWAV_OK && i < count; i++)
    {
        bool wanted = !a.hasInclusion;
        for (int k = 0; !wanted && k < a.inclusionCount; k++) wanted = uint32_t(a.inclusion[k]) == i;
        if (!wanted) continue;
        SoundI *sub;
        r = makeSubsound(s, *reader, i, !stream, &sub);
        if (r == KWAV_OK) made.push_back(sub);
    }
    if (r != KWAV_OK)
    {
        // None of these subsounds has been published, so no other thread can know them. `s` itself
        // is left to the caller.
        for (SoundI *sub : made)
        {
            sub->mParent = nullptr;
            sub->releaseImpl(false);
        }
        if (st)
        {
            // The slot is cleared before the stream goes, so it does not name a file that no
            // longer exists.
            kwbPublishFile(a.fileSlot, nullptr);
            st->destroy();
        }
        else
        {
            closeInput(s->mSystem, a, input);
        }
        return r;
    }
    int initial = 0;
    uint32_t initialFrame = 0;
    if (stream && count > 0)
    {
        // The initial subsound matters for streams alone; a memory bank ignores it even if it is
        // out of range.
        initial = a.initialSubsound;
        if (initial < 0 || uint32_t(initial) >= count)
        {
            r = KWAV_ERR_BAD_ARGUMENT;
        }
        else
        {
            const KwbEntry &e = reader->entry(uint32_t(initial));
            // Clamped to the entry's length: 500 ms at 48000 Hz is frame 24000, but an entry of
            // 10000 frames is primed at 10000.
            initialFrame = uint32_t(std::min<uint64_t>(soundToFrames(a.initialSeek, a.initialSeekUnit, int(e.rate), 0), e.length));
        }
    }
    // r can be bad here just by the range check above, which runs for streams, so `st` is not
    // null.
    if (r != KWAV_OK)
    {
        for (SoundI *sub : made)
        {
            sub->mParent = nullptr;
            sub->releaseImpl(false);
        }
        kwbPublishFile(a.fileSlot, nullptr);
        st->destroy();
        return r;
    }
    int server = -1;
    {
        // Entries, count, stream and the thread mark change under one hold of the lock, so another
        // holder of it sees the bank either before or after the open, not in between.
        std::lock_guard<std::mutex> g(s->mTableLock);
        for (SoundI *sub : made)
        {
            s->publishSub(sub->mSubIndex, sub);
            // The parent may have been assigned to an asynchronous thread while its table still
            // counted 0. The new subsounds take over that mark now, each with its own reference.
            if (s->mAsync)
            {
                s->mAsync->retain();
                sub->mAsync = s->mAsync;
                sub->setFlagBits(KWAV_SOUNDFLAG_ASYNC);
            }
        }
        // The same table is published again, this time with its real count. Readers without the
        // lock go by the count, so it must follow the entries.
        s->publishTable(s->mSubs, int(count));
        // The parent's count is rebuilt as the sum over its subsounds and is not carried on from
        // an earlier value.
        s->mSizeCount = 0;
        for (SoundI *sub : made) s->mSizeCount += sub->mSizeCount;
        s->mStream = st;
        if (s->mAsync) server = s->mAsync->thread;
    }
    if (!stream)
    {
        closeInput(s->mSystem, a, input);
        return KWAV_OK;
    }
    if (count > 0)
    {
        /* Prime on this thread, so the stream is ready when the open ends. */
        st->requestPrime(initial, initialFrame);
        st->pass();
    }
    kwbPublishFile(a.fileSlot, nullptr);
    // `server` is -1 when the sound carries no thread mark. The move comes after the first pass,
    // which ran on this thread.
    st->moveToServer(server);
    // A failed prime reports through mOpenResult. The stream is already attached to the sound at
    // this point, so it is not destroyed here.
    return st->failed() ? KWAV_RESULT(s->mOpenResult.load()) : KWAV_OK;
}

// Sets up a sound from host PCM, either as a ring the callback keeps filling or as one block in
// the mixer's format. Fields may already be set when it fails; create then releases the whole
// sound.
KWAV_RESULT createUser(SoundI *s, const KWAV_CREATESOUNDEXINFO *ex, unsigned int streamBufferSize,
                       KWAV_TIMEUNIT bufferUnit)
{
    if (!ex || ex->numchannels <= 0 || ex->numchannels > int(KWB_MAX_CHANNELS) || ex->defaultfrequency <= 0 ||
        ex->length == 0)
    {
        return KWAV_ERR_BAD_ARGUMENT;
    }
    uint8_t stored;
    switch (ex->format)
    {
    case KWAV_SOUND_FORMAT_PCM8: stored = KWB_FORMAT_PCM8; break;
    case KWAV_SOUND_FORMAT_PCM16: stored = KWB_FORMAT_PCM16; break;
    case KWAV_SOUND_FORMAT_PCM24: stored = KWB_FORMAT_PCM24; break;
    case KWAV_SOUND_FORMAT_PCMFLOAT: stored = KWB_FORMAT_FLOAT; break;
    default: return KWAV_ERR_UNKNOWN_FORMAT;
    }
    uint32_t bpf = kwbBytesPerSample(stored) * uint32_t(ex->numchannels);
    // A trailing part of a frame is dropped: stereo 24-bit has 6 bytes per frame, so a length of
    // 1000 gives 166 frames and mRawBytes becomes 996. Less than one whole frame is refused.
    uint32_t frames = ex->length / bpf;
    if (frames == 0) return KWAV_ERR_BAD_ARGUMENT;
    s->mType = KWAV_SOUND_TYPE_USER;
    s->mStoredFormat = stored;
    s->mChannels = ex->numchannels;
    s->mRate = ex->defaultfrequency;
    s->mLength = frames;
    s->mLoopStart = 0;
    s->mLoopEnd = frames;
    s->mRawBytes = frames * bpf;
    s->mDefFrequency = float(ex->defaultfrequency);
    // Without a read callback or a system there is nothing to feed a ring, so a stream request
    // then falls through to the memory path.
    if ((s->mMode & KWAV_CREATESTREAM) && ex->pcmreadcallback && s->mSystem)
    {
        /* Streamed: the read callback fills a ring as the channel plays. */
        KWAV_RESULT r = UserStream::create(s->mSystem, s, ex->pcmreadcallback, ex->pcmsetposcallback,
                                           streamBufferSize, bufferUnit, &s->mUserStream);
        if (r == KWAV_OK) s->mSizeCount = s->mUserStream->memoryBytes();
        return r;
    }
    bool wide = stored == KWB_FORMAT_PCM24 || stored == KWB_FORMAT_FLOAT;
    size_t samples = size_t(frames) * size_t(ex->numchannels);
    s->mDataBytes = samples * (wide ? sizeof(float) : sizeof(int16_t));
    s->mSampleType = wide ? VOICE_SAMPLE_FLOAT : VOICE_SAMPLE_PCM16;
    s->mData = KWAVLO_ALLOC(s->mDataBytes, SOUNDMEM_SAMPLEDATA);
    if (!s->mData) return KWAV_ERR_OUT_OF_MEMORY;
    s->mSizeCount = s->mDataBytes;
    if (!ex->pcmreadcallback) return KWAV_OK; /* silence until the host writes it through lock */
    // The host delivers the stored format while mData holds 16-bit or float samples, so the
    // callback writes into scratch memory that is converted afterwards. It is called once for the
    // whole sound, and an error from it fails the open.
    uint8_t *raw = static_cast<uint8_t *>(KWAVLO_ALLOC(s->mRawBytes, SOUNDMEM_SAMPLEDATA));
    if (!raw) return KWAV_ERR_OUT_OF_MEMORY;
    KWAV_RESULT r = ex->pcmreadcallback(s, raw, s->mRawBytes);
    if (r == KWAV_OK)
    {
        if (wide) pcmToFloat(stored, raw, static_cast<float *>(s->mData), samples);
        else pcmToPcm16(stored, raw, static_cast<int16_t *>(s->mData), samples);
    }
    KWAVLO_FREE(raw);
    return r;
}

// What a queued open still needs. gPending owns it until takePending removes it; from then on the
// taker must destroy and free it.
struct PendingOpen
{
    OpenArgs args;
    KWAV_SOUND_NONBLOCKCALLBACK callback = nullptr;
};

// Guards gPending and is not held while a bank is opened or a callback runs.
std::mutex gPendingLock;
std::vector<std::pair<SoundI *, PendingOpen *>> gPending;

// Finding and erasing happen under one lock. When a worker and soundDropPendingOpen want the same
// entry, one gets it and the other gets null, so it is freed once.
PendingOpen *takePending(SoundI *s)
{
    std::lock_guard<std::mutex> g(gPendingLock);
    for (size_t i = 0; i < gPending.size(); i++)
    {
        if (gPending[i].first == s)
        {
            PendingOpen *p = gPending[i].second;
            gPending.erase(gPending.begin() + long(i));
            return p;
        }
    }
    return nullptr;
}

/* The job of a non-blocking open, on the stream thread or inside update. */
void runPendingOpen(SoundI *s)
{
    PendingOpen *p = takePending(s);
    // The entry was dropped before the job ran, so the sound is not touched.
    if (!p) return;
    KWAV_RESULT r = openBank(s, p->args);
    if (r == KWAV_ERR_BAD_DATA || r == KWAV_ERR_UNKNOWN_FORMAT || r == KWAV_ERR_BAD_ARGUMENT)
    {
        /* Pollers of a background open tell only "missing" (23), "failed,
         * try again" (21) and "unusable, give up" (38) apart. */
        KWAVLO_LOG(KWAVLO_LOG_ERROR, "SoundI::create", "%s is not a usable bank (%d)\n", s->mName, int(r));
        r = KWAV_ERR_SOUND_UNUSABLE;
    }
    // The result is stored before the state, both with release order: a thread that reads the
    // final state with acquire order also sees the result that belongs to it.
    s->mOpenResult.store(r, std::memory_order_release);
    s->mOpenState.store(r == KWAV_OK ? KWAV_OPENSTATE_READY : KWAV_OPENSTATE_ERROR, std::memory_order_release);
    if (r != KWAV_OK)
    {
        KWAVLO_LOG(KWAVLO_LOG_ERROR, "SoundI::create", "non-blocking open failed (%d)\n", int(r));
    }
    // Called after the state is final, so the host can query or play the sound from inside it.
    // Nothing below uses `s`, as the callback may have released it.
    if (p->callback) p->callback(s, r);
    // The object was built by placement new in memory from KWAVLO_ALLOC, so destructor and free
    // are two separate steps.
    p->~PendingOpen();
    KWAVLO_FREE(p);
}

} // namespace

// `*sound` stays null unless the call succeeds, and a half-built sound is released here. For a
// non-blocking open, success means just that the job is queued; its outcome arrives through the
// open state and the callback.
KWAV_RESULT SoundI::create(SystemI *system, const char *name_or_data, KWAV_MODE mode, unsigned int streamBufferSize,
                           KWAV_TIMEUNIT bufferUnit, KWAV_CREATESOUNDEXINFO *exinfo, File **fileSlot, bool,
                           SoundI **sound)
{
    if (!sound) return KWAV_ERR_BAD_ARGUMENT;
    *sound = nullptr;
    kwbPublishFile(fileSlot, nullptr);
    // The name may be missing for user sounds alone. The size field must match exactly, or the
    // fields of the structure could not be read at the right places.
    if ((!name_or_data && !(mode & KWAV_OPENUSER)) || (exinfo && exinfo->cbsize != int(sizeof(KWAV_CREATESOUNDEXINFO))))
    {
        return KWAV_ERR_BAD_ARGUMENT;
    }
    SoundI *s = SoundI::make(system);
    if (!s) return KWAV_ERR_OUT_OF_MEMORY;
    s->setModeBits(mode);
    // Whatever setModeBits made of the creation bits is replaced by what the caller passed.
    // KWAV_NONBLOCKING is masked out and not put back, so it does not reach mMode or the
    // subsounds.
    s->mMode = (s->mMode & ~SOUND_CREATION_BITS) | (mode & (KWAV_CREATESTREAM | KWAV_CREATESAMPLE |
                                                            KWAV_CREATECOMPRESSEDSAMPLE | KWAV_OPENMEMORY | KWAV_OPENUSER));
    if (exinfo)
    {
        s->mUserData = exinfo->userdata;
        s->mNonblockCallback = exinfo->nonblockcallback;
    }
    // For a memory bank the pointer leads to binary data and not to a string, so it must not be
    // copied as a name.
    if (!(mode & KWAV_OPENMEMORY) && name_or_data && !(mode & KWAV_OPENUSER)) copyName(s->mName, name_or_data);
    SoundService *svc = system ? SoundService::get(system, true) : nullptr;
    KWAV_RESULT r;
    if (mode & KWAV_OPENUSER)
    {
        // Tested first, so a user sound is created on the calling thread even when
        // KWAV_NONBLOCKING is set.
        r = createUser(s, exinfo, streamBufferSize, bufferUnit);
    }
    else if (mode & KWAV_NONBLOCKING)
    {
        void *mem = KWAVLO_ALLOC(sizeof(PendingOpen), SOUNDMEM_OBJECT);
        PendingOpen *p = mem ? new (mem) PendingOpen() : nullptr;
        r = p ? copyArgs(p->args, name_or_data, s->mMode, streamBufferSize, bufferUnit, exinfo) : KWAV_ERR_OUT_OF_MEMORY;
        if (r == KWAV_OK && !svc) r = KWAV_ERR_NOT_INITIALISED;
        if (r != KWAV_OK)
        {
            if (p)
            {
                p->~PendingOpen();
                KWAVLO_FREE(p);
            }
        }
        else
        {
            p->callback = s->mNonblockCallback;
            // Set before the job can run. Set afterwards, it could overwrite the final state of a
            // fast open and leave the sound loading for good.
            s->mOpenState.store(KWAV_OPENSTATE_LOADING);
            {
                std::lock_guard<std::mutex> g(gPendingLock);
                // The entry must be in the list before addOpen: a job that finds none returns
                // without touching the state. After addOpen `p` may already be freed, so it is not
                // used again.
                gPending.push_back({s, p});
            }
            svc->track(s);
            svc->addOpen(s, runPendingOpen);
            *sound = s;
            return KWAV_OK;
        }
    }
    else
    {
        OpenArgs a;
        r = copyArgs(a, name_or_data, s->mMode, streamBufferSize, bufferUnit, exinfo);
        // Given to blocking opens alone. In a PendingOpen it stays null, as the caller's slot may
        // be gone by the time the job runs.
        a.fileSlot = fileSlot;
        if (r == KWAV_OK) r = openBank(s, a);
        if (r != KWAV_OK) KWAVLO_LOG(KWAVLO_LOG_ERROR, "SoundI::create", "cannot open %s (%d)\n", s->mName, int(r));
    }
    if (r != KWAV_OK)
    {
        s->releaseImpl(false);
        return r;
    }
    if (svc) svc->track(s);
    *sound = s;
    return KWAV_OK;
}

void soundDropPendingOpen(SoundI *s)
{
    // Null when nothing was queued for this sound or the job has already taken its entry.
    PendingOpen *p = takePending(s);
    if (p)
    {
        p->~PendingOpen();
        KWAVLO_FREE(p);
    }
}

KWAV_RESULT SoundI::fillVoiceSource(VoiceSource *src)
{
    SoundI *s = this;
    SoundI *root = rootOf();
    // The state is kept on the root, since subsounds are loaded together with their parent.
    // Loading gives "not yet", which callers can retry; a failed open gives "unusable".
    int state = root->mOpenState.load(std::memory_order_acquire);
    if (state == KWAV_OPENSTATE_LOADING) return KWAV_ERR_NOT_YET;
    if (state == KWAV_OPENSTATE_ERROR) return KWAV_ERR_SOUND_UNUSABLE;
    Stream *st = root->mStream;
    // The second half catches a bank whose count is 0, which would otherwise look like a plain
    // sound.
    if (s->mNumSubs > 0 || (s->mType == KWAV_SOUND_TYPE_KWB && !s->mParent && !s->mData))
    {
        /* A parent plays only as a stream, through the subsound it is primed at. */
        if (!st || s->mNumSubs == 0) return KWAV_ERR_SOUND_UNUSABLE;
        std::lock_guard<std::mutex> g(root->mTableLock);
        int cur = st->current();
        // The slot may be null when the inclusion list left that entry out, so both the range and
        // the entry are checked.
        s = (cur >= 0 && cur < root->mNumSubs) ? root->mSubs[cur] : nullptr;
        if (!s) return KWAV_ERR_NOT_YET;
    }
    VoiceCursor *cursor = nullptr;
    if (s->mUserStream)
    {
        /* One channel at a time per stream. */
        if (s->mUserStream->hasCursor() && mSystem) mSystem->stopChannelsOfSoundLocked(s);
        KWAV_RESULT r = s->mUserStream->createCursor(&cursor);
        if (r != KWAV_OK) return r;
    }
    else if (!st && s->mData && s->mSampleType == VOICE_SAMPLE_NONE)
    {
        // Each call makes a new cursor, so several channels can decode the same compressed sample
        // at different positions.
        KWAV_RESULT r = compressedCursorCreate(s, &cursor);
        if (r != KWAV_OK) return r;
    }
    else if (st)
    {
        if (!st->primeDone()) return KWAV_ERR_NOT_YET;
        // If the stream is primed at subsound 3 and 5 is asked for, the old channel is stopped, a
        // prime of 5 from frame 0 is requested and this call returns "not yet". A later call finds
        // the stream ready and goes on below.
        if (!st->readyFor(s->mSubIndex))
        {
            /* Played since the last prime, or primed elsewhere: start over. */
            if (SoundI *old = st->cursorSound(); old && mSystem) mSystem->stopChannelsOfSoundLocked(old);
            root->clearFlagBits(KWAV_SOUNDFLAG_REPRIME);
            s->clearFlagBits(KWAV_SOUNDFLAG_REPRIME);
            st->requestPrime(s->mSubIndex, 0);
            return KWAV_ERR_NOT_YET;
        }
        /* One channel at a time per stream. */
        if (SoundI *old = st->cursorSound(); old && mSystem) mSystem->stopChannelsOfSoundLocked(old);
        KWAV_RESULT r = st->createCursor(s, &cursor);
        if (r != KWAV_OK) return r;
    }
    else if (!s->mData)
    {
        return KWAV_ERR_SOUND_UNUSABLE;
    }
    src->sound = s;
    src->channels = s->mChannels;
    src->rate = s->mRate;
    src->length = s->mLength;
    src->loopStart = s->mLoopStart;
    src->loopEnd = s->mLoopEnd;
    // The voice gets either data or a cursor, not both; type NONE marks the cursor case.
    src->data = cursor ? nullptr : s->mData;
    src->type = cursor ? VOICE_SAMPLE_NONE : s->mSampleType;
    src->cursor = cursor;
    // The cast holds because with `st` set the cursor came from the stream. It carries the primed
    // position, for example an initial seek; user streams and compressed samples start at 0.
    src->startPosition = (cursor && st) ? static_cast<StreamCursor *>(cursor)->mPosition : 0;
    src->syncFrames = s->mSyncFrames;
    src->numSyncPoints = s->mNumSyncs;
    src->defaultFrequency = s->mDefFrequency;
    src->defaultVolume = s->mDefVolume;
    src->defaultPan = s->mDefPan;
    src->defaultPriority = s->mDefPriority;
    src->mode = s->mMode;
    src->loopCount = s->mLoopCount;
    return KWAV_OK;
}

/* ---- module entries ---- */

KWAV_RESULT soundModuleCreate(SystemI *system, const char *name_or_data, KWAV_MODE mode, unsigned int streamBufferSize,
                              KWAV_TIMEUNIT bufferUnit, KWAV_CREATESOUNDEXINFO *exinfo, File **fileSlot,
                              bool firstLoad, Sound **sound)
{
    if (!sound) return KWAV_ERR_BAD_ARGUMENT;
    SoundI *s = nullptr;
    // `s` stays null when create fails, so the host's pointer is cleared in that case too.
    KWAV_RESULT r = SoundI::create(system, name_or_data, mode, streamBufferSize, bufferUnit, exinfo, fileSlot,
                                   firstLoad, &s);
    *sound = s;
    return r;
}

KWAV_RESULT soundModuleGetVoiceSource(Sound *sound, VoiceSource *source)
{
    if (!sound || !source) return KWAV_ERR_BAD_ARGUMENT;
    return SoundI::fromPublic(sound)->fillVoiceSource(source);
}

void soundModuleSystemUpdate(SystemI *system)
{
    // A system may have no sound service, and then there is nothing to update.
    if (SoundService *svc = SoundService::get(system, false))
    {
        svc->update();
    }
}

void soundModuleSystemClose(SystemI *system)
{
    if (SoundService *svc = SoundService::get(system, false))
    {
        // Sounds are released while the service still exists. It is destroyed after that, and idle
        // asynchronous threads are stopped last, when this system's sounds no longer need them.
        svc->releaseAll();
    }
    SoundService::destroy(system);
    AsyncThreadI::stopIdle();
}

} // namespace KWAV
