/*
 * Exercises the app object over a ShellRig of fakes: how it builds window titles, what it does
 * when the main window appears, and what it hands to the displays. Tests that need an app declare
 * a rig first, build the app on it with makeApp and a hand-over, then call the app and look at the
 * rig. Calls are compared as one ordered list in rig.calls, so an added, dropped or swapped call
 * fails as surely as a wrong one. The title and the display contents come from static functions,
 * tested by passing values or the fake controller directly.
 */
#include "app/CantavoApp.h"

#include <gtest/gtest.h>

#include "ShellFakes.h"

using namespace cantavo;
using namespace cantavo::testing;

namespace {

using Kind = CrashResume::Decision::Kind;

// The environment takes plain pointers into the rig, so the rig has to be declared before the app
// and outlive it. A test can still change the fakes after this call, and the app meets the changed
// state.
CantavoApp makeApp(ShellRig& rig, CantavoApp::HandOver handOver) {
    return CantavoApp(CantavoApp::Environment{&rig.controller, &rig.delegate, rig.defaults.get(), &rig.packs,
                                              rig.services.services(), rig.info},
                      std::move(handOver));
}

// Sets the input alone and leaves the other options at their defaults, so the input is what tells
// one hand-over from another in the call list.
LaunchOptions options(InputMode input) {
    LaunchOptions o;
    o.input = input;
    return o;
}

// Builds a decision with a fixed date, so nothing here depends on the clock. The last field of the
// decision is 3 for tooMany and 0 for the other kinds: crash(Kind::stale) gives {stale, the date,
// 0} with byWatchdog false.
CrashResume::HandOver crash(Kind kind, bool byWatchdog = false) {
    return {CrashResume::Decision{kind, Date(std::chrono::seconds(1'799'999'900)), kind == Kind::tooMany ? 3 : 0},
            byWatchdog};
}

// These calls are expected at the first appearance and again at later ones, in this order. A new
// call made on appearance has to be added here at its right place.
const Calls kEveryAppearance{"controller.watchInputDevices", "streamFeed.attach", "relaunch.setSaveChoices",
                             "updateReady.setBeforeRelaunch"};

// Puts the hand-over's calls after the fixed ones, which fixes the order: watching, attaching and
// the relaunch hooks come first, then the options or the crash decision. With one hand-over call
// the result has five entries.
Calls appearance(const Calls& handOver) {
    Calls calls = kEveryAppearance;
    calls.insert(calls.end(), handOver.begin(), handOver.end());
    return calls;
}

// Gives a segment whose translation is already done and can be told from its source: "one" becomes
// "one (translated)".
TranscriptSegment line(const std::string& text) {
    TranscriptSegment segment;
    segment.source = text;
    segment.translation = TranscriptSegment::Translation::done(text + " (translated)");
    return segment;
}

}  // namespace

// Parts come in the order name, version, build in brackets, group, pack, input, and a missing part
// leaves no separator behind. Without a version the group and pack are dropped even when given:
// "3.1" and "North Campus" with no version and no input leave just "Cantavo".
TEST(CantavoApp, TheTitle) {
    const AppInfo none{"Cantavo", std::nullopt, std::nullopt};
    const AppInfo noBuild{"Cantavo", "1.0.54", std::nullopt};
    const AppInfo full{"Cantavo", "1.0.54", "212"};
    struct Case {
        AppInfo info;
        std::optional<std::string> pack, group, input;
        std::string title;
    };
    // clang-format off
    const std::vector<Case> cases{
        {none, "3.1", "North Campus", std::nullopt, "Cantavo"},
        {none, "3.1", "North Campus", "YouTube", "Cantavo \u00B7 YouTube"},
        {noBuild, "3.1", std::nullopt, std::nullopt, "Cantavo 1.0.54 \u00B7 pack 3.1"},
        {full, "3.1", std::nullopt, std::nullopt, "Cantavo 1.0.54 (212) \u00B7 pack 3.1"},
        {full, "3.1", "North Campus", "Media File \u00B7 Easter.mp3",
         "Cantavo 1.0.54 (212) \u00B7 North Campus \u00B7 pack 3.1 \u00B7 Media File \u00B7 Easter.mp3"},
        {full, std::nullopt, std::nullopt, "No audio input", "Cantavo 1.0.54 (212) \u00B7 No audio input"},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(CantavoApp::title(c.info, c.pack, c.group, c.input), c.title);
}

TEST(CantavoApp, TheWindowTitleNamesTheActiveGroupAndThePackInUse) {
    ShellRig rig;
    auto app = makeApp(rig, {});
    EXPECT_EQ(app.windowTitle(std::nullopt), "Cantavo 1.0.54 (212) \u00B7 pack 3.1");
    // The group changes after the app was made, so the next title shows that the active group is
    // looked up at each call and not kept from construction.
    rig.services.activeGroup = "g2";
    EXPECT_EQ(app.windowTitle("YouTube"), "Cantavo 1.0.54 (212) \u00B7 Group g2 \u00B7 pack 3.1 \u00B7 YouTube");
}

// Covers which part of a hand-over wins. A resume suppresses the command-line options, while the
// stale and tooMany decisions let them be applied first and are then passed on themselves.
TEST(CantavoApp, TheHandOverAtTheMainWindowsFirstAppearance) {
    struct Case {
        const char* name;
        CantavoApp::HandOver handOver;
        Calls calls;
    };
    // clang-format off
    const std::vector<Case> cases{
        {"a resume drops the options", {options(InputMode::youtube), crash(Kind::resume)},
         appearance({"controller.resumeAfterCrash resume"})},
        {"stale: the options, then the decision", {options(InputMode::mediaFile), crash(Kind::stale)},
         appearance({"controller.apply mediaFile", "controller.resumeAfterCrash stale"})},
        {"too many", {options(InputMode::microphone), crash(Kind::tooMany, true)},
         appearance({"controller.apply microphone", "controller.resumeAfterCrash tooMany by the watchdog"})},
        {"nothing to resume", {std::nullopt, crash(Kind::nothing)},
         appearance({"controller.resumeAfterCrash nothing"})},
        {"command-line options only", {options(InputMode::youtube), std::nullopt},
         appearance({"controller.apply youtube"})},
        {"nothing at all", {}, kEveryAppearance},
    };
    // clang-format on
    for (const auto& c : cases) {
        // A fresh rig for each case starts with an empty call list and with a delegate that no
        // earlier case has touched.
        ShellRig rig;
        auto app = makeApp(rig, c.handOver);
        app.mainWindowAppeared();
        EXPECT_EQ(rig.calls, c.calls) << c.name;
        // Giving the delegate its controller leaves no entry in the call list, so it needs a check
        // of its own.
        EXPECT_EQ(rig.delegate.controller(), &rig.controller) << c.name;
        // Both parts must be used up, including options that a resume dropped. If they stayed
        // pending, a later appearance could apply them in the middle of a session.
        EXPECT_FALSE(app.pending().options || app.pending().crash) << c.name;
        // Later appearances hand nothing over again.
        rig.calls.clear();
        app.mainWindowAppeared();
        EXPECT_EQ(rig.calls, kEveryAppearance) << c.name;
    }
}

TEST(CantavoApp, BothRelaunchHooksSaveTheCurrentChoices) {
    ShellRig rig;
    auto app = makeApp(rig, {});
    // The hooks are installed by the appearance; before it, the two functions called below would
    // not be set by the app.
    app.mainWindowAppeared();
    // The choices change after the hooks were installed, so the saved text proves that a hook asks
    // the controller when it runs and does not save a copy taken earlier.
    rig.controller.choices = options(InputMode::youtube);
    rig.controller.choices.youtubeURL = "https://youtu.be/abcdefghijk";
    rig.controller.choices.target = TargetLanguage::spanish;
    rig.services.saveChoices();
    // Compared as text, so the key order, the short code "es" and the absence of options left at
    // their defaults are part of the check.
    EXPECT_EQ(*rig.defaults->jsonText(LaunchOptions::kRelaunchStateKey),
              R"({"input":"youtube","to":"es","url":"https://youtu.be/abcdefghijk"})");
    // Without this removal the check after beforeRelaunch would pass on what saveChoices had
    // stored.
    rig.defaults->remove(LaunchOptions::kRelaunchStateKey);
    rig.services.beforeRelaunch();
    // Reading through takeRelaunchState shows that the second hook stored a state that parses and
    // still carries the link.
    EXPECT_TRUE(LaunchOptions::takeRelaunchState(*rig.defaults)->youtubeURL);
}

// The lines sit in the controller from the start, and what changes is whether the displays may
// show them. The notice does not depend on a session and is there in both states.
TEST(CantavoApp, TheDisplaysShowLinesOnlyWhileASessionRunsAndLyricsOnlyInWorship) {
    ShellRig rig;
    FakeController& c = rig.controller;
    c.lines = {line("one"), line("two")};
    c.notice = "Captions are translated live by AI.";

    // Each content is a snapshot, which is why both are built again after every change to the
    // controller below.
    auto projector = CantavoApp::projectorContent(c);
    auto overlay = CantavoApp::overlayContent(c);
    EXPECT_TRUE(projector.segments.empty());
    EXPECT_TRUE(overlay.segments.empty());
    EXPECT_EQ(projector.notice, c.notice);
    EXPECT_EQ(overlay.notice, c.notice);
    EXPECT_FALSE(projector.lyrics);
    EXPECT_FALSE(overlay.lyrics);

    c.running = true;
    c.worship = true;
    projector = CantavoApp::projectorContent(c);
    overlay = CantavoApp::overlayContent(c);
    ASSERT_EQ(projector.segments.size(), 2u);
    EXPECT_EQ(overlay.segments.at(1).source, "two");
    // Worship on with nothing on screen: an empty list, not none.
    ASSERT_TRUE(projector.lyrics && overlay.lyrics);
    // An empty list tells a display that worship is on with no lyrics up, while no list means
    // worship is off.
    EXPECT_TRUE(projector.lyrics->empty());
    EXPECT_TRUE(overlay.lyrics->empty());

    c.lyrics = {{"주 하나님 지으신 모든 세계", "내 마음 속에 그리어 볼 때"}, {"O Lord my God"}};
    projector = CantavoApp::projectorContent(c);
    overlay = CantavoApp::overlayContent(c);
    EXPECT_EQ(*projector.lyrics, c.lyrics);
    // The projector keeps the lyrics grouped as the controller has them, but the overlay gets one
    // flat list: groups of two lines and one line become three lines in the same order.
    EXPECT_EQ(*overlay.lyrics,
              (std::vector<std::string>{"주 하나님 지으신 모든 세계", "내 마음 속에 그리어 볼 때", "O Lord my God"}));
}
