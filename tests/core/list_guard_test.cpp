// The intrusive list over lists of 0, 1 and 3 elements, and the scope
// guard's three policies.
#include "core_fixture.h"

#include "kwav_autocleanup.h"
#include "kwav_linkedlist.h"

using namespace KWAV;

namespace
{

// Items derive from the node, so a node reached through the ring can be cast back to its Item. The
// head is a bare node and must not be cast.
struct Item : LinkedListNode
{
    explicit Item(int v = 0) : value(v) {}
    int value;
};

// Checks the ring invariants both ways and returns the values head to tail.
std::vector<int> values(const LinkedListNode &head)
{
    std::vector<int> out;
    const LinkedListNode *node = head.getNext();
    EXPECT_EQ(head.getNext()->getPrev(), &head);
    // The cap of 100 steps ends the walk if a broken ring never leads back to the head. The lists
    // here hold at most 3 elements, so a sound ring stops well before it.
    for (int guard = 0; node != &head && guard < 100; ++guard)
    {
        EXPECT_EQ(node->getNext()->getPrev(), node);
        EXPECT_EQ(node->getPrev()->getNext(), node);
        out.push_back(static_cast<const Item *>(node)->value);
        node = node->getNext();
    }
    return out;
}

} // namespace

TEST(LinkedList, OperationsOverSizesZeroOneThree)
{
    for (int size : {0, 1, 3})
    {
        SCOPED_TRACE(size);
        LinkedListNode head;
        // Three items exist in each round but just the first size of them are linked, so the same
        // code covers the empty ring.
        Item items[3] = {Item(10), Item(11), Item(12)};
        for (int i = 0; i < size; ++i)
            items[i].addBefore(&head); // appends at the tail
        std::vector<int> expect;
        for (int i = 0; i < size; ++i)
            expect.push_back(10 + i);
        EXPECT_EQ(values(head), expect);
        EXPECT_EQ(head.count(), static_cast<unsigned int>(size));
        EXPECT_EQ(head.isEmpty(), size == 0);
        // Indexes run from 0 to size - 1. Both neighbours of that range give null, and for the
        // empty list index 0 does too.
        EXPECT_EQ(head.getNodeByIndex(-1), nullptr);
        EXPECT_EQ(head.getNodeByIndex(size), nullptr);
        EXPECT_EQ(head.getNodeByIndex(0), size ? head.getNext() : nullptr);
        for (int i = 0; i < size; ++i)
        {
            EXPECT_EQ(head.getNodeByIndex(i), &items[i]);
            EXPECT_EQ(head.getNodeIndex(&items[i]), i);
            EXPECT_TRUE(head.contains(&items[i]));
        }
        // The head closes the ring but is no element, so it has no index.
        EXPECT_EQ(head.getNodeIndex(&head), -1);

        // A node linked into another ring must not be found here, even though it is not detached.
        Item outsider(99);
        LinkedListNode other;
        outsider.addBefore(&other);
        EXPECT_EQ(head.getNodeIndex(&outsider), -1);
        EXPECT_FALSE(head.contains(&outsider));

        // addAfter on the head puts the element first.
        Item front(5);
        front.addAfter(&head);
        EXPECT_EQ(head.getNext(), &front);
        EXPECT_EQ(head.count(), static_cast<unsigned int>(size + 1));
        // Taken out again because expect never received the 5, and the comparison after the
        // removal below relies on that.
        front.removeNode();

        // Removing the middle (or only) element keeps the rest in order.
        if (size)
        {
            // Size 1 picks index 0 and empties the list; size 3 picks index 1 and leaves 10, 12.
            // The data pointer is set first so that the null read afterwards proves removeNode
            // cleared it.
            Item &victim = items[size / 2];
            victim.setData(&victim);
            victim.removeNode();
            EXPECT_TRUE(victim.isEmpty());
            EXPECT_EQ(victim.getData(), nullptr);
            expect.erase(expect.begin() + size / 2);
            EXPECT_EQ(values(head), expect);
        }
        EXPECT_EQ(head.isEmpty(), size <= 1);
        // The victim is removed a second time here, which is harmless because a detached node is
        // linked to itself.
        for (int i = 0; i < size; ++i)
            items[i].removeNode();
        outsider.removeNode();
    }
}

TEST(LinkedList, DetachedNodeAndMemberNodes)
{
    LinkedListNode lone;
    lone.setData(&lone);
    lone.removeNode(); // changes nothing but data
    EXPECT_TRUE(lone.isEmpty());
    EXPECT_EQ(lone.getData(), nullptr);
    EXPECT_EQ(lone.getNext(), &lone);
    EXPECT_EQ(lone.getPrev(), &lone);

    // A node held as a member stands for its object through the data pointer.
    struct Event
    {
        LinkedListNode playing;
        int id;
    } events[2] = {{{}, 1}, {{}, 2}};
    LinkedListNode head;
    for (Event &e : events)
    {
        e.playing.setData(&e);
        e.playing.addBefore(&head);
    }
    int ids = 0;
    for (LinkedListNode *n = head.getNext(), *next; n != &head; n = next)
    {
        next = n->getNext(); // fetched first: the element may leave
        // Each id is appended as a decimal digit: 0 * 10 + 1 = 1, then 1 * 10 + 2 = 12. The final
        // 12 thus proves both the order and a single visit per event. The data must be read before
        // removeNode, which clears it.
        ids = ids * 10 + static_cast<Event *>(n->getData())->id;
        n->removeNode();
    }
    EXPECT_EQ(ids, 12);
    EXPECT_TRUE(head.isEmpty());
}

// ---- AutoCleanup ----------------------------------------------------------------

namespace
{

struct Releasable
{
    int *released;
    KWAV_RESULT release()
    {
        ++*released;
        return KWAV_OK;
    }
};

struct Owner
{
    std::vector<void *> takenBack;
};

struct Owned
{
    KWAV_RESULT release(Owner *owner)
    {
        owner->takenBack.push_back(this);
        return KWAV_OK;
    }
};

// The guard is armed from the first line. On failure its destructor calls release and out stays
// untouched; on success releasePtr disarms it and hands the pointer to the caller.
KWAV_RESULT buildAndMaybeFail(Releasable *object, bool fail, Releasable **out)
{
    AutoCleanup<Releasable, AutoRelease> guard(object);
    if (fail)
        return KWAV_ERR_BAD_DATA; // the guard releases the half-built object
    *out = guard.releasePtr();
    return KWAV_OK;
}

} // namespace

TEST(AutoCleanupPolicies, ReleasePolicyRunsOnlyOnEarlyReturn)
{
    int released = 0;
    Releasable object{&released};
    Releasable *out = nullptr;
    EXPECT_EQ(buildAndMaybeFail(&object, true, &out), KWAV_ERR_BAD_DATA);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(buildAndMaybeFail(&object, false, &out), KWAV_OK);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(out, &object);
    {
        AutoCleanup<Releasable, AutoRelease> none(nullptr); // guards nothing
    }
    EXPECT_EQ(released, 1);
}

TEST(AutoCleanupPolicies, OwnerPolicyGivesTheObjectBackToItsOwner)
{
    Owner owner;
    Owned a, b;
    {
        // Both guards leave scope here, but B has given up its pointer, so the owner gets back a
        // alone.
        AutoCleanup<Owned, AutoReleaseTo<Owner>> guardA(&owner, &a);
        AutoCleanup<Owned, AutoReleaseTo<Owner>> guardB(&owner, &b);
        EXPECT_EQ(guardB.getOwner(), &owner);
        EXPECT_EQ(guardB.releasePtr(), &b);
    }
    ASSERT_EQ(owner.takenBack.size(), 1u);
    EXPECT_EQ(owner.takenBack[0], &a);
}

using AutoCleanupPool = CoreTest;

TEST_F(AutoCleanupPool, DefaultPolicyFreesThroughThePoolWithoutDestructor)
{
    MemPool *pool = Memory_GetPool();
    // The process pool may already hold other blocks, so the checks compare against this starting
    // count instead of zero.
    unsigned int before = pool->getCurrentPrimary();
    logAt(KWAV_LOG_MEMORY | KWAV_LOG_SHOW_LINE);
    {
        char *buffer = static_cast<char *>(Memory_Alloc(64, "test_guard", 1));
        ASSERT_NE(buffer, nullptr);
        AutoCleanup<char> guard(buffer);
        buffer = nullptr; // the guard keeps the value it was given
        // Drops the entry of the allocation, so the search below can only match the entry written
        // by the guard's free.
        clearLog();
    }
    EXPECT_EQ(pool->getCurrentPrimary(), before);
    EXPECT_NE(log().find("kwav_autocleanup(183)"), std::string::npos) << log();

    // Released or null: nothing is freed.
    char *kept = static_cast<char *>(Memory_Alloc(16, "test_guard", 2));
    {
        AutoCleanup<char> guard(kept);
        EXPECT_EQ(guard.releasePtr(), kept);
        AutoCleanup<char> empty(nullptr);
    }
    // 16 bytes requested plus the pool's 8-byte header make 24, still counted because the released
    // guard freed nothing.
    EXPECT_EQ(pool->getCurrentPrimary(), before + 24);
    Memory_Free(kept, "test_guard", 3);
}
