// One enhanced finalize around a Whisper runtime that answers at once (target: under 1 ms outside
// the runtime): a 10 s Korean line, and a 10 s Korean line whose English tail is found by two
// language detections and deferred.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "engines/EnhancedSpeechHealth.h"
#include "engines/EnhancedWhisperRecognizer.h"

namespace {

using namespace cantavo;

// Answers every transcription with the same three segments and every detection by where the
// stretch starts: English from 4 s on.
class InstantPipeline : public WhisperPipeline {
public:
    std::vector<TranscriptionResult> transcribe(const std::vector<float>& audio, const WhisperDecodingOptions&,
                                                const WhisperDecodeScope*) override {
        TranscriptionResult r;
        r.language = "ko";
        r.text = "오늘 우리는 하나님의 은혜를 받았습니다 Today we received the grace of God";
        r.segments = {{0, 4, "오늘 우리는 하나님의 은혜를 받았습니다", -0.2f, 1.3f, 0.01f, {}},
                      {4, 7, "Today we received", -0.3f, 1.2f, 0.01f, {}},
                      {7, static_cast<float>(audio.size()) / 16000, "the grace of God", -0.3f, 1.2f, 0.01f, {}}};
        return {r};
    }
    LanguageDetection detectLanguage(const std::vector<float>& audio) override {
        const bool english = audio.front() >= 1.0f;  // the benchmark's audio marks its English part
        if (english) return {"en", {{"en", -0.05f}, {"ko", -3.0f}}};
        return {"ko", {{"ko", -0.05f}, {"en", -3.0f}}};
    }
    std::shared_ptr<WhisperTokenizer> tokenizer() const override { return nullptr; }
};

std::vector<float> line() {
    std::vector<float> audio(160'000, 0.0f);
    for (std::size_t i = 64'000; i < audio.size(); ++i) audio[i] = 1.0f;
    return audio;
}

void finalizeLoop(benchmark::State& state, bool interpreted) {
    EnhancedSpeechHealth health{DiagnosticLog("engines")};
    EnhancedWhisperRecognizer recognizer(
        std::make_shared<InstantPipeline>(),
        EnhancedWhisperRecognizer::Context{false, true, &health, DiagnosticLog("pipeline")});
    const auto audio = line();
    for (auto _ : state) {
        auto session = interpreted ? recognizer.openInterpreterSession({}) : recognizer.openSession("ko", {});
        session->push(audio);
        benchmark::DoNotOptimize(session->finalize());
    }
}

void BM_EnhancedFinalizeKorean(benchmark::State& state) { finalizeLoop(state, false); }
void BM_EnhancedFinalizeInterpreterTail(benchmark::State& state) { finalizeLoop(state, true); }

BENCHMARK(BM_EnhancedFinalizeKorean)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnhancedFinalizeInterpreterTail)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
