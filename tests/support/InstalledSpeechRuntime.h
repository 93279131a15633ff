#pragma once
// A model runtime for the tests of engine loading, in which every model comes installed (nothing
// is downloaded): the streaming recognizer hears utterance n as "line n" and refuses the languages
// it is told it cannot hear, WebRTC's voice detector, and a chat model that answers
// "chat: <last message>" and counts its answers. A kind switched off has no runtime.
#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "platform/speech/SpeechRuntime.h"
#include "support/ScriptedRecognizer.h"

namespace cantavo::testing {

class CountingChat : public ChatModel {
public:
    std::string generate(const std::vector<ChatMessage>& messages, const ChatSampling&) override {
        ++answers;
        return "chat: " + (messages.empty() ? std::string() : messages.back().content);
    }
    std::atomic<int> answers{0};
};

class InstalledSpeechRuntime : public SpeechRuntime {
public:
    // `installed`: the folder every model comes installed in.
    explicit InstalledSpeechRuntime(std::filesystem::path installed);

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

}  // namespace cantavo::testing
