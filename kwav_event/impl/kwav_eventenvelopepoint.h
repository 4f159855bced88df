/* Envelope points and the per-project repository that holds them.
 *
 * Every envelope point of a project lives in one repository of blocks; a
 * point's global index is its position in the concatenation of the blocks,
 * handed out densely from 0, which is what a project file stores in place of
 * a point. */
#ifndef KWAV_EVENTENVELOPEPOINT_H
#define KWAV_EVENTENVELOPEPOINT_H

#include "system/kwav_eventbase.h"
#include "load/kwav_lookupref.h"

#include <stdint.h>

namespace KWAV
{

class MemoryTracker;

/* Shape of the segment that ends at a point. */
enum
{
    KWAV_ENVELOPE_SHAPE_BEZIER      = 1,
    KWAV_ENVELOPE_SHAPE_LINEAR      = 2,
    KWAV_ENVELOPE_SHAPE_EXPONENTIAL = 4,
    KWAV_ENVELOPE_SHAPE_SCURVE      = 8
};

class EventEnvelopePoint
{
public:
    EventEnvelopePoint() : mMemoryTracked(0), mX(0), mY(0), mShape(KWAV_ENVELOPE_SHAPE_BEZIER) {}
    virtual KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

    uint8_t mMemoryTracked;
    float mX;
    float mY;
    uint32_t mShape;

protected:
    ~EventEnvelopePoint() {}
};

class EventEnvelopePointRepository
{
public:
    /* One allocation: this header followed directly by its points. */
    class Block : public LinkedListNode
    {
    public:
        explicit Block(uint32_t count) : mCount(count), mPoints((EventEnvelopePoint *)(this + 1)) {}
        uint32_t getCount() const { return mCount; }
        EventEnvelopePoint *getPoints() const { return mPoints; }

    private:
        uint32_t mCount;
        EventEnvelopePoint *mPoints;
    };

    /* Points added when addPoint finds the repository full. */
    static const uint32_t GROW_BY = 10;

    EventEnvelopePointRepository() : mHandedOut(0), mReserved(0), mCursor(nullptr), mCursorBase(0) {}
    ~EventEnvelopePointRepository() { release(); }

    KWAV_RESULT reserve(int count);
    KWAV_RESULT addPoint(EventEnvelopePoint **point, uint32_t *index);
    KWAV_RESULT findPoint(int index, Block **block, uint32_t *offset) const;
    /* The point of a stored global index (the lookup of a chunked load). */
    KWAV_RESULT lookup(uint32_t index, EventEnvelopePoint **point) const;
    /* Frees every block. */
    void release();

    uint32_t getNumPoints() const { return mHandedOut; }
    uint32_t getNumReserved() const { return mReserved; }
    unsigned int getNumBlocks() const { return mBlocks.count(); }

private:
    EventEnvelopePointRepository(const EventEnvelopePointRepository &);
    EventEnvelopePointRepository &operator=(const EventEnvelopePointRepository &);

    LinkedListNode mBlocks;
    uint32_t mHandedOut;
    uint32_t mReserved;
    /* The block holding the next point to hand out, and the global index of
     * its first point: points are handed out in order, so adding one never
     * walks the blocks (a project of old files reserves a block per
     * envelope). */
    Block *mCursor;
    uint32_t mCursorBase;
};

} // namespace KWAV

#endif
