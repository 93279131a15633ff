/*
 * Passes one chunk on in a single synchronous call: raw to the recording, gained to the measuring
 * objects, then on to the captions or the worship listener. A null member skips its step.
 */
#include "controller/ChunkRoute.h"

#include "audio/AudioLevelMeter.h"
#include "audio/AudioRecording.h"
#include "audio/InputGain.h"
#include "audio/InputSwitchCheck.h"
#include "audio/MediaTimeline.h"
#include "checks/SoundCheck.h"
#include "controller/WorshipListening.h"
#include "log/SessionLog.h"

namespace cantavo::controller {

void ChunkRoute::operator()(std::span<const float> chunk) const {
    if (recording) recording->append(chunk);

    std::vector<float> gained;
    if (captionsGain) {
        const bool holds = worship && worship->isListening();
        gained = captionsGain->apply(chunk, holds);
        if (auto line = captionsGain->takeLogLine(); line && log) log->write(std::move(*line), now());
    } else {
        gained.assign(chunk.begin(), chunk.end());
    }
    if (meter) meter->add(gained);
    if (soundCheck) soundCheck->addCaptionAudio(gained, chunk, now());
    if (switchProbe) switchProbe->audio.add(gained);
    if (timeline) timeline->addPushed(static_cast<std::int64_t>(gained.size()));

    if (!worship || !worship->isListening()) {
        if (push) {
            // Only a gain above 1.0 counts as raised; exactly 1.0, a lower one or none gives
            // false.
            const bool raised = captionsGain && captionsGain->linear() > 1.0f;
            push(std::move(gained), raised);
        }
        return;
    }
    // Starts again from the raw chunk, so the captions gain and the worship gain don't add up.
    const std::vector<float> sung =
        worshipGain ? worship->gain().apply(chunk) : std::vector<float>(chunk.begin(), chunk.end());
    worship->yield(sung);
    worship->addLevel(sung, chunk);
    if (push) push(std::vector<float>(gained.size(), 0.0f), false);
}

}  // namespace cantavo::controller
