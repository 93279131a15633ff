// The cache-first loader on the fake clock: which steps run, the status texts, the log notices and
// the download watch, with scripted cache, download and check steps.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "FakeSpeechRuntime.h"
#include "core/MainExecutor.h"
#include "core/Settings.h"
#include "engines/EngineLoader.h"
#include "engines/EnhancedSpeechPreparation.h"
#include "engines/ModelChecksums.h"
#include "log/SessionLog.h"
#include "platform/speech/ModelHub.h"
#include "support/LogLines.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using Progress = EngineLoader::Progress;

// Builds the expected status for a percentage, so the tests compare whole texts, including the
// single ellipsis character.
std::string downloading(Engine e, int percent) {
    return "Downloading the " + std::string(spokenName(e)) + "\u2026 " + std::to_string(percent) + "%";
}

// Gives each test a fresh loader whose outside steps are all scripted. The callbacks record what
// the loader did in statuses, attempts and checks, and the tests compare those records with the
// log lines. Time moves only when a test advances the executor.
class LoaderScenario : public ::testing::Test {
protected:
    ManualExecutor executor;  // starts at 2027-01-15 08:00:00 UTC
    testing::TempFolder temp;
    // The log takes its time from the fake clock, which is why the tests can expect exact stamps
    // such as 08:00:20.000.
    SessionLog sessionLog{temp.path() / "Logs", [this] { return executor.date(); }};
    testing::FakeSpeechRuntime runtime;
    std::unique_ptr<Settings> defaults = Settings::inMemory();
    std::atomic<bool> online{true};
    // Declared after the runtime, the settings and the log it is set up with, so it is destroyed
    // before them.
    std::unique_ptr<EngineLoader> loader;

    // Held while the status and download callbacks append to the two vectors below. The check
    // counter is atomic instead.
    std::mutex mutex;
    std::vector<std::string> statuses;
    std::vector<DownloadSettings> attempts;
    std::atomic<int> checks{0};

    void SetUp() override { make({}); }

    // Replaces the loader. With nullopt the mirror property is not set at all, which is a
    // different case from setting it to an empty text. The loads take their mirror as an argument,
    // so the property matters only where a test calls modelMirror().
    void make(std::optional<std::string> mirrorProperty) {
        EngineLoader::Setup setup;
        setup.runtime = &runtime;
        setup.cacheRoot = temp.path() / "models";
        setup.log.emplace("engines", sessionLog);
        if (mirrorProperty) setup.properties.set(EngineLoader::kMirrorProperty, *mirrorProperty);
        setup.defaults = defaults.get();
        setup.online = [this] { return online.load(); };
        loader = std::make_unique<EngineLoader>(std::move(setup));
    }

    EngineLoader::Status status() {
        return [this](const std::string& text) {
            std::lock_guard g(mutex);
            statuses.push_back(text);
        };
    }
    EngineLoader::Online onlineTest() {
        return [this] { return online.load(); };
    }
    std::vector<std::string> log() { return sessionLog.heldLines(); }

    // A cache step that finds the model, and one that does not.
    static std::function<Task<int>()> cacheHit() {
        // No download script returns 7, so a result of 7 proves that the model came from the
        // cache.
        return []() -> Task<int> { co_return 7; };
    }
    static std::function<Task<int>()> cacheMiss() {
        return []() -> Task<int> {
            // The unreachable co_return below makes this lambda a coroutine. The error is then
            // raised inside the task, where the loader awaits it, and not by the call that creates
            // the task. Its text reappears at the end of the cache notice.
            throw Error("the model files are missing");
            co_return 0;
        };
    }
    // A check that passes, or fails with a mismatch for the attempts listed.
    EngineLoader::Verify check(std::set<int> failing = {}) {
        // Checks are numbered from 1 in the order they are made: {1} fails the check after the
        // first completed download and {1, 2} fails both. A failing check is counted too, because
        // the count goes up before the throw.
        return [this, failing](Engine) {
            int n = ++checks;
            if (failing.count(n))
                throw ModelChecksums::Failure(ModelChecksums::Failure::Kind::mismatch, "org/model",
                                              "int4/model.safetensors");
        };
    }
    // A download step that notes its settings, then runs the script for that attempt.
    using Script = std::function<Task<int>(Progress)>;
    std::function<Task<int>(DownloadSettings, Progress)> download(std::vector<Script> scripts) {
        // The scripts are coroutine lambdas whose captures stay in the lambda object and are not
        // copied into the task. This captured vector keeps them alive, so it has to outlive the
        // tasks it starts.
        return [this, scripts](DownloadSettings settings, Progress progress) -> Task<int> {
            std::size_t attempt;
            {
                std::lock_guard g(mutex);
                attempts.push_back(settings);
                // The script is chosen by the number of attempts recorded so far. A test that runs
                // several loads must clear attempts between them, or the next load starts at the
                // wrong script.
                attempt = attempts.size() - 1;
            }
            // An attempt beyond the script list throws out_of_range. Passing download({})
            // therefore means that no download is expected, and one that happens anyway still
            // shows in attempts.
            return scripts.at(attempt)(progress);
        };
    }
    static Script reports(std::vector<double> fractions, int result = 1) {
        return [fractions, result](Progress p) -> Task<int> {
            // The fractions are reported back to back with no time passing, so these scripts
            // cannot cause a stall.
            for (double f : fractions) p(f);
            co_return result;
        };
    }
    static Script failsAfter(std::vector<double> fractions, std::string why) {
        return [fractions, why](Progress p) -> Task<int> {
            for (double f : fractions) p(f);
            // Thrown after the progress reports, so the loader has already shown a percentage when
            // the attempt fails. As in cacheMiss, the co_return is there to make this a coroutine.
            throw HubError(why, 404, false);
            co_return 0;
        };
    }

    template <class T>
    TaskHandle<T> run(Task<T> task) {
        // Runs the task as far as it gets without moving the clock, which is why the logs of these
        // loads are stamped 08:00:00.000 throughout. Scripts that sleep need spawn followed by
        // advance instead. A failure stays in the handle until result() rethrows it.
        auto handle = spawn(executor, std::move(task));
        executor.runUntilIdle();
        return handle;
    }
};

// The cache is tried before the connection matters: a hit succeeds offline, leaves the given
// mirror unused and runs no checksum check.
TEST_F(LoaderScenario, ACachedModelLoadsWithOneStatusEvenOffline) {
    online = false;
    auto handle = run(loader->loadPreferringCache<int>(Engine::voiceDetection, status(), onlineTest(),
                                                       "https://mirror.example", check(), cacheHit(), download({})));
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(handle.result(), 7);
    EXPECT_EQ(statuses, std::vector<std::string>{"Loading the voice detection engine\u2026"});
    EXPECT_TRUE(attempts.empty());
    EXPECT_EQ(checks, 0);
    EXPECT_TRUE(log().empty());
}

TEST_F(LoaderScenario, AMissingModelWhileOfflineFailsWithOfflineAfterTheNotice) {
    online = false;
    auto handle = run(loader->loadPreferringCache<int>(Engine::voiceDetection, status(), onlineTest(),
                                                       "https://mirror.example", check(), cacheMiss(), download({})));
    ASSERT_TRUE(handle.isDone());
    try {
        handle.result();
        // Reached only if result() returns normally. Without it, a load that wrongly succeeded
        // would pass the test.
        FAIL() << "loaded offline";
    } catch (const EngineLoader::Offline& offline) {
        EXPECT_EQ(offline, EngineLoader::Offline(Engine::voiceDetection));
        EXPECT_EQ(offline.description(),
                  "Downloading the voice detection engine needs an internet connection. It will download when this "
                  "computer is online.");
    }
    EXPECT_EQ(statuses, std::vector<std::string>{"Loading the voice detection engine\u2026"});
    // The notice says "downloading" even though no attempt follows, because it is written before
    // the offline failure ends the load.
    EXPECT_EQ(
        log(),
        std::vector<std::string>{
            "[08:00:00.000] voiceDetection not loadable from the cache, downloading: the model files are missing"});
    EXPECT_TRUE(attempts.empty());
}

TEST_F(LoaderScenario, AGoodMirrorServesTheDownload) {
    auto handle =
        run(loader->loadPreferringCache<int>(Engine::translation, status(), onlineTest(), "https://mirror.example",
                                             check(), cacheMiss(), download({reports({0.4}, 5)})));
    EXPECT_EQ(handle.result(), 5);
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attempts[0].hubAddress, "https://mirror.example");
    // With nothing set in the environment, an attempt gets 180 s and 8 ranges.
    EXPECT_EQ(attempts[0].stallTimeout, Seconds(180));
    EXPECT_EQ(attempts[0].ranges, 8);
    // A downloaded model is checked, unlike one loaded from the cache.
    EXPECT_EQ(checks, 1);
    // 0% is shown as soon as the download begins, before the script reports 0.4. The load succeeds
    // although progress never reaches 100%.
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"Loading the translation engine\u2026", downloading(Engine::translation, 0),
                                        downloading(Engine::translation, 40)}));
    // The one line is the cache notice; a mirror that works adds none.
    EXPECT_EQ(log().size(), 1u);
}

// Either a failed download or a failed check moves the load on to the model hub. The second
// attempt shows no new 0%: after 10% the first case goes to 100%, and the second case shows 100%
// twice, once for each attempt.
TEST_F(LoaderScenario, AFailedMirrorFallsBackToTheModelHub) {
    struct Case {
        const char* name;
        std::vector<Script> scripts;
        std::set<int> failingChecks;
        std::string notice;
        std::vector<int> percents;  // after "Loading ..."
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"download fails", {failsAfter({0.1}, "The model hub answered 404 for org/model: config.json."), reports({1.0})}, {},
         "translation not downloaded from the mirror, trying Hugging Face: The model hub answered 404 for org/model: config.json.",
         {0, 10, 100}},
        {"check fails", {reports({1.0}), reports({1.0})}, {1},
         "translation not downloaded from the mirror, trying Hugging Face: org/model: int4/model.safetensors does not match "
         "the model this app was built with",
         {0, 100, 100}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        attempts.clear();
        statuses.clear();
        // Check numbers start again at 1 for each case, as failingChecks expects.
        checks = 0;
        testing::TempFolder logs;
        // A log for each case keeps the line count below independent of the cases before it.
        SessionLog caseLog(logs.path(), [this] { return executor.date(); });
        EngineLoader::Setup setup;
        setup.runtime = &runtime;
        setup.log.emplace("engines", caseLog);
        setup.defaults = defaults.get();
        EngineLoader caseLoader(std::move(setup));
        auto handle = run(caseLoader.loadPreferringCache<int>(Engine::translation, status(), onlineTest(),
                                                              "https://mirror.example", check(c.failingChecks),
                                                              cacheMiss(), download(c.scripts)));
        EXPECT_EQ(handle.result(), 1);
        ASSERT_EQ(attempts.size(), 2u);
        EXPECT_EQ(attempts[0].hubAddress, "https://mirror.example");
        EXPECT_EQ(attempts[1].hubAddress, "https://huggingface.co");
        auto lines = caseLog.heldLines();
        // The cache notice comes first and the mirror notice second. Progress does not step back
        // in either case, so there is no third line about a restarted attempt.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], "[08:00:00.000] " + c.notice);
        std::vector<std::string> expected{"Loading the translation engine\u2026"};
        for (int p : c.percents) expected.push_back(downloading(Engine::translation, p));
        EXPECT_EQ(statuses, expected);
    }
}

// The stall time-out and range count an operator set in the environment are what every attempt,
// from the mirror and from the model hub, is given; an unusable value is named in the log and the
// default holds.
TEST_F(LoaderScenario, DownloadSettingsTheOperatorSetInTheEnvironmentAreKept) {
    const std::string stall = DownloadEnvironment::kStallTimeoutVariable, ranges = DownloadEnvironment::kRangesVariable;
    struct Case {
        const char* name;
        std::map<std::string, std::string> variables;
        Seconds stallTimeout;
        int ranges;
        std::vector<std::string> notices;
    };
    // clang-format off
    const Case cases[] = {
        {"none", {}, Seconds(180), 8, {}},
        {"both", {{stall, "600"}, {ranges, "2"}}, Seconds(600), 2, {}},
        {"only the ranges", {{ranges, "16"}}, Seconds(180), 16, {}},
        {"unusable",
         {{stall, "3m"}, {ranges, "0"}},
         Seconds(180),
         8,
         {"Download setting CANTAVO_DOWNLOAD_STALL_TIMEOUT=\"3m\" is ignored: a whole number of seconds from 1 to "
          "86400 is wanted",
          "Download setting CANTAVO_DOWNLOAD_RANGES=\"0\" is ignored: a whole number from 1 to 16 is wanted"}},
    };
    // clang-format on
    EnhancedSpeechPreparation preparation(executor, {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        attempts.clear();
        // Stands in for getenv: null for a variable that is not set, otherwise a pointer into the
        // case's own map, which outlives the call.
        auto environment = DownloadEnvironment::read([&](const char* name) -> const char* {
            auto it = c.variables.find(name);
            return it == c.variables.end() ? nullptr : it->second.c_str();
        });
        // The shared log is common to the whole process and may already hold lines, so only those
        // added after this point are compared. The count is taken after read() has returned, which
        // shows that the notices are written by standardSetup.
        std::size_t before = SessionLog::shared().heldLines().size();
        EngineLoader::Setup setup = EngineLoader::standardSetup(runtime, *defaults, preparation, environment);
        auto held = SessionLog::shared().heldLines();
        ASSERT_EQ(held.size(), before + c.notices.size());
        for (std::size_t i = 0; i < c.notices.size(); ++i) {
            // The shared log does not run on the fixture's clock, so the time stamp is removed
            // before comparing.
            EXPECT_EQ(testing::unstamped(held[before + i]), c.notices[i]);
        }
        // Points the standard setup at the temporary folder, the fixture's log and a connection
        // that is always up, while the download settings under test stay as they were read.
        setup.cacheRoot = temp.path() / "models";
        setup.log.emplace("engines", sessionLog);
        setup.online = [] { return true; };
        EngineLoader caseLoader(std::move(setup));
        // The mirror is made to fail so that both attempts happen and the settings of each can be
        // compared.
        auto handle = run(caseLoader.loadPreferringCache<int>(
            Engine::translation, status(), onlineTest(), "https://mirror.example", check(), cacheMiss(),
            download({failsAfter({}, "mirror gone"), reports({1.0})})));
        EXPECT_EQ(handle.result(), 1);
        ASSERT_EQ(attempts.size(), 2u);
        for (const auto& attempt : attempts) {
            EXPECT_EQ(attempt.stallTimeout, c.stallTimeout) << attempt.hubAddress;
            EXPECT_EQ(attempt.ranges, c.ranges) << attempt.hubAddress;
        }
    }
}

// The model hub's files get no exemption from the check. When they fail it as well there is
// nothing left to try, and the check's failure ends the load.
TEST_F(LoaderScenario, WhenBothChecksFailTheLoadFailsWithTheCheck) {
    auto handle =
        run(loader->loadPreferringCache<int>(Engine::translation, status(), onlineTest(), "https://mirror.example",
                                             check({1, 2}), cacheMiss(), download({reports({1.0}), reports({1.0})})));
    try {
        handle.result();
        FAIL() << "loaded a model that failed its check";
    } catch (const ModelChecksums::Failure& failure) {
        EXPECT_EQ(failure, ModelChecksums::Failure(ModelChecksums::Failure::Kind::mismatch, "org/model",
                                                   "int4/model.safetensors"));
    }
    EXPECT_EQ(attempts.size(), 2u);
    Engine t = Engine::translation;
    // The second 100% belongs to the hub's attempt. Equal progress is not a step back, so the log
    // below has no line about a restarted attempt.
    EXPECT_EQ(statuses, (std::vector<std::string>{"Loading the translation engine\u2026", downloading(t, 0),
                                                  downloading(t, 100), downloading(t, 100)}));
    EXPECT_EQ(log(),
              (std::vector<std::string>{
                  "[08:00:00.000] translation not loadable from the cache, downloading: the model files are missing",
                  "[08:00:00.000] translation not downloaded from the mirror, trying Hugging Face: org/model: "
                  "int4/model.safetensors does not match the model this app was built with"}));
    // The watchdog ended with the load.
    executor.advance(Seconds(60));
    EXPECT_EQ(statuses.size(), 4u);
}

TEST_F(LoaderScenario, WhenBothDownloadsFailTheHubsErrorEndsTheLoadUnchanged) {
    auto handle = run(loader->loadPreferringCache<int>(
        Engine::speech, status(), onlineTest(), "https://mirror.example", check(), cacheMiss(),
        download({failsAfter({0.3}, "mirror gone"),
                  failsAfter({0.2}, "The model hub answered 404 for org/model: config.json.")})));
    ASSERT_TRUE(handle.isDone());
    try {
        handle.result();
        FAIL() << "loaded without a download";
    } catch (const HubError& error) {
        // The error is the hub's, not the mirror's; "mirror gone" is found only in the log.
        EXPECT_EQ(error.description(), "The model hub answered 404 for org/model: config.json.");
    }
    EXPECT_EQ(attempts.size(), 2u);
    EXPECT_EQ(checks, 0);  // a failed download is never checked
    Engine s = Engine::speech;
    // The hub's attempt reports 20%, but 30% was already reached, so 30% is shown again.
    EXPECT_EQ(statuses, (std::vector<std::string>{"Loading the speech recognition engine\u2026", downloading(s, 0),
                                                  downloading(s, 30), downloading(s, 30)}));
    EXPECT_EQ(log(),
              (std::vector<std::string>{
                  "[08:00:00.000] speech not loadable from the cache, downloading: the model files are missing",
                  "[08:00:00.000] speech not downloaded from the mirror, trying Hugging Face: mirror gone",
                  "[08:00:00.000] speech download: the attempt was dropped and started again, resuming from the parts "
                  "it has"}));
    // The watchdog ended with the load: no stall is reported afterwards.
    executor.advance(Seconds(60));
    EXPECT_EQ(statuses.size(), 4u);
    EXPECT_EQ(log().size(), 3u);
}

// A blank mirror counts as none, while any other value is handed on exactly as stored, with its
// surrounding spaces.
TEST_F(LoaderScenario, TheMirrorComesFromTheApplicationPropertyAsStored) {
    // clang-format off
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {" \t ", std::nullopt},
        {"https://mirror.example", "https://mirror.example"},
        {"  https://mirror.example ", "  https://mirror.example "},
    };
    // clang-format on
    for (const auto& [property, mirror] : cases) {
        make(property);
        EXPECT_EQ(loader->modelMirror(), mirror) << property.value_or("(none)");
    }
    // Without a mirror the model hub is the only attempt.
    make("  ");
    auto handle =
        run(loader->loadPreferringCache<int>(Engine::translation, status(), onlineTest(), loader->modelMirror(),
                                             check(), cacheMiss(), download({reports({1.0})})));
    EXPECT_EQ(handle.result(), 1);
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attempts[0].hubAddress, "https://huggingface.co");
}

TEST_F(LoaderScenario, ProgressThatStepsBackIsLoggedOnceAndNeverLowersThePercentShown) {
    // After the mirror reaches 0.4, the hub reports 0.1, 0.3 and 0.45, shown as 40, 40 and 45. Two
    // of these lie below 0.4, yet the log has one restart line.
    auto handle = run(loader->loadPreferringCache<int>(
        Engine::translation, status(), onlineTest(), "https://mirror.example", check(), cacheMiss(),
        download({failsAfter({0.2, 0.4}, "mirror gone"), reports({0.1, 0.3, 0.45})})));
    EXPECT_EQ(handle.result(), 1);
    Engine t = Engine::translation;
    EXPECT_EQ(statuses, (std::vector<std::string>{"Loading the translation engine\u2026", downloading(t, 0),
                                                  downloading(t, 20), downloading(t, 40), downloading(t, 40),
                                                  downloading(t, 40), downloading(t, 45)}));
    EXPECT_EQ(log(),
              (std::vector<std::string>{
                  "[08:00:00.000] translation not loadable from the cache, downloading: the model files are missing",
                  "[08:00:00.000] translation not downloaded from the mirror, trying Hugging Face: mirror gone",
                  "[08:00:00.000] translation download: the attempt was dropped and started again, resuming from the "
                  "parts it has"}));
}

TEST_F(LoaderScenario, AStallIsNoticedAfterTwentySecondsAndItsEndIsLogged) {
    // Reports at 0, 32 and 57 s, which leaves two silences longer than 20 s with an end that can
    // be logged. It finishes inside the 60 s advanced below.
    Script slow = [](Progress p) -> Task<int> {
        p(0.1);
        co_await sleepFor(Seconds(32));
        p(0.2);
        co_await sleepFor(Seconds(25));
        p(0.3);
        co_return 3;
    };
    // Spawned directly because the script sleeps: the load can finish only when the clock is
    // advanced.
    auto handle =
        spawn(executor, loader->loadPreferringCache<int>(Engine::advancedTranslation, status(), onlineTest(),
                                                         std::nullopt, check(), cacheMiss(), download({slow})));
    executor.advance(Seconds(60));
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(handle.result(), 3);
    Engine a = Engine::advancedTranslation;
    const std::string waiting = " Waiting for the connection\u2026";
    // The waiting text is added to the last percentage shown and disappears with the next report.
    EXPECT_EQ(statuses, (std::vector<std::string>{"Loading the advanced translation engine\u2026", downloading(a, 0),
                                                  downloading(a, 10), downloading(a, 10) + waiting, downloading(a, 20),
                                                  downloading(a, 20) + waiting, downloading(a, 30)}));
    // The second silence starts at 32 s and reaches 20 s at 52 s, but is logged at 55 s. That fits
    // a watch that looks every 5 s from the start. The notice still says 20 s, while the line at
    // the end of a stall gives the full silence: 32 s, then 25 s.
    EXPECT_EQ(
        log(),
        (std::vector<std::string>{
            "[08:00:00.000] advancedTranslation not loadable from the cache, downloading: the model files are missing",
            "[08:00:20.000] advancedTranslation download: no progress for 20 s at 10%",
            "[08:00:32.000] advancedTranslation download went on after 32 s without progress, at 20%",
            "[08:00:55.000] advancedTranslation download: no progress for 20 s at 20%",
            "[08:00:57.000] advancedTranslation download went on after 25 s without progress, at 30%"}));
    // The watchdog ended with the load.
    std::size_t before = statuses.size();
    executor.advance(Seconds(120));
    EXPECT_EQ(statuses.size(), before);
}

// For a fraction of 0.129 the status shows 13% and the log 12%, so the two may differ by one for
// the same progress.
TEST_F(LoaderScenario, TheStatusRoundsWhileTheLogCuts) {
    Script stalls = [](Progress p) -> Task<int> {
        p(0.129);
        // One second past the stall limit, and then the load ends without another report. The
        // stall texts therefore stay last in both the statuses and the log.
        co_await sleepFor(Seconds(21));
        co_return 1;
    };
    auto handle =
        spawn(executor, loader->loadPreferringCache<int>(Engine::translation, status(), onlineTest(), std::nullopt,
                                                         check(), cacheMiss(), download({stalls})));
    executor.advance(Seconds(30));
    EXPECT_EQ(handle.result(), 1);
    EXPECT_EQ(statuses.back(), downloading(Engine::translation, 13) + " Waiting for the connection\u2026");
    EXPECT_EQ(log().back(), "[08:00:20.000] translation download: no progress for 20 s at 12%");
}

// Two loads of different engines through one loader set the limit once. Both come from the cache,
// so it does not depend on a download.
TEST_F(LoaderScenario, TheBufferCacheLimitIsSetOnceForAllLoads) {
    run(loader->loadPreferringCache<int>(Engine::translation, status(), onlineTest(), std::nullopt, check(), cacheHit(),
                                         download({})));
    run(loader->loadPreferringCache<int>(Engine::speech, status(), onlineTest(), std::nullopt, check(), cacheHit(),
                                         download({})));
    EXPECT_EQ(runtime.bufferCacheLimits(), 1);
    // 512 × 1024 × 1024 bytes, that is 512 MiB.
    EXPECT_EQ(runtime.lastLimit(), 536'870'912u);
}

}  // namespace
}  // namespace cantavo
