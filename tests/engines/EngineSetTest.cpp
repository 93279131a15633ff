// The engine set on the fake clock: scripted loaders take their time and succeed or fail as a
// test says, a scripted pipeline records what it is handed, and every status text, state and name
// is checked as the operator would see it.
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "core/MainExecutor.h"
#include "engines/EngineLoader.h"
#include "engines/EngineSet.h"
#include "platform/speech/ModelHub.h"
#include "support/ScriptedRecognizer.h"

namespace cantavo {
namespace {

using State = EngineSetState;

// One answer of a scripted load: what it reports, how long it takes, how it ends.
struct Outcome {
    // A default outcome is a success that takes one second and reports nothing, so a test scripts
    // only the loads it wants to differ.
    double seconds = 1;
    std::vector<std::string> statuses;
    // Null means the load succeeds; play() rethrows anything else once the scripted time has
    // passed.
    std::exception_ptr error;
};

// Failures report no status texts. They take a second unless told otherwise; zero seconds makes a
// load fail without the clock having to move on.
Outcome fails(std::exception_ptr error, double seconds = 1) { return {seconds, {}, std::move(error)}; }
std::exception_ptr offline(Engine engine) { return std::make_exception_ptr(EngineLoader::Offline(engine)); }
// A plain Error is a final failure to the engine set: the engine ends up failed with this text and
// no retry is registered. Compare offline() and networkDropped(), after which the engine waits for
// the internet.
std::exception_ptr broken(std::string text) { return std::make_exception_ptr(Error(std::move(text))); }
// The second kind of failure that counts as being offline. It carries its own wording, which the
// base engines' error must then show unchanged.
std::exception_ptr networkDropped() {
    return std::make_exception_ptr(HubError("The connection to the model hub was lost.", 0, true));
}

// What the pipeline was told, in order.
class ScriptedPipeline : public EnginePipeline {
public:
    // Holds a reference to the test's log, so pipeline lines interleave with loader and status
    // lines in the order they happened. The log must outlive the pipeline.
    explicit ScriptedPipeline(std::vector<std::string>& log) : log_(log) {}
    void setRecognizer(std::shared_ptr<Recognizer> recognizer) override {
        // at() throws for a recognizer that has no name in the map, so a null or unexpected one
        // makes the test fail instead of being logged as something harmless.
        log_.push_back("pipeline: recognizer " + names.at(recognizer.get()));
    }
    // Neither install method is a coroutine itself; each passes the name by value into install(),
    // whose frame keeps it after the engine argument is gone.
    Task<void> installAdvanced(LLMEngine engine) override { return install("advanced", engine.name); }
    Task<void> installHighPerformance(LLMEngine engine) override { return install("high performance", engine.name); }
    void select(TranslationEngine engine) override {
        log_.push_back("pipeline: select " + std::string(rawValue(engine)));
    }

    // Keyed by address: the two scripted recognizers are told apart by identity alone. The
    // fixture's constructor fills it.
    std::map<const Recognizer*, std::string> names;

private:
    // The strings are taken by value because the coroutine suspends before it uses them. The log
    // line appears when the installation ends, half a second after it began, so a model loaded in
    // 3 seconds serves after 3.5.
    Task<void> install(std::string slot, std::string name) {
        co_await sleepFor(Seconds(0.5));  // the warm-up generation
        log_.push_back("pipeline: " + slot + " " + name);
    }
    std::vector<std::string>& log_;
};

class EngineSetTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the connection and the engine set go before the
    // pipeline, the log and this executor, which they use. The pipeline's initializer also needs
    // the log to be declared ahead of it.
    ManualExecutor executor;
    std::vector<std::string> log;
    std::map<std::string, std::deque<Outcome>> scripts;  // per loader; the last outcome repeats
    // Holds the retries the engine set registered. They run when comeBackOnline() posts them, so a
    // test decides when the network returns.
    std::vector<std::function<void()>> onlineActions;
    // Two levels, because two things can be absent. The outer one is empty until the base loader
    // is called; the inner one is empty when it was called without an advanced model. After a call
    // with T2 both are set.
    std::optional<std::optional<std::string>> advancedHandedToBase;
    std::shared_ptr<ScriptedPipeline> pipeline = std::make_shared<ScriptedPipeline>(log);
    std::shared_ptr<Recognizer> standard =
        std::make_shared<testing::ScriptedRecognizer>(std::vector<testing::ScriptedUtterance>{}, true);
    std::shared_ptr<Recognizer> enhanced =
        std::make_shared<testing::ScriptedRecognizer>(std::vector<testing::ScriptedUtterance>{}, false);
    // Read by make(), so it takes effect on the next engine set built, not on one that exists.
    bool withFilesFetch = true;
    std::optional<bool> enhancedOnGPU = false;  // where the loader says the enhanced engine's last load ran
    std::shared_ptr<EngineSet> set;

    EngineSetTest() { pipeline->names = {{standard.get(), "S1"}, {enhanced.get(), "S2"}}; }

    Outcome next(const std::string& loader) {
        // A loader without a script gets an empty queue here and then the default outcome, a
        // success after one second.
        auto& queue = scripts[loader];
        Outcome outcome = queue.empty() ? Outcome{} : queue.front();
        // The last outcome stays in the queue. With {failure, success} the first load fails, the
        // second succeeds and so does every later one.
        if (queue.size() > 1) queue.pop_front();
        return outcome;
    }

    // Reports its texts, takes its time on the fake clock, then ends as scripted.
    Task<void> play(std::string loader, EngineSet::Status status) {
        // The outcome is taken when the load starts, so scripted outcomes are used up in the order
        // the loads begin, whatever order they end in.
        Outcome outcome = next(loader);
        log.push_back("load " + loader);
        // All texts are reported at the start, before any time passes. A test therefore sees the
        // last one as soon as load() returns, while the load still has its seconds to run.
        for (const auto& text : outcome.statuses) status(text);
        co_await sleepFor(Seconds(outcome.seconds));
        if (outcome.error) {
            // Logged before the exception leaves, so this line comes ahead of whatever the engine
            // set logs about the failure.
            log.push_back("failed " + loader);
            std::rethrow_exception(outcome.error);
        }
    }
    Task<EngineSet::Base> loadBase(std::optional<LLMEngine> advanced, EngineSet::Status status) {
        // The conditional yields an optional string, and assigning that fills the outer level even
        // when no model was handed over. Assigning nullopt directly would empty the outer level
        // and read as "never called".
        advancedHandedToBase = advanced ? std::optional<std::string>(advanced->name) : std::nullopt;
        co_await play("base", std::move(status));
        // Every base load returns the same pipeline and recognizer, so tests can compare pointers,
        // and a retry keeps writing to the same log.
        co_return EngineSet::Base{pipeline, standard};
    }
    Task<LLMEngine> loadModel(std::string loader, std::string name, EngineSet::Status status) {
        co_await play(loader, std::move(status));
        // The name is what tests recognize a model by: it comes back in the pipeline's install
        // line and in advancedHandedToBase.
        co_return LLMEngine{name, nullptr};
    }
    Task<std::shared_ptr<Recognizer>> loadEnhanced(EngineSet::Status status) {
        co_await play("enhanced", std::move(status));
        co_return enhanced;
    }

    // Builds a new engine set over the current scripts and replaces the previous one. The tests
    // that loop over cases call it once per case, while the log, scripts and saved retries carry
    // over unless the test clears them.
    void make(TranslationEngine translation, SpeechEngine speech, bool supported = true) {
        EngineSet::Loaders loaders;
        loaders.base = [this](std::optional<LLMEngine> advanced, EngineSet::Status status) {
            return loadBase(std::move(advanced), std::move(status));
        };
        loaders.advanced = [this](EngineSet::Status status) { return loadModel("advanced", "T2", std::move(status)); };
        loaders.highPerformance = [this](EngineSet::Status status) {
            return loadModel("highPerformance", "T3", std::move(status));
        };
        loaders.enhancedSpeech = [this](EngineSet::Status status) { return loadEnhanced(std::move(status)); };
        // Without the flag this loader stays an empty function.
        if (withFilesFetch)
            loaders.highPerformanceFiles = [this](EngineSet::Status status) {
                return play("files", std::move(status));
            };
        // Records the retry instead of running it. The log line lets tests count registrations,
        // since several offline failures must share one.
        loaders.whenOnline = [this](std::function<void()> action) {
            log.push_back("retry registered");
            onlineActions.push_back(std::move(action));
        };
        loaders.offline = [this](std::exception_ptr) { log.push_back("offline reported"); };
        // Asked through the fixture, so a test can change the answer after the engine has loaded
        // and see the name follow.
        loaders.enhancedOnGPU = [this] { return enhancedOnGPU; };
        // The suffix shows what the load timer made of the status texts. The expected logs carry
        // it for loads that reported a "Downloading" text and not for one that reported
        // "Preparing".
        loaders.loaded = [this](const std::string& name, const LoadTimer& timer) {
            log.push_back("loaded " + name + (timer.downloaded() ? " (downloaded)" : ""));
        };
        set = EngineSet::make(executor, translation, speech, supported, std::move(loaders));
        // Status and progress share one log under different prefixes, so their order relative to
        // each other and to the loads is checked too.
        set->setOnStatus(
            [this](const std::optional<std::string>& text) { log.push_back("status: " + text.value_or("none")); });
        // The base load's progress line, as the main window shows it.
        progress = set->progressChanged().connect(
            [this](const std::optional<std::string>& text) { log.push_back("progress: " + text.value_or("none")); });
    }

    // Starts the load and runs what is ready without moving the clock. A load with time left is
    // still under way when this returns; executor.advance() finishes it.
    void load() {
        spawn(executor, set->load());
        executor.runUntilIdle();
    }
    void comeBackOnline() {
        // The actions are copied, not removed, so a second call posts them again. That is how a
        // test shows that a repeated return online does nothing.
        for (auto& action : onlineActions) executor.post(action);
        executor.runUntilIdle();
    }
    // Empties the log as it returns it, so each comparison covers just what happened since the one
    // before.
    std::vector<std::string> takeLog() { return std::exchange(log, {}); }

    Connection progress;
};

using Lines = std::vector<std::string>;

TEST_F(EngineSetTest, StandardChoicesLoadOnlyTheBaseEngines) {
    scripts["base"] = {
        {2, {"Loading the speech recognition engine\u2026", "Downloading the translation engine\u2026 40%"}, nullptr}};
    make(TranslationEngine::standard, SpeechEngine::standard);
    EXPECT_FALSE(set->settled());
    load();
    EXPECT_EQ(set->base(), State::loading());
    // Both texts have been reported by now; the progress shows the latest.
    EXPECT_EQ(set->progress(), "Downloading the translation engine\u2026 40%");
    // Exactly the scripted two seconds, enough for the base load to end.
    executor.advance(Seconds(2));
    EXPECT_EQ(takeLog(),
              (Lines{"progress: Starting\u2026", "load base", "progress: Loading the speech recognition engine\u2026",
                     "progress: Downloading the translation engine\u2026 40%", "progress: none",
                     "loaded standard (downloaded)", "status: none"}));
    EXPECT_EQ(set->base(), State::ready());
    EXPECT_EQ(set->pipeline(), pipeline);
    EXPECT_EQ(set->standardSpeech(), standard);
    EXPECT_TRUE(set->settled());
    EXPECT_EQ(set->effectiveTranslation(), TranslationEngine::standard);
    EXPECT_EQ(set->translationName(), "Standard (T1)");
    EXPECT_EQ(set->speechName(), "Standard (S1)");
    // The expected value needs its outer level: the base loader was called, but without a model. A
    // bare empty optional string would match "never called" instead.
    EXPECT_EQ(advancedHandedToBase, std::make_optional(std::optional<std::string>()));
    // Loading again does nothing once the base engines are up.
    load();
    // Longer than the scripted load takes, so a second one would have left lines in the log.
    executor.advance(Seconds(5));
    EXPECT_TRUE(takeLog().empty());
}

// load() is called three times: at the start, during the load and after its failure. The single
// "load base" line proves that the last two did nothing.
TEST_F(EngineSetTest, LoadReturnsAtOnceWhileLoadingAndAfterAFinalFailure) {
    scripts["base"] = {fails(broken("The speech recognition engine cannot run on this computer."))};
    make(TranslationEngine::standard, SpeechEngine::standard);
    load();
    load();  // while the first load runs
    executor.advance(Seconds(1));
    EXPECT_EQ(set->base(), State::failed("The speech recognition engine cannot run on this computer."));
    EXPECT_EQ(set->baseError(), "The speech recognition engine cannot run on this computer.");
    EXPECT_EQ(set->progress(), std::nullopt);
    load();
    executor.advance(Seconds(1));
    auto lines = takeLog();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "load base"), 1);
    // A final failure says nothing on the status line and waits for no network.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.starts_with("status:"); }), 0);
    EXPECT_TRUE(onlineActions.empty());
    EXPECT_FALSE(set->settled());
}

TEST_F(EngineSetTest, AdvancedModelOfflineAtLaunchWaitsAndLoadsWhenBackOnline) {
    // The first attempt fails in no time, the second succeeds after three seconds. The base
    // engines are not scripted and take their default second, which the first advance covers.
    scripts["advanced"] = {fails(offline(Engine::advancedTranslation), 0),
                           {3, {"Downloading the advanced translation engine\u2026 10%"}, nullptr}};
    make(TranslationEngine::advanced, SpeechEngine::standard);
    load();
    executor.advance(Seconds(1));
    const std::string waiting =
        "Downloading the advanced translation engine needs an internet connection. It will download when this computer "
        "is online.";
    EXPECT_EQ(takeLog(),
              (Lines{"progress: Starting\u2026", "load advanced", "failed advanced", "offline reported",
                     "status: " + waiting, "retry registered", "load base", "progress: none", "loaded standard"}));
    // The base engines loaded after the failed attempt and so were handed no advanced model.
    EXPECT_EQ(advancedHandedToBase, std::make_optional(std::optional<std::string>()));
    EXPECT_EQ(set->advanced(), State::waitingForInternet());
    EXPECT_EQ(set->effectiveTranslation(), TranslationEngine::standard);
    EXPECT_EQ(set->translationName(), "Advanced (T2), waiting for the internet: Standard meanwhile");
    // Waiting for the internet counts as settled: nothing is loading at the moment and Standard
    // translates.
    EXPECT_TRUE(set->settled());

    comeBackOnline();
    EXPECT_EQ(set->advanced(), State::loading());
    EXPECT_EQ(set->translationName(), "Advanced (T2), still loading: Standard meanwhile");
    // Three seconds of loading plus half a second of warm-up, so the model serves after 3.5 of
    // these 4 seconds. "Preparing" appears between the two, and the load time is logged after the
    // installation.
    executor.advance(Seconds(4));
    EXPECT_EQ(takeLog(), (Lines{"status: Loading the advanced translation engine; Standard translates meanwhile\u2026",
                                "load advanced", "status: Downloading the advanced translation engine\u2026 10%",
                                "status: Preparing the advanced translation engine\u2026", "pipeline: advanced T2",
                                "loaded advanced (downloaded)", "status: none"}));
    EXPECT_EQ(set->advanced(), State::ready());
    EXPECT_EQ(set->effectiveTranslation(), TranslationEngine::advanced);
    EXPECT_EQ(set->translationName(), "Advanced (T2)");
}

TEST_F(EngineSetTest, HighPerformanceFetchesFilesFirstLoadsAdvancedAheadAndWaitsForTheFetch) {
    // The fetch is made far longer than the other loads: the advanced model takes the first second
    // and the base engines the next, which leaves the fetch running alone from 2 to 10 seconds.
    scripts["files"] = {{10, {"Downloading the high performance translation engine\u2026 5%"}, nullptr}};
    make(TranslationEngine::highPerformance, SpeechEngine::standard);
    load();
    executor.advance(Seconds(2));
    // The fetch began before the advanced model; its text stays off the status line for now.
    EXPECT_EQ(takeLog(), (Lines{"progress: Starting\u2026", "load files", "load advanced", "load base",
                                "progress: none", "loaded standard", "status: none"}));
    // The advanced model was ready first and went in with the base load, which is why the log
    // above has no "pipeline: advanced T2" line.
    EXPECT_EQ(advancedHandedToBase, std::optional<std::string>("T2"));
    EXPECT_EQ(set->advanced(), State::ready());
    EXPECT_EQ(set->highPerformance(), State::loading());
    EXPECT_EQ(set->translationName(), "High performance (T3), still loading: Advanced meanwhile");
    EXPECT_EQ(set->effectiveTranslation(), TranslationEngine::advanced);
    EXPECT_FALSE(set->settled());
    executor.advance(Seconds(8));  // the fetch ends; then the model loads
    EXPECT_EQ(takeLog(), (Lines{"load highPerformance"}));
    // The model loads from 10 to 11 seconds and warms up until 11.5; the clock now stands at 12.
    executor.advance(Seconds(2));
    EXPECT_EQ(takeLog(), (Lines{"status: Preparing the high performance translation engine\u2026",
                                "pipeline: high performance T3", "loaded highPerformance", "status: none"}));
    EXPECT_EQ(set->effectiveTranslation(), TranslationEngine::highPerformance);
    EXPECT_EQ(set->translationName(), "High performance (T3)");
    EXPECT_TRUE(set->settled());
}

// The session controller passes whether this computer's memory (48 GB or more) runs the
// high-performance tier.
TEST_F(EngineSetTest, HighPerformanceLoadsOnlyWhereTheMemorySupportsIt) {
    struct Case {
        bool supported;
        Lines loads;
        TranslationEngine effective;
        std::string name;
    };
    const std::vector<Case> cases = {
        {true,
         {"load files", "load advanced", "load base", "load highPerformance"},
         TranslationEngine::highPerformance,
         "High performance (T3)"},
        {false,
         {"load advanced", "load base"},
         TranslationEngine::advanced,
         "High performance (T3), still loading: Advanced meanwhile"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.supported);
        // The fixture is shared by both cases, so the lines of the first must not be counted in
        // the second.
        log.clear();
        make(TranslationEngine::highPerformance, SpeechEngine::standard, c.supported);
        load();
        // Far more than the chain of one-second loads needs, so a load missing from the log never
        // started.
        executor.advance(Seconds(20));
        Lines loads;
        for (const auto& line : log) {
            // The space after "load" keeps out the "loaded ..." lines.
            if (line.starts_with("load ")) loads.push_back(line);
        }
        EXPECT_EQ(loads, c.loads);
        EXPECT_EQ(set->effectiveTranslation(), c.effective);
        EXPECT_EQ(set->translationName(), c.name);
        // Holds in both cases, also where the name keeps its "still loading" suffix.
        EXPECT_TRUE(set->settled());
    }
}

TEST_F(EngineSetTest, AFailedAdvancedModelLeavesStandardTranslatingAndSettles) {
    // The test asks for the high performance engine, yet the advanced one beneath it fails. That
    // failure has to reach the name and the engine in use.
    scripts["advanced"] = {fails(broken("its weights are damaged"))};
    make(TranslationEngine::highPerformance, SpeechEngine::standard);
    load();
    executor.advance(Seconds(20));
    Lines lines = takeLog();
    EXPECT_NE(
        std::find(
            lines.begin(), lines.end(),
            "status: The advanced translation engine is unavailable, using the standard one: its weights are damaged"),
        lines.end());
    // The base engines load without it; the high-performance model never loads without the advanced one.
    EXPECT_EQ(set->base(), State::ready());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "load highPerformance"), 0);
    EXPECT_EQ(set->advanced(), State::failed("its weights are damaged"));
    EXPECT_EQ(set->translationName(), "High performance (T3), unavailable: Standard instead");
    EXPECT_EQ(set->effectiveTranslation(), TranslationEngine::standard);
    EXPECT_TRUE(set->settled());
    // A failed engine never loads again, whatever the choices do.
    set->setTranslation(TranslationEngine::advanced);
    executor.advance(Seconds(5));
    // The pipeline is told of the new choice even though that engine has failed. The absence of a
    // "load advanced" line shows that no second attempt was made.
    EXPECT_EQ(takeLog(), (Lines{"pipeline: select advanced"}));
}

TEST_F(EngineSetTest, AFailedHighPerformanceModelFallsBackToTheAdvancedOne) {
    scripts["highPerformance"] = {fails(std::make_exception_ptr(Error("its files could not be loaded (bad shard)")))};
    make(TranslationEngine::highPerformance, SpeechEngine::standard);
    load();
    executor.advance(Seconds(20));
    Lines lines = takeLog();
    // The failure must be the last line: no "status: none" may follow and wipe it before the
    // operator can read it.
    EXPECT_EQ(lines.back(),
              "status: The high performance translation engine is unavailable; the advanced one translates: "
              "its files could not be loaded (bad shard)");
    EXPECT_EQ(set->effectiveTranslation(), TranslationEngine::advanced);
    EXPECT_EQ(set->translationName(), "High performance (T3), unavailable: Advanced instead");
}

TEST_F(EngineSetTest, EnhancedSpeechReplacesTheStandardRecognizerWhenReadyAndFallsBackWhenItFails) {
    scripts["enhanced"] = {{5, {"Preparing the enhanced speech recognition engine\u2026"}, nullptr}};
    make(TranslationEngine::standard, SpeechEngine::whisper);
    load();
    // The base engines are ready after this second, and the enhanced load, which follows them, has
    // just begun. It runs from second 1 to second 6.
    executor.advance(Seconds(1));
    EXPECT_EQ(set->enhancedSpeech(), State::loading());
    EXPECT_EQ(set->speechName(), "Enhanced (S2), still loading: Standard meanwhile");
    EXPECT_FALSE(set->settled());
    // Away and back while it loads: the standard recognizer stays, nothing loads twice.
    set->setSpeech(SpeechEngine::standard);
    // Returning to the enhanced engine while it loads sends nothing to the pipeline. The one S1
    // line below comes from the switch away, and S2 follows when the load ends.
    set->setSpeech(SpeechEngine::whisper);
    executor.advance(Seconds(5));
    EXPECT_EQ(takeLog(),
              (Lines{"progress: Starting\u2026", "load base", "progress: none", "loaded standard", "status: none",
                     "load enhanced", "status: Preparing the enhanced speech recognition engine\u2026",
                     "pipeline: recognizer S1", "pipeline: recognizer S2", "loaded whisper", "status: none"}));
    EXPECT_EQ(set->effectiveSpeech(), SpeechEngine::whisper);
    EXPECT_EQ(set->speechName(), "Enhanced (S2)");
    enhancedOnGPU = true;
    EXPECT_EQ(set->speechName(), "Enhanced (S2), on the GPU (test)");

    // Its health watch stops it: the standard recognizer comes back, once.
    EXPECT_TRUE(set->stopEnhancedSpeech());
    // Stopping it again returns false and must not hand the pipeline the standard recognizer a
    // second time; the log below holds a single line.
    EXPECT_FALSE(set->stopEnhancedSpeech());
    EXPECT_EQ(takeLog(), (Lines{"pipeline: recognizer S1"}));
    EXPECT_EQ(set->enhancedSpeech(), State::failed("The enhanced speech recognition engine stopped for this launch"));
    EXPECT_EQ(set->speechName(), "Enhanced (S2), unavailable: Standard instead");
}

TEST_F(EngineSetTest, AnEnhancedEngineThatFailsToLoadSaysWhyAndIsNotLoadedAgain) {
    scripts["enhanced"] = {fails(broken("The model folder is incomplete."))};
    make(TranslationEngine::standard, SpeechEngine::whisper);
    load();
    executor.advance(Seconds(3));
    Lines lines = takeLog();
    // Taking the last two lines fixes the order as well: the reason is shown first, then the
    // standard recognizer goes back into the pipeline.
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"status: The enhanced speech recognition engine is unavailable: The model folder is incomplete.",
                     "pipeline: recognizer S1"}));
    set->setSpeech(SpeechEngine::standard);
    set->setSpeech(SpeechEngine::whisper);
    executor.advance(Seconds(3));
    // Both switches end at the standard recognizer, since the failed engine cannot serve, and
    // there is no second "load enhanced" line.
    EXPECT_EQ(takeLog(), (Lines{"pipeline: recognizer S1", "pipeline: recognizer S1"}));
    EXPECT_TRUE(set->settled());
}

// An engine no runtime here can run is named once in its status line: the reason follows the
// engine set's own words without naming the engine again.
TEST_F(EngineSetTest, AnEngineNoRuntimeRunsIsNamedOnceInItsStatusLine) {
    struct Case {
        const char* script;
        Engine engine;
        TranslationEngine translation;
        SpeechEngine speech;
        std::string status;
    };
    const std::vector<Case> cases{
        {"enhanced", Engine::whisperSpeech, TranslationEngine::standard, SpeechEngine::whisper,
         "status: The enhanced speech recognition engine is unavailable: no runtime here can run its model."},
        {"advanced", Engine::advancedTranslation, TranslationEngine::advanced, SpeechEngine::standard,
         "status: The advanced translation engine is unavailable, using the standard one: no runtime here can run "
         "its model."},
        {"highPerformance", Engine::highPerformanceTranslation, TranslationEngine::highPerformance,
         SpeechEngine::standard,
         "status: The high performance translation engine is unavailable; the advanced one translates: no runtime "
         "here can run its model."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // The last outcome of a script repeats, so without this the failure of one case would
        // carry over into the next.
        scripts.clear();
        scripts[c.script] = {fails(std::make_exception_ptr(EngineLoader::Unavailable(c.engine)))};
        make(c.translation, c.speech);
        load();
        executor.advance(Seconds(20));
        const Lines lines = takeLog();
        // Searches the whole log because the line's position differs between the cases, and prints
        // the log if it is not found.
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.status), lines.end()) << ::testing::PrintToString(lines);
    }
}

TEST_F(EngineSetTest, AnEnhancedEngineStoppedWhileItLoadsStaysStopped) {
    scripts["enhanced"] = {{5, {}, nullptr}};
    make(TranslationEngine::standard, SpeechEngine::whisper);
    load();
    // The base engines load in the first second, so the enhanced load runs from second 1 to second
    // 6 and is stopped at 2.
    executor.advance(Seconds(2));
    takeLog();
    EXPECT_TRUE(set->stopEnhancedSpeech());
    // Moves on to second 7, past the end of the stopped load, to show that its late result is
    // dropped.
    executor.advance(Seconds(5));
    EXPECT_EQ(set->enhancedSpeech(), State::failed("The enhanced speech recognition engine stopped for this launch"));
    EXPECT_EQ(set->enhancedRecognizer(), nullptr);
    // The discarded load logs no load time and leaves the status line (the restart notice) alone.
    EXPECT_EQ(takeLog(), (Lines{"pipeline: recognizer S1"}));
    EXPECT_TRUE(set->settled());
}

TEST_F(EngineSetTest, BaseEnginesOfflineWaitAndReloadWithTheWaitingAdvancedModelWhenBackOnline) {
    // The empty braces are a default outcome: both engines fail once for want of the network and
    // succeed on the retry.
    scripts["advanced"] = {fails(offline(Engine::advancedTranslation), 0), {}};
    scripts["base"] = {fails(networkDropped()), {}};
    make(TranslationEngine::advanced, SpeechEngine::standard);
    load();
    executor.advance(Seconds(2));
    EXPECT_EQ(set->base(), State::waitingForInternet());
    // The error text stays available while the base engines wait, although the status line does
    // not show it.
    EXPECT_EQ(set->baseError(), "The connection to the model hub was lost.");
    EXPECT_EQ(set->advanced(), State::waitingForInternet());
    Lines lines = takeLog();
    // Two failures for want of the network register the retry once; the base failure is silent.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "retry registered"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "offline reported"), 2);
    EXPECT_EQ(lines.back(), "progress: none");

    comeBackOnline();
    executor.advance(Seconds(5));
    // The waiting advanced model loads ahead of the base engines and goes into the pipeline with them.
    EXPECT_EQ(takeLog(), (Lines{"progress: Starting\u2026", "load advanced", "load base", "progress: none",
                                "loaded standard", "status: none"}));
    EXPECT_EQ(advancedHandedToBase, std::optional<std::string>("T2"));
    EXPECT_EQ(set->base(), State::ready());
    EXPECT_EQ(set->baseError(), std::nullopt);
    EXPECT_EQ(set->effectiveTranslation(), TranslationEngine::advanced);
    // A second return online finds nothing waiting.
    comeBackOnline();
    // The saved retry was posted a second time and ran, but everything had loaded by then.
    executor.advance(Seconds(5));
    EXPECT_TRUE(takeLog().empty());
}

TEST_F(EngineSetTest, ABaseRetryKeepsTheAdvancedModelLoadedBeforeIt) {
    scripts["base"] = {fails(offline(Engine::translation)), {}};
    make(TranslationEngine::advanced, SpeechEngine::standard);
    load();
    executor.advance(Seconds(3));
    EXPECT_EQ(set->advanced(), State::ready());
    EXPECT_EQ(set->baseError(),
              "Downloading the translation engine needs an internet connection. It will download when this computer is "
              "online.");
    // Cleared so that the check below can be met by the retry alone and not by the value left from
    // the first base load.
    advancedHandedToBase.reset();
    comeBackOnline();
    executor.advance(Seconds(3));
    // The advanced model that loaded before the failed attempt is handed over again.
    EXPECT_EQ(advancedHandedToBase, std::optional<std::string>("T2"));
    EXPECT_EQ(set->effectiveTranslation(), TranslationEngine::advanced);
}

TEST_F(EngineSetTest, AChoiceMadeBeforeTheBaseEnginesAreReadyLoadsOnceTheyAre) {
    scripts["base"] = {{3, {}, nullptr}};
    make(TranslationEngine::standard, SpeechEngine::standard);
    load();
    set->setTranslation(TranslationEngine::standard);  // the same value: nothing
    // There is no pipeline yet to tell and nothing to translate with, so the choice is just
    // remembered until the base load ends at 3 seconds.
    set->setTranslation(TranslationEngine::advanced);
    executor.advance(Seconds(1));
    Lines lines = takeLog();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "load advanced"), 0);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.starts_with("pipeline"); }), 0);
    executor.advance(Seconds(2));
    lines = takeLog();
    // At second 3 the base load ends and the advanced one starts in the same advance. The first
    // four lines show that order.
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 4),
              (Lines{"progress: none", "loaded standard",
                     "status: Loading the advanced translation engine; Standard translates meanwhile\u2026",
                     "load advanced"}));
    // The base load leaves the status line to the advanced load that is under way.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "status: none"), 0);
    // The advanced model needs one second to load and half a second to warm up, so it serves at
    // 4.5 seconds, before the clock reaches 5.
    executor.advance(Seconds(2));
    EXPECT_EQ(set->effectiveTranslation(), TranslationEngine::advanced);
    set->setTranslation(TranslationEngine::standard);
    EXPECT_EQ(takeLog().back(), "pipeline: select standard");
    EXPECT_EQ(set->effectiveTranslation(), TranslationEngine::standard);
}

TEST_F(EngineSetTest, StatusTextsFromOtherThreadsReachTheMainExecutorOnlyWhileTheirLoadRuns) {
    std::thread::id mainThread;
    std::vector<std::thread::id> shownOn;
    make(TranslationEngine::standard, SpeechEngine::standard);
    EngineSet::Loaders loaders;
    // Keeps the status callback beyond the load that owned it, so the test can call it once that
    // load is over.
    std::shared_ptr<EngineSet::Status> captured = std::make_shared<EngineSet::Status>();
    scripts["base"] = {{2, {}, nullptr}};
    // The loader hands its status callback to a thread of its own, as a downloader does.
    auto base = [&](std::optional<LLMEngine>, EngineSet::Status status) -> Task<EngineSet::Base> {
        // The main thread is blocked in join() until the callback returns, so a callback that
        // waited for the main executor would hang here. Joining also fixes the order: the text is
        // reported before the load continues.
        std::thread([status] { status("Downloading the translation engine\u2026 12%"); }).join();
        co_await sleepFor(Seconds(1));
        *captured = status;
        co_return EngineSet::Base{pipeline, standard};
    };
    // A coroutine lambda keeps its captures in the closure and not in the coroutine's frame, so
    // the closure must outlive the load.
    loaders.base = base;
    loaders.whenOnline = [](std::function<void()>) {};
    loaders.offline = [](std::exception_ptr) {};
    loaders.loaded = [](const std::string&, const LoadTimer&) {};
    set = EngineSet::make(executor, TranslationEngine::standard, SpeechEngine::standard, false, loaders);
    Connection c = set->progressChanged().connect(
        [&](const std::optional<std::string>& text) { log.push_back("progress: " + text.value_or("none")); });
    load();
    executor.advance(Seconds(2));
    (*captured)("Downloading the translation engine\u2026 99%");  // too late: the load is over
    // Gives a late text the chance to arrive if it was posted. Without this run its absence from
    // the log would prove nothing.
    executor.runUntilIdle();
    EXPECT_EQ(takeLog(), (Lines{"progress: Starting\u2026", "progress: Downloading the translation engine\u2026 12%",
                                "progress: none"}));
}

// Covers each state a name can be built from. An engine that is not needed yet reads like one that
// is loading, a ready one adds nothing, and the text of a failure stays out of the name.
TEST_F(EngineSetTest, SuffixesSayWhatServesMeanwhile) {
    // clang-format off
    const std::vector<std::pair<State, std::string>> cases = {
        {State::notNeeded(), ", still loading: Standard meanwhile"},
        {State::loading(), ", still loading: Standard meanwhile"},
        {State::waitingForInternet(), ", waiting for the internet: Standard meanwhile"},
        {State::ready(), ""},
        {State::failed("the text is not part of the name"), ", unavailable: Standard instead"},
    };
    // clang-format on
    for (const auto& [state, suffix] : cases) EXPECT_EQ(EngineSet::suffix(state, "Standard"), suffix);
}

TEST_F(EngineSetTest, AFailedFilesFetchIsSilentAndTheModelLoadsAnyway) {
    // The same dropped connection that makes the base engines wait and register a retry. For the
    // files fetch it must do neither, because the model's own load follows and can still succeed.
    scripts["files"] = {fails(networkDropped(), 1)};
    make(TranslationEngine::highPerformance, SpeechEngine::standard);
    load();
    // The fetch fails after one second; the remaining time is ample for the three model loads and
    // the warm-up.
    executor.advance(Seconds(10));
    Lines lines = takeLog();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "offline reported"), 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "retry registered"), 0);
    EXPECT_EQ(set->highPerformance(), State::ready());
}

}  // namespace
}  // namespace cantavo
