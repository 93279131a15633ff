#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cantavo {

// What recognition made of each minute of session audio, and the sound lines of minutes waiting
// for recognition to catch up with them. Minute i covers sample positions i × 960,000 up to
// (i + 1) × 960,000 of the session's 16 kHz audio.
struct RecognitionMinutes {
    static constexpr std::int64_t kMinuteSamples = 960'000;

    struct Counts {
        int captions = 0;  // caption lines published
        int chars = 0;     // characters of those lines
        int empty = 0;     // utterances that gave no caption
        bool operator==(const Counts&) const = default;
    };

    // A minute's sound line waiting for recognition, or one ready to be written.
    struct Pending {
        int index = 0;
        std::string line;
        bool operator==(const Pending&) const = default;
    };

    std::map<int, Counts> counts;    // per minute index, counts not yet written
    std::vector<Pending> pending;    // sound lines waiting, in arrival order
    std::int64_t settledSample = 0;  // recognition is complete up to here

    // The minute of a sample position (positions before the start count in minute 0).
    static int minuteOf(std::int64_t sample);

    void caption(int chars, std::int64_t atSample);
    void empty(std::int64_t atSample);

    // Removes and gives the finished lines, in arrival order: those of a minute before `before` and
    // those recognition has settled past. Each is the sound line, " · " and the minute's counts,
    // then " (recognition behind)" when recognition has not reached the minute's end.
    std::vector<Pending> take(std::int64_t before);

    // "captions 12, 480 chars, 0 empty".
    static std::string text(const Counts& counts);

    bool operator==(const RecognitionMinutes&) const = default;
};

}  // namespace cantavo
