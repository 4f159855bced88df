/* GapList; see kwav_gaplist.h. */
#include "impl/kwav_gaplist.h"

#include "impl/kwav_eventsound.h"

namespace KWAV
{

// All nodes go on the free list first, then one is taken back as the opening gap 0..1. With a
// count of 0 there is no gap at all, so hasGaps() answers false, as if the axis were covered.
GapList::GapList(Node *nodes, int count)
{
    for (int i = 0; i < count; i++)
        nodes[i].addBefore(&mFree);
    Node *whole = takeFree();
    if (whole)
    {
        whole->start = 0.0f;
        whole->end = 1.0f;
        whole->addBefore(&mGaps);
    }
}

GapList::~GapList()
{
    /* The nodes belong to the caller: only unlink them from the heads. */
    while (!mGaps.isEmpty())
        mGaps.getNext()->removeNode();
    while (!mFree.isEmpty())
        mFree.getNext()->removeNode();
}

// The node comes back unlinked but with its old start and end still in it, so the caller must set
// both.
GapList::Node *GapList::takeFree()
{
    if (mFree.isEmpty())
        return nullptr;
    Node *node = static_cast<Node *>(mFree.getNext());
    node->removeNode();
    return node;
}

void GapList::giveBack(Node *node)
{
    node->removeNode();
    node->addBefore(&mFree);
}

void GapList::subtractSound(EventSound *sound)
{
    if (!sound || !sound->m_def || sound->endsByItself())
        return;
    subtractRegion(sound->m_def->m_start, sound->m_def->m_start + sound->m_def->m_length);
}

void GapList::subtractSounds(LinkedListNode *soundHead)
{
    for (LinkedListNode *n = soundHead->getNext(); n != soundHead; n = n->getNext())
        subtractSound(static_cast<EventSound *>(n));
}

// Finds the run of gaps the region reaches, trims the outer two and frees the ones wholly covered.
// Cutting 0.2..0.5 out of 0..1 leaves 0..0.2 and 0.5..1.
void GapList::subtractRegion(float x, float y)
{
    Node *first = nullptr, *last = nullptr;
    for (LinkedListNode *n = mGaps.getNext(); n != &mGaps; n = n->getNext())
    {
        Node *g = static_cast<Node *>(n);
        if (!first)
        {
            // Gaps lie in ascending order, so the first one ending after x opens the run. A gap
            // that only touches x or y is left alone.
            if (g->end > x)
                first = g;
            else
                continue;
        }
        if (g->start < y)
            last = g;
    }
    // The region lies wholly in stretches already cut out.
    if (!first || !last)
        return;
    // A cut strictly inside one gap is handled apart: trimming both ends of the same node would
    // put from behind stop, and the freeing loop would run past its end.
    if (first == last && x > first->start && y < first->end)
    {
        Node *split = takeFree();
        if (!split)
            return; /* more cuts than nodes: the caller sized the array short */
        split->start = y;
        split->end = first->end;
        first->end = x;
        split->addAfter(first);
        return;
    }
    LinkedListNode *from = first, *stop = last->getNext();
    if (x > first->start)
    {
        first->end = x;
        from = first->getNext();
    }
    if (y < last->end)
    {
        last->start = y;
        stop = last;
    }
    if (from == stop)
        return;
    for (LinkedListNode *n = from; n != stop;)
    {
        // The link must be read before giveBack moves the node, or the walk would go on in the
        // free list.
        LinkedListNode *next = n->getNext();
        giveBack(static_cast<Node *>(n));
        n = next;
    }
}

bool GapList::overlaps(float a, float b) const
{
    if (a > b)
    {
        float t = a;
        a = b;
        b = t;
    }
    for (LinkedListNode *n = mGaps.getNext(); n != &mGaps; n = n->getNext())
    {
        const Node *g = static_cast<const Node *>(n);
        if (g->end > a && g->start < b)
            return true;
    }
    return false;
}

} // namespace KWAV
