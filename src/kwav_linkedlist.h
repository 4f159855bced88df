/* The one list primitive of the runtime: an intrusive, circular, doubly
 * linked node. An object that lives in a list derives from it or holds one as
 * a member, so linking and unlinking never allocate. A list is a head node of
 * the same class; the head is part of the ring but never an element.
 *
 * A detached node (and an empty head) points to itself both ways. The data
 * pointer serves nodes that are members rather than bases of their object.
 *
 * Neither add operation unlinks the node first: remove a node from one list
 * before adding it to another (debug builds assert that it is detached).
 * Walkers that may drop the current element fetch getNext() first. */
#ifndef KWAV_LINKEDLIST_H
#define KWAV_LINKEDLIST_H
/* Part of the runtime that the event library links against in libkwavlo:
 * exported although the libraries are built with hidden visibility. */
#pragma GCC visibility push(default)

#include <assert.h>
#include <stdint.h>

namespace KWAV
{

class LinkedListNode
{
public:
    LinkedListNode() { initNode(); }
    /* Touches no link: a node is removed before its object is destroyed.
     * Defined out of line, so the class's vtable lives in libkwavlo only. */
    virtual ~LinkedListNode();

    /* Links are identity, not value: a copy would join two rings. */
    LinkedListNode(const LinkedListNode &) = delete;
    LinkedListNode &operator=(const LinkedListNode &) = delete;

    void initNode()
    {
        mNodeNext = this;
        mNodePrev = this;
        mNodeData = nullptr;
    }

    /* For a head: the first element, or the head itself when empty. */
    LinkedListNode *getNext() const { return mNodeNext; }
    /* For a head: the last element, or the head itself when empty. */
    LinkedListNode *getPrev() const { return mNodePrev; }

    void *getData() const { return mNodeData; }
    void  setData(void *data) { mNodeData = data; }

    /* Links this node in front of the given one; given a head, appends. */
    void addBefore(LinkedListNode *node)
    {
        assert(isEmpty() && "LinkedListNode::addBefore of a linked node");
        mNodePrev = node->mNodePrev;
        mNodeNext = node;
        mNodeNext->mNodePrev = this;
        mNodePrev->mNodeNext = this;
    }

    /* Links this node behind the given one; given a head, inserts first. */
    void addAfter(LinkedListNode *node)
    {
        assert(isEmpty() && "LinkedListNode::addAfter of a linked node");
        mNodeNext = node->mNodeNext;
        mNodePrev = node;
        mNodeNext->mNodePrev = this;
        mNodePrev->mNodeNext = this;
    }

    /* Unlinks and detaches; the data pointer is cleared in every case. */
    void removeNode()
    {
        mNodePrev->mNodeNext = mNodeNext;
        mNodeNext->mNodePrev = mNodePrev;
        mNodeNext = this;
        mNodePrev = this;
        mNodeData = nullptr;
    }

    bool isEmpty() const { return mNodeNext == this && mNodePrev == this; }

    /* These walk the ring; call them on a head. */
    unsigned int    count() const;
    LinkedListNode *getNodeByIndex(int index) const; /* null when out of range */
    int             getNodeIndex(const LinkedListNode *node) const; /* -1: not here */
    bool            contains(const LinkedListNode *node) const;

    LinkedListNode *mNodeNext;
    LinkedListNode *mNodePrev;
    void           *mNodeData;
};

} // namespace KWAV

#pragma GCC visibility pop
#endif
