#pragma once
// The speech runtime of this computer: the streaming recognizer is PocketSphinx with its installed
// US English model, the voice-activity model is WebRTC's detector. Both come with Debian packages
// and are never downloaded. Every other kind has no runtime here.
#include <filesystem>

#include "platform/speech/SpeechRuntime.h"

namespace cantavo {

class LinuxSpeechRuntime : public UnavailableSpeechRuntime {
public:
    // `recognizerModel`: the folder of the PocketSphinx model.
    explicit LinuxSpeechRuntime(std::filesystem::path recognizerModel);
    LinuxSpeechRuntime();

    bool supports(ModelKind kind) const override;
    std::optional<std::filesystem::path> installedModel(ModelKind kind) const override;
    std::shared_ptr<StreamingRecognizerModel> loadStreamingRecognizer(const std::filesystem::path& folder) override;
    std::shared_ptr<VoiceActivityModel> loadVoiceDetector(const std::filesystem::path& folder) override;

private:
    std::filesystem::path recognizerModel_;
};

}  // namespace cantavo
