/* The EventParameter facade: every method validates the parameter handle it
 * is called on (through the event's strategy) and forwards to the parameter;
 * see kwav_event.hpp. */
#include "impl/kwav_eventparameteri.h"
#include "system/kwav_eventsystemi.h"

using KWAV::EventParameterI;
using KWAV::EventSystemI;

// Gives each public parameter method one body: EventSystemI::validateParameter resolves the
// handle, and only when it returns KWAV_OK does the call reach the EventParameterI it filled in.
// On any other result that code goes straight back and the arguments, output pointers included,
// are never passed on. The macro declares the locals parameter and result, so it can stand only
// once in a scope and no method argument may bear either name. It expands to several statements,
// so it needs a braced body around it.
#define KWAV_PARAMETER_FORWARD(call)                                          \
    EventParameterI *parameter = nullptr;                                     \
    KWAV_RESULT result = EventSystemI::validateParameter(this, &parameter);   \
    return result != KWAV_OK ? result : parameter->call

KWAV_RESULT KWAV_EVENTPARAMETER::getInfo(int *index, char **name)
{
    KWAV_PARAMETER_FORWARD(getInfo(index, name));
}

KWAV_RESULT KWAV_EVENTPARAMETER::getRange(float *rangemin, float *rangemax)
{
    KWAV_PARAMETER_FORWARD(getRange(rangemin, rangemax));
}

KWAV_RESULT KWAV_EVENTPARAMETER::setValue(float value)
{
    KWAV_PARAMETER_FORWARD(setValue(value));
}

KWAV_RESULT KWAV_EVENTPARAMETER::getValue(float *value)
{
    KWAV_PARAMETER_FORWARD(getValue(value));
}

KWAV_RESULT KWAV_EVENTPARAMETER::setVelocity(float value)
{
    KWAV_PARAMETER_FORWARD(setVelocity(value));
}

KWAV_RESULT KWAV_EVENTPARAMETER::getVelocity(float *value)
{
    KWAV_PARAMETER_FORWARD(getVelocity(value));
}

KWAV_RESULT KWAV_EVENTPARAMETER::setSeekSpeed(float value)
{
    KWAV_PARAMETER_FORWARD(setSeekSpeed(value));
}

KWAV_RESULT KWAV_EVENTPARAMETER::getSeekSpeed(float *value)
{
    KWAV_PARAMETER_FORWARD(getSeekSpeed(value));
}

KWAV_RESULT KWAV_EVENTPARAMETER::setUserData(void *userdata)
{
    KWAV_PARAMETER_FORWARD(setUserData(userdata));
}

KWAV_RESULT KWAV_EVENTPARAMETER::getUserData(void **userdata)
{
    KWAV_PARAMETER_FORWARD(getUserData(userdata));
}

KWAV_RESULT KWAV_EVENTPARAMETER::keyOff()
{
    KWAV_PARAMETER_FORWARD(keyOff());
}

KWAV_RESULT KWAV_EVENTPARAMETER::disableAutomation(bool disable)
{
    KWAV_PARAMETER_FORWARD(disableAutomation(disable));
}

KWAV_RESULT KWAV_EVENTPARAMETER::getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits,
                                               unsigned int *memoryused, KWAV_MEMORY_USAGE_DETAILS *memoryused_details)
{
    // The commas sit inside the call's own parentheses, so the preprocessor takes all four values
    // as one macro argument.
    KWAV_PARAMETER_FORWARD(getMemoryInfo(memorybits, event_memorybits, memoryused, memoryused_details));
}
