/* Reading the music section and releasing the music data; see
 * kwav_musicsection.h. */
#include "music/kwav_musicsection.h"

#include "music/kwav_corefactory.h"
#include "music/kwav_cuerepository.h"
#include "music/kwav_linkrepository.h"
#include "music/kwav_musicchunk.h"
#include "music/kwav_musicsettings.h"
#include "music/kwav_musicsystemi.h"
#include "music/kwav_parameterrepository.h"
#include "music/kwav_scenerepository.h"
#include "music/kwav_segmentrepository.h"
#include "music/kwav_themerepository.h"
#include "music/kwav_timelinerepository.h"
#include "project/kwav_eventcategoryi.h"
#include "project/kwav_eventprojecti.h"
#include "system/kwav_eventsystemi.h"

#include <stdint.h>

namespace KWAV
{

// Reads a project's music chunks into the repositories, hands the settings to the music system,
// and takes all of it down again. MusicLoad::read calls readChunk until the composition's end,
// then marks the event system as holding music; install follows and needs what read found. Until
// commit, the destructor rolls back what the load did. The event system's mMusicDataLoaded and
// mMusicProject are the shared state: they decide whether chunks are read, skipped or refused, and
// each release path clears them.
static const char *SOURCE = "kwav_musicsection";

static bool createRepositories()
{
    return CoreLinkRepository::getInstance() && CoreCueRepository::getInstance() &&
           CoreParameterRepository::getInstance() && CoreSceneRepository::getInstance() &&
           CoreThemeRepository::getInstance() && CoreTimelineRepository::getInstance() &&
           CoreSegmentRepository::getInstance();
}

static ChunkReader *readerFor(uint32_t id)
{
    switch (id)
    {
    case musicId("cues"): return CoreCueRepository::getInstance();
    case musicId("prms"): return CoreParameterRepository::getInstance();
    case musicId("scns"): return CoreSceneRepository::getInstance();
    case musicId("thms"): return CoreThemeRepository::getInstance();
    case musicId("tlns"): return CoreTimelineRepository::getInstance();
    case musicId("sgms"): return CoreSegmentRepository::getInstance();
    case musicId("lnks"): return CoreLinkRepository::getInstance();
    default: return nullptr;
    }
}

// These are the ids of readerFor, tested without asking for an instance. The two lists must agree:
// an id found only here would end as an out-of-memory error, one found only there would be
// skipped.
static bool isRepositoryChunk(uint32_t id)
{
    return id == musicId("cues") || id == musicId("prms") || id == musicId("scns") || id == musicId("thms") ||
           id == musicId("tlns") || id == musicId("sgms") || id == musicId("lnks");
}

KWAV_RESULT MusicLoad::readChunk(File *file, uint32_t version, uint64_t *compositionEnd)
{
    ChunkHeader header;
    KWAV_RESULT result = musicReadChunk(file, version, &header);
    if (result != KWAV_OK)
        return result;
    bool composition = header.id == musicId("comp"), settings = header.id == musicId("sett");
    // The composition and settings chunks pass even when music is loaded, so a second project is
    // refused only at the first other chunk with a payload. A project whose chunks are empty
    // therefore still loads.
    if (mSystem->mMusicDataLoaded && header.hasPayload() && !composition && !settings)
    {
        evLog(1, SOURCE, __LINE__, "EventSystemI::load",
              "\n\nERROR: Music data already loaded! KWAV currently only supports loading one project "
              "containing music data at a time.\n\n");
        return KWAV_ERR_NOT_ALLOWED;
    }
    // The payload is not consumed here. Only its end is noted, so the next calls of readChunk read
    // the nested chunks one by one and read knows when to stop.
    if (composition)
    {
        result = musicChunkEnd(file, header, compositionEnd);
        musicSetSectionEnd(*compositionEnd);
        if (result == KWAV_OK && header.hasPayload() && !mSystem->mMusicDataLoaded && !createRepositories())
            result = KWAV_ERR_OUT_OF_MEMORY;
        return result;
    }
    if (settings)
    {
        /* The first settings chunk counts; a project's music has one. */
        if (mSettings)
            return musicSkipChunk(file, header);
        return readMusicSettingsChunk(header, file, version, &mSettings);
    }
    if (isRepositoryChunk(header.id))
    {
        /* An empty chunk of another project must not empty the loaded
         * music's repositories. */
        if (mSystem->mMusicDataLoaded)
            return musicSkipChunk(file, header);
        ChunkReader *reader = readerFor(header.id);
        // The id is already known to be a repository's, so null can only mean that the instance
        // could not be had.
        if (!reader)
            return KWAV_ERR_OUT_OF_MEMORY;
        // Set before the payload is read, so even an empty repository chunk makes this a project
        // with music.
        mHasMusic = true;
        return reader->read(header, file, version);
    }
    return musicSkipChunk(file, header);
}

KWAV_RESULT MusicLoad::read(File *file, uint32_t version)
{
    /* The samples look their banks up in the project being loaded. */
    if (!mSystem->mMusicDataLoaded)
    {
        mWasMusicProject = true;
        mSystem->mMusicProject = mProject;
    }
    // Only a composition chunk changes this end. The loop tests it after reading, so at least one
    // chunk is read.
    uint64_t compositionEnd = 0;
    bool more = true;
    KWAV_RESULT result = KWAV_OK;
    do
    {
        result = readChunk(file, version, &compositionEnd);
        if (result == KWAV_OK)
            result = musicBefore(file, compositionEnd, &more);
    } while (result == KWAV_OK && more);
    // Lifts the section limit before the result is looked at, so that a failed read does not leave
    // it in force for later reading.
    musicSetSectionEnd(UINT64_MAX);
    if (result != KWAV_OK)
        return result;
    // The marks wait until the whole section is in. Set inside the loop, they would make readChunk
    // refuse or skip this same project's second repository chunk.
    if (mHasMusic)
    {
        mSystem->mMusicDataLoaded = 1;
        mProject->mHasMusicData = true;
    }
    return KWAV_OK;
}

KWAV_RESULT MusicLoad::install()
{
    // When there is nothing to install, the settings stay with this object and its destructor
    // frees them.
    if (!mHasMusic || !mSystem->mMusicSystem || mSystem->mMusicSystem->isLoaded())
        return KWAV_OK;
    // A factory that is already installed is kept; only a missing one is created.
    if (!CoreFactory::getInstance())
    {
        RuntimeCoreFactory *factory = nullptr;
        KWAV_RESULT result = RuntimeCoreFactory::create(&factory);
        if (result != KWAV_OK)
            return result;
        CoreFactory::setInstance(factory);
    }
    ChannelGroup *group = mSystem->mMusicCategory ? mSystem->mMusicCategory->getChannelGroupInternal() : nullptr;
    KWAV_RESULT result = mSystem->mMusicSystem->init(group, mSettings);
    if (result != KWAV_OK)
        return result;
    /* The settings belong to the music system now. */
    mSettings = nullptr;
    // Set only after init succeeded, so the destructor closes the music system only if this load
    // started it.
    mInstalled = true;
    return KWAV_OK;
}

MusicLoad::~MusicLoad()
{
    MusicSettings::destroy(mSettings);
    // A committed load without music still goes on to the cleanup, because read named its project
    // the music project before it knew whether there was any music.
    if (mCommitted && mHasMusic)
        return;
    if (mInstalled)
        mSystem->mMusicSystem->close();
    /* What this load read goes with it (the repositories point at its
     * banks); a project without music data is no music project. */
    if (mWasMusicProject)
    {
        releaseMusicRepositories(true);
        mSystem->mMusicProject = nullptr;
        mSystem->mMusicDataLoaded = 0;
        mProject->mHasMusicData = false;
    }
}

// Each step runs only if the one before succeeded. The first failure is returned and leaves the
// later repositories and the factory in place.
KWAV_RESULT releaseMusicRepositories(bool linksFirst)
{
    KWAV_RESULT result = linksFirst ? CoreLinkRepository::releaseInstance() : KWAV_OK;
    if (result == KWAV_OK)
        result = CoreCueRepository::releaseInstance();
    if (result == KWAV_OK)
        result = CoreParameterRepository::releaseInstance();
    if (result == KWAV_OK)
        result = CoreSceneRepository::releaseInstance();
    if (result == KWAV_OK)
        result = CoreThemeRepository::releaseInstance();
    if (result == KWAV_OK)
        result = CoreTimelineRepository::releaseInstance();
    if (result == KWAV_OK)
        result = CoreSegmentRepository::releaseInstance();
    if (result == KWAV_OK && !linksFirst)
        result = CoreLinkRepository::releaseInstance();
    if (result == KWAV_OK)
        RuntimeCoreFactory::releaseInstalled();
    return result;
}

KWAV_RESULT releaseProjectMusic(EventSystemI *system, EventProjectI *project)
{
    if (!project->mHasMusicData)
        return KWAV_OK;
    // The music system is reset while the repositories still exist, and closed only after they are
    // gone. A null system skips both steps, but the repositories are still released.
    KWAV_RESULT result = system && system->mMusicSystem ? system->mMusicSystem->reset() : KWAV_OK;
    if (result == KWAV_OK)
        result = releaseMusicRepositories(true);
    if (result == KWAV_OK && system && system->mMusicSystem)
        result = system->mMusicSystem->close();
    // On failure the marks stay set, so a later call does not return early but starts again from
    // the reset.
    if (result != KWAV_OK)
        return result;
    if (system)
    {
        system->mMusicDataLoaded = 0;
        if (system->mMusicProject == project)
            system->mMusicProject = nullptr;
    }
    project->mHasMusicData = false;
    return KWAV_OK;
}

} // namespace KWAV
