/*
 * Gathers samples until a full window is waiting, scores it, and turns the segmenter's answer into
 * one outcome per window. Examined samples are only marked as taken and are erased once per chunk,
 * after the last window.
 */
#include "pipeline/recognition/VoiceWindows.h"

namespace cantavo {

void VoiceWindows::clear() {
    buffer_.clear();
    taken_ = 0;
    windowsWithoutSpeech_ = 0;
}

void VoiceWindows::append(std::span<const float> chunk) { buffer_.insert(buffer_.end(), chunk.begin(), chunk.end()); }

VoiceWindow VoiceWindows::next(std::int64_t endSample, VoiceDetector& voice, UtteranceSegmenter& segmenter) {
    const auto first = buffer_.begin() + static_cast<std::ptrdiff_t>(taken_);
    window_.assign(first, first + static_cast<std::ptrdiff_t>(kWindowSamples));
    taken_ += kWindowSamples;

    VoiceWindow result;
    result.probability = voice.speechProbability(window_);
    result.speech = result.probability >= segmenter.speechThreshold;
    if (!result.speech && !segmenter.speechStarted) {
        if (++windowsWithoutSpeech_ > kWindowsBeforeDetectorReset) {
            voice.reset();
            windowsWithoutSpeech_ = 0;
            result.detectorReset = true;
        }
    } else {
        windowsWithoutSpeech_ = 0;
    }
    // The window's samples are already taken, so it starts 512 before those still waiting: with
    // 1000 samples ending at position 1000, 488 wait and the first window starts at 0.
    result.firstSample = endSample - static_cast<std::int64_t>(buffered()) - static_cast<std::int64_t>(kWindowSamples);

    // Read before process(), which changes the flag; the start of speech shows only as a change
    // from false to true.
    const bool wasStarted = segmenter.speechStarted;
    if (segmenter.process(result.probability)) {
        result.outcome = VoiceWindow::Outcome::cut;
    } else if (!segmenter.speechStarted && segmenter.idleWindows >= segmenter.idleWindowsToReset) {
        result.outcome = VoiceWindow::Outcome::idle;
    } else if (!wasStarted && segmenter.speechStarted) {
        result.outcome = VoiceWindow::Outcome::speechStarted;
    }
    return result;
}

void VoiceWindows::keepRest() {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(taken_));
    taken_ = 0;
}

}  // namespace cantavo
