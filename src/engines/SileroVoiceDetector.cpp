/*
 * Hands each audio window, and each reset, straight to the shared voice-activity model.
 */
#include "engines/SileroVoiceDetector.h"

#include "platform/speech/SpeechRuntime.h"

namespace cantavo {

float SileroVoiceDetector::speechProbability(const std::vector<float>& window) { return model->processChunk(window); }

void SileroVoiceDetector::reset() { model->resetState(); }

}  // namespace cantavo
