// The caption pipeline around engines that take no time (a recognizer that answers at once, a voice
// detector reading a table, a translator that copies the line): what the pipeline itself costs.
//   BM_EndOfUtteranceToLine: from the push of the chunk that ends an utterance to its `line` event
//     on the main executor. Target: p99 under 20 ms.
//   BM_PipelineHour: one hour of audio in chunks of 0.1 s, paced as replay paces it (waiting for
//     recognition every 10 s of audio). Target: under 2 % of the audio's length; the resident
//     memory after the hour no larger than after its first ten minutes, give or take a little.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "checks/SoundMinuteLog.h"
#include "core/MainExecutor.h"
#include "core/Task.h"
#include "engines/Recognizer.h"
#include "engines/VoiceDetector.h"
#include "language/LanguagePack.h"
#include "log/SessionLog.h"
#include "pipeline/PipelineEngine.h"
#include "pipeline/recognition/LineAssembler.h"
#include "pipeline/translation/TranslationStage.h"
#include "support/InstantTranslation.h"

namespace {

using namespace cantavo;

constexpr int kSpeechWindows = 60;
constexpr int kPauseWindows = 30;  // ends each utterance
constexpr int kUtteranceWindows = kSpeechWindows + kPauseWindows;

class InstantSession : public PlainRecognizerSession {
public:
    std::optional<std::string> push(const std::vector<float>&) override { return std::nullopt; }
    std::optional<std::string> finalize() override { return "The Lord is my shepherd, I shall not want."; }
};

class InstantRecognizer : public Recognizer {
public:
    std::unique_ptr<RecognizerSession> openSession(const std::string&, const std::vector<std::string>&) override {
        return std::make_unique<InstantSession>();
    }
    bool streamsPartials() const override { return false; }
    void beginRun(const Run&) override {}
};

// Speech, then the pause that ends it, again and again.
class PatternVoiceDetector : public VoiceDetector {
public:
    float speechProbability(const std::vector<float>&) override {
        return next_++ % kUtteranceWindows < kSpeechWindows ? 0.9f : 0.1f;
    }
    void reset() override {}

private:
    std::size_t next_ = 0;
};

double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A pipeline on instant engines whose events arrive on a main loop of its own thread.
struct Rig {
    Rig() {
        const auto folder = std::filesystem::temp_directory_path() / "cantavo-pipeline-bench";
        sessionLog = std::make_unique<SessionLog>(folder);  // never opened: its lines stay in memory
        soundMinutes = std::make_shared<SoundMinuteLog>(SoundMinuteLog::Sink{});
        LineAssembler::Context context = LineAssembler::Context::standard();
        context.log = DiagnosticLog("pipeline", *sessionLog);
        auto assembler = std::make_unique<LineAssembler>(std::make_shared<InstantRecognizer>(),
                                                         std::make_shared<PatternVoiceDetector>(), false, nullptr,
                                                         std::move(context));
        PipelineEngine::Context engineContext = PipelineEngine::Context::standard();
        engineContext.log = DiagnosticLog("pipeline", *sessionLog);
        engine = std::make_unique<PipelineEngine>(std::move(assembler), std::make_unique<testing::InstantTranslation>(),
                                                  main, std::move(engineContext));
        loop = std::thread([this] { main.run(); });
        main.post([this] {
            engine->setOnEvent([this](const PipelineEngine::Event& event) {
                if (!std::holds_alternative<PipelineEngine::Event::Line>(event.value)) return;
                std::lock_guard guard(lock);
                ++lines;
                lastLine = std::chrono::steady_clock::now();
                changed.notify_all();
            });
        });
        engine->start({SourceLanguage::english, TargetLanguage::korean,
                       std::make_shared<const LanguagePack>(LanguagePack::openBuiltIn()), nullptr, soundMinutes});
    }
    ~Rig() {
        wait(engine->waitUntilIdle());
        engine.reset();
        main.stop();
        loop.join();
    }

    void wait(Task<void> task) {
        std::promise<void> done;
        auto handle = spawn(main, std::move(task));
        handle.onDone([&] { done.set_value(); });
        done.get_future().wait();
    }

    RunLoopExecutor main;
    std::unique_ptr<SessionLog> sessionLog;
    std::shared_ptr<SoundMinuteLog> soundMinutes;
    std::unique_ptr<PipelineEngine> engine;
    std::thread loop;
    std::mutex lock;
    std::condition_variable changed;
    long lines = 0;
    std::chrono::steady_clock::time_point lastLine;
};

void BM_EndOfUtteranceToLine(benchmark::State& state) {
    Rig rig;
    std::vector<double> latencies;
    for (auto _ : state) {
        for (int w = 0; w < kUtteranceWindows - 1; ++w) rig.engine->push(std::vector<float>(512, 0.1f), false);
        rig.wait(rig.engine->waitUntilRecognized());
        long before = 0;
        {
            std::lock_guard guard(rig.lock);
            before = rig.lines;
        }
        const auto pushed = std::chrono::steady_clock::now();
        rig.engine->push(std::vector<float>(512, 0.1f), false);  // the pause's last window: the cut
        std::unique_lock lock(rig.lock);
        rig.changed.wait(lock, [&] { return rig.lines > before; });
        const double seconds = std::chrono::duration<double>(rig.lastLine - pushed).count();
        state.SetIterationTime(seconds);
        latencies.push_back(seconds * 1000);
    }
    std::sort(latencies.begin(), latencies.end());
    auto percentile = [&](double p) {
        return latencies[std::min(latencies.size() - 1,
                                  static_cast<std::size_t>(p * static_cast<double>(latencies.size())))];
    };
    state.counters["p50_ms"] = percentile(0.50);
    state.counters["p99_ms"] = percentile(0.99);
}
BENCHMARK(BM_EndOfUtteranceToLine)->UseManualTime()->Iterations(500)->Unit(benchmark::kMillisecond);

void BM_PipelineHour(benchmark::State& state) {
    constexpr std::size_t kChunk = 1600;
    constexpr long kChunks = 36'000;  // one hour
    double tenMinutes = 0, hour = 0;
    long lines = 0;
    for (auto _ : state) {
        Rig rig;
        const auto begun = std::chrono::steady_clock::now();
        for (long i = 1; i <= kChunks; ++i) {
            std::vector<float> chunk(kChunk);
            for (std::size_t s = 0; s < kChunk; ++s) chunk[s] = (s % 32 < 16 ? 0.2f : -0.2f);
            rig.engine->push(std::move(chunk), false);
            if (i % 100 == 0) rig.wait(rig.engine->waitUntilRecognized());
            if (i == kChunks / 6) tenMinutes = residentMegabytes();
        }
        rig.engine->stop();
        rig.wait(rig.engine->waitUntilIdle());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        state.SetIterationTime(seconds);
        hour = residentMegabytes();
        std::lock_guard guard(rig.lock);
        lines = rig.lines;
        state.counters["share_of_audio_%"] = seconds / 3600 * 100;
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["rss_mb_10min"] = tenMinutes;
    state.counters["rss_mb_60min"] = hour;
}
BENCHMARK(BM_PipelineHour)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
