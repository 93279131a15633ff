#pragma once
// The road of one chunk of session audio (16 kHz mono) from the capture source: the recording,
// the captions gain, the level meter, the sound check, the input-switch probe, the media timeline,
// and then either the caption pipeline or, while worship listening runs, the worship listener
// (the pipeline then hears silence of the same length). What it holds is fixed when Start wires
// it; an Audio Input session holds everything, a video or media file only the timeline, the
// worship listener and the pipeline.
//
// Runs on the source's delivery thread and touches only the objects it holds, each behind its own
// lock, taken one at a time. It allocates only the gained copy and, while worship listening runs,
// the worship chunk and the zeros.
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/Time.h"

namespace cantavo {

class AudioLevelMeter;
class AudioRecording;
class InputGain;
class InputSwitchCheck;
class MediaTimeline;
class SessionLog;
class SoundCheck;

namespace controller {

class WorshipListening;

struct ChunkRoute {
    std::shared_ptr<AudioRecording> recording;
    std::shared_ptr<InputGain> captionsGain;
    std::shared_ptr<WorshipListening> worship;
    std::shared_ptr<AudioLevelMeter> meter;
    std::shared_ptr<SoundCheck> soundCheck;
    std::shared_ptr<InputSwitchCheck> switchProbe;
    std::shared_ptr<MediaTimeline> timeline;
    bool worshipGain = false;  // the worship chunk takes the worship gain (Audio Input)
    // Hands a chunk to the caption pipeline while it exists; `raised`: the captions gain amplifies.
    std::function<void(std::vector<float> samples, bool raised)> push;
    SessionLog* log = nullptr;
    std::function<Date()> now;

    void operator()(std::span<const float> chunk) const;
};

}  // namespace controller
}  // namespace cantavo
