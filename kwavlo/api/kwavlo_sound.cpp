// The sound object model: modes, defaults, the subsound table, sync points,
// flags, user data, open states, memory and the public Sound methods.
#include "api/kwavlo_sound.h"
#include "api/kwavlo_systemi.h"
#include "sound/kwavlo_async.h"
#include "sound/kwavlo_kwb.h"
#include "sound/kwavlo_soundmem.h"
#include "sound/kwavlo_stream.h"
#include "sound/kwavlo_user_stream.h"
#include "kwav_memory.h"
#include <algorithm>
#include <cstring>
#include <vector>

namespace KWAV
{

/* ---- shared blocks ---- */

SoundBinding *SoundBinding::create(uint64_t checkValue, uint32_t bankFlags)
{
    SoundBinding *b = KWAVLO_NEW(SoundBinding, SOUNDMEM_CODEC);
    // A failed allocation is passed on as null, so the fields are filled in just when there is an
    // object to hold them.
    if (b)
    {
        b->checkValue = checkValue;
        b->bankFlags = bankFlags;
    }
    return b;
}

// fetch_sub returns the count from before the decrement, so a result of 1 means this call gave up
// the last reference and must delete. The acq_rel order lets the deleting thread see what other
// holders wrote before they let go. After this call the caller must not touch the block.
void SoundBinding::release()
{
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        KWAVLO_DELETE(this);
    }
}

// Counted like SoundBinding. setAsyncThread puts one mark on a root and its subsounds, with one
// reference per holder, so the mark outlives whichever of them goes first.
void AsyncMark::release()
{
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        KWAVLO_DELETE(this);
    }
}

/* ---- time units ---- */

uint64_t soundToFrames(uint64_t value, KWAV_TIMEUNIT unit, int rate, uint32_t bytesPerFrame)
{
    switch (unit)
    {
    // The product is taken in 64 bits before the division, so a 32-bit millisecond value cannot
    // overflow it. The division rounds down: at 44100 Hz, 10 ms is 441 frames and 1 ms is 44.
    case KWAV_TIMEUNIT_MS: return value * uint64_t(rate) / 1000;
    case KWAV_TIMEUNIT_PCM: return value;
    case KWAV_TIMEUNIT_PCMBYTES:
    // A part frame is dropped: with 4 bytes per frame, 10 bytes give 2 frames. A frame size of 0
    // gives 0 instead of a division by zero.
    case KWAV_TIMEUNIT_RAWBYTES: return bytesPerFrame ? value / bytesPerFrame : 0;
    default: return value;
    }
}

uint64_t soundFromFrames(uint64_t frames, KWAV_TIMEUNIT unit, int rate, uint32_t bytesPerFrame)
{
    switch (unit)
    {
    // This rounds down as well, so a trip through frames can lose a millisecond: at 44100 Hz, 1 ms
    // becomes 44 frames, and 44 * 1000 / 44100 is 0. A rate of 0 yields 0.
    case KWAV_TIMEUNIT_MS: return rate ? frames * 1000 / uint64_t(rate) : 0;
    case KWAV_TIMEUNIT_PCM: return frames;
    case KWAV_TIMEUNIT_PCMBYTES:
    case KWAV_TIMEUNIT_RAWBYTES: return frames * bytesPerFrame;
    default: return frames;
    }
}

namespace
{

bool validUnit(KWAV_TIMEUNIT unit)
{
    // This checks the range and nothing more; the two converters treat a value without a case of
    // its own as frames.
    return unit >= KWAV_TIMEUNIT_MS && unit <= KWAV_TIMEUNIT_RAWBYTES;
}

uint32_t storedBytesPerFrame(const SoundI *s)
{
    // The size is that of a frame as stored, so byte units in the public calls count stored bytes.
    return kwbBytesPerSample(s->mStoredFormat) * uint32_t(s->mChannels);
}

KWAV_SOUND_FORMAT publicFormat(uint8_t stored)
{
    switch (stored)
    {
    case KWB_FORMAT_PCM8: return KWAV_SOUND_FORMAT_PCM8;
    case KWB_FORMAT_PCM16: return KWAV_SOUND_FORMAT_PCM16;
    case KWB_FORMAT_PCM24: return KWAV_SOUND_FORMAT_PCM24;
    case KWB_FORMAT_FLOAT: return KWAV_SOUND_FORMAT_PCMFLOAT;
    case KWB_FORMAT_IMAADPCM: return KWAV_SOUND_FORMAT_IMAADPCM;
    default: return KWAV_SOUND_FORMAT_NONE;
    }
}

/* The sound a query on a parent describes: a stream parent speaks for the
 * subsound it is primed at. */
const SoundI *describedSound(const SoundI *s)
{
    if (s->mStream && s->mNumSubs > 0)
    {
        int cur = s->mStream->current();
        // The stream's index may lie outside the table, or its slot may be empty; the parent then
        // describes itself.
        if (cur >= 0 && cur < s->mNumSubs && s->mSubs[cur])
        {
            return s->mSubs[cur];
        }
    }
    return s;
}

} // namespace

/* ---- life cycle ---- */

SoundI *SoundI::make(SystemI *system)
{
    return KWAVLO_NEW(SoundI, SOUNDMEM_OBJECT, system);
}

SoundI::SoundI(SystemI *system) : mSystem(system)
{
}

// mSyncFrames and mSyncNames point into the mSyncs block, so they need no free of their own. The
// binding and the mark may be shared with other sounds, so they are released and not deleted.
SoundI::~SoundI()
{
    KWAVLO_FREE(mData);
    KWAVLO_FREE(mSyncs);
    KWAVLO_FREE(mSubs);
    if (mBinding) mBinding->release();
    if (mAsync) mAsync->release();
}

// Takes the sound apart and frees it, subsounds included. The order matters: leave the parent,
// drop pending opens, stop channels, end the streams, then empty the table. Once it returns
// KWAV_OK the pointer is dead; after KWAV_ERR_NOT_ALLOWED nothing has changed. stopChannels is
// false for the nested calls made from the loop below.
KWAV_RESULT SoundI::releaseImpl(bool stopChannels)
{
    if (mParent && mParent->mStream)
    {
        /* The subsounds of a stream share its pipeline: they go with it. */
        return KWAV_ERR_NOT_ALLOWED;
    }
    SoundService *svc = mSystem ? SoundService::get(mSystem, false) : nullptr;
    if (mParent)
    {
        /* A subsound leaves its parent's table first. */
        SoundI *parent = mParent;
        std::lock_guard<std::mutex> g(parent->mTableLock);
        // The slot is cleared just when it still holds this sound, so another sound put there in
        // the meantime keeps its place.
        if (mSubIndex >= 0 && mSubIndex < parent->mNumSubs && parent->mSubs[mSubIndex] == this)
        {
            parent->publishSub(mSubIndex, nullptr);
        }
        mParent = nullptr;
    }
    if (svc)
    {
        // Opens still waiting are called off before channels, streams and memory go, while the
        // object is still whole.
        svc->cancelOpen(this);
    }
    soundDropPendingOpen(this);
    if (stopChannels && mSystem)
    {
        mSystem->stopChannelsOfSound(this);
    }
    /* Stop the channels of every subsound (from a snapshot: the mixer lock is
     * never taken while the table lock is held), then end the stream, whose
     * passes read the table, and only then take the table apart. */
    if (stopChannels && mSystem)
    {
        std::vector<SoundI *> snapshot;
        {
            std::lock_guard<std::mutex> g(mTableLock);
            for (int i = 0; i < mNumSubs; i++)
            {
                if (mSubs[i]) snapshot.push_back(mSubs[i]);
            }
        }
        for (SoundI *sub : snapshot) mSystem->stopChannelsOfSound(sub);
    }
    if (mStream)
    {
        mStream->destroy();
        mStream = nullptr;
    }
    if (mUserStream)
    {
        mUserStream->destroy();
        mUserStream = nullptr;
    }
    SoundI **subs = nullptr;
    int n = 0;
    {
        // The table is swapped for an empty one under the lock, and the old one is walked through
        // the local pointer afterwards. The lock is thus not held while the subsounds are
        // released.
        std::lock_guard<std::mutex> g(mTableLock);
        subs = mSubs;
        n = mNumSubs;
        publishTable(nullptr, 0);
    }
    for (int i = 0; i < n; i++)
    {
        SoundI *sub = subs[i];
        if (!sub) continue;
        // Clearing the parent first is what lets the nested releaseImpl go ahead: with it set, a
        // subsound of a stream would be refused, and others would go back to this table to unlink
        // themselves.
        sub->mParent = nullptr;
        /* A subsound on its way into another sound is not ours to free. */
        if (sub->getFlags() & KWAV_SOUNDFLAG_BEINGMOVED) continue;
        // No channels to stop here: when this call was asked to stop them, the snapshot pass has
        // already covered the subsounds.
        sub->releaseImpl(false);
    }
    KWAVLO_FREE(subs);
    if (svc)
    {
        svc->untrack(this);
    }
    // The destructor is run by hand and the block freed after it, so no member may be used past
    // this point. That is why svc was fetched into a local at the top and untrack comes before.
    this->~SoundI();
    KWAVLO_FREE(this);
    return KWAV_OK;
}

/* ---- modes ---- */

static KWAV_MODE normaliseMode(KWAV_MODE m)
{
    if (m & KWAV_HARDWARE)
    {
        /* Every voice is software. */
        m = (m & ~KWAV_HARDWARE) | KWAV_SOFTWARE;
    }
    // A group with no bit set gets its default, so later code finds a choice in each of the voice,
    // dimension and loop groups. KWAV_HARDWARE | KWAV_3D ends up as KWAV_SOFTWARE | KWAV_3D |
    // KWAV_LOOP_OFF | KWAV_3D_LOGROLLOFF. The rolloff default is for 3D sounds alone.
    if (!(m & KWAV_MODE_VOICE_MASK)) m |= KWAV_SOFTWARE;
    if (!(m & KWAV_MODE_DIM_MASK)) m |= KWAV_2D;
    if (!(m & KWAV_MODE_LOOP_MASK)) m |= KWAV_LOOP_OFF;
    if ((m & KWAV_3D) && !(m & KWAV_MODE_ROLLOFF_MASK)) m |= KWAV_3D_LOGROLLOFF;
    return m;
}

// Changes just the groups that the new mode names; bits outside the five groups are ignored. With
// KWAV_SOFTWARE | KWAV_2D | KWAV_LOOP_OFF set, passing KWAV_3D replaces KWAV_2D, keeps the other
// two, and normaliseMode then adds KWAV_3D_LOGROLLOFF.
void SoundI::setModeBits(KWAV_MODE mode)
{
    static const KWAV_MODE groups[] = {KWAV_MODE_LOOP_MASK, KWAV_MODE_DIM_MASK, KWAV_MODE_VOICE_MASK,
                                       KWAV_MODE_3DPOSITION_MASK, KWAV_MODE_ROLLOFF_MASK};
    KWAV_MODE m = mMode;
    for (KWAV_MODE g : groups)
    {
        if (mode & g)
        {
            m = (m & ~g) | (mode & g);
        }
    }
    mMode = normaliseMode(m);
}

KWAV_RESULT Sound::setMode(KWAV_MODE mode)
{
    SoundI *s = SoundI::fromPublic(this);
    SoundI *root = s->rootOf();
    auto apply = [&] {
        s->setModeBits(mode);
        /* A parent's mode is the mode of its subsounds. */
        for (int i = 0; i < s->mNumSubs; i++)
        {
            if (s->mSubs[i]) s->mSubs[i]->setModeBits(mode);
        }
    };
    // The root's table lock keeps the subsounds in place while apply walks them. It is still held
    // during changeSound, and std::mutex is not recursive, so neither apply nor changeSound may
    // take it again on this thread.
    std::lock_guard<std::mutex> g(root->mTableLock);
    if (root->mStream)
    {
        root->mStream->changeSound(apply);
    }
    else
    {
        apply();
    }
    return KWAV_OK;
}

KWAV_RESULT Sound::getMode(KWAV_MODE *mode)
{
    if (!mode) return KWAV_ERR_BAD_ARGUMENT;
    *mode = SoundI::fromPublic(this)->mMode;
    return KWAV_OK;
}

KWAV_RESULT Sound::setLoopCount(int loopcount)
{
    SoundI *s = SoundI::fromPublic(this);
    SoundI *root = s->rootOf();
    // Follows the path of setMode: the root's lock, then the stream if there is one. The count is
    // stored as given, with no range check, and copied to the subsounds.
    auto apply = [&] {
        s->mLoopCount = loopcount;
        for (int i = 0; i < s->mNumSubs; i++)
        {
            if (s->mSubs[i]) s->mSubs[i]->mLoopCount = loopcount;
        }
    };
    std::lock_guard<std::mutex> g(root->mTableLock);
    if (root->mStream) root->mStream->changeSound(apply);
    else apply();
    return KWAV_OK;
}

KWAV_RESULT Sound::getLoopCount(int *loopcount)
{
    if (!loopcount) return KWAV_ERR_BAD_ARGUMENT;
    *loopcount = SoundI::fromPublic(this)->mLoopCount;
    return KWAV_OK;
}

KWAV_RESULT Sound::setLoopPoints(unsigned int loopstart, unsigned int loopend, KWAV_TIMEUNIT unit)
{
    SoundI *s = SoundI::fromPublic(this);
    if (!validUnit(unit) || s->mChannels == 0) return KWAV_ERR_BAD_ARGUMENT;
    uint64_t a = soundToFrames(loopstart, unit, s->mRate, storedBytesPerFrame(s));
    uint64_t b = soundToFrames(loopend, unit, s->mRate, storedBytesPerFrame(s));
    // The limits are compared in frames, after rounding. The end may equal the length: with 1000
    // frames, 0 to 1000 passes and 0 to 1001 does not. At 4 bytes per frame, bytes 0 to 3 both
    // round to frame 0 and are refused as an empty loop.
    if (b > s->mLength || a >= b) return KWAV_ERR_BAD_ARGUMENT;
    SoundI *root = s->rootOf();
    auto apply = [&] {
        s->mLoopStart = uint32_t(a);
        s->mLoopEnd = uint32_t(b);
    };
    // A stream gets the new points through changeSound, so that both ends change in one step
    // handed to the stream, as with the mode and the loop count.
    if (root->mStream) root->mStream->changeSound(apply);
    else apply();
    return KWAV_OK;
}

KWAV_RESULT Sound::getLoopPoints(unsigned int *loopstart, unsigned int *loopend, KWAV_TIMEUNIT unit)
{
    SoundI *s = SoundI::fromPublic(this);
    if (!validUnit(unit)) return KWAV_ERR_BAD_ARGUMENT;
    // Either pointer may be null. Values come back rounded down, so a start set in milliseconds
    // can read a little lower than it was given.
    if (loopstart) *loopstart = unsigned(soundFromFrames(s->mLoopStart, unit, s->mRate, storedBytesPerFrame(s)));
    if (loopend) *loopend = unsigned(soundFromFrames(s->mLoopEnd, unit, s->mRate, storedBytesPerFrame(s)));
    return KWAV_OK;
}

/* ---- defaults, format, length, name ---- */

KWAV_RESULT Sound::setDefaults(float frequency, float volume, float pan, int priority)
{
    SoundI *s = SoundI::fromPublic(this);
    // The float tests are written as negated comparisons so that a NaN, which fails each
    // comparison, is refused too. Priority runs from 0 to 256, both ends included.
    if (!(frequency >= 0.0f) || !(volume >= 0.0f) || !(pan >= -1.0f && pan <= 1.0f) || priority < 0 ||
        priority > 256)
    {
        return KWAV_ERR_BAD_ARGUMENT;
    }
    s->mDefFrequency = frequency;
    // A volume above 1 is cut to 1 and not refused: 1.5 is stored as 1.0.
    s->mDefVolume = std::min(volume, 1.0f);
    s->mDefPan = pan;
    s->mDefPriority = priority;
    return KWAV_OK;
}

KWAV_RESULT Sound::getDefaults(float *frequency, float *volume, float *pan, int *priority)
{
    const SoundI *s = describedSound(SoundI::fromPublic(this));
    if (frequency) *frequency = s->mDefFrequency;
    if (volume) *volume = s->mDefVolume;
    if (pan) *pan = s->mDefPan;
    if (priority) *priority = s->mDefPriority;
    return KWAV_OK;
}

KWAV_RESULT Sound::getFormat(KWAV_SOUND_TYPE *type, KWAV_SOUND_FORMAT *format, int *channels, int *bits)
{
    const SoundI *s = describedSound(SoundI::fromPublic(this));
    // The type comes from the sound that was asked, while format, channels and bits come from the
    // sound it describes, which for a stream parent may be a subsound.
    if (type) *type = SoundI::fromPublic(this)->mType;
    if (format) *format = publicFormat(s->mStoredFormat);
    if (channels) *channels = s->mChannels;
    // IMA ADPCM packs a sample into 4 bits, which a whole number of bytes per sample cannot
    // express, hence the separate case.
    if (bits) *bits = s->mStoredFormat == KWB_FORMAT_IMAADPCM ? 4 : int(kwbBytesPerSample(s->mStoredFormat) * 8);
    return KWAV_OK;
}

KWAV_RESULT Sound::getLength(unsigned int *length, KWAV_TIMEUNIT lengthtype)
{
    if (!length || !validUnit(lengthtype)) return KWAV_ERR_BAD_ARGUMENT;
    const SoundI *s = describedSound(SoundI::fromPublic(this));
    // The raw size is the stored count of bytes, since a compressed size cannot be worked out from
    // frames times a frame size. KWAV_TIMEUNIT_PCMBYTES does use that product.
    if (lengthtype == KWAV_TIMEUNIT_RAWBYTES)
    {
        *length = s->mRawBytes;
        return KWAV_OK;
    }
    *length = unsigned(soundFromFrames(s->mLength, lengthtype, s->mRate, storedBytesPerFrame(s)));
    return KWAV_OK;
}

KWAV_RESULT Sound::getName(char *name, int namelen)
{
    if (!name || namelen <= 0) return KWAV_ERR_BAD_ARGUMENT;
    std::strncpy(name, SoundI::fromPublic(this)->mName, size_t(namelen) - 1);
    // strncpy adds no terminator when the name fills the space, so it is written here. With
    // namelen 4, "abcdef" comes back as "abc"; with namelen 1 the result is an empty string.
    name[namelen - 1] = 0;
    return KWAV_OK;
}

KWAV_RESULT Sound::getSystemObject(System **system)
{
    if (!system) return KWAV_ERR_BAD_ARGUMENT;
    *system = SoundI::fromPublic(this)->mSystem;
    return KWAV_OK;
}

KWAV_RESULT Sound::setUserData(void *userdata)
{
    SoundI::fromPublic(this)->mUserData = userdata;
    return KWAV_OK;
}

KWAV_RESULT Sound::getUserData(void **userdata)
{
    if (!userdata) return KWAV_ERR_BAD_ARGUMENT;
    *userdata = SoundI::fromPublic(this)->mUserData;
    return KWAV_OK;
}

KWAV_RESULT SoundI::setUserDataInternal(void *data)
{
    // The release store pairs with the acquire load in getUserDataInternal: a thread that reads
    // the new pointer also sees what was written behind it before this store.
    mUserDataInternal.store(data, std::memory_order_release);
    return KWAV_OK;
}

KWAV_RESULT SoundI::getUserDataInternal(void **data) const
{
    if (!data) return KWAV_ERR_BAD_ARGUMENT;
    *data = mUserDataInternal.load(std::memory_order_acquire);
    return KWAV_OK;
}

KWAV_RESULT SoundI::getCheckValue(uint64_t *value) const
{
    if (!value) return KWAV_ERR_BAD_ARGUMENT;
    // The root's binding is preferred and the sound's own is the fallback. With neither there is
    // no value to give, and the call fails.
    const SoundBinding *b = rootOf()->mBinding ? rootOf()->mBinding : mBinding;
    if (!b) return KWAV_ERR_UNKNOWN_FORMAT;
    *value = b->checkValue;
    return KWAV_OK;
}

/* ---- subsound table ---- */

KWAV_RESULT Sound::getNumSubSounds(int *numsubsounds)
{
    if (!numsubsounds) return KWAV_ERR_BAD_ARGUMENT;
    SoundI *s = SoundI::fromPublic(this);
    std::lock_guard<std::mutex> g(s->mTableLock);
    *numsubsounds = s->mNumSubs;
    return KWAV_OK;
}

KWAV_RESULT Sound::getSubSound(int index, Sound **subsound)
{
    if (!subsound) return KWAV_ERR_BAD_ARGUMENT;
    *subsound = nullptr;
    SoundI *s = SoundI::fromPublic(this);
    // Without the table lock: each change of the table is stored whole.
    if (index < 0 || index >= __atomic_load_n(&s->mNumSubs, __ATOMIC_ACQUIRE)) return KWAV_ERR_BAD_ARGUMENT;
    SoundI **subs = __atomic_load_n(&s->mSubs, __ATOMIC_ACQUIRE);
    // An empty slot is not an error: the call returns KWAV_OK with a null subsound, so callers
    // must test the pointer as well as the result.
    SoundI *sub = subs ? __atomic_load_n(&subs[index], __ATOMIC_ACQUIRE) : nullptr;
    if (sub && s->mStream && !s->mStream->readyFor(index))
    {
        /* Re-prime: the channel that plays the stream now ends first. */
        s->mStream->stopCursorChannel();
        // The flags of the last run are cleared on parent and subsound before the new prime is
        // requested; cleared afterwards, they could take with them a flag raised for the new run.
        s->clearFlagBits(KWAV_SOUNDFLAG_REPRIME | KWAV_SOUNDFLAG_FINISHED);
        sub->clearFlagBits(KWAV_SOUNDFLAG_REPRIME | KWAV_SOUNDFLAG_FINISHED);
        s->mStream->requestPrime(index, 0);
    }
    *subsound = sub;
    return KWAV_OK;
}

KWAV_RESULT Sound::setSubSound(int index, Sound *subsound)
{
    SoundI *s = SoundI::fromPublic(this);
    SoundI *sub = subsound ? SoundI::fromPublic(subsound) : nullptr;
    // Streams keep their own subsounds, and a subsound cannot take subsounds itself. Together with
    // the test of sub->mNumSubs below, this keeps such tables one level deep.
    if (s->mStream || s->mParent || sub == s) return KWAV_ERR_BAD_ARGUMENT;
    std::lock_guard<std::mutex> g(s->mTableLock);
    if (index < 0 || index >= s->mNumSubs) return KWAV_ERR_BAD_ARGUMENT;
    SoundI *old = s->mSubs[index];
    if (!sub)
    {
        /* Detach only: the caller now owns the subsound. */
        if (old)
        {
            // The detached sound keeps its reference to the binding, so it still holds one without
            // its parent. releaseSubSound, by contrast, drops it.
            old->mParent = nullptr;
            old->mSubIndex = -1;
            s->publishSub(index, nullptr);
        }
        return KWAV_OK;
    }
    if (old == sub) return KWAV_OK;
    // A filled slot must first be emptied by passing null, so a subsound is not lost by being
    // overwritten. The newcomer must have no parent, no subsounds and no stream.
    if (old || sub->mParent || sub->mNumSubs > 0 || sub->mStream) return KWAV_ERR_BAD_ARGUMENT;
    // The parent and index are set before publishSub, because getSubSound reads the table without
    // the lock and may hand the subsound out as soon as it appears there.
    sub->mParent = s;
    sub->mSubIndex = index;
    // A subsound without a binding shares its parent's and takes a reference of its own for it;
    // one that has a binding already keeps it.
    if (!sub->mBinding && s->mBinding)
    {
        s->mBinding->retain();
        sub->mBinding = s->mBinding;
    }
    s->publishSub(index, sub);
    return KWAV_OK;
}

KWAV_RESULT Sound::getSubSoundParent(Sound **parent)
{
    if (!parent) return KWAV_ERR_BAD_ARGUMENT;
    *parent = SoundI::fromPublic(this)->mParent;
    return KWAV_OK;
}

KWAV_RESULT SoundI::bindToDecoder(SoundI *owner)
{
    if (!owner) return KWAV_ERR_BAD_ARGUMENT;
    SoundBinding *b = owner->rootOf()->mBinding;
    // The new binding is retained before the old one is released. When both are the same block and
    // this sound holds the last reference, the other order would delete it before it is stored
    // again. An owner without a binding leaves this sound without one.
    if (b) b->retain();
    if (mBinding) mBinding->release();
    mBinding = b;
    return KWAV_OK;
}

KWAV_RESULT SoundI::unbindFromDecoder()
{
    if (mBinding) mBinding->release();
    mBinding = nullptr;
    return KWAV_OK;
}

// Unlinks the subsound under the lock but releases it after the lock is dropped, since releaseImpl
// stops channels and the mixer lock must not be taken under a table lock. An empty slot counts as
// success; a filled slot of a stream is refused.
KWAV_RESULT SoundI::releaseSubSound(int index)
{
    SoundI *sub;
    {
        std::lock_guard<std::mutex> g(mTableLock);
        if (index < 0 || index >= mNumSubs) return KWAV_ERR_BAD_ARGUMENT;
        sub = mSubs[index];
        if (!sub) return KWAV_OK;
        if (mStream) return KWAV_ERR_NOT_ALLOWED;
        publishSub(index, nullptr);
        sub->mParent = nullptr;
        sub->mSubIndex = -1;
    }
    sub->unbindFromDecoder();
    return sub->releaseImpl(true);
}

/* ---- streams and asynchronous marking ---- */

KWAV_RESULT SoundI::getPlayingStream(SoundI **stream)
{
    if (!stream) return KWAV_ERR_BAD_ARGUMENT;
    SoundI *root = rootOf();
    *stream = root;
    // The root is the answer unless a stream has a valid current subsound. It works the same from
    // a parent or from one of its subsounds.
    if (root->mStream)
    {
        std::lock_guard<std::mutex> g(root->mTableLock);
        int cur = root->mStream->current();
        if (cur >= 0 && cur < root->mNumSubs && root->mSubs[cur]) *stream = root->mSubs[cur];
    }
    return KWAV_OK;
}

bool SoundI::hasChannelPlayed() const
{
    const Stream *st = rootOf()->mStream;
    return st && st->played();
}

bool SoundI::isFileBusy() const
{
    const Stream *st = rootOf()->mStream;
    return st && st->fileBusy();
}

KWAV_RESULT SoundI::setAsyncThread(int q)
{
    if (q < 0 || q >= AsyncThreadI::COUNT) return KWAV_ERR_BAD_ARGUMENT;
    SoundI *root = rootOf();
    Stream *stream;
    {
        std::lock_guard<std::mutex> g(root->mTableLock);
        AsyncMark *mark = root->mAsync;
        // The mark is made on first use and kept by the root. A later call just changes its thread
        // number, which the subsounds sharing it see as well.
        if (!mark)
        {
            mark = KWAVLO_NEW(AsyncMark, SOUNDMEM_ASYNC);
            if (!mark) return KWAV_ERR_OUT_OF_MEMORY;
            root->mAsync = mark;
        }
        mark->thread = q;
        root->setFlagBits(KWAV_SOUNDFLAG_ASYNC);
        for (int i = 0; i < root->mNumSubs; i++)
        {
            SoundI *sub = root->mSubs[i];
            if (!sub) continue;
            // A subsound that already holds this mark takes no second reference, which would never
            // be given back. One that came with another mark releases that first.
            if (sub->mAsync != mark)
            {
                if (sub->mAsync) sub->mAsync->release();
                mark->retain();
                sub->mAsync = mark;
            }
            sub->setFlagBits(KWAV_SOUNDFLAG_ASYNC);
        }
        stream = root->mStream;
    }
    // The stream pointer was read under the lock, but the move is made after the lock is dropped,
    // so moveToServer does not run inside it.
    if (stream)
    {
        stream->moveToServer(q);
    }
    return KWAV_OK;
}

/* ---- open state ---- */

KWAV_RESULT Sound::getOpenState(KWAV_OPENSTATE *openstate, unsigned int *percentbuffered, bool *starving)
{
    // The open state lives on the root, so a subsound reports that of its parent. The returned
    // code is the result of the open itself, and the outputs are filled in on failure too.
    SoundI *root = SoundI::fromPublic(this)->rootOf();
    KWAV_OPENSTATE state = KWAV_OPENSTATE(root->mOpenState.load(std::memory_order_acquire));
    KWAV_RESULT result = KWAV_OK;
    unsigned int percent = 100;
    bool starve = false;
    if (state == KWAV_OPENSTATE_ERROR)
    {
        result = KWAV_RESULT(root->mOpenResult.load(std::memory_order_acquire));
    }
    else if (state == KWAV_OPENSTATE_READY && root->mStream)
    {
        Stream *st = root->mStream;
        percent = st->percentBuffered();
        starve = st->starving();
        // The order of tests decides the state: a failure wins over a prime still under way, which
        // reads as seeking, and a cursor counts just after the prime is done. A primed stream
        // without a cursor stays ready.
        if (st->failed())
        {
            state = KWAV_OPENSTATE_ERROR;
            result = KWAV_RESULT(root->mOpenResult.load(std::memory_order_acquire));
        }
        else if (!st->primeDone())
        {
            state = KWAV_OPENSTATE_SEEKING;
        }
        else if (st->hasCursor())
        {
            state = KWAV_OPENSTATE_STREAMING;
        }
    }
    else if (state == KWAV_OPENSTATE_LOADING)
    {
        percent = 0;
    }
    if (openstate) *openstate = state;
    if (percentbuffered) *percentbuffered = percent;
    if (starving) *starving = starve;
    return result;
}

/* ---- sync points ---- */

KWAV_RESULT SoundI::setSyncPoints(const KWAV_SYNCPOINT *points, const char *const *names, uint32_t count)
{
    // The old points go first, so a failed allocation leaves the sound with none and a count of 0.
    // Pointers handed out by getSyncPoint point into the old block and are dead after this call.
    KWAVLO_FREE(mSyncs);
    mSyncs = nullptr;
    mSyncFrames = nullptr;
    mSyncNames = nullptr;
    mNumSyncs = 0;
    mSyncBytes = 0;
    if (count == 0) return KWAV_OK;
    size_t nameBytes = 0;
    for (uint32_t i = 0; i < count; i++) nameBytes += std::min<size_t>(std::strlen(names[i]), 255) + 1;
    // One block holds the points, then their frames, then the names. Each name is cut to 255 bytes
    // plus its terminator: for two points called "a" and "loop" the names take 2 + 5 = 7 bytes.
    // The points come first because they need the strictest alignment, and the names last because
    // they need none.
    size_t bytes = count * (sizeof(KWAV_SYNCPOINT) + sizeof(uint32_t)) + nameBytes;
    uint8_t *block = static_cast<uint8_t *>(KWAVLO_ALLOC(bytes, SOUNDMEM_SYNCPOINT));
    if (!block) return KWAV_ERR_OUT_OF_MEMORY;
    mSyncs = reinterpret_cast<KWAV_SYNCPOINT *>(block);
    mSyncFrames = reinterpret_cast<uint32_t *>(block + count * sizeof(KWAV_SYNCPOINT));
    mSyncNames = reinterpret_cast<char *>(mSyncFrames + count);
    char *n = mSyncNames;
    for (uint32_t i = 0; i < count; i++)
    {
        // The cut must match the one in the size loop above, or the copies would run past the end
        // of the block.
        size_t len = std::min<size_t>(std::strlen(names[i]), 255);
        std::memcpy(n, names[i], len);
        n[len] = 0;
        mSyncs[i].frame = points[i].frame;
        mSyncs[i].name = n;
        mSyncFrames[i] = points[i].frame;
        n += len + 1;
    }
    mNumSyncs = count;
    mSyncBytes = bytes;
    return KWAV_OK;
}

KWAV_RESULT Sound::getNumSyncPoints(int *numsyncpoints)
{
    if (!numsyncpoints) return KWAV_ERR_BAD_ARGUMENT;
    *numsyncpoints = int(describedSound(SoundI::fromPublic(this))->mNumSyncs);
    return KWAV_OK;
}

KWAV_RESULT Sound::getSyncPoint(int index, KWAV_SYNCPOINT **point)
{
    if (!point) return KWAV_ERR_BAD_ARGUMENT;
    *point = nullptr;
    const SoundI *s = describedSound(SoundI::fromPublic(this));
    if (index < 0 || uint32_t(index) >= s->mNumSyncs) return KWAV_ERR_BAD_ARGUMENT;
    *point = &s->mSyncs[index];
    return KWAV_OK;
}

KWAV_RESULT Sound::getSyncPointInfo(KWAV_SYNCPOINT *point, char *name, int namelen, unsigned int *offset,
                                    KWAV_TIMEUNIT offsettype)
{
    const SoundI *s = describedSound(SoundI::fromPublic(this));
    // The point must lie in the array of the sound described now. For a stream parent, a point
    // fetched before the stream moved to another subsound is therefore refused. With no sync
    // points the range is empty and nothing passes.
    if (!point || point < s->mSyncs || point >= s->mSyncs + s->mNumSyncs) return KWAV_ERR_BAD_ARGUMENT;
    if (name && namelen > 0)
    {
        std::strncpy(name, point->name, size_t(namelen) - 1);
        name[namelen - 1] = 0;
    }
    if (offset)
    {
        if (!validUnit(offsettype)) return KWAV_ERR_BAD_ARGUMENT;
        *offset = unsigned(soundFromFrames(point->frame, offsettype, s->mRate, storedBytesPerFrame(s)));
    }
    return KWAV_OK;
}

/* ---- direct data access ---- */

KWAV_RESULT Sound::lock(unsigned int offset, unsigned int length, void **ptr1, void **ptr2, unsigned int *len1,
                        unsigned int *len2)
{
    SoundI *s = SoundI::fromPublic(this);
    // The data is one straight run, so the second pointer and length are optional and come back as
    // null and 0.
    if (!ptr1 || !len1) return KWAV_ERR_BAD_ARGUMENT;
    if (!s->mData) return KWAV_ERR_NOT_ALLOWED;
    // The offset must lie inside the data, which also keeps the subtraction below from wrapping. A
    // length that reaches past the end is cut: with 1000 bytes, offset 900 and length 200 give
    // 100.
    if (offset >= s->mDataBytes) return KWAV_ERR_BAD_ARGUMENT;
    *ptr1 = static_cast<uint8_t *>(s->mData) + offset;
    *len1 = unsigned(std::min<size_t>(length, s->mDataBytes - offset));
    if (ptr2) *ptr2 = nullptr;
    if (len2) *len2 = 0;
    return KWAV_OK;
}

KWAV_RESULT Sound::unlock(void *, void *, unsigned int, unsigned int)
{
    // lock hands out a pointer straight into the sample data, so there is nothing to copy back
    // here.
    return KWAV_OK;
}

/* ---- memory ---- */

void SoundI::countMemory(uint64_t counters[22]) const
{
    // Index i stands for memory bit 1 << i, so slot 9 is 0x200. The caller holds this sound's
    // table lock; the calls for subsounds take no lock of their own.
    counters[9] += sizeof(SoundI) + size_t(mNumSubs) * sizeof(SoundI *);   /* 0x200 sound objects */
    counters[10] += mDataBytes;                                            /* 0x400 sample data */
    counters[16] += mSyncBytes;                                            /* 0x10000 sync points */
    // A binding or mark is usually shared with the parent, so it is counted there and skipped for
    // sounds that have one; otherwise the same block would be added once per subsound.
    if (mBinding && !mParent) counters[7] += sizeof(SoundBinding);         /* 0x80 codecs */
    if (mAsync && !mParent) counters[18] += sizeof(AsyncMark);             /* 0x40000 async data */
    if (mStream)
    {
        uint64_t ring = mStream->ringBytes();
        counters[11] += ring;                                              /* 0x800 stream buffers */
        // The ring has gone to the stream buffers, so it is taken off here to keep it from being
        // counted twice.
        counters[9] += mStream->memoryUsed() - ring;
    }
    if (mUserStream) counters[11] += mUserStream->memoryBytes();            /* 0x800 stream buffers */
    for (int i = 0; i < mNumSubs; i++)
    {
        if (mSubs[i]) mSubs[i]->countMemory(counters);
    }
}

KWAV_RESULT SoundI::getMemoryUsedImpl(MemoryTracker *tracker)
{
    uint64_t counters[22] = {};
    {
        // The totals are gathered under the lock and reported after it, so the tracker is not
        // called while the table is held.
        std::lock_guard<std::mutex> g(mTableLock);
        countMemory(counters);
    }
    for (int i = 0; i < 22; i++)
    {
        if (counters[i]) MemoryTracker::add(tracker, false, 1u << i, unsigned(counters[i]));
    }
    return KWAV_OK;
}

KWAV_RESULT Sound::getMemoryUsed(MemoryTracker *tracker)
{
    SoundI *s = SoundI::fromPublic(this);
    return MemoryTracker_Once(s->mTracked, tracker, [&](MemoryTracker *t) { return s->getMemoryUsedImpl(t); });
}

KWAV_RESULT Sound::getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits, unsigned int *memoryused,
                                 unsigned int *memoryused_details)
{
    MemoryTracker tracker;
    KWAV_RESULT r = getMemoryUsed(&tracker);
    // This second call comes before the test of r, so it is made whether or not the first one
    // succeeded.
    getMemoryUsed(nullptr);
    if (r != KWAV_OK) return r;
    if (memoryused) *memoryused = tracker.getMemUsedFromBits(memorybits, event_memorybits);
    if (memoryused_details)
    {
        // The caller's array needs room for 22 entries. Those whose bit is not in memorybits are
        // set to 0 and not left as they were.
        for (int i = 0; i < 22; i++)
        {
            memoryused_details[i] = (memorybits & (1u << i)) ? tracker.getCounter(i) : 0;
        }
    }
    return KWAV_OK;
}

KWAV_RESULT Sound::release()
{
    return SoundI::fromPublic(this)->releaseImpl(true);
}

} // namespace KWAV

/* ---- C entries ---- */

using namespace KWAV;

extern "C" KWAV_RESULT KWAV_Sound_GetSyncPoint(KWAV_SOUND *sound, int index, KWAV_SYNCPOINT **point)
{
    // Null is refused in the C entries, because calling a method through a null pointer is
    // undefined in C++.
    if (!sound) return KWAV_ERR_BAD_ARGUMENT;
    return sound->getSyncPoint(index, point);
}

extern "C" KWAV_RESULT KWAV_Sound_GetSyncPointInfo(KWAV_SOUND *sound, KWAV_SYNCPOINT *point, char *name, int namelen,
                                                   unsigned int *offset, KWAV_TIMEUNIT offsettype)
{
    if (!sound) return KWAV_ERR_BAD_ARGUMENT;
    return sound->getSyncPointInfo(point, name, namelen, offset, offsettype);
}

extern "C" KWAV_RESULT KWAV_Sound_Release(KWAV_SOUND *sound)
{
    if (!sound) return KWAV_ERR_BAD_ARGUMENT;
    return sound->release();
}

extern "C" KWAV_RESULT KWAV_Sound_GetOpenState(KWAV_SOUND *sound, KWAV_OPENSTATE *openstate,
                                               unsigned int *percentbuffered, int *starving)
{
    if (!sound) return KWAV_ERR_BAD_ARGUMENT;
    // The C++ method wants a bool and the C caller passes an int, so the answer goes through a
    // local and is stored as 1 or 0. It is passed on even when the result is an error.
    bool s = false;
    KWAV_RESULT r = sound->getOpenState(openstate, percentbuffered, &s);
    if (starving) *starving = s ? 1 : 0;
    return r;
}
