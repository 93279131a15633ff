#pragma once
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace cantavo {

// The map from captured audio (seconds pushed into the pipeline) to the media's own time, for
// sessions that play a video or a file. The audio thread counts pushed samples; the main actor
// marks anchors; readers copy the map. Guarded by its own lock.
class MediaTimeline {
public:
    struct Anchor {
        double audio = 0;  // seconds of captured audio pushed when the anchor was marked
        double media = 0;  // the media position at that moment
        bool operator==(const Anchor&) const = default;
    };

    struct Map {
        std::vector<Anchor> anchors;  // in the order they were marked

        // Media seconds of a session time: from the last anchor at or before it (the first anchor
        // when it lies before all), capped at the next anchor's media time; the time itself when
        // there are no anchors.
        double media(double at) const;

        // A line's start and end in media time; an end that falls before the start, or more than
        // 0.25 s beyond the line's own length after it, becomes the start plus that length.
        std::pair<double, double> times(double start, double end) const;

        // Lines (any record with `start` and `end` in seconds) moved to media time; unchanged
        // when there are no anchors.
        template <class Line>
        std::vector<Line> lines(const std::vector<Line>& in) const {
            if (anchors.empty()) return in;
            std::vector<Line> out(in);
            for (auto& line : out) {
                auto [s, e] = times(line.start, line.end);
                line.start = s;
                line.end = e;
            }
            return out;
        }

        bool operator==(const Map&) const = default;
    };

    static constexpr int kSampleRate = 16000;

    void addPushed(std::int64_t samples);
    std::int64_t pushedSamples() const;
    Map map() const;
    // Pairs the audio pushed so far with the media position.
    void mark(double media);
    // A new session: nothing pushed and the given anchors.
    void reset(std::vector<Anchor> anchors = {});

private:
    mutable std::mutex lock_;
    std::int64_t pushedSamples_ = 0;
    Map map_;
};

}  // namespace cantavo
