/* EventLayer: what a layer knows about its sounds as a whole (their latest
 * end on the DSP clock, chaining, whether they all end by themselves); see
 * kwav_eventlayer.h. */
#include "impl/kwav_eventlayer.h"

#include "impl/kwav_eventsound.h"

namespace KWAV
{

// Treats a layer's sounds as a whole by walking m_sounds and asking or telling each sound in turn.
// forEachSound carries the calls that change sounds and stops at the first failure, while the
// queries walk the list themselves. It reads the next node only after the callback returns, so a
// callback must not unlink its sound.
template <class Fn> static KWAV_RESULT forEachSound(LinkedListNode *head, Fn fn)
{
    for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
    {
        KWAV_RESULT result = fn(static_cast<EventSound *>(n));
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

KWAV_RESULT EventLayer::getLatestSoundEnd(uint64_t *clock, EventSound **sound)
{
    *clock = 0;
    *sound = nullptr;
    for (LinkedListNode *n = m_sounds.getNext(); n != &m_sounds; n = n->getNext())
    {
        EventSound *s = static_cast<EventSound *>(n);
        bool looping = false;
        KWAV_RESULT result = s->isLooping(&looping);
        if (result != KWAV_OK)
            return result;
        if (looping)
        {
            /* A sound that loops has no end a chain could wait for. */
            *clock = 0;
            *sound = nullptr;
            return KWAV_OK;
        }
        uint64_t end = 0;
        EventSound *ending = nullptr;
        if ((result = s->getLatestEnd(&end, &ending)) != KWAV_OK)
            return result;
        // Strictly later, so the first of two equal ends is kept: 48000, 96000, 96000 yields the
        // second sound's. If no end is above 0, sound stays null.
        if (end > *clock)
        {
            *clock = end;
            *sound = ending;
        }
    }
    return KWAV_OK;
}

KWAV_RESULT EventLayer::rechainSounds()
{
    if (!(m_flags & EVENTLAYER_SOFTWARE))
        return KWAV_OK;
    // Two passes, so that no sound is rechained while a later one is still unmarked.
    forEachSound(&m_sounds, [](EventSound *s) {
        s->markRechain();
        return KWAV_OK;
    });
    return forEachSound(&m_sounds, [](EventSound *s) { return s->rechainAll(); });
}

KWAV_RESULT EventLayer::replacePrevious(EventSound *oldSound, EventSound *newSound)
{
    return forEachSound(&m_sounds, [oldSound, newSound](EventSound *s) {
        s->replacePrevious(oldSound, newSound);
        return KWAV_OK;
    });
}

bool EventLayer::hasOtherStartedSounds(EventSound *sound)
{
    if (m_numplaying == 0)
        return false;
    if (m_numplaying > 1)
        return true;
    // With exactly one playing, it belongs to the given sound if that has started, and to another
    // if not.
    return !sound->isAnyStarted();
}

bool EventLayer::allSoundsEndByThemselves()
{
    for (LinkedListNode *n = m_sounds.getNext(); n != &m_sounds; n = n->getNext())
        if (!static_cast<EventSound *>(n)->endsByItself())
            return false;
    // A layer without sounds gets here too.
    return true;
}

} // namespace KWAV
