/* EventImplComplex: the user properties of a complex event, by position
 * (the event's property index minus the 53 built-in ones) and by name. */
#include "impl/kwav_eventimpl_complex.h"

#include "project/kwav_userproperty.h"
#include "kwav_event.h"

#include <math.h>
#include <string.h>

namespace KWAV
{

static const char *SOURCE = "kwav_eventimpl_complex_properties";

/* The property at a position of the list, or null. */
static UserProperty *propertyAt(LinkedListNode *head, int position)
{
    if (position < 0)
        return nullptr;
    int i = 0;
    for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext(), i++)
        if (i == position)
            return UserProperty::fromNode(n);
    return nullptr;
}

/* The first property whose name matches ignoring case, and its position. */
static UserProperty *propertyNamed(LinkedListNode *head, const char *name, int *position)
{
    int i = 0;
    for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext(), i++)
    {
        UserProperty *p = UserProperty::fromNode(n);
        if (p->getName() && evStrICmp(p->getName(), name) == 0)
        {
            if (position)
                *position = i;
            return p;
        }
    }
    return nullptr;
}

/* A float written into a float property must be a number. */
static KWAV_RESULT writeValue(UserProperty *p, const void *value, const char *function)
{
    if (p->getType() == USERPROPERTY_FLOAT)
    {
        float f;
        memcpy(&f, value, sizeof(f));
        if (!isfinite(f))
        {
            evLog(1, SOURCE, __LINE__, function, "value of '%s' is not a finite number\n", p->getName());
            return KWAV_ERR_BAD_FLOAT;
        }
    }
    KWAV_RESULT result = p->setValue(value);
    if (result == KWAV_ERR_BAD_ARGUMENT)
        evLog(1, SOURCE, __LINE__, function, "string property '%s' given no string\n", p->getName());
    return result;
}

KWAV_RESULT EventImplComplex::getProperty(const char *name, void *value)
{
    if (!name || !value)
        return KWAV_ERR_BAD_ARGUMENT;
    UserProperty *p = propertyNamed(&mUserProperties, name, nullptr);
    if (!p)
        return KWAV_ERR_NO_SUCH_ITEM;
    p->getValue(value);
    return KWAV_OK;
}

KWAV_RESULT EventImplComplex::getPropertyByIndex(int index, void *value)
{
    if (!value)
        return KWAV_ERR_BAD_ARGUMENT;
    UserProperty *p = propertyAt(&mUserProperties, index - KWAV_EVENTPROP_FIRST_USER);
    if (!p)
        return KWAV_ERR_NO_SUCH_ITEM;
    p->getValue(value);
    return KWAV_OK;
}

KWAV_RESULT EventImplComplex::setProperty(const char *name, void *value)
{
    if (!name || !value)
        return KWAV_ERR_BAD_ARGUMENT;
    UserProperty *p = propertyNamed(&mUserProperties, name, nullptr);
    if (!p)
        return KWAV_ERR_NO_SUCH_ITEM;
    return writeValue(p, value, "EventImplComplex::setProperty");
}

KWAV_RESULT EventImplComplex::setPropertyByIndex(int index, void *value)
{
    if (!value)
        return KWAV_ERR_BAD_ARGUMENT;
    UserProperty *p = propertyAt(&mUserProperties, index - KWAV_EVENTPROP_FIRST_USER);
    if (!p)
        return KWAV_ERR_NO_SUCH_ITEM;
    return writeValue(p, value, "EventImplComplex::setPropertyByIndex");
}

/* With *name null the index selects the property and its name and type are
 * written; with a name its index and type are. */
KWAV_RESULT EventImplComplex::getPropertyInfo(int *index, char **name, unsigned int *type)
{
    if (!index || !name)
        return KWAV_ERR_BAD_ARGUMENT;
    UserProperty *p = nullptr;
    if (!*name)
    {
        p = propertyAt(&mUserProperties, *index - KWAV_EVENTPROP_FIRST_USER);
        if (!p)
            return KWAV_ERR_BAD_ARGUMENT;
        *name = (char *)p->getName();
    }
    else
    {
        int position = 0;
        p = propertyNamed(&mUserProperties, *name, &position);
        if (!p)
            return KWAV_ERR_BAD_ARGUMENT;
        *index = position + KWAV_EVENTPROP_FIRST_USER;
    }
    if (type)
        *type = p->getType();
    return KWAV_OK;
}

} // namespace KWAV
