#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "checks/RecognitionMinutes.h"

namespace cantavo {

class SessionLog;

// Writes one session-log line per minute of session audio that says how the sound was in that
// minute and what recognition made of it.
//
// The sound check finishes a minute on the audio thread as soon as 60 s of audio are measured;
// recognition finishes that minute's speech later on its own queue. Each minute's sound line
// waits here until recognition has settled past the minute's end, or until the next minute's
// sound line arrives (then it is written marked " (recognition behind)").
//
// Every operation holds the log's own lock, including the calls to the sink, so lines go out in
// the order they are finished. The sink must not call back into this object.
class SoundMinuteLog {
public:
    // Receives every finished line with its minute index.
    using Sink = std::function<void(int minute, const std::string& line)>;

    // The default sink writes each line to `log`, stamped with the time of writing.
    explicit SoundMinuteLog(SessionLog& log);
    // Hands every finished line to `sink` (none: the lines go nowhere).
    explicit SoundMinuteLog(Sink sink);
    SoundMinuteLog(const SoundMinuteLog&) = delete;
    SoundMinuteLog& operator=(const SoundMinuteLog&) = delete;

    // At the start of a session's recognition: writes the waiting lines (never marked behind) and
    // starts again from sample 0.
    void reset();
    // One published caption line of `chars` characters, counted in the minute of its start.
    void caption(int chars, std::int64_t atSample);
    // One utterance that gave no caption.
    void empty(std::int64_t atSample);
    // Recognition is complete up to this position (never lowered); writes what this settles.
    void settle(std::int64_t throughSample);
    // At the end of a session's recognition: writes every waiting line, never marked behind. Lines
    // that arrive afterwards are written at once.
    void finish();
    // The sound line of minute `index`: writes the waiting lines of earlier minutes, and this one
    // when recognition has already settled past it.
    void sound(int index, std::string line);
    // Replaces where finished lines go (the replay collects each file's lines for its own output).
    void replaceSink(Sink sink);

private:
    void hand(std::vector<RecognitionMinutes::Pending> lines);

    std::mutex lock_;
    RecognitionMinutes minutes_;
    Sink sink_;
};

}  // namespace cantavo
