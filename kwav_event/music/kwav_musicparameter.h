/* A music parameter: an id and the value the host sets while the music
 * plays (0 after loading); parameter conditions read it. */
#ifndef KWAV_MUSICPARAMETER_H
#define KWAV_MUSICPARAMETER_H

#include <stdint.h>

namespace KWAV
{

class Parameter
{
public:
    Parameter() : mId(0) {}
    virtual ~Parameter() {}
    virtual void setValue(float value) = 0;
    virtual float getValue() = 0;
    uint32_t getId() const { return mId; }

protected:
    uint32_t mId;
};

class CoreParameter : public Parameter
{
public:
    CoreParameter() : mValue(0.0f) {}
    void init(uint32_t id, float value)
    {
        mId = id;
        mValue = value;
    }
    void release() {}
    void setValue(float value) override { mValue = value; }
    float getValue() override { return mValue; }

private:
    float mValue;
};

} // namespace KWAV

#endif
