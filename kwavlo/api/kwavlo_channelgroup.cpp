// Channel groups: the mixing tree the host and the event system build.
#include <cmath>
#include <cstring>
#include <mutex>
#include "api/kwavlo_apiutil.h"
#include "api/kwavlo_channelgroupi.h"
#include "api/kwavlo_channeli.h"
#include "api/kwavlo_dspi.h"
#include "api/kwavlo_systemi.h"
#include "core/kwavlo_platform.h"

namespace KWAV
{

namespace
{

ChannelGroupI *self(ChannelGroup *g) { return ChannelGroupI::fromPublic(g); }

void stopTree(Mixer &mixer, MixGroup *g)
{
    while (g->firstVoice)
        mixer.endVoice(g->firstVoice);
    for (MixGroup *c = g->firstChild; c; c = c->nextSibling)
        stopTree(mixer, c);
}

} // namespace

KWAV_RESULT ChannelGroupI::create(SystemI *system, const char *name, bool ownHead, ChannelGroupI **group)
{
    ChannelGroupI *g = kwavloNew<ChannelGroupI>(KWAVLO_MEMTYPE_CHANNELGROUP);
    if (!g)
        return KWAV_ERR_OUT_OF_MEMORY;
    g->mSystem = system;
    if (name)
    {
        const size_t n = std::strlen(name);
        g->mName = static_cast<char *>(KWAVLO_ALLOC(n + 1, KWAVLO_MEMTYPE_CHANNELGROUP));
        if (!g->mName)
        {
            kwavloDelete(g);
            return KWAV_ERR_OUT_OF_MEMORY;
        }
        std::memcpy(g->mName, name, n + 1);
    }
    if (ownHead)
    {
        g->mHead = DSPI::createHead(system, g);
        if (!g->mHead)
        {
            KWAVLO_FREE(g->mName);
            kwavloDelete(g);
            return KWAV_ERR_OUT_OF_MEMORY;
        }
    }
    MixerLock lock(system);
    system->linkGroup(g);
    *group = g;
    return KWAV_OK;
}

void ChannelGroupI::destroyLocked()
{
    Mixer    &mixer = mSystem->mixer();
    mixer.applyAllChanges(); // none may name the group once it is freed
    MixGroup *master = mSystem->master();
    // Channels and child groups move to the master group (or just leave the
    // tree while the system closes).
    while (firstVoice)
    {
        ChannelI &ci = mSystem->mChannelIs[firstVoice->slot];
        if (master && master != this)
        {
            ci.mGroup.store(master, std::memory_order_release);
            mixer.setVoiceGroup(firstVoice, master);
        }
        else
        {
            ci.mGroup.store(nullptr, std::memory_order_release);
            mixer.endVoice(firstVoice);
        }
    }
    while (firstChild)
    {
        MixGroup *c = firstChild;
        if (master && master != this)
            master->attachChild(c);
        else
            c->detachFromParent();
    }
    detachFromParent();
    while (chainFirst)
        MixGroup::removeUnit(chainFirst);
    if (mHead)
        mHead->destroyLocked();
    mSystem->unlinkGroup(this);
    KWAVLO_FREE(mName);
    kwavloDelete(this);
}

KWAV_RESULT ChannelGroup::release()
{
    ChannelGroupI *g = self(this);
    SystemI       *s = g->mSystem;
    MixerLock      lock(s);
    if (g == s->master())
        return KWAV_ERR_NOT_ALLOWED;
    g->destroyLocked();
    return KWAV_OK;
}

KWAV_RESULT ChannelGroup::getSystemObject(System **system)
{
    if (!system)
        return KWAV_ERR_BAD_ARGUMENT;
    *system = self(this)->mSystem;
    return KWAV_OK;
}

// Volume, pitch, pause and mute reach the mixer through its change queue;
// the getters answer the group's own last value from the host's copy.
void ChannelGroupI::change(ChangeKind kind, float value)
{
    MixGroup *group = this;
    if (mSystem->mixer().changes().pushWord(kind, 0, 0, value, reinterpret_cast<uintptr_t>(group)))
        return;
    // No queue (the system is not initialised) or no memory for it.
    MixerLock lock(mSystem);
    switch (kind)
    {
    case CHANGE_GROUP_VOLUME: volume = value; break;
    case CHANGE_GROUP_PITCH: pitch = value; break;
    case CHANGE_GROUP_PAUSE: paused = value != 0.0f; break;
    case CHANGE_GROUP_MUTE: muted = value != 0.0f; break;
    default: break;
    }
}

float ChannelGroupI::audibilityOf(const ChannelRef &ref)
{
    const ChannelI       &ci = *ref.channel;
    const VoicePublished *p = ref.system->mixer().published(ref.slot);
    if (ci.mMuted.load(std::memory_order_relaxed))
        return 0.0f;
    float a = ci.mVolume.load(std::memory_order_relaxed) * p->mixGain.load(std::memory_order_relaxed);
    for (MixGroup *g = ci.mGroup.load(std::memory_order_acquire); g;
         g = g->publishedParent.load(std::memory_order_acquire))
    {
        const ChannelGroupI *gi = fromMix(g);
        if (gi->mHostMuted.load(std::memory_order_relaxed))
            return 0.0f;
        a *= gi->mHostVolume.load(std::memory_order_relaxed);
    }
    return a;
}

KWAV_RESULT ChannelGroup::setVolume(float volume)
{
    if (badFloat(volume))
        return KWAV_ERR_BAD_FLOAT;
    ChannelGroupI *g = self(this);
    volume = volume < 0.0f ? 0.0f : volume;
    g->mHostVolume.store(volume, std::memory_order_relaxed);
    g->change(CHANGE_GROUP_VOLUME, volume);
    return KWAV_OK;
}

KWAV_RESULT ChannelGroup::getVolume(float *volume)
{
    if (!volume)
        return KWAV_ERR_BAD_ARGUMENT;
    *volume = self(this)->mHostVolume.load(std::memory_order_relaxed);
    return KWAV_OK;
}

KWAV_RESULT ChannelGroup::setPitch(float pitch)
{
    if (badFloat(pitch))
        return KWAV_ERR_BAD_FLOAT;
    ChannelGroupI *g = self(this);
    pitch = pitch < 0.0f ? 0.0f : pitch;
    g->mHostPitch.store(pitch, std::memory_order_relaxed);
    g->change(CHANGE_GROUP_PITCH, pitch);
    return KWAV_OK;
}

KWAV_RESULT ChannelGroup::getPitch(float *pitch)
{
    if (!pitch)
        return KWAV_ERR_BAD_ARGUMENT;
    *pitch = self(this)->mHostPitch.load(std::memory_order_relaxed);
    return KWAV_OK;
}

KWAV_RESULT ChannelGroup::setPaused(bool paused)
{
    ChannelGroupI *g = self(this);
    g->mHostPaused.store(paused, std::memory_order_relaxed);
    g->change(CHANGE_GROUP_PAUSE, paused ? 1.0f : 0.0f);
    return KWAV_OK;
}

KWAV_RESULT ChannelGroup::getPaused(bool *paused)
{
    if (!paused)
        return KWAV_ERR_BAD_ARGUMENT;
    *paused = self(this)->mHostPaused.load(std::memory_order_relaxed);
    return KWAV_OK;
}

KWAV_RESULT ChannelGroup::setMute(bool mute)
{
    ChannelGroupI *g = self(this);
    g->mHostMuted.store(mute, std::memory_order_relaxed);
    g->change(CHANGE_GROUP_MUTE, mute ? 1.0f : 0.0f);
    return KWAV_OK;
}

KWAV_RESULT ChannelGroup::getMute(bool *mute)
{
    if (!mute)
        return KWAV_ERR_BAD_ARGUMENT;
    *mute = self(this)->mHostMuted.load(std::memory_order_relaxed);
    return KWAV_OK;
}

KWAV_RESULT ChannelGroup::stop()
{
    ChannelGroupI *g = self(this);
    MixerLock      lock(g->mSystem);
    stopTree(g->mSystem->mixer(), g);
    return KWAV_OK;
}

KWAV_RESULT ChannelGroup::addGroup(ChannelGroup *group)
{
    if (!group)
        return KWAV_ERR_BAD_ARGUMENT;
    ChannelGroupI *g = self(this);
    ChannelGroupI *child = self(group);
    MixerLock      lock(g->mSystem);
    if (child->mSystem != g->mSystem || child == g->mSystem->master())
        return KWAV_ERR_BAD_ARGUMENT;
    for (MixGroup *p = g; p; p = p->parent)
        if (p == child)
            return KWAV_ERR_BAD_ARGUMENT; // would make a cycle
    g->attachChild(child);
    return KWAV_OK;
}

KWAV_RESULT ChannelGroup::getNumGroups(int *numgroups)
{
    if (!numgroups)
        return KWAV_ERR_BAD_ARGUMENT;
    ChannelGroupI *g = self(this);
    MixerLock      lock(g->mSystem);
    *numgroups = g->numChildren;
    return KWAV_OK;
}

KWAV_RESULT ChannelGroup::getGroup(int index, ChannelGroup **group)
{
    if (!group)
        return KWAV_ERR_BAD_ARGUMENT;
    *group = nullptr;
    ChannelGroupI *g = self(this);
    MixerLock      lock(g->mSystem);
    MixGroup      *c = g->firstChild;
    for (int i = 0; c && i < index; i++)
        c = c->nextSibling;
    if (index < 0 || !c)
        return KWAV_ERR_BAD_ARGUMENT;
    *group = ChannelGroupI::fromMix(c);
    return KWAV_OK;
}

KWAV_RESULT ChannelGroup::getParentGroup(ChannelGroup **group)
{
    if (!group)
        return KWAV_ERR_BAD_ARGUMENT;
    ChannelGroupI *g = self(this);
    MixerLock      lock(g->mSystem);
    *group = g->parent ? ChannelGroupI::fromMix(g->parent) : nullptr;
    return KWAV_OK;
}

KWAV_RESULT ChannelGroup::getDSPHead(DSP **dsp)
{
    if (!dsp)
        return KWAV_ERR_BAD_ARGUMENT;
    *dsp = self(this)->mHead;
    return *dsp ? KWAV_OK : KWAV_ERR_NO_DSP_HEAD;
}

KWAV_RESULT ChannelGroup::addDSP(DSP *dsp)
{
    if (!dsp)
        return KWAV_ERR_BAD_ARGUMENT;
    ChannelGroupI *g = self(this);
    DSPI          *d = DSPI::fromPublic(dsp);
    MixerLock      lock(g->mSystem);
    if (d->mSystem != g->mSystem || d->mHeadOf)
        return KWAV_ERR_BAD_ARGUMENT;
    d->reachMixer();
    g->addUnit(d->mUnit);
    return KWAV_OK;
}

namespace
{

void setLevelsBelow(MixGroup *g, const float *levels)
{
    for (Voice *v = g->firstVoice; v; v = v->groupNext)
        std::memcpy(v->levels, levels, sizeof(v->levels));
    for (MixGroup *c = g->firstChild; c; c = c->nextSibling)
        setLevelsBelow(c, levels);
}

} // namespace

KWAV_RESULT ChannelGroup::overrideSpeakerMix(float frontleft, float frontright, float center, float lfe,
                                             float backleft, float backright, float sideleft, float sideright)
{
    const float l[MIXER_MAX_OUTPUTS] = {frontleft, frontright, center, lfe, backleft, backright, sideleft, sideright};
    for (float x : l)
        if (badFloat(x))
            return KWAV_ERR_BAD_FLOAT;
    ChannelGroupI *g = self(this);
    MixerLock      lock(g->mSystem);
    setLevelsBelow(g, l);
    return KWAV_OK;
}

KWAV_RESULT ChannelGroup::getNumChannels(int *numchannels)
{
    if (!numchannels)
        return KWAV_ERR_BAD_ARGUMENT;
    ChannelGroupI *g = self(this);
    MixerLock      lock(g->mSystem);
    *numchannels = g->numVoices;
    return KWAV_OK;
}

KWAV_RESULT ChannelGroup::getChannel(int index, Channel **channel)
{
    if (!channel)
        return KWAV_ERR_BAD_ARGUMENT;
    *channel = nullptr;
    ChannelGroupI *g = self(this);
    MixerLock      lock(g->mSystem);
    Voice         *v = g->firstVoice;
    for (int i = 0; v && i < index; i++)
        v = v->groupNext;
    if (index < 0 || !v)
        return KWAV_ERR_BAD_ARGUMENT;
    *channel = ChannelI::handleOf(g->mSystem, v);
    return KWAV_OK;
}

KWAV_RESULT ChannelGroup::getName(char *name, int namelen)
{
    if (!name || namelen <= 0)
        return KWAV_ERR_BAD_ARGUMENT;
    const char *n = self(this)->mName ? self(this)->mName : "";
    std::strncpy(name, n, static_cast<size_t>(namelen) - 1);
    name[namelen - 1] = 0;
    return KWAV_OK;
}

KWAV_RESULT ChannelGroup::setUserData(void *userdata)
{
    self(this)->mUserData = userdata;
    return KWAV_OK;
}

KWAV_RESULT ChannelGroup::getUserData(void **userdata)
{
    if (!userdata)
        return KWAV_ERR_BAD_ARGUMENT;
    *userdata = self(this)->mUserData;
    return KWAV_OK;
}

} // namespace KWAV
