/* MusicEngine: the interactive music engine behind the music system. It
 * owns ten segment players, each in a player entry that answers the
 * player's question which segment comes next (links and conditions against
 * the entry's music state); the primary music state with the theme stack
 * and the cue table; the beat clock; and the channel group "music engine"
 * under which all players mix. Cue prompts become themes through the
 * current scene; a theme starts, switches or crossfades players, quantised
 * to the beat clock. It is also the observer through which the players
 * raise the music callbacks. */
#ifndef KWAV_MUSICENGINE_H
#define KWAV_MUSICENGINE_H

#include "music/kwav_beatclock.h"
#include "music/kwav_musicstates.h"
#include "music/kwav_segmentplayer.h"

namespace KWAV
{

class MusicSettings;
class Theme;

class MusicEngine : public MusicObserver
{
public:
    class PlayerEntry : public MusicQuery
    {
    public:
        PlayerEntry(SegmentPlayer *player, MusicState *primary)
            : mPlayer(player), mState(&mSecondary), mSecondary(primary), mPromptedTheme(0)
        {
            player->setQuery(this);
        }
        KWAV_RESULT getNextSegment(uint32_t currentSegmentId, LinkFilter *filter, uint32_t *nextSegmentId) override;
        KWAV_RESULT reset();
        bool isFree() { return mSecondary.getCurrentTheme() == 0 && mPlayer->isIdle(); }

        SegmentPlayer *mPlayer;
        MusicState *mState;
        MusicStateSecondary mSecondary;
        uint32_t mPromptedTheme;

    private:
        KWAV_RESULT followLinks(uint32_t current, MusicState *state, LinkFilter *filter, uint32_t *next, bool *taken);
    };

    MusicEngine();
    KWAV_RESULT reportPosition(uint32_t segmentId, uint32_t positionMs) override;
    KWAV_RESULT channelStarted(uint32_t segmentId, Channel *channel) override;
    KWAV_RESULT channelStopped(uint32_t segmentId, Channel *channel) override;
    KWAV_RESULT segmentBegun(uint32_t segmentId) override;
    KWAV_RESULT segmentFinished(uint32_t segmentId) override;
    KWAV_RESULT createSample(KWAV_MUSIC_SAMPLE_INFO *info, Sound **sound) override;
    KWAV_RESULT releaseSample(KWAV_MUSIC_SAMPLE_INFO *info, Sound *sound) override;
    virtual KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    virtual KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

    static KWAV_RESULT create(MusicEngine **out);
    KWAV_RESULT init(System *system, int playerCount, MusicSettings *settings);
    KWAV_RESULT activate();
    KWAV_RESULT update();
    KWAV_RESULT promptCue(uint32_t cueId);
    KWAV_RESULT beginCue(uint32_t themeId, ThemeEntry *entry) { return startTheme(themeId, entry, false); }
    KWAV_RESULT endCue(ThemeEntry *entry);
    KWAV_RESULT incrementCue(uint32_t cueId) { return mPrimary.incrementCue(cueId); }
    KWAV_RESULT decrementCue(uint32_t cueId) { return mPrimary.decrementCue(cueId); }
    KWAV_RESULT startTheme(uint32_t themeId, ThemeEntry *entry, bool prompted);
    KWAV_RESULT changeTheme(uint32_t themeId);
    KWAV_RESULT scheduleThemeChange(uint32_t ms);
    KWAV_RESULT setTimingEntry(PlayerEntry *entry);
    PlayerEntry *findPlayerEntry(bool wantFree);
    PlayerEntry *findPlayerEntryForTheme(uint32_t themeId);
    KWAV_RESULT reset();
    KWAV_RESULT stopAll();
    KWAV_RESULT close();
    KWAV_RESULT release();
    KWAV_RESULT setVolume(float volume) { return mChannelGroup->setVolume(volume); }
    KWAV_RESULT getVolume(float *volume) { return mChannelGroup->getVolume(volume); }
    KWAV_RESULT setMute(bool mute) { return mChannelGroup->setMute(mute); }
    KWAV_RESULT getMute(bool *mute) { return mChannelGroup->getMute(mute); }
    KWAV_RESULT setPaused(bool paused);
    KWAV_RESULT getPaused(bool *paused);
    KWAV_RESULT getInfo(KWAV_MUSIC_INFO *info);
    KWAV_RESULT setCallback(KWAV_MUSIC_CALLBACK callback, void *userdata);
    KWAV_RESULT stopPlayersUsingSoundBank(SoundBank *bank);

    ChannelGroup *getChannelGroup() const { return mChannelGroup; }
    MusicStatePrimary *getPrimaryState() { return &mPrimary; }
    BeatClock *getBeatClock() { return &mClock; }
    PlayerEntry *getEntry(int i) const { return i >= 0 && i < mPlayerCount ? &mEntries[i] : nullptr; }
    PlayerEntry *getActiveEntry() const { return mActive; }
    PlayerEntry *getTimingEntry() const { return mTiming; }
    uint64_t getPendingChange() const { return mPendingChange; }

private:
    KWAV_RESULT callback(KWAV_MUSIC_CALLBACKTYPE type, void *param1, void *param2);
    KWAV_RESULT channelReport(KWAV_MUSIC_CALLBACKTYPE type, uint32_t segmentId, Channel *channel);
    KWAV_RESULT readClock(uint64_t *now);
    KWAV_RESULT crossfadeTo(Theme *theme, uint32_t entrySegment);

    bool mTracked;
    System *mSystem;
    int mPlayerCount;
    PlayerEntry *mEntries;
    PlayerEntry *mActive;
    PlayerEntry *mTiming;
    bool mPaused;
    bool mActiveFlag;
    MusicStatePrimary mPrimary;
    BeatClock mClock;
    ChannelGroup *mChannelGroup;
    uint64_t mPendingChange;
    uint32_t mLastBar;
    uint32_t mLastBeat;
    KWAV_MUSIC_CALLBACK mCallback;
    void *mUserData;
    /* The record of a channel report: {segment id, theme id}. */
    uint32_t mChannelRecord[2];
};

} // namespace KWAV

#endif
