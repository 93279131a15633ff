// The enhanced Whisper load: one shared load for every caller, waiting for a running preparation
// and telling the caller when the slow first start is coming.
#include <gtest/gtest.h>

#include "FakeSpeechRuntime.h"
#include "core/MainExecutor.h"
#include "core/Settings.h"
#include "engines/EngineLoader.h"
#include "engines/EnhancedSpeechPreparation.h"
#include "engines/PlainInputTextDecoder.h"
#include "engines/SpeechCompute.h"
#include "log/SessionLog.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using Pipeline = EngineLoader::Pipeline;
using Status = EngineLoader::Status;

// The tests compare whole lists of status texts, so these three must match what is shown to the
// character.
const std::string kPreparing =
    "Preparing the enhanced speech recognition engine (first start after an update, about 2 minutes)\u2026";
const std::string kLoading = "Loading the enhanced speech recognition engine\u2026";
const std::string kDownloading = "Downloading the enhanced speech recognition engine\u2026 0%";

class EnhancedLoad : public ::testing::Test {
protected:
    ManualExecutor executor;
    testing::TempFolder temp;
    // The log takes its dates from the manual clock, so its times follow the tests' advances.
    SessionLog sessionLog{temp.path() / "Logs", [this] { return executor.date(); }};
    testing::FakeSpeechRuntime runtime;
    std::unique_ptr<Settings> defaults = Settings::inMemory();
    std::vector<std::string> preparationLog;
    double prewarmSeconds = 30;
    // Stands for the current system and build. It is stale until the same text is stored under
    // kPreparedForKey, by markPrepared(), by a finished preparation or by a finished load.
    std::string fingerprint = "6.1.0-18-amd64 com.cantavo.Cantavo 0123456789ab ane";
    std::unique_ptr<EnhancedSpeechPreparation> preparation;
    // Holds the load in progress. Callers that pass the same object join that load instead of
    // starting another.
    SharedWork<Pipeline> shared;
    int loads = 0;
    std::optional<std::string> loadFailure;

    void SetUp() override {
        EnhancedSpeechPreparation::Behaviour b;
        // A lambda coroutine keeps its captures in the closure, not in its own frame, so the
        // closure must live as long as the task. The preparation keeps it in the behaviour it is
        // given.
        b.prewarm = [this](SerialQueue&) -> Task<void> { co_await sleepFor(Seconds(prewarmSeconds)); };
        b.filesPresent = [] { return true; };
        b.fingerprint = [this] { return fingerprint; };
        b.defaults = defaults.get();
        b.log = [this](const std::string& text) { preparationLog.push_back(text); };
        preparation = std::make_unique<EnhancedSpeechPreparation>(executor, std::move(b));
    }

    // Makes the fingerprint up to date without running a preparation, which turns off the
    // preparing text.
    void markPrepared() { defaults->setString(EnhancedSpeechPreparation::kPreparedForKey, fingerprint); }

    // The callback keeps a reference, so the vector must outlive the load it is passed to.
    static Status into(std::vector<std::string>& texts) {
        return [&texts](const std::string& text) { texts.push_back(text); };
    }

    // A load that shows the generic loader's texts and takes 10 s.
    std::function<Task<Pipeline>(Status)> load() {
        return [this](Status status) -> Task<Pipeline> {
            // Counted at the start of the load, so zero proves that a caller is still waiting and
            // one proves that callers shared.
            ++loads;
            status(kLoading);
            status(kDownloading);
            co_await sleepFor(Seconds(10));
            if (loadFailure) throw Error(*loadFailure);
            // A new model for each load, so equal results in two callers mean the same load and
            // not merely equal contents.
            co_return std::make_shared<testing::FakeModel>();
        };
    }

    TaskHandle<Pipeline> call(Status status) {
        return spawn(executor, EngineLoader::loadAfterPreparation(*preparation, shared, status, kPreparing, load()));
    }
};

TEST_F(EnhancedLoad, ConcurrentCallersShareOneLoad) {
    markPrepared();
    std::vector<std::string> first, second;
    auto a = call(into(first));
    // The first load runs from 0 to 10 s, and the second caller arrives at 2 s, while it is still
    // in progress.
    executor.advance(Seconds(2));
    auto b = call(into(second));
    executor.advance(Seconds(20));
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(a.result(), b.result());
    EXPECT_EQ(first, (std::vector<std::string>{kLoading, kDownloading}));
    // The status texts go to the caller that started the load. One that joins gets the pipeline
    // but no texts, not even those shown before it came.
    EXPECT_TRUE(second.empty());
}

TEST_F(EnhancedLoad, AStaleFingerprintShowsThePreparingTextWhileThePreparationRuns) {
    // The preparation runs from 0 to 30 s and the call comes at 5 s, so it waits 25 s. The load
    // then runs from 30 to 40 s.
    preparation->start();
    executor.advance(Seconds(5));
    std::vector<std::string> texts;
    auto handle = call(into(texts));
    executor.advance(Seconds(1));
    EXPECT_EQ(texts, std::vector<std::string>{kPreparing});
    EXPECT_EQ(loads, 0);
    executor.advance(Seconds(24));  // the preparation ends at 30 s and has stored the fingerprint
    EXPECT_EQ(loads, 1);
    executor.advance(Seconds(10));
    ASSERT_TRUE(handle.isDone());
    EXPECT_NE(handle.result(), nullptr);
    // The usual loading text appears because the preparation stored the fingerprint before the
    // load began, so it was no longer stale by then.
    EXPECT_EQ(texts, (std::vector<std::string>{kPreparing, kLoading, kDownloading}));
    EXPECT_EQ(preparationLog.back(), "Waited 25.0 s for the enhanced speech engine's preparation");
}

TEST_F(EnhancedLoad, AnUpToDateFingerprintStillWaitsForThePreparationWithoutSayingSo) {
    markPrepared();
    preparation->start();
    std::vector<std::string> texts;
    auto handle = call(into(texts));
    // One second before the preparation ends the load has not begun, and the up-to-date
    // fingerprint keeps the wait silent.
    executor.advance(Seconds(29));
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(loads, 0);
    // The clock reaches 40 s: 30 s of preparation and then 10 s of loading.
    executor.advance(Seconds(11));
    EXPECT_TRUE(handle.isDone());
    EXPECT_EQ(texts, (std::vector<std::string>{kLoading, kDownloading}));
}

TEST_F(EnhancedLoad, AHungPreparationHoldsTheLoadFiveMinutesAtMost) {
    prewarmSeconds = 3600;  // a preparation that does not end
    preparation->start();
    std::vector<std::string> texts;
    auto handle = call(into(texts));
    // The wait is limited to 300 s. At 299.5 s the load is still held back, and half a second
    // later it starts although the preparation is still running.
    executor.advance(Seconds(299.5));
    EXPECT_EQ(loads, 0);
    executor.advance(Seconds(0.5));
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(preparationLog.back(),
              "Stopped waiting for the enhanced speech engine's preparation after 300.0 s: loading it now");
    executor.advance(Seconds(10));
    ASSERT_TRUE(handle.isDone());
    EXPECT_NE(handle.result(), nullptr);
    // The stale fingerprint showed the preparing text before the wait and again after it.
    EXPECT_EQ(texts, (std::vector<std::string>{kPreparing, kPreparing, kDownloading}));
    // Lets the sleeping preparation finish while the fixture's members, which its callbacks use,
    // are still alive.
    executor.advance(Seconds(3600));  // the preparation ends after all
}

TEST_F(EnhancedLoad, AStaleFingerprintWithoutAPreparationHidesTheLoadingText) {
    std::vector<std::string> texts;
    auto handle = call(into(texts));
    // No preparation was started, so there is nothing to wait for, and 11 s cover the 10 s load.
    executor.advance(Seconds(11));
    EXPECT_NE(handle.result(), nullptr);
    EXPECT_EQ(texts, (std::vector<std::string>{kPreparing, kDownloading}));
    // The load prepared the models: the fingerprint is stored and the next load shows the usual texts.
    EXPECT_EQ(defaults->string(EnhancedSpeechPreparation::kPreparedForKey), fingerprint);
    texts.clear();
    // The shared slot does not keep a finished load: this call starts a new one, which is why
    // texts arrive again.
    call(into(texts));
    executor.advance(Seconds(11));
    EXPECT_EQ(texts, (std::vector<std::string>{kLoading, kDownloading}));
}

TEST_F(EnhancedLoad, AFailedLoadStoresNothingAndReachesEveryCaller) {
    loadFailure = "The model could not be loaded";
    // Both calls are made before the clock moves, so the second finds the first one's load in
    // progress.
    auto a = call([](const std::string&) {});
    auto b = call([](const std::string&) {});
    executor.advance(Seconds(11));
    EXPECT_EQ(loads, 1);
    EXPECT_THROW(a.result(), Error);
    EXPECT_THROW(b.result(), Error);
    // A stored fingerprint here would make the next load claim that the models are prepared when
    // they are not.
    EXPECT_EQ(defaults->string(EnhancedSpeechPreparation::kPreparedForKey), std::nullopt);
}

TEST_F(EnhancedLoad, ALoadThatAsksForItselfFailsInsteadOfWaitingForever) {
    // Takes the fingerprint out of the picture, so what is tested is the load waiting for itself
    // and not the wait for a preparation.
    markPrepared();
    // The outer load asks for the same shared slot it occupies. Joining it would mean waiting for
    // its own end, so the inner call has to throw. The function is a named variable because its
    // closure must outlive the running coroutine.
    std::function<Task<Pipeline>(Status)> reentrant = [this](Status status) -> Task<Pipeline> {
        co_return co_await EngineLoader::loadAfterPreparation(*preparation, shared, status, kPreparing, load());
    };
    auto handle = spawn(executor, EngineLoader::loadAfterPreparation(
                                      *preparation, shared, [](const std::string&) {}, kPreparing, reentrant));
    executor.advance(Seconds(20));
    // Asserted before the result is read: a load stuck on itself would still be unfinished after
    // 20 s.
    ASSERT_TRUE(handle.isDone());
    try {
        handle.result();
        FAIL() << "the load waited for itself";
    } catch (const Error& e) {
        EXPECT_EQ(e.description(), "The enhanced speech recognition engine's load cannot wait for itself.");
    }
}

// The whole road through the engine loader, with the model files in the cache.
class EnhancedLoadFromCache : public EnhancedLoad {
protected:
    // Holds raw pointers to the base fixture's runtime, settings and preparation. As a member of
    // the derived class it is destroyed before them.
    std::unique_ptr<EngineLoader> loader;

    void SetUp() override {
        // The base comes first because it creates the preparation that make() passes on. The
        // fingerprint is then marked, so these loads show the usual loading text.
        EnhancedLoad::SetUp();
        markPrepared();
        std::string repo = ModelChecksums::repository(Engine::whisperSpeech);
        testing::writeFile(temp.path() / "models" / repo / "config.json", "{}");
        testing::writeFile(temp.path() / "models" / repo / "AudioEncoder.mlmodelc/model.mil", "mil");
        make(std::nullopt);
    }
    // A loader over the cache whose enhanced engine goes on the GPU as `speechOnGPU` says.
    void make(std::optional<bool> speechOnGPU) {
        EngineLoader::Setup setup;
        setup.runtime = &runtime;
        setup.cacheRoot = temp.path() / "models";
        setup.log.emplace("engines", sessionLog);
        setup.defaults = defaults.get();
        setup.speechOnGPU = speechOnGPU;
        setup.preparation = preparation.get();
        std::string repo = ModelChecksums::repository(Engine::whisperSpeech);
        // The paths must be those that SetUp wrote, since this table names the files that make up
        // the model.
        setup.checksums = {{repo, {{"config.json", "unused"}, {"AudioEncoder.mlmodelc/model.mil", "unused"}}}};
        loader = std::make_unique<EngineLoader>(std::move(setup));
    }
};

TEST_F(EnhancedLoadFromCache, TheComputeChoiceShapesTheConfiguration) {
    for (bool gpu : {true, false}) {
        SCOPED_TRACE(gpu);
        make(gpu);
        // A fresh loader per round: the choice is known once a load has been asked for, not from
        // the setup alone.
        EXPECT_EQ(loader->enhancedOnGPU(), std::nullopt);  // before its first load
        markPrepared();
        std::vector<std::string> texts;
        auto handle = spawn(executor, loader->enhancedWhisperSpeech(into(texts), kPreparing));
        // The fake runtime needs no time to load, so running until idle is enough and the clock
        // stays where it is.
        executor.runUntilIdle();
        // The fake model keeps the configuration it was loaded with, and the cast gives access to
        // it.
        auto pipeline = std::dynamic_pointer_cast<testing::FakeModel>(handle.result());
        ASSERT_NE(pipeline, nullptr);
        const auto& c = pipeline->configuration;
        EXPECT_EQ(c.modelFolder, loader->cache().folder(ModelChecksums::repository(Engine::whisperSpeech)));
        if (gpu)
            EXPECT_EQ(c.computeOptions, (WhisperComputeOptions{ComputeUnits::cpuAndGPU, ComputeUnits::cpuAndGPU,
                                                               ComputeUnits::cpuAndGPU}));
        else EXPECT_EQ(c.computeOptions, std::nullopt);
        // The runtime's own text decoder, a fresh one, wrapped so that it takes plain inputs.
        auto decoder = std::dynamic_pointer_cast<PlainInputTextDecoder>(c.textDecoder);
        ASSERT_NE(decoder, nullptr);
        EXPECT_NE(std::dynamic_pointer_cast<testing::ScriptedTextDecoder>(decoder->inner()), nullptr);
        EXPECT_TRUE(c.load);
        EXPECT_FALSE(c.download);
        EXPECT_FALSE(c.logging);
        EXPECT_EQ(loader->enhancedOnGPU(), gpu);
        // The files are in the cache, so no downloading text appears.
        EXPECT_EQ(texts, std::vector<std::string>{kLoading});
    }
}

TEST_F(EnhancedLoadFromCache, WithoutARuntimeTheEngineFailsByNameAndNothingIsFetched) {
    // The loader has to ask the runtime for support before it shows a text or loads anything,
    // which the empty lists below confirm.
    runtime.setSupported(ModelKind::whisperPipeline, false);
    make(true);
    std::vector<std::string> texts;
    auto handle = spawn(executor, loader->enhancedWhisperSpeech(into(texts), kPreparing));
    executor.runUntilIdle();
    try {
        handle.result();
        FAIL();
    } catch (const EngineLoader::Unavailable& e) {
        EXPECT_EQ(e.engine(), Engine::whisperSpeech);
        EXPECT_EQ(
            e.description(),
            "The enhanced speech recognition engine cannot run on this computer: no runtime here can run its model.");
    }
    EXPECT_TRUE(texts.empty());
    EXPECT_TRUE(runtime.loads().empty());
    // The compute choice is recorded even though the load failed, so it is settled before support
    // is checked.
    EXPECT_EQ(loader->enhancedOnGPU(), true);
}

// A loader made without a preparation (as the replay and worship tests make one) only shares the
// load: two callers get the one pipeline, and no fingerprint is kept.
TEST_F(EnhancedLoadFromCache, WithoutAPreparationTheLoadIsSharedAndNothingWaits) {
    EngineLoader::Setup setup;
    setup.runtime = &runtime;
    setup.cacheRoot = temp.path() / "models";
    setup.defaults = defaults.get();
    std::string repo = ModelChecksums::repository(Engine::whisperSpeech);
    setup.checksums = {{repo, {{"config.json", "unused"}, {"AudioEncoder.mlmodelc/model.mil", "unused"}}}};
    // SetUp stored a fingerprint. It is removed so that the check at the end can show that this
    // load stores none.
    defaults->remove(EnhancedSpeechPreparation::kPreparedForKey);
    EngineLoader bare(std::move(setup));
    std::vector<std::string> first, second;
    auto a = spawn(executor, bare.enhancedWhisperSpeech(into(first), kPreparing));
    auto b = spawn(executor, bare.enhancedWhisperSpeech(into(second), kPreparing));
    executor.runUntilIdle();
    ASSERT_NE(a.result(), nullptr);
    // The same pointer for both callers shows that sharing does not depend on a preparation.
    EXPECT_EQ(a.result(), b.result());
    EXPECT_EQ(first, std::vector<std::string>{kLoading});
    EXPECT_EQ(defaults->string(EnhancedSpeechPreparation::kPreparedForKey), std::nullopt);

    // Without a runtime for the model it fails by name, as with a preparation.
    runtime.setSupported(ModelKind::whisperPipeline, false);
    EngineLoader::Setup none;
    none.runtime = &runtime;
    // A folder with no model files in it: the failure must still name the engine rather than
    // report missing files or a failed download.
    none.cacheRoot = temp.path() / "models2";
    none.defaults = defaults.get();
    EngineLoader unable(std::move(none));
    auto c = spawn(executor, unable.enhancedWhisperSpeech([](const std::string&) {}, kPreparing));
    executor.runUntilIdle();
    EXPECT_THROW(c.result(), EngineLoader::Unavailable);
}

}  // namespace
}  // namespace cantavo
