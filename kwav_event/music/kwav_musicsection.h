/* The music section of a project body: one chunk, normally "comp", whose
 * payload holds the settings and the repository chunks. Read with the
 * project that is being loaded as the event system's music project (the
 * samples find their banks among its banks); afterwards the project holds
 * music data when a repository chunk was read.
 *
 *     MusicLoad music(system, project);
 *     result = music.read(file, version);       // the section
 *     result = music.install();                  // factory, music system
 *     ...                                        // (a failure later: ~MusicLoad undoes)
 *     music.commit(); */
#ifndef KWAV_MUSICSECTION_H
#define KWAV_MUSICSECTION_H

#include "system/kwav_eventbase.h"
#include "kwav_file.h"

#include <stdint.h>

namespace KWAV
{

class EventProjectI;
class EventSystemI;
class MusicSettings;

/* Files of this version and later have a music section. */
static const uint32_t MUSIC_SECTION_VERSION = 0x2f0000;

class MusicLoad
{
public:
    MusicLoad(EventSystemI *system, EventProjectI *project)
        : mSystem(system), mProject(project), mSettings(nullptr), mHasMusic(false), mInstalled(false),
          mCommitted(false), mWasMusicProject(false)
    {
    }
    ~MusicLoad();
    KWAV_RESULT read(File *file, uint32_t version);
    /* When this project brought the first music data: the factory and the
     * music system with the settings read. */
    KWAV_RESULT install();
    void commit() { mCommitted = true; }
    bool hasMusic() const { return mHasMusic; }

private:
    KWAV_RESULT readChunk(File *file, uint32_t version, uint64_t *compositionEnd);

    EventSystemI *mSystem;
    EventProjectI *mProject;
    MusicSettings *mSettings;
    bool mHasMusic;
    bool mInstalled;
    bool mCommitted;
    bool mWasMusicProject;
};

/* Releases the seven repositories -- in the project's order (link first)
 * or the event system's (link last) -- and then the factory. */
KWAV_RESULT releaseMusicRepositories(bool linksFirst);
/* The project's music data: the music system reset, the repositories, the
 * factory, the music system closed, the event system's music marks. */
KWAV_RESULT releaseProjectMusic(EventSystemI *system, EventProjectI *project);

} // namespace KWAV

#endif
