/* Music conditions: small predicates over the running music that themes
 * (one per entry segment) and links carry. A condition is reference
 * counted; owners hold it through a Condition handle, and a condition read
 * from the file belongs to its handles alone.
 *
 *     Condition c;
 *     readConditionChunk(&c, header, file, version);   // after "cond"
 *     bool ok = true;                                   // empty: true
 *     if (c.isValid()) c.get()->evaluate(state, &ok); */
#ifndef KWAV_MUSICCONDITION_H
#define KWAV_MUSICCONDITION_H

#include "music/kwav_musicchunk.h"

#include <stdint.h>

namespace KWAV
{

class MusicState;

enum ConditionType
{
    CONDITION_PARAMETER = 1,
    CONDITION_MUSICSTATE = 2,
    CONDITION_CONSTANT = 3
};

class AbstractCondition
{
public:
    AbstractCondition() : mTracked(false) {}
    virtual KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    virtual KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);
    virtual ~AbstractCondition() {}
    virtual uint32_t getType() const = 0;
    virtual bool equals(const AbstractCondition *other) const = 0;
    virtual KWAV_RESULT evaluate(MusicState *state, bool *result) = 0;
    virtual uint32_t addRef() = 0;
    virtual void release() = 0;
    virtual AbstractCondition *clone() const = 0;

private:
    bool mTracked;
};

class RefCountCondition : public AbstractCondition
{
public:
    RefCountCondition() : mRefCount(1) {}
    uint32_t addRef() override { return ++mRefCount; }
    /* The last reference destroys the condition and frees its memory. */
    void release() override;
    uint32_t getRefCount() const { return mRefCount; }

private:
    uint32_t mRefCount;
};

class ParameterCondition : public RefCountCondition
{
public:
    /* The value of a music parameter near a constant: |v - a| < NEAR. */
    static constexpr double NEAR = 0.00001;

    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;
    uint32_t getType() const override { return CONDITION_PARAMETER; }
    bool equals(const AbstractCondition *other) const override;
    KWAV_RESULT evaluate(MusicState *state, bool *result) override;
    AbstractCondition *clone() const override;
    /* The comparison itself, for a parameter value v. */
    void compare(float v, bool *result) const;

    float value1 = 0.0f;
    float value2 = 0.0f;
    uint32_t parameterId = 0;
    uint32_t op = 0;
    bool negate = false;
};

class MusicStateCondition : public RefCountCondition
{
public:
    enum Kind
    {
        CURRENT_THEME = 0,
        CUE_ACTIVE = 1,
        NO_THEME = 2
    };
    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;
    uint32_t getType() const override { return CONDITION_MUSICSTATE; }
    bool equals(const AbstractCondition *other) const override;
    KWAV_RESULT evaluate(MusicState *state, bool *result) override;
    AbstractCondition *clone() const override;

    uint32_t kind = 0;
    uint32_t themeId = 0;
    uint32_t cueId = 0;
};

class ConstantCondition : public RefCountCondition
{
public:
    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;
    uint32_t getType() const override { return CONDITION_CONSTANT; }
    bool equals(const AbstractCondition *other) const override;
    KWAV_RESULT evaluate(MusicState *state, bool *result) override;
    AbstractCondition *clone() const override;

    bool value = true;
};

/* A pool-allocated condition of class T with one reference (the
 * creator's); null when the pool fails. */
template <class T> T *createCondition();

/* The handle: holds one reference on its condition, or nothing. */
class Condition
{
public:
    Condition() : mTracked(false), mCondition(nullptr) {}
    explicit Condition(AbstractCondition *condition);
    Condition(const Condition &other);
    Condition &operator=(const Condition &other);
    virtual ~Condition();
    virtual KWAV_RESULT getMemoryUsedImpl(MemoryTracker *) { return KWAV_OK; }
    virtual KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

    bool isValid() const { return mCondition != nullptr; }
    AbstractCondition *get() const { return mCondition; }

private:
    bool mTracked;
    AbstractCondition *mCondition;
};

/* The payload of a "cond" chunk whose header the caller has read: no
 * payload gives an empty handle; else one of "cprm", "cms ", "cc  " (any
 * other inner id: 33). */
KWAV_RESULT readConditionChunk(Condition *out, const ChunkHeader &header, File *file, uint32_t version);

} // namespace KWAV

#endif
