/*
 * Resets and fills the state of the current utterance, and works out a line's start time and the
 * run's language label.
 */
#include "pipeline/recognition/RecognitionRun.h"

#include <algorithm>

#include "pipeline/recognition/LineAssemblerConstants.h"

namespace cantavo {

void RecognitionRun::Utterance::begin() {
    speechWindows = 0;
    windows = 0;
    startSample.reset();
    audio.clear();
    lastPartial.clear();
}

void RecognitionRun::Utterance::keep(std::span<const float> piece) {
    audio.insert(audio.end(), piece.begin(), piece.end());
    const std::size_t kept = LineAssemblerConstants::utteranceAudioMaxSamples;
    // Erasing from the front keeps the newest samples; the size check also ensures that the
    // subtraction never reaches before the beginning.
    if (audio.size() > kept) audio.erase(audio.begin(), audio.end() - static_cast<std::ptrdiff_t>(kept));
}

double RecognitionRun::lineStart(double end) const {
    // Without a known first sample, a line ending at 10 s starts at 8 s, and one ending at 1.2 s
    // starts at 0 instead of a negative time.
    return lineStartSample ? static_cast<double>(*lineStartSample) / kSampleRate : std::max(end - 2, 0.0);
}

std::string RecognitionRun::languageLabel() const {
    switch (source) {
        case SourceLanguage::autoDetect:
        case SourceLanguage::koreanInterpreted: return "auto";
        case SourceLanguage::korean: return "ko";
        case SourceLanguage::english:
        case SourceLanguage::englishInterpreted: return "en-US";
    }
    return "auto";
}

}  // namespace cantavo
