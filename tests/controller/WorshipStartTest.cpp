// The worship controller's start routine over a scripted worship controller: what it does in
// which order, the start lines it writes, and the windows of an earlier listener dropped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "controller/WorshipStart.h"
#include "worship/listening/WorshipGain.h"

namespace cantavo {
namespace {

using controller::WorshipHub;
using ::testing::ElementsAre;

// A worship controller that records every step asked of it.
class ScriptedHub : public WorshipHub {
public:
    bool isOn() const override { return on; }
    // Null stands for a hub without a plan; thePlan itself stays filled, so a test needs to flip
    // only hasPlan.
    const Plan* plan() const override { return hasPlan ? &thePlan : nullptr; }
    std::optional<Follower> follower() const override { return follows; }
    Uuid listeningID() const override { return id; }
    // The recorded step leaves the value out; the value is kept in id, where listeningID gives it
    // back.
    void setListeningID(Uuid value) override {
        id = value;
        steps.push_back("id");
    }
    void makeListener(std::shared_ptr<WorshipDecoding>, double step, bool catchUp,
                      std::function<bool()> current) override {
        // std::to_string(1.0) gives "1.000000", and its first three characters make the step
        // "listener 1.0"; " catch up" follows only when that flag is set.
        steps.push_back("listener " + std::to_string(step).substr(0, 3) + (catchUp ? " catch up" : ""));
        // Kept so that a test can ask later whether this listener still counts, after a stop, a
        // second start or the end of the hub.
        currents.push_back(std::move(current));
    }
    double listenerStep() const override { return 1.0; }
    // Records no step, so the exact step list of the first test says nothing about when the
    // languages arrive.
    void setListenerLanguages(std::vector<std::string> languages) override { listenerLanguages = languages; }
    void resetLevel() override { steps.push_back("level"); }
    WorshipGain& gain() override { return gain_; }
    void setGainApplies(bool applies) override { steps.push_back(applies ? "gain applies" : "gain does not apply"); }
    void resetLoggedLevel(float db) override { steps.push_back("logged " + std::to_string(int(db))); }
    void resetLyricsNotice() override { steps.push_back("notice"); }
    void resetSuggestions() override { steps.push_back("suggestions"); }
    void listenFeed() override { steps.push_back("feed"); }
    void markOn(Date) override {
        on = true;
        steps.push_back("on");
    }
    bool startsManual() const override { return manual; }
    void resetFollowing(bool followsSinging) override { steps.push_back(followsSinging ? "follows" : "manual"); }
    bool openFiles(const std::optional<std::filesystem::path>& folder) override {
        // The attempt is recorded before its result is known, so a folder that fails to open still
        // leaves a "files" step.
        steps.push_back(folder ? "files " + folder->string() : "no files");
        return folder && filesOpen;
    }
    void setListening(std::vector<std::string> languages) override {
        steps.push_back("listening " + std::to_string(languages.size()));
    }
    void publishStart(bool followsSinging) override { steps.push_back(followsSinging ? "publish" : "publish manual"); }
    void startStepping() override { steps.push_back("stepping"); }
    void log(const std::string& line) override { lines.push_back(line); }
    // Work is held back until runPosted, so what a start does at once can be checked apart from
    // what it posts.
    void post(std::function<void()> work) override { posted.push_back(std::move(work)); }

    void runPosted() {
        // The list is taken out before anything runs: work that posts more work then appends to
        // the emptied member, not to the vector being walked. What is added that way waits for the
        // next runPosted.
        auto work = std::move(posted);
        posted.clear();
        for (auto& w : work) w();
    }

    // A test sets the fields from here to thePlan before the start to choose the situation, and
    // reads the lists below them afterwards.
    bool on = false;
    bool hasPlan = true;
    bool manual = false;
    bool filesOpen = true;
    std::optional<Follower> follows = Follower{};
    Plan thePlan;
    Uuid id;
    std::vector<std::string> steps;
    std::vector<std::string> lines;
    std::vector<std::function<bool()>> currents;
    std::vector<std::function<void()>> posted;
    std::vector<std::string> listenerLanguages;

private:
    WorshipGain gain_{0, false};
};

// Only the second song carries a look-alikes line, so one plan covers both the present and the
// absent optional. The summaries are ready-made text that the start is expected to log unchanged.
WorshipHub::Plan twoSongs() {
    WorshipHub::Plan plan;
    plan.date = "2026-12-20";
    plan.songs = {
        {"주 하나님 지으신 모든 세계", 12,
         "Worship song 1, 주 하나님 지으신 모든 세계: 3 sections (V1 V2 C), 9 lines, 12 planned", std::nullopt},
        {"Amazing Grace", 8, "Worship song 2, Amazing Grace: 2 sections (V1 V2), 8 lines, 8 planned",
         "Worship song 2, Amazing Grace: lines that begin alike, the slide may change late: V1.1 V2.1"}};
    plan.languages = {"ko", "en"};
    return plan;
}

TEST(WorshipStart, StartsInOrderAndWritesTheStartLines) {
    auto hub = std::make_shared<ScriptedHub>();
    hub->thePlan = twoSongs();
    hub->gain().setManualDb(3);
    // The null decoding is harmless here because the scripted makeListener ignores it. The true
    // after the engine's name is what puts the level into the start line.
    controller::WorshipStart::run(hub, nullptr, std::filesystem::path("/sessions/s1"), "Enhanced (S2)", true, Date());
    // ElementsAre checks order and count together, so an added, missing or moved step fails. The
    // id comes before the listener, the hub is on before the files are opened, and the stepping
    // begins last.
    EXPECT_THAT(hub->steps,
                ElementsAre("id", "listener 1.0", "level", "gain applies", "logged 3", "notice", "suggestions", "feed",
                            "on", "follows", "files /sessions/s1", "listening 2", "publish", "stepping"));
    // Four lines: the start line, one summary for each song, then the look-alikes of the second
    // song alone.
    EXPECT_THAT(
        hub->lines,
        ElementsAre("Worship started: 2026-12-20, 2 songs (주 하나님 지으신 모든 세계: 12 lines; Amazing Grace: 8 "
                    "lines); layout pair; windows 5 s every 1.0 s in Korean and English, Enhanced (S2); show 1 "
                    "ahead, next at 0.4, jump at 0.6, blank after 45 s; level +3 dB; windows kept in the session "
                    "folder",
                    hub->thePlan.songs[0].summary, hub->thePlan.songs[1].summary, *hub->thePlan.songs[1].lookAlikes));
    // Posted work has to run before the listener's languages are checked.
    hub->runPosted();
    EXPECT_THAT(hub->listenerLanguages, ElementsAre("ko", "en"));
}

TEST(WorshipStart, TheStartLineFollowsTheInputTheFilesAndTheFlag) {
    struct Case {
        const char* name;
        std::vector<std::string> languages;
        bool levels;
        bool autoGain;
        bool filesOpen;
        bool manual;
        std::string engine;
        std::string tail;  // the start line after the plan's piece
    };
    // An empty engine leaves no trace after the languages, levels set to false drops the level
    // piece, and files that fail to open drop the closing piece about kept windows.
    const Case cases[] = {
        {"Korean only, web video",
         {"ko"},
         false,
         false,
         true,
         false,
         "",
         "windows 5 s every 1.0 s in Korean only; show 1 ahead, next at 0.4, jump at 0.6, blank after 45 s; windows "
         "kept in the session folder"},
        {"automatic level, files not opened, manual",
         {"en"},
         true,
         true,
         false,
         true,
         "Enhanced (S2)",
         "windows 5 s every 1.0 s in English only, Enhanced (S2); show 1 ahead, next at 0.4, jump at 0.6, blank after "
         "45 "
         "s; level 0 dB auto; Follow the singing off (--worship-manual)"},
        {"no languages needed: both are heard",
         {},
         true,
         false,
         true,
         false,
         "",
         "windows 5 s every 1.0 s in Korean and English; show 1 ahead, next at 0.4, jump at 0.6, blank after 45 s; "
         "level \u22122 dB; windows kept in the session folder"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto hub = std::make_shared<ScriptedHub>();
        hub->thePlan = twoSongs();
        // The first test leaves this flag alone and reads "layout pair"; set, it turns that piece
        // into "layout twoPairs".
        hub->thePlan.twoPairs = true;
        hub->thePlan.languages = k.languages;
        hub->filesOpen = k.filesOpen;
        hub->manual = k.manual;
        hub->gain().setManualDb(-2);
        hub->gain().setAuto(k.autoGain);
        controller::WorshipStart::run(hub, nullptr, std::filesystem::path("/s"), k.engine, k.levels, Date());
        // Stops here if nothing was logged, since front() on an empty vector is undefined.
        ASSERT_FALSE(hub->lines.empty());
        const std::string& line = hub->lines.front();
        EXPECT_NE(line.find("; layout twoPairs; "), std::string::npos) << line;
        // Compares everything from the windows piece to the end of the line, so an unexpected
        // trailing piece fails too. If the piece is absent, substr throws and the test fails.
        EXPECT_EQ(line.substr(line.find("windows 5 s")), k.tail);
        // "stepping" is the last step, which puts the publish step second from the end.
        if (k.manual) EXPECT_EQ(hub->steps[hub->steps.size() - 2], "publish manual");
        hub->runPosted();
        // A plan that names no languages is heard in both, Korean first.
        const std::vector<std::string> heard = k.languages.empty() ? std::vector<std::string>{"ko", "en"} : k.languages;
        EXPECT_EQ(hub->listenerLanguages, heard);
    }
}

TEST(WorshipStart, NothingStartsWhenOnWithoutAPlanOrWithoutAFollower) {
    // Each round breaks one condition: 0 is already on, 1 has no plan, 2 has no follower.
    for (int i = 0; i < 3; ++i) {
        auto hub = std::make_shared<ScriptedHub>();
        hub->thePlan = twoSongs();
        hub->on = i == 0;
        hub->hasPlan = i != 1;
        if (i == 2) hub->follows.reset();
        controller::WorshipStart::run(hub, nullptr, std::nullopt, "", true, Date());
        // Not even the "id" step may appear, so the start has to check all three conditions before
        // it changes anything.
        EXPECT_TRUE(hub->steps.empty()) << i;
        EXPECT_TRUE(hub->lines.empty()) << i;
    }
}

TEST(WorshipStart, WindowsOfAnEarlierListenerAreDropped) {
    auto hub = std::make_shared<ScriptedHub>();
    hub->thePlan = twoSongs();
    controller::WorshipStart::run(hub, nullptr, std::nullopt, "", true, Date());
    ASSERT_EQ(hub->currents.size(), 1u);
    EXPECT_TRUE(hub->currents[0]());
    // The last four steps are "no files", "listening 2", "publish" and "stepping"; a start without
    // a folder still goes through to the end.
    EXPECT_EQ(hub->steps[hub->steps.size() - 4], "no files");
    // Stopped, then started again: the first listener's windows no longer count.
    hub->on = false;
    EXPECT_FALSE(hub->currents[0]());
    controller::WorshipStart::run(hub, nullptr, std::nullopt, "", true, Date());
    ASSERT_EQ(hub->currents.size(), 2u);
    // The hub is on again by now, so the on flag alone cannot be what rules out the first
    // listener.
    EXPECT_FALSE(hub->currents[0]());
    EXPECT_TRUE(hub->currents[1]());
    // A controller that is gone hears nothing.
    auto current = hub->currents[1];
    // The copy outlives the hub's own list. Were it to own the hub, this reset would leave the hub
    // alive and on, and the next check would fail.
    hub.reset();
    EXPECT_FALSE(current());
}

}  // namespace
}  // namespace cantavo
