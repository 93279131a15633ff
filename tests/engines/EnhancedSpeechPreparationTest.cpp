/*
 * Checks the prewarming of the enhanced speech models at launch, and the fingerprint that tells
 * whether they were already prepared for this system, executable and compute choice. The fixture
 * replaces the work, the file check, the fingerprint and the log with callbacks that read its
 * members, so a test sets those members, calls start() and then moves the manual clock. Later
 * tests use the real helpers: the fingerprint text, the choice between GPU and Neural Engine, and
 * the standard prewarm over a fake runtime. Settings carry the stored fingerprint from one check
 * to the next.
 */
#include "engines/EnhancedSpeechPreparation.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "FakeSpeechRuntime.h"
#include "core/BuildInfo.h"
#include "core/MainExecutor.h"
#include "core/Process.h"
#include "core/Regex.h"
#include "core/Settings.h"
#include "engines/ModelChecksums.h"
#include "engines/SpeechCompute.h"
#include "platform/speech/ModelCache.h"
#include "platform/speech/SpeechRuntime.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

class Preparation : public ::testing::Test {
protected:
    // Time moves just when a test advances it, so a sleep of many seconds costs no real time and
    // the logged durations are exact.
    ManualExecutor executor;
    std::unique_ptr<Settings> defaults = Settings::inMemory();
    std::vector<std::string> lines;
    bool filesPresent = true;
    // Read through the callback at each use, so a test can change it after the preparation is
    // built and see the new value take effect.
    std::string fingerprint = "24A335 com.cantavo.Cantavo 0123456789ab ane";
    double prewarmSeconds = 12.34;
    std::optional<std::string> prewarmFailure;
    int prewarms = 0;
    // Declared last so that it is destroyed first, while the members its callbacks reach through
    // this still exist.
    std::unique_ptr<EnhancedSpeechPreparation> preparation;

    void SetUp() override {
        EnhancedSpeechPreparation::Behaviour b;
        b.prewarm = [this](SerialQueue&) -> Task<void> {
            ++prewarms;
            // The failure comes after the delay, as the end of a preparation that did run, not as
            // a refusal to start.
            co_await sleepFor(Seconds(prewarmSeconds));
            if (prewarmFailure) throw Error(*prewarmFailure);
        };
        b.filesPresent = [this] { return filesPresent; };
        b.fingerprint = [this] { return fingerprint; };
        b.defaults = defaults.get();
        b.log = [this](const std::string& text) { lines.push_back(text); };
        preparation = std::make_unique<EnhancedSpeechPreparation>(executor, std::move(b));
    }
    std::optional<std::string> stored() { return defaults->string(EnhancedSpeechPreparation::kPreparedForKey); }
};

TEST_F(Preparation, ASuccessfulPreparationRecordsTheFingerprint) {
    EXPECT_TRUE(preparation->isNeeded());
    EXPECT_TRUE(preparation->start());
    // Twenty seconds carry the clock past the 12.34 s prewarm. The log gives the time spent
    // preparing, rounded to 12.3 s, not the 20 s advanced.
    executor.advance(Seconds(20));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Preparing the enhanced speech engine for the Neural Engine (first start after an update)",
                         "Prepared the enhanced speech engine in 12.3 s"}));
    EXPECT_EQ(stored(), fingerprint);
    EXPECT_FALSE(preparation->isNeeded());
    fingerprint = "24A335 com.cantavo.Cantavo 0123456789ab gpu";  // the compute choice changed
    EXPECT_TRUE(preparation->isNeeded());
}

TEST_F(Preparation, ItRunsAtEveryLaunchButOnlyOncePerLaunch) {
    // The stored fingerprint already matches, so nothing is needed, yet start() still runs the
    // prewarm. The match changes just the log text, which loses its "first start after an update"
    // part.
    defaults->setString(EnhancedSpeechPreparation::kPreparedForKey, fingerprint);
    EXPECT_TRUE(preparation->start());
    EXPECT_FALSE(preparation->start());
    executor.advance(Seconds(20));
    // Refused again after the first run has ended: the limit is one per launch, not one at a time.
    EXPECT_FALSE(preparation->start());
    EXPECT_EQ(prewarms, 1);
    EXPECT_EQ(lines.front(), "Preparing the enhanced speech engine for the Neural Engine");
}

TEST_F(Preparation, WithoutTheModelFilesNothingStarts) {
    filesPresent = false;
    EXPECT_FALSE(preparation->start());
    executor.advance(Seconds(20));
    EXPECT_EQ(prewarms, 0);
    EXPECT_TRUE(lines.empty());
}

TEST_F(Preparation, AFailedPreparationIsLoggedAndStoresNothing) {
    prewarmFailure = "no compute units";
    preparation->start();
    executor.advance(Seconds(20));
    EXPECT_EQ(lines.back(),
              "The enhanced speech engine was not prepared: no compute units; it is prepared when it loads");
    // With nothing stored, isNeeded() has no match to find, so a failure is not mistaken for a
    // finished preparation.
    EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(Preparation, WaitingWithNoPreparationReturnsAtOnce) {
    bool stepRan = false;
    // The step is for callers that really have to wait. With no preparation running it is skipped
    // and no waiting time is logged.
    auto handle = spawn(executor, preparation->waitIfPreparing([&] { stepRan = true; }));
    executor.runUntilIdle();
    EXPECT_TRUE(handle.isDone());
    EXPECT_FALSE(stepRan);
    EXPECT_TRUE(lines.empty());
}

TEST_F(Preparation, WaitingRunsTheStepAndWaitsForTheEnd) {
    // The preparation lasts 10 s and the waiter joins at 3 s. It is still waiting at 4 s and is
    // released at 10 s, so the log counts 7.0 s from the start of the wait, not from the start of
    // the preparation.
    prewarmSeconds = 10;
    preparation->start();
    executor.advance(Seconds(3));
    bool stepRan = false;
    auto handle = spawn(executor, preparation->waitIfPreparing([&] { stepRan = true; }));
    executor.advance(Seconds(1));
    EXPECT_TRUE(stepRan);
    EXPECT_FALSE(handle.isDone());
    executor.advance(Seconds(6));
    EXPECT_TRUE(handle.isDone());
    EXPECT_EQ(lines.back(), "Waited 7.0 s for the enhanced speech engine's preparation");
}

TEST(PreparationFingerprint, NamesTheSystemBuildTheExecutableAndTheComputeChoice) {
    auto defaults = Settings::inMemory();
    // The identity is the bundle identifier and the first 12 hex digits of the executable's
    // SHA-256, so a rebuilt program gets another fingerprint and counts as unprepared.
    auto identity = EnhancedSpeechPreparation::signingIdentity();
    // The test program itself (sha256sum's own /proc/self/exe would be sha256sum).
    auto digest =
        runProcess({"sha256sum", std::filesystem::read_symlink("/proc/self/exe").string()}).output.substr(0, 12);
    EXPECT_EQ(identity, std::string(build::bundleIdentifier()) + " " + digest);

    defaults->setBool("speechOnGPU", true);
    EXPECT_EQ(EnhancedSpeechPreparation::defaultFingerprint(*defaults, std::nullopt),
              EnhancedSpeechPreparation::osBuild() + " " + identity + " gpu");
    EXPECT_EQ(EnhancedSpeechPreparation::defaultFingerprint(*defaults, false),
              EnhancedSpeechPreparation::osBuild() + " " + identity + " ane");  // the caller's choice first
    defaults->setBool("speechOnGPU", false);
    std::string fingerprint = EnhancedSpeechPreparation::defaultFingerprint(*defaults, std::nullopt);
    // Pins the shape: three fields without spaces inside, the third being the digest, then the
    // compute choice.
    EXPECT_TRUE(Regex("^\\S+ \\S+ [0-9a-f]{12} ane$").search(fingerprint)) << fingerprint;
    EXPECT_FALSE(EnhancedSpeechPreparation::osBuild().empty());
}

// The whole chip name has to match: "Apple M1 Pro Max" begins like a listed chip and still gets
// false, as do an empty and an unknown name.
TEST(SpeechCompute, FirstGenerationChipsUseTheGPUByDefault) {
    // clang-format off
    const std::pair<const char*, bool> cases[] = {
        {"Apple M1", true},        {"Apple M1 Pro", true}, {"Apple M1 Max", true}, {"Apple M1 Ultra", true},
        {"Apple M2", false},       {"Apple M1 Pro Max", false}, {"", false},       {"Unknown chip", false},
        {"AMD EPYC 7B13", false},
    };
    // clang-format on
    for (auto [chip, gpu] : cases) EXPECT_EQ(SpeechCompute::prefersGPU(chip), gpu) << chip;
}

TEST(SpeechCompute, TheReplayOptionBeatsTheSettingWhichBeatsTheChip) {
    auto defaults = Settings::inMemory();
    EXPECT_EQ(SpeechCompute::onGPU(*defaults, std::nullopt), SpeechCompute::defaultOnGPU());
    defaults->setInteger("speechOnGPU", 1);  // not a Boolean: as good as none
    EXPECT_EQ(SpeechCompute::onGPU(*defaults, std::nullopt), SpeechCompute::defaultOnGPU());
    // From here the setting holds a real Boolean. An explicit argument wins over it in both
    // directions: true over a stored false, and false over a stored true.
    defaults->setBool("speechOnGPU", false);
    EXPECT_FALSE(SpeechCompute::onGPU(*defaults, std::nullopt));
    EXPECT_TRUE(SpeechCompute::onGPU(*defaults, true));
    defaults->setBool("speechOnGPU", true);
    EXPECT_TRUE(SpeechCompute::onGPU(*defaults, std::nullopt));
    EXPECT_FALSE(SpeechCompute::onGPU(*defaults, false));
}

TEST(PreparationBehaviour, PrewarmsTheCachedWhisperModelForTheComputeChoice) {
    testing::TempFolder temp;
    ModelCache cache(temp / "models");
    std::filesystem::path folder = cache.folder(ModelChecksums::repository(Engine::whisperSpeech));
    // Two of the three model folders are not enough; the files count as present once
    // TextDecoder.mlmodelc is there too.
    for (const char* name : {"MelSpectrogram.mlmodelc", "AudioEncoder.mlmodelc"})
        std::filesystem::create_directories(folder / name);
    EXPECT_FALSE(EnhancedSpeechPreparation::enhancedWhisperFilesPresent(cache));
    std::filesystem::create_directories(folder / "TextDecoder.mlmodelc");
    EXPECT_TRUE(EnhancedSpeechPreparation::enhancedWhisperFilesPresent(cache));

    ManualExecutor executor;
    testing::FakeSpeechRuntime runtime;
    SerialQueue worker("worker");
    // The first run asks for the GPU and the second does not. Running until idle between them
    // keeps the recorded configurations in that order, which the index checks below rely on.
    spawn(executor, EnhancedSpeechPreparation::prewarmEnhancedWhisper(runtime, cache, true, worker));
    executor.runUntilIdle();
    spawn(executor, EnhancedSpeechPreparation::prewarmEnhancedWhisper(runtime, cache, false, worker));
    executor.runUntilIdle();
    auto configurations = runtime.configurations();
    ASSERT_EQ(configurations.size(), 2u);
    for (const auto& c : configurations) {
        EXPECT_EQ(c.modelFolder, folder);
        // A prewarm asks neither to load the models nor to download them, so it works on what the
        // cache already holds.
        EXPECT_FALSE(c.load);
        EXPECT_FALSE(c.download);
        EXPECT_FALSE(c.verbose);
    }
    EXPECT_EQ(configurations[0].computeOptions,
              (WhisperComputeOptions{ComputeUnits::cpuAndGPU, ComputeUnits::cpuAndGPU, ComputeUnits::cpuAndGPU}));
    // Without the GPU no compute options are passed, which leaves the choice of units to the
    // runtime.
    EXPECT_EQ(configurations[1].computeOptions, std::nullopt);
}

// The preparation gives way to live work: the standard one prewarms on a thread of the
// preparation's own at utility priority, and the thread ends with the preparation.
TEST(PreparationBehaviour, TheModelsArePreparedOnAThreadOfItsOwnAtUtilityPriority) {
    testing::TempFolder temp;
    ModelCache cache(temp / "models");
    std::filesystem::path folder = cache.folder(ModelChecksums::repository(Engine::whisperSpeech));
    for (const char* name : {"MelSpectrogram.mlmodelc", "AudioEncoder.mlmodelc", "TextDecoder.mlmodelc"})
        std::filesystem::create_directories(folder / name);
    // On Linux the nice value belongs to the thread, so getpriority is given a thread id here.
    // That lets the test tell the worker's priority from the caller's.
    const auto thisThread = static_cast<id_t>(::gettid());
    const int ownNice = ::getpriority(PRIO_PROCESS, thisThread);

    ManualExecutor executor;
    testing::FakeSpeechRuntime runtime;
    auto defaults = Settings::inMemory();
    {
        // The inner scope destroys the preparation, and its thread with it, before the recorded
        // prewarm is examined.
        EnhancedSpeechPreparation preparation(
            executor, EnhancedSpeechPreparation::standardBehaviour(runtime, cache, *defaults, std::nullopt));
        ASSERT_TRUE(preparation.start());
        executor.runUntilIdle();
        EXPECT_EQ(defaults->string(EnhancedSpeechPreparation::kPreparedForKey), preparation.fingerprint());
    }
    auto prewarms = runtime.prewarms();
    ASSERT_EQ(prewarms.size(), 1u);
    EXPECT_NE(prewarms[0].thread, std::this_thread::get_id());
    // Utility priority is nice 10, but a thread started at a higher nice value keeps it: from 0
    // the worker gets 10, from 15 it stays at 15.
    EXPECT_EQ(prewarms[0].nice, std::max(ownNice, 10));
    EXPECT_EQ(::getpriority(PRIO_PROCESS, thisThread), ownNice) << "the caller's own thread keeps its priority";
}

}  // namespace
}  // namespace cantavo
