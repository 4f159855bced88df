/* The music engine; see kwav_musicengine.h. */
#include "music/kwav_musicengine.h"

#include "music/kwav_linkrepository.h"
#include "music/kwav_musicsettings.h"
#include "music/kwav_scenerepository.h"
#include "music/kwav_segmentrepository.h"
#include "music/kwav_themerepository.h"

#include <new>

namespace KWAV
{

// Capacity handed to mPrimary.init(), the state that holds the stack of primary themes.
static const uint32_t THEME_STACK_CAPACITY = 10;
static const uint32_t PLAYER_QUEUE_CAPACITY = 10;
// Size of the link buffer on the stack in followLinks() and the limit given to the repository, so
// one segment can offer at most 32 links per lookup.
static const uint32_t MAX_LINKS = 32;

// How music that is already playing gives way to a new primary theme. With TRANSITION_NONE the new
// theme is only pushed: startTheme() leaves the active player alone and changeTheme() does
// nothing.
enum TransitionStyle
{
    TRANSITION_NONE = 0,
    TRANSITION_SAME_PLAYER = 1,
    TRANSITION_CROSSFADE = 2
};

// The null pointers and the zero player count are what let close() run on an engine whose init()
// failed early or was not called.
MusicEngine::MusicEngine()
    : mTracked(false), mSystem(nullptr), mPlayerCount(0), mEntries(nullptr), mActive(nullptr), mTiming(nullptr),
      mPaused(false), mActiveFlag(false), mChannelGroup(nullptr), mPendingChange(0), mLastBar(0), mLastBeat(0),
      mCallback(nullptr), mUserData(nullptr), mChannelRecord{0, 0}
{
}

// The object is built by placement new in evAlloc memory, so it must be ended with release(),
// which pairs the destructor with evFree; a plain delete would not match. On failure *out is null.
KWAV_RESULT MusicEngine::create(MusicEngine **out)
{
    void *memory = evAlloc(sizeof(MusicEngine), KWAV_HERE);
    *out = memory ? new (memory) MusicEngine() : nullptr;
    return memory ? KWAV_OK : KWAV_ERR_OUT_OF_MEMORY;
}

KWAV_RESULT MusicEngine::init(System *system, int playerCount, MusicSettings *settings)
{
    // Closes the engine on each early return below, so a half-built engine gives back its players
    // and channel group. The last step of init() disarms it by clearing the pointer.
    struct CloseOnFailure
    {
        MusicEngine *engine;
        ~CloseOnFailure()
        {
            if (engine)
                engine->close();
        }
    } guard = {this};
    mSystem = system;
    mPlayerCount = 0;
    KWAV_RESULT result = system->createChannelGroup("music engine", &mChannelGroup);
    if (result != KWAV_OK)
        return result;
    if (settings)
        settings->setChannelGroup(mChannelGroup);
    if (playerCount > 0)
    {
        // Raw zeroed memory: entries come to life one by one through placement new below, and
        // close() calls their destructors by hand.
        mEntries = (PlayerEntry *)evCalloc((unsigned int)(playerCount * sizeof(PlayerEntry)), KWAV_HERE);
        if (!mEntries)
            return KWAV_ERR_OUT_OF_MEMORY;
        for (int i = 0; i < playerCount; i++)
        {
            SegmentPlayer *player = nullptr;
            result = SegmentPlayer::create(&player);
            if (result != KWAV_OK)
                return result;
            result = player->init(system, mChannelGroup, PLAYER_QUEUE_CAPACITY, settings);
            if (result != KWAV_OK)
            {
                // This player is not in an entry yet, so the close() run by the guard would not
                // reach it.
                player->destroy();
                return result;
            }
            player->setObserver(this);
            new (&mEntries[i]) PlayerEntry(player, &mPrimary);
            // Raised only after the entry is constructed, so that close() after a failure touches
            // finished entries and not the raw memory behind them.
            mPlayerCount = i + 1;
        }
        // Two roles that start on the same player but can part later. mActive plays the primary
        // themes; mTiming is the player that holds mClock through setClock(). A crossfade moves
        // both, while update() may move the timing role alone.
        mActive = mTiming = &mEntries[0];
        mEntries[0].mState = &mPrimary;
        mEntries[0].mPlayer->setClock(&mClock);
        for (int i = 0; i < mPlayerCount; i++)
            mEntries[i].mPlayer->setSyncClock(&mClock);
    }
    result = mPrimary.init(THEME_STACK_CAPACITY);
    if (result != KWAV_OK)
        return result;
    guard.engine = nullptr;
    return KWAV_OK;
}

// Before this call startTheme() still pushes primary themes on the stack but starts no player, and
// secondary themes are not started at all.
KWAV_RESULT MusicEngine::activate()
{
    mActiveFlag = true;
    return KWAV_OK;
}

// Joins the two 32-bit halves of the DSP clock into one sample count: hi = 1 and lo = 5 give
// 4294967301. On failure *now keeps its old value.
KWAV_RESULT MusicEngine::readClock(uint64_t *now)
{
    unsigned int hi = 0, lo = 0;
    KWAV_RESULT result = mSystem->getDSPClock(&hi, &lo);
    if (result == KWAV_OK)
        *now = ((uint64_t)hi << 32) | lo;
    return result;
}

/* Every player is updated even when one fails, so one failing segment does
 * not stall all music; the first failure is returned afterwards. */
KWAV_RESULT MusicEngine::update()
{
    if (!mEntries)
        return KWAV_OK;
    uint64_t now = 0;
    KWAV_RESULT result = readClock(&now);
    if (result != KWAV_OK)
        return result;
    // mPendingChange is a deadline in DSP samples, and 0 means that no change is waiting. If the
    // active player already plays a segment of the current theme, the links got there first and
    // the change is dropped. If it has no known segment, the change happens at once; otherwise it
    // waits until the deadline has passed.
    if (mPendingChange)
    {
        SegmentRepository *segments = SegmentRepository::get();
        uint32_t current = mActive->mPlayer->getCurrentSegmentId();
        Segment *segment = segments && current ? segments->find(current) : nullptr;
        uint32_t theme = mPrimary.getCurrentTheme();
        if (segment && segment->getThemeId() == theme)
            mPendingChange = 0;
        else if (!segment || now > mPendingChange)
        {
            // Cleared before the attempt, so a failing change is reported once and not tried again
            // at each update.
            mPendingChange = 0;
            result = changeTheme(theme);
            if (result != KWAV_OK)
                return result;
        }
    }
    uint32_t bar = 0, beat = 0;
    mClock.getBarAndBeat(now, &bar, &beat);
    // Compared with the last values, so a beat spanning many updates is reported once. A zero bar
    // or beat is remembered but not reported.
    if (bar != mLastBar || beat != mLastBeat)
    {
        if (bar && beat && mCallback)
        {
            result = callback(KWAV_MUSIC_CALLBACKTYPE_BAR_BEAT_CHANGED, (void *)(intptr_t)bar, (void *)(intptr_t)beat);
            if (result != KWAV_OK)
                return result;
        }
        mLastBar = bar;
        mLastBeat = beat;
    }
    // The clock must not stay with a player that has stopped while others still play.
    // findPlayerEntry() skips mActive, so the role goes to another busy player; with none, it
    // stays where it is.
    if (!mTiming->mPlayer->isActive())
    {
        PlayerEntry *busy = findPlayerEntry(false);
        if (busy)
        {
            result = setTimingEntry(busy);
            if (result != KWAV_OK)
                return result;
        }
    }
    // The timing player goes ahead of the others, which have the same clock as their sync clock;
    // the loop below then skips it.
    KWAV_RESULT first = mTiming->mPlayer->update();
    if (first != KWAV_OK)
        evLog(2, KWAV_HERE, "MusicEngine::update", "timing player failed its update, result = %d\n", (int)first);
    for (int i = 0; i < mPlayerCount; i++)
    {
        PlayerEntry *entry = &mEntries[i];
        if (entry != mTiming)
        {
            result = entry->mPlayer->update();
            if (result != KWAV_OK)
            {
                evLog(2, KWAV_HERE, "MusicEngine::update", "player %d failed its update, result = %d\n", i, (int)result);
                if (first == KWAV_OK)
                    first = result;
            }
        }
        // A player that was faded out keeps following the primary state until it is silent. Once
        // inactive it returns to its own secondary state, ready for a secondary theme.
        if (entry != mActive && !entry->mPlayer->isActive())
            entry->mState = &entry->mSecondary;
    }
    return first;
}

// Plays the theme bound to a cue without leaving it on the stack. The cue is counted and the theme
// pushed just while it starts, then both are undone; what outlives the call is mPromptedTheme on
// the player. A cue without a theme is counted up and down again with no other effect.
KWAV_RESULT MusicEngine::promptCue(uint32_t cueId)
{
    SceneRepository *scenes = SceneRepository::get();
    Scene *scene = scenes ? scenes->find(mPrimary.getSceneId()) : nullptr;
    if (!scene)
        return KWAV_ERR_INCONSISTENT;
    KWAV_RESULT result = incrementCue(cueId);
    if (result != KWAV_OK)
        return result;
    uint32_t theme = scene->getThemeForCue(cueId);
    if (theme)
    {
        ThemeEntry entry;
        result = startTheme(theme, &entry, true);
        if (result == KWAV_OK)
            result = endCue(&entry);
        if (result != KWAV_OK)
        {
            /* A failed prompt does not leave its cue counted for ever. */
            decrementCue(cueId);
            return result;
        }
    }
    return decrementCue(cueId);
}

// Primary themes go on the shared stack and are played by mActive; secondary themes go on the
// stack of another player and run beside it. When entry is given, it receives the state and stack
// id that endCue() needs to pop exactly this push.
KWAV_RESULT MusicEngine::startTheme(uint32_t themeId, ThemeEntry *entry, bool prompted)
{
    ThemeRepository *themes = ThemeRepository::get();
    Theme *theme = themes ? themes->find(themeId) : nullptr;
    if (!theme)
        return KWAV_ERR_BAD_ARGUMENT;
    PlayerEntry *started = nullptr;
    KWAV_RESULT result;
    if (theme->getStartMode() == Theme::START_PRIMARY)
    {
        uint32_t stackId = 0;
        result = mPrimary.pushTheme(themeId, &stackId);
        if (result != KWAV_OK)
            return result;
        if (entry)
        {
            entry->state = &mPrimary;
            entry->stackId = stackId;
        }
        if (mActiveFlag && mActive)
        {
            if (!mActive->mPlayer->isActive())
            {
                // Nothing is playing on the active player, so musical time starts afresh, and that
                // player takes the clock before it is asked to start.
                mClock.reset();
                result = setTimingEntry(mActive);
                if (result != KWAV_OK)
                    return result;
                mActive->mPlayer->requestStart();
                started = mActive;
            }
            else if (theme->getTransitionStyle() != TRANSITION_NONE)
            {
                // No timeout means switch now; any other value leaves the switch to update(),
                // which gives the links that long to reach the new theme by themselves.
                if (theme->getTimeout() == 0)
                {
                    result = changeTheme(themeId);
                    if (result != KWAV_OK)
                        return result;
                    // Read after changeTheme(), because a crossfade may have made another player
                    // the active one.
                    started = mActive;
                    // A deadline set for an earlier theme must not trigger a second change after
                    // this one.
                    mPendingChange = 0;
                }
                else
                {
                    result = scheduleThemeChange(theme->getTimeout());
                    if (result != KWAV_OK)
                        return result;
                }
            }
        }
    }
    else if (theme->getStartMode() == Theme::START_SECONDARY && mActiveFlag)
    {
        // A player already on this theme is preferred, so starting it twice does not take up a
        // second player.
        PlayerEntry *target = findPlayerEntryForTheme(themeId);
        if (!target)
            target = findPlayerEntry(true);
        // Running out of players is not treated as an error: the theme is skipped, entry stays
        // unfilled and the caller gets KWAV_OK.
        if (!target)
        {
            evLog(1, KWAV_HERE, "MusicEngine::startTheme", "no free player for theme %u\n", themeId);
            return KWAV_OK;
        }
        uint32_t stackId = 0;
        result = target->mSecondary.pushTheme(themeId, &stackId);
        if (result != KWAV_OK)
            return result;
        if (entry)
        {
            entry->state = &target->mSecondary;
            entry->stackId = stackId;
        }
        target->mPlayer->setSyncMode(theme->getSyncStyle());
        target->mPlayer->requestStart();
        // If the timing player is idle, the new player takes over the clock; otherwise the running
        // music keeps setting the time.
        if (!mTiming->mPlayer->isActive())
        {
            result = setTimingEntry(target);
            if (result != KWAV_OK)
                return result;
        }
        started = target;
    }
    if (started)
    {
        // An unprompted start also clears a prompt left from before, since getNextSegment() would
        // prefer it to the theme on the stack.
        started->mPromptedTheme = prompted ? themeId : 0;
        // Updated at once and not at the next engine update, because promptCue() pops the theme
        // and uncounts the cue as soon as this returns.
        if (prompted)
            started->mPlayer->update();
    }
    return KWAV_OK;
}

// Moves the active music to the theme in the way its transition style asks. The start segment is
// chosen against the primary state; an id of 0 means there is none to play.
KWAV_RESULT MusicEngine::changeTheme(uint32_t themeId)
{
    uint32_t entrySegment = 0;
    KWAV_RESULT result = findStartSegment(themeId, &mPrimary, &entrySegment);
    if (result != KWAV_OK)
        return result;
    Theme *theme = ThemeRepository::get()->find(themeId);
    switch (theme->getTransitionStyle())
    {
    case TRANSITION_SAME_PLAYER:
        // Segments queued for the old theme are dropped first, so the new entry segment does not
        // wait behind them. Without an entry segment the queue is only emptied.
        mActive->mPlayer->clearQueue();
        return entrySegment ? mActive->mPlayer->queueSegment(entrySegment) : KWAV_OK;
    case TRANSITION_CROSSFADE:
        return crossfadeTo(theme, entrySegment);
    default:
        return KWAV_OK;
    }
}

// Hands the active role to another player while the old one fades out. With entrySegment 0 a free
// player takes the role without being started, so the music fades to silence. Both finders skip
// mActive, so a player is not faded into itself.
KWAV_RESULT MusicEngine::crossfadeTo(Theme *theme, uint32_t entrySegment)
{
    PlayerEntry *entry = entrySegment ? findPlayerEntryForTheme(theme->getId()) : nullptr;
    bool fresh = false;
    if (!entry)
    {
        entry = findPlayerEntry(true);
        fresh = true;
    }
    if (!entry)
    {
        evLog(1, KWAV_HERE, "MusicEngine::changeTheme", "no free player to crossfade to theme %u\n", theme->getId());
        return KWAV_OK;
    }
    mClock.setCrossfadeStart(0);
    mClock.setCrossfadeLength(theme->getCrossfadeLength());
    KWAV_RESULT result = setTimingEntry(entry);
    if (result != KWAV_OK)
        return result;
    // Must come before mActive is reassigned below: here it still names the player that is to fade
    // out.
    mActive->mPlayer->setFadingOut(true);
    if (entrySegment)
    {
        entry->mPlayer->setSyncMode(theme->getSyncStyle());
        entry->mPlayer->setFadingIn(true);
        entry->mPlayer->requestStart();
        // A player taken from the free ones starts at volume 0 so its fade-in rises from silence.
        // One already playing the theme keeps its volume, which avoids a sudden drop.
        if (fresh)
        {
            result = entry->mPlayer->getChannelGroup()->setVolume(0.0f);
            if (result != KWAV_OK)
                return result;
        }
    }
    else
    {
        // No new segment is started in this case, so the start of the fade is set here from the
        // current clock, quantized to the sync style of the theme.
        uint64_t now = 0;
        result = readClock(&now);
        if (result != KWAV_OK)
            return result;
        mClock.setCrossfadeStart(mClock.quantizeStartTime(now, theme->getSyncStyle()));
    }
    entry->mState = &mPrimary;
    mActive = entry;
    return KWAV_OK;
}

// Turns a delay in milliseconds into an absolute sample deadline: 1500 ms at 48000 Hz is 1.5 *
// 48000 = 72000 samples after now, with 0.5 added before the conversion for rounding. A delay of 0
// gives now itself, and as update() tests for strictly later, the change falls to a later update.
KWAV_RESULT MusicEngine::scheduleThemeChange(uint32_t ms)
{
    uint64_t now = 0;
    KWAV_RESULT result = readClock(&now);
    if (result != KWAV_OK)
        return result;
    int rate = 0;
    result = mSystem->getSoftwareFormat(&rate);
    if (result != KWAV_OK)
        return result;
    mPendingChange = now + musicSamplesFromFloat((float)ms / 1000.0f * (float)rate + 0.5f);
    return KWAV_OK;
}

// Undoes the push recorded in entry and reacts only if the current primary theme changes. Ending a
// theme lower in the stack, or a secondary one, leaves the primary music as it is. A null or empty
// entry pops nothing.
KWAV_RESULT MusicEngine::endCue(ThemeEntry *entry)
{
    uint32_t before = mPrimary.getCurrentTheme();
    if (entry && entry->state && entry->stackId)
    {
        KWAV_RESULT result = entry->state->popTheme(entry->stackId);
        if (result != KWAV_OK)
            return result;
    }
    uint32_t after = mPrimary.getCurrentTheme();
    if (after == before)
        return KWAV_OK;
    // The uncovered theme is given its own timeout to take over. While a prompted theme plays,
    // nothing is scheduled, since getNextSegment() goes back to the stack when the prompt ends.
    if (after && mActive && !mActive->mPromptedTheme)
    {
        ThemeRepository *themes = ThemeRepository::get();
        Theme *theme = themes ? themes->find(after) : nullptr;
        if (!theme)
            return KWAV_ERR_INCONSISTENT;
        scheduleThemeChange(theme->getTimeout());
        return KWAV_OK;
    }
    mPendingChange = 0;
    return KWAV_OK;
}

// The old holder loses the clock before the new one gets it, so one player at a time has it. The
// order also makes it work when entry is already the timing entry: it is detached and attached
// again.
KWAV_RESULT MusicEngine::setTimingEntry(PlayerEntry *entry)
{
    if (!entry)
        return KWAV_ERR_INCONSISTENT;
    if (mTiming)
        mTiming->mPlayer->setClock(nullptr);
    entry->mPlayer->setClock(&mClock);
    mTiming = entry;
    return KWAV_OK;
}

// Returns the first match in index order. The active player is left out for both values of
// wantFree, so null can also mean that the active one is the only match.
MusicEngine::PlayerEntry *MusicEngine::findPlayerEntry(bool wantFree)
{
    for (int i = 0; i < mPlayerCount; i++)
        if (&mEntries[i] != mActive && mEntries[i].isFree() == wantFree)
            return &mEntries[i];
    return nullptr;
}

MusicEngine::PlayerEntry *MusicEngine::findPlayerEntryForTheme(uint32_t themeId)
{
    SegmentRepository *segments = SegmentRepository::get();
    for (int i = 0; i < mPlayerCount; i++)
    {
        PlayerEntry *entry = &mEntries[i];
        if (entry == mActive)
            continue;
        // Catches a player whose secondary theme is pushed but whose first segment may not be
        // current yet; the segment test below catches one that plays the theme without having it
        // on its secondary stack.
        if (entry->mSecondary.getCurrentTheme() == themeId)
            return entry;
        uint32_t current = entry->mPlayer->getCurrentSegmentId();
        Segment *segment = segments && current ? segments->find(current) : nullptr;
        if (segment && segment->getThemeId() == themeId)
            return entry;
    }
    return nullptr;
}

// The secondary stack and the prompt are cleared even when stop() fails, and the failure is still
// returned.
KWAV_RESULT MusicEngine::PlayerEntry::reset()
{
    KWAV_RESULT result = mPlayer->stop();
    mSecondary.reset();
    mPromptedTheme = 0;
    return result;
}

// Takes the first link, in the order the repository lists them, that passes the filter and whose
// condition holds; later links are not looked at. When none fits, the result is KWAV_OK with taken
// false and *next untouched.
KWAV_RESULT MusicEngine::PlayerEntry::followLinks(uint32_t current, MusicState *state, LinkFilter *filter,
                                                  uint32_t *next, bool *taken)
{
    *taken = false;
    LinkRepository *links = LinkRepository::get();
    if (!links)
        return KWAV_ERR_INCONSISTENT;
    uint32_t ids[MAX_LINKS];
    // Goes in as the room in ids and comes back as the number of links to walk.
    uint32_t count = MAX_LINKS;
    KWAV_RESULT result = links->getLinksFrom(current, ids, &count);
    if (result != KWAV_OK)
        return result;
    for (uint32_t i = 0; i < count; i++)
    {
        Link *link = links->find(ids[i]);
        if (!link)
            return KWAV_ERR_INCONSISTENT;
        if (!filter->acceptLink(link))
            continue;
        const Condition *condition = link->getCondition();
        // A link without a condition, or with an empty handle, is free to be taken.
        bool holds = true;
        if (condition && condition->isValid())
        {
            result = condition->get()->evaluate(state, &holds);
            if (result != KWAV_OK)
                return result;
        }
        if (holds)
        {
            *next = link->getEndSegmentId();
            *taken = true;
            return KWAV_OK;
        }
    }
    return KWAV_OK;
}

// Chooses what plays after current, where 0 asks for the start segment of the theme. A result of 0
// in *next with KWAV_OK means that nothing follows. For a running segment the stop entries are
// checked first when no theme is current, and then the links.
KWAV_RESULT MusicEngine::PlayerEntry::getNextSegment(uint32_t current, LinkFilter *filter, uint32_t *next)
{
    *next = 0;
    if (current == 0)
    {
        uint32_t theme = mPromptedTheme ? mPromptedTheme : mState->getCurrentTheme();
        return theme ? findStartSegment(theme, mState, next) : KWAV_OK;
    }
    // While a prompt is running, link conditions are evaluated against a temporary state built
    // over mState, not against mState itself. It lives only for this call.
    MusicStateSecondary promptedState(mState);
    MusicState *state = mPromptedTheme ? &promptedState : mState;
    // A prompted theme may give way only when the filter accepts a transition at the end of the
    // segment; an earlier query leaves the prompt in place.
    bool atEnd = filter->accept(TransitionType(TransitionType::AT_END));
    // With no current theme the music should run out, but only at a segment that its own theme
    // marks as a stop entry. Until one is reached, the links are still followed.
    if (state->getCurrentTheme() == 0)
    {
        SegmentRepository *segments = SegmentRepository::get();
        Segment *segment = segments ? segments->find(current) : nullptr;
        ThemeRepository *themes = ThemeRepository::get();
        Theme *theme = segment && themes ? themes->find(segment->getThemeId()) : nullptr;
        if (!theme)
            return KWAV_ERR_INCONSISTENT;
        bool stop = false;
        KWAV_RESULT result = theme->isStopEntry(current, &stop);
        if (result != KWAV_OK)
            return result;
        if (stop)
        {
            if (mPromptedTheme && atEnd)
            {
                // Clearing the prompt first makes the nested call pick from the theme of mState.
                // It recurses just once, since a current of 0 returns near the top.
                mPromptedTheme = 0;
                return getNextSegment(0, filter, next);
            }
            return KWAV_OK;
        }
    }
    bool taken = false;
    KWAV_RESULT result = followLinks(current, state, filter, next, &taken);
    if (result != KWAV_OK || taken)
        return result;
    // The prompted theme has no way on from this segment, so playback returns to the theme of
    // mState just as at a stop entry.
    if (mPromptedTheme && atEnd)
    {
        mPromptedTheme = 0;
        return getNextSegment(0, filter, next);
    }
    return KWAV_OK;
}

// Tries to reset all players before looking at failures. If one failed, the primary stack, the
// clock and the pending change are left alone and no reset callback is sent. The engine stays
// activated.
KWAV_RESULT MusicEngine::reset()
{
    KWAV_RESULT first = KWAV_OK;
    for (int i = 0; i < mPlayerCount; i++)
    {
        KWAV_RESULT result = mEntries[i].reset();
        if (first == KWAV_OK)
            first = result;
    }
    if (first != KWAV_OK)
        return first;
    KWAV_RESULT result = mPrimary.reset();
    if (result != KWAV_OK)
        return result;
    mClock.reset();
    mPendingChange = 0;
    return mCallback ? callback(KWAV_MUSIC_CALLBACKTYPE_ENGINE_RESET, nullptr, nullptr) : KWAV_OK;
}

// Unlike reset(), this keeps the theme stacks and prompts. It also deactivates the engine, even if
// a player fails to stop, so activate() is needed before startTheme() starts players again.
KWAV_RESULT MusicEngine::stopAll()
{
    KWAV_RESULT first = KWAV_OK;
    for (int i = 0; i < mPlayerCount; i++)
    {
        KWAV_RESULT result = mEntries[i].mPlayer->stop();
        if (first == KWAV_OK)
            first = result;
    }
    mActiveFlag = false;
    return first;
}

// Players go before the channel group they were initialised with. Pointers are cleared as things
// are freed, so a repeated call takes up where the last one stopped: if the group fails to
// release, it is kept for the next try and mPrimary is not released yet.
KWAV_RESULT MusicEngine::close()
{
    KWAV_RESULT first = KWAV_OK;
    if (mEntries)
    {
        for (int i = 0; i < mPlayerCount; i++)
        {
            KWAV_RESULT result = mEntries[i].mPlayer->destroy();
            if (first == KWAV_OK)
                first = result;
            mEntries[i].~PlayerEntry();
        }
        evFree(mEntries, KWAV_HERE);
        mEntries = nullptr;
        mPlayerCount = 0;
        mActive = mTiming = nullptr;
    }
    if (mChannelGroup)
    {
        KWAV_RESULT result = mChannelGroup->release();
        if (result != KWAV_OK)
            return result;
        mChannelGroup = nullptr;
    }
    mPrimary.release();
    return first;
}

// The memory is freed only if close() succeeds. After an error the engine object still exists and
// release() can be called again; after KWAV_OK the pointer is dead.
KWAV_RESULT MusicEngine::release()
{
    KWAV_RESULT result = close();
    if (result != KWAV_OK)
        return result;
    this->~MusicEngine();
    evFree(this, KWAV_HERE);
    return KWAV_OK;
}

KWAV_RESULT MusicEngine::setPaused(bool paused)
{
    // Stored before the players are asked, so getPaused() gives the requested state even if one of
    // them fails.
    mPaused = paused;
    KWAV_RESULT first = KWAV_OK;
    for (int i = 0; i < mPlayerCount; i++)
    {
        KWAV_RESULT result = mEntries[i].mPlayer->setPaused(paused);
        if (first == KWAV_OK)
            first = result;
    }
    return first;
}

KWAV_RESULT MusicEngine::getPaused(bool *paused)
{
    if (!paused)
        return KWAV_ERR_BAD_ARGUMENT;
    *paused = mPaused;
    return KWAV_OK;
}

// One starving player is enough to set the flag. The loop does not stop there, so an error from a
// later player is still returned.
KWAV_RESULT MusicEngine::getInfo(KWAV_MUSIC_INFO *info)
{
    info->starving = 0;
    for (int i = 0; i < mPlayerCount; i++)
    {
        bool starving = false;
        KWAV_RESULT result = mEntries[i].mPlayer->isStarving(&starving);
        if (result != KWAV_OK)
            return result;
        if (starving)
            info->starving = 1;
    }
    return KWAV_OK;
}

// A null callback turns notifications off, but createSample() and releaseSample() then fail.
KWAV_RESULT MusicEngine::setCallback(KWAV_MUSIC_CALLBACK callback, void *userdata)
{
    mCallback = callback;
    mUserData = userdata;
    return KWAV_OK;
}

// Resets the players that use the bank, with their secondary themes and prompts, and leaves the
// others playing. It stops at the first failure, so after an error later players may still be
// using the bank.
KWAV_RESULT MusicEngine::stopPlayersUsingSoundBank(SoundBank *bank)
{
    for (int i = 0; i < mPlayerCount; i++)
    {
        if (!mEntries[i].mPlayer->usesResidentBank(bank))
            continue;
        KWAV_RESULT result = mEntries[i].reset();
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

// Having no callback counts as success. The result of the callback is passed on, so an error it
// returns for a bar or beat change ends that update() early.
KWAV_RESULT MusicEngine::callback(KWAV_MUSIC_CALLBACKTYPE type, void *param1, void *param2)
{
    return mCallback ? mCallback(type, param1, param2, mUserData) : KWAV_OK;
}

// Position reports are accepted and dropped; bar and beat changes are read from mClock in update()
// instead.
KWAV_RESULT MusicEngine::reportPosition(uint32_t, uint32_t)
{
    return KWAV_OK;
}

// Passes a two-word record: the segment id, then its theme id, or 0 if the segment is not found.
// The record is a member that the next report overwrites, so a callback that needs it later must
// copy it.
KWAV_RESULT MusicEngine::channelReport(KWAV_MUSIC_CALLBACKTYPE type, uint32_t segmentId, Channel *channel)
{
    if (!mCallback)
        return KWAV_OK;
    SegmentRepository *segments = SegmentRepository::get();
    Segment *segment = segments ? segments->find(segmentId) : nullptr;
    mChannelRecord[0] = segmentId;
    mChannelRecord[1] = segment ? segment->getThemeId() : 0;
    return callback(type, mChannelRecord, channel);
}

KWAV_RESULT MusicEngine::channelStarted(uint32_t segmentId, Channel *channel)
{
    return channelReport(KWAV_MUSIC_CALLBACKTYPE_SAMPLE_CHANNEL_STARTED, segmentId, channel);
}

KWAV_RESULT MusicEngine::channelStopped(uint32_t segmentId, Channel *channel)
{
    return channelReport(KWAV_MUSIC_CALLBACKTYPE_SAMPLE_CHANNEL_STOPPED, segmentId, channel);
}

KWAV_RESULT MusicEngine::segmentBegun(uint32_t segmentId)
{
    // The id itself travels in the pointer argument; the callback must cast it back and not
    // dereference it.
    return callback(KWAV_MUSIC_CALLBACKTYPE_SEGMENT_BEGUN, (void *)(uintptr_t)segmentId, nullptr);
}

KWAV_RESULT MusicEngine::segmentFinished(uint32_t segmentId)
{
    return callback(KWAV_MUSIC_CALLBACKTYPE_SEGMENT_FINISHED, (void *)(uintptr_t)segmentId, nullptr);
}

// Unlike the notifications, this is a request the callback has to answer by filling in sound, so a
// missing callback is an error here.
KWAV_RESULT MusicEngine::createSample(KWAV_MUSIC_SAMPLE_INFO *info, Sound **sound)
{
    if (!mCallback)
    {
        evLog(2, KWAV_HERE, "MusicEngine::createSample", "Error: No music callback is set\n");
        return KWAV_ERR_NO_MUSIC_CALLBACK;
    }
    return callback(KWAV_MUSIC_CALLBACKTYPE_SAMPLE_CREATE_REQUEST, info, sound);
}

KWAV_RESULT MusicEngine::releaseSample(KWAV_MUSIC_SAMPLE_INFO *info, Sound *sound)
{
    if (!mCallback)
    {
        evLog(2, KWAV_HERE, "MusicEngine::releaseSample", "Error: No music callback is set\n");
        return KWAV_ERR_NO_MUSIC_CALLBACK;
    }
    return callback(KWAV_MUSIC_CALLBACKTYPE_SAMPLE_RELEASE_REQUEST, info, sound);
}

KWAV_RESULT MusicEngine::getMemoryUsedImpl(MemoryTracker *tracker)
{
    // The size of the engine covers the members embedded in it, such as mClock and the mPrimary
    // object; the entries are a separate allocation and are added one by one below.
    MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM, sizeof(*this));
    for (int i = 0; i < mPlayerCount; i++)
    {
        KWAV_RESULT result = mEntries[i].mPlayer->getMemoryUsed(tracker);
        if (result != KWAV_OK)
            return result;
        MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM, sizeof(PlayerEntry));
    }
    return mPrimary.getMemoryUsed(tracker);
}

KWAV_RESULT MusicEngine::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mTracked, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

} // namespace KWAV
