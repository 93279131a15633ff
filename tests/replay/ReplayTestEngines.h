#pragma once
// The engines the replay tests run on.
//  - scriptedEngine: a pipeline of WebRTC's voice detector on the real audio, a recognizer that
//    hears utterance n as "line n", and a translator that answers "es: <line>" (or fails every
//    line), with a per-minute record of its own.
//  - ReplayTestRuntime: a model runtime for the tests of the replay's engine loading, in which
//    every model comes installed (nothing is downloaded): the recognizer hears "line n" and
//    refuses the languages it is told it cannot hear, WebRTC's detector, and a chat model that
//    answers "chat: <last message>" and counts its answers. A kind switched off has no runtime.
#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "platform/speech/SpeechRuntime.h"
#include "replay/Replay.h"
#include "support/ScriptedRecognizer.h"

namespace cantavo {
class MainExecutor;
class PipelineEngine;
struct StandardEngine;
namespace testing {

ReplayEngine scriptedEngine(MainExecutor& main, bool translates = true);

// The standard engine of the loading tests: English to Spanish only ("es: <line>").
StandardEngine spanishOnlyStandard();

class CountingChat : public ChatModel {
public:
    std::string generate(const std::vector<ChatMessage>& messages, const ChatSampling&) override {
        ++answers;
        return "chat: " + (messages.empty() ? std::string() : messages.back().content);
    }
    std::atomic<int> answers{0};
};

class ReplayTestRuntime : public SpeechRuntime {
public:
    // `installed`: the folder every model comes installed in.
    explicit ReplayTestRuntime(std::filesystem::path installed);

    std::set<ModelKind> supported{ModelKind::streamingRecognizer, ModelKind::voiceActivity, ModelKind::chatModel,
                                  ModelKind::languageModel};
    std::set<std::string> unheard;  // languages the recognizer refuses
    std::shared_ptr<ScriptedStreamingModel> recognizer;
    std::shared_ptr<CountingChat> chat = std::make_shared<CountingChat>();

    bool supports(ModelKind kind) const override { return supported.count(kind) > 0; }
    std::optional<std::filesystem::path> installedModel(ModelKind) const override { return installed_; }
    std::shared_ptr<StreamingRecognizerModel> loadStreamingRecognizer(const std::filesystem::path&) override;
    std::shared_ptr<WhisperModel> loadWhisper(const std::filesystem::path&) override;
    std::shared_ptr<TranslatorModel> loadTranslator(const std::filesystem::path&, int) override;
    std::shared_ptr<ChatModel> loadChatModel(const std::filesystem::path&) override { return chat; }
    std::shared_ptr<LanguageModel> loadLanguageModel(const std::filesystem::path&) override;
    std::shared_ptr<VoiceActivityModel> loadVoiceDetector(const std::filesystem::path&) override;
    std::shared_ptr<DiarizerModel> loadDiarizer(const std::filesystem::path&, bool) override;
    std::shared_ptr<WhisperPipeline> createWhisperPipeline(const WhisperPipelineConfiguration&) override;
    std::shared_ptr<WhisperTextDecoder> makeWhisperTextDecoder() override { return nullptr; }
    void prewarmWhisper(const WhisperPipelineConfiguration&) override {}
    void setBufferCacheLimit(std::size_t) override {}

private:
    std::filesystem::path installed_;
};

}  // namespace testing
}  // namespace cantavo
