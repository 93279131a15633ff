/*
 * Puts model kinds into words for error messages and supplies the runtime that refuses whatever it
 * is asked to load. Each overridden load, creation or prewarm call throws RuntimeUnavailable with
 * a model kind, and that error builds its text through modelKindName while keeping the kind, so a
 * catcher can branch on it without parsing the message. Nothing here holds state between calls, so
 * they need no order.
 */
#include "platform/speech/SpeechRuntime.h"

namespace cantavo {

std::string modelKindName(ModelKind kind) {
    switch (kind) {
        case ModelKind::streamingRecognizer: return "streaming speech recognizer";
        case ModelKind::whisper: return "Whisper transcriber";
        case ModelKind::translator: return "MADLAD-400 translator";
        case ModelKind::chatModel: return "chat model";
        case ModelKind::voiceActivity: return "voice activity model";
        case ModelKind::diarizer: return "speaker diarizer";
        case ModelKind::whisperPipeline: return "Whisper pipeline";
        case ModelKind::languageModel: return "language model";
    }
    // Reached by a value outside the enumerators, such as a cast integer. With no default label,
    // compilers can warn about a new kind that lacks a case.
    return "model";
}

// A model whose makeSession refuses some languages must override this as well, or the early check
// passes and the error surfaces at makeSession.
void StreamingRecognizerModel::requireLanguage(const std::string&) const {}

RuntimeUnavailable::RuntimeUnavailable(ModelKind kind)
    : Error("No runtime on this computer can run the " + modelKindName(kind) + "."), kind_(kind) {}

std::shared_ptr<StreamingRecognizerModel> UnavailableSpeechRuntime::loadStreamingRecognizer(
    const std::filesystem::path&) {
    throw RuntimeUnavailable(ModelKind::streamingRecognizer);
}
std::shared_ptr<WhisperModel> UnavailableSpeechRuntime::loadWhisper(const std::filesystem::path&) {
    throw RuntimeUnavailable(ModelKind::whisper);
}
std::shared_ptr<TranslatorModel> UnavailableSpeechRuntime::loadTranslator(const std::filesystem::path&, int) {
    throw RuntimeUnavailable(ModelKind::translator);
}
std::shared_ptr<ChatModel> UnavailableSpeechRuntime::loadChatModel(const std::filesystem::path&) {
    throw RuntimeUnavailable(ModelKind::chatModel);
}
std::shared_ptr<LanguageModel> UnavailableSpeechRuntime::loadLanguageModel(const std::filesystem::path&) {
    throw RuntimeUnavailable(ModelKind::languageModel);
}
std::shared_ptr<VoiceActivityModel> UnavailableSpeechRuntime::loadVoiceDetector(const std::filesystem::path&) {
    throw RuntimeUnavailable(ModelKind::voiceActivity);
}
std::shared_ptr<DiarizerModel> UnavailableSpeechRuntime::loadDiarizer(const std::filesystem::path&, bool) {
    throw RuntimeUnavailable(ModelKind::diarizer);
}
std::shared_ptr<WhisperPipeline> UnavailableSpeechRuntime::createWhisperPipeline(const WhisperPipelineConfiguration&) {
    throw RuntimeUnavailable(ModelKind::whisperPipeline);
}
// ModelKind has no entry for the decoder alone, so a catcher sees the same kind as from
// createWhisperPipeline.
std::shared_ptr<WhisperTextDecoder> UnavailableSpeechRuntime::makeWhisperTextDecoder() {
    throw RuntimeUnavailable(ModelKind::whisperPipeline);
}
void UnavailableSpeechRuntime::prewarmWhisper(const WhisperPipelineConfiguration&) {
    throw RuntimeUnavailable(ModelKind::whisperPipeline);
}

}  // namespace cantavo
