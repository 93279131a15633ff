/*
 * Gives engine-loading tests working models for streaming recognition and voice detection whatever
 * path they pass; the other loaders here throw RuntimeUnavailable with their own kind. Each
 * streaming load wraps the current recognizer in a new language filter, so tests can reach the
 * model behind the sessions through that public field. The refused languages are copied at load: a
 * change to the set afterwards affects only later loads.
 */
#include "support/InstalledSpeechRuntime.h"

#include "platform/speech/WebRtcVoiceActivity.h"

namespace cantavo::testing {
namespace {

std::vector<ScriptedStream> lines() {
    std::vector<ScriptedStream> streams;
    for (int n = 1; n <= 200; ++n) streams.push_back({{}, {{"line " + std::to_string(n), true}}});
    return streams;
}

// Refuses the sessions of languages it cannot hear, as this computer's recognizer does.
class Hearing : public StreamingRecognizerModel {
public:
    Hearing(std::shared_ptr<ScriptedStreamingModel> model, std::set<std::string> unheard)
        : model_(std::move(model)), unheard_(std::move(unheard)) {}
    std::unique_ptr<StreamingSession> makeSession(const std::string& language,
                                                  const std::optional<WordBoosting>& boosting) override {
        // Checked first, so a refused language throws before the shared model is asked for a
        // session.
        requireLanguage(language);
        return model_->makeSession(language, boosting);
    }
    void requireLanguage(const std::string& language) const override {
        // The match is exact: with "ko" in the set, "ko-KR" still passes.
        if (unheard_.count(language)) throw Error("The test recognizer does not hear \"" + language + "\".");
    }

private:
    std::shared_ptr<ScriptedStreamingModel> model_;
    std::set<std::string> unheard_;
};

}  // namespace

// The folder is kept as given, without checking that it exists.
InstalledSpeechRuntime::InstalledSpeechRuntime(std::filesystem::path installed)
    : recognizer(std::make_shared<ScriptedStreamingModel>(lines())), installed_(std::move(installed)) {}

std::shared_ptr<StreamingRecognizerModel> InstalledSpeechRuntime::loadStreamingRecognizer(
    const std::filesystem::path&) {
    return std::make_shared<Hearing>(recognizer, unheard);
}

std::shared_ptr<VoiceActivityModel> InstalledSpeechRuntime::loadVoiceDetector(const std::filesystem::path&) {
    return std::make_shared<WebRtcVoiceActivity>();
}

std::shared_ptr<WhisperModel> InstalledSpeechRuntime::loadWhisper(const std::filesystem::path&) {
    throw RuntimeUnavailable(ModelKind::whisper);
}
std::shared_ptr<TranslatorModel> InstalledSpeechRuntime::loadTranslator(const std::filesystem::path&, int) {
    throw RuntimeUnavailable(ModelKind::translator);
}
std::shared_ptr<LanguageModel> InstalledSpeechRuntime::loadLanguageModel(const std::filesystem::path&) {
    throw RuntimeUnavailable(ModelKind::languageModel);
}
std::shared_ptr<DiarizerModel> InstalledSpeechRuntime::loadDiarizer(const std::filesystem::path&, bool) {
    throw RuntimeUnavailable(ModelKind::diarizer);
}
std::shared_ptr<WhisperPipeline> InstalledSpeechRuntime::createWhisperPipeline(const WhisperPipelineConfiguration&) {
    throw RuntimeUnavailable(ModelKind::whisperPipeline);
}

}  // namespace cantavo::testing
