/* The process-wide core factory and the runtime factory of loaded music. */
#include "music/kwav_corefactory.h"

#include "music/kwav_cuerepository.h"
#include "music/kwav_linkrepository.h"
#include "music/kwav_parameterrepository.h"
#include "music/kwav_scenerepository.h"
#include "music/kwav_segmentrepository.h"
#include "music/kwav_themerepository.h"
#include "music/kwav_timelinerepository.h"

#include <new>

namespace KWAV
{

// Keeps the one factory pointer through which the music code reaches its repositories, and passes
// each getter of the runtime factory on to the matching repository's getInstance. A factory from
// create is not visible until setInstance has stored it; releaseInstalled destroys it and sets the
// pointer back to null. The memory report goes through the same pointer and adds nothing while it
// is null.
static const char *SOURCE = "kwav_corefactory";
static CoreFactory *sFactory = nullptr;

CoreFactory *CoreFactory::getInstance()
{
    return sFactory;
}

// Only the pointer is replaced: a factory installed before is not freed, so releaseInstalled has
// to run first if nobody else holds it.
void CoreFactory::setInstance(CoreFactory *factory)
{
    sFactory = factory;
}

// The getters ask at every call and keep no pointer, so the factory need not be told when a
// repository is replaced.
CueRepository *RuntimeCoreFactory::getCueRepository() { return CoreCueRepository::getInstance(); }
ParameterRepository *RuntimeCoreFactory::getParameterRepository() { return CoreParameterRepository::getInstance(); }
SceneRepository *RuntimeCoreFactory::getSceneRepository() { return CoreSceneRepository::getInstance(); }
ThemeRepository *RuntimeCoreFactory::getThemeRepository() { return CoreThemeRepository::getInstance(); }
TimelineRepository *RuntimeCoreFactory::getTimelineRepository() { return CoreTimelineRepository::getInstance(); }
SegmentRepository *RuntimeCoreFactory::getSegmentRepository() { return CoreSegmentRepository::getInstance(); }
LinkRepository *RuntimeCoreFactory::getLinkRepository() { return CoreLinkRepository::getInstance(); }

KWAV_RESULT RuntimeCoreFactory::create(RuntimeCoreFactory **out)
{
    void *memory = evAlloc(sizeof(RuntimeCoreFactory), SOURCE, __LINE__);
    *out = memory ? new (memory) RuntimeCoreFactory() : nullptr;
    return memory ? KWAV_OK : KWAV_ERR_OUT_OF_MEMORY;
}

void RuntimeCoreFactory::releaseInstalled()
{
    if (!sFactory)
        return;
    // The object was built by placement new in evAlloc memory, so it is destroyed by hand and
    // given to evFree. An installed factory must therefore come from evAlloc, as create's does.
    sFactory->~CoreFactory();
    evFree(sFactory, SOURCE, __LINE__);
    sFactory = nullptr;
}

KWAV_RESULT musicRepositoriesMemory(MemoryTracker *tracker)
{
    CoreFactory *factory = CoreFactory::getInstance();
    if (!factory)
        return KWAV_OK;
    // The first repository that fails ends the report with its result; what was added until then
    // stays in the tracker.
    MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM, sizeof(RuntimeCoreFactory));
    KWAV_RESULT result = factory->getCueRepository()->getMemoryUsed(tracker);
    if (result == KWAV_OK)
        result = factory->getParameterRepository()->getMemoryUsed(tracker);
    if (result == KWAV_OK)
        result = factory->getSceneRepository()->getMemoryUsed(tracker);
    if (result == KWAV_OK)
        result = factory->getThemeRepository()->getMemoryUsed(tracker);
    if (result == KWAV_OK)
        result = factory->getTimelineRepository()->getMemoryUsed(tracker);
    if (result == KWAV_OK)
        result = factory->getSegmentRepository()->getMemoryUsed(tracker);
    if (result == KWAV_OK)
        result = factory->getLinkRepository()->getMemoryUsed(tracker);
    return result;
}

} // namespace KWAV
