/* The small value types of musical boundaries: the time signature of a
 * segment, the quantisation of a time (next marked step, next bar line, at
 * once), where a link or transition may take place, and a transition point.
 * Step and bar are bits 1 and 2 in both flag sets and cross between them;
 * bit 4 means "at once" in one and "at the segment end" in the other and
 * never crosses. */
#ifndef KWAV_MUSICTYPES_H
#define KWAV_MUSICTYPES_H

#include <stdint.h>

namespace KWAV
{

struct SegmentTimeSignature
{
    uint8_t upper; /* beats per bar */
    uint8_t lower; /* note value of a beat: 4 quarter, 8 eighth */
};

class TransitionType;

class Quantization
{
public:
    enum
    {
        STEP = 1,
        BAR = 2,
        IMMEDIATE = 4
    };
    Quantization() : mBits(0) {}
    explicit Quantization(uint32_t bits) : mBits(bits) {}
    explicit Quantization(const TransitionType &type);
    void setStep(bool on) { set(STEP, on); }
    void setBar(bool on) { set(BAR, on); }
    void setImmediate(bool on) { set(IMMEDIATE, on); }
    bool isStep() const { return (mBits & STEP) != 0; }
    bool isBar() const { return (mBits & BAR) != 0; }
    bool isImmediate() const { return (mBits & IMMEDIATE) != 0; }
    uint32_t bits() const { return mBits; }
    bool operator==(const Quantization &o) const { return mBits == o.mBits; }

private:
    void set(uint32_t bit, bool on) { mBits = on ? (mBits | bit) : (mBits & ~bit); }
    uint32_t mBits;
};

class TransitionType
{
public:
    enum
    {
        AT_STEP = 1,
        AT_BAR = 2,
        AT_END = 4
    };
    TransitionType() : mBits(0) {}
    explicit TransitionType(uint32_t bits) : mBits(bits) {}
    explicit TransitionType(const Quantization &q) : mBits(q.bits() & (AT_STEP | AT_BAR)) {}
    void setAtStep(bool on) { set(AT_STEP, on); }
    void setAtBar(bool on) { set(AT_BAR, on); }
    void setAtEnd(bool on) { set(AT_END, on); }
    bool isAtStep() const { return (mBits & AT_STEP) != 0; }
    bool isAtBar() const { return (mBits & AT_BAR) != 0; }
    bool isAtEnd() const { return (mBits & AT_END) != 0; }
    uint32_t bits() const { return mBits; }
    bool operator==(const TransitionType &o) const { return mBits == o.mBits; }

private:
    void set(uint32_t bit, bool on) { mBits = on ? (mBits | bit) : (mBits & ~bit); }
    uint32_t mBits;
};

inline Quantization::Quantization(const TransitionType &type)
    : mBits(type.bits() & (STEP | BAR))
{
}

/* Type 0 and time 0: no transition point known yet. */
struct Transition
{
    TransitionType type;
    uint64_t time = 0;
};

} // namespace KWAV

#endif
