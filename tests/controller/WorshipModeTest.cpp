// Worship mode switched from the session controller: when a toggle is taken, the one load of the
// enhanced speech engine with its status texts, what the start is given, and the worship gain.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ControllerRig.h"
#include "audio/AudioRecording.h"
#include "core/Dates.h"
#include "core/Files.h"
#include "engines/EngineLoader.h"
#include "platform/speech/SpeechRuntime.h"
#include "support/InstalledSpeechRuntime.h"
#include "support/ScriptedWhisper.h"
#include "worship/listening/WorshipDecoding.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using testing::ControllerRig;

// Checks how the session controller turns worship mode on and off. A toggle needs a running
// session and a plan; it then loads the enhanced engine, wraps it in a decoder and gives that to
// the worship side, which here only records its starts and stops. WorshipRig replaces that one
// load with ScriptedLoad, whose delay and failures run on the fake clock, so tests can act in the
// middle of a load. Other tests use the real loader without a runtime, a crash watch that keeps
// its states, and a standard engine to fall back on.
constexpr const char* kLoading = "Loading the speech engine for worship\u2026";

// An enhanced engine load of the test's own: it takes `seconds` on the fake clock, reports the
// texts given, and gives a scripted Whisper pipeline that hears utterance 0 as a Korean hymn line.
struct ScriptedLoad {
    // Plays one load in a fixed order: count it, report the texts, wait, then fail or answer. The
    // texts come before the wait so that a test can look at the status line while the load is
    // still pending.
    Task<std::shared_ptr<WhisperPipeline>> operator()(EngineLoads::Status status, std::string preparing) {
        ++loads;
        preparingText = preparing;
        for (const auto& text : reports) status(text);
        co_await sleepFor(Seconds(seconds));
        // Kept apart from an ordinary failure because the controller treats it differently: only
        // this one lets the standard engine take over. It is checked first, so it wins when both
        // are set.
        if (unavailable) throw EngineLoader::Unavailable(Engine::whisperSpeech);
        if (failure) throw Error(*failure);
        // The pipeline answers from this script and not from real audio, so a test can tell by the
        // text that the loaded model was the one used.
        auto script = std::make_shared<testing::WhisperScript>(
            std::vector<testing::ScriptedDecode>{
                {0, 0, std::nullopt, std::string("ko"), 0, "ko", {{0, 5, "주 하나님 지으신 모든 세계"}}}},
            std::vector<testing::ScriptedDetection>{});
        co_return std::make_shared<testing::ScriptedWhisperPipeline>(script);
    }
    double seconds = 2;
    std::vector<std::string> reports;
    std::optional<std::string> failure;
    bool unavailable = false;  // no runtime here for the enhanced engine
    int loads = 0;
    std::string preparingText;
};

struct WorshipRig {
    WorshipRig() {
        rig.adjust = [this](CantavoViewModel::Context& context) {
            // Keeps the context's other loads and swaps only the enhanced pipeline, so the
            // captions engines load as they do elsewhere.
            auto inner = context.engineLoads;
            // The pointer is copied, not the object. A test can still change `load` through the
            // rig later, and the next load sees it.
            auto load = this->load;
            context.engineLoads = [inner, load] {
                EngineLoads loads = inner();
                loads.enhancedPipeline = [load](EngineLoads::Status status, std::string preparing) {
                    return (*load)(std::move(status), std::move(preparing));
                };
                return loads;
            };
        };
        // A toggle without a plan is refused, so the rig begins with one and the test of that rule
        // takes it away.
        rig.worship->plan = true;
    }
    // A running Audio Input session.
    CantavoViewModel& running() {
        auto& c = rig.make();
        rig.loadEngines();
        c.start(false);
        EXPECT_TRUE(c.isRunning());
        return c;
    }
    ControllerRig rig;
    std::shared_ptr<ScriptedLoad> load = std::make_shared<ScriptedLoad>();
};

// Each refused case lacks one condition, and the last has them all. A refused toggle must start no
// load and leave the status line alone; only the stopped engine also shows a restart notice.
TEST(WorshipMode, AToggleIsTakenOnlyWhileASessionRunsWithAPlanAndAnEngine) {
    struct Case {
        const char* name;
        bool running;
        bool plan;
        bool engineStopped;
        bool starts;
        std::optional<std::string> banner;
    };
    const Case cases[] = {
        {"no session", false, true, false, false, std::nullopt},
        {"no plan", true, false, false, false, std::nullopt},
        {"engine stopped for the launch", true, true, true, false,
         "Worship needs the enhanced speech engine. Restart Cantavo to use it again."},
        {"session and plan", true, true, false, true, std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        WorshipRig w;
        w.rig.worship->plan = k.plan;
        auto& c = w.rig.make();
        w.rig.loadEngines();
        if (k.running) c.start(false);
        // Reporting this error to the engine health is what stops the enhanced engine for the rest
        // of the launch.
        if (k.engineStopped) w.rig.health.note(RuntimeBufferExhausted("no buffer for the decode"));
        w.rig.executor.runUntilIdle();
        // Taken just before the toggle, since the earlier steps may have left a text of their own.
        const std::string status = c.statusMessage().get();
        c.toggleWorship();
        // The flag is set within the toggle itself, before the executor runs.
        EXPECT_EQ(c.worshipStarting().get(), k.starts);
        EXPECT_EQ(c.restartNotice().get(), k.banner);
        if (!k.starts) EXPECT_EQ(c.statusMessage().get(), status);
        // Longer than the scripted load of 2 seconds, so an accepted toggle has reached its start
        // by now.
        w.rig.executor.advance(Seconds(3));
        w.rig.executor.runUntilIdle();
        EXPECT_EQ(w.rig.worship->starts.size(), k.starts ? 1u : 0u);
        EXPECT_EQ(w.load->loads, k.starts ? 1 : 0);
    }
}

TEST(WorshipMode, OneLoadWithItsStatusTextsThenTheStartWithTheSessionFolder) {
    WorshipRig w;
    // Two texts from the loader: a general one, which must not reach the status line, and the
    // preparing one, which must.
    w.load->reports = {"Loading the enhanced speech recognition engine\u2026",
                       CantavoViewModel::kWorshipPreparingStatus};
    auto& c = w.running();
    c.toggleWorship();
    // Runs up to the load's wait. The clock has not moved, so the load is still pending.
    w.rig.executor.runUntilIdle();
    EXPECT_EQ(w.load->preparingText, CantavoViewModel::kWorshipPreparingStatus);
    // Only the preparing text reaches the status line.
    EXPECT_EQ(c.statusMessage().get(), CantavoViewModel::kWorshipPreparingStatus);
    EXPECT_TRUE(w.rig.logHas(std::string("Status: ") + kLoading));
    EXPECT_FALSE(w.rig.logHas("Status: Loading the enhanced speech recognition engine\u2026"));
    c.toggleWorship();  // a second press while it loads
    // Completes the 2 seconds of the first load. The press in between added neither a load nor a
    // start.
    w.rig.executor.advance(Seconds(2));
    w.rig.executor.runUntilIdle();
    EXPECT_EQ(w.load->loads, 1);
    ASSERT_EQ(w.rig.worship->starts.size(), 1u);
    const auto& start = w.rig.worship->starts[0];
    // The worship files go into the session's own folder, named from the start time and the input,
    // here "Audio Input".
    EXPECT_EQ(start.folder, w.rig.temp / "Documents" /
                                (dates::fileStamp(c.sessionStart().get()) + " " + files::safeName("Audio Input")));
    EXPECT_EQ(start.engine, "Enhanced (S2)");
    EXPECT_TRUE(start.levels);
    EXPECT_FALSE(c.worshipStarting().get());
    EXPECT_EQ(c.statusMessage().get(), "");

    // The decoder decodes with the loaded model.
    auto decoder = std::dynamic_pointer_cast<EnhancedWhisperWorshipDecoder>(start.decoder);
    ASSERT_NE(decoder, nullptr);
    // Getting the scripted hymn line back shows that the decoder holds the pipeline from this
    // load.
    EXPECT_EQ(decoder->decode(testing::taggedAudio(0, 5), "ko").text, "주 하나님 지으신 모든 세계");

    // A toggle while on stops; the next start uses the loaded engine at once.
    c.toggleWorship();
    // Stopping takes effect within the toggle, without a run of the executor.
    EXPECT_EQ(w.rig.worship->stops, 1);
    c.toggleWorship();
    w.rig.executor.runUntilIdle();
    EXPECT_EQ(w.load->loads, 1);
    EXPECT_EQ(w.rig.worship->starts.size(), 2u);
    // Still one line after two starts: the second found the engine loaded and had nothing to
    // announce.
    EXPECT_EQ(w.rig.logStarting(std::string("Status: ") + kLoading).size(), 1u);
}

// The session stops at second 1 of a 2 second load, and the clock goes on to 3, so the load ends
// with no session to serve. Its result must be dropped, with the flag and the status line cleared.
TEST(WorshipMode, ASessionStoppedDuringTheLoadNeverStartsWorship) {
    WorshipRig w;
    auto& c = w.running();
    c.toggleWorship();
    w.rig.executor.advance(Seconds(1));
    c.stop();
    w.rig.executor.advance(Seconds(2));
    w.rig.executor.runUntilIdle();
    EXPECT_TRUE(w.rig.worship->starts.empty());
    EXPECT_FALSE(c.worshipStarting().get());
    EXPECT_EQ(c.statusMessage().get(), "");
}

TEST(WorshipMode, TheRecordingsFolderTakesTheWorshipFiles) {
    WorshipRig w;
    w.rig.settings->setBool("recordAudio", true);
    auto& c = w.running();
    c.toggleWorship();
    w.rig.executor.advance(Seconds(2));
    w.rig.executor.runUntilIdle();
    ASSERT_EQ(w.rig.worship->starts.size(), 1u);
    // Makes sure that a recording was made at all before looking for its file.
    ASSERT_TRUE(c.savedRecordingURL().get() || c.recordingSummary().get());
    const auto folder = w.rig.worship->starts[0].folder;
    ASSERT_TRUE(folder);
    bool holdsRecording = false;
    // Searches the folder given to worship, so a match proves that recording and worship files lie
    // together.
    for (const auto& entry : fs::directory_iterator(*folder)) holdsRecording |= entry.path().extension() == ".wav";
    EXPECT_TRUE(holdsRecording);
}

// With no stored worship gain, the automatic level begins at the captions gain, but at no more
// than 24 dB. With a stored gain of 6 it begins at 0.
TEST(WorshipMode, TheAutomaticLevelStartsFromTheCaptionsGainUntilAWorshipGainIsStored) {
    for (bool stored : {false, true}) {
        SCOPED_TRACE(stored);
        WorshipRig w;
        if (stored) w.rig.settings->setNumber("worshipGainDb.default", 6);
        auto& c = w.running();
        c.setInputGainDb(30);  // clamped where the captions gain is kept
        // Read back after setting, because the value kept may be lower than the 30 given.
        const float captions = c.inputGainDb().get();
        c.toggleWorship();
        w.rig.executor.advance(Seconds(2));
        w.rig.executor.runUntilIdle();
        ASSERT_EQ(w.rig.worship->starts.size(), 1u);
        EXPECT_EQ(w.rig.worship->starts[0].autoStart, stored ? 0.0f : std::min(captions, 24.0f));
    }
}

TEST(WorshipMode, TheWorshipGainIsClampedStoredAndLoggedOnceASecondAfterTheLastChange) {
    WorshipRig w;
    auto& c = w.rig.make();
    struct Case {
        float given;
        float kept;
    };
    // The range is -24 to 24, so 30 becomes 24 and -40 becomes -24, while 5 stays. Not a number
    // becomes 0. The value shown, the stored one and the one worship uses must agree each time.
    for (const auto& k : {Case{30, 24}, Case{-40, -24}, Case{std::nanf(""), 0}, Case{5, 5}}) {
        c.setWorshipGainDb(k.given);
        EXPECT_EQ(c.worshipGainDb().get(), k.kept) << k.given;
        EXPECT_EQ(w.rig.settings->number("worshipGainDb.default"), k.kept) << k.given;
        EXPECT_EQ(w.rig.worship->gain().manualDb(), k.kept) << k.given;
    }
    w.rig.executor.advance(Seconds(2));
    EXPECT_TRUE(w.rig.logStarting("Worship level: ").empty());  // worship mode is off

    w.rig.worship->on = true;
    // Changes fall at 0, 0.5 and 1 second, and the loop ends at 1.5. No gap reaches a full second,
    // so each change puts the log line off again. The advance after it passes second 2, when the
    // line for the last value is due, and +3 and +4 are not logged.
    for (float db : {3.0f, 4.0f, 6.0f}) {
        c.setWorshipGainDb(db);
        w.rig.executor.advance(Seconds(0.5));
    }
    EXPECT_TRUE(w.rig.logStarting("Worship level: ").empty());
    w.rig.executor.advance(Seconds(1));
    EXPECT_EQ(w.rig.logStarting("Worship level: "), std::vector<std::string>{"Worship level: +6 dB"});
}

TEST(WorshipMode, AStartForAWebVideoHasNoLevels) {
    WorshipRig w;
    w.rig.server->addSource("speakers.monitor", "Monitor of Speakers", 48000, 2, true);
    auto& c = w.rig.make();
    w.rig.loadEngines();
    c.setInputMode(InputMode::youtube);
    c.setYoutubeURLString("https://www.youtube.com/watch?v=dQw4w9WgXcQ");
    c.start(false);
    ASSERT_TRUE(c.isRunning());
    c.toggleWorship();
    w.rig.executor.advance(Seconds(2));
    w.rig.executor.runUntilIdle();
    ASSERT_EQ(w.rig.worship->starts.size(), 1u);
    // A web video session hands worship no levels, unlike the Audio Input session above.
    EXPECT_FALSE(w.rig.worship->starts[0].levels);
}

// This computer's engines: the loader has no runtime for the enhanced model and no preparation.
TEST(WorshipMode, WithoutAnEnhancedEngineWorshipCannotStartAndCaptionsGoOn) {
    // Uses the plain rig because the real loader, not ScriptedLoad, has to produce the error text
    // here.
    ControllerRig rig;
    rig.worship->plan = true;
    testing::InstalledSpeechRuntime runtime(rig.temp / "installed");
    EngineLoader::Setup setup;
    setup.runtime = &runtime;
    setup.cacheRoot = rig.temp / "models";
    setup.defaults = rig.settings.get();
    // Offline, so the loader cannot turn to a download for what it lacks.
    setup.online = [] { return false; };
    EngineLoader loader(std::move(setup));
    rig.adjust = [&loader](CantavoViewModel::Context& context) {
        // As in WorshipRig, only the enhanced pipeline is replaced; the captions engines must
        // still load for the session to run.
        auto inner = context.engineLoads;
        context.engineLoads = [inner, &loader] {
            EngineLoads loads = inner();
            loads.enhancedPipeline = [&loader](EngineLoads::Status status, std::string preparing) {
                return loader.enhancedWhisperSpeech(std::move(status), std::move(preparing));
            };
            return loads;
        };
    };
    auto& c = rig.make();
    rig.loadEngines();
    c.start(false);
    c.toggleWorship();
    rig.executor.runUntilIdle();
    const std::string error =
        "The enhanced speech recognition engine cannot run on this computer: no runtime here can run its model.";
    EXPECT_EQ(c.statusMessage().get(), "Worship could not start: " + error);
    EXPECT_TRUE(rig.logHas("Worship could not start: " + error));
    EXPECT_FALSE(c.worshipStarting().get());
    EXPECT_TRUE(rig.worship->starts.empty());
    // The failure concerns worship alone: the session goes on captioning.
    EXPECT_TRUE(c.isRunning());
    // The next toggle tries again.
    c.toggleWorship();
    // The failed load is not remembered as final, so a new toggle sets the flag and goes through
    // the load again.
    EXPECT_TRUE(c.worshipStarting().get());
    rig.executor.runUntilIdle();
    EXPECT_FALSE(c.worshipStarting().get());
}

// A crash watch that keeps every state it was given.
class KeptStates : public controller::CrashWatch {
public:
    // Arming and updating go into one list, so its length counts both and its last entry is the
    // newest state.
    void arm(CrashResume::State state) override { states.push_back(state); }
    void update(CrashResume::State state) override { states.push_back(state); }
    void disarm() override {}
    std::vector<CrashResume::State> states;
};

TEST(WorshipMode, TheCrashResumeStateRecordsWorshipModeAtOnce) {
    WorshipRig w;
    auto watch = std::make_shared<KeptStates>();
    // Set before the controller is made, so that the first state, from the session's start, is
    // caught as well.
    w.rig.services.crashWatch = watch;
    auto& c = w.running();
    ASSERT_EQ(watch->states.size(), 1u);  // armed at the start
    EXPECT_FALSE(watch->states.back().worshipOn);
    c.toggleWorship();
    w.rig.executor.advance(Seconds(2));
    w.rig.executor.runUntilIdle();
    // Turning worship on adds exactly one state, though the toggle, the load and the start are
    // separate steps.
    ASSERT_EQ(watch->states.size(), 2u);
    EXPECT_TRUE(watch->states.back().worshipOn);
    c.toggleWorship();
    // Checked right after the toggle with no run of the executor: the change is recorded within
    // the call.
    ASSERT_EQ(watch->states.size(), 3u);
    EXPECT_FALSE(watch->states.back().worshipOn);
}

}  // namespace
}  // namespace cantavo

namespace cantavo {
namespace {

// Hears nothing. The test below only asks whether this very object was passed on, so its answers
// do not matter.
class SilentDecoder : public WorshipDecoding {
public:
    WorshipDecode decode(const std::vector<float>&, const std::string&) override { return {}; }
};

// The standard engine steps in only when the enhanced one has no runtime and the standard model is
// present. A damaged model is reported as a failure even though the standard engine could listen.
TEST(WorshipMode, WithoutTheEnhancedEnginesRuntimeTheStandardEngineListens) {
    struct Case {
        const char* name;
        bool unavailable;
        bool standard;  // this computer has the standard engine's model
        bool starts;
    };
    const Case cases[] = {
        {"no runtime, the standard engine", true, true, true},
        {"no runtime, nor the standard engine's model", true, false, false},
        {"another failure", false, true, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        WorshipRig w;
        w.load->unavailable = k.unavailable;
        // Each case fails the load one way or the other, so a start can only come from the
        // standard engine.
        if (!k.unavailable) w.load->failure = "The model is damaged.";
        if (k.standard) w.rig.worship->standard = std::make_shared<SilentDecoder>();
        auto& c = w.running();
        c.toggleWorship();
        w.rig.executor.advance(Seconds(3));
        w.rig.executor.runUntilIdle();
        ASSERT_EQ(w.rig.worship->starts.size(), k.starts ? 1u : 0u);
        EXPECT_FALSE(c.worshipStarting().get());
        if (k.starts) {
            // Compares pointers: worship must get the rig's own standard decoder and not one built
            // around a pipeline.
            EXPECT_EQ(w.rig.worship->starts[0].decoder, w.rig.worship->standard);
            EXPECT_EQ(w.rig.worship->starts[0].engine, "Standard (PocketSphinx), English only");
        }
        // Start and error exclude each other: a case that falls back logs no failure, and the
        // others log exactly one.
        EXPECT_EQ(w.rig.logStarting("Worship could not start: ").size(), k.starts ? 0u : 1u);
    }
}

}  // namespace
}  // namespace cantavo
