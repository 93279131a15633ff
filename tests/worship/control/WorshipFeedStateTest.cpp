// The stream feed's state while worship runs: its lyrics are the controller's blocks on screen,
// refreshed by the controller's own changes, and gone once worship stops.
#include <gtest/gtest.h>

#include "display/ProjectorContentSource.h"
#include "feed/StreamFeedMirror.h"
#include "worship/control/ControlRig.h"

namespace cantavo {
namespace {

using Position = WorshipController::Position;

// A running session whose lyrics are worship's, as the session controller hands them on.
class SessionOverWorship final : public ProjectorContentSource {
public:
    // The controller is kept by reference and must outlive this object.
    explicit SessionOverWorship(const WorshipController& worship) : worship_(worship) {}
    std::vector<TranscriptSegment> segments() const override { return {}; }
    bool isRunning() const override { return true; }
    std::optional<std::string> captionNotice() const override { return std::nullopt; }
    // The blocks are asked for anew on each call, so a changed line or layout shows up without any
    // copy to refresh here.
    std::vector<std::vector<std::string>> shownLyrics() const override { return worship_.shownPairs(); }
    std::optional<BibleVerseContent> bibleVerse() const override { return std::nullopt; }
    TargetLanguage targetLanguage() const override { return TargetLanguage::english; }
    bool worshipOn() const override { return worship_.isOn(); }
    TargetLanguage relayLanguage() const override { return TargetLanguage::english; }

private:
    const WorshipController& worship_;
};

TEST(WorshipFeedState, TheLyricsAreTheBlocksOnScreenWhileWorshipRuns) {
    testing::ControlRig rig;
    rig.controller->setPlan(testing::twoSongPlan());
    SessionOverWorship session(*rig.controller);
    std::vector<ProjectorFeedState> states;
    StreamFeedMirror mirror(
        rig.executor, session, *rig.controller, *rig.defaults, Seconds(180), [](const StreamFeedRelayPicture&) {},
        [&](const ProjectorFeedState& state) { states.push_back(state); });
    // The mirror runs before worship starts, so the states that follow have to come from the
    // controller's changes and not from a first look at a session already under way.
    mirror.start();
    rig.start();
    rig.controller->setFollowsSinging(false);
    rig.controller->show(Position{1, 2}, "chose");
    rig.executor.runUntilIdle();
    ASSERT_FALSE(states.empty());
    // The lyrics are optional, so their presence is asserted before they are read.
    ASSERT_TRUE(states.back().lyrics);
    EXPECT_EQ(*states.back().lyrics, rig.controller->shownPairs());
    EXPECT_EQ(*states.back().lyrics, (std::vector<std::vector<std::string>>{{"Bow low you all"}}));
    EXPECT_NE(states.back().json().find(R"("lyrics":[["Bow low you all"]])"), std::string::npos)
        << states.back().json();

    rig.controller->stop();
    rig.executor.runUntilIdle();
    // After the stop the lyrics are absent, not an empty list, although the controller itself then
    // returns an empty list of blocks. A reader of the feed can thus tell worship that is off from
    // a blank screen.
    EXPECT_FALSE(states.back().lyrics);
}

}  // namespace
}  // namespace cantavo
