/* EventParameterI: what the EventParameter facade calls. The parameters of
 * complex events implement it; simple events have none, so no handle of
 * theirs ever validates to one. */
#ifndef KWAV_EVENTPARAMETERI_H
#define KWAV_EVENTPARAMETERI_H

#include "kwav_event.hpp"

namespace KWAV
{

class EventI;

class EventParameterI
{
public:
    /* The event whose parameter list holds this parameter; its handle names
     * that event and the parameter's position in the list. */
    virtual EventI *getEvent() const { return nullptr; }

    virtual KWAV_RESULT getInfo(int *index, char **name) = 0;
    virtual KWAV_RESULT getRange(float *rangemin, float *rangemax) = 0;
    virtual KWAV_RESULT setValue(float value) = 0;
    virtual KWAV_RESULT getValue(float *value) = 0;
    virtual KWAV_RESULT setVelocity(float value) = 0;
    virtual KWAV_RESULT getVelocity(float *value) = 0;
    virtual KWAV_RESULT setSeekSpeed(float value) = 0;
    virtual KWAV_RESULT getSeekSpeed(float *value) = 0;
    virtual KWAV_RESULT setUserData(void *userdata) = 0;
    virtual KWAV_RESULT getUserData(void **userdata) = 0;
    virtual KWAV_RESULT keyOff() = 0;
    virtual KWAV_RESULT disableAutomation(bool disable) = 0;
    virtual KWAV_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits,
                                      unsigned int *memoryused, KWAV_MEMORY_USAGE_DETAILS *memoryused_details) = 0;

protected:
    virtual ~EventParameterI() {}
};

} // namespace KWAV

#endif
