// A replay of one hour of recorded speech (the LibriVox utterances over and over, with pauses),
// written as a WAV file first:
//  - with engines that answer at once: the replay's own cost (decoding, gain and sound
//    measurement, the pipeline's queues and events, the outputs); the target is the whole run in
//    under 2 % of the audio's length;
//  - with this computer's engines (PocketSphinx, WebRTC's voice detector, Apertium): the real-time
//    factor a replay reaches here. CANTAVO_REPLAY_BENCH_MINUTES shortens the audio (default 60).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "audio/WavHeader.h"
#include "core/Files.h"
#include "core/MainExecutor.h"
#include "language/CurrentLanguagePack.h"
#include "language/LanguagePack.h"
#include "pipeline/PipelineEngine.h"
#include "platform/speech/SpeechRuntime.h"
#include "replay/Replay.h"
#include "replay/ReplayEngines.h"
#include "support/InstantTranslation.h"
#include "support/LibriVox.h"

namespace {

using namespace cantavo;
namespace fs = std::filesystem;

// Times whole replays of a generated WAV file on a run loop, once with stub engines and once with
// real ones. The recording is built on first use, in a temporary folder that also takes the
// replay's output, and is reused by later runs. The benchmarks differ in the load function they
// hand to replayOnce, which spawns the replay, runs the loop until the replay stops it and reports
// the time against the length of audio asked for.
double benchMinutes() {
    const char* text = std::getenv("CANTAVO_REPLAY_BENCH_MINUTES");
    const double minutes = text ? std::atof(text) : 60;
    // atof gives 0 for text that is no number, so an unreadable, zero or negative setting falls
    // back to 60, while "2.5" gives two and a half minutes.
    return minutes > 0 ? minutes : 60;
}

// A private temporary folder, removed when the program ends.
struct BenchFolder {
    fs::path path;
    BenchFolder() {
        std::string pattern = (fs::temp_directory_path() / "cantavo-replay-bench-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X's in place, so it needs a mutable string,
        // and path is taken from it afterwards.
        if (!::mkdtemp(pattern.data())) throw Error("no temporary folder");
        path = pattern;
    }
    ~BenchFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// The recording, made once per process.
const fs::path& hourRecording() {
    // Declared before file, whose initializer writes into it. It lives until the program ends,
    // when its destructor removes the recording and the output beside it.
    static BenchFolder folder;
    static const fs::path file = [] {
        const std::string pattern = folder.path.string();
        std::vector<float> speech;
        const std::vector<float> pause(24'000, 0.0f);  // 1.5 s
        for (const auto& utterance : testing::libriVox()) {
            auto samples = testing::readAudio(utterance.wav);
            speech.insert(speech.end(), samples.begin(), samples.end());
            speech.insert(speech.end(), pause.begin(), pause.end());
        }
        // 60 minutes at 16,000 samples a second are 57,600,000 samples. The loop below cuts the
        // last copy of the speech so that the length comes out exact.
        const auto total = static_cast<std::size_t>(benchMinutes() * 60 * 16'000);
        std::vector<float> audio;
        audio.reserve(total);
        while (audio.size() < total)
            audio.insert(audio.end(), speech.begin(), speech.begin() + std::min(speech.size(), total - audio.size()));
        fs::path path = fs::path(pattern) / "hour.wav";
        files::writeAtomically(path, wav::pcm16MonoFile(audio, 16'000));
        return path;
    }();
    return file;
}

// Every session hears one line when it ends.
class InstantSession : public StreamingSession {
public:
    std::vector<PartialTranscript> push(std::span<const float>) override { return {}; }
    std::vector<PartialTranscript> finish() override { return {{"and he was not an ill disposed young man", true}}; }
};
class InstantRecognizer : public StreamingRecognizerModel {
public:
    std::unique_ptr<StreamingSession> makeSession(const std::string&, const std::optional<WordBoosting>&) override {
        return std::make_unique<InstantSession>();
    }
};
// Speech where a window has energy.
class InstantVoice : public VoiceActivityModel {
public:
    float processChunk(std::span<const float> window) override {
        double energy = 0;
        for (float s : window) energy += s * s;
        // Compares the mean square with 1e-5: a steady 0.01 gives 1e-4 and counts as speech, the
        // zeros of a pause do not. Dividing by at least 1 lets an empty window come out as
        // silence.
        return energy / static_cast<double>(std::max<std::size_t>(window.size(), 1)) > 1e-5 ? 0.9f : 0.1f;
    }
    void resetState() override {}
};

// Takes options and environment by value, so that the coroutine's frame owns them while it is
// suspended. The status is written before the stop, because replayOnce reads it once loop.run()
// has returned.
Task<void> runThenStop(ReplayOptions options, Replay::Environment environment, int* status, RunLoopExecutor* loop) {
    *status = co_await Replay::run(std::move(options), std::move(environment));
    loop->stop();
}

// One whole run; its wall-clock seconds.
double replayOnce(benchmark::State& state, const Replay::Load& load, RunLoopExecutor& loop) {
    ReplayOptions options;
    options.files = {hourRecording()};
    options.source = SourceLanguage::english;
    options.target = TargetLanguage::spanish;
    options.outputDirectory = hourRecording().parent_path() / "out";
    std::string summary;
    Replay::Environment environment{&loop,
                                    {[&](const std::string& t) { summary += t; }, [](const std::string&) {}},
                                    load,
                                    [] { return std::chrono::system_clock::now(); },
                                    CurrentLanguagePack::shared().current()};
    // Starts as a failure, so a 0 has to come from the replay itself.
    int status = 1;
    const auto began = std::chrono::steady_clock::now();
    auto handle = spawn(loop, runThenStop(std::move(options), std::move(environment), &status, &loop));
    loop.run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (status != 0) state.SkipWithError("the replay failed");
    const double audio = benchMinutes() * 60;
    state.counters["audio_s"] = audio;
    // A run of 72 s over 3,600 s of audio gives 2 %, a real-time factor of 0.02 and 50 times real
    // time.
    state.counters["share_of_audio_pct"] = 100 * seconds / audio;
    state.counters["real_time_factor"] = seconds / audio;
    state.counters["x_real_time"] = audio / seconds;
    return seconds;
}

void BM_ReplayHourInstantEngines(benchmark::State& state) {
    hourRecording();
    for (auto _ : state) {
        // A new loop for each pass, as the replay leaves the old one stopped.
        RunLoopExecutor loop;
        // The coroutine reaches loop through the closure, so the closure has to live until the
        // body has finished.
        Replay::Load load = [&loop](ReplayOptions&, std::shared_ptr<const LanguagePack> pack,
                                    const ReplayConsole&) -> Task<ReplayEngine> {
            ReplayEngine engine;
            engine.pack = std::move(pack);
            engine.pipeline = PipelineEngine::make(
                std::make_shared<InstantRecognizer>(), std::make_unique<testing::InstantTranslation>(true),
                std::make_shared<InstantVoice>(), loop, PipelineEngine::Context::standard(),
                LineAssembler::Context::standard());
            co_return engine;
        };
        state.SetIterationTime(replayOnce(state, load, loop));
    }
}
BENCHMARK(BM_ReplayHourInstantEngines)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

void BM_ReplayHourLinuxEngines(benchmark::State& state) {
    hourRecording();
    for (auto _ : state) {
        RunLoopExecutor loop;
        // Declared after the loop it is given, so it is destroyed first, and it stays alive
        // through the replay that uses its load function.
        ReplayEngines engines(loop);
        state.SetIterationTime(replayOnce(state, engines.load(), loop));
    }
}
BENCHMARK(BM_ReplayHourLinuxEngines)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
