// Projects of complex events for the tests: one group "sfx" of templates
// with the given bodies, one oscillator sound definition "tone" for their
// sounds, written at a version in either container, with the object count
// table a tool writes wherever the container has one.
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

inline Container containerFor(uint32_t version)
{
    return version >= 0x410000 ? Container::Riff : Container::Legacy;
}

inline ProjectDesc complexProject(const std::vector<ComplexBodyDesc> &bodies, uint32_t version,
                                  const std::string &eventPrefix = "event")
{
    ProjectDesc p;
    p.container = containerFor(version);
    p.version = version;
    p.name = "game";
    if (version >= 0x2e0000)
        p.propertyBlocks = {PropertyBlockDesc()};
    SoundDefDesc tone;
    tone.name = "tone";
    WaveEntryDesc osc;
    osc.type = 1;
    p.soundDefs = {tone};
    p.soundDefs[0].entries = {osc};
    GroupDesc g("sfx");
    for (size_t i = 0; i < bodies.size(); i++)
    {
        std::string name = bodies.size() == 1 ? eventPrefix : eventPrefix + std::to_string(i);
        EventTemplateDesc t(name);
        t.definitionFlags = 0x8;
        t.maxPlaybacks = 4;
        if (version >= 0x410000)
            t.nameIndex = internString(p.strings, name);
        t.body = encodeComplexBody(bodies[i], version, p);
        g.events.push_back(encodeTemplate(t, version));
    }
    p.groups = {g};
    if (version >= 0x400000)
        p.objectCounts = complexObjectCounts(bodies, version);
    return p;
}

// A sound record on the definition "tone" over a region of the layer's axis.
inline SoundRecordDesc toneSound(float start, float length)
{
    SoundRecordDesc s;
    s.soundDefName = "tone";
    s.soundDefIndex = 0;
    s.start = start;
    s.length = length;
    return s;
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
