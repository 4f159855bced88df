// Projects of complex events for the tests (see complexEventsProject) and
// the ways to their loaded data.
#ifndef COMPLEX_FIXTURE_H
#define COMPLEX_FIXTURE_H

#include "kwe_fixture.h"
#include "kwe_writer_body.h"
#include "kwe_writer_complex.h"

#include "event/kwav_eventi.h"
#include "impl/kwav_eventimpl_complex.h"

#include <string>
#include <vector>

namespace ComplexTest
{

using namespace KweTest;

inline ProjectDesc complexProject(const std::vector<ComplexBodyDesc> &bodies, uint32_t version)
{
    return complexEventsProject(bodies, version);
}

inline SoundRecordDesc toneSound(float start, float length)
{
    return toneSoundRecord(start, length);
}

// One software layer following parameter "p" (0..1) with the sounds and
// envelopes given.
inline ComplexBodyDesc layerOnP(const std::vector<SoundRecordDesc> &sounds, const std::vector<EnvelopeDesc> &envelopes = {})
{
    ComplexBodyDesc b;
    b.parameters = {ParameterDesc("p", 0.0f, 1.0f)};
    LayerDesc layer;
    layer.flags = 0x2;
    layer.parameter = 0;
    layer.sounds = sounds;
    layer.envelopes = envelopes;
    b.layers = {layer};
    return b;
}

inline KWAV::EventImplComplex *complexOf(KWAV::EventI *event)
{
    return event ? static_cast<KWAV::EventImplComplex *>(event->getEventImpl()) : nullptr;
}

template <class T> std::vector<T *> listOf(KWAV::LinkedListNode *head)
{
    std::vector<T *> out;
    for (KWAV::LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
        out.push_back(static_cast<T *>(n));
    return out;
}

} // namespace ComplexTest

#endif
