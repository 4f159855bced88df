/*
 * Links mix groups into a tree and DSP units into chains, as doubly linked lists threaded through
 * the nodes themselves, so linking allocates nothing. Attaching or adding first unlinks the node
 * from its old place, then appends it at the tail. A group's parent is held twice, as a plain
 * pointer and as an atomic stored with release order.
 */
#include "core/kwavlo_mixer.h"

namespace KWAV
{

bool MixGroup::needsBuffer() const
{
    if (hasTap)
        return true;
    for (const DSPUnit *u = chainFirst; u; u = u->mChainNext)
        if (u->doesWork())
            return true;
    return false;
}

void MixGroup::detachFromParent()
{
    if (!parent)
        return;
    (prevSibling ? prevSibling->nextSibling : parent->firstChild) = nextSibling;
    (nextSibling ? nextSibling->prevSibling : parent->lastChild) = prevSibling;
    parent->numChildren--;
    parent = nullptr;
    publishedParent.store(nullptr, std::memory_order_release);
    prevSibling = nextSibling = nullptr;
}

void MixGroup::attachChild(MixGroup *child)
{
    if (!child || child == this || child->parent == this)
        return;
    child->detachFromParent();
    child->parent = this;
    child->publishedParent.store(this, std::memory_order_release);
    child->prevSibling = lastChild;
    child->nextSibling = nullptr;
    (lastChild ? lastChild->nextSibling : firstChild) = child;
    lastChild = child;
    numChildren++;
}

void MixGroup::removeUnit(DSPUnit *unit)
{
    // The owner comes from the unit, so this unlinks it from whichever group holds it, not just
    // from this one.
    MixGroup *owner = unit->mChainOwner;
    if (!owner)
        return;
    (unit->mChainPrev ? unit->mChainPrev->mChainNext : owner->chainFirst) = unit->mChainNext;
    (unit->mChainNext ? unit->mChainNext->mChainPrev : owner->chainLast) = unit->mChainPrev;
    unit->mChainOwner = nullptr;
    unit->mChainPrev = unit->mChainNext = nullptr;
}

void MixGroup::addUnit(DSPUnit *unit)
{
    // A unit already in this chain moves to its end. Removal can change chainLast, so it must come
    // before the reads below.
    removeUnit(unit);
    unit->mChainOwner = this;
    unit->mChainPrev = chainLast;
    unit->mChainNext = nullptr;
    (chainLast ? chainLast->mChainNext : chainFirst) = unit;
    chainLast = unit;
}

} // namespace KWAV
