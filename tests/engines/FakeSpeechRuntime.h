/*
 * Lets code that loads speech models run without real ones. Load calls go through one private
 * helper that notes the folder, runs the test's hook, checks that the folder exists and hands out
 * a single model type serving nearly all model interfaces; language models are instead supplied by
 * the test. A test sets the fake up through its setters, runs the code, then reads back copies of
 * what was recorded. One mutex guards the shared state, so loads and prewarms may come from other
 * threads, but it must not be held when the helper is called.
 */
#pragma once
// A speech runtime for tests: it "loads" a model from any folder that exists, records what it was
// asked, and can be told which kinds it runs and to fail.
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/speech/SpeechRuntime.h"
#include "support/ScriptedWhisper.h"

namespace cantavo::testing {

// A loaded model that only remembers where it came from; it recognizes nothing.
struct FakeModel : StreamingRecognizerModel,
                   WhisperModel,
                   TranslatorModel,
                   ChatModel,
                   VoiceActivityModel,
                   DiarizerModel,
                   WhisperPipeline {
    std::filesystem::path folder;
    // Filled in by createWhisperPipeline; models from the other load calls keep the default.
    WhisperPipelineConfiguration configuration;

    // Throws instead of returning an empty session, so a test that starts recognizing by mistake
    // fails at once. The diarizer session below does the same.
    std::unique_ptr<StreamingSession> makeSession(const std::string&, const std::optional<WordBoosting>&) override {
        throw Error("The loader tests' model recognizes nothing.");
    }
    std::string transcribe(const std::vector<float>&, int, const std::optional<std::string>&) override { return ""; }
    // Zero for any chunk: this model never reports speech.
    float processChunk(std::span<const float>) override { return 0; }
    void resetState() override {}
    std::unique_ptr<DiarizerSession> makeSession() override {
        throw Error("The loader tests' model separates nobody.");
    }
    std::vector<TranscriptionResult> transcribe(const std::vector<float>&, const WhisperDecodingOptions&,
                                                const WhisperDecodeScope*) override {
        return {};
    }
    LanguageDetection detectLanguage(const std::vector<float>&) override { return {}; }
    std::shared_ptr<WhisperTokenizer> tokenizer() const override { return nullptr; }
    std::string generate(const std::vector<ChatMessage>&, const ChatSampling&) override { return ""; }
};

class FakeSpeechRuntime : public SpeechRuntime {
public:
    // Starts with these kinds supported, so a test has to name just the ones it wants switched
    // off.
    FakeSpeechRuntime() {
        for (auto k :
             {ModelKind::streamingRecognizer, ModelKind::whisper, ModelKind::translator, ModelKind::chatModel,
              ModelKind::voiceActivity, ModelKind::diarizer, ModelKind::whisperPipeline, ModelKind::languageModel})
            supported_.insert(k);
    }

    // Changes the answer of supports() and nothing else: the load calls do not look at this set,
    // so a kind switched off here can still be loaded.
    void setSupported(ModelKind kind, bool on) {
        std::lock_guard g(mutex_);
        if (on) supported_.insert(kind);
        else supported_.erase(kind);
    }
    // The kind's model comes installed in `folder` instead of the model cache.
    void setInstalled(ModelKind kind, std::filesystem::path folder) {
        std::lock_guard g(mutex_);
        installed_[kind] = std::move(folder);
    }
    std::optional<std::filesystem::path> installedModel(ModelKind kind) const override {
        std::lock_guard g(mutex_);
        auto it = installed_.find(kind);
        if (it == installed_.end()) return std::nullopt;
        return it->second;
    }
    // Called before every load; may throw to fail it.
    void onLoad(std::function<void(const std::filesystem::path&)> hook) {
        std::lock_guard g(mutex_);
        hook_ = std::move(hook);
    }
    // Returned as a copy made under the lock, so a test can walk through it while another thread
    // is still loading. Failed attempts are included.
    std::vector<std::filesystem::path> loads() const {
        std::lock_guard g(mutex_);
        return loads_;
    }
    std::vector<WhisperPipelineConfiguration> configurations() const {
        std::lock_guard g(mutex_);
        return configurations_;
    }
    // Where each prewarm ran: the thread, and its nice value there.
    struct Prewarmed {
        std::thread::id thread;
        int nice = 0;
    };
    std::vector<Prewarmed> prewarms() const {
        std::lock_guard g(mutex_);
        return prewarms_;
    }
    int bufferCacheLimits() const {
        std::lock_guard g(mutex_);
        return limits_;
    }
    std::size_t lastLimit() const {
        std::lock_guard g(mutex_);
        return lastLimit_;
    }
    // The bits of the latest translator load, or 0 before the first.
    int translatorBits() const {
        std::lock_guard g(mutex_);
        return bits_;
    }

    bool supports(ModelKind kind) const override {
        std::lock_guard g(mutex_);
        return supported_.count(kind) > 0;
    }
    std::shared_ptr<StreamingRecognizerModel> loadStreamingRecognizer(const std::filesystem::path& f) override {
        return load(f);
    }
    std::shared_ptr<WhisperModel> loadWhisper(const std::filesystem::path& f) override { return load(f); }
    std::shared_ptr<TranslatorModel> loadTranslator(const std::filesystem::path& f, int bits) override {
        {
            // The inner block releases the lock before load() takes the same mutex. The mutex is
            // not recursive, so holding it across the call would lock up.
            std::lock_guard g(mutex_);
            bits_ = bits;
        }
        return load(f);
    }
    std::shared_ptr<ChatModel> loadChatModel(const std::filesystem::path& f) override { return load(f); }
    std::shared_ptr<LanguageModel> loadLanguageModel(const std::filesystem::path& f) override {
        // Called for its record, hook and folder check; the model it returns is thrown away. A
        // missing folder therefore fails with the helper's error, before the check for a supplied
        // language model.
        load(f);
        std::lock_guard g(mutex_);
        if (!languageModel_) throw LanguageModelLoadError("no language model was given to the fake runtime");
        return languageModel_;
    }
    // What loadLanguageModel answers for any folder that exists.
    void setLanguageModel(std::shared_ptr<LanguageModel> model) {
        std::lock_guard g(mutex_);
        languageModel_ = std::move(model);
    }
    std::shared_ptr<VoiceActivityModel> loadVoiceDetector(const std::filesystem::path& f) override { return load(f); }
    std::shared_ptr<DiarizerModel> loadDiarizer(const std::filesystem::path& f, bool) override { return load(f); }
    std::shared_ptr<WhisperPipeline> createWhisperPipeline(const WhisperPipelineConfiguration& c) override {
        {
            // Recorded before loading, so the configuration remains visible even when the load
            // fails.
            std::lock_guard g(mutex_);
            configurations_.push_back(c);
        }
        auto model = load(c.modelFolder);
        model->configuration = c;
        return model;
    }
    // The decoder gets an empty script: no decodes and no detections are prepared for it.
    std::shared_ptr<WhisperTextDecoder> makeWhisperTextDecoder() override {
        return std::make_shared<ScriptedTextDecoder>(
            std::make_shared<WhisperScript>(std::vector<ScriptedDecode>{}, std::vector<ScriptedDetection>{}));
    }
    void prewarmWhisper(const WhisperPipelineConfiguration& c) override {
        // Linux keeps a nice value per thread and accepts a thread id here, so this reads the
        // priority of the calling thread. It must run on the thread that prewarms, or it would
        // show another thread's value.
        int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        std::lock_guard g(mutex_);
        // Shares the list with createWhisperPipeline, so configurations() shows both kinds of call
        // in the order they came. No folder is checked and loads() gains no entry.
        configurations_.push_back(c);
        prewarms_.push_back({std::this_thread::get_id(), nice});
    }
    void setBufferCacheLimit(std::size_t bytes) override {
        std::lock_guard g(mutex_);
        ++limits_;
        lastLimit_ = bytes;
    }

private:
    // The order matters: the folder is noted first, so failed loads are counted too; then the hook
    // may throw; the folder is checked last, so a hook can still create or remove it.
    std::shared_ptr<FakeModel> load(const std::filesystem::path& folder) {
        std::function<void(const std::filesystem::path&)> hook;
        {
            std::lock_guard g(mutex_);
            loads_.push_back(folder);
            // Copied so that the hook runs without the lock. It may then block, or call this
            // runtime's own methods, without locking up other threads or itself.
            hook = hook_;
        }
        if (hook) hook(folder);
        if (!std::filesystem::is_directory(folder)) throw Error("No model in " + folder.string());
        auto model = std::make_shared<FakeModel>();
        model->folder = folder;
        return model;
    }

    // Mutable because the const getters lock it too.
    mutable std::mutex mutex_;
    std::set<ModelKind> supported_;
    std::map<ModelKind, std::filesystem::path> installed_;
    std::function<void(const std::filesystem::path&)> hook_;
    std::vector<std::filesystem::path> loads_;
    std::vector<WhisperPipelineConfiguration> configurations_;
    std::vector<Prewarmed> prewarms_;
    int limits_ = 0;
    std::size_t lastLimit_ = 0;
    int bits_ = 0;
    std::shared_ptr<LanguageModel> languageModel_;
};

}  // namespace cantavo::testing
