// Projects the live-update tests load: one group "sfx" of simple tone
// events, as the tool writes them.
#ifndef NET_PROJECTS_H
#define NET_PROJECTS_H

#include "kwe_tone_project.h"
#include "kwe_writer_body.h"
#include "kwe_writer_simple.h"

#include <initializer_list>

namespace NetTest
{

inline KweTest::ProjectDesc toneEventsProject(std::initializer_list<const char *> names)
{
    using namespace KweTest;
    ProjectDesc p = toneProject(Container::Legacy, 0x400000);
    GroupDesc sfx("sfx");
    for (const char *name : names)
    {
        EventTemplateDesc t(name);
        t.definitionFlags = 0x10;
        t.body = encodeSimpleBody(SimpleBodyDesc(), p.version);
        sfx.events.push_back(encodeTemplate(t, p.version));
    }
    p.groups = {sfx};
    return p;
}

} // namespace NetTest

#endif
