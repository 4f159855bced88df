// Loading written project files into a fresh event system.
#ifndef KWE_FIXTURE_H
#define KWE_FIXTURE_H

#include "event_test_support.h"
#include "project/kwav_eventprojecti.h"
#include "system/kwav_simplemempool.h"
#include "kwe_writer.h"

#include <gtest/gtest.h>

namespace KweTest
{

// A load info that covers every field, from memory.
inline KWAV_EVENT_LOADINFO memoryInfo(const std::vector<uint8_t> &bytes)
{
    // The struct starts zeroed, so every field not set below reaches the loader as zero.
    KWAV_EVENT_LOADINFO info = {};
    info.size = sizeof(info);
    info.memorylength = (unsigned int)bytes.size();
    return info;
}

class LoadFixture : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(KWAV_OK, fixture.init()); }

    KWAV_RESULT load(const std::vector<uint8_t> &bytes, KWAV::EventProject **project = nullptr)
    {
        KWAV_EVENT_LOADINFO info = memoryInfo(bytes);
        // The buffer goes in through the name parameter, and memorylength in the info carries its
        // length, since the bytes are not a terminated string.
        return fixture.sys->load((const char *)bytes.data(), &info, project);
    }
    KWAV_RESULT load(const ProjectDesc &desc, KWAV::EventProject **project = nullptr)
    {
        // The temporary vector lives until the full expression ends, so its bytes stay valid
        // throughout the other overload.
        return load(writeProject(desc), project);
    }
    unsigned int numProjects() const { return fixture.es->mProjects.count(); }
    KWAV::EventProjectI *project(KWAV::EventProject *p) { return KWAV::EventProjectI::fromPublic(p); }

    EventTest::SystemFixture fixture;
};

} // namespace KweTest

#endif
