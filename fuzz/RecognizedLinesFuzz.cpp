// The recognition stage on any recognized text and any input samples: the text a recognizer gives
// (partials, the final text, the interpreter's deferred English and its fallback) takes every route
// of the spoken language the input chooses, and the samples (not-a-number, infinities, huge values)
// go through the leveler and the diagnostics. Nothing may fail, every text an event carries is valid
// UTF-8, and every line ends where the run's audio has got to, after it starts.
//
// Input: byte 0 chooses the spoken language, byte 1 the caption language, byte 2 whether the
// recognizer streams partial text; the rest is both the recognized text and, read as 32-bit floats,
// the first chunk of input.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "FuzzTarget.h"
#include "checks/SoundMinuteLog.h"
#include "core/Text.h"
#include "engines/Recognizer.h"
#include "engines/VoiceDetector.h"
#include "language/LanguagePack.h"
#include "log/DiagnosticLog.h"
#include "log/SessionLog.h"
#include "pipeline/recognition/LineAssembler.h"

using namespace cantavo;

namespace {

constexpr int kSpeechWindows = 40;
constexpr int kPauseWindows = 30;  // ends each utterance

// A session that answers the same text at every step, in whole and in part.
class EchoSession : public RecognizerSession {
public:
    explicit EchoSession(const std::string& text) : text_(text) {}
    std::optional<std::string> push(const std::vector<float>&) override {
        pushes_ = std::min<std::size_t>(pushes_ + 1, 4);
        return text_.substr(0, text_.size() * pushes_ / 4);
    }
    std::optional<std::string> finalize() override { return text_; }
    const DecodeReport* report() const override { return nullptr; }
    std::shared_ptr<LanguageIdentification> identification() const override { return nullptr; }
    bool hasDeferred() const override { return true; }
    std::optional<std::string> finishDeferred() override { return text_; }
    std::optional<std::string> deferredFallback() const override { return text_; }

private:
    std::string text_;
    std::size_t pushes_ = 0;
};

class EchoRecognizer : public Recognizer {
public:
    EchoRecognizer(std::string text, bool streams) : text_(std::move(text)), streams_(streams) {}
    std::unique_ptr<RecognizerSession> openSession(const std::string&, const std::vector<std::string>&) override {
        return std::make_unique<EchoSession>(text_);
    }
    bool streamsPartials() const override { return streams_; }
    void beginRun(const Run&) override {}

private:
    std::string text_;
    bool streams_;
};

// Speech, then the pause that ends it, whatever the samples hold.
class PatternVoiceDetector : public VoiceDetector {
public:
    float speechProbability(const std::vector<float>&) override {
        return next_++ % (kSpeechWindows + kPauseWindows) < kSpeechWindows ? 0.9f : 0.1f;
    }
    void reset() override {}

private:
    std::size_t next_ = 0;
};

struct World {
    World() : sessionLog(fuzz::scratchFolder() / "logs") {}  // never opened: nothing is written
    SessionLog sessionLog;
    std::shared_ptr<SoundMinuteLog> soundMinutes = std::make_shared<SoundMinuteLog>(SoundMinuteLog::Sink{});
};

void check(const std::vector<LineAssembler::Event>& events, std::int64_t samples) {
    const double now = static_cast<double>(samples) / 16'000;
    for (const auto& event : events) {
        if (const auto* line = std::get_if<LineAssembler::Line>(&event)) {
            if (!text::isValidUtf8(line->text) || !text::isValidUtf8(line->recognized)) {
                fuzz::broken("a line that is not valid UTF-8");
            }
            if (!(line->start >= 0 && line->start <= line->end && line->end <= now)) fuzz::broken("a line out of time");
        } else if (const auto* partial = std::get_if<LineAssembler::Partial>(&event)) {
            if (!text::isValidUtf8(partial->text)) fuzz::broken("a partial text that is not valid UTF-8");
        } else if (const auto* words = std::get_if<LineAssembler::Interpreter>(&event)) {
            if (!text::isValidUtf8(words->text)) fuzz::broken("interpreter words that are not valid UTF-8");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    static World world;
    const auto& sources = allSourceLanguages();
    const auto& targets = allTargetLanguages();
    const SourceLanguage source = sources[data[0] % sources.size()];
    const TargetLanguage target = targets[data[1] % targets.size()];
    const bool streams = (data[2] & 1) != 0;
    const std::string text(fuzz::bytesOf(data + 3, size - 3));
    std::vector<float> samples((size - 3) / sizeof(float));
    if (!samples.empty()) std::memcpy(samples.data(), data + 3, samples.size() * sizeof(float));

    LineAssembler::Context context{
        DiagnosticLog("pipeline", world.sessionLog),
        [] { return 0.0; },
        [] { return Date(std::chrono::seconds(1'800'000'000)); },
        fuzz::scratchFolder() / "last-input.wav",
        fuzz::scratchFolder() / "empty-utterances",
    };
    LineAssembler assembler(std::make_shared<EchoRecognizer>(text, streams), std::make_shared<PatternVoiceDetector>(),
                            false, nullptr, std::move(context));
    std::int64_t pushed = 0;
    static const auto pack = std::make_shared<const LanguagePack>(LanguagePack::openBuiltIn());
    check(assembler.start({source, target, pack, nullptr, world.soundMinutes}), pushed);
    pushed += static_cast<std::int64_t>(samples.size());
    check(assembler.push(std::move(samples), 0, true), pushed);
    // Two utterances, so that a held fragment, a held line or deferred English meets the next one.
    for (int w = 0; w < 2 * (kSpeechWindows + kPauseWindows); ++w) {
        pushed += 512;
        check(assembler.push(std::vector<float>(512, 0.1f), 0, false), pushed);
        if (assembler.hasDeferredSession()) {
            assembler.runDeferred();
            check(assembler.drainEvents(), pushed);
        }
    }
    check(assembler.stop(), pushed);
    return 0;
}
