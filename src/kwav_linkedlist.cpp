// The walking operations of the intrusive list (the constant-time ones are
// inline in the header).
#include "kwav_linkedlist.h"

namespace KWAV
{

LinkedListNode::~LinkedListNode() {}

// Walks the whole ring, so the cost grows with the list. The head is not counted; an empty one
// gives 0.
unsigned int LinkedListNode::count() const
{
    unsigned int n = 0;
    for (const LinkedListNode *node = mNodeNext; node != this; node = node->mNodeNext)
        ++n;
    return n;
}

LinkedListNode *LinkedListNode::getNodeByIndex(int index) const
{
    if (index < 0)
        return nullptr;
    LinkedListNode *node = mNodeNext;
    // Reaching the head ends the search: with two elements, index 1 is the last and index 2 gives
    // null.
    for (int i = 0; node != this; ++i, node = node->mNodeNext)
    {
        if (i == index)
            return node;
    }
    return nullptr;
}

// Compares addresses only, so the wanted node is never read. Asking for the head itself gives -1.
int LinkedListNode::getNodeIndex(const LinkedListNode *wanted) const
{
    int i = 0;
    for (const LinkedListNode *node = mNodeNext; node != this; node = node->mNodeNext, ++i)
    {
        if (node == wanted)
            return i;
    }
    return -1;
}

bool LinkedListNode::contains(const LinkedListNode *wanted) const { return getNodeIndex(wanted) >= 0; }

} // namespace KWAV
