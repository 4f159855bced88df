// Loading written music sections into a fresh event system, and reading
// the repositories back.
#ifndef MUSIC_FIXTURE_H
#define MUSIC_FIXTURE_H

#include "kwe_fixture.h"
#include "kwav.hpp"
#include "kwe_writer_music.h"
#include "music/kwav_corefactory.h"
#include "music/kwav_cuerepository.h"
#include "music/kwav_linkrepository.h"
#include "music/kwav_parameterrepository.h"
#include "music/kwav_scenerepository.h"
#include "music/kwav_segmentrepository.h"
#include "music/kwav_themerepository.h"
#include "music/kwav_timelinerepository.h"

namespace MusicTest
{

// A project at a version (the chunked layout from 0x410000, below it the
// legacy one unless asked) with banks "music" and "other" and a music
// section.
inline KweTest::ProjectDesc musicProject(const KweTest::MusicDesc &music, uint32_t version,
                                         KweTest::Container container = KweTest::Container::Riff,
                                         const std::string &name = "level")
{
    KweTest::ProjectDesc p;
    p.container = version < 0x410000 ? KweTest::Container::Legacy : container;
    p.version = version;
    p.name = name;
    KweTest::BankDesc a, b;
    a.name = "music";
    a.flags = 0x100;
    b.name = "other";
    b.flags = 0x80;
    p.banks = {a, b};
    p.music = {KweTest::writeMusic(music, version)};
    return p;
}

class MusicFixture : public KweTest::LoadFixture
{
protected:
    // A fresh event system initialised with these event init flags.
    void reinit(unsigned int eventflags)
    {
        ASSERT_EQ(KWAV_OK, fixture.sys->release());
        ASSERT_EQ(KWAV_OK, KWAV::EventSystem_Create(&fixture.sys));
        fixture.es = KWAV::EventSystemI::fromPublic(fixture.sys);
        KWAV::System *low = nullptr;
        fixture.sys->getSystemObject(&low);
        low->setOutput(KWAV_OUTPUTTYPE_NOSOUND_NRT);
        ASSERT_EQ(KWAV_OK, fixture.init(eventflags));
    }
    KWAV::CoreCueRepository *cues() { return KWAV::CoreCueRepository::getInstance(); }
    KWAV::CoreParameterRepository *parameters() { return KWAV::CoreParameterRepository::getInstance(); }
    KWAV::CoreSceneRepository *scenes() { return KWAV::CoreSceneRepository::getInstance(); }
    KWAV::CoreThemeRepository *themes() { return KWAV::CoreThemeRepository::getInstance(); }
    KWAV::CoreTimelineRepository *timelines() { return KWAV::CoreTimelineRepository::getInstance(); }
    KWAV::CoreSegmentRepository *segments() { return KWAV::CoreSegmentRepository::getInstance(); }
    KWAV::CoreLinkRepository *links() { return KWAV::CoreLinkRepository::getInstance(); }
};

} // namespace MusicTest

#endif
