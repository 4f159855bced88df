// Music conditions: every comparison at and around the near window, the
// music-state kinds, negation, constants, equality, copies, reference
// counts and the "cond" reader.
#include "music_fixture.h"

#include "music/kwav_musicstate.h"
#include "kwav_file.h"

#include <set>

using namespace KWAV;
using namespace KweTest;

namespace
{

// Stands in for the playing music, so a test decides the current theme and the active cues by
// writing the two fields. Theme 0 means that no theme plays.
class FakeState : public MusicState
{
public:
    uint32_t getCurrentTheme() override { return theme; }
    bool isCueActive(uint32_t cueId) override { return active.count(cueId) != 0; }
    // Makes the pushed theme current at once and uses its id as the stack id too. popTheme does
    // not undo this, so theme keeps the value until it is written again.
    KWAV_RESULT pushTheme(uint32_t id, uint32_t *stackId) override
    {
        theme = id;
        if (stackId)
            *stackId = id;
        return KWAV_OK;
    }
    KWAV_RESULT popTheme(uint32_t) override { return KWAV_OK; }
    uint32_t getSceneId() override { return 1; }
    uint32_t theme = 0;
    std::set<uint32_t> active;
};

class MusicCondition_ : public MusicTest::MusicFixture
{
protected:
    // The base set-up runs first because the load needs the system it creates.
    void SetUp() override
    {
        MusicTest::MusicFixture::SetUp();
        // Parameter 10 exists through the loaded music.
        ASSERT_EQ(KWAV_OK, load(MusicTest::musicProject(minimalMusic(), 0x450000)));
    }
    // Gives parameter 10 the value, then evaluates against state. Conditions that do not look at a
    // parameter go through the same path with a value of 0.
    bool evaluate(AbstractCondition *c, float value)
    {
        // find(10) is used without a null check, so this helper depends on the music loaded in
        // SetUp still being there.
        parameters()->find(10)->setValue(value);
        // Starts as the opposite of expectedDefault, here true, so a condition that should answer
        // false has to write its answer and cannot pass by leaving the result alone.
        bool result = !expectedDefault;
        EXPECT_EQ(KWAV_OK, c->evaluate(&state, &result));
        return result;
    }
    FakeState state;
    bool expectedDefault = false;
};

// Returns the condition with the creator's reference, which the caller must release.
ParameterCondition *parameterCondition(uint32_t op, float v1, float v2, bool negate)
{
    ParameterCondition *c = createCondition<ParameterCondition>();
    c->op = op;
    c->value1 = v1;
    c->value2 = v2;
    c->parameterId = 10;
    c->negate = negate;
    return c;
}

} // namespace

TEST_F(MusicCondition_, ParameterComparisonsAtAndAroundTheNearWindow)
{
    // The near window is 1e-5 wide on each side. With op 0 and value1 0.5, 0.500009 is 9e-6 away
    // and matches, while 0.50002 is 2e-5 away and does not. With op 6 and the range 0 to 1,
    // -0.00002 misses the lower end in the same way.
    struct Case
    {
        uint32_t op;
        float v1, v2, value;
        bool expected;
    } cases[] = {
        // 0: near value1 (|v - a| < 1e-5)
        {0, 0.5f, 0, 0.5f, true},
        {0, 0.5f, 0, 0.500009f, true},
        {0, 0.5f, 0, 0.499991f, true},
        {0, 0.5f, 0, 0.50002f, false},
        {0, 0.5f, 0, 0.49998f, false},
        // 1: greater
        {1, 1.0f, 0, 1.0f, false},
        {1, 1.0f, 0, 1.000001f, true},
        {1, 1.0f, 0, 0.9f, false},
        // 2: greater or near
        {2, 1.0f, 0, 1.0f, true},
        {2, 1.0f, 0, 2.0f, true},
        {2, 1.0f, 0, 0.999995f, true},
        {2, 1.0f, 0, 0.9f, false},
        // 3: less
        {3, 1.0f, 0, 1.0f, false},
        {3, 1.0f, 0, 0.5f, true},
        {3, 1.0f, 0, 2.0f, false},
        // 4: less or near
        {4, 1.0f, 0, 1.000005f, true},
        {4, 1.0f, 0, 1.0f, true},
        {4, 1.0f, 0, 1.1f, false},
        // 5: strictly between
        {5, 0.0f, 1.0f, 0.0f, false},
        {5, 0.0f, 1.0f, 1.0f, false},
        {5, 0.0f, 1.0f, 0.5f, true},
        {5, 0.0f, 1.0f, 1.5f, false},
        // 6: between or near either end
        {6, 0.0f, 1.0f, 0.0f, true},
        {6, 0.0f, 1.0f, 1.0f, true},
        {6, 0.0f, 1.0f, 1.000009f, true},
        {6, 0.0f, 1.0f, -0.00002f, false},
        {6, 0.0f, 1.0f, 0.5f, true},
        // no comparison the data can hold
        {7, 0.0f, 1.0f, 0.5f, false},
    };
    for (const Case &c : cases)
        for (bool negate : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "op " << c.op << " value " << c.value << " negate " << negate);
            ParameterCondition *condition = parameterCondition(c.op, c.v1, c.v2, negate);
            // Negation flips the answer of ops 0 to 6: op 1 with 0.9 against 1.0 is false, and
            // true when negated. Op 7 is expected to be false both ways, so negation does not turn
            // an unknown comparison into a match.
            bool expected = c.op > 6 ? false : c.expected != negate;
            EXPECT_EQ(expected, evaluate(condition, c.value));
            condition->release();
        }
}

TEST_F(MusicCondition_, AMissingParameterAnswers33AndWritesNothing)
{
    ParameterCondition *c = parameterCondition(0, 0, 0, false);
    // Parameter 10 is the one the fixture relies on; 11 is an id the loaded music does not have.
    c->parameterId = 11;
    // Starts as true so that a false written on the error path would show.
    bool result = true;
    // Called directly because the evaluate helper expects KWAV_OK.
    EXPECT_EQ(KWAV_ERR_INCONSISTENT, c->evaluate(&state, &result));
    EXPECT_TRUE(result);
    c->release();
}

TEST_F(MusicCondition_, MusicStateKindsAndConstants)
{
    MusicStateCondition *theme = createCondition<MusicStateCondition>();
    theme->kind = 0;
    theme->themeId = 100;
    // themeId keeps its default here. The first row expects a match while the current theme is 0,
    // so a theme condition with an unset id is true when nothing plays.
    MusicStateCondition *themeZero = createCondition<MusicStateCondition>();
    themeZero->kind = 0;
    MusicStateCondition *cue = createCondition<MusicStateCondition>();
    cue->kind = 1;
    cue->cueId = 3;
    MusicStateCondition *noTheme = createCondition<MusicStateCondition>();
    noTheme->kind = 2;
    // value is left at its default, which the loop below expects to be true; only the other
    // constant sets it.
    ConstantCondition *yes = createCondition<ConstantCondition>();
    ConstantCondition *no = createCondition<ConstantCondition>();
    no->value = false;
    // Each row gives the music state and then the answer wanted from each condition. In the last
    // row theme 7 matches neither 100 nor 0, and it also rules out noTheme, so only the cue
    // condition is true.
    struct Row
    {
        uint32_t currentTheme;
        bool cueActive;
        bool theme, themeZero, cue, noTheme;
    } rows[] = {
        {0, false, false, true, false, true},
        {100, false, true, false, false, false},
        {7, true, false, false, true, false},
    };
    for (const Row &r : rows)
    {
        state.theme = r.currentTheme;
        // Cleared for each row, otherwise cue 3 would stay active after a row that inserted it.
        state.active.clear();
        if (r.cueActive)
            state.active.insert(3);
        EXPECT_EQ(r.theme, evaluate(theme, 0));
        EXPECT_EQ(r.themeZero, evaluate(themeZero, 0));
        EXPECT_EQ(r.cue, evaluate(cue, 0));
        EXPECT_EQ(r.noTheme, evaluate(noTheme, 0));
        EXPECT_TRUE(evaluate(yes, 0));
        EXPECT_FALSE(evaluate(no, 0));
    }
    // The list type is spelled out because the pointers have different classes, and the loop could
    // not deduce a common element type from them.
    for (AbstractCondition *c : std::initializer_list<AbstractCondition *>{theme, themeZero, cue, noTheme, yes, no})
        c->release();
}

TEST_F(MusicCondition_, EqualityComparesKindAndFieldsAndCopiesMatch)
{
    // a and b differ only in negate, so their inequality shows that the flag takes part in the
    // comparison.
    ParameterCondition *a = parameterCondition(5, 0.25f, 0.75f, false);
    ParameterCondition *b = parameterCondition(5, 0.25f, 0.75f, true);
    ConstantCondition *k = createCondition<ConstantCondition>();
    MusicStateCondition *s = createCondition<MusicStateCondition>();
    s->kind = 1;
    s->cueId = 4;
    EXPECT_FALSE(a->equals(b));
    EXPECT_FALSE(a->equals(k));
    // Asked in both directions, since each class has to reject a condition of the other kind by
    // itself.
    EXPECT_FALSE(k->equals(a));
    EXPECT_FALSE(a->equals(nullptr));
    for (AbstractCondition *c : std::initializer_list<AbstractCondition *>{a, b, k, s})
    {
        // The copy is a separate object with a reference of its own, so copy and original are each
        // released once.
        AbstractCondition *copy = c->clone();
        ASSERT_NE(nullptr, copy);
        EXPECT_NE(c, copy);
        EXPECT_TRUE(c->equals(copy));
        EXPECT_EQ(c->getType(), copy->getType());
        copy->release();
        c->release();
    }
}

TEST_F(MusicCondition_, HandlesShareOneConditionUntilTheLastGoes)
{
    long before = EventTest::bytesInUse();
    ConstantCondition *c = createCondition<ConstantCondition>();
    {
        Condition first(c);
        // The handle took its own reference when it was built, so giving up the creator's leaves a
        // count of 1 and the condition alive.
        c->release(); // the creator's reference
        EXPECT_EQ(1u, c->getRefCount());
        {
            Condition second(first);
            Condition third;
            third = second;
            // Self-assignment must leave the count alone: first, second and third hold one
            // reference each, which gives 3 before and after this line.
            third = third;
            EXPECT_EQ(3u, c->getRefCount());
        }
        // second and third gave back their references at the end of the inner block, so only first
        // is left.
        EXPECT_EQ(1u, c->getRefCount());
        EXPECT_TRUE(first.isValid());
        EXPECT_EQ(c, first.get());
    }
    // The last handle has gone and the condition with it. c now points to freed memory and must
    // not be used from here on.
    EXPECT_EQ(before, EventTest::bytesInUse());
    EXPECT_FALSE(Condition().isValid());
}

TEST_F(MusicCondition_, TheReaderBuildsEachKindAndRefusesOthers)
{
    struct Case
    {
        // In these descriptions 1 stands for true and 2 for false, for negate as well as for the
        // constant: the row with negate 2 must be read back as not negated, and always(2) as a
        // constant false.
        MusicConditionDesc desc;
        KWAV_RESULT expected;
        uint32_t type; // 0: empty
    } cases[] = {
        {MusicConditionDesc(), KWAV_OK, 0},
        {MusicConditionDesc::parameter(6, 10, 0.1f, 0.9f, 1), KWAV_OK, CONDITION_PARAMETER},
        {MusicConditionDesc::parameter(3, 10, 0.1f, 0.9f, 2), KWAV_OK, CONDITION_PARAMETER},
        {MusicConditionDesc::state(1, 5, 6), KWAV_OK, CONDITION_MUSICSTATE},
        {MusicConditionDesc::always(1), KWAV_OK, CONDITION_CONSTANT},
        {MusicConditionDesc::always(2), KWAV_OK, CONDITION_CONSTANT},
        {[] { MusicConditionDesc d; d.kind = MusicConditionDesc::Unknown; return d; }(), KWAV_ERR_INCONSISTENT, 0},
    };
    for (const Case &c : cases)
    {
        // A link carries the condition; the loaded link shows what was read.
        MusicDesc m = minimalMusic();
        m.links[0].condition = c.desc;
        KWAV_RESULT result = load(MusicTest::musicProject(m, 0x450000, Container::Riff, "other"));
        // SetUp has already loaded music and a second music load is not allowed beside it, so the
        // first row is refused. Unloading and loading once more gives it the clean start that
        // later rows get from the unload at the end of the loop.
        if (fixture.es->mMusicDataLoaded && result == KWAV_ERR_NOT_ALLOWED)
        {
            ASSERT_EQ(KWAV_OK, fixture.sys->unload());
            result = load(MusicTest::musicProject(m, 0x450000, Container::Riff, "other"));
        }
        ASSERT_EQ(c.expected, result);
        // A refused load leaves no link to look at and nothing to unload.
        if (result != KWAV_OK)
            continue;
        // The pointer refers to the handle inside the loaded link, so it may be used only until
        // the unload below.
        const Condition *read = links()->find(300)->getCondition();
        ASSERT_EQ(c.type != 0, read->isValid());
        if (read->isValid())
        {
            AbstractCondition *got = read->get();
            EXPECT_EQ(c.type, got->getType());
            if (c.type == CONDITION_PARAMETER)
            {
                ParameterCondition *p = static_cast<ParameterCondition *>(got);
                EXPECT_EQ(c.desc.op, p->op);
                EXPECT_EQ(c.desc.negate == 1, p->negate);
                EXPECT_EQ(c.desc.value1, p->value1);
                EXPECT_EQ(c.desc.value2, p->value2);
                EXPECT_EQ(10u, p->parameterId);
            }
            else if (c.type == CONDITION_MUSICSTATE)
            {
                MusicStateCondition *s = static_cast<MusicStateCondition *>(got);
                EXPECT_EQ(1u, s->kind);
                EXPECT_EQ(5u, s->themeId);
                EXPECT_EQ(6u, s->cueId);
            }
            else
                EXPECT_EQ(c.desc.constant == 1, static_cast<ConstantCondition *>(got)->value);
            // The link's handle holds the only reference.
            EXPECT_EQ(1u, static_cast<RefCountCondition *>(got)->getRefCount());
        }
        // Without this the next row would find music still loaded.
        ASSERT_EQ(KWAV_OK, fixture.sys->unload());
    }
}
