// Handles of pooled events: a handle of an earlier owner never reaches the
// next owner of the same pool slot, whether the instance was released or
// stolen, and the template-only handle of a pooled template at system id 0
// is not the null handle.
#include "play_fixture.h"

using namespace KWAV;
using namespace PlayTest;

namespace
{

// Takes handles from a pool of one or two instances, ends their ownership by release, theft or
// direct hand-back, and checks which handles validateEvent() still resolves. With a single
// instance, the next hand-out has to reuse the same EventI, so an old and a new handle can differ
// only in what they carry, not in the object behind them. Each test builds its pooled template
// first, as the hand-outs draw on it.
class PoolHandles : public PlayFixture
{
};

} // namespace

TEST_F(PoolHandles, AReleasedInstanceHandedOutAgainRefusesItsOldHandle)
{
    makePooledTemplate(1);
    Event *first = nullptr, *second = nullptr, *third = nullptr;
    EventI *e = pooledInstance(&first);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(first->release(), KWAV_OK);
    EventI *again = pooledInstance(&second);
    ASSERT_EQ(again, e) << "the pool's one slot";
    EXPECT_NE(second, first);
    EventI *resolved = nullptr;
    EXPECT_EQ(EventSystemI::validateEvent(first, &resolved), KWAV_ERR_BAD_HANDLE);
    float volume = 0.5f;
    EXPECT_EQ(first->setVolume(volume), KWAV_ERR_BAD_HANDLE);
    EXPECT_EQ(first->start(), KWAV_ERR_BAD_HANDLE);
    EXPECT_EQ(EventSystemI::validateEvent(second, &resolved), KWAV_OK);
    EXPECT_EQ(resolved, e);
    ASSERT_EQ(second->release(), KWAV_OK);
    // A third hand-out makes the first handle two owners old, so a handle must stay refused after
    // more than one change of owner.
    pooledInstance(&third);
    for (Event *old : { first, second })
        EXPECT_EQ(EventSystemI::validateEvent(old, &resolved), KWAV_ERR_BAD_HANDLE);
    EXPECT_EQ(EventSystemI::validateEvent(third, &resolved), KWAV_OK);
}

TEST_F(PoolHandles, AStolenInstanceRefusesItsOwnersHandle)
{
    makePooledTemplate(1);
    Event *owner = nullptr, *thief = nullptr;
    EventI *e = pooledInstance(&owner);
    ASSERT_EQ(owner->start(), KWAV_OK);
    // The owner's event is really running by now, so the next hand-out has to take a busy
    // instance, not an idle one.
    run(2);
    EventI *taken = pooledInstance(&thief);
    ASSERT_EQ(taken, e) << "a full pool steals the playing instance";
    EventI *resolved = nullptr;
    EXPECT_EQ(EventSystemI::validateEvent(owner, &resolved), KWAV_ERR_BAD_HANDLE);
    EXPECT_EQ(owner->stop(true), KWAV_ERR_BAD_HANDLE) << "the old owner cannot steer the new one's event";
    // The refused stop() left the new owner's instance usable: it starts and reports playing.
    ASSERT_EQ(thief->start(), KWAV_OK);
    unsigned int state = 0;
    ASSERT_EQ(thief->getState(&state), KWAV_OK);
    EXPECT_TRUE(state & KWAV_EVENT_STATE_PLAYING);
}

TEST_F(PoolHandles, SerialsAdvanceOnEveryHandOutAndReturnAndWrapTo1)
{
    makePooledTemplate(1);
    EventI *e = pooledInstance();
    // The test counts from whatever serial the first hand-out left: s while owned, s + 1 once
    // returned, s + 2 when owned again.
    uint32_t serial = e->getSerial();
    EXPECT_EQ(project.getInstancePool()->freeInstance(e, false), KWAV_OK);
    EXPECT_EQ(e->getSerial(), serial + 1) << "a return moves it on";
    pooledInstance();
    EXPECT_EQ(e->getSerial(), serial + 2) << "and so does the next hand-out";
    // The wrap is checked on the function itself instead of driving a pool up to the maximum. It
    // goes to 1, so 0 is skipped.
    EXPECT_EQ(EventHandle::nextSerial(EventHandle::POOLED_SERIAL_MAX, true), 1u);
}

TEST_F(PoolHandles, ATemplateOnlyHandleOfAPooledTemplateAtSystemId0IsNotNull)
{
    makePooledTemplate(2);
    // Table index 0 and no instances are the preconditions of this case: a handle built from these
    // values alone has nothing else to set it apart from null.
    ASSERT_EQ(tmpl->getEventTableIndex(), 0u);
    ASSERT_EQ(tmpl->getNumInstances(), 0u);
    Event *h = nullptr;
    ASSERT_EQ(es->createEventHandle(tmpl, &h, KWAV_EVENT_MODE_TEMPLATE_ONLY, false), KWAV_OK);
    ASSERT_NE(h, nullptr);
    EventI *resolved = nullptr;
    ASSERT_EQ(EventSystemI::validateEvent(h, &resolved), KWAV_OK);
    // A template-only handle resolves to the template itself, not to an instance from the pool.
    EXPECT_EQ(resolved, tmpl);
    int index = 0;
    char *name = nullptr;
    EXPECT_EQ(h->getInfo(&index, &name, nullptr), KWAV_OK);
    EXPECT_EQ(EventSystemI::validateEvent(nullptr, &resolved), KWAV_ERR_BAD_HANDLE) << "0 stays the null handle";
    // Handed-out instances leave the template's handle valid.
    pooledInstance();
    pooledInstance();
    EXPECT_EQ(EventSystemI::validateEvent(h, &resolved), KWAV_OK);
    EXPECT_EQ(resolved, tmpl);
}
