/* The one form of a C entry of the libraries: a null object answers
 * KWAV_ERR_BAD_ARGUMENT (37); anything else goes unchanged to the class
 * interface, whose answer the entry returns.
 *
 *     KWAV_RESULT KWAV_Channel_SetMute(KWAV_CHANNEL *channel, int mute)
 *     {
 *         KWAV_C_FORWARD(channel, setMute(mute != 0));
 *     }
 *
 * A C handle type names its class through CClassOf; where the C header
 * declares the handle as the class itself (the low-level objects), the
 * default serves. A library whose C handles are opaque structs specialises
 * CClassOf once for each. */
#ifndef KWAV_CFORWARD_H
#define KWAV_CFORWARD_H

#include "kwav_errors.h"

namespace KWAV
{

template <class C> struct CClassOf
{
    using type = C;
};

/* The class object behind a C handle. */
template <class C> inline typename CClassOf<C>::type *fromC(C *object)
{
    return reinterpret_cast<typename CClassOf<C>::type *>(object);
}

/* An output of a class object, filled through the C handle's pointer: the
 * two hold the same value bit for bit. */
template <class C> inline typename CClassOf<C>::type **fromC(C **out)
{
    return reinterpret_cast<typename CClassOf<C>::type **>(out);
}

/* C has no bool: a flag read back through a C int (37 for a null one). */
template <class F> KWAV_RESULT readCFlag(int *out, F &&get)
{
    if (!out)
        return KWAV_ERR_BAD_ARGUMENT;
    bool b = false;
    const KWAV_RESULT r = get(&b);
    *out = b ? 1 : 0;
    return r;
}

/* A flag output of the event system's C entries: the method always gets a
 * local bool (false until it writes one), even when the caller passed no
 * int; the caller's int receives 0 or 1 only when the method succeeds and
 * the int is there. A null object is refused before anything else. */
template <class C, class F> KWAV_RESULT forwardCFlag(C *object, int *out, F &&get)
{
    if (!object)
        return KWAV_ERR_BAD_ARGUMENT;
    bool flag = false;
    const KWAV_RESULT r = get(fromC(object), &flag);
    if (r == KWAV_OK && out)
        *out = flag ? 1 : 0;
    return r;
}

} // namespace KWAV

#define KWAV_C_FORWARD(object, call) return (object) ? ::KWAV::fromC(object)->call : KWAV_ERR_BAD_ARGUMENT

/* KWAV_C_FORWARD for a method with one flag output; `call` names the local
 * bool pointer `flag`:  KWAV_C_FORWARD_FLAG(event, paused, getPaused(flag)); */
#define KWAV_C_FORWARD_FLAG(object, out, call)                                                                   \
    return ::KWAV::forwardCFlag(object, out, [&](auto *self_, bool *flag) { return self_->call; })

#endif
