/* The core factory: how the music engine, the players, the conditions and
 * the music system reach the seven repositories. One process-wide factory
 * exists while music data is loaded (null otherwise); the project loader
 * installs a RuntimeCoreFactory, which answers the loaded repositories. */
#ifndef KWAV_COREFACTORY_H
#define KWAV_COREFACTORY_H

#include "system/kwav_eventbase.h"

namespace KWAV
{

class CueRepository;
class LinkRepository;
class ParameterRepository;
class SceneRepository;
class SegmentRepository;
class ThemeRepository;
class TimelineRepository;

class CoreFactory
{
public:
    virtual ~CoreFactory() {}
    virtual CueRepository *getCueRepository() = 0;
    virtual ParameterRepository *getParameterRepository() = 0;
    virtual SceneRepository *getSceneRepository() = 0;
    virtual ThemeRepository *getThemeRepository() = 0;
    virtual TimelineRepository *getTimelineRepository() = 0;
    virtual SegmentRepository *getSegmentRepository() = 0;
    virtual LinkRepository *getLinkRepository() = 0;

    static CoreFactory *getInstance();
    static void setInstance(CoreFactory *factory);
};

class RuntimeCoreFactory : public CoreFactory
{
public:
    CueRepository *getCueRepository() override;
    ParameterRepository *getParameterRepository() override;
    SceneRepository *getSceneRepository() override;
    ThemeRepository *getThemeRepository() override;
    TimelineRepository *getTimelineRepository() override;
    SegmentRepository *getSegmentRepository() override;
    LinkRepository *getLinkRepository() override;

    /* From the memory pool (43). */
    static KWAV_RESULT create(RuntimeCoreFactory **out);
    /* Frees the installed factory, if any, and clears the pointer. */
    static void releaseInstalled();
};

/* The factory's size and the seven repositories' accounting, while a
 * factory exists (the event system's memory report). */
KWAV_RESULT musicRepositoriesMemory(MemoryTracker *tracker);

} // namespace KWAV

#endif
