// A high-performance model's folder as the engine loads it from the model cache, then asked to
// translate. The input: tokenizer.json, then after NUL bytes tokenizer_config.json,
// chat_template.jinja and the lines to translate (one a line), then the model's answer (the rest).
// An empty field is a file the folder lacks. The folder either loads or fails with the engine's
// own error; every generation hands the model at least one token, trims the held caches to what it
// reuses, and returns the model's answer as it was generated.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "engines/HighPerformanceChat.h"
#include "platform/speech/SpeechRuntime.h"

using namespace cantavo;

namespace {

constexpr int kLayers = 2;
constexpr int kMostLines = 8;

class CountedCache : public KeyValueCache {
public:
    int offset() const override { return offset_; }
    bool isTrimmable() const override { return true; }
    int trim(int count) override {
        const int dropped = std::min(count, offset_);
        offset_ -= dropped;
        return dropped;
    }
    void grow(int count) { offset_ += count; }

private:
    int offset_ = 0;
};

class OneChunkStream : public GenerationStream {
public:
    explicit OneChunkStream(std::string text) : text_(std::move(text)) {}
    std::optional<GenerationEvent> next() override {
        if (done_) return std::nullopt;
        done_ = true;
        return GenerationEvent{GenerationEvent::Kind::text, text_};
    }

private:
    std::string text_;
    bool done_ = false;
};

// Answers every generation with the same text, as one token, after checking what it is handed.
class AnsweringModel : public LanguageModel {
public:
    explicit AnsweringModel(std::string answer) : answer_(std::move(answer)) {}
    KeyValueCaches newCache(const GenerateParameters&) override {
        KeyValueCaches caches;
        for (int i = 0; i < kLayers; ++i) caches.push_back(std::make_shared<CountedCache>());
        return caches;
    }
    std::unique_ptr<GenerationStream> generate(const std::vector<int>& input, const KeyValueCaches& caches,
                                               const GenerateParameters&) override {
        if (input.empty()) fuzz::broken("the model was handed an empty input");
        if (caches.size() != kLayers) fuzz::broken("caches of another model");
        const int held = caches.front()->offset();
        for (const auto& cache : caches) {
            if (cache->offset() != held) fuzz::broken("layers held at different offsets");
            std::static_pointer_cast<CountedCache>(cache)->grow(static_cast<int>(input.size()) + 1);
        }
        return std::make_unique<OneChunkStream>(answer_);
    }

private:
    std::string answer_;
};

class Runtime : public UnavailableSpeechRuntime {
public:
    explicit Runtime(std::string answer) : answer_(std::move(answer)) {}
    std::shared_ptr<LanguageModel> loadLanguageModel(const std::filesystem::path&) override {
        return std::make_shared<AnsweringModel>(answer_);
    }

private:
    std::string answer_;
};

// Puts a file into the model folder, or takes it out when there are no bytes for it.
void place(const char* name, std::string_view bytes) {
    if (bytes.empty()) {
        std::error_code ec;
        std::filesystem::remove(fuzz::scratchFolder() / "model" / name, ec);
    } else {
        fuzz::scratchFile(std::string("model/") + name, bytes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = fuzz::bytesOf(data, size);
    for (const char* name : {"tokenizer.json", "tokenizer_config.json", "chat_template.jinja"})
        place(name, fuzz::takeField(rest));
    std::string_view lines = fuzz::takeField(rest);
    const std::string answer(rest);

    Runtime runtime(answer);
    std::shared_ptr<HighPerformanceChat> chat;
    try {
        chat = HighPerformanceChat::load(runtime, fuzz::scratchFolder() / "model");
    } catch (const Error&) {
        return 0;
    }
    const ChatSampling sampling{0.2f, 40, 0.9f, 64, 1.0f, std::nullopt};
    for (int n = 0; n < kMostLines && !lines.empty(); ++n) {
        const std::size_t cut = lines.find('\n');
        const std::string line(lines.substr(0, cut));
        lines.remove_prefix(cut == std::string_view::npos ? lines.size() : cut + 1);
        try {
            const std::string text =
                chat->generate({{ChatRole::system, "Translate into English."}, {ChatRole::user, line}}, sampling);
            if (text != answer) fuzz::broken("an answer other than the model's");
        } catch (const Error&) {
            continue;
        }
        const PromptCache held = chat->promptCache();
        if (held.tokens.empty() || !held.cache) fuzz::broken("a generation that left no prompt cache");
    }
    return 0;
}
