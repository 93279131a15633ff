/*
 * Answers which model kinds this runtime has and where their models are, and makes the two engines
 * on request. The kinds named in supports are the ones for which installedModel gives a value and
 * a load method is overridden, so a new kind has to be added in all three places.
 */
#include "platform/speech/LinuxSpeechRuntime.h"

#include "platform/speech/PocketSphinxRecognizer.h"
#include "platform/speech/WebRtcVoiceActivity.h"

namespace cantavo {

LinuxSpeechRuntime::LinuxSpeechRuntime(std::filesystem::path recognizerModel)
    : recognizerModel_(std::move(recognizerModel)) {}

LinuxSpeechRuntime::LinuxSpeechRuntime() : LinuxSpeechRuntime(PocketSphinxRecognizer::installedModel()) {}

bool LinuxSpeechRuntime::supports(ModelKind kind) const {
    return kind == ModelKind::streamingRecognizer || kind == ModelKind::voiceActivity;
}

std::optional<std::filesystem::path> LinuxSpeechRuntime::installedModel(ModelKind kind) const {
    if (kind == ModelKind::streamingRecognizer) return recognizerModel_;
    // The detector is part of the library: there is no model file.
    if (kind == ModelKind::voiceActivity) return std::filesystem::path();
    return std::nullopt;
}

std::shared_ptr<StreamingRecognizerModel> LinuxSpeechRuntime::loadStreamingRecognizer(
    const std::filesystem::path& folder) {
    // The folder passed in is used, not recognizerModel_, which only serves installedModel.
    return std::make_shared<PocketSphinxRecognizer>(folder);
}

std::shared_ptr<VoiceActivityModel> LinuxSpeechRuntime::loadVoiceDetector(const std::filesystem::path&) {
    return std::make_shared<WebRtcVoiceActivity>();
}

}  // namespace cantavo
