// The controller's engines: the tier a choice may set, the engine lines of the session log, every
// event the caption pipeline reports, and the enhanced speech engine stopping for the launch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ControllerRig.h"
#include "engines/EngineLoader.h"
#include "scripture/BibleQueue.h"

namespace cantavo {
namespace {

using testing::ControllerRig;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Wraps a value as the pipeline would send it. Run 0 is the one a controller without a session
// accepts; another number marks the event as coming from a different run.
PipelineEvent event(decltype(PipelineEvent::value) value, std::uint64_t run = 0) {
    PipelineEvent e{std::move(value)};
    e.run = run;
    return e;
}

// Each refusal has a partner with more memory that is taken: advanced is refused at 12 GB and
// taken at 16, highPerformance refused at 32 and taken at 64.
TEST(ControllerEnginesTest, ATierTheMemoryRefusesIsIgnoredAndStoresNothing) {
    struct Case {
        int memory;
        TranslationEngine chosen;
        bool taken;
    };
    const Case cases[] = {
        {32, TranslationEngine::highPerformance, false}, {12, TranslationEngine::advanced, false},
        {16, TranslationEngine::advanced, true},         {64, TranslationEngine::highPerformance, true},
        {8, TranslationEngine::standard, true},
    };
    for (const auto& c : cases) {
        ControllerRig::Options options;
        options.memoryGB = c.memory;
        ControllerRig rig(std::move(options));
        // Starts from a known tier, so a refused choice shows as "standard" both in the controller
        // and in the settings.
        rig.settings->setString("translationEngine", "standard");
        auto& controller = rig.make();
        controller.setTranslationEngine(c.chosen);
        EXPECT_EQ(controller.translationEngine(), c.taken ? c.chosen : TranslationEngine::standard) << c.memory;
        EXPECT_EQ(rig.settings->string("translationEngine"),
                  std::optional<std::string>(c.taken ? std::string(rawValue(c.chosen)) : "standard"));
    }
}

// A saved tier too big for the memory drops to the best one that fits: highPerformance becomes
// advanced at 32 GB and standard at 12. With nothing saved, 64 GB gives advanced, so
// highPerformance comes only by choice.
TEST(ControllerEnginesTest, TheLaunchTierIsTheSavedOneTheMemoryAllows) {
    struct Case {
        int memory;
        std::optional<std::string> saved;
        TranslationEngine expected;
    };
    const Case cases[] = {
        {32, "highPerformance", TranslationEngine::advanced},
        {12, "highPerformance", TranslationEngine::standard},
        {64, std::nullopt, TranslationEngine::advanced},
        {8, std::nullopt, TranslationEngine::standard},
    };
    for (const auto& c : cases) {
        ControllerRig::Options options;
        options.memoryGB = c.memory;
        ControllerRig rig(std::move(options));
        // Must be stored before rig.make(), because the controller picks its tier while it is
        // built.
        if (c.saved) rig.settings->setString("translationEngine", *c.saved);
        EXPECT_EQ(rig.make().translationEngine(), c.expected) << c.memory;
    }
}

// The advanced engine fails to load here: choosing it while captions run says so; with no session
// nothing is written.
TEST(ControllerEnginesTest, EngineChangesAreWrittenOnlyWhileASessionRuns) {
    ControllerRig rig;
    rig.settings->setString("translationEngine", "standard");
    auto& c = rig.make();
    rig.loadEngines();
    c.setTranslationEngine(TranslationEngine::advanced);
    // Lets the load of the advanced engine run and fail before the tier is set back, so the later
    // choice meets an engine that has already failed.
    rig.executor.runUntilIdle();
    c.setTranslationEngine(TranslationEngine::standard);
    EXPECT_THAT(rig.logStarting("Translation engine:"), IsEmpty());
    EXPECT_TRUE(rig.settings->string("translationEngine") == std::optional<std::string>("standard"));

    c.start(false);
    ASSERT_TRUE(c.isRunning());
    // The session began on T1; a chosen tier that has already failed leaves T1 in use: no change.
    c.setTranslationEngine(TranslationEngine::advanced);
    rig.executor.runUntilIdle();
    EXPECT_THAT(rig.logStarting("Translation engine:"), IsEmpty());
    // The choice stands although its engine failed, and this state tells so; captions go on with
    // T1.
    EXPECT_EQ(c.chosenTranslationState().kind, EngineSet::State::Kind::failed);
}

TEST(ControllerEnginesTest, EachFinishedLoadIsAUsageEvent) {
    ControllerRig::Options options;
    // Lets the advanced engine load, which takes 5 s on the fake clock. Without it the load fails.
    options.advancedLoads = true;
    ControllerRig rig(std::move(options));
    std::vector<LoadEvent> loads;
    rig.adjust = [&loads](CantavoViewModel::Context& context) {
        context.loadUsage = [&loads](LoadEvent load) { loads.push_back(std::move(load)); };
    };
    rig.settings->setString("translationEngine", "standard");
    auto& c = rig.make();
    // Finishes the load of the standard engine, which is the first of the two events.
    rig.loadEngines();
    c.setTranslationEngine(TranslationEngine::advanced);
    rig.executor.advance(Seconds(5));
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0].engine, "standard");
    EXPECT_EQ(loads[1].engine, "advanced");
    // The time from the choice to the end of the load on the fake clock, so it equals the advance
    // above exactly.
    EXPECT_EQ(loads[1].seconds, 5.0);
    EXPECT_EQ(loads[1].type, "load");
}

// Runs the same load without and with a session. Both write the "Loaded" lines; only the session
// writes the change of engine.
TEST(ControllerEnginesTest, AnEngineThatBecomesReadyDuringASessionIsWritten) {
    for (bool running : {false, true}) {
        ControllerRig::Options options;
        options.advancedLoads = true;
        ControllerRig rig(std::move(options));
        rig.settings->setString("translationEngine", "standard");
        auto& c = rig.make();
        rig.loadEngines();
        if (running) c.start(true);
        c.setTranslationEngine(TranslationEngine::advanced);
        // Chosen, still loading: the engine in use has not changed yet.
        EXPECT_THAT(rig.logStarting("Translation engine:"), IsEmpty());
        rig.executor.advance(Seconds(5));
        // Shows that the advanced engine did become ready in both rounds, so the missing change
        // line without a session isn't due to a failed load.
        EXPECT_THAT(rig.logStarting("Loaded "), ElementsAre("Loaded standard in 0.0 s", "Loaded advanced in 5.0 s"));
        if (running) {
            EXPECT_THAT(rig.logStarting("Translation engine:"),
                        ElementsAre("Translation engine: T1 \u2192 T2 (Advanced is ready)"));
        } else {
            EXPECT_THAT(rig.logStarting("Translation engine:"), IsEmpty());
        }
    }
}

// An engine that cannot load for want of the network waits; the connectivity watch hears of the
// failure, probes a minute later and again a minute after an answer other than 204, and the
// return online loads the engine again.
TEST(ControllerEnginesTest, AnEngineWaitingForTheInternetLoadsOnceThisComputerIsOnlineAgain) {
    ControllerRig rig;
    rig.settings->setString("translationEngine", "standard");
    // Shared, so that the loader, the copies of it and the test count on the same number.
    auto attempts = std::make_shared<int>(0);
    rig.adjust = [attempts](CantavoViewModel::Context& context) {
        // Starts from the loads the rig has set up and replaces only the advanced one; the
        // standard engine loads as before, which the session needs to start.
        EngineLoads loads = context.engineLoads();
        loads.advanced = [attempts](EngineSet::Status) -> Task<LLMEngine> {
            // The first attempt fails for want of the network and later ones succeed. The type of
            // the exception matters: Offline leads to waitingForInternet, where other failures
            // lead to failed.
            if (++*attempts == 1) throw EngineLoader::Offline(Engine::advancedTranslation);
            co_return LLMEngine{"T2",
                                [](const std::vector<ChatMessage>&, const ChatSampling&) { return std::string(); }};
        };
        context.engineLoads = [loads] { return loads; };
    };
    auto& c = rig.make();
    rig.loadEngines();
    c.start(true);
    ASSERT_TRUE(c.isRunning());
    c.setTranslationEngine(TranslationEngine::advanced);
    rig.executor.runUntilIdle();
    EXPECT_EQ(c.chosenTranslationState().kind, EngineSet::State::Kind::waitingForInternet);
    // The failed load alone has told the watch, since no probe has been made yet.
    EXPECT_TRUE(rig.connectivity.requestsFailing());
    EXPECT_FALSE(rig.connectivity.online());
    EXPECT_THAT(rig.logStarting("Translation engine:"), IsEmpty());

    // Used up in order: 500 answers the probe at 60 s, 204 the one at 120 s.
    rig.probeAnswers = {500, 204};
    // One second short of the first probe, to show that it waits the full minute.
    rig.executor.advance(Seconds(59));
    EXPECT_EQ(rig.probes, 0);
    rig.executor.advance(Seconds(1));
    EXPECT_EQ(rig.probes, 1);
    // An answer of 500 leaves the computer offline, so the engine is not tried again.
    EXPECT_EQ(*attempts, 1);
    rig.executor.advance(Seconds(60));
    EXPECT_EQ(rig.probes, 2);
    EXPECT_TRUE(rig.connectivity.online());
    // The return online only queues the new load; this lets it run to its end.
    rig.executor.runUntilIdle();
    EXPECT_EQ(*attempts, 2);
    EXPECT_EQ(c.chosenTranslationState().kind, EngineSet::State::Kind::ready);
    EXPECT_THAT(rig.logStarting("Translation engine:"),
                ElementsAre("Translation engine: T1 \u2192 T2 (Advanced is ready)"));
}

// Events go straight to the controller with no session or pipeline behind them. They build on each
// other, so their order matters: a translation needs the line it belongs to, and the counts add up
// from step to step.
TEST(ControllerEnginesTest, EveryEventOfThePipelineChangesWhatItShould) {
    ControllerRig rig;
    auto& c = rig.make();
    int partials = 0;
    // Counts signals of change, not events: the same partial sent twice signals once.
    auto watch = c.partialText().changed.connect([&](const std::string&) { ++partials; });

    ControllerProbe::handle(c, event(PipelineEvent::Partial{"God is"}));
    ControllerProbe::handle(c, event(PipelineEvent::Partial{"God is"}));
    EXPECT_EQ(c.partialText().get(), "God is");
    EXPECT_EQ(partials, 1);

    // These ids tie a later translation to its line; the controller finds the segment by them.
    const Uuid first = Uuid::make();
    const Uuid second = Uuid::make();
    // A finished line clears the partial text it replaces. It carries a recognition time of 120
    // ms, so it also waits in pendingLines until its translation comes, from which the caption lag
    // is measured.
    ControllerProbe::handle(c, event(PipelineEvent::Line{first, "God is good.", 1.0, 3.0, "god is good", 120}));
    EXPECT_EQ(c.partialText().get(), "");
    EXPECT_EQ(c.recognitionTimes().get().values, std::vector<int>{120});
    EXPECT_EQ(c.sessionMetrics().recognitionMs, std::vector<int>{120});
    EXPECT_EQ(c.sessionMetrics().recognitionTimed.size(), 1u);
    EXPECT_EQ(c.sessionMetrics().corrected, 1);
    EXPECT_TRUE(c.sessionMetrics().pendingLines.contains(first));

    // Without a recognition time: the transcript and the correction count only.
    ControllerProbe::handle(c, event(PipelineEvent::Line{second, "Amen.", 4.0, 5.0, "amen", std::nullopt}));
    EXPECT_EQ(c.recognitionTimes().get().values, std::vector<int>{120});
    EXPECT_FALSE(c.sessionMetrics().pendingLines.contains(second));
    EXPECT_EQ(c.sessionMetrics().corrected, 2);
    ASSERT_EQ(c.segments().size(), 2u);

    // Ends the wait of the first line: it leaves pendingLines and adds one caption lag. The note
    // "retry" raises retried, and the 80 ms goes to both the shown times and the metrics.
    ControllerProbe::handle(c, event(PipelineEvent::Translated{first, "en: God is good.", {"T1", 80, {"retry"}, {}}}));
    EXPECT_EQ(c.segments()[0].translation, TranscriptSegment::Translation::done("en: God is good."));
    EXPECT_EQ(c.translationTimes().get().values, std::vector<int>{80});
    EXPECT_EQ(c.sessionMetrics().translationMs, std::vector<int>{80});
    EXPECT_EQ(c.sessionMetrics().retried, 1);
    EXPECT_FALSE(c.sessionMetrics().pendingLines.contains(first));
    EXPECT_EQ(c.sessionMetrics().captionLagMs.size(), 1u);
    EXPECT_THAT(c.recentTranslationEngines().get(), ElementsAre("T1"));

    // Settles the second line without a text, so its segment doesn't stay waiting for a
    // translation.
    ControllerProbe::handle(c, event(PipelineEvent::Untranslated{second}));
    EXPECT_EQ(c.segments()[1].translation, TranscriptSegment::Translation::untranslated());

    // Only the tiers' names count among the recent engines, and only the last five.
    for (const char* name : {"Bible Lookup (WEB)", "T2", "T3", "T1", "T2", "T3", "T1"}) {
        ControllerProbe::handle(c, event(PipelineEvent::Translated{first, "x", {name, 1, {}, {}}}));
    }
    EXPECT_THAT(c.recentTranslationEngines().get(), ElementsAre("T3", "T1", "T2", "T3", "T1"));

    ControllerProbe::handle(c, event(PipelineEvent::Interpreter{"God is good", 3.0}));
    // The interpreter's words join the two lines as a third transcript entry, but they are no
    // segment, so nothing tries to translate them.
    EXPECT_EQ(c.transcript().entries().size(), 3u);
    EXPECT_EQ(c.segments().size(), 2u);

    ControllerProbe::handle(c, event(PipelineEvent::Status{"Captions fell behind: 3 s of audio skipped"}));
    EXPECT_EQ(c.statusMessage().get(), "Captions fell behind: 3 s of audio skipped");
    EXPECT_TRUE(rig.logHas("Status: Captions fell behind: 3 s of audio skipped"));

    PipelineDiagnostics diagnostics;
    // The text shown is the summary of the diagnostics as they came, here with default values.
    ControllerProbe::handle(c, event(PipelineEvent::Diagnostics{diagnostics}));
    EXPECT_EQ(c.diagnosticsText().get(), diagnostics.summary());

    ScriptureMention john{"John 3:16", std::nullopt, std::nullopt, 43, 3, {16, 16}, true};
    // A named verse goes straight into the Bible queue, marked by its origin and with its check
    // set.
    ControllerProbe::handle(c, event(PipelineEvent::VerseNamed{john}));
    ASSERT_EQ(c.bibleQueue().items().size(), 1u);
    EXPECT_EQ(c.bibleQueue().items()[0].origin, BibleQueue::Origin::named);
    EXPECT_TRUE(c.bibleQueue().items()[0].check);
}

// The controller has started no run, so events of run 7 are not its own. A late line from another
// run must not mix into the transcript or the times, even with a recognition time of 50 ms.
TEST(ControllerEnginesTest, ALineOfAnotherRunLeavesTheShownTranscriptAlone) {
    ControllerRig rig;
    auto& c = rig.make();
    ControllerProbe::handle(c, event(PipelineEvent::Line{Uuid::make(), "Old line.", 0, 1, std::nullopt, 50}, 7));
    ControllerProbe::handle(c, event(PipelineEvent::Partial{"old"}, 7));
    EXPECT_THAT(c.segments(), IsEmpty());
    EXPECT_EQ(c.partialText().get(), "");
    EXPECT_THAT(c.sessionMetrics().recognitionMs, IsEmpty());
}

TEST(ControllerEnginesTest, AStoppedEnhancedEngineDuringWorshipOffersTheSlidesRestart) {
    ControllerRig rig;
    auto& c = rig.make();
    rig.loadEngines();
    // The same stop of the engine matters to the slides only while worship is on, which is why
    // this notice speaks of the singing.
    rig.worship->on = true;
    rig.health.note(Error("Could not create an IOSurface-backed pixel buffer"));
    // The error is noted outside the controller and reaches it through the executor, so the notice
    // is there only after this.
    rig.executor.runUntilIdle();
    EXPECT_EQ(c.restartNotice().get(),
              std::optional<std::string>("Slides no longer follow the singing: change them with the arrow keys. "
                                         "Restart Cantavo at the next pause."));
    // The log has the notice with "Status: " before it and the label of its button in square
    // brackets after it.
    EXPECT_TRUE(
        rig.logHas("Status: Slides no longer follow the singing: change them with the arrow keys. Restart "
                   "Cantavo at the next pause. [Restart Cantavo]"));
}

}  // namespace
}  // namespace cantavo
