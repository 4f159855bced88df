/* The two interfaces between a segment player and the music engine: the
 * observer receives what happens on the player (and raises the music
 * callbacks), the query answers which segment follows the current one at a
 * transition point that a link filter describes. */
#ifndef KWAV_MUSICOBSERVER_H
#define KWAV_MUSICOBSERVER_H

#include "music/kwav_musiclink.h"
#include "kwav_event.h"
#include "kwav.hpp"

namespace KWAV
{

class MusicObserver
{
public:
    virtual ~MusicObserver() {}
    virtual KWAV_RESULT reportPosition(uint32_t segmentId, uint32_t positionMs) = 0;
    virtual KWAV_RESULT channelStarted(uint32_t segmentId, Channel *channel) = 0;
    virtual KWAV_RESULT channelStopped(uint32_t segmentId, Channel *channel) = 0;
    virtual KWAV_RESULT segmentBegun(uint32_t segmentId) = 0;
    virtual KWAV_RESULT segmentFinished(uint32_t segmentId) = 0;
    virtual KWAV_RESULT createSample(KWAV_MUSIC_SAMPLE_INFO *info, Sound **sound) = 0;
    virtual KWAV_RESULT releaseSample(KWAV_MUSIC_SAMPLE_INFO *info, Sound *sound) = 0;
};

/* Which links may be taken at a transition point. */
class LinkFilter
{
public:
    virtual ~LinkFilter() {}
    virtual bool accept(TransitionType type) = 0;
    virtual bool acceptLink(Link *link) = 0;
};

/* Takes the links whose transition type shares a bit with its mask. */
class SimpleLinkFilter : public LinkFilter
{
public:
    explicit SimpleLinkFilter(TransitionType mask) : mMask(mask) {}
    bool accept(TransitionType type) override { return (type.bits() & mMask.bits()) != 0; }
    bool acceptLink(Link *link) override { return link && accept(link->getTransitionType()); }

private:
    TransitionType mMask;
};

class MusicQuery
{
public:
    virtual ~MusicQuery() {}
    /* The segment after the current one (0: nothing plays yet) that the
     * filter allows; 0 when none follows. */
    virtual KWAV_RESULT getNextSegment(uint32_t currentSegmentId, LinkFilter *filter, uint32_t *nextSegmentId) = 0;
};

} // namespace KWAV

#endif
