// A loaded-project fixture for the body tests, and a test-only event body
// reader: a body is a u32 count of bytes that follow and are skipped; the
// count 0xFFFFFFFF makes the reader fail with bad data.
#ifndef BODY_FIXTURE_H
#define BODY_FIXTURE_H

#include "event_test_support.h"
#include "load/kwav_eventbodyhook.h"
#include "project/kwav_eventgroupi.h"
#include "project/kwav_eventprojecti.h"
#include "system/kwav_eventsystemi.h"
#include "kwe_fixture.h"
#include "kwe_writer_body.h"

#include <gtest/gtest.h>

namespace BodyTest
{

struct TestBodies
{
    int loads = 0;
    int collects = 0;
    static KWAV_RESULT load(KWAV::EventI *, KWAV::File *file, unsigned int, void *context);
    static KWAV_RESULT collect(KWAV::EventI *, void *context);
};

// The body bytes of the test reader.
std::vector<uint8_t> testBody(uint32_t extra = 0);
// A body whose event uses banks (index into the project's banks) with the
// given subsound indices.
std::vector<uint8_t> bankBody(const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> &uses);

class BodyFixture : public KweTest::LoadFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    KweTest::ProjectDesc legacy(uint32_t version);
    KweTest::ProjectDesc riff(uint32_t version);
    // Loads and keeps the project; null when the load failed.
    KWAV::EventProjectI *loadProject(const KweTest::ProjectDesc &desc, KWAV_RESULT *result = nullptr);
    KWAV::EventGroupI *group(KWAV::EventProjectI *project, const char *path);
    KWAV::EventI *event(KWAV::EventProjectI *project, const char *groupPath, const char *name);
    // A fresh event system initialised with these event init flags.
    void reinit(unsigned int eventflags);

    TestBodies bodies;
};

} // namespace BodyTest

#endif
