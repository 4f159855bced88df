/* GapList: the stretches of a parameter axis 0..1 that no continuing sound
 * covers. It starts as the whole axis and each sound's region is cut out of
 * it. The list allocates nothing: its nodes come from an array the caller
 * provides, one more than the number of regions it will cut (one cut splits
 * at most one gap). */
#ifndef KWAV_GAPLIST_H
#define KWAV_GAPLIST_H

#include "system/kwav_eventbase.h"

namespace KWAV
{

class EventSound;

class GapList
{
public:
    class Node : public LinkedListNode
    {
    public:
        float start = 0.0f;
        float end = 0.0f;
    };

    GapList(Node *nodes, int count);
    ~GapList();

    /* Cuts the sound's region [start, start + length) out of the gaps; a
     * sound that ends by itself keeps nothing playing and is ignored. */
    void subtractSound(EventSound *sound);
    void subtractSounds(LinkedListNode *soundHead);
    void subtractRegion(float x, float y);
    /* Whether some gap overlaps the open interval (a, b). */
    bool overlaps(float a, float b) const;
    bool hasGaps() const { return !mGaps.isEmpty(); }
    LinkedListNode *getGapHead() { return &mGaps; }

private:
    Node *takeFree();
    void giveBack(Node *node);

    LinkedListNode mGaps;
    LinkedListNode mFree;
};

} // namespace KWAV

#endif
