/*
 * Drives a mirror with fake content, a fake worship look and in-memory settings, and collects the
 * two things it hands out: states and relay pictures. Apart from start, which publishes at once, a
 * change is only taken up when the manual executor runs, so a test changes the fakes, runs the
 * executor and then looks at the newest entry. The hold after a session passes by advancing the
 * executor, without real waiting.
 */
#include <gtest/gtest.h>

#include "core/MainExecutor.h"
#include "core/Settings.h"
#include "feed/FeedFakes.h"
#include "feed/StreamFeedMirror.h"

namespace cantavo {
namespace {

using testing::FakeContent;
using testing::FakeWorshipLook;

class StreamFeedMirrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        content_.notice = "Captions are translated live and may contain mistakes.";
        mirror_ = std::make_unique<StreamFeedMirror>(
            executor_, content_, worship_, *defaults_, Seconds(180),
            [this](const StreamFeedRelayPicture& picture) { pictures_.push_back(picture); },
            [this](const ProjectorFeedState& state) { states_.push_back(state); });
    }
    // The mirror goes while the executor, the fakes and the vectors its callbacks write to are
    // still there. Declared last, it would also be destroyed first, and that order should stay.
    void TearDown() override { mirror_.reset(); }

    // Needs at least one published state, so start must have run; back() on an empty vector is
    // undefined.
    const ProjectorFeedState& last() const { return states_.back(); }
    // Changed fields of the fake go unnoticed until touch tells the mirror and the executor runs
    // its refresh. A hold that is under way is not ended by this.
    void change() {
        content_.touch();
        executor_.runUntilIdle();
    }

    ManualExecutor executor_;
    std::unique_ptr<Settings> defaults_ = Settings::inMemory();
    FakeContent content_;
    FakeWorshipLook worship_;
    std::vector<ProjectorFeedState> states_;
    std::vector<StreamFeedRelayPicture> pictures_;
    std::unique_ptr<StreamFeedMirror> mirror_;
};

TEST_F(StreamFeedMirrorTest, BeforeAnySessionShowsNothing) {
    mirror_->start();
    ASSERT_EQ(states_.size(), 1u);
    EXPECT_EQ(last(), ProjectorFeedState::empty());
    EXPECT_EQ(pictures_.size(), 1u);
    // A second start publishes nothing more.
    mirror_->start();
    EXPECT_EQ(states_.size(), 1u);
}

TEST_F(StreamFeedMirrorTest, RunningShowsTheCaptionNoticeUntilTheFirstLineThenTheLines) {
    mirror_->start();
    content_.running = true;
    change();
    EXPECT_TRUE(last().running);
    EXPECT_TRUE(last().lines.empty());
    EXPECT_EQ(last().notice, content_.notice);

    content_.add("Good morning.");
    // A segment whose translation is still pending is left out, so of the two added here one line
    // is shown, and the ids and ordinals of the picture match that one.
    content_.add(TranscriptSegment::Translation::pending());
    change();
    EXPECT_EQ(last().lines, std::vector<std::string>{"Good morning."});
    EXPECT_EQ(last().notice, content_.notice);  // the notice rides along; the page shows lines first
    ASSERT_EQ(pictures_.back().lineIDs.size(), 1u);
    EXPECT_EQ(pictures_.back().lineIDs[0], content_.lines[0].id);
    EXPECT_EQ(pictures_.back().lineOrdinals, std::vector<std::size_t>{0});
}

TEST_F(StreamFeedMirrorTest, ABurstOfChangesMakesOneRefreshAndEqualStatesAreNotPublishedAgain) {
    mirror_->start();
    content_.running = true;
    // Reads of the content stand for refreshes. The seven changes below come from three sources,
    // content, worship look and settings, and must share one.
    const int readsBefore = content_.reads;
    for (int i = 0; i < 5; ++i) content_.touch();
    worship_.setLyricSize(80);
    defaults_->setNumber("captionSize", 72);
    executor_.runUntilIdle();
    EXPECT_EQ(content_.reads - readsBefore, 1);
    ASSERT_EQ(states_.size(), 2u);
    EXPECT_EQ(last().style.size, 72);
    EXPECT_EQ(last().style.lyricSize, 80);

    // This change does cause a refresh, but the state comes out equal to the last one and is not
    // published.
    change();
    EXPECT_EQ(states_.size(), 2u);
}

TEST_F(StreamFeedMirrorTest, ChangingTheCaptionSizeAlonePublishesOneNewState) {
    mirror_->start();
    defaults_->setNumber("captionSize", 80);
    executor_.runUntilIdle();
    ASSERT_EQ(states_.size(), 2u);
    EXPECT_EQ(last().style.size, 80);
    // Each setting gets its own run of the executor and so its own state: 2 + 3 = 5. Set together
    // they would have shared one.
    for (const char* key : {"projectorLayout", "projectorText", "projectorBackground"}) {
        defaults_->setString(key, key == std::string("projectorLayout") ? "lowerThird" : "0,0,1,1");
        executor_.runUntilIdle();
    }
    EXPECT_EQ(states_.size(), 5u);
    EXPECT_EQ(last().style.layout, ProjectorLayout::lowerThird);
    EXPECT_EQ(last().style.background.storage(), "0.0000,0.0000,1.0000,1.0000");
}

TEST_F(StreamFeedMirrorTest, WorshipLyricsReplaceTheLines) {
    mirror_->start();
    content_.running = true;
    content_.add("A caption.");
    content_.worship = true;
    change();
    // Lyrics that are present take over from the captions, even while empty, so the caption added
    // above must not show through between slides.
    ASSERT_TRUE(last().lyrics);
    EXPECT_TRUE(last().lyrics->empty());  // no slide shown: present and empty
    EXPECT_TRUE(last().lines.empty());
    EXPECT_FALSE(last().notice);

    content_.pairs = {{"주 하나님", "O Lord my God"}};
    change();
    EXPECT_EQ(*last().lyrics, content_.pairs);
    EXPECT_TRUE(pictures_.back().state.lines.empty());
}

TEST_F(StreamFeedMirrorTest, AStoppedSessionKeepsItsLinesForTheHoldUnderTheStoppedNotice) {
    // The target language decides the language of the stopped notice expected below.
    content_.target = TargetLanguage::portuguese;
    mirror_->start();
    content_.running = true;
    content_.add("Boa tarde.");
    change();
    content_.running = false;
    change();
    EXPECT_FALSE(last().running);
    EXPECT_EQ(last().lines, std::vector<std::string>{"Boa tarde."});
    EXPECT_EQ(last().notice, "As legendas ao vivo foram interrompidas.");
    // The two outputs differ here: the state keeps the lines during the hold, while the relay
    // picture drops them at once.
    EXPECT_TRUE(pictures_.back().state.lines.empty());
    EXPECT_TRUE(mirror_->isHolding());

    // The hold is 180 seconds: after 179 the line is still there, and the next second clears it.
    // The notice stays.
    executor_.advance(Seconds(179));
    EXPECT_EQ(last().lines.size(), 1u);
    executor_.advance(Seconds(1));
    EXPECT_TRUE(last().lines.empty());
    EXPECT_EQ(last().notice, "As legendas ao vivo foram interrompidas.");
    EXPECT_FALSE(mirror_->isHolding());
}

TEST_F(StreamFeedMirrorTest, ARestartDuringTheHoldCancelsIt) {
    mirror_->start();
    content_.running = true;
    content_.add("First session.");
    change();
    content_.running = false;
    change();
    executor_.advance(Seconds(60));
    content_.running = true;
    content_.lines.clear();
    content_.add("Second session.");
    change();
    EXPECT_EQ(last().lines, std::vector<std::string>{"Second session."});
    const std::size_t published = states_.size();
    const int reads = content_.reads;
    // 60 + 150 = 210 seconds since the stop, well past the 180 at which the first hold would have
    // ended and taken the new lines with it.
    executor_.advance(Seconds(150));
    EXPECT_EQ(states_.size(), published);
    EXPECT_EQ(content_.reads, reads);  // no refresh when the old hold would have ended
}

TEST_F(StreamFeedMirrorTest, TheVerseShowsWhateverElseDoes) {
    mirror_->start();
    const BibleVerseContent verse{{{"John 3:16", "For God so loved the world"}}};
    content_.verse = verse;
    change();
    EXPECT_EQ(last().verse, verse);
    // The verse was first shown with no session running; now it has to stay beside worship lyrics
    // too.
    content_.running = true;
    content_.worship = true;
    content_.pairs = {{"Amazing grace"}};
    change();
    EXPECT_EQ(last().verse, verse);
}

TEST_F(StreamFeedMirrorTest, SixtyOneLinesKeepTheNewestSixty) {
    mirror_->start();
    content_.running = true;
    for (int i = 0; i < 61; ++i) content_.add("Line " + std::to_string(i));
    change();
    ASSERT_EQ(last().lines.size(), 60u);
    EXPECT_EQ(last().lines.front(), "Line 1");
    EXPECT_EQ(pictures_.back().lineOrdinals.front(), 1u);
    EXPECT_EQ(pictures_.back().state.lines, last().lines);
}

TEST_F(StreamFeedMirrorTest, AStoppedMirrorHearsNothing) {
    mirror_->start();
    mirror_->stop();
    content_.running = true;
    // Neither the content nor the settings reach the mirror after stop; the one state is that from
    // start.
    change();
    defaults_->setNumber("captionSize", 90);
    executor_.runUntilIdle();
    EXPECT_EQ(states_.size(), 1u);
}

}  // namespace
}  // namespace cantavo
